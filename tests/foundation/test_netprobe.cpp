/*
 * Checks address probing, local address lookup, URL host parsing and the ONVIF request list
 * against fixed inputs, loopback sockets and a forked child with its own network. The packet tests
 * come first, on byte buffers alone, and the scans then work either with the real probe or with a
 * lambda that records what it was asked. Probe results share one meaning throughout: 0 for an
 * address that answers, 1 for a free one and -1 for a failure. Addresses travel as 32-bit values
 * in network byte order, so they can be compared directly with header bytes. The request list is a
 * global, so its test empties it before it ends.
 */
#include "foundation/NetProbe.h"
#include "foundation/OnvifReq.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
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
    // Reading the result byte by byte keeps this check independent of the host's byte order: 22 0d
    // is what must lie in the packet.
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&nSum);
    EXPECT_EQ(p[0], 0x22);
    EXPECT_EQ(p[1], 0x0d);
    // An odd length leaves one byte over, which counts as the word 0x00ff here, so the complement
    // is 0xff00. The cast is needed because ~ works on a promoted int.
    const uint8_t odd[] = {0xff};
    uint16_t nOdd = IcmpChecksum(odd, 1);
    uint16_t nExpect = static_cast<uint16_t>(~uint16_t{0xff});
    EXPECT_EQ(nOdd, nExpect);

    uint8_t packet[12];
    // Type 8 with code 0 is an ICMP echo request. The two fields at offsets 4 and 6 are compared
    // without ntohs, so they are expected in host order.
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
    // Builds an IPv4 packet of nLen bytes: version 4 and the header length in 32-bit words share
    // byte 0, the source address sits at offset 12, and the ICMP type follows the header. With
    // nIhl 7 the type lands at offset 28, so 36 bytes leave exactly the 8 of an ICMP header. The
    // length checks let a packet be shorter than its header claims.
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
        // True when the buffer begins with an IP header, whose source address then decides and
        // nFrom stays 0. False when it begins with the ICMP header, so the sender can only come
        // from nFrom.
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
    // The boundary is 20 + 8 = 28 bytes with a plain header: 28 passes and 27 does not. A header
    // length of 4 words is refused even though the type byte at offset 16 would read as a reply.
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
    // The stale entry shows that the output list is emptied even when the scan finds nothing.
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
    // The scan runs downward from .254 and stops at the limit: .254 is taken, .253 is the own
    // address, .252 is taken, then .251, .249 and .247 fill the three places.
    EXPECT_EQ(FindFreeIpAddrsIn("127.0.3.253", vecFree, 3, prober), 3);
    EXPECT_EQ(vecFree, (std::vector<std::string>{"127.0.3.251", "127.0.3.249", "127.0.3.247"}));
    EXPECT_EQ(vecProbed.front(), Addr("127.0.3.254")); // the own .253 is skipped

    vecProbed.clear();
    EXPECT_EQ(FindFreeIpAddrsIn("127.0.3.5", vecFree, 1000, prober), 125); // 127 odd octets less .5 and .77
    std::set<uint32_t> setProbed(vecProbed.begin(), vecProbed.end());
    // Hosts .1 to .254 make 254 addresses, less the own one. The network address .0 and the
    // broadcast address .255 are never probed, and a set is used only to look these up.
    EXPECT_EQ(vecProbed.size(), 253u);
    EXPECT_FALSE(setProbed.count(Addr("127.0.3.5")));
    EXPECT_FALSE(setProbed.count(Addr("127.0.3.0")));
    EXPECT_FALSE(setProbed.count(Addr("127.0.3.255")));
    EXPECT_EQ(std::count(vecFree.begin(), vecFree.end(), "127.0.3.77"), 0);
    EXPECT_EQ(vecFree.back(), "127.0.3.1");

    // The list still holds 125 entries here, so this also shows that unreadable text clears it.
    EXPECT_EQ(FindFreeIpAddrsIn("not an address", vecFree, 5, prober), 0);
    EXPECT_TRUE(vecFree.empty());
}

TEST(NetProbeTest, LocalListHoldsLoopbackLastAndSubnetCompare)
{
    std::vector<std::string> vecLocal;
    int n = GetLocalIpList(vecLocal, 32);
    ASSERT_GE(n, 1);
    EXPECT_EQ(vecLocal.back(), "127.0.0.1");
    // The second argument caps the list, and a cap of 1 still gives one entry.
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
    // The port is still 0 here, so the kernel picks a free one and getsockname below reads it
    // back. This avoids a clash with a port already in use.
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(fd, 4), 0);
    socklen_t n = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &n);
    int nPort = ntohs(addr.sin_port);
    // No accept is needed: the kernel completes the connection from the listen backlog.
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
    // A 40-byte field leaves 39 characters beside the terminator.
    EXPECT_EQ(pFirst->szPsw.size(), 39u);
    EXPECT_EQ(g_vecOnvifReq[1]->szHost, "");

    _OVF_WATCH_INFO stranger; // not in the list: left alone
    // The result is 0 whether or not an entry was removed, so the list size is what tells the two
    // apart.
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
    // An index outside 0 to nProfileCount - 1 falls back to profile 0; index 2 is the first one
    // past the end.
    for (const Case& c : cases) {
        ASSERT_EQ(GetOnvifStream(&info, c.nIndex, &out), 0);
        EXPECT_EQ(out.szUri, c.pszUri) << c.nIndex;
    }
    // The first case left 640 in out, so 0 here shows that a later call overwrites the width along
    // with the address.
    EXPECT_EQ(out.nWidth, 0);
    EXPECT_EQ(GetOnvifStream(nullptr, 0, &out), -1);
    EXPECT_EQ(GetOnvifStream(&info, 0, nullptr), -1);
}

} // namespace

namespace {

// In a forked child with its own network namespace, whose only interface
// (lo) holds 10.0.0.1/24: the other addresses of that subnet answer nobody.
// The child writes its findings to the pipe. Returns false when the system
// does not let the test create the namespace.
bool RunInPrivateSubnet(std::string& strResult)
{
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // The child leaves through _exit, so it does not run the exit handlers and buffered output
        // it inherited from the test process.
        auto fail = [&](const char* psz) {
            (void)!write(fds[1], psz, strlen(psz));
            _exit(1);
        };
        // The new user namespace gives the child the rights to configure its network without root.
        // The call needs a single-threaded process, which a freshly forked child is.
        if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
            fail("skip");
        // lo up (127.0.0.1), 10.0.0.1/32 beside it, and a route that sends
        // the rest of 10.0.0.0/24 out through lo, where nobody takes it.
        int s = socket(AF_INET, SOCK_DGRAM, 0);
        ifreq ifr{};
        std::strcpy(ifr.ifr_name, "lo");
        ifr.ifr_flags = IFF_UP | IFF_LOOPBACK | IFF_RUNNING;
        if (ioctl(s, SIOCSIFFLAGS, &ifr) != 0)
            fail("skip");
        ifr = ifreq{};
        std::strcpy(ifr.ifr_name, "lo:1");
        auto* pAddr = reinterpret_cast<sockaddr_in*>(&ifr.ifr_addr);
        pAddr->sin_family = AF_INET;
        pAddr->sin_addr.s_addr = Addr("10.0.0.1");
        if (ioctl(s, SIOCSIFADDR, &ifr) != 0)
            fail("skip");
        // The address and the netmask share one union in ifreq, so the same pointer now fills the
        // mask. The /32 matters: on lo a wider mask would make the whole subnet local, and every
        // address would answer.
        pAddr->sin_addr.s_addr = Addr("255.255.255.255");
        if (ioctl(s, SIOCSIFNETMASK, &ifr) != 0)
            fail("skip");
        rtentry rt{};
        auto setAddr = [](sockaddr& sa, const char* psz) {
            auto* p = reinterpret_cast<sockaddr_in*>(&sa);
            p->sin_family = AF_INET;
            p->sin_addr.s_addr = Addr(psz);
        };
        setAddr(rt.rt_dst, "10.0.0.0");
        setAddr(rt.rt_genmask, "255.255.255.0");
        setAddr(rt.rt_gateway, "0.0.0.0");
        rt.rt_flags = RTF_UP;
        char szDev[] = "lo";
        rt.rt_dev = szDev;
        if (ioctl(s, SIOCADDRT, &rt) != 0)
            fail("skip");
        close(s);
        // The own address should give 0 and the unused one 1; the scan then adds at most two free
        // addresses to the same line.
        std::string strOut = std::to_string(PintTestAddr("10.0.0.1")) + " " + std::to_string(PintTestAddr("10.0.0.7"));
        std::vector<std::string> vecFree;
        FindFreeIpAddrsIn("10.0.0.1", vecFree, 2, PintTest);
        for (const std::string& str : vecFree)
            strOut += " " + str;
        (void)!write(fds[1], strOut.data(), strOut.size());
        _exit(0);
    }
    // The parent must drop its write end, or the read loop would never see the end of the pipe
    // after the child exits.
    close(fds[1]);
    char buf[512];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        strResult.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int nStatus = 0;
    // Reaps the child after the pipe is drained; the text it sent, not its exit status, carries
    // the outcome.
    waitpid(pid, &nStatus, 0);
    return strResult != "skip";
}

TEST(NetProbeTest, AddressesNobodyAnswersAreFree)
{
    std::string strResult;
    if (!RunInPrivateSubnet(strResult))
        GTEST_SKIP() << "no private network namespace here";
    // The own address answers, an unused one is free, and the scan returns
    // the highest free ones first.
    EXPECT_EQ(strResult, "0 1 10.0.0.254 10.0.0.253");
}

} // namespace
