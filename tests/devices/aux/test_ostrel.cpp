// The LAN search wrapper against the device simulator's search port.
#include "devices/COstrelCtrl.h"
#include "sdk/ostrel/OstrelProtocol.h"
#include "sdk/ostrel/SearchNetInfo.h"
#include "tools/devsim/DevSim.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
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
        m_pSim = std::make_unique<CDevSim>(opt);
        std::string strError;
        ASSERT_TRUE(m_pSim->Start(&strError)) << strError;
        ASSERT_TRUE(m_ctrl.SetSearchTarget("127.0.0.1", m_pSim->SearchPort()));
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
        EXPECT_EQ(SearchNet::GetText(info, SearchNet::IpAddr), "127.0.0.1");
        EXPECT_EQ(SearchNet::GetInt(info, SearchNet::PtzPort), m_pSim->XmlPort(nDev));
        EXPECT_EQ(SearchNet::GetText(info, SearchNet::Model), nDev < 3 ? "SIM-IPC" : "SIM-NVR");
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

TEST_F(OstrelFixture, NetworkChangeAndRestoreReachOnlyTheNamedDevice)
{
    SearchAll();
    m_ctrl.StopSearch();
    long i2 = IndexOf(2);
    long i0 = IndexOf(0);
    ASSERT_GE(i2, 0);
    ASSERT_GE(i0, 0);
    _SEARCH_NET_INFO info;
    ASSERT_EQ(m_ctrl.GetSearchInfo(i2, info, 4124), 0);
    SearchNet::SetText(info, SearchNet::IpAddr, "192.168.7.20");
    SearchNet::SetText(info, SearchNet::NetMask, "255.255.255.0");
    SearchNet::SetText(info, SearchNet::Gateway, "192.168.7.1");
    // The page hands the serial number back in upper case.
    std::string strSerial = SearchNet::GetText(info, SearchNet::SerialNo);
    for (char& c : strSerial)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    SearchNet::SetText(info, SearchNet::SerialNo, strSerial);

    // The record of device 2 sent with the index of device 0 is refused
    // before anything goes out.
    EXPECT_EQ(m_ctrl.ModifyNetwork(i0, info, 4124), -2);
    EXPECT_EQ(m_pSim->NetValues(0).at("Ip"), "127.0.0.1");
    EXPECT_EQ(m_pSim->NetValues(2).at("Ip"), "127.0.0.1");

    ASSERT_EQ(m_ctrl.ModifyNetwork(i2, info, 4124), 0);
    EXPECT_EQ(m_pSim->NetValues(2).at("Ip"), "192.168.7.20");
    EXPECT_EQ(m_pSim->NetValues(2).at("Gateway"), "192.168.7.1");
    EXPECT_EQ(m_pSim->NetValues(0).at("Ip"), "127.0.0.1");
    _SEARCH_NET_INFO after;
    ASSERT_EQ(m_ctrl.GetSearchInfo(i2, after, 4124), 0);
    EXPECT_EQ(SearchNet::GetText(after, SearchNet::IpAddr), "192.168.7.20");

    EXPECT_EQ(m_ctrl.RestoreFactory(i0, info, 4124), -2);
    ASSERT_EQ(m_ctrl.RestoreFactory(i2, info, 4124), 0);
    EXPECT_EQ(m_pSim->NetValues(2).at("Ip"), "127.0.0.1");
    EXPECT_NE(m_ctrl.ModifyNetwork(99, info, 4124), 0);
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
            for (const std::string& strToken : {std::string("stale"), d->Get("Token")}) {
                ostrel::SDatagram out{ostrel::VERB_FOUND,
                                      {{"Token", strToken}, {"SerialNo", "FAKE" + strToken}, {"Mac", "00:11"}}};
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
    EXPECT_NE(SearchNet::GetText(info, SearchNet::SerialNo), "FAKEstale");
    ctrl.StopSearch();
    bStop = true;
    responder.join();
    close(fd);

    EXPECT_FALSE(ctrl.SetSearchTarget("not-an-address", 1000));
    EXPECT_FALSE(ctrl.SetSearchTarget("127.0.0.1", 0));
}

TEST_F(OstrelFixture, EnvironmentAimsTheSearchOfANewControl)
{
    std::string strTarget = "127.0.0.1:" + std::to_string(m_pSim->SearchPort());
    setenv("VQ_LAN_SEARCH_TARGET", strTarget.c_str(), 1);
    COstrelCtrl ctrl;
    unsetenv("VQ_LAN_SEARCH_TARGET");
    ASSERT_EQ(ctrl.StartSearch(), 0);
    EXPECT_TRUE(CDevSim::WaitUntil([&] { return ctrl.GetSearchCount() == m_pSim->DeviceCount(); }));
    ctrl.StopSearch();
}
