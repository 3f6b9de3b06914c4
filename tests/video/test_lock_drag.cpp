// The screen lock and the drag of a stream from pane to pane, on panes that
// play devsim's cameras: a locked grid refuses every mouse action and only
// Esc, with the session user's password, unlocks it; the tool bar's lock
// disables the console and fades its buttons until the password is given;
// holding the left button on a pane and dropping it on another swaps the two
// streams, a short click only selects. Also: every picture of the tool bar
// is there in every state.
#include "LiveSupport.h"

#include "controls/CGdipButton.h"
#include "controls/StringTable.h"
#include "foundation/AppGlobals.h"
#include "foundation/LoginSession.h"
#include "foundation/Log.h"
#include "foundation/Md5.h"
#include "foundation/UserInfo.h"
#include "shell/CLoginDlg.h"
#include "shell/MainWindowFace.h"
#include "tools/devsim/DevSim.h"
#include "video/CVideoToolbarDlg.h"
#include "video/CVideoWnd.h"

#include <QGraphicsOpacityEffect>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

constexpr const char* SESSION_PASSWORD = "907182";

// The main window as far as the lock needs it: the console switch.
class CConsoleWindow : public CMainWindowFace {
public:
    void EnableConsole(bool bEnable) override { vecConsole.push_back(bEnable); }
    std::vector<bool> vecConsole;
};

// Answers the next confirmation login that opens: types each password in
// turn and presses Login; cancels when the dialog is still open after them.
class CLoginAnswer {
public:
    explicit CLoginAnswer(QStringList passwords) : m_passwords(std::move(passwords))
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Answer(); });
        m_timer.start();
    }
    bool Shown() const { return m_bShown; }
    std::vector<unsigned> Messages() const { return m_vecMessages; }
    // The window the box was opened over.
    QWidget* Owner() const { return m_pOwner; }

private:
    void Answer()
    {
        auto* pDlg = qobject_cast<CLoginDlg*>(QApplication::activeModalWidget());
        if (!pDlg)
            return;
        m_timer.stop();
        m_bShown = true;
        m_pOwner = pDlg->parentWidget() ? pDlg->parentWidget()->window() : nullptr;
        auto* pPassword = pDlg->findChild<QLineEdit*>(QString::number(CLoginDlg::IDC_PASSWORD));
        auto* pLogin = pDlg->findChild<QPushButton*>(QString::number(CLoginDlg::IDC_LOGIN));
        auto* pCancel = pDlg->findChild<QPushButton*>(QString::number(CLoginDlg::IDC_CANCEL));
        ASSERT_NE(pPassword, nullptr);
        ASSERT_NE(pLogin, nullptr);
        ASSERT_NE(pCancel, nullptr);
        for (const QString& s : m_passwords) {
            pPassword->setText(s);
            pLogin->click();
            m_vecMessages.push_back(pDlg->LastMessageId());
            if (!pDlg->isVisible())
                return;
        }
        pCancel->click();
    }

    QStringList m_passwords;
    QTimer m_timer;
    bool m_bShown = false;
    QWidget* m_pOwner = nullptr;
    std::vector<unsigned> m_vecMessages;
};

class LockDragTest : public LiveGridTest {
protected:
    void SetUp() override
    {
        LoadStringTable(1);
        LiveGridTest::SetUp();
        CVideoManagerDlg::s_aScreens[0] = m_pMgr.get();
        SetMainWindow(&m_window);
        SetCurUser("admin");
        g_szCurPassword = MD5HexUpper(SESSION_PASSWORD);
        g_nMainPage = PAGE_LIVE;
        g_stUserRights = {};
    }
    void TearDown() override
    {
        if (m_pMgr)
            m_pMgr->RemoveAllWatch();
        PumpUntil([] { return false; }, 20);
        m_pBar.reset();
        SetMainWindow(nullptr);
        CVideoManagerDlg::s_aScreens[0] = nullptr;
        g_szCurPassword.clear();
        LiveGridTest::TearDown();
    }
    _DEV_INFO& AddSimCamera(CDevSim& sim, int nDev)
    {
        std::lock_guard lock(g_csDevInfo);
        _DEV_INFO d;
        d.DevId = "SIMCAM" + std::to_string(nDev);
        d.DevName = "Camera " + std::to_string(nDev);
        d.DevType = DEV_TYPE_CAMERA;
        d.VisitMod = VISIT_RTSP;
        d.IPAddr = sim.IpAddr(nDev);
        d.PtzPort = sim.XmlPort(nDev);
        d.VideoPort = sim.VideoPort(nDev);
        d.LoginName = "admin";
        d.LoginPsw = "admin";
        d.RtpOverRtsp = 1;
        d.Online = 1;
        g_lstDevInfo.push_back(d);
        CreateStreamSlots(g_lstDevInfo.back());
        return g_lstDevInfo.back();
    }
    long PanePictures(int nPane, const _DEV_INFO& rec)
    {
        return Pictures(SlotShownIn(rec, m_pMgr->Wnd(nPane)->Surface()));
    }
    // Two cameras playing in panes 0 and 1; false (with the reason) when
    // the streams cannot run here.
    bool PlayTwo(CDevSim& sim, _DEV_INFO** ppA, _DEV_INFO** ppB)
    {
        *ppA = &AddSimCamera(sim, 0);
        *ppB = &AddSimCamera(sim, 1);
        m_pMgr->SetDisplayMode(4, 0, 0);
        EXPECT_EQ(m_pMgr->AddWatch(0, *ppA, 0, 0, 0, 0, 0), 0);
        EXPECT_EQ(m_pMgr->AddWatch(1, *ppB, 0, 0, 0, 0, 0), 0);
        return PumpUntil([&] { return PanePictures(0, **ppA) > 3 && PanePictures(1, **ppB) > 3; }, 60000);
    }
    QPoint Centre(int nPane) const { return m_pMgr->Wnd(nPane)->rect().center(); }
    static QWidget* OpenPopup() { return QApplication::activePopupWidget(); }
    static void ClosePopup()
    {
        if (QWidget* p = OpenPopup())
            p->close();
    }
    static SDevSimOptions CameraOptions()
    {
        SDevSimOptions opt;
        opt.nCameras = 2;
        opt.nSearchPort = -1;
        opt.bRtsp = true;
        return opt;
    }

    CConsoleWindow m_window;
    std::unique_ptr<CVideoToolbarDlg> m_pBar;
};

TEST_F(LockDragTest, LockedGridRefusesEverythingUntilEscAndThePassword)
{
    CDevSim sim(CameraOptions());
    ASSERT_TRUE(sim.Start());
    if (!sim.HasStreams())
        GTEST_SKIP() << "devsim has no RTSP streams here";
    _DEV_INFO *pA = nullptr, *pB = nullptr;
    ASSERT_TRUE(PlayTwo(sim, &pA, &pB));
    CVideoWnd* p0 = m_pMgr->Wnd(0);
    CVideoWnd* p1 = m_pMgr->Wnd(1);
    QTest::mouseClick(p0, Qt::LeftButton, {}, Centre(0));
    ASSERT_EQ(m_pMgr->SelectedWnd(), 0);

    // The full-screen menu's lock item locks the grid.
    m_pMgr->FullScreen();
    ASSERT_TRUE(m_pMgr->IsFullScreen());
    QTest::mousePress(p0, Qt::RightButton, {}, Centre(0));
    auto* pMenu = qobject_cast<QMenu*>(OpenPopup());
    ASSERT_NE(pMenu, nullptr);
    QAction* pLock = nullptr;
    for (QAction* a : pMenu->actions())
        if (a->data().toInt() == CVideoWnd::ID_MENU_LOCK)
            pLock = a;
    ASSERT_NE(pLock, nullptr);
    EXPECT_EQ(pLock->text(), ResText(313));
    pLock->trigger();
    ClosePopup();
    ASSERT_TRUE(m_pMgr->IsLocked());

    // Locked: no selection, no menu, no maximize, no drag, no key; the
    // streams play on.
    QTest::mouseClick(p1, Qt::LeftButton, {}, Centre(1));
    EXPECT_EQ(m_pMgr->SelectedWnd(), 0);
    QTest::mousePress(p1, Qt::RightButton, {}, Centre(1));
    EXPECT_EQ(OpenPopup(), nullptr);
    QTest::mouseRelease(p1, Qt::RightButton, {}, Centre(1));
    QTest::mouseDClick(p1, Qt::LeftButton, {}, Centre(1));
    EXPECT_TRUE(m_pMgr->IsFullScreen());
    EXPECT_EQ(m_pMgr->SelectedWnd(), 0);
    QTest::mousePress(p0, Qt::LeftButton, {}, Centre(0));
    PumpUntil([] { return false; }, CVideoWnd::DRAG_HOLD_MS + 300);
    EXPECT_FALSE(p0->IsDragging());
    QTest::mouseRelease(p0, Qt::LeftButton, {}, p0->mapFrom(m_pMgr.get(), m_pMgr->Wnd(1)->geometry().center()));
    EXPECT_EQ(m_pMgr->Wnd(1)->m_stDevInfo.DevId, pB->DevId);
    QTest::keyClick(p0, Qt::Key_Return);
    EXPECT_TRUE(m_pMgr->IsFullScreen());
    const long nBefore = PanePictures(0, *pA);
    EXPECT_TRUE(PumpUntil([&] { return PanePictures(0, *pA) > nBefore + 3; }, 30000)) << "the locked pane plays on";

    // Esc asks for the password: a wrong one and Cancel keep the lock.
    {
        CLoginAnswer answer({"wrong"});
        QTest::keyClick(p0, Qt::Key_Escape);
        EXPECT_TRUE(answer.Shown());
        ASSERT_EQ(answer.Messages().size(), 1u);
        EXPECT_EQ(answer.Messages()[0], 226u);
    }
    EXPECT_TRUE(m_pMgr->IsLocked());
    EXPECT_TRUE(m_pMgr->IsFullScreen()) << "Esc of a locked grid does not leave full screen";

    // The full-screen grid itself holds the keyboard once a menu closed:
    // its Esc asks too, in a box over the grid.
    {
        CLoginAnswer answer({"wrong"});
        QTest::keyClick(m_pMgr.get(), Qt::Key_Escape);
        EXPECT_TRUE(answer.Shown());
        EXPECT_EQ(answer.Owner(), m_pMgr->window());
    }
    EXPECT_TRUE(m_pMgr->IsLocked());
    EXPECT_TRUE(m_pMgr->IsFullScreen());

    // The session password unlocks; the panes act again.
    {
        CLoginAnswer answer({SESSION_PASSWORD});
        QTest::keyClick(p1, Qt::Key_Escape);
        EXPECT_TRUE(answer.Shown());
    }
    EXPECT_FALSE(m_pMgr->IsLocked());
    QTest::mouseClick(p1, Qt::LeftButton, {}, Centre(1));
    EXPECT_EQ(m_pMgr->SelectedWnd(), 1);
    QTest::mousePress(p1, Qt::RightButton, {}, Centre(1));
    EXPECT_NE(OpenPopup(), nullptr);
    ClosePopup();
    QTest::keyClick(p1, Qt::Key_Escape);
    EXPECT_FALSE(m_pMgr->IsFullScreen()) << "Esc of an unlocked grid leaves full screen";
}

TEST_F(LockDragTest, HoldAndDropSwapsTheStreamsAShortClickDoesNot)
{
    CDevSim sim(CameraOptions());
    ASSERT_TRUE(sim.Start());
    if (!sim.HasStreams())
        GTEST_SKIP() << "devsim has no RTSP streams here";
    _DEV_INFO *pA = nullptr, *pB = nullptr;
    ASSERT_TRUE(PlayTwo(sim, &pA, &pB));
    CVideoWnd* p0 = m_pMgr->Wnd(0);
    const QPoint ptOnPane1 = p0->mapFrom(m_pMgr.get(), m_pMgr->Wnd(1)->geometry().center());

    // A short click (released before the hold ends, even over another
    // pane) selects and moves nothing, and no drag starts later.
    CVideoWnd* p1 = m_pMgr->Wnd(1);
    QTest::mousePress(p1, Qt::LeftButton, {}, Centre(1));
    EXPECT_FALSE(p1->IsDragging());
    QTest::mouseRelease(p1, Qt::LeftButton, {}, p1->mapFrom(m_pMgr.get(), p0->geometry().center()));
    PumpUntil([] { return false; }, CVideoWnd::DRAG_HOLD_MS + 300);
    EXPECT_FALSE(p1->IsDragging());
    EXPECT_EQ(m_pMgr->SelectedWnd(), 1);
    EXPECT_EQ(m_pMgr->Wnd(0)->m_stDevInfo.DevId, pA->DevId);
    EXPECT_EQ(m_pMgr->Wnd(1)->m_stDevInfo.DevId, pB->DevId);

    // Held: the drag starts; dropped on pane 1, the two streams swap and
    // keep playing, each stream still opened once.
    QTest::mousePress(p0, Qt::LeftButton, {}, Centre(0));
    ASSERT_TRUE(PumpUntil([&] { return p0->IsDragging(); }, 20000));
    QTest::mouseRelease(p0, Qt::LeftButton, {}, ptOnPane1);
    EXPECT_FALSE(p0->IsDragging());
    EXPECT_EQ(m_pMgr->Wnd(0)->m_stDevInfo.DevId, pB->DevId);
    EXPECT_EQ(m_pMgr->Wnd(1)->m_stDevInfo.DevId, pA->DevId);
    ASSERT_NE(SlotShownIn(*pA, m_pMgr->Wnd(1)->Surface()), nullptr);
    ASSERT_NE(SlotShownIn(*pB, m_pMgr->Wnd(0)->Surface()), nullptr);
    EXPECT_EQ(OpenStreams(*pA), 1);
    EXPECT_EQ(OpenStreams(*pB), 1);
    const long nA = PanePictures(1, *pA), nB = PanePictures(0, *pB);
    EXPECT_TRUE(PumpUntil([&] { return PanePictures(1, *pA) > nA + 3 && PanePictures(0, *pB) > nB + 3; }, 30000));

    // Dropped on an empty pane, the stream moves there.
    QTest::mousePress(p0, Qt::LeftButton, {}, Centre(0));
    ASSERT_TRUE(PumpUntil([&] { return p0->IsDragging(); }, 20000));
    QTest::mouseRelease(p0, Qt::LeftButton, {}, p0->mapFrom(m_pMgr.get(), m_pMgr->Wnd(3)->geometry().center()));
    EXPECT_FALSE(m_pMgr->Wnd(0)->m_bWatching);
    EXPECT_EQ(m_pMgr->Wnd(3)->m_stDevInfo.DevId, pB->DevId);
    ASSERT_NE(SlotShownIn(*pB, m_pMgr->Wnd(3)->Surface()), nullptr);
    EXPECT_EQ(OpenStreams(*pB), 1);

    // Off the live page a drop moves nothing.
    CVideoWnd* p3 = m_pMgr->Wnd(3);
    g_nMainPage = PAGE_RECORD;
    QTest::mousePress(p3, Qt::LeftButton, {}, Centre(3));
    ASSERT_TRUE(PumpUntil([&] { return p3->IsDragging(); }, 20000));
    QTest::mouseRelease(p3, Qt::LeftButton, {}, p3->mapFrom(m_pMgr.get(), m_pMgr->Wnd(1)->geometry().center()));
    EXPECT_EQ(m_pMgr->Wnd(3)->m_stDevInfo.DevId, pB->DevId);
    EXPECT_EQ(m_pMgr->Wnd(1)->m_stDevInfo.DevId, pA->DevId);
    g_nMainPage = PAGE_LIVE;

    // With electronic zoom on, holding the button starts no drag.
    p3->SetEZoomMode(1);
    QTest::mousePress(p3, Qt::LeftButton, {}, Centre(3));
    PumpUntil([] { return false; }, CVideoWnd::DRAG_HOLD_MS + 300);
    EXPECT_FALSE(p3->IsDragging());
    QTest::mouseRelease(p3, Qt::LeftButton, {}, Centre(3));
}

TEST_F(LockDragTest, ToolbarLockDisablesTheConsoleUntilThePasswordIsGiven)
{
    using T = CVideoToolbarDlg;
    m_pBar = std::make_unique<T>(m_pMain.get(), 0);
    m_pBar->OnInitDialog();
    CGdipButton* pLockBtn = m_pBar->Button(T::IDC_BTN_LOCK);
    const std::vector<int> vecLocked = {T::IDC_BTN_STOP,   T::IDC_BTN_SNAPSHOT, T::IDC_BTN_SPEAK,
                                        T::IDC_BTN_STOPALL, T::IDC_BTN_LAYOUT16, T::IDC_BTN_POINTER};
    auto buttonsLocked = [&](bool bLocked) {
        for (int nId : vecLocked) {
            CGdipButton* p = m_pBar->Button(nId);
            if (p->isEnabled() == bLocked)
                return false;
            // A disabled picture button is faded so that it looks disabled.
            auto* pFade = qobject_cast<QGraphicsOpacityEffect*>(p->graphicsEffect());
            if (bLocked != (pFade && pFade->opacity() < 1.0))
                return false;
        }
        return true;
    };

    pLockBtn->click();
    EXPECT_EQ(m_pBar->m_bLocked, 1);
    EXPECT_EQ(m_pBar->ImageOf(T::IDC_BTN_LOCK), 279u);
    EXPECT_FALSE(m_pMgr->isEnabled());
    EXPECT_EQ(m_window.vecConsole, std::vector<bool>{false});
    EXPECT_TRUE(buttonsLocked(true));
    // The lock itself and the alarm linkage stay usable.
    EXPECT_TRUE(pLockBtn->isEnabled());
    EXPECT_TRUE(m_pBar->Button(T::IDC_BTN_ALARMLINK)->isEnabled());

    // Unlocking asks for the password; Cancel leaves everything locked.
    {
        CLoginAnswer answer({});
        pLockBtn->click();
        EXPECT_TRUE(answer.Shown());
    }
    EXPECT_EQ(m_pBar->m_bLocked, 1);
    EXPECT_EQ(m_pBar->ImageOf(T::IDC_BTN_LOCK), 279u);
    EXPECT_FALSE(m_pMgr->isEnabled());
    EXPECT_TRUE(buttonsLocked(true));
    EXPECT_EQ(m_window.vecConsole.size(), 1u);

    // The password: everything comes back, the faded look goes.
    {
        CLoginAnswer answer({"wrong", SESSION_PASSWORD});
        pLockBtn->click();
        EXPECT_TRUE(answer.Shown());
        ASSERT_EQ(answer.Messages().size(), 2u);
        EXPECT_EQ(answer.Messages()[0], 226u);
    }
    EXPECT_EQ(m_pBar->m_bLocked, 0);
    EXPECT_EQ(m_pBar->ImageOf(T::IDC_BTN_LOCK), 280u);
    EXPECT_TRUE(m_pMgr->isEnabled());
    EXPECT_EQ(m_window.vecConsole, (std::vector<bool>{false, true}));
    EXPECT_TRUE(buttonsLocked(false));
}

TEST_F(LockDragTest, EveryToolbarButtonShowsItsPictureInEveryState)
{
    using T = CVideoToolbarDlg;
    m_dir.CopySkinPictures();
    for (int nMode : {0, 1, 2, 3}) {
        auto pBar = std::make_unique<T>(m_pMain.get(), nMode);
        pBar->OnInitDialog();
        // Every state picture, off and on.
        for (bool bOn : {true, false}) {
            pBar->SetTalkImage(bOn);
            pBar->SetSoundImage(bOn);
            pBar->SetLocalRecImage(bOn);
            pBar->SetPatrolImage(bOn);
            pBar->SetBroadcastImage(bOn);
            pBar->SetAlarmLinkImage(bOn);
            pBar->SetFillImage(bOn);
            pBar->SetDefaultRecImage(bOn);
            pBar->SetLockImage(bOn);
            for (CGdipButton* p : pBar->findChildren<CGdipButton*>()) {
                const int nId = p->objectName().toInt();
                if (nId == T::IDC_BTN_VIDEOFLIP)
                    continue; // never shown, no picture
                EXPECT_TRUE(p->HasPicture()) << "mode " << nMode << " button " << nId << " picture "
                                             << pBar->ImageOf(nId);
                EXPECT_TRUE(p->Caption().isEmpty()) << nId;
            }
        }
    }
    // Each picture fits its button whole, and the bar has its background.
    auto pBar = std::make_unique<T>(m_pMain.get(), 0);
    pBar->OnInitDialog();
    for (CGdipButton* p : pBar->findChildren<CGdipButton*>()) {
        const int nId = p->objectName().toInt();
        if (nId == T::IDC_BTN_VIDEOFLIP)
            continue;
        const QImage img(QString::fromStdString(m_dir.Path() + "Images/Res/" +
                                                std::to_string(pBar->ImageOf(nId)) + ".png"));
        EXPECT_EQ(img.size(), p->size()) << nId;
    }
    EXPECT_FALSE(QImage(QString::fromStdString(m_dir.Path() + "Images/VideoTablebk.png")).isNull());
}

} // namespace
