// The LAN search wrapper against the device simulator: every simulated
// device on its own loopback address, reached through the search address.
#include "devices/conn/COstrelCtrl.h"
#include "sdk/ostrel/OstrelProtocol.h"
#include "sdk/ostrel/OstrelSearch.h"
#include "sdk/ostrel/SearchNetInfo.h"
#include "foundation/Log.h"
#include "support/TestSupport.h"
#include "tools/devsim/DevSim.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <cstdlib>
#include <set>
#include <thread>

namespace {

class OstrelFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        SDevSimOptions opt;
        opt.nCameras = 3;
        opt.nRecorders = 1;
        opt.strBaseAddress = "127.0.41.1";
        m_pSim = std::make_unique<CDevSim>(opt);
        std::string strError;
        ASSERT_TRUE(m_pSim->Start(&strError)) << strError;
        ASSERT_TRUE(m_ctrl.SetSearchTarget(m_pSim->SearchAddress(), m_pSim->SearchPort()));
        m_ctrl.SetAnswerTimeout(1500);
    }

    // Searches until every simulated device was found.
    void SearchAll()
    {
        ASSERT_EQ(m_ctrl.StartSearch(), 0);
        ASSERT_TRUE(CDevSim::WaitUntil([&] { return m_ctrl.GetSearchCount() == m_pSim->DeviceCount(); }));
    }

    // The result index of simulated device nDev.
    long IndexOf(int nDev)
    {
        for (long i = 0; i < m_ctrl.GetSearchCount(); ++i) {
            _SEARCH_NET_INFO info;
            if (m_ctrl.GetSearchInfo(i, info, 4124) == 0 &&
                SearchNet::GetText(info, SearchNet::SerialNo) == m_pSim->SerialNo(nDev))
                return i;
        }
        return -1;
    }

    std::unique_ptr<CDevSim> m_pSim;
    COstrelCtrl m_ctrl;
};

} // namespace

TEST_F(OstrelFixture, SearchFindsEveryDeviceOnceWithItsRecord)
{
    SearchAll();
    // Requests repeat every second; answers to them must not add rows.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_EQ(m_ctrl.GetSearchCount(), m_pSim->DeviceCount());
    std::set<std::string> serials;
    for (int nDev = 0; nDev < m_pSim->DeviceCount(); ++nDev) {
        long i = IndexOf(nDev);
        ASSERT_GE(i, 0);
        _SEARCH_NET_INFO info;
        ASSERT_EQ(m_ctrl.GetSearchInfo(i, info, 4124), 0);
        serials.insert(SearchNet::GetText(info, SearchNet::SerialNo));
        EXPECT_EQ(SearchNet::GetText(info, SearchNet::MacAddr), m_pSim->MacAddr(nDev));
        EXPECT_EQ(SearchNet::GetText(info, SearchNet::IpAddr), "127.0.41." + std::to_string(nDev + 1));
        EXPECT_EQ(SearchNet::GetText(info, SearchNet::IpAddr), m_pSim->IpAddr(nDev));
        EXPECT_EQ(SearchNet::GetInt(info, SearchNet::PtzPort), m_pSim->XmlPort(nDev));
        // A recorder's messages are at its video port + 1.
        EXPECT_EQ(SearchNet::GetInt(info, SearchNet::VideoPort) + 1, m_pSim->XmlPort(nDev));
        EXPECT_EQ(SearchNet::GetText(info, SearchNet::Model), nDev < 3 ? "SIM-IPC" : "NVR");
        // Still on the factory login: announced as it is.
        EXPECT_EQ(SearchNet::GetText(info, SearchNet::LoginName), "admin");
        EXPECT_EQ(SearchNet::GetText(info, SearchNet::LoginPsw), "admin");
    }
    EXPECT_EQ(serials.size(), 4u);

    _SEARCH_NET_INFO info;
    EXPECT_NE(m_ctrl.GetSearchInfo(4, info, 4124), 0);
    EXPECT_NE(m_ctrl.GetSearchInfo(-1, info, 4124), 0);
    EXPECT_NE(m_ctrl.GetSearchInfo(0, info, 4000), 0);

    // A new search forgets the old results; an offline device is not found.
    m_pSim->SetOnline(1, false);
    ASSERT_EQ(m_ctrl.StartSearch(), 0);
    ASSERT_TRUE(CDevSim::WaitUntil([&] { return m_ctrl.GetSearchCount() == 3; }));
    EXPECT_EQ(IndexOf(1), -1);
    m_ctrl.StopSearch();
}

namespace {

// True when a TCP connection to the address and port is taken.
bool Reachable(const std::string& strIp, int nPort)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(nPort));
    inet_pton(AF_INET, strIp.c_str(), &a.sin_addr);
    const bool bOk = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
    close(fd);
    return bOk;
}

void SetAddresses(_SEARCH_NET_INFO& info, const std::string& strIp, const std::string& strGateway)
{
    SearchNet::SetText(info, SearchNet::IpAddr, strIp);
    SearchNet::SetText(info, SearchNet::NetMask, "255.255.255.0");
    SearchNet::SetText(info, SearchNet::Gateway, strGateway);
}

} // namespace

TEST_F(OstrelFixture, NetworkChangeMovesOnlyTheNamedDeviceAndRestoreBringsItBack)
{
    SearchAll();
    m_ctrl.StopSearch();
    long i2 = IndexOf(2);
    long i0 = IndexOf(0);
    ASSERT_GE(i2, 0);
    ASSERT_GE(i0, 0);
    const int nXml = m_pSim->XmlPort(2);
    _SEARCH_NET_INFO info;
    ASSERT_EQ(m_ctrl.GetSearchInfo(i2, info, 4124), 0);
    SetAddresses(info, "127.0.42.20", "127.0.42.1");
    // The page hands the serial number back in upper case.
    std::string strSerial = SearchNet::GetText(info, SearchNet::SerialNo);
    for (char& c : strSerial)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    SearchNet::SetText(info, SearchNet::SerialNo, strSerial);

    // The record of device 2 sent with the index of device 0 is refused
    // before anything goes out.
    EXPECT_EQ(m_ctrl.ModifyNetwork(i0, info, 4124), -2);
    EXPECT_EQ(m_pSim->IpAddr(0), "127.0.41.1");
    EXPECT_EQ(m_pSim->IpAddr(2), "127.0.41.3");

    ASSERT_EQ(m_ctrl.ModifyNetwork(i2, info, 4124), 0);
    EXPECT_EQ(m_pSim->IpAddr(2), "127.0.42.20");
    EXPECT_EQ(m_pSim->NetValues(2).at("Ip"), "127.0.42.20");
    EXPECT_EQ(m_pSim->NetValues(2).at("Gateway"), "127.0.42.1");
    EXPECT_EQ(m_pSim->IpAddr(0), "127.0.41.1");
    // It listens at the new address only, on the same port.
    EXPECT_TRUE(Reachable("127.0.42.20", nXml));
    EXPECT_FALSE(Reachable("127.0.41.3", nXml));
    _SEARCH_NET_INFO after;
    ASSERT_EQ(m_ctrl.GetSearchInfo(i2, after, 4124), 0);
    EXPECT_EQ(SearchNet::GetText(after, SearchNet::IpAddr), "127.0.42.20");

    // A second change goes to where the device is now.
    SetAddresses(info, "127.0.42.21", "127.0.42.1");
    ASSERT_EQ(m_ctrl.ModifyNetwork(i2, info, 4124), 0);
    EXPECT_EQ(m_pSim->IpAddr(2), "127.0.42.21");

    // The next search lists it there.
    SearchAll();
    m_ctrl.StopSearch();
    ASSERT_EQ(m_ctrl.GetSearchInfo(IndexOf(2), after, 4124), 0);
    EXPECT_EQ(SearchNet::GetText(after, SearchNet::IpAddr), "127.0.42.21");

    i2 = IndexOf(2);
    i0 = IndexOf(0);
    EXPECT_EQ(m_ctrl.RestoreFactory(i0, after, 4124), -2);
    ASSERT_EQ(m_ctrl.RestoreFactory(i2, after, 4124), 0);
    EXPECT_EQ(m_pSim->IpAddr(2), "127.0.41.3");
    EXPECT_TRUE(Reachable("127.0.41.3", nXml));
    EXPECT_NE(m_ctrl.ModifyNetwork(99, info, 4124), 0);
}

TEST_F(OstrelFixture, ChangesWithoutTheDevicesLoginOrWithUnusableValuesChangeNothing)
{
    m_pSim->SetLogin(1, "operator", "site-pw");
    SearchAll();
    m_ctrl.StopSearch();
    const long i1 = IndexOf(1);
    _SEARCH_NET_INFO info;
    ASSERT_EQ(m_ctrl.GetSearchInfo(i1, info, 4124), 0);
    // Off the factory login the device names its user and keeps its password.
    EXPECT_EQ(SearchNet::GetText(info, SearchNet::LoginName), "operator");
    EXPECT_EQ(SearchNet::GetText(info, SearchNet::LoginPsw), "");

    struct SCase {
        const char* pszUser;
        const char* pszPassword;
        const char* pszIp;
        const char* pszGateway;
        long lResult;
    };
    const SCase cases[] = {
        {"operator", "", "127.0.43.5", "127.0.43.1", ostrel::DEVICE_REFUSED},
        {"operator", "wrong", "127.0.43.5", "127.0.43.1", ostrel::DEVICE_REFUSED},
        {"admin", "admin", "127.0.43.5", "127.0.43.1", ostrel::DEVICE_REFUSED},
        {"operator", "site-pw", "192.0.2.77", "192.0.2.1", ostrel::DEVICE_BAD_ADDRESS}, // not on this host
        {"operator", "site-pw", "127.0.43.255", "127.0.43.1", ostrel::DEVICE_BAD_ADDRESS},
        {"operator", "site-pw", "127.0.43.5", "gateway", ostrel::DEVICE_BAD_ADDRESS},
    };
    int nRefused = 0;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pszIp + std::string(" ") + c.pszPassword);
        SearchNet::SetText(info, SearchNet::LoginName, c.pszUser);
        SearchNet::SetText(info, SearchNet::LoginPsw, c.pszPassword);
        SetAddresses(info, c.pszIp, c.pszGateway);
        EXPECT_EQ(m_ctrl.ModifyNetwork(i1, info, 4124), c.lResult);
        EXPECT_EQ(m_pSim->IpAddr(1), "127.0.41.2");
        EXPECT_EQ(m_pSim->RefusedChanges(1), ++nRefused);
        EXPECT_EQ(m_ctrl.RestoreFactory(i1, info, 4124), c.lResult == ostrel::DEVICE_REFUSED ? c.lResult : 0);
        if (c.lResult != ostrel::DEVICE_REFUSED)
            m_pSim->SetLogin(1, "operator", "site-pw"); // the restore took the factory login back
        else
            ++nRefused;
    }
    // With the device's own login it moves.
    SearchNet::SetText(info, SearchNet::LoginName, "operator");
    SearchNet::SetText(info, SearchNet::LoginPsw, "site-pw");
    SetAddresses(info, "127.0.43.5", "127.0.43.1");
    EXPECT_EQ(m_ctrl.ModifyNetwork(i1, info, 4124), 0);
    EXPECT_EQ(m_pSim->IpAddr(1), "127.0.43.5");
}

TEST_F(OstrelFixture, ARepeatedChangeRequestIsNotTakenTwice)
{
    SearchAll();
    m_ctrl.StopSearch();
    _SEARCH_NET_INFO info;
    ASSERT_EQ(m_ctrl.GetSearchInfo(IndexOf(0), info, 4124), 0);
    ostrel::SDatagram req{ostrel::VERB_MODIFY, {}};
    ostrel::FieldsFromInfo(info, req.mapFields);
    req.mapFields["Ip"] = "127.0.44.9";
    req.mapFields["Token"] = "00112233";
    req.mapFields["User"] = "admin";
    // The nonce comes with the device's search answer.
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(m_pSim->SearchPort()));
    inet_pton(AF_INET, m_pSim->IpAddr(0).c_str(), &to.sin_addr);
    auto ask = [&](const ostrel::SDatagram& d) -> std::optional<ostrel::SDatagram> {
        std::string s = ostrel::EncodeDatagram(d);
        sendto(fd, s.data(), s.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
        pollfd pfd{fd, POLLIN, 0};
        if (poll(&pfd, 1, 3000) != 1)
            return std::nullopt;
        char buf[8192];
        ssize_t n = recv(fd, buf, sizeof(buf), 0);
        return ostrel::DecodeDatagram(buf, n > 0 ? size_t(n) : 0);
    };
    auto found = ask({ostrel::VERB_SEARCH, {{"Token", "aa"}}});
    ASSERT_TRUE(found);
    req.mapFields["Digest"] = ostrel::CommandDigest(req, found->Get("Nonce"), "admin", "admin");
    auto first = ask(req);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->Get("Result"), "0");
    // The same request again (its answer was lost) gets the same answer,
    // now from the new address, and is not taken twice.
    inet_pton(AF_INET, "127.0.44.9", &to.sin_addr);
    auto again = ask(req);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->Get("Result"), "0");
    // A new request proved with the spent nonce is refused: the device took
    // a new one after the first.
    req.mapFields["Token"] = "44556677";
    req.mapFields["Ip"] = "127.0.44.10";
    req.mapFields["Digest"] = ostrel::CommandDigest(req, found->Get("Nonce"), "admin", "admin");
    auto replay = ask(req);
    ASSERT_TRUE(replay);
    EXPECT_EQ(replay->Get("Result"), std::to_string(ostrel::DEVICE_REFUSED));
    EXPECT_EQ(m_pSim->IpAddr(0), "127.0.44.9");
    close(fd);
}

TEST_F(OstrelFixture, AnswersOfAnotherSearchOrFromAnotherAddressAreIgnored)
{
    // A responder of ours on 127.0.0.1 that answers each request twice:
    // once with a wrong token, once with the right one.
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    socklen_t n = sizeof(a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    std::atomic<bool> bStop{false};
    std::thread responder([&] {
        while (!bStop) {
            pollfd pfd{fd, POLLIN, 0};
            if (poll(&pfd, 1, 20) <= 0)
                continue;
            char buf[8192];
            sockaddr_in from{};
            socklen_t nFrom = sizeof(from);
            ssize_t r = recvfrom(fd, buf, sizeof(buf), 0, reinterpret_cast<sockaddr*>(&from), &nFrom);
            auto d = ostrel::DecodeDatagram(buf, r > 0 ? size_t(r) : 0);
            if (!d)
                continue;
            // The second claims an address it does not answer from.
            const std::pair<std::string, std::string> answers[] = {
                {"stale", "127.0.0.1"}, {d->Get("Token"), "127.0.9.9"}, {d->Get("Token"), "127.0.0.1"}};
            for (const auto& [strToken, strIp] : answers) {
                ostrel::SDatagram out{ostrel::VERB_FOUND,
                                      {{"Token", strToken},
                                       {"SerialNo", "FAKE" + strIp + (strToken == "stale" ? "stale" : "")},
                                       {"Mac", "00:11"},
                                       {"Ip", strIp}}};
                std::string s = ostrel::EncodeDatagram(out);
                sendto(fd, s.data(), s.size(), 0, reinterpret_cast<sockaddr*>(&from), nFrom);
            }
            // Garbage is ignored as well.
            sendto(fd, "\x01\x02garbage", 9, 0, reinterpret_cast<sockaddr*>(&from), nFrom);
        }
    });
    COstrelCtrl ctrl;
    ASSERT_TRUE(ctrl.SetSearchTarget("127.0.0.1", ntohs(a.sin_port)));
    ASSERT_EQ(ctrl.StartSearch(), 0);
    EXPECT_TRUE(CDevSim::WaitUntil([&] { return ctrl.GetSearchCount() >= 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(ctrl.GetSearchCount(), 1);
    _SEARCH_NET_INFO info;
    ASSERT_EQ(ctrl.GetSearchInfo(0, info, 4124), 0);
    EXPECT_EQ(SearchNet::GetText(info, SearchNet::SerialNo), "FAKE127.0.0.1");
    ctrl.StopSearch();
    bStop = true;
    responder.join();
    close(fd);

    EXPECT_FALSE(ctrl.SetSearchTarget("not-an-address", 1000));
    EXPECT_FALSE(ctrl.SetSearchTarget("127.0.0.1", 0));
}

// A flood of answers each naming a new device: the list stops at its cap,
// listed devices keep answering, and the log says what was dropped.
TEST(OstrelFlood, AnswersBeyondTheResultCapAreDroppedAndLogged)
{
    CTempDir logDir;
    ASSERT_EQ(OpenLogFile(logDir.File("clientlog.txt")), 0);
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    socklen_t n = sizeof(a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    COstrelCtrl ctrl;
    ASSERT_TRUE(ctrl.SetSearchTarget("127.0.0.1", ntohs(a.sin_port)));
    ASSERT_EQ(ctrl.StartSearch(), 0);

    // The search's first request tells the flood where to go.
    char buf[8192];
    sockaddr_in from{};
    socklen_t nFrom = sizeof(from);
    ssize_t r = recvfrom(fd, buf, sizeof(buf), 0, reinterpret_cast<sockaddr*>(&from), &nFrom);
    auto req = ostrel::DecodeDatagram(buf, r > 0 ? size_t(r) : 0);
    ASSERT_TRUE(req);
    auto found = [&](size_t i) {
        ostrel::SDatagram d{ostrel::VERB_FOUND,
                            {{"Token", req->Get("Token")},
                             {"SerialNo", "FLOOD" + std::to_string(i)},
                             {"Mac", "02:00:00:00:00:01"},
                             {"Ip", "127.0.0.1"}}};
        std::string s = ostrel::EncodeDatagram(d);
        sendto(fd, s.data(), s.size(), 0, reinterpret_cast<sockaddr*>(&from), nFrom);
    };
    // Sent in bursts the receiver's buffer holds; a burst that was partly
    // lost is sent again (the same device only updates its result).
    const size_t nTotal = ostrel::MAX_SEARCH_RESULTS + 500;
    for (size_t nFirst = 0; nFirst < nTotal; nFirst += 100) {
        const size_t nEnd = std::min(nTotal, nFirst + 100);
        const int32_t nWant = static_cast<int32_t>(std::min(nEnd, ostrel::MAX_SEARCH_RESULTS));
        for (int nTry = 0; nTry == 0 || (nTry < 20 && ctrl.GetSearchCount() < nWant); ++nTry) {
            for (size_t i = nFirst; i < nEnd; ++i)
                found(i);
            CDevSim::WaitUntil([&] { return ctrl.GetSearchCount() >= nWant; }, 2000);
        }
        ASSERT_EQ(ctrl.GetSearchCount(), nWant);
    }
    // The listed first device answers again with another model and keeps
    // its index.
    ostrel::SDatagram again{ostrel::VERB_FOUND,
                            {{"Token", req->Get("Token")},
                             {"SerialNo", "FLOOD0"},
                             {"Model", "again"},
                             {"Mac", "02:00:00:00:00:01"},
                             {"Ip", "127.0.0.1"}}};
    std::string strAgain = ostrel::EncodeDatagram(again);
    _SEARCH_NET_INFO info;
    EXPECT_TRUE(CDevSim::WaitUntil([&] {
        sendto(fd, strAgain.data(), strAgain.size(), 0, reinterpret_cast<sockaddr*>(&from), nFrom);
        return ctrl.GetSearchInfo(0, info, 4124) == 0 && SearchNet::GetText(info, SearchNet::Model) == "again";
    }));
    EXPECT_EQ(ctrl.GetSearchCount(), static_cast<int32_t>(ostrel::MAX_SEARCH_RESULTS));
    ctrl.StopSearch();
    close(fd);
    CloseLogFile();
    std::string strLog = ReadFileText(logDir.File("clientlog.txt"));
    EXPECT_NE(strLog.find("result list full (2048 devices), answer of a further device from 127.0.0.1"),
              std::string::npos);
    EXPECT_NE(strLog.find("answers of devices beyond the first 2048 were dropped"), std::string::npos);
}

TEST_F(OstrelFixture, EnvironmentAimsTheSearchOfANewControl)
{
    std::string strTarget = m_pSim->SearchAddress() + ":" + std::to_string(m_pSim->SearchPort());
    setenv("VQ_LAN_SEARCH_TARGET", strTarget.c_str(), 1);
    COstrelCtrl ctrl;
    unsetenv("VQ_LAN_SEARCH_TARGET");
    ASSERT_EQ(ctrl.StartSearch(), 0);
    EXPECT_TRUE(CDevSim::WaitUntil([&] { return ctrl.GetSearchCount() == m_pSim->DeviceCount(); }));
    ctrl.StopSearch();
}
