#include "foundation/NetProbe.h"
#include "foundation/OnvifReq.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <set>
#include <sys/socket.h>
#include <unistd.h>

namespace {

uint32_t Addr(const char* psz)
{
    in_addr a{};
    inet_pton(AF_INET, psz, &a);
    return a.s_addr;
}

TEST(NetProbeTest, ChecksumKnownVectorsAndEchoRequestVerifies)
{
    // RFC 1071's example words 0001 f203 f4f5 f6f7 sum to ddf2 (one's
    // complement 220d), in memory order.
    const uint8_t rfc[] = {0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7};
    uint16_t nSum = IcmpChecksum(rfc, sizeof rfc);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&nSum);
    EXPECT_EQ(p[0], 0x22);
    EXPECT_EQ(p[1], 0x0d);
    const uint8_t odd[] = {0xff};
    uint16_t nOdd = IcmpChecksum(odd, 1);
    uint16_t nExpect = static_cast<uint16_t>(~uint16_t{0xff});
    EXPECT_EQ(nOdd, nExpect);

    uint8_t packet[12];
    BuildEchoRequest(packet, 2, 0x12345678);
    EXPECT_EQ(packet[0], 8);
    EXPECT_EQ(packet[1], 0);
    uint16_t nId, nSeq;
    std::memcpy(&nId, packet + 4, 2);
    std::memcpy(&nSeq, packet + 6, 2);
    EXPECT_EQ(nId, 2);
    EXPECT_EQ(nSeq, 2);
    EXPECT_EQ(IcmpChecksum(packet, sizeof packet), 0); // a correct checksum sums to zero
}

TEST(NetProbeTest, OnlyAnEchoReplyFromTheProbedAddressAnswers)
{
    const uint32_t nProbed = Addr("127.0.0.9");
    const uint32_t nOther = Addr("127.0.0.1");
    auto withHeader = [](uint32_t nSrc, uint8_t nType, size_t nLen, uint8_t nIhl = 5) {
        std::vector<uint8_t> v(nLen, 0);
        if (nLen > 0)
            v[0] = static_cast<uint8_t>(0x40 | nIhl);
        if (nLen >= 16)
            std::memcpy(v.data() + 12, &nSrc, 4);
        if (nLen > nIhl * 4u)
            v[nIhl * 4u] = nType;
        return v;
    };
    struct Case {
        const char* pszName;
        std::vector<uint8_t> packet;
        bool bHeader;
        uint32_t nFrom;
        bool bAnswer;
    } cases[] = {
        {"reply from probed", withHeader(nProbed, 0, 28), true, 0, true},
        {"reply with ip options", withHeader(nProbed, 0, 36, 7), true, 0, true},
        {"reply from router", withHeader(nOther, 0, 28), true, 0, false},
        {"unreachable from probed", withHeader(nProbed, 3, 28), true, 0, false},
        {"short after header", withHeader(nProbed, 0, 27), true, 0, false},
        {"header length below 20", withHeader(nProbed, 0, 28, 4), true, 0, false},
        {"datagram reply", {0, 0, 0, 0, 0, 0, 0, 0}, false, nProbed, true},
        {"datagram from other", {0, 0, 0, 0, 0, 0, 0, 0}, false, nOther, false},
        {"datagram short", {0, 0, 0, 0}, false, nProbed, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsEchoReplyFrom(c.packet.data(), c.packet.size(), c.bHeader, c.nFrom, nProbed), c.bAnswer)
            << c.pszName;
}

TEST(NetProbeTest, LoopbackAnswersAndBadTextFails)
{
    EXPECT_EQ(PintTestAddr("127.0.0.1"), 0);
    EXPECT_EQ(PintTestAddr(""), -1);
    EXPECT_EQ(PintTestAddr("127.0.0"), -1);
    EXPECT_EQ(PintTestAddr("1234567890123456789012345678901234"), -1);
    // Every address of 127.0.0.0/8 is the machine itself: a real scan of
    // its first /24 finds none free.
    std::vector<std::string> vecFree = {"stale"};
    EXPECT_EQ(FindFreeIpAddrsIn("127.0.0.1", vecFree, 5, PintTest), 0);
    EXPECT_TRUE(vecFree.empty());
}

TEST(NetProbeTest, FreeAddressScanOrderSkipsAndLimit)
{
    std::vector<uint32_t> vecProbed;
    // Even last octets are taken, odd ones free, .77 fails.
    CAddrProber prober = [&](uint32_t nAddr) {
        vecProbed.push_back(nAddr);
        uint32_t k = ntohl(nAddr) & 0xFF;
        if (k == 77)
            return -1;
        return (k % 2) ? 1 : 0;
    };
    std::vector<std::string> vecFree;
    EXPECT_EQ(FindFreeIpAddrsIn("127.0.3.253", vecFree, 3, prober), 3);
    EXPECT_EQ(vecFree, (std::vector<std::string>{"127.0.3.251", "127.0.3.249", "127.0.3.247"}));
    EXPECT_EQ(vecProbed.front(), Addr("127.0.3.254")); // the own .253 is skipped

    vecProbed.clear();
    EXPECT_EQ(FindFreeIpAddrsIn("127.0.3.5", vecFree, 1000, prober), 125); // 127 odd octets less .5 and .77
    std::set<uint32_t> setProbed(vecProbed.begin(), vecProbed.end());
    EXPECT_EQ(vecProbed.size(), 253u);
    EXPECT_FALSE(setProbed.count(Addr("127.0.3.5")));
    EXPECT_FALSE(setProbed.count(Addr("127.0.3.0")));
    EXPECT_FALSE(setProbed.count(Addr("127.0.3.255")));
    EXPECT_EQ(std::count(vecFree.begin(), vecFree.end(), "127.0.3.77"), 0);
    EXPECT_EQ(vecFree.back(), "127.0.3.1");

    EXPECT_EQ(FindFreeIpAddrsIn("not an address", vecFree, 5, prober), 0);
    EXPECT_TRUE(vecFree.empty());
}

TEST(NetProbeTest, LocalListHoldsLoopbackLastAndSubnetCompare)
{
    std::vector<std::string> vecLocal;
    int n = GetLocalIpList(vecLocal, 32);
    ASSERT_GE(n, 1);
    EXPECT_EQ(vecLocal.back(), "127.0.0.1");
    EXPECT_EQ(GetLocalIpList(vecLocal, 1), 1);

    std::vector<std::string> vecSlots = {"nodot", "192.168.1.5", "10.0.0.2"};
    struct Case {
        const char* pszAddr;
        bool bLocal;
    } cases[] = {
        {"192.168.1.77", true}, {"192.168.10.5", false}, {"10.0.0.200", true},
        {"", false},            {"nodot", false},        {"192.168.1", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsLocalSubnet(c.pszAddr, vecSlots), c.bLocal) << c.pszAddr;
}

TEST(NetProbeTest, HostFromUrl)
{
    struct Case {
        const char* pszUrl;
        int nResult;
        const char* pszHost;
    } cases[] = {
        {"http://192.168.1.20:8080/onvif/device_service", 0, "192.168.1.20"},
        {"http://camera.local/onvif", 0, ""},
        {"https://192.168.1.20/onvif", 0, "kept"}, // no "http://" in it
        {"", -1, "kept"},
        {"xx http://10.1.2.3/", 0, "10.1.2.3"},
        {"http://1234567890.1234567890.1234567890.12/", 0, ""}, // longer than a slot
    };
    for (const Case& c : cases) {
        std::string strHost = "kept";
        EXPECT_EQ(GetHostFromUrl(c.pszUrl, strHost), c.nResult) << c.pszUrl;
        EXPECT_EQ(strHost, c.pszHost) << c.pszUrl;
    }
    // Only the first 255 characters count.
    std::string strHost = "kept";
    GetHostFromUrl(std::string(250, 'x') + "http://1.2.3.4/", strHost);
    EXPECT_EQ(strHost, "kept");
}

TEST(NetProbeTest, CheckIpPortOnLoopback)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(fd, 4), 0);
    socklen_t n = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &n);
    int nPort = ntohs(addr.sin_port);
    EXPECT_EQ(CheckIpPort("127.0.0.1", nPort, 1000), 0);
    close(fd);
    // The port is closed now: the attempt ends at once with a refusal.
    EXPECT_EQ(CheckIpPort("127.0.0.1", nPort, 1000), -4);
    EXPECT_EQ(CheckIpPort("", nPort, 1000), -1);
}

TEST(OnvifReqTest, AddRemoveAndStreamChoice)
{
    EXPECT_EQ(AddOnvifReq(nullptr), -1);
    EXPECT_EQ(RemoveOnvifReq(nullptr), -1);
    _DEV_INFO dev;
    dev.OnvifSerAddr = "http://127.0.0.5:8000/onvif/device_service";
    dev.LoginName = "admin";
    dev.LoginPsw = std::string(60, 'p'); // cut to its 40-byte field
    ASSERT_EQ(AddOnvifReq(&dev), 0);
    dev.OnvifSerAddr = "rtsp://127.0.0.6/";
    ASSERT_EQ(AddOnvifReq(&dev), 0);
    ASSERT_EQ(g_vecOnvifReq.size(), 2u);
    _OVF_WATCH_INFO* pFirst = g_vecOnvifReq[0];
    EXPECT_EQ(pFirst->szHost, "127.0.0.5");
    EXPECT_EQ(pFirst->nOnline.load(), -10);
    EXPECT_EQ(pFirst->dwLastCheck.load(), 0u);
    EXPECT_EQ(pFirst->szPsw.size(), 39u);
    EXPECT_EQ(g_vecOnvifReq[1]->szHost, "");

    _OVF_WATCH_INFO stranger; // not in the list: left alone
    EXPECT_EQ(RemoveOnvifReq(&stranger), 0);
    EXPECT_EQ(g_vecOnvifReq.size(), 2u);
    EXPECT_EQ(RemoveOnvifReq(pFirst), 0);
    ASSERT_EQ(g_vecOnvifReq.size(), 1u);
    ClearOnvifReq();
    EXPECT_TRUE(g_vecOnvifReq.empty());

    _OVF_DEV_INFO info;
    info.nProfileCount = 2;
    info.stProfile[0].szUri = "rtsp://a";
    info.stProfile[1].szUri = "rtsp://b";
    info.stProfile[1].nWidth = 640;
    _OVF_STREAM_INFO out;
    struct Case {
        int nIndex;
        const char* pszUri;
    } cases[] = {{1, "rtsp://b"}, {0, "rtsp://a"}, {2, "rtsp://a"}, {-1, "rtsp://a"}, {99, "rtsp://a"}};
    for (const Case& c : cases) {
        ASSERT_EQ(GetOnvifStream(&info, c.nIndex, &out), 0);
        EXPECT_EQ(out.szUri, c.pszUri) << c.nIndex;
    }
    EXPECT_EQ(out.nWidth, 0);
    EXPECT_EQ(GetOnvifStream(nullptr, 0, &out), -1);
    EXPECT_EQ(GetOnvifStream(&info, 0, nullptr), -1);
}

} // namespace
