// CVideoToolbarDlg: the buttons, their pictures and places, the arrangement
// per mode and page, the background and the clock.
#include "video/CVideoToolbarDlg.h"

#include "compat/ModuleDir.h"
#include "compat/UiThread.h"
#include "controls/CGdipButton.h"
#include "controls/CResMsgDlg.h"
#include "controls/StringTable.h"
#include "foundation/AppGlobals.h"
#include "foundation/DevInfo.h"
#include "foundation/RecInfo.h"
#include "foundation/UserInfo.h"
#include "shell/MainWindowFace.h"
#include "video/VideoHost.h"

#include <QDateTime>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QPainter>
#include <QTimerEvent>

#include <vector>

// Set by the first mode 0 bar and cleared when that bar is destroyed, so it can be null at both
// ends of the program's life.
CVideoToolbarDlg* CVideoToolbarDlg::s_pMain = nullptr;

// Pairs each layout button with its pane count. LAYOUT_IMAGES runs parallel to it, so an entry
// added, removed or moved here needs the same change there.
const std::array<std::pair<int, int>, 13> CVideoToolbarDlg::s_aLayouts = {{
    {IDC_BTN_LAYOUT1, 1},
    {IDC_BTN_LAYOUT4, 4},
    {IDC_BTN_LAYOUT6, 6},
    {IDC_BTN_LAYOUT8, 8},
    {IDC_BTN_LAYOUT9, 9},
    {IDC_BTN_LAYOUT10, 10},
    {IDC_BTN_LAYOUT13, 13},
    {IDC_BTN_LAYOUT16, 16},
    {IDC_BTN_LAYOUT25, 25},
    {IDC_BTN_LAYOUT36, 36},
    {IDC_BTN_LAYOUT49, 49},
    {IDC_BTN_LAYOUT64, 64},
    {IDC_BTN_LAYOUT100, 100},
}};

namespace {

// Entry i is the picture of s_aLayouts[i]: index 5, for example, gives 328 to the 10-pane button.
constexpr std::array<unsigned, 13> LAYOUT_IMAGES = {179, 180, 181, 182, 183, 328, 325, 184, 185, 186, 326, 327, 374};

// The live buttons in the order of the cloud arrangement, with their places
// in a local login and in a cloud login (0: hidden in a cloud login).
struct SLivePlace {
    int nId;
    int nLocalX;
    int nCloudX;
};
// Local places run in steps of 33 from 233 to 629. The cloud places close the gaps left by the
// hidden buttons: snapshot moves one step, 266 to 233, sound two, 332 to 266, and from local
// recording on it is three, 398 to 299.
constexpr std::array<SLivePlace, 13> LIVE_PLACES = {{
    {CVideoToolbarDlg::IDC_BTN_CIFD1, 233, 0},
    {CVideoToolbarDlg::IDC_BTN_SNAPSHOT, 266, 233},
    {CVideoToolbarDlg::IDC_BTN_SPEAK, 299, 0},
    {CVideoToolbarDlg::IDC_BTN_SOUND, 332, 266},
    {CVideoToolbarDlg::IDC_BTN_BROADCAST, 365, 0},
    {CVideoToolbarDlg::IDC_BTN_LOCALREC, 398, 299},
    {CVideoToolbarDlg::IDC_BTN_PATROL, 431, 332},
    {CVideoToolbarDlg::IDC_BTN_ALARMLINK, 464, 365},
    {CVideoToolbarDlg::IDC_BTN_FILL, 497, 398},
    {CVideoToolbarDlg::IDC_BTN_LOCK, 530, 431},
    {CVideoToolbarDlg::IDC_BTN_STOP, 563, 464},
    {CVideoToolbarDlg::IDC_BTN_STOPALL, 596, 497},
    {CVideoToolbarDlg::IDC_BTN_DEFAULTREC, 629, 530},
}};

// Short captions shown while a button's picture is missing.
const char* FallbackCaption(int nId)
{
    switch (nId) {
    case CVideoToolbarDlg::IDC_BTN_POINTER: return "^";
    case CVideoToolbarDlg::IDC_BTN_MOVE: return "<>";
    case CVideoToolbarDlg::IDC_BTN_ZOOMIN: return "+";
    case CVideoToolbarDlg::IDC_BTN_ZOOMOUT: return "-";
    case CVideoToolbarDlg::IDC_BTN_FULLSCREEN: return "[]";
    case CVideoToolbarDlg::IDC_BTN_CIFD1: return "M/S";
    case CVideoToolbarDlg::IDC_BTN_SNAPSHOT: return "Cap";
    case CVideoToolbarDlg::IDC_BTN_SPEAK: return "Tk";
    case CVideoToolbarDlg::IDC_BTN_SOUND: return "Au";
    case CVideoToolbarDlg::IDC_BTN_BROADCAST: return "Bc";
    case CVideoToolbarDlg::IDC_BTN_LOCALREC: return "Rec";
    case CVideoToolbarDlg::IDC_BTN_PATROL: return "Tr";
    case CVideoToolbarDlg::IDC_BTN_ALARMLINK: return "AL";
    case CVideoToolbarDlg::IDC_BTN_FILL: return "Fill";
    case CVideoToolbarDlg::IDC_BTN_LOCK: return "Lk";
    case CVideoToolbarDlg::IDC_BTN_STOP: return "St";
    case CVideoToolbarDlg::IDC_BTN_STOPALL: return "SA";
    case CVideoToolbarDlg::IDC_BTN_DEFAULTREC: return "RA";
    case CVideoToolbarDlg::IDC_BTN_HIDESHOW: return "H/S";
    case CVideoToolbarDlg::IDC_BTN_STOPPLAY: return "St";
    case CVideoToolbarDlg::IDC_BTN_TVWALL: return "TV";
    case CVideoToolbarDlg::IDC_SEPARATOR1:
    case CVideoToolbarDlg::IDC_SEPARATOR2: return "|";
    // Null tells SetImage to leave the caption alone, which lets the layout and playback buttons
    // keep the pane count OnInitDialog gave them.
    default: return nullptr;
    }
}

} // namespace

CVideoToolbarDlg::CVideoToolbarDlg(QWidget* pParent, int nMode) : QWidget(pParent), m_nMode(nMode)
{
    ASSERT_UI_THREAD();
    setObjectName(QString::number(IDD));
    setFocusPolicy(Qt::NoFocus);
    // Qt then no longer clears the background before painting, so paintEvent has to cover the
    // whole bar itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    // Only the first mode 0 bar becomes the main one; bars with another mode never do.
    if (nMode == 0 && !s_pMain)
        s_pMain = this;
}

CVideoToolbarDlg::~CVideoToolbarDlg()
{
    // Another bar's destruction must not clear the pointer to the main one.
    if (s_pMain == this)
        s_pMain = nullptr;
}

CGdipButton* CVideoToolbarDlg::AddButton(int nId, unsigned nImage, int nX, unsigned nTip, int nWidth)
{
    auto* pBtn = new CGdipButton(this);
    pBtn->setObjectName(QString::number(nId));
    pBtn->setFocusPolicy(Qt::NoFocus);
    pBtn->setGeometry(nX, 10, nWidth, 22);
    // Stored before SetImage, which finds the button through this array and would otherwise do
    // nothing. The id is used as an index unchecked, so it has to lie within the array.
    m_aButton[static_cast<size_t>(nId)] = pBtn;
    SetImage(nId, nImage);
    if (nTip)
        pBtn->SetToolTipTextW(ResText(nTip));
    // Sends the button's events through eventFilter first, where keys are swallowed and the mouse
    // is followed.
    pBtn->installEventFilter(this);
    return pBtn;
}

CGdipButton* CVideoToolbarDlg::Button(int nId) const
{
    // Id 0, negative ids and ids past the array give null, as does an id whose button was never
    // added. Place, Show and SetImage rely on this to ignore such ids.
    return nId > 0 && nId < static_cast<int>(m_aButton.size()) ? m_aButton[static_cast<size_t>(nId)] : nullptr;
}

unsigned CVideoToolbarDlg::ImageOf(int nId) const
{
    // 0 stands both for no such button and for a button without a picture.
    return Button(nId) ? m_aImage[static_cast<size_t>(nId)] : 0;
}

void CVideoToolbarDlg::SetImage(int nId, unsigned nImage)
{
    CGdipButton* pBtn = Button(nId);
    if (!pBtn)
        return;
    // Kept even if loading fails below, so RefreshButtonImages can try the same number again. A 0
    // is recorded too, but leaves face and caption untouched.
    m_aImage[static_cast<size_t>(nId)] = nImage;
    if (nImage == 0)
        return;
    // A loaded picture clears the caption, which would otherwise be drawn along with it. Without a
    // picture the fallback text is used, and if there is none the present caption stays.
    if (pBtn->LoadImage(nImage)) {
        pBtn->SetCaption(QString());
    } else if (const char* psz = FallbackCaption(nId)) {
        pBtn->SetCaption(QString::fromUtf8(psz));
    }
    pBtn->update();
}

void CVideoToolbarDlg::Place(int nId, int nX)
{
    // Only x changes; y remains the 10 that AddButton set.
    if (CGdipButton* p = Button(nId))
        p->move(nX, p->y());
}

void CVideoToolbarDlg::Show(int nId, bool bShow)
{
    if (CGdipButton* p = Button(nId))
        p->setVisible(bShow);
}

bool CVideoToolbarDlg::OnInitDialog()
{
    ASSERT_UI_THREAD();
    // The places given here are those of the live page in a local login. The arrangement calls at
    // the end of this method move or hide buttons to suit the mode.
    AddButton(IDC_BTN_POINTER, 294, 50, 314);
    AddButton(IDC_BTN_MOVE, 293, 77, 315);
    AddButton(IDC_BTN_ZOOMIN, 292, 104, 316);
    AddButton(IDC_BTN_ZOOMOUT, 295, 131, 317);
    AddButton(IDC_SEPARATOR1, 343, 175, 0, 7)->setEnabled(false);
    AddButton(IDC_BTN_FULLSCREEN, 188, 200, 300);
    AddButton(IDC_BTN_CIFD1, 187, 233, 301);
    AddButton(IDC_BTN_SNAPSHOT, 175, 266, 303);
    AddButton(IDC_BTN_SPEAK, 177, 299, 304);
    AddButton(IDC_BTN_SOUND, 176, 332, 305);
    AddButton(IDC_BTN_BROADCAST, 967, 365, 1083);
    AddButton(IDC_BTN_LOCALREC, 276, 398, 311);
    AddButton(IDC_BTN_PATROL, 240, 431, 309);
    AddButton(IDC_BTN_ALARMLINK, 230, 464, 307);
    AddButton(IDC_BTN_FILL, g_nFullDisp ? 233 : 232, 497, 308);
    AddButton(IDC_BTN_LOCK, 280, 530, 313);
    AddButton(IDC_BTN_STOP, 178, 563, 302);
    AddButton(IDC_BTN_STOPALL, 208, 596, 306);
    AddButton(IDC_BTN_DEFAULTREC, 331, 629, 318);
    AddButton(IDC_SEPARATOR2, 343, 663, 0, 7)->setEnabled(false);
    for (size_t i = 0; i < s_aLayouts.size(); ++i) {
        // Layout buttons stand 25 apart, from 683 for one pane to 683 + 25 * 12 = 983 for 100
        // panes.
        CGdipButton* p = AddButton(s_aLayouts[i].first, LAYOUT_IMAGES[i], 683 + 25 * static_cast<int>(i), 0);
        if (!p->HasPicture())
            p->SetCaption(QString::number(s_aLayouts[i].second));
    }
    const std::array<std::pair<int, unsigned>, 7> aPlay = {{{IDC_BTN_PLAY1, 179},
                                                            {IDC_BTN_PLAY2, 1408},
                                                            {IDC_BTN_PLAY4, 180},
                                                            {IDC_BTN_PLAY9, 183},
                                                            {IDC_BTN_PLAY16, 184},
                                                            {IDC_BTN_PLAY25, 185},
                                                            {IDC_BTN_PLAY36, 186}}};
    // Pane counts in the order of aPlay, used only as captions; ConnectButtons has its own table
    // for the clicks.
    const std::array<int, 7> aPlayCount = {1, 2, 4, 9, 16, 25, 36};
    for (size_t i = 0; i < aPlay.size(); ++i) {
        CGdipButton* p = AddButton(aPlay[i].first, aPlay[i].second, 332 + 33 * static_cast<int>(i), 0);
        if (!p->HasPicture())
            p->SetCaption(QString::number(aPlayCount[i]));
    }
    AddButton(IDC_BTN_STOPPLAY, 208, 497, 0);
    // This button and the next share their places with live buttons, 266 with snapshot and 233
    // with the stream switch. The Show methods therefore must never leave both groups visible.
    AddButton(IDC_BTN_HIDESHOW, 1409, 266, 1423);
    AddButton(IDC_BTN_TVWALL, 239, 233, 310);
    AddButton(IDC_BTN_VIDEOFLIP, 0, 0, 0)->hide(); // no place in the bar
    // Runs after the last AddButton, because it connects several buttons without testing for null.
    ConnectButtons();

    // Record-all is on only while every scheme is on (as the configuration
    // page's record button shows it), never for an empty list.
    bool bAll = false;
    {
        // Both lists are read under their lock, and the block ends before the main window is
        // called, so the lock is not held during that call.
        std::lock_guard lock(g_csDevInfo);
        // An empty device list also gives false. With devices present, schemes set to 1, 1 and 0
        // give false, and 1, 1 and 1 give true.
        bAll = !g_lstRecSchemeInfo.empty() && !g_lstDevInfo.empty();
        for (const auto& p : g_lstRecSchemeInfo)
            bAll = bAll && p->OnOff != 0;
    }
    // Only the main window's bar sets the program's state; the others just show the picture.
    if (m_nMode == 0)
        MainWindow().SetRecordAll(bAll);
    SetDefaultRecImage(bAll);

    // The 25-pane button would stand at 332 + 33 * 5 = 497, right on the stop-playback button.
    // ShowPlaybackButtons leaves both of these out, so they stay hidden.
    Show(IDC_BTN_PLAY25, false);
    Show(IDC_BTN_PLAY36, false);
    // A mode 0 bar follows the main page, while the other modes get one fixed arrangement here. In
    // the default case playback comes second, since ShowTVWallButtons hides the full-screen and
    // fill buttons that playback needs.
    switch (m_nMode) {
    case 0:
        OnMainPageChanged(g_nMainPage);
        break;
    case 1:
        ShowTVWallButtons(1, 0);
        ShowPlaybackButtons(0);
        break;
    case 2:
        ShowTVWallButtons(0, 1);
        ShowPlaybackButtons(0);
        break;
    default:
        ShowTVWallButtons(0, 1);
        ShowPlaybackButtons(1);
        break;
    }
    if (g_nScreenWidth >= CLOCK_MIN_SCREEN_WIDTH)
        StartClock();
    return true;
}

void CVideoToolbarDlg::OnMainPageChanged(int nPage)
{
    switch (nPage) {
    case PAGE_LIVE:
        // Playback is switched off first: that hides the full-screen button and both separators
        // and puts fill at 497. ShowTVWallButtons then shows them again and sets the final places,
        // such as 398 for fill in a cloud login.
        ShowPlaybackButtons(0);
        ShowTVWallButtons(0, 0);
        break;
    case PAGE_RECORD:
        // The reverse order of the live page: ShowTVWallButtons hides the live buttons, and
        // ShowPlaybackButtons brings back those it shares with them.
        ShowTVWallButtons(0, 0);
        ShowPlaybackButtons(1);
        break;
    case PAGE_TVWALL:
        ShowTVWallButtons(1, 0);
        ShowPlaybackButtons(0);
        break;
    case PAGE_MAP:
        // On the map only the four mouse-mode buttons remain visible.
        ShowTVWallButtons(0, 0);
        ShowPlaybackButtons(0);
        break;
    default: // the alarm and configuration pages hide the bar
        break;
    }
}

void CVideoToolbarDlg::ApplyCloudArrangement()
{
    for (const SLivePlace& p : LIVE_PLACES) {
        // A place of 0 hides the button. Nothing here shows one again, so the caller makes them
        // all visible beforehand.
        if (p.nCloudX == 0)
            Show(p.nId, false);
        else
            Place(p.nId, p.nCloudX);
    }
}

// Chooses between the wall's own buttons and the live ones. bHideLive keeps the live buttons
// hidden even while the main window is on the live page, which the bars of modes 2 and 3 need.
void CVideoToolbarDlg::ShowTVWallButtons(int bTVWall, int bHideLive)
{
    std::vector<int> vecLive;
    for (const auto& l : s_aLayouts)
        vecLive.push_back(l.first);
    for (const SLivePlace& p : LIVE_PLACES)
        vecLive.push_back(p.nId);
    // These have no entry in the two tables but come and go with the live buttons.
    for (int nId : {static_cast<int>(IDC_BTN_FULLSCREEN), static_cast<int>(IDC_SEPARATOR1),
                    static_cast<int>(IDC_SEPARATOR2)})
        vecLive.push_back(nId);

    if (bTVWall) {
        for (int nId : vecLive)
            Show(nId, false);
        for (int nId : {IDC_BTN_POINTER, IDC_BTN_MOVE, IDC_BTN_ZOOMIN, IDC_BTN_ZOOMOUT})
            Show(nId, false);
        // Patrol takes the place of the hidden full-screen button. Its normal place comes back
        // from LIVE_PLACES on the next change to the live page.
        Place(IDC_BTN_PATROL, 200);
        Show(IDC_BTN_PATROL, true);
        Show(IDC_BTN_TVWALL, true);
    } else {
        Show(IDC_BTN_TVWALL, false);
        for (int nId : {IDC_BTN_POINTER, IDC_BTN_MOVE, IDC_BTN_ZOOMIN, IDC_BTN_ZOOMOUT})
            Show(nId, true);
        // Tests the global and not a parameter, so g_nMainPage must already hold the new page when
        // OnMainPageChanged is called.
        if (g_nMainPage != PAGE_LIVE || bHideLive) {
            for (int nId : vecLive)
                Show(nId, false);
        } else {
            for (int nId : vecLive)
                Show(nId, true);
            // Local places are restored first, which undoes moves made for other pages; the cloud
            // arrangement then overrides them.
            for (const SLivePlace& p : LIVE_PLACES)
                Place(p.nId, p.nLocalX);
            if (g_nLoginType == 1)
                ApplyCloudArrangement();
        }
    }
    // Every rearrangement sets the patrol picture to off, whatever tours are running.
    SetPatrolImage(false);
    // Hidden and shown again so that the bar repaints as a whole.
    if (isVisible()) {
        hide();
        show();
    }
}

void CVideoToolbarDlg::ShowPlaybackButtons(int bShow)
{
    // The 25 and 36 pane buttons are left out on purpose of this list, as their places collide
    // with other buttons.
    for (int nId : {IDC_BTN_PLAY1, IDC_BTN_PLAY2, IDC_BTN_PLAY4, IDC_BTN_PLAY9, IDC_BTN_PLAY16, IDC_BTN_STOPPLAY,
                    IDC_BTN_FULLSCREEN, IDC_BTN_HIDESHOW})
        Show(nId, bShow != 0);
    if (bShow) {
        // Playback borrows the fill button and the second separator from the live arrangement. The
        // other branch returns them to their local places, 497 and 663.
        Place(IDC_BTN_FILL, 233);
        Show(IDC_BTN_FILL, true);
        Place(IDC_SEPARATOR2, 299);
    } else {
        Place(IDC_BTN_FILL, 497);
        Place(IDC_SEPARATOR2, 663);
    }
    // Hides the separators for live too, so on the live page ShowTVWallButtons has to run after
    // this method.
    Show(IDC_SEPARATOR1, bShow != 0);
    Show(IDC_SEPARATOR2, bShow != 0);
}

void CVideoToolbarDlg::AdjustLayout(int bMaximized)
{
    // The top scales with the layout height, multiplying first to keep integer precision: 768
    // gives 52 - 1 = 51, and 1080 gives 73 - 1 = 72.
    const int nTop = g_nLayoutHeight * 52 / 768 - 1;
    // Right edge of the bar, not its width: maximized on a 1920 screen it is 1912, which makes the
    // bar 1902 wide; otherwise 1016 makes it 1006.
    const int nRight = bMaximized ? g_nScreenWidth - 8 : 1016;
    setGeometry(10, nTop, nRight - 10, 40);
    update();
    if (bMaximized && g_nScreenWidth >= CLOCK_MIN_SCREEN_WIDTH)
        StartClock();
    else if (!bMaximized)
        StopClock();
}

void CVideoToolbarDlg::StartClock()
{
    // A second call keeps the running timer, so repeated layout changes do not pile timers up.
    if (!m_nClockTimer)
        m_nClockTimer = startTimer(1000);
    // Fills in the time at once instead of leaving it blank for the first second.
    UpdateClock();
}

void CVideoToolbarDlg::StopClock()
{
    if (m_nClockTimer)
        killTimer(m_nClockTimer);
    // 0 means that no timer runs; StartClock, timerEvent and paintEvent all test for it.
    m_nClockTimer = 0;
    m_strClock.clear();
    // Repaints the bar, so the last time drawn disappears.
    update();
}

void CVideoToolbarDlg::UpdateClock()
{
    m_strClock = QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss");
    // Only the right half is repainted each second. The subtraction gives the odd pixel to that
    // half: a width of 1007 starts at 503 and covers 504. A hidden bar still keeps its text
    // current.
    if (isVisible())
        update(QRect(width() / 2, 0, width() - width() / 2, height()));
}

void CVideoToolbarDlg::timerEvent(QTimerEvent* pEvent)
{
    // Timers other than the clock's go on to the base class.
    if (pEvent->timerId() == m_nClockTimer && m_nClockTimer)
        UpdateClock();
    else
        QWidget::timerEvent(pEvent);
}

void CVideoToolbarDlg::paintEvent(QPaintEvent*)
{
    // The background is composed in an image first, because the buttons need the same pixels as
    // well as the bar.
    QImage bk(size(), QImage::Format_RGB32);
    {
        QPainter p(&bk);
        const QImage pic(QString::fromStdString(GetModuleDir() + "Images/VideoTablebk.png"));
        // A missing or unreadable picture file gives a null image, and a plain gradient with a
        // bottom line is drawn instead.
        if (!pic.isNull()) {
            p.drawImage(bk.rect(), pic);
        } else {
            QLinearGradient g(0, 0, 0, height());
            g.setColorAt(0, QColor(250, 250, 251));
            g.setColorAt(1, QColor(226, 230, 236));
            p.fillRect(bk.rect(), g);
            p.setPen(QColor(190, 196, 204));
            p.drawLine(0, height() - 1, width(), height() - 1);
        }
    }
    QPainter painter(this);
    painter.drawImage(0, 0, bk);
    // The buttons get the background only when its size differs from the last one handed out, not
    // on each tick of the clock. The broadcast button and the separators are left out.
    if (bk.size() != m_sizeBk) {
        // The buttons take the pixels under them as their background.
        for (CGdipButton* pBtn : m_aButton)
            if (pBtn && pBtn->objectName().toInt() != IDC_BTN_BROADCAST &&
                pBtn->objectName().toInt() != IDC_SEPARATOR1 && pBtn->objectName().toInt() != IDC_SEPARATOR2)
                pBtn->SetBkDC(bk);
        m_sizeBk = bk.size();
    }
    if (m_nClockTimer && !m_strClock.isEmpty()) {
        const QFontMetrics fm(font());
        const int nW = width();
        // The box is 25 wider than the text and ends 10 short of the bar's right edge. With a bar
        // of 1006 and a text of 120 it starts at 851, is 145 wide and ends at 996.
        const QRect rc(nW - fm.horizontalAdvance(m_strClock) - 35, 10, fm.horizontalAdvance(m_strClock) + 25,
                       fm.height());
        painter.fillRect(rc, m_bPageShown ? QColor(230, 230, 230) : QColor(246, 244, 245));
        painter.setPen(Qt::black);
        painter.drawText(rc, Qt::AlignCenter | Qt::TextSingleLine, m_strClock);
    }
}

void CVideoToolbarDlg::RefreshButtonImages()
{
    // Loads each button's recorded picture number again, so whatever SetImage last stored is what
    // comes back.
    for (int nId : {IDC_BTN_POINTER, IDC_BTN_MOVE, IDC_BTN_ZOOMIN, IDC_BTN_ZOOMOUT, IDC_BTN_FULLSCREEN, IDC_BTN_CIFD1,
                    IDC_BTN_SNAPSHOT, IDC_BTN_STOP, IDC_BTN_STOPALL, IDC_BTN_TVWALL})
        SetImage(nId, m_aImage[static_cast<size_t>(nId)]);
    // Taken from the global setting and not from the recorded number, so the picture also catches
    // up with a change made elsewhere.
    SetFillImage(g_nFullDisp != 0);
    for (size_t i = 0; i < s_aLayouts.size(); ++i)
        SetImage(s_aLayouts[i].first, LAYOUT_IMAGES[i]);
}

void CVideoToolbarDlg::EnableToolbarButtons(int bEnable)
{
    // The lock button is absent because it has to stay clickable while the bar is locked.
    std::vector<int> vecIds = {IDC_BTN_POINTER, IDC_BTN_MOVE,     IDC_BTN_ZOOMIN,  IDC_BTN_ZOOMOUT,  IDC_BTN_FULLSCREEN,
                               IDC_BTN_CIFD1,   IDC_BTN_STOP,     IDC_BTN_SNAPSHOT, IDC_BTN_SPEAK,   IDC_BTN_SOUND,
                               IDC_BTN_STOPALL, IDC_BTN_FILL,     IDC_BTN_LOCALREC, IDC_BTN_BROADCAST, IDC_BTN_PATROL,
                               IDC_BTN_DEFAULTREC};
    for (const auto& l : s_aLayouts)
        vecIds.push_back(l.first);
    for (int nId : vecIds)
        SetButtonEnabled(nId, bEnable != 0);
    // Runs after the loop, so unlocking the screen in a cloud login does not bring talk and
    // broadcast back.
    if (g_nLoginType == 1) {
        SetButtonEnabled(IDC_BTN_BROADCAST, false);
        SetButtonEnabled(IDC_BTN_SPEAK, false);
    }
}

void CVideoToolbarDlg::SetButtonEnabled(int nId, bool bEnable)
{
    CGdipButton* p = Button(nId);
    if (!p)
        return;
    p->setEnabled(bEnable);
    // A picture button shows the same face whether it takes clicks or not:
    // a disabled one is faded into the bar so that the operator sees it.
    if (bEnable) {
        // Qt deletes the effect that was installed, so nothing is left to free here.
        p->setGraphicsEffect(nullptr);
    } else if (!p->graphicsEffect()) {
        // Added only if the button has no effect yet, so disabling it twice does not build a
        // second one. The button takes ownership.
        auto* pFade = new QGraphicsOpacityEffect(p);
        pFade->setOpacity(DISABLED_OPACITY);
        p->setGraphicsEffect(pFade);
    }
}

// ---------------------------------------------------------------- state pictures

void CVideoToolbarDlg::SetTalkImage(bool bOn) { SetImage(IDC_BTN_SPEAK, bOn ? 211 : 177); }
void CVideoToolbarDlg::SetSoundImage(bool bOn) { SetImage(IDC_BTN_SOUND, bOn ? 212 : 176); }
void CVideoToolbarDlg::SetPatrolImage(bool bOn) { SetImage(IDC_BTN_PATROL, bOn ? 238 : 240); }
void CVideoToolbarDlg::SetBroadcastImage(bool bOn) { SetImage(IDC_BTN_BROADCAST, bOn ? 968 : 967); }
// The picture for on is not always the higher number: here it is 229 against 230, while talk uses
// 211 against 177.
void CVideoToolbarDlg::SetAlarmLinkImage(bool bOn) { SetImage(IDC_BTN_ALARMLINK, bOn ? 229 : 230); }
void CVideoToolbarDlg::SetFillImage(bool bOn) { SetImage(IDC_BTN_FILL, bOn ? 233 : 232); }
void CVideoToolbarDlg::SetLockImage(bool bLocked) { SetImage(IDC_BTN_LOCK, bLocked ? 279 : 280); }

void CVideoToolbarDlg::SetLocalRecImage(bool bOn)
{
    SetImage(IDC_BTN_LOCALREC, bOn ? 275 : 276);
    // The tip changes with the picture; 311 is also the tip OnInitDialog starts with.
    if (CGdipButton* p = Button(IDC_BTN_LOCALREC))
        p->SetToolTipTextW(ResText(bOn ? 333 : 311));
}

void CVideoToolbarDlg::SetDefaultRecImage(bool bOn)
{
    // Matches the pair used in OnInitDialog, where 331 and tip 318 stand for off.
    SetImage(IDC_BTN_DEFAULTREC, bOn ? 330 : 331);
    if (CGdipButton* p = Button(IDC_BTN_DEFAULTREC))
        p->SetToolTipTextW(ResText(bOn ? 332 : 318));
}

// ---------------------------------------------------------------- keys and mouse

void CVideoToolbarDlg::keyPressEvent(QKeyEvent* pEvent)
{
    // Esc, Enter and Space never act on the bar's buttons.
    if (pEvent->key() == Qt::Key_Escape || pEvent->key() == Qt::Key_Return || pEvent->key() == Qt::Key_Enter ||
        pEvent->key() == Qt::Key_Space) {
        // Accepting the event keeps it from travelling on to the parent widget.
        pEvent->accept();
        return;
    }
    QWidget::keyPressEvent(pEvent);
}

bool CVideoToolbarDlg::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    switch (pEvent->type()) {
    case QEvent::KeyPress: {
        // Returning true swallows the key before the button sees it, so Space cannot press one
        // that holds the focus.
        const int nKey = static_cast<QKeyEvent*>(pEvent)->key();
        if (nKey == Qt::Key_Escape || nKey == Qt::Key_Return || nKey == Qt::Key_Enter || nKey == Qt::Key_Space)
            return true;
        break;
    }
    case QEvent::MouseButtonRelease:
        // The end of a PTZ move that the mouse drives on the PTZ panel.
        PtzPanelHost().StopMousePtz();
        // The release still goes on to the button, which needs it to report a click.
        break;
    case QEvent::Enter:
        // The flag lets the focus move once for each entry, until Leave clears it. The main window
        // takes the focus so that keys pressed over the bar go there; while it is closing it is
        // left alone.
        if (!MainWindow().IsClosing() && !m_bMouseTracking) {
            m_bMouseTracking = 1;
            if (QWidget* pMain = MainWindow().Window())
                pMain->setFocus();
        }
        break;
    case QEvent::Leave:
        m_bMouseTracking = 0;
        break;
    default:
        break;
    }
    return QWidget::eventFilter(pWatched, pEvent);
}

CResMsgDlg* CVideoToolbarDlg::MsgBox()
{
    // The main window's box is preferred. The bar's own is created on first need and reused, and
    // as a child of the bar it is deleted with it.
    if (CResMsgDlg* p = MainWindow().MsgBox())
        return p;
    if (!m_pOwnMsgDlg)
        m_pOwnMsgDlg = new CResMsgDlg(this);
    return m_pOwnMsgDlg;
}
