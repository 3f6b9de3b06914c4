// The owner-drawn controls, checked by their pixels and states.
#include "controls/CGdipButton.h"
#include "controls/CSkinSlider.h"
#include "controls/CSkinStatic.h"
#include "controls/CTGroupBox.h"
#include "controls/CTransparentStatic.h"
#include "controls/CXImageButton.h"
#include "support/DialogCheck.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QEnterEvent>
#include <QLineEdit>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Parent and picture colours all differ, so a single pixel tells which layer it came from.
const QColor kGreen(0, 160, 0);
const QColor kPicture(100, 50, 0); // the top-left corner of the button picture
const QColor kCorner(0, 0, 200); // its bottom-right corner

// A dialog that paints its own background, as skinned dialogs do.
class CPaintedParent : public QWidget {
public:
    QColor m_clr = kGreen;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), m_clr);
    }
};

// What the window system delivers for a fast double click: press, release,
// double click, release.
void DoubleClick(QWidget* pWidget)
{
    QTest::mouseClick(pWidget, Qt::LeftButton);
    QTest::mouseDClick(pWidget, Qt::LeftButton);
    // On a widget, mouseDClick sends the double-click event alone. Without this release the button
    // would stay down and the second click would never complete.
    QTest::mouseRelease(pWidget, Qt::LeftButton);
}

// QImage::save does not create folders, so they are made first. A failed ASSERT leaves only this
// function, and the calling test runs on without the picture.
void SavePicture(const QImage& img, const std::string& strPath)
{
    std::filesystem::create_directories(std::filesystem::path(strPath).parent_path());
    ASSERT_TRUE(img.save(QString::fromStdString(strPath)));
}

// 30 x 30, larger than the 20 x 20 button: opaque at 0..9 and at 18..29
// (both axes), transparent between.
void WriteButtonPicture(const std::string& strDir, unsigned nId)
{
    QImage img(30, 30, QImage::Format_ARGB32);
    // A new QImage holds uninitialised pixels; the fill makes the untouched ones truly
    // transparent.
    img.fill(Qt::transparent);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x) {
            // Only the two blocks on the diagonal are painted: (5, 5) and (25, 25) are opaque,
            // while (5, 25) stays clear. A 20 x 20 button sees just columns and rows 18 and 19 of
            // the second block.
            if (x < 10 && y < 10)
                img.setPixelColor(x, y, kPicture);
            else if (x >= 18 && y >= 18)
                img.setPixelColor(x, y, kCorner);
        }
    // The folder is joined without a separator, so strDir has to end with one.
    SavePicture(img, strDir + "Images/Res/" + std::to_string(nId) + ".png");
}

// Puts a 20 x 20 button at (5, 5) on a green parent, so button pixel (x, y) is parent pixel (x +
// 5, y + 5). The parent owns the button and deletes it. The picture is on disk before any test
// loads it.
class GdipButtonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WriteButtonPicture(m_dir.Path(), 131);
        m_parent.resize(100, 60);
        m_pButton = new CGdipButton(&m_parent);
        m_pButton->setGeometry(5, 5, 20, 20);
        m_parent.show();
    }
    // Reads the composed face rather than the screen, so a state can be checked without entering
    // it. Faces are built by painting; call grab() after loading a picture and before using this.
    QColor FacePixel(CGdipButton::EFace eFace, int x, int y)
    {
        return m_pButton->Face(eFace).pixelColor(x, y);
    }
    // The events are sent straight to the button and handled before sendEvent returns, so the
    // result does not depend on where the real mouse pointer is.
    void Hover() { QEnterEvent e(QPointF(3, 3), QPointF(3, 3), QPointF(8, 8)); QApplication::sendEvent(m_pButton, &e); }
    void Leave() { QEvent e(QEvent::Leave); QApplication::sendEvent(m_pButton, &e); }

    CTestProgramDir m_dir;
    CPaintedParent m_parent;
    CGdipButton* m_pButton = nullptr;
};

// Loading a picture only prepares the button; the first paint, forced here by grab(), composes the
// three faces over the parent's pixels.
TEST_F(GdipButtonTest, FacesAreComposedOnceOverTheParent)
{
    ASSERT_TRUE(m_pButton->LoadImage(131, "PNG"));
    EXPECT_FALSE(m_pButton->FacesBuilt());
    const QImage imgShown = m_pButton->grab().toImage();
    ASSERT_TRUE(m_pButton->FacesBuilt());
    EXPECT_EQ(m_pButton->ShownFace(), CGdipButton::EFace::Normal);
    EXPECT_EQ(imgShown.pixelColor(0, 0), kPicture);

    // The hover face brightens the picture alone. For kPicture, 1.05 * 100 + 12.75 = 117.75 gives
    // 118, 1.05 * 50 + 12.75 = 65.25 gives 65, and 0 gives 13. The pressed face is the normal one
    // moved by a pixel: its (10, 10) is the picture's (9, 9), and its (18, 18) is the clear (17,
    // 17).
    struct {
        CGdipButton::EFace eFace;
        QPoint pt;
        QColor clr;
    } cases[] = {
        {CGdipButton::EFace::Normal, {0, 0}, kPicture},
        {CGdipButton::EFace::Normal, {9, 9}, kPicture},
        {CGdipButton::EFace::Normal, {14, 14}, kGreen}, // transparent: the parent's pixels
        {CGdipButton::EFace::Normal, {19, 19}, kCorner}, // natural size, cut at the edge
        {CGdipButton::EFace::Pressed, {0, 0}, kGreen}, // one pixel right and down
        {CGdipButton::EFace::Pressed, {1, 1}, kPicture},
        {CGdipButton::EFace::Pressed, {10, 10}, kPicture},
        {CGdipButton::EFace::Pressed, {18, 18}, kGreen},
        {CGdipButton::EFace::Hover, {0, 0}, QColor(118, 65, 13)}, // 1.05 c + 5 %
        {CGdipButton::EFace::Hover, {14, 14}, kGreen},
        {CGdipButton::EFace::Hover, {19, 19}, QColor(13, 13, 223)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FacePixel(c.eFace, c.pt.x(), c.pt.y()), c.clr)
            << int(c.eFace) << " at " << c.pt.x() << "," << c.pt.y();
    // A face has the size of the button, not that of the 30 x 30 picture.
    EXPECT_EQ(m_pButton->Face(CGdipButton::EFace::Normal).size(), QSize(20, 20));

    // A disabled button shows its normal face.
    m_pButton->setEnabled(false);
    EXPECT_EQ(m_pButton->grab().toImage().pixelColor(0, 0), kPicture);
}

TEST_F(GdipButtonTest, HandedBackgroundIsKeptUntilThePictureIsLoadedAgain)
{
    QImage imgParent(100, 60, QImage::Format_ARGB32);
    imgParent.fill(Qt::white);
    // The handed image is in the parent's coordinates. The button starts at y = 5, so its row 14
    // is row 19 here; the odd colour on that one row would expose a wrong offset.
    for (int x = 0; x < 100; ++x)
        imgParent.setPixelColor(x, 5 + 14, QColor(1, 2, 3)); // row 14 of the button
    m_pButton->SetBkDC(imgParent);
    m_pButton->LoadImage(131);
    m_pButton->grab();
    // Pixel (14, 14) lies in the clear part of the picture, so it shows the background. It is the
    // handed colour and not the parent's green, so the handed image takes precedence.
    EXPECT_EQ(FacePixel(CGdipButton::EFace::Normal, 14, 14), QColor(1, 2, 3));
    EXPECT_EQ(FacePixel(CGdipButton::EFace::Normal, 14, 13), QColor(Qt::white));

    imgParent.fill(Qt::yellow);
    m_pButton->SetBkDC(imgParent); // faces already built: nothing changes yet
    m_pButton->grab();
    EXPECT_EQ(FacePixel(CGdipButton::EFace::Normal, 14, 13), QColor(Qt::white));
    // Loading again discards the built faces, even for the same picture, and the next paint
    // composes them over the yellow image.
    m_pButton->LoadImage(131);
    m_pButton->grab();
    EXPECT_EQ(FacePixel(CGdipButton::EFace::Normal, 14, 13), QColor(Qt::yellow));
}

TEST_F(GdipButtonTest, WithoutPictureOnlyTheCaptionIsDrawn)
{
    // No picture 999 was written, so the load fails and reports it.
    EXPECT_FALSE(m_pButton->LoadImage(999));
    EXPECT_FALSE(m_pButton->HasPicture());
    m_pButton->SetCaptionA("8-bit");
    m_pButton->SetCaption(QStringLiteral("宽"));
    m_pButton->grab();
    EXPECT_FALSE(m_pButton->FacesBuilt());
    // Parent pixel (6, 6) is button pixel (1, 1), clear of the caption: without a picture the
    // button paints no background of its own.
    EXPECT_EQ(m_parent.grab().toImage().pixelColor(6, 6), kGreen);
}

TEST_F(GdipButtonTest, CaptionColourFollowsTheMouseUnlessItMarksTheSelection)
{
    // Each row holds the colour set, then the colour while hovering and the one after leaving.
    // Leaving restores black, not the colour set: blue comes back as 0. Only a caption set to
    // CAPTION_HIGHLIGHT keeps its colour, as that colour marks the selection.
    const std::pair<COLORREF, std::pair<COLORREF, COLORREF>> cases[] = {
        {0, {CAPTION_HIGHLIGHT, 0}},
        {RGB(0, 0, 255), {CAPTION_HIGHLIGHT, 0}},
        {CAPTION_HIGHLIGHT, {CAPTION_HIGHLIGHT, CAPTION_HIGHLIGHT}},
    };
    for (const auto& [clrSet, expected] : cases) {
        m_pButton->SetTextColor(clrSet);
        Hover();
        EXPECT_TRUE(m_pButton->IsHovering());
        EXPECT_EQ(m_pButton->GetTextColor(), expected.first) << clrSet;
        Leave();
        EXPECT_FALSE(m_pButton->IsHovering());
        EXPECT_EQ(m_pButton->GetTextColor(), expected.second) << clrSet;
    }
}

TEST_F(GdipButtonTest, ToolTipBecomesActiveAtTheFirstHover)
{
    // Neither an empty text nor an inactive one switches the tip on; the hover further down does,
    // with the last text that was not empty.
    m_pButton->SetToolTipText("");
    EXPECT_FALSE(m_pButton->IsToolTipActive());
    m_pButton->SetToolTipText("Snapshot", false);
    EXPECT_FALSE(m_pButton->IsToolTipActive());
    m_pButton->SetToolTipTextW(QString(), true); // ignored: keeps the text, stays inactive
    EXPECT_FALSE(m_pButton->IsToolTipActive());
    Hover();
    EXPECT_TRUE(m_pButton->IsToolTipActive());
    EXPECT_EQ(m_pButton->ToolTipTextShown(), "Snapshot");
}

// The second press of a fast pair arrives as a double-click event. It has to count as a press, or
// every other quick click would be lost.
TEST_F(GdipButtonTest, ADoubleClickIsTwoClicks)
{
    QSignalSpy spy(m_pButton, &QPushButton::clicked);
    DoubleClick(m_pButton);
    EXPECT_EQ(spy.count(), 2);
}

// The program's own command button (picture 190) on a parent.
class GdipButtonLook : public ::testing::Test {
protected:
    void SetUp() override { m_dir.CopySkinPictures(); }
    // The parent owns the button. It stands at its final size before the picture is loaded, and no
    // face exists until the first paint.
    static CGdipButton* CommandButton(QWidget* pParent, const QRect& rc)
    {
        auto* p = new CGdipButton(pParent);
        p->setGeometry(rc);
        p->LoadImage(190);
        return p;
    }
    CTestProgramDir m_dir;
};

TEST_F(GdipButtonLook, EveryStateOfTheCommandButtonReadsAsAButton)
{
    CPaintedParent parent;
    parent.m_clr = QColor(230, 229, 227); // the device page's background
    parent.resize(200, 60);
    CGdipButton* pButton = CommandButton(&parent, QRect(10, 10, 100, 28));
    ASSERT_TRUE(pButton->HasPicture());
    pButton->SetCaption(QStringLiteral("Add"));
    parent.show();

    // Not a caption on the background: the face has a frame.
    EXPECT_THAT(ButtonsWithoutFrame(&parent), ::testing::IsEmpty());
    const QImage imgNormal = pButton->grab().toImage();
    QEnterEvent enter(QPointF(3, 3), QPointF(13, 13), QPointF(13, 13));
    QApplication::sendEvent(pButton, &enter);
    const QImage imgHover = pButton->grab().toImage();
    QEvent leave(QEvent::Leave);
    // The hover ends before the press, so the pressed picture is not mixed with the hover look.
    QApplication::sendEvent(pButton, &leave);
    QTest::mousePress(pButton, Qt::LeftButton);
    const QImage imgPressed = pButton->grab().toImage();
    QTest::mouseRelease(pButton, Qt::LeftButton);
    pButton->setEnabled(false);
    const QImage imgDisabled = pButton->grab().toImage();
    pButton->setEnabled(true);
    // Equality with the first picture also shows that hovering, pressing and disabling left no
    // state behind.
    EXPECT_EQ(pButton->grab().toImage(), imgNormal);

    const std::pair<const char*, const QImage*> looks[] = {
        {"normal", &imgNormal}, {"hover", &imgHover}, {"pressed", &imgPressed}, {"disabled", &imgDisabled}};
    // Compares each pair of looks once, six comparisons for four looks, so no two states can be
    // mistaken for each other.
    for (size_t i = 0; i < std::size(looks); ++i)
        for (size_t j = i + 1; j < std::size(looks); ++j)
            EXPECT_NE(*looks[i].second, *looks[j].second) << looks[i].first << " looks like " << looks[j].first;
}

TEST_F(GdipButtonLook, AFittedFaceKeepsItsFrameAtAnyWidth)
{
    CPaintedParent parent;
    parent.resize(200, 60);
    // The picture is 100 x 28; at its natural size it is cut and the
    // frame's right side is gone.
    CGdipButton* pButton = CommandButton(&parent, QRect(10, 10, 77, 28));
    parent.show();
    // Column 76 is the last one of a button 77 wide, and row 14 is half its height, away from the
    // rounded corners.
    auto rightEdge = [&] { return pButton->grab().toImage().pixelColor(76, 14); };
    const QColor clrFrame(0x5E, 0x6A, 0x78);
    EXPECT_NE(rightEdge(), clrFrame);
    // The button has already been painted at natural size, so switching the fit on must also make
    // the next paint use a new face.
    pButton->SetFitFace(true);
    EXPECT_EQ(rightEdge(), clrFrame);
    EXPECT_EQ(pButton->grab().toImage().pixelColor(0, 14), clrFrame);
    // 130 is wider than the 100-pixel picture, so this checks stretching where 77 checked
    // shrinking.
    pButton->resize(130, 28); // the face follows the button
    EXPECT_EQ(pButton->grab().toImage().pixelColor(129, 14), clrFrame);
    EXPECT_THAT(ButtonsWithoutFrame(&parent), ::testing::IsEmpty());
}

TEST_F(GdipButtonLook, AClearBackgroundShowsTheWindowColour)
{
    // A dialog whose background picture is missing hands over a clear
    // surface; the face's rounded corners must not come out black.
    QWidget parent;
    parent.resize(120, 40);
    CGdipButton* pButton = CommandButton(&parent, QRect(5, 5, 100, 28));
    QImage imgClear(parent.size(), QImage::Format_ARGB32_Premultiplied);
    // A transparent premultiplied pixel has zero in its colour channels too, so it would turn
    // black if its alpha were simply dropped.
    imgClear.fill(Qt::transparent);
    pButton->SetBkDC(imgClear);
    parent.show();
    const QImage imgFace = pButton->grab().toImage();
    // (0, 0) and (99, 27) are opposite corners of the 100 x 28 face, where the rounded picture
    // lets the background through.
    EXPECT_EQ(imgFace.pixelColor(0, 0), parent.palette().window().color());
    EXPECT_EQ(imgFace.pixelColor(99, 27), parent.palette().window().color());
}

TEST(XImageButton, StretchesItsPictureFile)
{
    CTestProgramDir dir;
    QImage img(2, 2, QImage::Format_RGB32);
    img.fill(QColor(10, 20, 30));
    SavePicture(img, dir.Path() + "Images/tab1.png");

    CPaintedParent parent;
    parent.resize(120, 40);
    auto* pButton = new CXImageButton(&parent);
    pButton->setGeometry(10, 5, 80, 30);
    parent.show();
    EXPECT_TRUE(pButton->SetImage(dir.Path() + "Images/tab1.png", "PNG"));
    const QImage imgShown = parent.grab().toImage();
    // The 2 x 2 picture must fill the whole button: (10, 5) is its first pixel and (89, 34) its
    // last, from 10 + 80 - 1 and 5 + 30 - 1. The pixel left of it still belongs to the parent.
    EXPECT_EQ(imgShown.pixelColor(10, 5), QColor(10, 20, 30));
    EXPECT_EQ(imgShown.pixelColor(89, 34), QColor(10, 20, 30));
    EXPECT_EQ(imgShown.pixelColor(9, 5), kGreen);

    pButton->SetImage(dir.Path() + "Images/missing.png");
    // A failed load also drops the earlier picture, so the parent shows through at a point inside
    // the button.
    EXPECT_EQ(parent.grab().toImage().pixelColor(50, 6), kGreen);
    EXPECT_EQ(CXImageButton::CaptionFont().pointSize(), 11);

    QSignalSpy spy(pButton, &QPushButton::clicked);
    DoubleClick(pButton);
    EXPECT_EQ(spy.count(), 2);
}

class SkinSliderTest : public ::testing::Test {
protected:
    // bar.bmp with one colour per piece: margin, channel, thumb.
    void WriteBar(int nWidth)
    {
        // Columns without a role stay black, so a slider that samples the wrong column shows up at
        // once. The width limits skip pieces that do not fit: a bar 20 wide gets margin and
        // channel, but none of the thumb columns 23 to 31.
        QImage img(nWidth, 6, QImage::Format_RGB32);
        img.fill(Qt::black);
        for (int y = 0; y < 6; ++y) {
            img.setPixelColor(0, y, kMargin);
            if (nWidth > 13)
                img.setPixelColor(13, y, kChannel);
            for (int x = 23; x < std::min(nWidth, 32); ++x)
                img.setPixelColor(x, y, kThumb);
        }
        SavePicture(img, m_dir.Path() + "Images/bar.bmp");
    }
    const QColor kMargin{255, 0, 0};
    const QColor kChannel{0, 255, 0};
    const QColor kThumb{0, 0, 255};
    CTestProgramDir m_dir;
};

TEST_F(SkinSliderTest, PaintsChannelMarginsAndThumbFromThePicture)
{
    WriteBar(32);
    CSkinSlider slider;
    slider.resize(200, 24);
    slider.setRange(0, 100);
    slider.setValue(50);
    ASSERT_TRUE(slider.HasSkin());
    const QRect rcThumb = slider.ThumbRect();
    const QRect rcChannel = slider.ChannelRect();
    QImage img = slider.grab().toImage();
    EXPECT_EQ(img.pixelColor(rcThumb.center()), kThumb);
    // Three pixels left of the thumb and near the top edge: the channel colour fills the height
    // there, not just a thin groove in the middle.
    EXPECT_EQ(img.pixelColor(rcThumb.left() - 3, 2), kChannel);
    // Where the channel starts depends on the slider's geometry, so a margin is checked only if
    // there is one.
    if (rcChannel.x() > 0) {
        EXPECT_EQ(img.pixelColor(0, 12), kMargin);
    }
    if (rcChannel.x() + rcChannel.width() < 200) {
        EXPECT_EQ(img.pixelColor(199, 12), kMargin);
    }

    slider.ShowThumb(false);
    EXPECT_FALSE(slider.IsThumbShown());
    // The rectangle was taken while the thumb was visible; the same spot must now show the channel
    // running through.
    EXPECT_EQ(slider.grab().toImage().pixelColor(rcThumb.center()), kChannel);
}

TEST_F(SkinSliderTest, FallsBackToTheStandardSlider)
{
    EXPECT_FALSE(CSkinSlider().HasSkin()); // no picture
    WriteBar(20); // too narrow for the thumb columns
    CSkinSlider slider;
    EXPECT_FALSE(slider.HasSkin());
    slider.resize(100, 20);
    // Without a usable picture the slider must still paint; only that is checked, as the standard
    // look depends on the style.
    EXPECT_FALSE(slider.grab().isNull());
}

TEST(SkinStatic, PaintsItsPaleGreenBackground)
{
    CSkinStatic label;
    label.setText("00:00\n12:00");
    label.resize(60, 40);
    // The bottom right pixel, away from the letters, so it shows pure background.
    EXPECT_EQ(label.grab().toImage().pixelColor(59, 39), QColor(248, 255, 248));
}

TEST(TGroupBox, CaptionGapByAlignment)
{
    CTGroupBox box(QStringLiteral("Record Query"));
    box.resize(200, 80);
    const int cx = box.fontMetrics().horizontalAdvance(box.CaptionText());
    EXPECT_EQ(box.CaptionText(), QStringLiteral(" Record Query "));
    // The caption width cx includes the blank on each side. With cx = 100 in a box 200 wide, left
    // starts at 10, right at 90 so that it ends 10 before the edge, and centre at 50. No alignment
    // bit means left, and BS_FLAT does not move the gap.
    struct {
        unsigned nStyle;
        int xs;
    } cases[] = {
        {0, 10}, {BS_LEFT, 10}, {BS_RIGHT, 190 - cx}, {BS_CENTER, (200 - cx) / 2}, {BS_FLAT | BS_RIGHT, 190 - cx},
    };
    for (const auto& c : cases) {
        box.SetStyle(c.nStyle);
        int xs = 0, xe = 0, y = 0;
        box.GetCaptionGap(xs, xe, y);
        EXPECT_EQ(xs, c.xs) << c.nStyle;
        EXPECT_EQ(xe, c.xs + cx) << c.nStyle;
        EXPECT_EQ(y, box.fontMetrics().height() / 2);
    }
    // The caption is wider than 20 pixels, so centring gives a negative start. The value is not
    // clamped, and callers must cope with that.
    box.resize(20, 80);
    box.SetStyle(BS_CENTER);
    int xs = 0, xe = 0, y = 0;
    box.GetCaptionGap(xs, xe, y);
    EXPECT_LT(xs, 0);
}

TEST(TGroupBox, FlatFrameLeavesTheCaptionGap)
{
    CPaintedParent parent;
    parent.m_clr = Qt::white;
    parent.resize(220, 100);
    auto* pBox = new CTGroupBox(QStringLiteral("Query"), &parent);
    pBox->setGeometry(10, 10, 200, 80);
    pBox->SetStyle(BS_FLAT);
    parent.show();
    int xs = 0, xe = 0, y = 0;
    pBox->GetCaptionGap(xs, xe, y);
    const QImage img = parent.grab().toImage();
    // Box coordinates are shifted by 10 in the parent. x = 5 lies before the gap, which starts at
    // 10, and y is half the font height, so the top line runs level with the middle of the
    // caption.
    EXPECT_EQ(img.pixelColor(10 + 5, 10 + y), QColor(Qt::black)); // the top line
    EXPECT_EQ(img.pixelColor(10, 10 + 40), QColor(Qt::black)); // the left line
    // The caption begins with a blank, so one pixel into the gap there is neither a letter nor the
    // line.
    EXPECT_EQ(img.pixelColor(10 + xs + 1, 10 + y), QColor(Qt::white)); // the gap's blank
    EXPECT_EQ(img.pixelColor(10 + 100, 10 + 40), QColor(Qt::white)); // the interior is not painted
    pBox->setEnabled(false);
    EXPECT_FALSE(parent.grab().isNull());
}

TEST(TransparentStatic, StyleGivesTheDrawingFlags)
{
    // Plain left, right and centred texts wrap; SS_CENTERIMAGE, the ellipsis styles and 0x4 do
    // not. SS_NOPREFIX removes the mnemonic flag. Qt has no elide mode for whole words, so
    // SS_WORDELLIPSIS shares ElideRight with SS_ENDELLIPSIS.
    struct {
        unsigned nStyle;
        int nFlags;
        Qt::TextElideMode eElide;
    } cases[] = {
        {SS_LEFT, Qt::AlignLeft | Qt::AlignTop | Qt::TextShowMnemonic | Qt::TextWordWrap, Qt::ElideNone},
        {SS_RIGHT, Qt::AlignRight | Qt::AlignTop | Qt::TextShowMnemonic | Qt::TextWordWrap, Qt::ElideNone},
        {SS_CENTER | SS_NOPREFIX, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, Qt::ElideNone},
        {SS_CENTERIMAGE, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextShowMnemonic, Qt::ElideNone},
        {SS_ENDELLIPSIS, Qt::AlignLeft | Qt::AlignTop | Qt::TextShowMnemonic, Qt::ElideRight},
        {SS_PATHELLIPSIS, Qt::AlignLeft | Qt::AlignTop | Qt::TextShowMnemonic, Qt::ElideMiddle},
        {SS_WORDELLIPSIS, Qt::AlignLeft | Qt::AlignTop | Qt::TextShowMnemonic, Qt::ElideRight},
        {0x4, Qt::AlignLeft | Qt::AlignTop | Qt::TextShowMnemonic, Qt::ElideNone},
    };
    CTransparentStatic label;
    for (const auto& c : cases) {
        // One label runs through all the styles, so SetStyle has to replace the earlier flags, not
        // add to them.
        label.SetStyle(c.nStyle);
        EXPECT_EQ(label.TextFlags(), c.nFlags) << std::hex << c.nStyle;
        EXPECT_EQ(label.ElideMode(), c.eElide) << std::hex << c.nStyle;
    }
}

TEST(TransparentStatic, ParentShowsBetweenTheLetters)
{
    CPaintedParent parent;
    parent.resize(200, 40);
    auto* pLabel = new CTransparentStatic(&parent);
    pLabel->setGeometry(0, 0, 200, 40);
    parent.show();
    EXPECT_TRUE(SetCtrlText(pLabel, "Device Name"));
    pLabel->PaintText();
    // The bottom right area is far from the text at the top left, so green here means that the
    // label left its background unpainted.
    EXPECT_EQ(parent.grab().toImage().pixelColor(190, 35), kGreen);
}

// One function serves unlike controls: a group box takes the text as its title, and a plain widget
// as its window title. A null control is refused with false. The Chinese texts would come out
// garbled if the bytes were read as Latin-1.
TEST(SetCtrlText, SetsTheTextOfEachKindOfControl)
{
    QLabel label;
    QPushButton button;
    QLineEdit edit;
    QGroupBox group;
    QWidget window;
    EXPECT_TRUE(SetCtrlText(&label, "一"));
    EXPECT_TRUE(SetCtrlText(&button, "二"));
    EXPECT_TRUE(SetCtrlText(&edit, "三"));
    EXPECT_TRUE(SetCtrlText(&group, "四"));
    EXPECT_TRUE(SetCtrlText(&window, "五"));
    EXPECT_FALSE(SetCtrlText(nullptr, "x"));
    EXPECT_EQ(label.text(), QStringLiteral("一"));
    EXPECT_EQ(button.text(), QStringLiteral("二"));
    EXPECT_EQ(edit.text(), QStringLiteral("三"));
    EXPECT_EQ(group.title(), QStringLiteral("四"));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("五"));
}

} // namespace
