// The alarm server's UDP login against alarmsim: the keyed login, the
// keep-alives, the end of a silent login, the refusal, and notices that are
// taken only when they are genuine.
#include "compat/Post.h"
#include "foundation/Messages.h"
#include "platform/CUdpLogin.h"
#include "platform/UdpPacket.h"
#include "support/PumpUntil.h"
#include "support/TestSupport.h"
#include "foundation/Log.h"
#include "tools/alarmsim/CAlarmSim.h"

#include <gtest/gtest.h>

#include <QObject>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

const std::string KEY(32, '\x21');

// Records what the login thread posts.
class CReceiver final : public QObject {
public:
    CReceiver() { RegisterPostTarget(this); }
    bool event(QEvent* e) override
    {
        if (e->type() != CPostedEvent::EventType())
            return QObject::event(e);
        auto* p = static_cast<CPostedEvent*>(e);
        if (p->Message() == WM_UDP_LOGIN_STATUS)
            vecStates.push_back(static_cast<int>(p->WParam()));
        else if (auto* pNotice = p->Payload<std::vector<unsigned char>>())
            vecNotices.push_back(*pNotice);
        return true;
    }
    std::vector<int> vecStates;
    std::vector<std::vector<unsigned char>> vecNotices;
};

class UdpLoginTest : public ::testing::Test {
protected:
    void Start(bool bRefuse = false, int nKeepAliveMs = 100, int nTimeoutMs = 600)
    {
        SAlarmSimOptions opt;
        opt.strUser = "op1";
        opt.strKey = KEY;
        opt.bRefuse = bRefuse;
        m_pSim = std::make_unique<CAlarmSim>(opt);
        ASSERT_TRUE(m_pSim->Start());
        CUdpLoginTimes t;
        t.nKeepAliveMs = nKeepAliveMs;
        t.nReplyTimeoutMs = nTimeoutMs;
        m_pLogin = std::make_unique<CUdpLogin>("op1", KEY, "127.0.0.1", static_cast<unsigned short>(m_pSim->Port()), t);
        m_pLogin->SetMsgWnd(&m_recv);
        m_pLogin->Start();
    }
    void TearDown() override
    {
        if (m_pLogin)
            m_pLogin->StopLogin();
        m_pLogin.reset();
        m_pSim.reset();
    }
    CReceiver m_recv;
    std::unique_ptr<CAlarmSim> m_pSim;
    std::unique_ptr<CUdpLogin> m_pLogin;
};

TEST_F(UdpLoginTest, KeyedLoginKeepAlivesAndLogout)
{
    Start();
    ASSERT_TRUE(PumpUntil([&] { return m_pLogin->Session() != 0; }));
    EXPECT_EQ(m_pLogin->Session(), m_pSim->Session());
    // Keep-alives answered keep the login far beyond the reply time-out.
    ASSERT_TRUE(PumpUntil([&] { return m_pSim->Count(UDP_CMD_KEEPALIVE) >= 12; }));
    EXPECT_TRUE(m_recv.vecStates.empty());
    m_pLogin->Logout();
    EXPECT_EQ(m_pLogin->Session(), 0u);
    EXPECT_TRUE(PumpUntil([&] { return m_pSim->Count(UDP_CMD_LOGOUT) == 1; }));
    // The login carries the user and a keyed proof, never a password digest.
    for (const auto& v : m_pSim->Received()) {
        const std::string s(v.begin(), v.end());
        EXPECT_EQ(s.find("E10ADC3949BA59ABBE56E057F20F883E"), std::string::npos);
        EXPECT_EQ(v.size() % 8, 0u);
    }
}

TEST_F(UdpLoginTest, AStopRightAfterTheLogoutEndsTheThread)
{
    // The close of a cloud session: the logout, then the stop at once.
    // Keep-alive and reply time-out are an hour, so a stop whose wake-up
    // the thread missed would wait in the poll for that hour and the test
    // would never end; the race between the two wake-ups is run often.
    for (int i = 0; i < 100; ++i) {
        Start(false, 3600 * 1000, 3600 * 1000);
        ASSERT_TRUE(PumpUntil([&] { return m_pLogin->Session() != 0; })) << i;
        m_pLogin->Logout();
        m_pLogin->StopLogin();
        EXPECT_TRUE(PumpUntil([&] { return m_pSim->Count(UDP_CMD_LOGOUT) == 1; })) << i;
        m_pLogin.reset();
        m_pSim.reset();
    }
}

TEST_F(UdpLoginTest, SilentServerEndsWithStateSix)
{
    Start(false, 100, 500);
    ASSERT_TRUE(PumpUntil([&] { return m_pLogin->Session() != 0; }));
    m_pSim->SetAnswerKeepAlive(false);
    ASSERT_TRUE(PumpUntil([&] { return !m_recv.vecStates.empty(); }));
    EXPECT_EQ(m_recv.vecStates, std::vector<int>{6});
    EXPECT_TRUE(m_pLogin->HadSession());
}

TEST_F(UdpLoginTest, RefusalPostsSevenOnce)
{
    Start(true);
    ASSERT_TRUE(PumpUntil([&] { return !m_recv.vecStates.empty(); }));
    PumpUntil([] { return false; }, 300);
    EXPECT_EQ(m_recv.vecStates, std::vector<int>{7});
    EXPECT_EQ(m_pSim->Count(UDP_CMD_LOGIN), 1); // not repeated
    EXPECT_EQ(m_pLogin->Session(), 0u);
}

TEST_F(UdpLoginTest, OnlyGenuineNoticesArePosted)
{
    Start(false, 5000, 60000);
    ASSERT_TRUE(PumpUntil([&] { return m_pSim->HasClient() && m_pLogin->Session() != 0; }));
    using F = CAlarmSim::EForge;
    for (F f : {F::OtherPort, F::BadTag, F::BadMagic, F::WrongSession})
        ASSERT_TRUE(m_pSim->SendForgedNotice(f, 42, UDP_ALARM_DEV_REMOVE, ""));
    std::vector<unsigned char> shortNotice = MakeUdpPacket(CHSMSG_DEVALARM_NOTIFY, 1231);
    ASSERT_TRUE(m_pSim->SendRaw(shortNotice));
    ASSERT_TRUE(m_pSim->SendNotice(77, UDP_ALARM_DEV_ONLINE, std::string(2000, 'T'))); // no room for a NUL
    ASSERT_TRUE(PumpUntil([&] { return !m_recv.vecNotices.empty(); }));
    ASSERT_TRUE(m_pSim->SendForgedNotice(F::ReplayedSequence, 43, UDP_ALARM_DEV_REMOVE, ""));
    ASSERT_TRUE(m_pSim->SendNotice(78, UDP_ALARM_DEV_OFFLINE, "x"));
    ASSERT_TRUE(PumpUntil([&] { return m_recv.vecNotices.size() >= 2; }));
    PumpUntil([] { return false; }, 200);
    ASSERT_EQ(m_recv.vecNotices.size(), 2u);
    const auto& n = m_recv.vecNotices[0];
    ASSERT_EQ(n.size(), UDP_ALARM_NOTIFY_SIZE);
    EXPECT_EQ(GetU64(n.data() + 16), 77u);
    EXPECT_EQ(static_cast<int32_t>(GetU32(n.data() + 24)), UDP_ALARM_DEV_ONLINE);
    EXPECT_EQ(n.back(), 0); // the text ends inside the notice
    EXPECT_EQ(GetU64(m_recv.vecNotices[1].data() + 16), 78u);
}

TEST(UdpLoginNoServer, NoKeepAliveWithoutSessionThenStateSix)
{
    CAlarmSim sim(SAlarmSimOptions{0, "someone-else", std::string(32, 'k'), false, true});
    ASSERT_TRUE(sim.Start());
    CReceiver recv;
    CUdpLoginTimes t;
    t.nKeepAliveMs = 50;
    t.nReplyTimeoutMs = 400;
    CUdpLogin login("op1", KEY, "127.0.0.1", static_cast<unsigned short>(sim.Port()), t);
    login.SetMsgWnd(&recv);
    login.Start();
    ASSERT_TRUE(PumpUntil([&] { return !recv.vecStates.empty(); }));
    login.StopLogin();
    // The server could not tag a reply with our key: no session, no keep-alive.
    EXPECT_EQ(recv.vecStates, std::vector<int>{6});
    EXPECT_EQ(sim.Count(UDP_CMD_KEEPALIVE), 0);
    EXPECT_FALSE(login.HadSession());
}

} // namespace

namespace {

size_t CountOf(const std::string& strText, const std::string& strWhat)
{
    size_t n = 0;
    for (size_t i = 0; (i = strText.find(strWhat, i)) != std::string::npos; ++i)
        ++n;
    return n;
}

} // namespace

// A flood at the login's port: datagrams from any other port never reach
// the login (its socket is connected to the server), and those from the
// server's address that are not taken are logged once per kind and then
// counted, not one line each; the login goes on.
TEST_F(UdpLoginTest, AFloodOfDatagramsCostsAFewLogLinesAndNoLogin)
{
    CTempDir dir;
    ASSERT_EQ(OpenLogFile(dir.Path() + "clientlog.txt"), 0);
    Start(false, 5000, 60000);
    ASSERT_TRUE(PumpUntil([&] { return m_pSim->HasClient() && m_pLogin->Session() != 0; }));
    constexpr int FLOOD = 400;
    std::vector<unsigned char> badMagic = MakeUdpPacket(CHSMSG_DEVALARM_NOTIFY, UDP_ALARM_NOTIFY_SIZE);
    badMagic[0] = 'x';
    const std::vector<unsigned char> tooShort(12, 0x55);
    for (int i = 0; i < FLOOD; ++i) {
        ASSERT_TRUE(m_pSim->SendRaw(badMagic));
        ASSERT_TRUE(m_pSim->SendRaw(tooShort));
        ASSERT_TRUE(m_pSim->SendForgedNotice(CAlarmSim::EForge::OtherPort, 42, UDP_ALARM_DEV_REMOVE, ""));
        if (i % 50 == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(2)); // room in the socket's buffer
    }
    ASSERT_TRUE(m_pSim->SendNotice(77, UDP_ALARM_DEV_ONLINE, "after the flood"));
    ASSERT_TRUE(PumpUntil([&] { return !m_recv.vecNotices.empty(); }));
    m_pLogin->StopLogin(); // what was counted is told as the thread ends
    m_pLogin.reset();
    CloseLogFile();
    const std::string strLog = ReadFileText(dir.Path() + "clientlog.txt");
    EXPECT_EQ(CountOf(strLog, "dropped a datagram of"), 2u) << strLog;
    EXPECT_EQ(CountOf(strLog, ": bad magic"), 2u) << strLog; // the first, then one count
    EXPECT_EQ(CountOf(strLog, ": too short"), 2u) << strLog;
    EXPECT_EQ(CountOf(strLog, "not from the alarm server"), 0u) << strLog;
    EXPECT_NE(strLog.find("more datagrams in"), std::string::npos) << strLog;
    EXPECT_EQ(m_recv.vecNotices.size(), 1u);
    EXPECT_TRUE(m_recv.vecStates.empty());
}
