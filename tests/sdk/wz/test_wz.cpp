// The relay library against the platform simulator on loopback: logins,
// invitations answered by the platform, node requests answered by the
// client, alarms, lost accounts, cascade logins and the record release rules.
#include "sdk/wz/WZ.h"
#include "sdk/wz/WzProtocol.h"
#include "tools/relaysim/CRelaySim.h"

#include "compat/Post.h"
#include "support/PumpUntil.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <sys/socket.h>
#include <unistd.h>

#include <sys/ioctl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Exercises the relay library in both of its roles. As a client it sends invitations, CRelaySim
// answers as the platform, results reach CWindow as posted events on the UI thread and media data
// goes straight to registered callbacks. As a node it receives requests as the same kind of
// events, and m_onMessage answers them with the WZ_Rsp and WZ_Report calls. The test body itself
// runs on the UI thread, so a wait that depends on a message must pump events through PumpUntil; a
// plain blocking wait would keep the handlers from running.
const char* kPassword = "E1DB6F0379E148A24BE84916D1457BD0";
const char* kKey = "00-11-22-33-44-55:10.0.0.7";

// What a handler saw of one message.
struct CGot {
    unsigned nMsg = 0;
    intptr_t lParam = 0;
    // Once event() has returned, this address may belong to a freed record. Tests may hand it to
    // WZ_Delete to see it refused, but must not read through it.
    void* pRecord = nullptr;
    std::string strKey;
    int nChannel = 0;
    // The one number worth checking in a message, whatever its kind: an item count, an alarm type,
    // a result, a file length or a control value.
    int nCount = 0;
    std::string strText;
};

// The main window's part: takes each relay message on the UI thread, copies
// what the test checks, and releases the records as the handlers must.
class CWindow : public QObject {
public:
    CWindow() { RegisterPostTarget(this); }
    // When false, event() releases nothing and the posted event has to free the records itself.
    bool m_bRelease = true;
    std::vector<CGot> m_vecGot;
    // Runs inside event() before the records are released and before the message is added to
    // m_vecGot. A handler may therefore read the record, but Find does not see the message yet.
    std::function<void(const CGot&, void* pRecord)> m_onMessage;

    // Gives the first message of this number. The pointer leads into m_vecGot, so it holds only
    // until another message is pumped in or the vector is cleared. No lock is needed, as event()
    // fills the vector on the UI thread, where the tests read it.
    const CGot* Find(unsigned nMsg) const
    {
        for (const auto& g : m_vecGot)
            if (g.nMsg == nMsg)
                return &g;
        return nullptr;
    }

    bool event(QEvent* e) override
    {
        // Qt sends a QObject other events too; only posted relay messages carry the two parameters
        // that the cast below relies on.
        if (e->type() != CPostedEvent::EventType())
            return QObject::event(e);
        auto* p = static_cast<CPostedEvent*>(e);
        EXPECT_TRUE(IsUiThread());
        CGot g;
        g.nMsg = p->Message();
        g.lParam = p->LParam();
        void* pRec = reinterpret_cast<void*>(p->WParam());
        g.pRecord = pRec;
        // A second allocation that some records point to. It is remembered here because it has to
        // be released separately from the record.
        void* pInner = nullptr;
        switch (g.nMsg) {
        case WM_WZ_DEVICE_LIST: {
            auto* r = static_cast<_WZ_DEVICE_LIST*>(pRec);
            g.nCount = r->nCount;
            // Joins the names with a closing ';' each, so the two devices of the fixture give
            // "gate;hall-2;".
            for (int i = 0; i < r->nCount; ++i)
                g.strText += std::string(r->pItems[i].szName) + ";";
            pInner = r->pItems;
            break;
        }
        case WM_WZ_OPEN_VIDEO: {
            auto* r = static_cast<_WZ_OPEN_VIDEO*>(pRec);
            g.strKey = r->head.szKey;
            g.nChannel = r->head.nChannel;
            g.strText = reinterpret_cast<const char*>(r->video);
            break;
        }
        // The one message here with two independent records: the key in WParam and the alarm in
        // LParam. The alarm is released in this case, the key by the common code below.
        case WM_WZ_ALARM:
            g.strKey = static_cast<const char*>(pRec);
            g.nCount = reinterpret_cast<_WZ_ALARM_INFO*>(p->LParam())->nType;
            g.strText = reinterpret_cast<_WZ_ALARM_INFO*>(p->LParam())->szInfo;
            if (m_bRelease) {
                EXPECT_EQ(WZ_Delete(reinterpret_cast<void*>(p->LParam()), 1), 0);
            }
            break;
        case WM_WZ_REPLAY_SEARCH_RESULT: {
            auto* r = static_cast<_WZ_REPLAY_SEARCH_RESULT*>(pRec);
            g.nCount = r->nFileCount;
            // A search result may come without a list; a null pointer becomes empty text, as
            // std::string cannot take one.
            g.strText = r->pszList ? r->pszList : "";
            pInner = r->pszList;
            break;
        }
        case WM_WZ_REPLAY_SEARCH_BY_DATE_RESULT: {
            auto* r = static_cast<_WZ_RECORD_DAY*>(pRec);
            // The map holds one character for each minute of the day and is copied by length, not
            // up to a terminator. The copy must be made now, because the map is released below.
            g.strText = std::string(r->pMap, WZ_MINUTES_PER_DAY);
            pInner = r->pMap;
            break;
        }
        case WM_WZ_REPLAY_START_RESULT:
            g.nCount = static_cast<_WZ_REPLAY_START_RESULT*>(pRec)->nResult;
            g.strText = static_cast<_WZ_REPLAY_START_RESULT*>(pRec)->szPath;
            break;
        // These three messages share one record type, so a path and a file length are taken from
        // each.
        case WM_WZ_REPLAY_STOPPED:
        case WM_WZ_DLOAD_START_RESULT:
        case WM_WZ_DLOAD_STOPPED:
            g.strText = static_cast<_WZ_FILE_NOTICE*>(pRec)->szPath;
            g.nCount = static_cast<int>(static_cast<_WZ_FILE_NOTICE*>(pRec)->nFileLength);
            break;
        case WM_WZ_PRESET_LIST:
            g.strText = static_cast<_WZ_PRESET_REQ*>(pRec)->szText;
            break;
        case WM_WZ_REPLAY_CONTROL:
        case WM_WZ_REPLAY_SEEK:
        case WM_WZ_REPLAY_SPEED:
            g.nCount = static_cast<_WZ_REPLAY_CONTROL*>(pRec)->nValue;
            g.strText = static_cast<_WZ_REPLAY_CONTROL*>(pRec)->szPath;
            break;
        case WM_WZ_REPLAY_CONTROL_BY_DATE:
        case WM_WZ_REPLAY_SEEK_BY_DATE:
        case WM_WZ_REPLAY_SPEED_BY_DATE:
            g.nCount = static_cast<_WZ_REPLAY_CONTROL_BY_DATE*>(pRec)->nValue;
            break;
        // WParam is the key that the answer has to name and LParam is the password to check.
        // Neither is passed to WZ_Delete.
        case WM_WZ_CHECK_CASCADE:
            g.strKey = static_cast<const char*>(pRec);
            g.strText = reinterpret_cast<const char*>(p->LParam());
            break;
        default:
            break;
        }
        // Must come before the release below, since handlers read the record through pRec.
        if (m_onMessage)
            m_onMessage(g, pRec);
        // Kind 2 releases the buffer inside a record and kind 1 the record. Both must be known to
        // the library at this point, or the expected 0 would be -1. The pointers of a cascade
        // check are not the handler's to release.
        if (m_bRelease && pRec && g.nMsg != WM_WZ_CHECK_CASCADE) {
            if (pInner) {
                EXPECT_EQ(WZ_Delete(pInner, 2), 0);
            }
            EXPECT_EQ(WZ_Delete(pRec, 1), 0);
        }
        m_vecGot.push_back(g);
        return true;
    }
};

// Builds one device entry with a fixed MAC and state 1. The braces zero the record first, so the
// fields not set here are 0 rather than leftover memory.
_WZ_DEVICE_ITEM Item(int nType, const char* pszAddress, const char* pszName)
{
    _WZ_DEVICE_ITEM it{};
    it.nType = nType;
    std::strcpy(it.szAddress, pszAddress);
    std::strcpy(it.szName, pszName);
    std::strcpy(it.szMac, "00-11-22-33-44-55");
    it.nState = 1;
    return it;
}

// Waits for a frame the simulator received while the UI thread keeps
// handling messages (the client's handlers answer on it).
bool WaitForFrame(CRelaySim& sim, const std::string& strVerb, wz::CFrame* pOut)
{
    // Each round waits only briefly in the simulator and then lets events run. One long WaitFor
    // would block the very thread whose handler has to send the awaited frame.
    return PumpUntil([&] { return sim.WaitFor(strVerb, pOut, 1); });
}

class RelayTest : public ::testing::Test {
protected:
    // The simulator has to listen before a login, and the window has to be set before the first
    // message is posted; without a window nothing is posted.
    void SetUp() override
    {
        CRelaySim::Options opt;
        opt.strPassword = kPassword;
        opt.vecDevices = {Item(1, "10.0.0.7", "gate"), Item(0, "10.0.0.8", "hall-2")};
        ASSERT_TRUE(m_sim.Start(opt));
        WZ_Init();
        WZ_SetMsgWnd(&m_wnd);
    }
    void TearDown() override
    {
        // The library goes down while the simulator and the window still exist, so it is not left
        // posting to a destroyed window.
        WZ_Release();
        m_sim.Stop();
    }
    // Blocks the UI thread until the answer is in. That works because the simulator answers
    // without a handler of m_wnd. A good login gives a positive id, a failed one 0.
    int Login() { return WZ_Login("127.0.0.1", m_sim.Port(), "admin", kPassword); }

    CRelaySim m_sim;
    CWindow m_wnd;
};

// The records are fixed layouts: a device list, for example, travels as raw _WZ_DEVICE_ITEM
// records in the frame data, so a changed size would shift every item after the first. Records
// that hold a pointer are checked by the pointer's offset, as their full size depends on the
// pointer width.
TEST(RelayRecords, KeepTheirLayouts)
{
    struct Case {
        const char* pszName;
        size_t nSize;
        size_t nExpected;
    } cases[] = {
        {"_WZ_DEVICE_ITEM", sizeof(_WZ_DEVICE_ITEM), 360},
        {"_WZ_REPLAY_HEAD", sizeof(_WZ_REPLAY_HEAD), 48},
        {"_WZ_VIDEO_REQ", sizeof(_WZ_VIDEO_REQ), 52},
        {"_WZ_OPEN_VIDEO", sizeof(_WZ_OPEN_VIDEO), 860},
        {"_WZ_REPLAY_SEARCH_REQ", sizeof(_WZ_REPLAY_SEARCH_REQ), 144},
        {"_WZ_REPLAY_BYDATE_REQ", sizeof(_WZ_REPLAY_BYDATE_REQ), 68},
        {"_WZ_REPLAY_REQ", sizeof(_WZ_REPLAY_REQ), 316},
        {"_WZ_REPLAY_FRAME_INFO", sizeof(_WZ_REPLAY_FRAME_INFO), 24},
        {"_WZ_ALARM_INFO", sizeof(_WZ_ALARM_INFO), 168},
        {"_WZ_REPLAY_START_RESULT.szPath", offsetof(_WZ_REPLAY_START_RESULT, szPath), 868},
        {"_WZ_REPLAY_SEARCH_RESULT.pszList", offsetof(_WZ_REPLAY_SEARCH_RESULT, pszList), 56},
        {"_WZ_RECORD_DAY.pMap", offsetof(_WZ_RECORD_DAY, pMap), 56},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.nSize, c.nExpected) << c.pszName;
}

TEST(RelayProtocol, FramesRoundTripAndRefuseGarbage)
{
    wz::CFrame f("VIDEO_OPEN");
    // The value contains a space, '=', '%' and a line break, which the header text uses itself. It
    // survives only if the encoder escapes them and the decoder turns them back.
    f.Set("key", std::string("00-11:10.0.0.1 x=y%\n")).Set("ch", 3);
    // The explicit length is needed because the data begins with a zero byte, where a C string
    // would end at once.
    f.strData = std::string("\0\1\2", 3);
    std::string strBytes = wz::EncodeFrame(f);
    wz::CFrame g;
    // The encoded frame starts with a four-byte length, which DecodeBody does not expect, so it is
    // cut off first.
    ASSERT_TRUE(wz::DecodeBody(strBytes.substr(4), g));
    EXPECT_EQ(g.strVerb, "VIDEO_OPEN");
    EXPECT_EQ(g.Get("key"), "00-11:10.0.0.1 x=y%\n");
    EXPECT_EQ(g.GetInt("ch"), 3);
    EXPECT_EQ(g.strData, f.strData);

    // Each entry breaks one rule: nothing at all, no verb, no line end, a field without '=', an
    // escape cut short, an escape that is not hexadecimal, a stray second word, and a control
    // character in the verb.
    for (const char* psz : {"", "\n", "no-newline", "VERB k\n", "VERB k=%4\n", "VERB k=%zz\n", "VE RB\n", "V\x01\n"})
        EXPECT_FALSE(wz::DecodeBody(psz, g)) << psz;
    // Both fields decode as text and fail only as numbers: 12x has a trailing letter, and
    // 99999999999 is above 2147483647, the largest 32-bit int.
    ASSERT_TRUE(wz::DecodeBody("V n=12x big=99999999999\n", g));
    EXPECT_EQ(g.GetInt("n", -7), -7); // ill-formed numbers give the default
    EXPECT_EQ(g.GetInt("big", -7), -7);
}

// A peer that reads nothing holds a sender inside its send; ending the
// connection must not wait for that send (a platform that drops a client it
// streams to would otherwise hang until the client read everything).
TEST(RelayProtocol, ShutdownEndsASendThePeerNeverReads)
{
    int nPort = 0;
    // Port 0 lets the system choose a free port, which comes back in nPort, so parallel runs do
    // not collide.
    const int fdListen = wz::ListenTcp("127.0.0.1", 0, &nPort);
    ASSERT_GE(fdListen, 0);
    const int fdClient = wz::ConnectTcp("127.0.0.1", nPort, 15000);
    ASSERT_GE(fdClient, 0);
    const int fdPeer = wz::AcceptTcp(fdListen, 15000);
    ::close(fdListen);
    ASSERT_GE(fdPeer, 0);
    // Small buffers at both ends make sure that the sender fills them and blocks.
    const int nSmall = 64 * 1024;
    ::setsockopt(fdClient, SOL_SOCKET, SO_SNDBUF, &nSmall, sizeof nSmall);
    ::setsockopt(fdPeer, SOL_SOCKET, SO_RCVBUF, &nSmall, sizeof nSmall);
    wz::CSocket client(fdClient);
    wz::CSocket peer(fdPeer);

    // Far more than both buffers hold: the send cannot end by itself.
    wz::CFrame big("FRAME");
    // Stays 1024 bytes below the limit to leave room for the header, so that the frame is not
    // refused for its size before anything is sent.
    big.strData.assign(wz::MAX_FRAME - 1024, 'x');
    std::promise<bool> sent;
    std::thread th([&] { sent.set_value(client.Send(big)); });
    // Bytes at the peer: the sender is inside its send.
    int nPending = 0;
    // FIONREAD gives the number of unread bytes at the peer. More than zero proves that the send
    // has begun, and as nobody reads, it is still in progress when Shutdown is called.
    ASSERT_TRUE(PumpUntil([&] { return ::ioctl(fdPeer, FIONREAD, &nPending) == 0 && nPending > 0; }));

    // Runs on its own thread so that a Shutdown that blocks fails the check below instead of
    // hanging the test.
    auto shut = std::async(std::launch::async, [&] { client.Shutdown(); });
    const bool bPrompt = shut.wait_for(std::chrono::seconds(15)) == std::future_status::ready;
    if (!bPrompt) {
        // Let the send finish so the test can end.
        wz::CFrame f;
        // Reading at the peer makes room for the sender, so Send returns and Shutdown can go on.
        // Without this the test would hang, because the future of std::async waits for its task
        // when it is destroyed.
        while (shut.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
            peer.Receive(f, 100);
    }
    EXPECT_TRUE(bPrompt) << "the end of the connection waited for the send";
    auto fut = sent.get_future();
    th.join();
    // A send that was broken off must not be reported as done, and the socket takes no further
    // frame after the shutdown.
    EXPECT_FALSE(fut.get());
    EXPECT_FALSE(client.Send(wz::CFrame("AFTER")));
}

TEST_F(RelayTest, LoginNeedsTheRightCredential)
{
    // A wrong password and an address that cannot be parsed give the same result, 0; the caller
    // cannot tell them apart by it.
    EXPECT_EQ(WZ_Login("127.0.0.1", m_sim.Port(), "admin", "0000"), 0);
    EXPECT_EQ(WZ_Login("not-an-address", m_sim.Port(), "admin", kPassword), 0);
    int nId = Login();
    EXPECT_GT(nId, 0);
    EXPECT_EQ(WZ_IsInnerIp(nId), 0);
    EXPECT_EQ(WZ_LoginOut(nId), 1);
    // The id is dropped together with the login, so an invitation that uses it is refused with 0.
    EXPECT_EQ(WZ_InviteDeviceList(nId), 0); // gone after the logout
}

// A platform that announces its login answer and then sends it a byte every
// 300 ms (each byte well within any per-read wait): the login gives up once
// the answer's one deadline passes, and a caller that stops breaks it off
// at once.
TEST(RelayLogin, ADrippingPlatformNeitherHoldsNorBlocksTheLogin)
{
    CRelaySim sim;
    CRelaySim::Options opt;
    opt.strPassword = kPassword;
    opt.nDripLoginMs = 300; // the whole answer would take 30 s
    ASSERT_TRUE(sim.Start(opt));
    WZ_Init();
    using namespace std::chrono;
    auto t0 = steady_clock::now();
    EXPECT_EQ(WZ_Login("127.0.0.1", sim.Port(), "admin", kPassword), 0);
    const auto nMs = duration_cast<milliseconds>(steady_clock::now() - t0).count();
    // The limit lies well below the 30 s of the whole answer. A login that restarted its wait with
    // every byte would get one each 300 ms and run on past it.
    EXPECT_LT(nMs, 10000) << "the login waited per byte, not per answer";

    std::atomic<bool> bStop{false};
    // A lambda without captures converts to a plain function pointer, so the flag has to travel
    // through the user pointer. A result of 1 asks the login to stop.
    auto fnStopped = [](void* p) { return static_cast<std::atomic<bool>*>(p)->load() ? 1 : 0; };
    // The thread notes its own end time, so the measurement does not include the time this thread
    // needs to wake up and join.
    std::promise<steady_clock::time_point> ended;
    std::thread th([&] {
        EXPECT_EQ(WZ_LoginEx("127.0.0.1", sim.Port(), "admin", kPassword, fnStopped, &bStop), 0);
        ended.set_value(steady_clock::now());
    });
    // WaitFor takes the frame it finds, so this first wait removes the LOGIN of the login that has
    // already given up. Only the second wait shows that the thread's login has reached the
    // platform.
    ASSERT_TRUE(sim.WaitFor("LOGIN", nullptr, 15000));
    ASSERT_TRUE(sim.WaitFor("LOGIN", nullptr, 15000)); // the second login is waiting for its answer
    // Taken just before the flag is set, so the limit of 1000 ms covers only the reaction to the
    // stop.
    t0 = steady_clock::now();
    bStop = true;
    const auto tEnded = ended.get_future().get();
    th.join();
    EXPECT_LT(duration_cast<milliseconds>(tEnded - t0).count(), 1000) << "the login was not broken off";
    WZ_Release();
    sim.Stop();
}

TEST_F(RelayTest, DeviceListArrivesAsAMessageWhoseRecordsAreReleasedOnce)
{
    int nId = Login();
    ASSERT_GT(nId, 0);
    EXPECT_EQ(WZ_InviteDeviceList(nId), 1);
    ASSERT_TRUE(PumpUntil([&] { return m_wnd.Find(WM_WZ_DEVICE_LIST); }));
    const CGot* g = m_wnd.Find(WM_WZ_DEVICE_LIST);
    // The second message parameter carries the login id, which tells a client with several logins
    // whose list this is.
    EXPECT_EQ(g->lParam, nId);
    EXPECT_EQ(g->nCount, 2);
    EXPECT_EQ(g->strText, "gate;hall-2;");
    // event() has already released this record, so the library no longer knows the address and
    // answers -1 instead of freeing it twice.
    EXPECT_EQ(WZ_Delete(g->pRecord, 1), -1); // a second release is refused
    EXPECT_EQ(WZ_Delete(nullptr, 1), -1);
}

TEST_F(RelayTest, RecordsOfUnhandledMessagesAreFreedWithTheEvent)
{
    m_wnd.m_bRelease = false;
    int nId = Login();
    ASSERT_GT(nId, 0);
    WZ_InviteDeviceList(nId);
    ASSERT_TRUE(PumpUntil([&] { return m_wnd.Find(WM_WZ_DEVICE_LIST); }));
    // The handler kept nothing; the event released both records (the leak
    // checker would report them otherwise), so they are no longer known.
    EXPECT_EQ(WZ_Delete(m_wnd.Find(WM_WZ_DEVICE_LIST)->pRecord, 1), -1);

    // Without a window nothing is posted and nothing leaks.
    WZ_SetMsgWnd(nullptr);
    WZ_InviteDeviceList(nId);
    // One frame for each of the two invitations. The second wait shows that the request still goes
    // out when no window is set.
    EXPECT_TRUE(m_sim.WaitFor("DEVLIST", nullptr, 3000));
    EXPECT_TRUE(m_sim.WaitFor("DEVLIST", nullptr, 3000));
}

// Filled by the callback and read by the test, hence the mutex. bOffUiThread starts true and one
// call on the UI thread is enough to clear it for good.
struct CFrames {
    std::mutex mtx;
    std::vector<std::string> vecData;
    std::vector<int> vecSeq;
    std::atomic<bool> bOffUiThread{true};
};

// Stores each frame by its length, since the data need not end in a zero byte, and its sequence
// number, or -1 if the frame came without info. The CFrames behind pUser must outlive the
// registration.
int OnRealData(int, const char*, int, int nKind, const unsigned char* pData, int nLen,
               const _WZ_REPLAY_FRAME_INFO* pInfo, void* pUser)
{
    auto* p = static_cast<CFrames*>(pUser);
    if (IsUiThread())
        p->bOffUiThread = false;
    std::lock_guard lock(p->mtx);
    p->vecData.emplace_back(reinterpret_cast<const char*>(pData), nLen);
    p->vecSeq.push_back(pInfo ? pInfo->nSequence : -1);
    return 1;
}

TEST_F(RelayTest, InvitedLiveVideoOpensAndItsFramesReachTheCallbackOnTheLibraryThread)
{
    int nId = Login();
    ASSERT_GT(nId, 0);
    CFrames frames;
    // Registered before the invitation so that no early frame is missed. Key, stream and channel
    // have to match the invitation's, because they decide which receiver gets the frames.
    WZ_SetRealDataCallback(OnRealData, kKey, 1, 0, &frames);
    EXPECT_EQ(WZ_InviteDeviceVideo(nId, kKey, 1, 0), 1);
    ASSERT_TRUE(PumpUntil([&] { return m_wnd.Find(WM_WZ_OPEN_VIDEO); }));
    const CGot* g = m_wnd.Find(WM_WZ_OPEN_VIDEO);
    EXPECT_EQ(g->strKey, kKey);
    EXPECT_EQ(g->strText, "H264 352x288");
    // Locks only inside the check, so the library thread can add frames between two rounds; a lock
    // held around the whole wait would keep it out and the count would never reach 3.
    ASSERT_TRUE(PumpUntil([&] {
        std::lock_guard lock(frames.mtx);
        return frames.vecData.size() == 3;
    }));
    {
        std::lock_guard lock(frames.mtx);
        EXPECT_EQ(frames.vecData.front(), "frame-1");
        // The three numbers in order also show that no frame was lost, doubled or swapped on the
        // way.
        EXPECT_EQ(frames.vecSeq, (std::vector<int>{1, 2, 3}));
    }
    EXPECT_TRUE(frames.bOffUiThread);

    // After the close no frame reaches the old receiver.
    EXPECT_EQ(WZ_InviteCloseDeviceVideo(nId, kKey, 1, 0), 1);
    EXPECT_TRUE(m_sim.WaitFor("VIDEO_CLOSE_INVITE", nullptr, 3000));
    // Opens the same video again without a new registration. The close has removed the receiver,
    // so the count must stay at 3 although the platform streams once more.
    WZ_InviteDeviceVideo(nId, kKey, 1, 0);
    ASSERT_TRUE(PumpUntil([&] { return m_wnd.m_vecGot.size() >= 2; }));
    // The open message can arrive ahead of its frames, so this leaves them time to reach a
    // receiver that should be gone.
    std::this_thread::sleep_for(50ms);
    std::lock_guard lock(frames.mtx);
    EXPECT_EQ(frames.vecData.size(), 3u);
}

// Marks the start and the end of one callback, so the test can unregister in between.
struct CSlowReceiver {
    std::atomic<bool> bInside{false};
    std::atomic<bool> bDone{false};
};

// Stays inside the first call for 150 ms, long enough for the test to unregister during it. Calls
// after that return at once and add no delay.
int OnSlowData(int, const char*, int, int, const unsigned char*, int, const _WZ_REPLAY_FRAME_INFO*, void* pUser)
{
    auto* p = static_cast<CSlowReceiver*>(pUser);
    if (p->bDone)
        return 1;
    p->bInside = true;
    std::this_thread::sleep_for(150ms);
    p->bDone = true;
    return 1;
}

TEST_F(RelayTest, UnregisteringWaitsForACallInProgress)
{
    int nId = Login();
    ASSERT_GT(nId, 0);
    auto* pRecv = new CSlowReceiver;
    WZ_SetRealDataCallback(OnSlowData, kKey, 0, 0, pRecv);
    WZ_InviteDeviceVideo(nId, kKey, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return pRecv->bInside.load(); }));
    // Must not return while OnSlowData is still running for this receiver. An early return would
    // leave bDone false, and the delete below would free memory that the callback is about to
    // write.
    WZ_SetRealDataCallback(nullptr, kKey, 0, 0, nullptr);
    EXPECT_TRUE(pRecv->bDone); // the receiver may be freed now
    delete pRecv;
}

TEST_F(RelayTest, ALostAccountIsReportedWithItsLoginId)
{
    int nId = Login();
    ASSERT_GT(nId, 0);
    // The login can return before the simulator has counted the client; dropping clients at that
    // moment might miss it and no loss would follow.
    ASSERT_TRUE(PumpUntil([&] { return m_sim.ClientCount() == 1; }));
    m_sim.DropClients();
    ASSERT_TRUE(PumpUntil([&] { return m_wnd.Find(WM_WZ_ACCOUNT_LOST); }));
    EXPECT_EQ(m_wnd.Find(WM_WZ_ACCOUNT_LOST)->lParam, nId);
    EXPECT_EQ(WZ_InviteDeviceList(nId), 0);
    // A logout is not a loss.
    int nId2 = Login();
    ASSERT_GT(nId2, 0);
    WZ_LoginOut(nId2);
    // Delivers what the logout may have posted, so that a false report of a loss would be in the
    // count below.
    QCoreApplication::processEvents();
    int nLost = 0;
    // Counts the entries instead of using Find, which would stop at the loss from DropClients and
    // could not show a second one.
    for (const auto& g : m_wnd.m_vecGot)
        nLost += g.nMsg == WM_WZ_ACCOUNT_LOST ? 1 : 0;
    EXPECT_EQ(nLost, 1);
}

// Collects what the three playback callbacks deliver. They write under mtx, and the test locks it
// before it compares.
struct CReplayData {
    std::mutex mtx;
    std::string strReplay;
    std::string strDownload;
    std::string strDay;
    int nDayParams = 0;
};

int OnReplay(int, const char*, int, int, int, const unsigned char* pData, int nLen, const _WZ_REPLAY_FRAME_INFO*,
             const char*, void* pUser)
{
    auto* p = static_cast<CReplayData*>(pUser);
    std::lock_guard lock(p->mtx);
    // The ';' after each frame keeps the borders visible, so frames that were joined or split
    // would change the expected text.
    p->strReplay += std::string(reinterpret_cast<const char*>(pData), nLen) + ";";
    return 1;
}

int OnDownload(int, const char*, int, int, int, const unsigned char* pData, int nLen, int64_t nOffset, int64_t,
               const char*, void* pUser)
{
    auto* p = static_cast<CReplayData*>(pUser);
    std::lock_guard lock(p->mtx);
    // A chunk counts only if it starts where the last one ended. With 10 bytes stored, one at
    // offset 10 is added and one at 12 or 0 is dropped, so a gap or a repeat makes the final text
    // wrong.
    if (static_cast<int64_t>(p->strDownload.size()) == nOffset)
        p->strDownload.append(reinterpret_cast<const char*>(pData), nLen);
    return 1;
}

int OnByDate(int, const char*, int, int, int, const unsigned char* pData, int nLen, const _WZ_REPLAY_FRAME_INFO*,
             const unsigned char* pVideo, const unsigned char*, int nParam, int, int, void* pUser)
{
    auto* p = static_cast<CReplayData*>(pUser);
    std::lock_guard lock(p->mtx);
    p->strDay += std::string(reinterpret_cast<const char*>(pData), nLen) + ";";
    // The video parameters count only when nParam is set. The test expects this for one of the
    // three frames, so parameters repeated with each frame would fail it.
    if (nParam && pVideo && std::string(reinterpret_cast<const char*>(pVideo)) == "H264 352x288")
        ++p->nDayParams;
    return 1;
}

TEST_F(RelayTest, SearchReplayAndDownloadOfPlatformRecordings)
{
    CReplayData data;
    // These receivers are set for the library as a whole, without a key or a login, and can be in
    // place before the login.
    WZ_SetRealReplayCallback(OnReplay, &data);
    WZ_SetDownloadRealDataCallback(OnDownload, &data);
    WZ_SetReplayByDateCallback(OnByDate, &data);
    int nId = Login();
    ASSERT_GT(nId, 0);

    // The fields are in the order of the Windows SYSTEMTIME, with the weekday ahead of the day: 17
    // December 2026 is a Thursday, 4. The range covers that day from 00:00:00 to 23:59:59.
    WZ_SYSTEMTIME t0{2026, 12, 4, 17, 0, 0, 0, 0}, t1{2026, 12, 4, 17, 23, 59, 59, 0};
    EXPECT_EQ(WZ_InviteReplaySearch(nId, kKey, 2, 0, 1, 0, 1, 0, &t0, &t1, -1, -1), 1);
    EXPECT_EQ(WZ_InviteReplaySearchByDate(nId, kKey, 0, &t0), 1);
    EXPECT_EQ(WZ_InviteReplayStart(nId, kKey, 1, 0, 1, "/rec/a.avi"), 1);
    EXPECT_EQ(WZ_InviteDloadStart(nId, kKey, 1, 0, 1, "/rec/b.avi"), 1);
    EXPECT_EQ(WZ_InviteReplayStartByDate(nId, kKey, 0, 46000.0, 3600), 1);
    // Five requests run side by side on one login and their messages may come in mixed order, so
    // the wait asks for all the closing ones and not for a count.
    ASSERT_TRUE(PumpUntil([&] {
        return m_wnd.Find(WM_WZ_REPLAY_SEARCH_RESULT) && m_wnd.Find(WM_WZ_REPLAY_SEARCH_BY_DATE_RESULT) &&
               m_wnd.Find(WM_WZ_REPLAY_STOPPED) && m_wnd.Find(WM_WZ_DLOAD_STOPPED) &&
               m_wnd.Find(WM_WZ_REPLAY_STOPPED_BY_DATE);
    }));
    EXPECT_EQ(m_wnd.Find(WM_WZ_REPLAY_SEARCH_RESULT)->nCount, 2);
    EXPECT_EQ(m_wnd.Find(WM_WZ_REPLAY_SEARCH_RESULT)->strText, "/rec/a.avi?10|/rec/b.avi?20|");
    // Index 59 is the minute 00:59 and index 60 is 01:00, so the pair also shows that the map runs
    // on across the hour.
    EXPECT_EQ(m_wnd.Find(WM_WZ_REPLAY_SEARCH_BY_DATE_RESULT)->strText.substr(59, 2), "AC");
    // This pointer into m_vecGot stays good to the end of the test, because no events are pumped
    // from here on.
    const CGot* pStart = m_wnd.Find(WM_WZ_REPLAY_START_RESULT);
    ASSERT_TRUE(pStart);
    EXPECT_EQ(pStart->nCount, 0);
    EXPECT_EQ(pStart->strText, "/rec/a.avi");
    EXPECT_GT(pStart->lParam, 0); // the replay id the controls name
    // The file length from the start message, which equals the 20 characters of text that the
    // download callback puts together.
    EXPECT_EQ(m_wnd.Find(WM_WZ_DLOAD_START_RESULT)->nCount, 20);

    std::lock_guard lock(data.mtx);
    EXPECT_EQ(data.strReplay, "replay-1;replay-2;replay-3;");
    EXPECT_EQ(data.strDownload, "0123456789abcdefghij");
    EXPECT_EQ(data.strDay, "day-1;day-2;day-3;");
    EXPECT_EQ(data.nDayParams, 1);

    // The controls of a granted replay reach the platform.
    _WZ_REPLAY_HEAD head{};
    std::strcpy(head.szKey, kKey);
    // The replay is named by the id from its start message, not by the login id. An id that was
    // never granted is refused without reaching the platform, as the last check shows.
    EXPECT_EQ(WZ_InviteReplayPause(int(pStart->lParam), &head, 1, 0, "/rec/a.avi"), 1);
    wz::CFrame f;
    ASSERT_TRUE(m_sim.WaitFor("REPLAY_CTRL", &f, 3000));
    EXPECT_EQ(f.Get("op"), "pause");
    EXPECT_EQ(f.Get("key"), kKey);
    EXPECT_EQ(WZ_InviteReplayPause(9999, &head, 1, 0, "/rec/a.avi"), 0); // unknown replay id
}

TEST_F(RelayTest, PtzAndPresetsOfPlatformChannels)
{
    int nId = Login();
    ASSERT_GT(nId, 0);
    // The numbers all differ so that mixed-up arguments are noticed: 2 has to arrive as ch, 3 as
    // cmd and 6 as tilt.
    EXPECT_EQ(WZ_SetPtzDirection(nId, kKey, 1, 2, 3, 5, 6), 1);
    EXPECT_EQ(WZ_SetPtzPreset(nId, kKey, 0, 2, 1, "<preset>7</preset>"), 1);
    EXPECT_EQ(WZ_InvitePreset(nId, kKey, 0, 2), 1);
    wz::CFrame f;
    ASSERT_TRUE(m_sim.WaitFor("PTZ", &f, 3000));
    EXPECT_EQ(f.GetInt("cmd"), 3);
    EXPECT_EQ(f.GetInt("ch"), 2);
    EXPECT_EQ(f.GetInt("tilt"), 6);
    // The preset text travels as the data of the frame, not as a header field, so its markup needs
    // no escaping.
    ASSERT_TRUE(m_sim.WaitFor("PRESET_SET", &f, 3000));
    EXPECT_EQ(f.strData, "<preset>7</preset>");
    ASSERT_TRUE(PumpUntil([&] { return m_wnd.Find(WM_WZ_PRESET_LIST); }));
    EXPECT_EQ(m_wnd.Find(WM_WZ_PRESET_LIST)->strText, "3^1^2^3^");
}

TEST_F(RelayTest, PlatformAlarmsAndStatesArriveAndLocalAlarmsAreReported)
{
    int nId = Login();
    ASSERT_GT(nId, 0);
    // SendToClients gives the number of clients it reached, so the 1 expected below needs the
    // simulator to know this client first.
    ASSERT_TRUE(PumpUntil([&] { return m_sim.ClientCount() == 1; }));
    wz::CFrame a("ALARM");
    a.Set("key", std::string(kKey)).Set("type", 14).Set("info", std::string("motion at gate")).Set("year", 2026);
    wz::CFrame s("DEVICE_STATE");
    s.Set("key", std::string(kKey)).Set("ch", 0).Set("state", 2);
    EXPECT_EQ(m_sim.SendToClients(a), 1);
    EXPECT_EQ(m_sim.SendToClients(s), 1);
    // Both frames are unasked for, so no invitation comes before them; each must turn into a
    // message of its own.
    ASSERT_TRUE(PumpUntil([&] { return m_wnd.Find(WM_WZ_ALARM) && m_wnd.Find(WM_WZ_DEVICE_STATE); }));
    EXPECT_EQ(m_wnd.Find(WM_WZ_ALARM)->strKey, kKey);
    EXPECT_EQ(m_wnd.Find(WM_WZ_ALARM)->nCount, 14);
    EXPECT_EQ(m_wnd.Find(WM_WZ_ALARM)->strText, "motion at gate");
    // For a state message the second parameter is the new state, not a login id or a session.
    EXPECT_EQ(m_wnd.Find(WM_WZ_DEVICE_STATE)->lParam, 2);

    _WZ_ALARM_INFO alarm{};
    alarm.nType = 16;
    std::strcpy(alarm.szInfo, "door");
    // The report names a device key but no login. The simulator's WaitFor looks only at frames it
    // received, so the ALARM it sent earlier cannot be taken for this one.
    EXPECT_EQ(WZ_ReportAlarmInfo(kKey, 1, &alarm), 1);
    EXPECT_EQ(WZ_ReportDeviceState(kKey, 0, 2), 1);
    EXPECT_EQ(WZ_NotifyUpdateDeviceList(), 1);
    wz::CFrame f;
    ASSERT_TRUE(m_sim.WaitFor("ALARM", &f, 3000));
    EXPECT_EQ(f.GetInt("type"), 16);
    EXPECT_EQ(f.Get("info"), "door");
    ASSERT_TRUE(m_sim.WaitFor("DEVICE_STATE", &f, 3000));
    EXPECT_EQ(f.GetInt("state"), 2);
    EXPECT_TRUE(m_sim.WaitFor("REFRESH", nullptr, 3000));
}

// A platform that logs the client in and then sends what a case gives.
TEST_F(RelayTest, NonsenseFromThePlatformEndsTheAccountWithoutHarm)
{
    int nPort = 0;
    int fdListen = wz::ListenTcp("127.0.0.1", 0, &nPort);
    ASSERT_GE(fdListen, 0);
    // Filled with 'x' to the last byte, so no text field in it has an end of its own.
    std::string strItem(sizeof(_WZ_DEVICE_ITEM), 'x'); // no terminators at all
    wz::CFrame list("DEVLIST_RSP");
    // One whole item plus four bytes. Dividing by the item size gives 1 and leaves a rest of 4,
    // which must not be read as a second item.
    list.strData = strItem + "tail";
    // Read as a length in either byte order, these four bytes give more than 4000000000, far
    // beyond what follows.
    std::string strHugeLength = "\xFF\xFF\xFF\xF0";
    // Needs its own thread because WZ_Login blocks this one until the answer has come.
    std::thread platform([&] {
        int fd = wz::AcceptTcp(fdListen, 5000);
        wz::CSocket sock(fd);
        wz::CFrame f;
        if (sock.Receive(f, 3000) != 1)
            return;
        wz::CFrame ok("LOGIN_RSP");
        ok.Set("result", 0);
        sock.Send(ok);
        // The list goes out only after the client has asked for it, which puts it behind the
        // finished login.
        sock.Receive(f, 3000); // the list request
        sock.Send(list);
        // Then a frame that claims nearly 4 GiB.
        std::string strRaw = strHugeLength + "junk";
        ::send(fd, strRaw.data(), strRaw.size(), MSG_NOSIGNAL);
        sock.Receive(f, 3000); // until the client drops us
    });
    int nId = WZ_Login("127.0.0.1", nPort, "admin", kPassword);
    ASSERT_GT(nId, 0);
    WZ_InviteDeviceList(nId);
    // The list must still be delivered although the next frame ends the account, so both messages
    // are awaited.
    EXPECT_TRUE(PumpUntil([&] { return m_wnd.Find(WM_WZ_DEVICE_LIST) && m_wnd.Find(WM_WZ_ACCOUNT_LOST); }));
    platform.join();
    ::close(fdListen);
    const CGot* g = m_wnd.Find(WM_WZ_DEVICE_LIST);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->nCount, 1); // the stray tail is no item
    // The name is cut after 255 characters, which shows that the library sets a terminator itself;
    // otherwise the copy would run on into the neighbouring fields.
    EXPECT_EQ(g->strText, std::string(255, 'x') + ";");
    EXPECT_EQ(m_wnd.Find(WM_WZ_ACCOUNT_LOST)->lParam, nId);
}

// A key that begins with this MAC and a colon gives the login id behind pUser; any other key gives
// 0. The comparison starts at position 0, so the same text further back does not count.
int OnGetUserId(const char* pszKey, int, int, void* pUser)
{
    // The client's own devices (its MAC) are served by no account.
    return std::string(pszKey).rfind("00-11-22-33-44-55:", 0) == 0 ? *static_cast<int*>(pUser) : 0;
}

TEST_F(RelayTest, ThePlatformAsksWhichAccountServesAKey)
{
    int nId = Login();
    ASSERT_GT(nId, 0);
    // The callback keeps the address of a local variable, so it has to be unregistered before the
    // test returns.
    WZ_SetGetUserIdCallback(OnGetUserId, &nId);
    ASSERT_TRUE(PumpUntil([&] { return m_sim.ClientCount() == 1; }));
    struct Case {
        const char* pszKey;
        int nExpected;
    } cases[] = {{kKey, nId}, {"AA-BB:10.0.0.9", 0}};
    for (const auto& c : cases) {
        wz::CFrame ask("WHO_SERVES");
        ask.Set("key", std::string(c.pszKey)).Set("sid", 4);
        m_sim.SendToClients(ask);
        wz::CFrame f;
        // This wait pumps no events, so the question must be answered by the callback alone,
        // without the UI thread.
        ASSERT_TRUE(m_sim.WaitFor("WHO_SERVES_RSP", &f, 3000));
        EXPECT_EQ(f.GetInt("login", -1), c.nExpected) << c.pszKey;
        // The session number comes back unchanged; by it the platform matches an answer to its
        // question.
        EXPECT_EQ(f.GetInt("sid"), 4);
    }
    WZ_SetGetUserIdCallback(nullptr, nullptr);
}

// The platform asks this client, as its node; the client's handlers answer.
TEST_F(RelayTest, NodeRequestsAreAnsweredInTheirSession)
{
    // Plays the node's handlers. For these requests lParam is the session number, and each answer
    // passes it on so that it reaches the asker. The records are read here in place, since event()
    // releases them right after.
    m_wnd.m_onMessage = [](const CGot& g, void* pRec) {
        static const unsigned char kVideo[WZ_VIDEO_PARAM_LEN] = "H264 704x576";
        switch (g.nMsg) {
        case WM_WZ_GET_DEVICE_LIST: {
            _WZ_DEVICE_ITEM it = Item(1, "192.168.1.9", "local cam");
            WZ_RspDeviceList(0, int(g.lParam), &it, 1);
            break;
        }
        case WM_WZ_VIDEO_REQUEST: {
            auto* r = static_cast<_WZ_VIDEO_REQ*>(pRec);
            // The handle stands for the opened stream: frames are sent with it until it is closed.
            // After WZ_CloseDeviceVideo the same handle must give 0.
            void* h = WZ_RspDeviceVideo(0, r->head.szKey, r->head.nStream, r->head.nChannel, r->nRequester,
                                        int(g.lParam), kVideo, nullptr);
            EXPECT_NE(h, nullptr);
            _WZ_REPLAY_FRAME_INFO info{1, 0, 40.0, 1, 0};
            EXPECT_EQ(WZ_ReportAVData(h, r->head.szKey, r->head.nStream, r->head.nChannel, 0,
                                      reinterpret_cast<const unsigned char*>("idr"), 3, &info),
                      1);
            EXPECT_EQ(WZ_CloseDeviceVideo(h), 1);
            EXPECT_EQ(WZ_ReportAVData(h, r->head.szKey, 1, 0, 0, reinterpret_cast<const unsigned char*>("x"), 1,
                                      nullptr),
                      0); // closed handles are refused
            break;
        }
        case WM_WZ_REPLAY_SEARCH: {
            auto* r = static_cast<_WZ_REPLAY_SEARCH_REQ*>(pRec);
            WZ_RspReplaySearch(0, r->nRequester, int(g.lParam), r, r->nMedia, r->nSource, 1, "/r/x.avi?5|");
            break;
        }
        case WM_WZ_DLOAD_START: {
            auto* r = static_cast<_WZ_REPLAY_REQ*>(pRec);
            // The order is part of the exchange: the answer announces 3 bytes, the data brings 3
            // bytes at offset 0 of 3, and the stop ends the download.
            WZ_RspDloadStart(0, r->nRequester, int(g.lParam), r->head.szKey, r->head.nStream, r->head.nChannel, 1, 3,
                             r->szPath);
            WZ_ReportDloadData(r->nRequester, int(g.lParam), r->head.szKey, r->head.nStream, r->head.nChannel, 1,
                               reinterpret_cast<const unsigned char*>("abc"), 3, 0, 3, r->szPath);
            WZ_NotifyDloadStop(r->nRequester, int(g.lParam), r->head.szKey, r->head.nStream, r->head.nChannel,
                               r->szPath);
            break;
        }
        default:
            break;
        }
    };
    int nId = Login();
    ASSERT_GT(nId, 0);
    ASSERT_TRUE(PumpUntil([&] { return m_sim.ClientCount() == 1; }));

    wz::CFrame list("DEVLIST");
    // The sessions 7 to 10 and the requesters 42 and 5 all differ, so an answer that carried
    // another request's numbers would be noticed.
    list.Set("sid", 7);
    wz::CFrame video("VIDEO_OPEN");
    video.Set("sid", 8).Set("key", std::string("AA:192.168.1.9")).Set("stream", 1).Set("requester", 42);
    wz::CFrame search("SEARCH");
    search.Set("sid", 9).Set("key", std::string("AA:192.168.1.9")).Set("media", 3).Set("flag", 1).Set("requester", 5);
    search.Set("start", std::string("2026-12-04 00:00:00"));
    wz::CFrame dload("DLOAD_START");
    dload.Set("sid", 10).Set("key", std::string("AA:192.168.1.9")).Set("path", std::string("/rec/c.avi"));
    // All four requests are sent before the first handler runs, so they are pending together and
    // each answer has to find its own session.
    for (const auto* p : {&list, &video, &search, &dload})
        EXPECT_EQ(m_sim.SendToClients(*p), 1);

    wz::CFrame f;
    ASSERT_TRUE(WaitForFrame(m_sim, "DEVLIST_RSP", &f));
    EXPECT_EQ(f.GetInt("sid"), 7);
    // The single item makes the data exactly one record long, which the cast on the next line
    // depends on.
    ASSERT_EQ(f.strData.size(), sizeof(_WZ_DEVICE_ITEM));
    EXPECT_STREQ(reinterpret_cast<const _WZ_DEVICE_ITEM*>(f.strData.data())->szName, "local cam");

    ASSERT_TRUE(WaitForFrame(m_sim, "VIDEO_OPEN_RSP", &f));
    EXPECT_EQ(f.GetInt("sid"), 8);
    EXPECT_EQ(f.GetInt("requester"), 42);
    // The data holds the audio parameters first and the video parameters after them. No audio was
    // given, yet its block still takes up its full length.
    EXPECT_EQ(std::string(f.strData.data() + WZ_AUDIO_PARAM_LEN), "H264 704x576");
    ASSERT_TRUE(WaitForFrame(m_sim, "FRAME", &f));
    EXPECT_EQ(f.strData, "idr");
    EXPECT_EQ(f.GetInt("seq"), 1);
    EXPECT_TRUE(WaitForFrame(m_sim, "VIDEO_CLOSED", nullptr));

    ASSERT_TRUE(WaitForFrame(m_sim, "SEARCH_RSP", &f));
    EXPECT_EQ(f.GetInt("sid"), 9);
    EXPECT_EQ(f.GetInt("requester"), 5);
    EXPECT_EQ(f.strData, "/r/x.avi?5|");

    ASSERT_TRUE(WaitForFrame(m_sim, "DLOAD_START_RSP", &f));
    EXPECT_EQ(f.Get("path"), "/rec/c.avi");
    ASSERT_TRUE(WaitForFrame(m_sim, "DLOAD_DATA", &f));
    EXPECT_EQ(f.strData, "abc");
    EXPECT_TRUE(WaitForFrame(m_sim, "DLOAD_STOPPED", nullptr));
}

// Replay controls reach the node's handlers with the codes its replay
// threads take.
TEST_F(RelayTest, ReplayControlsBecomeTheNodesControlCodes)
{
    int nId = Login();
    ASSERT_GT(nId, 0);
    ASSERT_TRUE(PumpUntil([&] { return m_sim.ClientCount() == 1; }));
    // A row gives the words sent, the message they must become and the number it must carry. Words
    // such as "stop" turn into a code, here 5, while seek and speed pass their value through, so
    // 30 stays 30.
    struct Case {
        const char* pszVerb;
        const char* pszOp;
        int nValue;
        unsigned nMsg;
        int nExpected;
    } cases[] = {
        {"REPLAY_CTRL", "pre", 0, WM_WZ_REPLAY_CONTROL, 1},
        {"REPLAY_CTRL", "stop", 0, WM_WZ_REPLAY_CONTROL, 5},
        {"REPLAY_CTRL", "module_continue", 0, WM_WZ_REPLAY_CONTROL, 7},
        {"REPLAY_CTRL", "seek", 30, WM_WZ_REPLAY_SEEK, 30},
        {"REPLAY_CTRL", "speed", 2, WM_WZ_REPLAY_SPEED, 2},
        {"BYDATE_CTRL", "pause", 0, WM_WZ_REPLAY_CONTROL_BY_DATE, 3},
        {"BYDATE_CTRL", "seek", 3600, WM_WZ_REPLAY_SEEK_BY_DATE, 3600},
        {"BYDATE_CTRL", "speed", 9, WM_WZ_REPLAY_SPEED_BY_DATE, 9},
    };
    for (const auto& c : cases) {
        // Several rows expect the same message number, so without this Find would give the answer
        // of an earlier row.
        m_wnd.m_vecGot.clear();
        wz::CFrame f(c.pszVerb);
        f.Set("op", std::string(c.pszOp)).Set("value", c.nValue).Set("path", std::string("/rec/a.avi"));
        ASSERT_EQ(m_sim.SendToClients(f), 1);
        ASSERT_TRUE(PumpUntil([&] { return m_wnd.Find(c.nMsg); })) << c.pszOp;
        EXPECT_EQ(m_wnd.Find(c.nMsg)->nCount, c.nExpected) << c.pszOp;
    }
    // An unknown control word is not passed on.
    m_wnd.m_vecGot.clear();
    wz::CFrame bad("REPLAY_CTRL");
    bad.Set("op", std::string("format_disk"));
    m_sim.SendToClients(bad);
    wz::CFrame list("DEVICE_STATE");
    list.Set("key", std::string(kKey)).Set("state", 1);
    // Serves as a marker: frames of one connection are handled in order, so once its message is
    // here, one for the unknown word would already have arrived and the count would be 2.
    m_sim.SendToClients(list); // arrives after the refused control
    ASSERT_TRUE(PumpUntil([&] { return m_wnd.Find(WM_WZ_DEVICE_STATE); }));
    EXPECT_EQ(m_wnd.m_vecGot.size(), 1u);
}

// Another client logs in to this one's forwarding server, as to a platform,
// and is served by this client's handlers once it passed the check.
TEST_F(RelayTest, ACascadedClientIsServedLikeFromAPlatform)
{
    // One window plays both sides, as the library logs in to its own server: it answers the check
    // and the requests as a node and also receives the results as a client. The message numbers
    // differ, so the two do not mix.
    m_wnd.m_onMessage = [](const CGot& g, void* pRec) {
        static const unsigned char kVideo[WZ_VIDEO_PARAM_LEN] = "H264 1280x720";
        // The answer names the waiting client by its key; 0 lets it in and 1 refuses it.
        if (g.nMsg == WM_WZ_CHECK_CASCADE)
            WZ_AnswerCheckCascade(static_cast<const char*>(pRec), g.strText == kPassword ? 0 : 1);
        if (g.nMsg == WM_WZ_GET_DEVICE_LIST) {
            _WZ_DEVICE_ITEM it = Item(1, "192.168.1.9", "door cam");
            WZ_RspDeviceList(0, int(g.lParam), &it, 1);
        }
        if (g.nMsg == WM_WZ_VIDEO_REQUEST) {
            auto* r = static_cast<_WZ_VIDEO_REQ*>(pRec);
            void* h = WZ_RspDeviceVideo(0, r->head.szKey, r->head.nStream, r->head.nChannel, r->nRequester,
                                        int(g.lParam), kVideo, nullptr);
            _WZ_REPLAY_FRAME_INFO info{1, 0, 0.0, 1, 0};
            WZ_ReportAVData(h, r->head.szKey, r->head.nStream, r->head.nChannel, 0,
                            reinterpret_cast<const unsigned char*>("frame-1"), 7, &info);
        }
    };
    // Port 0 lets the system choose, so the real port has to be asked for afterwards. The 16 is
    // the number of videos that may be forwarded.
    ASSERT_EQ(WZ_StartWZ("127.0.0.1", 0, 16, 4), 1);
    int nPort = WZ_GetServerPort();
    // Logins run on a worker, as the platform login thread does; the check
    // is answered on the UI thread meanwhile.
    auto Login = [&](const char* pszPassword) {
        // Starts at -1 because both 0, a refused login, and a positive id are results. The wait
        // ends as soon as the value is no longer negative.
        std::atomic<int> nId{-1};
        std::thread t([&] { nId = WZ_Login("127.0.0.1", nPort, "boss", pszPassword); });
        EXPECT_TRUE(PumpUntil([&] { return nId >= 0; }, 8000));
        t.join();
        return nId.load();
    };
    EXPECT_EQ(Login("0000"), 0);
    int nId = Login(kPassword);
    ASSERT_GT(nId, 0);

    const char* pszKey = "AA-BB:192.168.1.9";
    CFrames frames;
    // The key is one the node side serves. As before, the receiver has to be in place before the
    // invitation.
    WZ_SetRealDataCallback(OnRealData, pszKey, 1, 0, &frames);
    EXPECT_EQ(WZ_InviteDeviceList(nId), 1);
    EXPECT_EQ(WZ_InviteDeviceVideo(nId, pszKey, 1, 0), 1);
    // All three results come back through the same process, so the wait keeps handling the node's
    // requests while it checks for them.
    ASSERT_TRUE(PumpUntil([&] {
        std::lock_guard lock(frames.mtx);
        return m_wnd.Find(WM_WZ_DEVICE_LIST) && m_wnd.Find(WM_WZ_OPEN_VIDEO) && !frames.vecData.empty();
    }));
    EXPECT_EQ(m_wnd.Find(WM_WZ_DEVICE_LIST)->strText, "door cam;");
    EXPECT_EQ(m_wnd.Find(WM_WZ_OPEN_VIDEO)->strText, "H264 1280x720");
    std::lock_guard lock(frames.mtx);
    EXPECT_EQ(frames.vecData.front(), "frame-1");
}

// A cascaded client must pass the client's check before it is served.
TEST_F(RelayTest, CascadeLoginsAreCheckedBeforeAnyRequestIsServed)
{
    // An empty list is still an answer: with a null pointer and a count of 0 the asker gets its
    // DEVLIST_RSP.
    m_wnd.m_onMessage = [](const CGot& g, void*) {
        if (g.nMsg == WM_WZ_CHECK_CASCADE)
            WZ_AnswerCheckCascade(reinterpret_cast<const char*>(g.pRecord), g.strText == "GOOD" ? 0 : 1);
        if (g.nMsg == WM_WZ_GET_DEVICE_LIST)
            WZ_RspDeviceList(0, int(g.lParam), nullptr, 0);
    };
    ASSERT_EQ(WZ_StartWZ("127.0.0.1", 0, 16, 4), 1);
    int nPort = WZ_GetServerPort();
    ASSERT_GT(nPort, 0);

    struct Case {
        const char* pszPassword;
        int nExpected;
    } cases[] = {{"BAD", 1}, {"GOOD", 0}};
    for (const auto& c : cases) {
        // A bare socket instead of WZ_Login shows the frames themselves and lets the test see the
        // server close the connection.
        wz::CSocket sock(wz::ConnectTcp("127.0.0.1", nPort, 2000));
        ASSERT_TRUE(sock.IsOpen());
        wz::CFrame login("LOGIN");
        login.Set("user", std::string("boss")).Set("pass", std::string(c.pszPassword));
        ASSERT_TRUE(sock.Send(login));
        wz::CFrame r;
        int nGot = 0;
        // Receive gives 1 for a frame, 0 if nothing came in the short wait and -1 for a closed
        // connection. The loop ends on either of the last two outcomes that are not 0, and events
        // run in between so that the check is answered.
        ASSERT_TRUE(PumpUntil([&] { return (nGot = sock.Receive(r, 5)) != 0; }));
        ASSERT_EQ(nGot, 1);
        EXPECT_EQ(r.strVerb, "LOGIN_RSP");
        EXPECT_EQ(r.GetInt("result", -1), c.nExpected) << c.pszPassword;
        if (c.nExpected == 0) {
            wz::CFrame ask("DEVLIST");
            ask.Set("sid", 3);
            ASSERT_TRUE(sock.Send(ask));
            ASSERT_TRUE(PumpUntil([&] { return (nGot = sock.Receive(r, 5)) != 0; }));
            EXPECT_EQ(r.strVerb, "DEVLIST_RSP");
            EXPECT_EQ(r.GetInt("sid"), 3);
        } else {
            // The next result after a refusal has to be the end of the connection; a frame would
            // give 1 and fail the check below.
            ASSERT_TRUE(PumpUntil([&] { return (nGot = sock.Receive(r, 5)) != 0; }));
            EXPECT_EQ(nGot, -1); // refused sessions are closed
        }
    }
    WZ_StopWZ();
    // A stopped server reports port 0.
    EXPECT_EQ(WZ_GetServerPort(), 0);
}

// The forwarding server serves at most its channel count of videos to
// cascaded clients; a change of the count takes effect for the next one.
TEST_F(RelayTest, ForwardedVideosStopAtTheChannelCount)
{
    m_wnd.m_onMessage = [](const CGot& g, void* pRec) {
        static const unsigned char kVideo[WZ_VIDEO_PARAM_LEN] = "H264";
        if (g.nMsg == WM_WZ_CHECK_CASCADE)
            WZ_AnswerCheckCascade(static_cast<const char*>(pRec), 0);
        if (g.nMsg == WM_WZ_VIDEO_REQUEST) {
            auto* r = static_cast<_WZ_VIDEO_REQ*>(pRec);
            WZ_RspDeviceVideo(0, r->head.szKey, r->head.nStream, r->head.nChannel, r->nRequester, int(g.lParam),
                              kVideo, nullptr);
        }
    };
    // A channel count of 1, so the first video takes the only place.
    ASSERT_EQ(WZ_StartWZ("127.0.0.1", 0, 1, 4), 1);
    wz::CSocket sock(wz::ConnectTcp("127.0.0.1", WZ_GetServerPort(), 2000));
    ASSERT_TRUE(sock.IsOpen());
    wz::CFrame login("LOGIN");
    login.Set("user", std::string("boss")).Set("pass", std::string("x"));
    ASSERT_TRUE(sock.Send(login));
    wz::CFrame r;
    ASSERT_TRUE(PumpUntil([&] { return sock.Receive(r, 5) == 1; }));
    ASSERT_EQ(r.GetInt("result", -1), 0);
    // Opens one video and gives its result: 0 for granted, 1 for refused, -1 if the field is
    // missing. The address is made from nSid, so each call asks for a different video. Other
    // frames that arrive before the answer are skipped.
    auto Open = [&](int nSid) {
        wz::CFrame ask("VIDEO_OPEN");
        ask.Set("key", std::string("AA:10.0.0." + std::to_string(nSid))).Set("stream", 1).Set("ch", 0).Set("sid",
                                                                                                          nSid);
        EXPECT_TRUE(sock.Send(ask));
        wz::CFrame a;
        EXPECT_TRUE(PumpUntil([&] { return sock.Receive(a, 5) == 1 && a.strVerb == "VIDEO_OPEN_RSP"; }));
        EXPECT_EQ(a.GetInt("sid"), nSid);
        return a.GetInt("result", -1);
    };
    EXPECT_EQ(Open(1), 0);
    EXPECT_EQ(Open(2), 1);
    // The refused one never reached the client.
    EXPECT_EQ(std::count_if(m_wnd.m_vecGot.begin(), m_wnd.m_vecGot.end(),
                            [](const CGot& g) { return g.nMsg == WM_WZ_VIDEO_REQUEST; }),
              1);
    // The first video is still open, so the new count leaves one free place. Open(3) can get it
    // only if the refused second request holds none.
    ASSERT_EQ(WZ_ModifyChannelCount(2, 4), 1);
    EXPECT_EQ(Open(3), 0);
    WZ_StopWZ();
}

} // namespace

int main(int argc, char** argv)
{
    // Has to exist before a test posts or pumps events, and is created on the main thread, which
    // then serves as the UI thread for all tests.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
