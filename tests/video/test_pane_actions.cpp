// Actions on live panes against devsim on loopback: talk waits for the
// device's answer, a refused talk tells the operator, PTZ of a recorder
// channel carries its channel, a snapshot and a manual record land under the
// save folder (whatever the device names hold) and decode.
#include "LiveSupport.h"

#include "compat/Post.h"
#include "controls/CGdipButton.h"
#include "controls/CResMsgDlg.h"
#include "controls/StringTable.h"
#include "devices/CDeviceModule.h"
#include "devices/conn/CTravikCtrl.h"
#include "devices/conn/CTravikEvents.h"
#include "devices/face/RemoteConfigFace.h"
#include "foundation/Messages.h"
#include "foundation/UserInfo.h"
#include "shell/MainWindowFace.h"
#include "tools/devsim/DevSim.h"
#include "video/CVideoToolbarDlg.h"
#include "video/CVideoWnd.h"

#include <QImage>
#include <QLabel>
#include <QProcess>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// The main window as far as these tests need it: the operator's notices.
class CNoticeWindow : public CMainWindowFace {
public:
    // Notices are kept in order of arrival and never cleared here, so a test looks its number up
    // in the list instead of expecting it to be the last one.
    void ShowNotice(unsigned nId) override { vecNotices.push_back(nId); }
    std::vector<unsigned> vecNotices;
};

// Device messages posted to the main window reach the device module.
class CHub : public QObject {
public:
    // The module is held by reference, so it must outlive the hub. The fixture declares m_devices
    // ahead of m_pHub, and TearDown drops the hub before the modules go.
    explicit CHub(CShellModule& module) : m_module(module) { RegisterPostTarget(this); }
    bool event(QEvent* pEvent) override
    {
        // The type check is what makes the static_cast valid. Returning true tells Qt that the
        // event was handled; other events keep their normal QObject treatment.
        if (pEvent->type() == CPostedEvent::EventType()) {
            m_module.OnMessage(*static_cast<CPostedEvent*>(pEvent));
            return true;
        }
        return QObject::event(pEvent);
    }

private:
    CShellModule& m_module;
};

// A folder that does not exist gives an empty list. Folders are walked at all depths but not
// listed themselves, and the order is whatever the file system yields, so callers check the list
// before they take its first entry.
std::vector<fs::path> FilesUnder(const std::string& strDir)
{
    std::vector<fs::path> v;
    std::error_code ec;
    if (!fs::exists(strDir, ec))
        return v;
    for (const auto& e : fs::recursive_directory_iterator(strDir, ec))
        if (e.is_regular_file())
            v.push_back(e.path());
    return v;
}

// True when ffprobe ended normally with exit code 0 within 30 seconds. pOut receives the output
// even when ffprobe rejects the file, but keeps its old value if the process did not start or
// finish in time.
bool FfprobeAccepts(const fs::path& file, QString* pOut)
{
    QProcess p;
    // The arguments go over as a list without a shell, so odd characters in the path need no
    // quoting. A 640 by 360 picture prints as "video,640,360", because p=0 leaves out the section
    // name.
    p.start("ffprobe", {"-v", "error", "-show_entries", "stream=codec_type,width,height", "-of", "csv=p=0",
                        QString::fromStdString(file.string())});
    if (!p.waitForFinished(30000))
        return false;
    *pOut = QString::fromUtf8(p.readAllStandardOutput());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

class PaneActionsTest : public LiveGridTest {
protected:
    // The base SetUp has to run first, since m_pMgr and m_pMain are used right after it. The hub
    // exists before it becomes the main window target, and the save path points into the fixture's
    // own temporary folder.
    void SetUp() override
    {
        // Table 1 yields English texts; the talk test compares ResText(272) with its literal
        // wording and depends on this choice.
        LoadStringTable(1);
        LiveGridTest::SetUp();
        CVideoManagerDlg::s_aScreens[0] = m_pMgr.get();
        RegisterModule(m_devices);
        SetMainWindow(&m_window);
        m_pHub = std::make_unique<CHub>(m_devices);
        SetMainWindowTarget(m_pHub.get());
        g_pTravikCtrl = new CTravikCtrl();
        g_pTravikEvents = new CTravikEvents();
        // The event sink is attached before a test registers its first device in StartScene, so
        // that no device event comes ahead of it.
        g_pTravikCtrl->Advise(g_pTravikEvents);
        m_pBar = std::make_unique<CVideoToolbarDlg>(m_pMain.get(), 0);
        m_pBar->OnInitDialog();
        g_strSavePath = m_save.Path();
    }
    // Undoes SetUp from the panes outward: streams stop first, then the media controls go, and the
    // hub and notice window stay in place until the event loop has turned once more. The globals
    // are cleared before the base takes the grid down.
    void TearDown() override
    {
        if (m_pMgr)
            m_pMgr->RemoveAllWatch();
        ReleaseMediaControls();
        // The condition never holds, so this simply turns the event loop for 20 ms. Messages
        // already queued are delivered while their receivers still exist.
        PumpUntil([] { return false; }, 20);
        m_pBar.reset();
        SetMainWindowTarget(nullptr);
        m_pHub.reset();
        SetMainWindow(nullptr);
        UnregisterModule(m_devices);
        CVideoManagerDlg::s_aScreens[0] = nullptr;
        g_strSavePath.clear();
        LiveGridTest::TearDown();
    }
    // A device record of devsim's device nDev, registered with the
    // auxiliary control, with its stream slots.
    _DEV_INFO& AddSimDevice(CDevSim& sim, int nDev, int nType, const std::string& strName, long* plId)
    {
        std::lock_guard lock(g_csDevInfo);
        _DEV_INFO d;
        d.DevId = "SIM" + std::to_string(nDev);
        d.DevName = strName;
        d.DevType = nType;
        // Recorder channels play over the maker's scheme.
        d.VisitMod = nType == DEV_TYPE_NVR ? VISIT_GXL : VISIT_RTSP;
        d.IPAddr = sim.IpAddr(nDev);
        // Each simulated device has its own ports, so the record takes them from the simulator by
        // device number instead of using fixed ones.
        d.PtzPort = sim.XmlPort(nDev);
        d.VideoPort = sim.VideoPort(nDev);
        d.LoginName = "admin";
        d.LoginPsw = "admin";
        d.RtpOverRtsp = 1;
        d.Online = 1;
        g_lstDevInfo.push_back(d);
        // Registration and slot creation work on the record inside the list, not on the local d,
        // because the later lookups by name return that one.
        _DEV_INFO& rec = g_lstDevInfo.back();
        *plId = RegisterDevice(rec, false);
        CreateStreamSlots(rec);
        return rec;
    }
    // Gives the first record with this name, or null. The lock covers just the search, not the
    // caller's use of the pointer. Tests therefore keep device names distinct, as Shown also finds
    // its record this way.
    static _DEV_INFO* Find(const std::string& strName)
    {
        std::lock_guard lock(g_csDevInfo);
        for (_DEV_INFO& d : g_lstDevInfo)
            if (d.DevName == strName)
                return &d;
        return nullptr;
    }
    // devsim with one camera and one recorder of four channels, the camera
    // shown in pane 0 and the recorder's channel 3 in pane 1.
    bool StartScene(CDevSim& sim, const std::string& strCamera, const std::string& strRecorder)
    {
        long lCam = 0, lNvr = 0;
        AddSimDevice(sim, 0, DEV_TYPE_CAMERA, strCamera, &lCam);
        AddSimDevice(sim, 1, DEV_TYPE_NVR, strRecorder, &lNvr);
        EXPECT_GT(lCam, 0);
        EXPECT_GT(lNvr, 0);
        // The count arrives as text. No channel record is added by hand here: reporting 4 for the
        // recorder is what must bring up the record named Channel-3.
        const std::string strFour = "4";
        m_devices.DevStatus().OnNvrChannelCount(lNvr, &strFour);
        _DEV_INFO* pCh = Find("Channel-3");
        EXPECT_NE(pCh, nullptr);
        if (!pCh)
            return false;
        // AddSimDevice marked its own two records online; this loop also reaches the channel
        // records that the count has added since.
        for (_DEV_INFO& d : g_lstDevInfo)
            d.Online = 1;
        // The camera is expected to hold one session and the recorder five, one more than its four
        // channels. Opening panes before that point would mix login delays into the stream checks.
        if (!PumpUntil([&] { return sim.LoggedInSessions(0) == 1 && sim.LoggedInSessions(1) == 5; }, 20000))
            return false;
        m_pMgr->SetDisplayMode(4, 0, 0);
        EXPECT_EQ(m_pMgr->AddWatch(0, Find(strCamera), 0, 0, 0, 0, 0), 0);
        EXPECT_EQ(m_pMgr->AddWatch(1, pCh, 0, 0, 0, 0, 0), 0);
        // An opened stream is not enough: both panes must have more than three pictures, so the
        // tests start from video that is really running.
        return PumpUntil([&] { return Shown(0) > 3 && Shown(1) > 3; }, 30000);
    }
    // Goes from the pane to its record by the device name the pane copied, then to the slot
    // drawing on the pane's surface. A pane whose device has no record counts as 0 pictures, which
    // keeps StartScene waiting instead of crashing.
    long Shown(int nPane)
    {
        CVideoWnd* p = m_pMgr->Wnd(nPane);
        _DEV_INFO* pRec = Find(p->m_stDevInfo.DevName);
        return pRec ? Pictures(SlotShownIn(*pRec, p->Surface())) : 0;
    }
    // One camera and one recorder make device numbers 0 and 1, the same numbers StartScene passes
    // to AddSimDevice and the tests pass to the simulator.
    static SDevSimOptions Options()
    {
        SDevSimOptions opt;
        opt.nCameras = 1;
        opt.nRecorders = 1;
        opt.nRecorderChannels = 4;
        opt.nSearchPort = -1;
        opt.bRtsp = true;
        return opt;
    }
    // A hidden box gives an empty string, so the text of an earlier refusal is not taken for a new
    // one. Controls are found by their resource number, which is their object name.
    QString BarMessage() const
    {
        auto* p = m_pBar->MsgBox()->findChild<QLabel*>(QString::number(CResMsgDlg::IDC_TEXT));
        return p && m_pBar->MsgBox()->isVisible() ? p->text() : QString();
    }

    // Members are destroyed in reverse order, so the module declared first outlives the hub that
    // refers to it, even when a test ends early.
    CDeviceModule m_devices;
    CNoticeWindow m_window;
    std::unique_ptr<CHub> m_pHub;
    std::unique_ptr<CVideoToolbarDlg> m_pBar;
    CTempDir m_save;
};

// Takes pane 0 through request, talk, stop and refusal. m_bSpeakRequested covers the time between
// click and answer, and m_bSpeakOn follows the device's answer, so both flags are checked at each
// stage.
TEST_F(PaneActionsTest, TalkWaitsForTheDeviceAndARefusalTellsTheOperator)
{
    CDevSim sim(Options());
    ASSERT_TRUE(sim.Start());
    if (!sim.HasStreams())
        GTEST_SKIP() << "the RTSP script cannot run here";
    ASSERT_TRUE(StartScene(sim, "Gate", "Yard"));
    CVideoWnd* pPane = m_pMgr->Wnd(0);
    m_pMgr->SelectWnd(0);

    // The request goes out; talk is on only once the device answers.
    m_pBar->Button(CVideoToolbarDlg::IDC_BTN_SPEAK)->click();
    // The event loop is not turned by the test between the click and these two checks, so they see
    // the state before the device's answer is handled.
    EXPECT_EQ(pPane->m_bSpeakOn, 0);
    EXPECT_EQ(pPane->m_bSpeakRequested, 1);
    ASSERT_TRUE(PumpUntil([&] { return pPane->m_bSpeakOn == 1; }, 10000));
    EXPECT_EQ(pPane->m_bSpeakRequested, 0);
    EXPECT_EQ(m_pMgr->m_bGridTalkOn, 1);
    // Image 211 goes with talk switched on; the button is expected back at 177 after a stop and
    // after a refusal.
    EXPECT_EQ(m_pBar->ImageOf(CVideoToolbarDlg::IDC_BTN_SPEAK), 211u);

    // While it talks, the sound button is refused with 443 and changes nothing.
    m_pMgr->SelectWnd(1);
    m_pBar->Button(CVideoToolbarDlg::IDC_BTN_SOUND)->click();
    EXPECT_EQ(BarMessage(), ResText(443));
    EXPECT_EQ(m_pMgr->Wnd(1)->m_bSoundOn, 0);
    EXPECT_EQ(pPane->m_bSpeakOn, 1);
    m_pBar->MsgBox()->hide();

    // Stopped: the device's end answer switches it off; a late second start
    // answer is ignored.
    m_pMgr->SelectWnd(0);
    m_pBar->Button(CVideoToolbarDlg::IDC_BTN_SPEAK)->click();
    ASSERT_TRUE(PumpUntil([&] { return pPane->m_bSpeakOn == 0; }, 10000));
    EXPECT_EQ(m_pBar->ImageOf(CVideoToolbarDlg::IDC_BTN_SPEAK), 177u);
    ASSERT_TRUE(sim.SendStatus(0, EVENT_STARTAUDIOOK, ""));
    // The expected result is that nothing changes, so there is no condition to wait for. The full
    // second gives the stray answer time to arrive before the flags are checked.
    PumpUntil([] { return false; }, 1000);
    EXPECT_EQ(pPane->m_bSpeakOn, 0);
    EXPECT_EQ(m_pMgr->m_bGridTalkOn, 0);

    // A device that refuses talk: talk stays off and the operator is told.
    sim.SetTalkRefused(0, true);
    m_pBar->Button(CVideoToolbarDlg::IDC_BTN_SPEAK)->click();
    // A granted request clears this flag as well, as seen above. The end of the wait therefore
    // says only that an answer came, and m_bSpeakOn tells which one.
    ASSERT_TRUE(PumpUntil([&] { return pPane->m_bSpeakRequested == 0; }, 10000));
    EXPECT_EQ(pPane->m_bSpeakOn, 0);
    EXPECT_EQ(m_pBar->ImageOf(CVideoToolbarDlg::IDC_BTN_SPEAK), 177u);
    EXPECT_NE(std::find(m_window.vecNotices.begin(), m_window.vecNotices.end(), 272u), m_window.vecNotices.end());
    EXPECT_EQ(ResText(272), QStringLiteral("Speak failed!")) << "the notice has a text";
}

// The configuration subsystem's face as far as the pane menu reaches it.
class CRemoteConfigSpy : public CDevRemoteConfigFace {
public:
    bool ShowRemoteConfig(QWidget* pGrid, const _DEV_INFO* pDev) override
    {
        // A call without a device is recorded as an empty name, so it shows up as a mismatch in
        // the comparison instead of a crash.
        vecShown.emplace_back(pGrid, pDev ? pDev->DevName : std::string());
        return true;
    }
    void ShowCfgDeviceMessage(unsigned nId) override { vecMessages.push_back(nId); }
    std::vector<std::pair<QWidget*, std::string>> vecShown;
    std::vector<unsigned> vecMessages;
};

// Needs no simulator: the pane's device record is filled in by hand, and the menu command is
// judged by the calls that reach the spy.
TEST_F(PaneActionsTest, PaneMenuRemoteConfigOpensTheDevicesConfiguration)
{
    CRemoteConfigSpy spy;
    SetDevRemoteConfig(&spy);
    // The rights are global to the process, so they are copied here and put back at the end for
    // the tests that follow.
    const _USER_RIGHTS rightsBefore = g_stUserRights;
    g_stUserRights.UserManager = 1;
    CVideoWnd* pPane = m_pMgr->Wnd(3);
    const struct {
        int nOnvif;
        const char* pszAddr;
        std::vector<std::string> vecShown;
        std::vector<unsigned> vecMessages;
    } cases[] = {
        {0, "127.0.0.1", {"Gate"}, {}},
        {1, "127.0.0.1", {}, {1506}}, // ONVIF: configured through its web page
        {0, "", {}, {}}, // no address, nothing to connect to
    };
    for (const auto& c : cases) {
        // Both lists are emptied and the record rebuilt for each case, so neither a call nor a
        // field can carry over from the case before.
        spy.vecShown.clear();
        spy.vecMessages.clear();
        pPane->m_stDevInfo = _DEV_INFO{};
        pPane->m_stDevInfo.DevName = "Gate";
        pPane->m_stDevInfo.DevType = DEV_TYPE_CAMERA;
        pPane->m_stDevInfo.IPAddr = c.pszAddr;
        pPane->m_stDevInfo.OnvifDev = c.nOnvif;
        pPane->OnMenuCommand(CVideoWnd::ID_MENU_REMOTECFG);
        std::vector<std::string> vecShown;
        for (const auto& [pGrid, strName] : spy.vecShown) {
            EXPECT_EQ(pGrid, m_pMgr.get()) << "the main grid's window serves every pane";
            vecShown.push_back(strName);
        }
        EXPECT_EQ(vecShown, c.vecShown) << c.nOnvif << c.pszAddr;
        EXPECT_EQ(spy.vecMessages, c.vecMessages) << c.nOnvif << c.pszAddr;
    }
    // Without the configuration right: refused, nothing opens.
    g_stUserRights.UserManager = 0;
    spy.vecShown.clear();
    // These are the values of the first case, which did open the configuration. The missing right
    // is thus the one difference that can explain the refusal.
    pPane->m_stDevInfo.IPAddr = "127.0.0.1";
    pPane->m_stDevInfo.OnvifDev = 0;
    pPane->OnMenuCommand(CVideoWnd::ID_MENU_REMOTECFG);
    EXPECT_TRUE(spy.vecShown.empty());
    g_stUserRights = rightsBefore;
    pPane->m_stDevInfo = _DEV_INFO{};
    // The spy is a local object, so the global pointer to it must be taken back before the test
    // returns.
    SetDevRemoteConfig(nullptr);
}

TEST_F(PaneActionsTest, PtzOfARecorderChannelCarriesItsChannel)
{
    CDevSim sim(Options());
    ASSERT_TRUE(sim.Start());
    if (!sim.HasStreams())
        GTEST_SKIP() << "the RTSP script cannot run here";
    ASSERT_TRUE(StartScene(sim, "Gate", "Yard"));
    const std::string strCmd = "<xml>\n<cmd>TurnUp</cmd>\n<speed>5</speed>\n</xml>";
    m_pMgr->SelectWnd(1);
    EXPECT_EQ(m_pMgr->PtzAction(strCmd), 0);
    m_pMgr->SelectWnd(0);
    EXPECT_EQ(m_pMgr->PtzAction(strCmd), 0);
    m_pMgr->SelectWnd(2); // an empty pane refuses
    EXPECT_EQ(m_pMgr->PtzAction(strCmd), -1);
    // Reads the simulator's message log afresh on each call and keeps the PTZ bodies, so logins
    // and other traffic do not disturb the comparison.
    auto ptz = [&](int nDev) {
        std::vector<std::string> v;
        for (const travik::SMessage& m : sim.Received(nDev))
            if (m.strType == travik::MSG_PTZ)
                v.push_back(m.strBody);
        return v;
    };
    ASSERT_TRUE(PumpUntil([&] { return !ptz(1).empty() && !ptz(0).empty(); }, 10000));
    // Channel-3 goes out as channelid 2, counted from zero, in front of the unchanged command.
    // Comparing the whole list also proves that one message arrived, not two; the camera's command
    // carries no channel element.
    EXPECT_EQ(ptz(1), std::vector<std::string>{"<channelid>2</channelid>\n" + strCmd});
    EXPECT_EQ(ptz(0), std::vector<std::string>{strCmd});
}

TEST_F(PaneActionsTest, SnapshotAndManualRecordStayInsideTheSaveFolder)
{
    CDevSim sim(Options());
    ASSERT_TRUE(sim.Start());
    if (!sim.HasStreams())
        GTEST_SKIP() << "the RTSP script cannot run here";
    // Names that would climb out of the save folder as paths.
    ASSERT_TRUE(StartScene(sim, "../../Gate/x", "../Yard/.."));
    const std::string strRoot = m_save.Path();

    // An empty pane: refused, saying what to do instead.
    m_pMgr->SelectWnd(3);
    EXPECT_EQ(m_pMgr->SnapShot(), -1);
    EXPECT_EQ(m_pMgr->MsgDlg()->findChild<QLabel*>(QString::number(CResMsgDlg::IDC_TEXT))->text(),
              ResText(441) + "\n" + ResText(CVideoManagerDlg::IDS_SNAPSHOT_EMPTY_PANE));
    m_pMgr->MsgDlg()->hide();

    // Snapshot: one picture at the stream's size, inside the save folder.
    m_pMgr->SelectWnd(0);
    // Zero means that the snapshot was started, not that a file exists, so the test has to wait
    // for the notice before it looks in the folder.
    ASSERT_EQ(m_pMgr->SnapShot(), 0);
    // Written off the UI thread; the operator's notice says when.
    ASSERT_TRUE(PumpUntil(
        [&] {
            auto* pText = m_pMgr->MsgDlg()->findChild<QLabel*>(QString::number(CResMsgDlg::IDC_TEXT));
            return pText && pText->text().startsWith(ResText(440));
        },
        15000));
    std::vector<fs::path> vecPics = FilesUnder(strRoot);
    ASSERT_EQ(vecPics.size(), 1u);
    // The notice names the file written, not the name's prefix.
    EXPECT_EQ(m_pMgr->MsgDlg()->findChild<QLabel*>(QString::number(CResMsgDlg::IDC_TEXT))->text(),
              ResText(440) + QString::fromStdString(vecPics[0].string()));
    // The save path ends in a slash, and parent_path() on it takes off just that slash. The
    // picture therefore lies directly in the save folder, not in a subfolder.
    EXPECT_EQ(vecPics[0].parent_path(), fs::path(strRoot).parent_path());
    // Slashes and the leading dots turn into underscores: "../../Gate/x" becomes "___.._Gate_x".
    // The rfind at position 0 is a prefix test, as the rest of the name varies.
    EXPECT_EQ(vecPics[0].filename().string().rfind("___.._Gate_x-", 0), 0u) << vecPics[0];
    const QImage img(QString::fromStdString(vecPics[0].string()));
    EXPECT_EQ(img.size(), QSize(640, 360));
    QString strProbe;
    EXPECT_TRUE(FfprobeAccepts(vecPics[0], &strProbe));
    EXPECT_TRUE(strProbe.contains("640,360")) << strProbe.toStdString();
    // Removed so that the next FilesUnder call on the same folder returns recordings alone.
    fs::remove(vecPics[0]);

    // Manual record of recorder channel 3: into <recorder>/<channel>/<date>/.
    m_pMgr->SelectWnd(1);
    // A positive result means that recording began; the second call returns 0 when it stops it.
    ASSERT_GT(m_pMgr->ToggleManualRecord(), 0);
    CVideoWnd* pPane = m_pMgr->Wnd(1);
    EXPECT_EQ(pPane->m_bManualRec, 1);
    EXPECT_EQ(m_pBar->ImageOf(CVideoToolbarDlg::IDC_BTN_LOCALREC), 275u);
    char szDay[16];
    const time_t t = time(nullptr);
    tm local{};
    localtime_r(&t, &local);
    strftime(szDay, sizeof(szDay), "%Y%m%d", &local);
    // The same rule turns the recorder's "../Yard/.." into "___Yard_..". Its trailing dots stay,
    // but without a slash before them they are part of a name and no longer lead upwards.
    const std::string strFolder = strRoot + "___Yard_../Channel-3/" + szDay + "/";
    EXPECT_EQ(pPane->m_szManualRecPath, strFolder);
    // Lets the recorder channel run for three seconds, so that there is something in the file for
    // ffprobe to read.
    PumpUntil([] { return false; }, 3000);
    EXPECT_EQ(m_pMgr->ToggleManualRecord(), 0);
    EXPECT_EQ(pPane->m_bManualRec, 0);
    EXPECT_EQ(m_pBar->ImageOf(CVideoToolbarDlg::IDC_BTN_LOCALREC), 276u);
    const std::vector<fs::path> vecRecs = FilesUnder(strRoot);
    ASSERT_FALSE(vecRecs.empty());
    // Each file is checked, since a recording may consist of more than one. The slash is added
    // because parent_path() returns the folder without it.
    for (const fs::path& f : vecRecs)
        EXPECT_EQ(f.parent_path().string() + "/", strFolder);
    ASSERT_TRUE(FfprobeAccepts(vecRecs[0], &strProbe)) << strProbe.toStdString();
    EXPECT_TRUE(strProbe.contains("video")) << strProbe.toStdString();
}

} // namespace
