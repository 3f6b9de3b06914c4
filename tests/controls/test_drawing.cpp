// The drawing helper, the picture holder and the off-screen surface.
#include "controls/CGdiManger.h"
#include "controls/CGdiPlusBitmap.h"
#include "controls/CMemDC.h"
#include "support/TestSupport.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace {

const QColor kBlue(0, 0, 255);
const QColor kRed(255, 0, 0);

// 4 x 4: the left half opaque blue, the right half transparent.
void WriteHalfPicture(const std::string& strPath)
{
    // QImage::save creates no folders, so the parent has to exist first.
    std::filesystem::create_directories(std::filesystem::path(strPath).parent_path());
    QImage img(4, 4, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels; without this fill the right half would be random
    // instead of transparent.
    img.fill(Qt::transparent);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 2; ++x)
            img.setPixelColor(x, y, kBlue);
    // An ASSERT leaves only this helper, not the calling test, and it compiles only because the
    // helper returns void.
    ASSERT_TRUE(img.save(QString::fromStdString(strPath), "PNG"));
}

QImage WhiteTarget()
{
    QImage img(8, 8, QImage::Format_ARGB32);
    img.fill(Qt::white);
    return img;
}

TEST(GdiManger, DrawsPicturesAndSkipsWhatCannotBeDrawn)
{
    CTestProgramDir dir;
    const std::string strPicture = GetSkinPicturePath("half.png");
    WriteHalfPicture(strPicture);
    WriteFileText(dir.Path() + "Images/text.png", "not a picture");
    CGdiManger drawer;

    QImage img = WhiteTarget();
    {
        // The inner block destroys the painter before the pixels are read and before the image is
        // assigned anew, since a painter must not be active on an image that is being replaced.
        QPainter p(&img);
        drawer.DrawImageFile(strPicture, QRect(0, 0, 8, 8), &p); // stretched x2
    }
    // At a scale of 2, target column 3 comes from source column 1, the last blue one, and column 4
    // from source column 2, the first transparent one.
    EXPECT_EQ(img.pixelColor(3, 6), kBlue);
    EXPECT_EQ(img.pixelColor(4, 1), QColor(Qt::white)); // transparent half shows the surface

    img = WhiteTarget();
    {
        QPainter p(&img);
        drawer.DrawImageFileAt(strPicture, 2, 2, &p); // natural size
    }
    // Drawn at (2, 2), the 4 x 4 picture covers 2 to 5 on both axes, with blue in columns 2 and 3.
    // The white checks sit just left of it and just below it.
    EXPECT_EQ(img.pixelColor(2, 2), kBlue);
    EXPECT_EQ(img.pixelColor(3, 5), kBlue);
    EXPECT_EQ(img.pixelColor(1, 2), QColor(Qt::white));
    EXPECT_EQ(img.pixelColor(2, 6), QColor(Qt::white));

    // A missing file, a file that is no picture, an empty rectangle, a null painter for either
    // call, and a folder in place of a file. The null painter cases mainly have to return without
    // a crash.
    const std::function<void(QPainter*)> nothingDrawn[] = {
        [&](QPainter* p) { drawer.DrawImageFile(dir.Path() + "Images/missing.png", QRect(0, 0, 8, 8), p); },
        [&](QPainter* p) { drawer.DrawImageFile(dir.Path() + "Images/text.png", QRect(0, 0, 8, 8), p); },
        [&](QPainter* p) { drawer.DrawImageFile(strPicture, QRect(2, 2, 0, 5), p); },
        [&](QPainter*) { drawer.DrawImageFile(strPicture, QRect(0, 0, 8, 8), nullptr); },
        [&](QPainter*) { drawer.DrawImageFileAt(strPicture, 0, 0, nullptr); },
        [&](QPainter* p) { drawer.DrawImageFileAt(dir.Path() + "Images", 0, 0, p); },
    };
    for (const auto& draw : nothingDrawn) {
        img = WhiteTarget();
        {
            QPainter p(&img);
            draw(&p);
        }
        EXPECT_EQ(img, WhiteTarget());
    }
    // QString compares null and empty as equal, so this accepts either for a null input.
    EXPECT_EQ(CGdiManger::AnsiToWide(nullptr), QString());
    EXPECT_EQ(CGdiManger::AnsiToWide("路径"), QStringLiteral("路径"));
}

TEST(GdiPlusBitmapResource, LoadsProgramPicturesById)
{
    CTestProgramDir dir;
    WriteHalfPicture(dir.Path() + "Images/Res/131.png");
    // This decoy is what "../131" would reach from Images/Res, so the refusal below can't be put
    // down to a missing file.
    WriteHalfPicture(dir.Path() + "Images/131.png"); // outside the resource folder
    WriteFileText(dir.Path() + "Images/Res/132.png", "not a picture");

    CGdiPlusBitmapResource bmp;
    EXPECT_TRUE(bmp.Load(131, "PNG"));
    ASSERT_TRUE(bmp.IsLoaded());
    EXPECT_EQ(bmp.Picture()->size(), QSize(4, 4));
    // 0x10083 is 65536 + 131, so dropping the high part leaves picture 131. The type is also
    // accepted in lower case.
    EXPECT_TRUE(bmp.Load(0x10083u, "png")); // the low 16 bits name it

    const std::pair<std::string, std::string> failing[] = {
        {"133", "PNG"}, {"132", "PNG"}, {"131", "BMP"}, {"../131", "PNG"}, {"", "PNG"}, {"131", ""},
    };
    for (const auto& [strName, strType] : failing) {
        // Loading a good picture before each failing case gives the check for emptiness something
        // to clear.
        ASSERT_TRUE(bmp.Load(131));
        EXPECT_FALSE(bmp.Load(strName, strType)) << strName << " " << strType;
        EXPECT_FALSE(bmp.IsLoaded()) << strName; // a failed load leaves it empty
    }
}

TEST(MemDC, DrawsOffScreenAndCopiesBack)
{
    QImage img(10, 10, QImage::Format_ARGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    {
        // The drawing reaches the target only when dc is destroyed at the closing brace, so the
        // pixels are checked after it. The area covers 2 to 5, which makes (5, 5) its last pixel
        // and (6, 6) the first one outside.
        CMemDC dc(&p, QRect(2, 2, 4, 4));
        dc.fillRect(QRect(0, 0, 10, 10), kRed); // target coordinates, cut to the area
    }
    EXPECT_EQ(img.pixelColor(2, 2), kRed);
    EXPECT_EQ(img.pixelColor(5, 5), kRed);
    EXPECT_EQ(img.pixelColor(1, 1), QColor(Qt::white));
    EXPECT_EQ(img.pixelColor(6, 6), QColor(Qt::white));

    {
        // Copied in first: what is not drawn over comes back unchanged.
        CMemDC dc(&p, QRect(0, 0, 10, 10), true);
        // Only pixels 8 and 9 are drawn here; the red expected at (3, 3) is left from the block
        // before, so the order of the blocks matters.
        dc.fillRect(QRect(8, 8, 2, 2), kBlue);
    }
    EXPECT_EQ(img.pixelColor(3, 3), kRed);
    EXPECT_EQ(img.pixelColor(0, 0), QColor(Qt::white));
    EXPECT_EQ(img.pixelColor(9, 9), kBlue);

    {
        CMemDC dc(&p);
        EXPECT_EQ(dc.Area(), QRect(0, 0, 10, 10)); // no clip: the whole surface
    }
    // The clip stays set until the test ends, so the check without a clip has to come before it.
    // An empty rectangle then means the same as none given.
    p.setClipRect(QRect(1, 1, 5, 5));
    {
        CMemDC dc(&p, QRect(), true);
        EXPECT_EQ(dc.Area(), QRect(1, 1, 5, 5)); // the clipping box
    }
}

} // namespace
