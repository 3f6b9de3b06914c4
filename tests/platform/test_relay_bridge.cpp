// The relay bridge against real peers on loopback: devsim cameras served to
// a routing relaysim and steered through it, a platform stream with a real
// H.264 clip shown in a pane, lost accounts queued and logged in again, and
// the handlers' list, state and cascade rules.
#include "tests/video/LiveSupport.h"

#include "alarms/AlarmTestSupport.h"
#include "alarms/CAlarmListDlg.h"
#include "alarms/CAlarmModule.h"
#include "compat/Post.h"
#include "controls/CReportCtrl.h"
#include "devices/tree/CDevTree.h"
#include "devices/tree/CDeviceListDlg.h"
#include "devices/CDeviceModule.h"
#include "devices/conn/CTravikCtrl.h"
#include "devices/conn/CTravikEvents.h"
#include "foundation/Md5.h"
#include "foundation/Messages.h"
#include "foundation/RemoteDevInfoFile.h"
#include "foundation/UserInfo.h"
#include "platform/CForwardDlg.h"
#include "platform/CPlatformStreamRender.h"
#include "platform/CRelayBridge.h"
#include "platform/CRelaySlotSession.h"
#include "platform/CVq2Login.h"
#include "platform/RelayRules.h"
#include "shell/MainWindowFace.h"
#include "shell/Module.h"
#include "tools/devsim/DevSim.h"
#include "tools/relaysim/CRelaySim.h"
#include "video/CPatrolHost.h"
#include "video/CPatrolRunner.h"
#include "video/CVideoWnd.h"
#include "video/VideoHost.h"
#include "support/ModuleHub.h"
#include "support/TestSupport.h"

#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QProcess>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace {

// The window face hands this to the bridge as the PC's own MAC. It is also the first half of the
// keys for local cameras, "MAC:address", so the tests rebuild a device's key from it, and the
// user-id look-up must refuse it.
constexpr const char* LOCAL_MAC = "0A-0B-0C-0D-0E-0F";
// Peers and accounts send this string unchanged and relaysim takes it as its password, so both
// ends must use the same constant. The forwarding test also needs it to match the digest of the
// local user it adds.
constexpr const char* PASS = "E10ADC3949BA59ABBE56E057F20F883E";

// Stands in for the main window: it supplies the local MAC and counts the workers reported as
// ended, so a test can check that a login result closes its worker.
class CWindow : public CMainWindowFace {
public:
    std::string LocalMac() const override { return LOCAL_MAC; }
    void EndWorker(EShellWorker) override { ++nEnded; }
    int nEnded = 0;
};

// A platform client of our own on a raw connection: what a second VQ asks
// of the platform.
class CPeer {
public:
    // Connects, then logs in on the same socket. A missing "result" reads as 1 and so counts as a
    // refusal. m_pSock exists only after a successful connect, so Send, Next and Frames may be
    // used only after Login.
    bool Login(int nPort)
    {
        int fd = wz::ConnectTcp("127.0.0.1", nPort, 3000);
        if (fd < 0)
            return false;
        m_pSock = std::make_unique<wz::CSocket>(fd);
        wz::CFrame f("LOGIN");
        f.Set("user", std::string("admin")).Set("pass", std::string(PASS));
        wz::CFrame r;
        return m_pSock->Send(f) && Next("LOGIN_RSP", &r, 5000) && r.GetInt("result", 1) == 0;
    }
    bool Send(const wz::CFrame& f) { return m_pSock->Send(f); }
    // The next frame of that verb; the UI keeps running meanwhile.
    bool Next(const std::string& strVerb, wz::CFrame* pOut, int nTimeoutMs)
    {
        // An answer may have arrived while an earlier call waited for another verb; such frames
        // were set aside in m_que. Looking there first, oldest first, keeps an answer from being
        // missed because of the order in which the test asks.
        for (auto it = m_que.begin(); it != m_que.end(); ++it)
            if (it->strVerb == strVerb) {
                *pOut = *it;
                m_que.erase(it);
                return true;
            }
        const auto tEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
        while (std::chrono::steady_clock::now() < tEnd) {
            // The program under test runs in this same process, and work posted to the UI thread
            // gets done only while events are pumped. Without this the peer could wait for an
            // answer that its own waiting holds up.
            QApplication::processEvents();
            wz::CFrame f;
            // A negative result means the connection is over, 0 that nothing came within 10 ms,
            // anything else a frame. The wait is short so that the event loop gets its turn again
            // quickly.
            const int r = m_pSock->Receive(f, 10);
            if (r < 0)
                return false;
            if (r == 0)
                continue;
            // Video is counted but not set aside, otherwise m_que would grow with each picture
            // while a test waits for some answer.
            if (f.strVerb == "FRAME")
                ++nFrames;
            if (f.strVerb == strVerb) {
                *pOut = f;
                return true;
            }
            if (f.strVerb != "FRAME")
                m_que.push_back(f);
        }
        return false;
    }
    // Reads (and counts) frames until nCount more arrived.
    bool Frames(int nCount, int nTimeoutMs)
    {
        // The target is relative: with 35 frames already counted and nCount 20, the loop waits for
        // 55. Frames that came in during an earlier Next therefore do not satisfy a later check
        // that video still flows.
        const int nWant = nFrames + nCount;
        wz::CFrame f;
        const auto tEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
        // No frame is expected to carry the verb "-", so Next reads for its 50 ms, counts what it
        // sees and returns false. Frames of other verbs met on the way stay in m_que for a later
        // Next.
        while (nFrames < nWant && std::chrono::steady_clock::now() < tEnd)
            if (Next("-", &f, 50))
                return false;
        return nFrames >= nWant;
    }
    std::atomic<int> nFrames{0};

private:
    std::unique_ptr<wz::CSocket> m_pSock;
    std::deque<wz::CFrame> m_que;
};

wz::CFrame Keyed(const char* pszVerb, const std::string& strKey, int nStream, int nSid)
{
    // Builds a request about one device: key names it, stream picks one of its two kinds (1 or 0),
    // the channel is always 0. Two peers may use the same sid, as b and c do below, since each has
    // its own connection.
    wz::CFrame f(pszVerb);
    f.Set("key", strKey).Set("stream", nStream).Set("ch", 0).Set("sid", nSid);
    return f;
}

_WZ_DEVICE_ITEM Item(int nType, const std::string& strAddr, const std::string& strName, const std::string& strMac,
                     int nParent, int nId, int nState = 1)
{
    // Zeroed first, so a field not set below is 0 and the text fields have no stray bytes. The
    // tests pass type 1 for a camera, 3 for a node and 4 for a recorder channel; parent 0 puts the
    // entry at the top of the list.
    _WZ_DEVICE_ITEM e{};
    e.nType = nType;
    wz::CopyField(e.szAddress, sizeof e.szAddress, strAddr);
    wz::CopyField(e.szName, sizeof e.szName, strName);
    wz::CopyField(e.szMac, sizeof e.szMac, strMac);
    e.nParent = nParent;
    e.nNodeId = nId;
    e.nState = nState;
    e.nMain = 1;
    return e;
}

bool BodyReceived(const CDevSim& sim, const std::string& strPart)
{
    // Searches all that camera 0 has received so far. A false result says only "not yet", so a
    // check that something was never sent has to come after a later message is known to have
    // arrived.
    for (const travik::SMessage& m : sim.Received(0))
        if (m.strBody.find(strPart) != std::string::npos)
            return true;
    return false;
}

class RelayBridgeTest : public LiveGridTest {
protected:
    void SetUp() override
    {
        // The base fixture goes first because it provides the grid, m_pMgr, which is published
        // below.
        LiveGridTest::SetUp();
        WZ_Init();
        RegisterModule(m_devices);
        RegisterModule(m_bridge);
        SetMainWindow(&m_window);
        m_pHub = std::make_unique<CModuleHub>();
        // The hub is made the message target before the bridge is attached, so whatever is posted
        // from then on has a receiver although there is no real main window.
        SetMainWindowTarget(m_pHub.get());
        m_bridge.AttachMainWindow(nullptr);
        WZ_SetMsgWnd(m_pHub.get());
        // Publishes the fixture's grid as screen 0. The tests never hand the grid to the bridge
        // themselves, yet expect invited video to appear in its panes. TearDown clears the entry
        // so no later test finds an old grid there.
        CVideoManagerDlg::s_aScreens[0] = m_pMgr.get();
        g_pTravikCtrl = new CTravikCtrl();
        g_pTravikEvents = new CTravikEvents();
        g_pTravikCtrl->Advise(g_pTravikEvents);
        g_lstVssInfo.clear();
    }
    void TearDown() override
    {
        // The retry worker holds the hub's pointer and a reference to the bridge's queue, so it is
        // stopped and destroyed before either of them is taken down.
        if (m_pRetry)
            m_pRetry->Stop();
        m_pRetry.reset();
        // Peer sessions are closed while the accounts are still logged in, and the logout follows.
        // After that the panes are emptied, and only then is the bridge detached.
        m_bridge.RunCloseStep(ECloseStep::CloseRelaySessions, nullptr);
        m_bridge.RunCloseStep(ECloseStep::LogoutPlatformAccounts, nullptr);
        if (m_pMgr)
            m_pMgr->RemoveAllWatch();
        m_bridge.DetachMainWindow(nullptr);
        WZ_Release();
        ReleaseMediaControls();
        // The condition never becomes true, so this just runs the event loop for 20 ms. Messages
        // already posted can still reach the hub, which is destroyed a few lines further down.
        PumpUntil([] { return false; }, 20);
        g_lstVssInfo.clear();
        CVideoManagerDlg::s_aScreens[0] = nullptr;
        SetMainWindowTarget(nullptr);
        m_pHub.reset();
        SetMainWindow(nullptr);
        UnregisterModule(m_bridge);
        UnregisterModule(m_devices);
        LiveGridTest::TearDown();
    }
    _DEV_INFO& AddSimCamera(CDevSim& sim, int nDev, const std::string& strName)
    {
        // The lock covers the whole change to the shared device list, from building the record to
        // creating its stream slots.
        std::lock_guard lock(g_csDevInfo);
        _DEV_INFO d;
        d.DevId = "SIM" + std::to_string(nDev);
        d.DevName = strName;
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
        // Work continues on the entry inside the list, not on the local copy: the caller gets a
        // reference to that entry and later sees the changes the program makes to it, such as the
        // number of open streams.
        _DEV_INFO& rec = g_lstDevInfo.back();
        RegisterDevice(rec, false);
        CreateStreamSlots(rec);
        return rec;
    }
    // An account as the start-up login leaves it.
    int LogIn(int nPort, const std::string& strName = "Platform")
    {
        // Returns the login id, or 0 when the platform refuses. Tests that only need the PC to be
        // reachable as a node call WZ_Login alone; going through here also gives the bridge an
        // account record, from which it asks for the device list.
        const int nLogin = WZ_Login("127.0.0.1", nPort, "admin", PASS);
        if (nLogin <= 0)
            return 0;
        auto p = std::make_unique<_VSS_INFO>();
        p->nLoginId = nLogin;
        p->DevName = strName;
        p->IPAddr = "127.0.0.1";
        p->nPort = nPort;
        p->LoginName = "admin";
        p->Password = PASS;
        // The record is moved in, so the bridge owns it from here on and p must not be used again.
        m_bridge.OnVq2LoginResult(std::move(p), 0);
        return nLogin;
    }
    static SDevSimOptions OneCamera()
    {
        SDevSimOptions opt;
        opt.nCameras = 1;
        opt.nSearchPort = -1;
        opt.bRtsp = true;
        return opt;
    }

    CDeviceModule m_devices;
    CRelayBridge m_bridge;
    CWindow m_window;
    std::unique_ptr<CModuleHub> m_pHub;
    // Filled by one test only. It is a member and not a local so that TearDown can stop the worker
    // even when an ASSERT leaves the test early.
    std::unique_ptr<CThread> m_pRetry;
};

// ------------------------------------------------------- node side
TEST_F(RelayBridgeTest, PeerListsPlaysSteersAndStopsADevsimCamera)
{
    CDevSim sim(OneCamera());
    ASSERT_TRUE(sim.Start());
    if (!sim.HasStreams())
        GTEST_SKIP() << "GStreamer's RTSP server is not installed";
    _DEV_INFO& cam = AddSimCamera(sim, 0, "Gate");
    // Steering goes over the device's own login session, so the test waits for that before any
    // peer sends a command.
    ASSERT_TRUE(PumpUntil([&] { return sim.LoggedInSessions(0) == 1; }, 20000));
    CRelaySim relay;
    CRelaySim::Options opt;
    opt.strPassword = PASS;
    // With routing on, relaysim passes requests and answers between its clients, so the peer b can
    // reach this program through it.
    opt.bRouting = true;
    ASSERT_TRUE(relay.Start(opt));
    // The program logs in as a plain client here; it plays the node whose cameras others ask for,
    // so no account record is needed.
    ASSERT_GT(WZ_Login("127.0.0.1", relay.Port(), "admin", PASS), 0);

    CPeer b;
    ASSERT_TRUE(b.Login(relay.Port()));
    wz::CFrame f("DEVLIST");
    f.Set("sid", 1);
    ASSERT_TRUE(b.Send(f));
    wz::CFrame r;
    ASSERT_TRUE(b.Next("DEVLIST_RSP", &r, 10000));
    // The answer's data is a raw array of items, so a size of exactly one item means one device
    // was listed.
    ASSERT_EQ(r.strData.size(), sizeof(_WZ_DEVICE_ITEM));
    _WZ_DEVICE_ITEM item;
    // Copied rather than cast, because a string's buffer promises no alignment for the struct.
    std::memcpy(&item, r.strData.data(), sizeof item);
    EXPECT_EQ(EntryField(item.szName, sizeof item.szName), "Gate");
    const std::string strKey = EntryKey(item);
    EXPECT_EQ(strKey, std::string(LOCAL_MAC) + ":" + sim.IpAddr(0));

    // Live video: the answer carries the stream's parameters, then frames.
    ASSERT_TRUE(b.Send(Keyed("VIDEO_OPEN", strKey, 1, 2)));
    ASSERT_TRUE(b.Next("VIDEO_OPEN_RSP", &r, 20000));
    EXPECT_EQ(r.GetInt("result", 1), 0);
    // The data starts with the audio parameters, WZ_AUDIO_PARAM_LEN bytes, followed by the
    // four-letter codec name. The size check must come first because the next line reads those
    // four bytes straight from the buffer.
    ASSERT_GE(r.strData.size(), WZ_AUDIO_PARAM_LEN + 4);
    EXPECT_STRCASEEQ(std::string(r.strData.data() + WZ_AUDIO_PARAM_LEN, 4).c_str(), "H264");
    EXPECT_TRUE(b.Frames(20, 20000));
    // The device's own stream setting is never rewritten by a request.
    ASSERT_TRUE(b.Send(Keyed("VIDEO_OPEN", strKey, 0, 3)));
    ASSERT_TRUE(b.Next("VIDEO_OPEN_RSP", &r, 20000));
    // AddSimCamera leaves this field empty, so it must still be empty after both kinds of stream
    // have been asked for.
    EXPECT_EQ(cam.Resolution, "");

    // Steering: the Part's words with the speeds, the preset request, and
    // preset commands rebuilt from action and number only.
    wz::CFrame ptz = Keyed("PTZ", strKey, 1, 4);
    // The numbers come out as words in the camera's XML: cmd 1 becomes "up", pan 3 a panspeed of 3
    // and tilt 4 a tiltspeed of 4. The advanced verb has its own table, where cmd 2 becomes
    // "BLCOn".
    ptz.Set("cmd", 1).Set("pan", 3).Set("tilt", 4);
    ASSERT_TRUE(b.Send(ptz));
    wz::CFrame adv = Keyed("PTZ_ADV", strKey, 1, 5);
    adv.Set("cmd", 2);
    ASSERT_TRUE(b.Send(adv));
    wz::CFrame bad = Keyed("PRESET_SET", strKey, 1, 6);
    // A command that is no preset action. The peer's XML must not be passed on as text, so this
    // word may never turn up at the camera, while the call of preset 7 sent next must.
    bad.strData = "<xml><cmd>FactoryReset</cmd></xml>";
    ASSERT_TRUE(b.Send(bad));
    wz::CFrame call = Keyed("PRESET_SET", strKey, 1, 7);
    call.strData = "<xml>\n<cmd>callpreset</cmd>\n<preset>7</preset>\n</xml>";
    ASSERT_TRUE(b.Send(call));
    // Sent last on purpose. Once the camera has seen GetPresetList, the requests before it have
    // had their turn, which gives the check for the unwanted command below its meaning.
    ASSERT_TRUE(b.Send(Keyed("PRESET_INVITE", strKey, 0, 8)));
    ASSERT_TRUE(PumpUntil([&] { return BodyReceived(sim, "GetPresetList"); }, 30000));
    EXPECT_TRUE(BodyReceived(sim, "<cmd>up</cmd>"));
    EXPECT_TRUE(BodyReceived(sim, "<panspeed>3</panspeed>"));
    EXPECT_TRUE(BodyReceived(sim, "<tiltspeed>4</tiltspeed>"));
    EXPECT_TRUE(BodyReceived(sim, "<cmd>BLCOn</cmd>"));
    EXPECT_TRUE(BodyReceived(sim, "<cmd>callpreset</cmd>"));
    EXPECT_TRUE(BodyReceived(sim, "<preset>7</preset>"));
    EXPECT_FALSE(BodyReceived(sim, "FactoryReset"));

    // The close ends the peer's streams; nobody else uses them, so they go.
    ASSERT_TRUE(b.Send(Keyed("VIDEO_CLOSE_INVITE", strKey, 1, 9)));
    ASSERT_TRUE(b.Send(Keyed("VIDEO_CLOSE_INVITE", strKey, 0, 10)));
    // Two closes were sent but only one confirmation is awaited; the open-stream count falling to
    // 0 shows that both took effect.
    ASSERT_TRUE(b.Next("VIDEO_CLOSED", &r, 10000));
    ASSERT_TRUE(PumpUntil([&] { return OpenStreams(cam) == 0; }, 30000));
}

TEST_F(RelayBridgeTest, ClosingOnePeerKeepsTheOtherPeerAndTheLocalPane)
{
    CDevSim sim(OneCamera());
    ASSERT_TRUE(sim.Start());
    if (!sim.HasStreams())
        GTEST_SKIP() << "GStreamer's RTSP server is not installed";
    _DEV_INFO& cam = AddSimCamera(sim, 0, "Gate");
    ASSERT_TRUE(PumpUntil([&] { return sim.LoggedInSessions(0) == 1; }, 20000));
    m_pMgr->SetDisplayMode(4, 0, 0);
    // Pane 0 opens the camera locally before any peer asks, so the peers' requests find a stream
    // already running and have to share it.
    ASSERT_EQ(m_pMgr->AddWatch(0, &cam, 0, 0, 0, 0, 0), 0);
    CRelaySim relay;
    CRelaySim::Options opt;
    opt.strPassword = PASS;
    opt.bRouting = true;
    ASSERT_TRUE(relay.Start(opt));
    ASSERT_GT(WZ_Login("127.0.0.1", relay.Port(), "admin", PASS), 0);

    CPeer b, c;
    ASSERT_TRUE(b.Login(relay.Port()));
    ASSERT_TRUE(c.Login(relay.Port()));
    wz::CFrame r, f("DEVLIST");
    f.Set("sid", 1);
    ASSERT_TRUE(b.Send(f));
    ASSERT_TRUE(b.Next("DEVLIST_RSP", &r, 10000));
    const std::string strKey = std::string(LOCAL_MAC) + ":" + sim.IpAddr(0);
    ASSERT_TRUE(b.Send(Keyed("VIDEO_OPEN", strKey, 1, 2)));
    ASSERT_TRUE(c.Send(Keyed("VIDEO_OPEN", strKey, 1, 2)));
    ASSERT_TRUE(b.Next("VIDEO_OPEN_RSP", &r, 20000));
    EXPECT_EQ(r.GetInt("result", 1), 0);
    ASSERT_TRUE(c.Next("VIDEO_OPEN_RSP", &r, 20000));
    // Peers b and c each get an answer of their own although only one stream lies behind them.
    EXPECT_EQ(r.GetInt("result", 1), 0);
    EXPECT_EQ(OpenStreams(cam), 1); // both on the pane's stream
    EXPECT_TRUE(b.Frames(10, 20000));
    EXPECT_TRUE(c.Frames(10, 20000));

    ASSERT_TRUE(c.Send(Keyed("VIDEO_CLOSE_INVITE", strKey, 1, 3)));
    ASSERT_TRUE(c.Next("VIDEO_CLOSED", &r, 10000));
    // Ten more frames are needed beyond those counted so far, so the ones b received before c
    // closed do not help.
    EXPECT_TRUE(b.Frames(10, 20000)) << "the other peer is still served";
    ASSERT_TRUE(b.Send(Keyed("VIDEO_CLOSE_INVITE", strKey, 1, 4)));
    ASSERT_TRUE(b.Next("VIDEO_CLOSED", &r, 10000));
    // The pane plays on.
    CRtspEvents* pSlot = SlotShownIn(cam, m_pMgr->Wnd(0)->Surface());
    ASSERT_NE(pSlot, nullptr);
    // The slot no longer holds a session for the platform once the last peer has left, yet its
    // stream stays open for the pane.
    EXPECT_EQ(pSlot->RelaySession(), nullptr);
    // Pictures is a running total, so the test notes its value and waits for more than 5 above it.
    // A plain check for "more than 0" would pass on a frozen pane.
    const long nBefore = Pictures(pSlot);
    EXPECT_TRUE(PumpUntil([&] { return Pictures(pSlot) > nBefore + 5; }, 20000));

    // The other kind opens the device's second slot; its close stops that
    // stream (nothing else uses it) while the pane's slot runs on.
    ASSERT_TRUE(b.Send(Keyed("VIDEO_OPEN", strKey, 0, 5)));
    ASSERT_TRUE(b.Next("VIDEO_OPEN_RSP", &r, 20000));
    EXPECT_EQ(r.GetInt("result", 1), 0);
    EXPECT_EQ(OpenStreams(cam), 2);
    EXPECT_EQ(cam.Resolution, "");
    ASSERT_TRUE(b.Send(Keyed("VIDEO_CLOSE_INVITE", strKey, 0, 6)));
    ASSERT_TRUE(b.Next("VIDEO_CLOSED", &r, 10000));
    // From two streams back to one: only the slot opened for the peer's other kind may go. The
    // pictures counted next prove that the remaining one is the pane's.
    EXPECT_TRUE(PumpUntil([&] { return OpenStreams(cam) == 1; }, 30000));
    const long nLater = Pictures(pSlot);
    EXPECT_TRUE(PumpUntil([&] { return Pictures(pSlot) > nLater + 5; }, 20000));
}

// The forwarding page serves a second client directly (it logs in as a
// local user); switched off, the streams that fed only that client close
// while the pane keeps its stream.
TEST_F(RelayBridgeTest, ForwardingOffClosesOnlyTheStreamsThatFedThePlatform)
{
    CDevSim sim(OneCamera());
    ASSERT_TRUE(sim.Start());
    if (!sim.HasStreams())
        GTEST_SKIP() << "GStreamer's RTSP server is not installed";
    _DEV_INFO& cam = AddSimCamera(sim, 0, "Gate");
    ASSERT_TRUE(PumpUntil([&] { return sim.LoggedInSessions(0) == 1; }, 20000));
    m_pMgr->SetDisplayMode(4, 0, 0);
    ASSERT_EQ(m_pMgr->AddWatch(0, &cam, 0, 0, 0, 0, 0), 0);
    // There is no relaysim in this test: the peer connects straight to the program's own server,
    // and its login is checked against this list of local users. The entry is taken out again at
    // the end.
    _USER_INFO user;
    user.UserName = "admin";
    user.Password = "123456"; // PASS is its digest
    g_lstUserInfo.push_back(user);

    CTestProgramDir program;
    CForwardDlg page;
    page.SetAddressList({"127.0.0.1"});
    // The page's timers stand still unless the test moves them, so nothing on the page changes
    // between the clicks.
    page.Timers().UseManualClock();
    page.OnInitDialog();
    // Port 0 lets the system pick a free one, so the test cannot clash with a port in use; the
    // real number is read back with WZ_GetServerPort. Controls are found by name, which is their
    // resource id as decimal text.
    page.findChild<QLineEdit*>(QString::number(CForwardDlg::IDC_PORT))->setText("0");
    auto* pEnable = page.findChild<QCheckBox*>(QString::number(CForwardDlg::IDC_ENABLE));
    auto* pOk = page.findChild<QPushButton*>(QString::number(CForwardDlg::IDC_OK));
    pEnable->setChecked(true);
    pOk->click();
    ASSERT_TRUE(page.IsRunning());
    ASSERT_GT(WZ_GetServerPort(), 0);

    CPeer b;
    ASSERT_TRUE(b.Login(WZ_GetServerPort()));
    const std::string strKey = std::string(LOCAL_MAC) + ":" + sim.IpAddr(0);
    wz::CFrame r;
    // The pane's stream, shared, and the other kind on a slot of its own.
    ASSERT_TRUE(b.Send(Keyed("VIDEO_OPEN", strKey, 1, 2)));
    ASSERT_TRUE(b.Next("VIDEO_OPEN_RSP", &r, 20000));
    EXPECT_EQ(r.GetInt("result", 1), 0);
    ASSERT_TRUE(b.Send(Keyed("VIDEO_OPEN", strKey, 0, 3)));
    ASSERT_TRUE(b.Next("VIDEO_OPEN_RSP", &r, 20000));
    EXPECT_EQ(r.GetInt("result", 1), 0);
    EXPECT_TRUE(b.Frames(10, 20000));
    ASSERT_EQ(OpenStreams(cam), 2);
    CRtspEvents* pSlot = SlotShownIn(cam, m_pMgr->Wnd(0)->Surface());
    ASSERT_NE(pSlot, nullptr);

    // Clearing the box changes nothing by itself; the click on OK applies it and stops the server.
    pEnable->setChecked(false);
    pOk->click();
    EXPECT_FALSE(page.IsRunning());
    EXPECT_EQ(page.LastMessage(), CForwardDlg::IDS_STOPED);
    EXPECT_EQ(WZ_GetServerPort(), 0);
    ASSERT_TRUE(PumpUntil([&] { return OpenStreams(cam) == 1; }, 30000));
    // The same slot must still feed the pane. A different pointer would mean that the pane's
    // stream had been closed and opened again.
    EXPECT_EQ(SlotShownIn(cam, m_pMgr->Wnd(0)->Surface()), pSlot);
    EXPECT_EQ(pSlot->RelaySession(), nullptr);
    const long nBefore = Pictures(pSlot);
    EXPECT_TRUE(PumpUntil([&] { return Pictures(pSlot) > nBefore + 5; }, 20000)) << "the pane plays on";
    g_lstUserInfo.pop_back();
}

TEST_F(RelayBridgeTest, SilentStreamIsRefusedAfterTheTimeOut)
{
    // A camera that is online in the list but whose video port takes
    // nothing: the request gets a failure answer, not silence.
    {
        // The block ends the lock before the bridge starts work that needs the same list. The
        // device gets stream slots but is not registered, because only its video side matters
        // here.
        std::lock_guard lock(g_csDevInfo);
        _DEV_INFO d;
        d.DevId = "dead";
        d.DevName = "Dead";
        d.DevType = DEV_TYPE_CAMERA;
        d.IPAddr = "127.0.0.1";
        d.VideoPort = 9; // discard: nothing listens
        d.Online = 1;
        g_lstDevInfo.push_back(d);
        CreateStreamSlots(g_lstDevInfo.back());
    }
    // 1.5 seconds is well below the 20 seconds the peer waits, so the refusal has to come from
    // this time-out.
    m_bridge.SetAnswerTimeout(1500);
    CRelaySim relay;
    CRelaySim::Options opt;
    opt.strPassword = PASS;
    opt.bRouting = true;
    ASSERT_TRUE(relay.Start(opt));
    ASSERT_GT(WZ_Login("127.0.0.1", relay.Port(), "admin", PASS), 0);
    CPeer b;
    ASSERT_TRUE(b.Login(relay.Port()));
    wz::CFrame r, f("DEVLIST");
    f.Set("sid", 1);
    ASSERT_TRUE(b.Send(f));
    ASSERT_TRUE(b.Next("DEVLIST_RSP", &r, 10000));
    ASSERT_TRUE(b.Send(Keyed("VIDEO_OPEN", std::string(LOCAL_MAC) + ":127.0.0.1", 1, 2)));
    ASSERT_TRUE(b.Next("VIDEO_OPEN_RSP", &r, 20000));
    // The default is 0 here, not 1 as in the other tests: a missing field would read as success
    // and fail the check, so the refusal must really be in the answer.
    EXPECT_EQ(r.GetInt("result", 0), 1);
    // The request must also leave the waiting list once it is refused, otherwise it could be
    // answered a second time.
    EXPECT_TRUE(PumpUntil([&] { return m_bridge.PendingAnswers() == 0; }, 5000));
}

// ----------------------------------------------------- client side
std::string MakeClip(const std::string& strDir)
{
    const std::string strPath = strDir + "/clip.h264";
    QProcess p;
    // Four seconds at 25 pictures make 100, with a key frame every 25. The headers are repeated at
    // each key frame so that decoding can begin there, there are no B-frames, and the inserted
    // delimiters mark where each picture starts in the raw stream.
    p.start("ffmpeg", {"-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=4",
                       "-c:v", "libx264", "-g", "25", "-bf", "0", "-x264-params", "repeat-headers=1", "-pix_fmt", "yuv420p", "-bsf:v",
                       "h264_metadata=aud=insert", "-f", "h264", QString::fromStdString(strPath)});
    // Also taken when ffmpeg cannot be started. The empty result makes the callers fail with a
    // clear message instead of streaming nothing.
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    std::ifstream in(strPath, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST_F(RelayBridgeTest, PlatformStreamPlaysInAPaneAndComesBackAfterRestart)
{
    CTempDir tmp;
    CRelaySim relay;
    CRelaySim::Options opt;
    opt.strPassword = PASS;
    opt.strClip = MakeClip(tmp.Path());
    ASSERT_FALSE(opt.strClip.empty()) << "ffmpeg could not make the clip";
    opt.nClipFrames = 3000; // frames keep flowing while the pane stops
    opt.vecDevices = {Item(1, "192.0.2.10", "Platform gate", "02-00-00-00-00-01", 0, 1)};
    ASSERT_TRUE(relay.Start(opt));
    const int nLogin = LogIn(relay.Port());
    ASSERT_GT(nLogin, 0);
    // The list arrives some time after the login, and until then ListOf returns null; the pointer
    // is therefore tested before the size.
    ASSERT_TRUE(PumpUntil([&] { return m_bridge.ListOf(nLogin) && m_bridge.ListOf(nLogin)->vecItems.size() == 1; }));
    const std::string strKey = "02-00-00-00-00-01:192.0.2.10";
    m_pMgr->SetDisplayMode(4, 0, 0);
    // This only sends the request. The pane is chosen and marked as watching when the platform's
    // video comes, hence the wait on the flag below.
    m_bridge.InviteDeviceVideo(nLogin, strKey, 1, 0, false);
    CVideoWnd* pWnd = m_pMgr->Wnd(0);
    ASSERT_TRUE(PumpUntil([&] { return pWnd->m_bPltWatching != 0; }, 30000));
    CPlatformStreamRender* pRender = m_bridge.PaneRenderer(pWnd);
    ASSERT_NE(pRender, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return pRender->Player()->Player()->DecodedPictures(pRender->RenderId()) > 20; }, 30000));
    // The pane shows the test picture, not a black surface.
    const QImage img = pWnd->Surface()->grab().toImage();
    // A black or single-colour surface gives one entry. Sampling each seventh pixel both ways is
    // enough to meet more than 8 colours of the test picture without reading the whole image.
    std::set<QRgb> colours;
    for (int y = 0; y < img.height(); y += 7)
        for (int x = 0; x < img.width(); x += 7)
            colours.insert(img.pixel(x, y));
    EXPECT_GT(colours.size(), 8u);
    // The entry's state is 2 while the channel is shown and returns to 1 after the stop.
    EXPECT_EQ(m_bridge.ListOf(nLogin)->vecItems[0].nState, 2);

    // At close the shown channel is saved; the stop closes the stream with
    // the platform while frames still arrive.
    m_bridge.RunCloseStep(ECloseStep::SaveRemoteDevInfo, nullptr);
    std::vector<SRemoteDevInfo> saved;
    ASSERT_TRUE(LoadRemoteDevInfo(saved));
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].MyIp, "192.0.2.10");
    // The saved record names the account by address and port, which stay the same over a restart;
    // a login id would not.
    EXPECT_EQ(saved[0].ParentPort, relay.Port());
    EXPECT_EQ(pWnd->StopWatch(1), 0);
    EXPECT_EQ(pWnd->m_bPltWatching, 0);
    EXPECT_TRUE(relay.WaitFor("VIDEO_CLOSE_INVITE", nullptr, 5000));
    EXPECT_EQ(m_bridge.ListOf(nLogin)->vecItems[0].nState, 1);

    // The next start invites what was saved.
    for (const SRemoteDevInfo& d : saved)
        ShellPlatform().InviteRemoteDevice(d.ParentIp, d.ParentPort, d.MyIp, d.Mac, d.DevName);
    ASSERT_TRUE(PumpUntil([&] { return pWnd->m_bPltWatching != 0; }, 30000));
    // Frames flow again before the account goes: the login and the invite
    // are over, not still on their way while the platform drops its clients.
    ASSERT_TRUE(PumpUntil(
        [&] {
            // Looked up anew on each pass and checked for null: the renderer used before the stop
            // is gone, so an older pointer must not be kept.
            CPlatformStreamRender* p = m_bridge.PaneRenderer(pWnd);
            return p && p->Player()->Player()->DecodedPictures(p->RenderId()) > 5;
        },
        30000));

    // The account goes while frames flow: the pane forgets the channel, its
    // renderer goes, the account waits for a new login.
    relay.DropClients();
    EXPECT_TRUE(PumpUntil([&] { return pWnd->m_bPltWatching == 0 && g_lstVssInfo.empty(); }, 30000));
    EXPECT_EQ(m_bridge.PaneRenderer(pWnd), nullptr);
    // No retry worker runs in this test, so the lost account simply stays in the queue.
    EXPECT_EQ(m_bridge.ReloginQueue().Size(), 1u);
}

// A tour point on a platform channel: the invited video comes back to the
// touring pane (not to the selected free one), and after the platform went
// and the account is back, the tour's next turn invites it again.
TEST_F(RelayBridgeTest, TourPointOnAPlatformChannelPlaysInItsPaneAgainAfterThePlatformCameBack)
{
    CTempDir tmp;
    CRelaySim relay;
    CRelaySim::Options opt;
    opt.strPassword = PASS;
    opt.strClip = MakeClip(tmp.Path());
    ASSERT_FALSE(opt.strClip.empty()) << "ffmpeg could not make the clip";
    opt.nClipFrames = 3000;
    opt.vecDevices = {Item(1, "192.0.2.10", "Platform gate", "02-00-00-00-00-01", 0, 1)};
    ASSERT_TRUE(relay.Start(opt));
    int nLogin = LogIn(relay.Port());
    ASSERT_GT(nLogin, 0);
    ASSERT_TRUE(PumpUntil([&] { return m_bridge.ListOf(nLogin) && m_bridge.ListOf(nLogin)->vecItems.size() == 1; }));

    CPatrolHost host;
    SetPatrolHost(&host);
    // Takes the host back even when an ASSERT ends the test early. It is declared after host and
    // so is destroyed first, which means the global pointer never outlives the object.
    struct CUnset {
        ~CUnset() { SetPatrolHost(nullptr); }
    } unset;
    m_pMgr->SetDisplayMode(4, 0, 0);
    // Pane 0 is selected and free, so an ordinary invite would land there. The tour runs in pane
    // 2, which makes the two cases easy to tell apart.
    m_pMgr->SelectWnd(0);
    auto* pRunner = new CPatrolRunner(m_pMgr.get(), nullptr, false); // a child of the grid
    // The tour treats its point as online throughout, even while the platform is away, so it keeps
    // trying and does not skip the point.
    pRunner->SetOnlineCheck([](const std::string&) { return true; });
    // A tour point names its channel as "MAC:name", unlike the "MAC:address" key used for invites.
    const std::string strPoint = "02-00-00-00-00-01:Platform gate";
    pRunner->AppendPoints(2, {{strPoint, 2}});
    ASSERT_EQ(pRunner->StartPatrol(2), 0);
    CVideoWnd* pTour = m_pMgr->Wnd(2);

    // The tour is stepped by hand, so the test need not wait for a timer. The first step already
    // sends the invite; later on the test takes two steps before it looks.
    pRunner->CB_Patrol();
    ASSERT_TRUE(PumpUntil([&] { return pTour->m_bPltWatching != 0; }, 30000));
    EXPECT_EQ(m_pMgr->Wnd(0)->m_bPltWatching, 0);
    ASSERT_TRUE(PumpUntil(
        [&] {
            CPlatformStreamRender* p = m_bridge.PaneRenderer(pTour);
            return p && p->Player()->Player()->DecodedPictures(p->RenderId()) > 5;
        },
        30000));

    // The platform goes: the pane forgets the channel; the tour goes on.
    relay.DropClients();
    ASSERT_TRUE(PumpUntil([&] { return pTour->m_bPltWatching == 0 && g_lstVssInfo.empty(); }, 30000));
    pRunner->CB_Patrol();
    pRunner->CB_Patrol();
    // Nothing is awaited: the 200 ms give an unwanted picture time to show up before the check
    // that there is none.
    PumpUntil([] { return false; }, 200);
    EXPECT_EQ(pTour->m_bPltWatching, 0); // no account serves it: nothing shown

    // Back: the tour's next turn invites it again, into the same pane.
    nLogin = LogIn(relay.Port());
    ASSERT_GT(nLogin, 0);
    ASSERT_TRUE(PumpUntil([&] { return m_bridge.ListOf(nLogin) && m_bridge.ListOf(nLogin)->vecItems.size() == 1; }));
    pRunner->CB_Patrol();
    pRunner->CB_Patrol();
    ASSERT_TRUE(PumpUntil([&] { return pTour->m_bPltWatching != 0; }, 30000));
    EXPECT_EQ(m_pMgr->Wnd(0)->m_bPltWatching, 0);
    ASSERT_TRUE(PumpUntil(
        [&] {
            CPlatformStreamRender* p = m_bridge.PaneRenderer(pTour);
            return p && p->Player()->Player()->DecodedPictures(p->RenderId()) > 5;
        },
        30000));
    pRunner->StopAllPatrol();
}

// A platform camera opened from the device tree takes the pane a local
// camera would take (the selected one when free, else the next free one
// after it, else the selected one in place of what it shows), and the
// selection follows it, so the PTZ panel steers that camera.
TEST_F(RelayBridgeTest, PlatformCameraTakesThePaneALocalCameraWouldAndItsPtzReachesThePlatform)
{
    CTempDir tmp;
    CRelaySim relay;
    CRelaySim::Options opt;
    opt.strPassword = PASS;
    opt.strClip = MakeClip(tmp.Path());
    ASSERT_FALSE(opt.strClip.empty()) << "ffmpeg could not make the clip";
    opt.nClipFrames = 3000;
    // All five share the node's MAC and differ in the last part of the address, 10 to 14, so the
    // MAC alone cannot tell them apart and the whole key is compared.
    for (int i = 0; i < 5; ++i)
        opt.vecDevices.push_back(Item(1, "192.0.2." + std::to_string(10 + i), "Platform " + std::to_string(i),
                                      "02-00-00-00-00-01", 0, i + 1));
    ASSERT_TRUE(relay.Start(opt));
    const int nLogin = LogIn(relay.Port());
    ASSERT_GT(nLogin, 0);
    ASSERT_TRUE(PumpUntil([&] { return m_bridge.ListOf(nLogin) && m_bridge.ListOf(nLogin)->vecItems.size() == 5; }));
    auto key = [](int i) { return "02-00-00-00-00-01:192.0.2." + std::to_string(10 + i); };
    auto shownIn = [&](int nPane, int i) {
        // An empty pane has no entry, so null is an ordinary answer while a picture is still on
        // its way.
        const _WZ_DEVICE_ITEM* e = m_bridge.PaneEntry(m_pMgr->Wnd(nPane));
        return e && EntryKey(*e) == key(i);
    };
    m_pMgr->SetDisplayMode(4, 0, 0);

    // Each case builds on the panes filled before it: device 0 takes pane 2, device 1 pane 3,
    // device 2 pane 0 and device 3 pane 1. Then all four are busy and device 4 replaces device 3
    // in pane 1, so the order must not change.
    struct Case {
        int nSelect; // the pane selected before the double-click
        int nDevice;
        int nPane;   // where it must show
    } cases[] = {
        {2, 0, 2}, // the selected pane is free
        {2, 1, 3}, // busy: the next free pane after it, not pane 0
        {0, 2, 0},
        {0, 3, 1}, // the last free pane
        {1, 4, 1}, // none free: the selected pane's camera gives way
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nDevice);
        m_pMgr->SelectWnd(c.nSelect);
        m_bridge.InviteDeviceVideo(nLogin, key(c.nDevice), 1, 0, false);
        ASSERT_TRUE(PumpUntil([&] { return shownIn(c.nPane, c.nDevice); }, 30000));
        EXPECT_EQ(m_pMgr->SelectedWnd(), c.nPane);
    }
    // Only the selected pane gave way in the last case; the other three still show what they got
    // earlier.
    EXPECT_TRUE(shownIn(0, 2) && shownIn(2, 0) && shownIn(3, 1));

    // The PTZ panel's press goes to the selected pane: the camera just shown.
    EXPECT_EQ(m_pMgr->PlatformPtzDirection(1, 3, 4), 1);
    wz::CFrame f;
    ASSERT_TRUE(relay.WaitFor("PTZ", &f, 10000));
    // Pane 1 became the selected one with the last case, so the command must carry the key of
    // device 4, whose address ends in 14.
    EXPECT_EQ(f.Get("key"), key(4));
    EXPECT_EQ(f.GetInt("cmd"), 1);
}

TEST_F(RelayBridgeTest, BrokenRemoteDevInfoIsKeptAsBad)
{
    // The text stops in the middle of a tag, as a file does when writing it was cut short.
    WriteFileText(GetRemoteDevInfoPath(), "<DevList><RemodeDev");
    std::vector<SRemoteDevInfo> v;
    EXPECT_FALSE(LoadRemoteDevInfo(v));
    bool bKept = false;
    // The damaged file is to be set aside next to the original. Only the start of its name is
    // compared, so whatever follows ".bad" does not matter.
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(GetRemoteDevInfoPath()).parent_path()))
        bKept = bKept || e.path().filename().string().find("RemoteDevInfo.xml.bad") == 0;
    EXPECT_TRUE(bKept);
    // The close writes a whole file again (nothing shown: no devices).
    EXPECT_EQ(m_bridge.SaveRemoteDevInfo(), 1);
    EXPECT_TRUE(LoadRemoteDevInfo(v));
    EXPECT_TRUE(v.empty());
}

// ------------------------------------------------------- accounts
TEST_F(RelayBridgeTest, LostAccountIsQueuedOnceRetriedAndDeletedAccountsNeverAre)
{
    CRelaySim relay;
    CRelaySim::Options opt;
    opt.strPassword = PASS;
    opt.vecDevices = {Item(1, "192.0.2.10", "Gate", "02-00-00-00-00-01", 0, 1)};
    ASSERT_TRUE(relay.Start(opt));
    // The worker reads this clock from its own thread, hence the atomic. Moving it by hand lets
    // the test pass the 60000 interval without waiting for it.
    std::atomic<int64_t> nClock{1000000};
    // The worker as the main window starts it, posting to the hub.
    m_pRetry = std::make_unique<CRelayLoginRetry>(m_pHub.get(), m_bridge.ReloginQueue(),
                                                  [&] { return nClock.load(); }, 60000);
    m_pRetry->Start();
    const int nLogin = LogIn(relay.Port());
    ASSERT_GT(nLogin, 0);
    ASSERT_TRUE(PumpUntil([&] { return m_bridge.ListOf(nLogin) != nullptr; }));

    relay.DropClients();
    ASSERT_TRUE(PumpUntil([&] { return g_lstVssInfo.empty(); }, 30000));
    EXPECT_EQ(m_bridge.ReloginQueue().Size(), 1u);
    // Only address and port are filled in. That is enough for the queue to recognise the account,
    // so adding it again must leave one entry.
    _VSS_INFO same;
    same.IPAddr = "127.0.0.1";
    same.nPort = relay.Port();
    m_bridge.AddRelogin(&same);
    EXPECT_EQ(m_bridge.ReloginQueue().Size(), 1u);

    nClock += 60000;
    // The retry logs in anew, so the id is taken from the account list and not from nLogin, which
    // belongs to the lost session.
    ASSERT_TRUE(PumpUntil([&] { return g_lstVssInfo.size() == 1 && m_bridge.ListOf(g_lstVssInfo.front().nLoginId); },
                          10000));
    EXPECT_EQ(m_bridge.ReloginQueue().Size(), 0u);
    EXPECT_EQ(m_bridge.ListOf(g_lstVssInfo.front().nLoginId)->vecItems.size(), 1u);

    // Lost again, then deleted by the operator: it stays out.
    relay.DropClients();
    ASSERT_TRUE(PumpUntil([&] { return g_lstVssInfo.empty(); }, 30000));
    ASSERT_EQ(m_bridge.ReloginQueue().Size(), 1u);
    m_bridge.ForgetAccount(same);
    EXPECT_EQ(m_bridge.ReloginQueue().Size(), 0u);
    // Twice the interval has passed on the clock, and the 500 ms of real time let the worker wake
    // up and act on it. A login would show both at the server and in the account list.
    nClock += 120000;
    PumpUntil([] { return false; }, 500);
    EXPECT_EQ(relay.ClientCount(), 0);
    EXPECT_TRUE(g_lstVssInfo.empty());
}

TEST_F(RelayBridgeTest, LoginWhoseListCannotBeAskedForIsLoggedOutAndQueued)
{
    auto p = std::make_unique<_VSS_INFO>();
    p->nLoginId = 4711; // no such session
    p->IPAddr = "127.0.0.1";
    p->nPort = 1;
    // The login itself counts as good, but the request for the list fails for this id. The account
    // must then not stay in the list as if it were usable; it goes to the queue for a later try.
    m_bridge.OnVq2LoginResult(std::move(p), 0);
    EXPECT_TRUE(g_lstVssInfo.empty());
    EXPECT_EQ(m_bridge.ReloginQueue().Size(), 1u);
    EXPECT_EQ(m_bridge.OnVq2LoginFailed(nullptr), -1);
    m_bridge.OnVq2LoginResult(nullptr, 1);
    // Of the three calls above exactly one ends a worker, and the empty results are taken without
    // harm.
    EXPECT_EQ(m_window.nEnded, 1);
}

// ------------------------------------------------------- alarms
// A platform alarm with alarm linkage on makes its entry flash in the device
// tree: the bell on every second tick of the main window's blink, ten phase
// changes, then the entry's own picture; with linkage off it is only listed.
TEST_F(RelayBridgeTest, PlatformAlarmFlashesItsTreeItemWhenLinkageIsOn)
{
    CRelaySim relay;
    CRelaySim::Options opt;
    opt.strPassword = PASS;
    opt.vecDevices = {Item(1, "192.0.2.10", "Gate", "02-00-00-00-00-01", 0, 1),
                      Item(1, "192.0.2.11", "Yard", "02-00-00-00-00-01", 0, 2)};
    ASSERT_TRUE(relay.Start(opt));
    g_nFilterAlarm = 0;
    g_nAlarmAudioInfo = 0;
    CAlarmModule alarms(std::make_unique<CRecordingSoundSink>(), m_dir.Path());
    RegisterModule(alarms);
    // Unregisters the module on each way out of the test. Being declared after alarms, it is
    // destroyed before it, so the hub never reaches a module that is gone.
    struct SUnregister {
        CShellModule& module;
        ~SUnregister() { UnregisterModule(module); }
    } unregister{alarms};
    alarms.CreateAlarmList(nullptr);
    // The device tree is built once there is a group.
    g_lstDevGroupInfo.push_back({"Default", 1});
    struct SGroups {
        ~SGroups() { g_lstDevGroupInfo.clear(); }
    } groups;
    CDeviceListDlg panel;
    const int nLogin = LogIn(relay.Port());
    ASSERT_GT(nLogin, 0);
    ASSERT_TRUE(PumpUntil([&] { return m_bridge.ListOf(nLogin) && m_bridge.ListOf(nLogin)->vecItems.size() == 2; }));
    panel.RefreshTree();
    auto image = [&](const char* pszName) {
        const auto items = panel.Tree()->findItems(pszName, Qt::MatchExactly | Qt::MatchRecursive);
        // Exactly one match is required. A missing or doubled name gives -100, which is no
        // picture, so the checks that follow fail instead of reading the wrong item.
        return items.size() == 1 ? CDevTree::ItemImage(items.front()) : -100;
    };
    const int nGate = image("Gate");
    const int nYard = image("Yard");
    ASSERT_GE(nGate, 0);
    ASSERT_NE(nGate, CDevTree::IMG_BELL);
    wz::CFrame a("ALARM");
    a.Set("key", std::string("02-00-00-00-00-01:192.0.2.10")).Set("type", 14).Set("year", 2026).Set("month", 3);
    a.Set("day", 14).Set("hour", 10).Set("minute", 20).Set("second", 30);
    CReportCtrl* pRows = alarms.AlarmList()->List();

    // The return value is the number of clients reached: the one account that is logged in.
    ASSERT_EQ(relay.SendToClients(a), 1);
    ASSERT_TRUE(PumpUntil([&] { return pRows->GetItemCount() == 1; }));
    for (int i = 0; i < 3; ++i) {
        ShellPlatform().FlashPlatformAlarms();
        EXPECT_EQ(image("Gate"), nGate) << "linkage off: tick " << i;
    }

    ASSERT_EQ(alarms.ToggleAlarmLinkage(), 1);
    ASSERT_EQ(relay.SendToClients(a), 1);
    ASSERT_TRUE(PumpUntil([&] { return pRows->GetItemCount() == 2; }));
    EXPECT_EQ(pRows->GetItemText(0, 0), QStringLiteral("02-00-00-00-00-01:192.0.2.10"));
    std::vector<int> vecBell;
    for (int i = 0; i < 13; ++i) {
        ShellPlatform().FlashPlatformAlarms();
        vecBell.push_back(image("Gate") == CDevTree::IMG_BELL ? 1 : 0);
        EXPECT_EQ(image("Yard"), nYard) << "the other channel of the node stays";
    }
    // The bell shows on ticks 0, 2, 4, 6 and 8 and the entry's own picture in between, which makes
    // the ten phases. The last three ticks show that the flashing has ended and does not start
    // over.
    EXPECT_EQ(vecBell, (std::vector<int>{1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 0, 0, 0}));
    EXPECT_EQ(image("Gate"), nGate);
}

// ------------------------------------------------- lists and states
class RelayListTest : public RelayBridgeTest {
protected:
    _VSS_INFO& Account(int nLogin)
    {
        // Puts the record straight into the list with no login behind it, so these tests need no
        // network. Address and name are made from the id, which keeps the accounts distinct.
        _VSS_INFO v;
        v.nLoginId = nLogin;
        v.DevName = "Acc" + std::to_string(nLogin);
        v.IPAddr = "10.9.9." + std::to_string(nLogin);
        v.nPort = 9000;
        g_lstVssInfo.push_back(v);
        return g_lstVssInfo.back();
    }
    void Deliver(int nLogin, std::vector<_WZ_DEVICE_ITEM> items)
    {
        // The list points into the local vector and is valid only during the call, so the handler
        // has to copy whatever it wants to keep.
        _WZ_DEVICE_LIST list{items.data(), static_cast<int>(items.size())};
        m_bridge.OnWzDeviceList(&list, nLogin); // not the library's: its releases refuse
    }
};

TEST_F(RelayListTest, MergeFiltersAndKeepsStates)
{
    Account(1);
    Account(2);
    Deliver(1, {Item(1, "10.1.1.1", "Cam", "MM", 0, 1), Item(1, "10.1.1.2", "Mine", LOCAL_MAC, 0, 2),
                Item(1, "", "NoAddress", "MM", 0, 3), Item(4, "10.1.1.3", "Channel-1", "MM", 0, 4)});
    ASSERT_NE(m_bridge.ListOf(1), nullptr);
    EXPECT_EQ(m_bridge.ListOf(1)->vecItems.size(), 3u);
    // The same device through another account is left out there.
    Deliver(2, {Item(1, "10.1.1.1", "Cam", "MM", 0, 1), Item(1, "10.2.2.2", "Other", "MM", 0, 2)});
    EXPECT_EQ(m_bridge.ListOf(2)->vecItems.size(), 1u);

    // 3 is set by hand because Item delivers 1: after the next list, a kept state reads 3 and a
    // fresh entry reads 1.
    m_bridge.ListOf(1)->vecItems[0].nState = 3;
    m_bridge.ListOf(1)->vecItems[2].nState = 3;
    // A renamed camera keeps its state; a renamed recorder channel is new.
    Deliver(1, {Item(1, "10.1.1.1", "Cam renamed", "MM", 0, 1), Item(4, "10.1.1.3", "Channel-2", "MM", 0, 4)});
    ASSERT_EQ(m_bridge.ListOf(1)->vecItems.size(), 2u);
    EXPECT_EQ(m_bridge.ListOf(1)->vecItems[0].nState, 3);
    EXPECT_EQ(m_bridge.ListOf(1)->vecItems[1].nState, 1);

    // A list for nobody changes nothing.
    Deliver(99, {Item(1, "10.7.7.7", "X", "MM", 0, 1)});
    EXPECT_EQ(m_bridge.ListOf(99), nullptr);

    // The user-id look-up: top-level MACs only, never our own.
    EXPECT_EQ(CRelayBridge::OnWzGetUserId("MM:10.1.1.1", 0, 0, &m_bridge), 1);
    EXPECT_EQ(CRelayBridge::OnWzGetUserId((std::string(LOCAL_MAC) + ":1.1.1.1").c_str(), 0, 0, &m_bridge), 0);
    EXPECT_EQ(CRelayBridge::OnWzGetUserId("ZZ:10.1.1.1", 0, 0, &m_bridge), 0);
    // The last argument is the bridge that the static callback works for; without one it answers
    // 0, the same as for an unknown MAC.
    EXPECT_EQ(CRelayBridge::OnWzGetUserId("MM:10.1.1.1", 0, 0, nullptr), 0);
}

TEST_F(RelayListTest, DeviceStatesFollowTheTable)
{
    Account(1);
    Deliver(1, {Item(1, "10.1.1.1", "Cam", "MM", 0, 1, 0)});
    auto state = [&] { return m_bridge.ListOf(1)->vecItems[0].nState; };
    // The steps run on one entry that starts at 0, so each result depends on the one before. A 2
    // gives 3 from any state met here, and 3 brings it back to 1. The unknown 9 changes nothing,
    // and 1 lifts an entry from 0 but leaves 3 alone.
    struct Step {
        int nReceived, nAfter;
    } steps[] = {{1, 1}, {2, 3}, {3, 1}, {0, 0}, {2, 3}, {9, 3}, {1, 3}};
    for (const Step& s : steps) {
        _WZ_DEVICE_STATE st{};
        wz::CopyField(st.szKey, sizeof st.szKey, "MM:10.1.1.1");
        m_bridge.OnWzDeviceState(&st, s.nReceived);
        EXPECT_EQ(state(), s.nAfter) << "after " << s.nReceived;
    }
    _WZ_DEVICE_STATE other{};
    wz::CopyField(other.szKey, sizeof other.szKey, "MM:10.1.1.99");
    // The key belongs to no entry. A received 0 would be visible as state 0, so the 3 that remains
    // shows that nobody else's state was touched.
    m_bridge.OnWzDeviceState(&other, 0);
    EXPECT_EQ(state(), 3);
}

TEST_F(RelayListTest, CascadeCheck)
{
    _USER_INFO u;
    u.UserName = "Viewer";
    u.Password = "secret";
    g_lstUserInfo.push_back(u);
    const std::string strDigest = MD5HexUpper("secret");
    // 0 accepts the login and 1 refuses it. User name and digest are both compared without regard
    // to case, which the lower-case pair below checks as well.
    EXPECT_EQ(m_bridge.OnWzCheckCascadeLogin("VIEWER", strDigest.c_str()), 0);
    std::string strLower = strDigest;
    for (char& c : strLower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(m_bridge.OnWzCheckCascadeLogin("viewer", strLower.c_str()), 0);
    EXPECT_EQ(m_bridge.OnWzCheckCascadeLogin("viewer", MD5HexUpper("wrong").c_str()), 1);
    EXPECT_EQ(m_bridge.OnWzCheckCascadeLogin("nobody", strDigest.c_str()), 1);
    EXPECT_EQ(m_bridge.OnWzCheckCascadeLogin("viewer", ""), 1);
    EXPECT_EQ(m_bridge.OnWzCheckCascadeLogin(nullptr, nullptr), 1);
    // A node at the top of an account's list refuses every cascade.
    Account(1);
    Deliver(1, {Item(3, "10.1.1.1", "Node", "MM", 0, 1)});
    // The same name and digest were accepted above, so the refusal comes from the node in the list
    // and not from the user check.
    EXPECT_EQ(m_bridge.OnWzCheckCascadeLogin("VIEWER", strDigest.c_str()), 1);
    g_lstUserInfo.pop_back();
}

TEST_F(RelayListTest, NodeAnswerThroughThePlatform)
{
    CRelaySim relay;
    CRelaySim::Options opt;
    opt.strPassword = PASS;
    ASSERT_TRUE(relay.Start(opt));
    ASSERT_GT(WZ_Login("127.0.0.1", relay.Port(), "admin", PASS), 0);
    {
        std::lock_guard lock(g_csDevInfo);
        _DEV_INFO d;
        d.DevName = "Cam";
        d.DevType = DEV_TYPE_CAMERA;
        d.IPAddr = "10.0.0.1";
        g_lstDevInfo.push_back(d);
        // The same record is reused with another name and type. Of the two devices only the camera
        // is reported, so the answer counts 1.
        d.DevName = "Wall";
        d.DevType = DEV_TYPE_DECODER;
        g_lstDevInfo.push_back(d);
    }
    wz::CFrame ask("DEVLIST");
    ask.Set("sid", 5);
    ASSERT_EQ(relay.SendToClients(ask), 1);
    wz::CFrame r;
    // WaitFor gets just 10 ms for each try, inside the pump, so the event loop keeps turning and
    // the program can put its answer together meanwhile.
    ASSERT_TRUE(PumpUntil([&] { return relay.WaitFor("DEVLIST_RSP", &r, 10); }, 30000));
    EXPECT_EQ(r.GetInt("count"), 1);
    EXPECT_EQ(r.strData.size(), sizeof(_WZ_DEVICE_ITEM));
}

} // namespace
