// The devices' addresses and ports, the LAN search answers and network
// changes: each device listens on its own address, answers a search sent to
// the search address (or to its own address) from its own address, and
// moves when an authorised change gives it another.
#include "tools/devsim/DevSimInternal.h"

#include "sdk/ostrel/OstrelProtocol.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <strings.h>

using namespace devsim;

namespace devsim {

// Takes only the full dotted form, no host names. The result is in host order, so the last number
// of the address is the low byte, which NthAddress and IsHostAddress test with & 0xFF.
std::optional<uint32_t> ParseIpv4(const std::string& strIp)
{
    in_addr a{};
    if (strIp.empty() || inet_pton(AF_INET, strIp.c_str(), &a) != 1)
        return std::nullopt;
    return ntohl(a.s_addr);
}

std::string Ipv4Text(uint32_t nHostOrder)
{
    in_addr a{};
    a.s_addr = htonl(nHostOrder);
    char sz[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, sz, sizeof(sz));
    return sz;
}

// Gives each device index its own address by counting up from the base. A base that does not parse
// is replaced by a fixed loopback address. From a base ending in .1.254, n = 1 meets .1.255, then
// .2.0, and ends at .2.1.
std::string NthAddress(const std::string& strBase, int n)
{
    uint32_t v = ParseIpv4(strBase).value_or(0x7F000101);
    auto skip = [](uint32_t& a) {
        // A loop, not a single test: stepping past 255 lands on 0, which has to be skipped too.
        while ((a & 0xFF) == 0 || (a & 0xFF) == 0xFF)
            ++a;
    };
    skip(v);
    for (int i = 0; i < n; ++i) {
        ++v;
        skip(v);
    }
    return Ipv4Text(v);
}

sockaddr_in SockAddr(const std::string& strIp, int nPort)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // Text that does not parse becomes loopback. BindTcp and BindUdp check the address first, so
    // they do not bind there by mistake.
    a.sin_addr.s_addr = htonl(ParseIpv4(strIp).value_or(INADDR_LOOPBACK));
    a.sin_port = htons(static_cast<uint16_t>(nPort));
    return a;
}

// Tells which port the system picked after a bind to port 0. If getsockname fails, the zeroed
// structure gives 0.
int BoundPort(int fd)
{
    sockaddr_in a{};
    socklen_t n = sizeof(a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    return ntohs(a.sin_port);
}

// Port 0 is allowed and lets the system choose. Without bListen the socket only occupies the port
// and takes no connections. On failure the descriptor is closed here, so the caller has nothing to
// release.
int BindTcp(const std::string& strIp, int nPort, bool bListen)
{
    if (!ParseIpv4(strIp) || nPort < 0 || nPort > 65535)
        return -1;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    // Both the listener and the video-port hold allow reuse: the RTSP server
    // binds the held port with reuse as well.
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in a = SockAddr(strIp, nPort);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || (bListen && listen(fd, 16) != 0)) {
        close(fd);
        return -1;
    }
    return fd;
}

int BindUdp(const std::string& strIp, int nPort)
{
    if (!ParseIpv4(strIp) || nPort < 0 || nPort > 65535)
        return -1;
    // No address reuse here, unlike BindTcp: a port already taken must make the bind fail, as
    // OpenSearch tells from that failure that it has to try another.
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    sockaddr_in a = SockAddr(strIp, nPort);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace devsim

namespace {

std::map<std::string, std::string> FactoryNet(const std::string& strIp)
{
    return {{"Ip", strIp}, {"Mask", "255.0.0.0"}, {"Gateway", "127.0.0.1"}, {"Dns1", "127.0.0.1"}, {"Dns2", ""}};
}

void CloseFd(int& fd)
{
    if (fd >= 0)
        close(fd);
    // Marked closed, so a second call does nothing and cannot close a descriptor number that has
    // since been given to something else.
    fd = -1;
}

// A usable host address: dotted IPv4, not 0.0.0.0, no host number 0 or 255.
bool IsHostAddress(const std::string& s)
{
    auto v = ParseIpv4(s);
    return v && *v != 0 && (*v & 0xFF) != 0 && (*v & 0xFF) != 0xFF;
}

} // namespace

// Builds the record of one device from the options; it opens no sockets, which is left to
// OpenPorts and OpenSearch. Serial, MAC and address all follow from nIndex, so the same options
// give the same devices on each run.
std::unique_ptr<CDevSim::SDevice> CDevSim::MakeDevice(const SDevSimOptions& opt, DevSimKind kind, int nIndex,
                                                      int nTotal)
{
    auto p = std::make_unique<SDevice>();
    p->nIndex = nIndex;
    p->kind = kind;
    // Recorders get 1 to 64 channels whatever the option says; other kinds have 0 and so an empty
    // strChannelState.
    p->nChannels = IsRecorder(kind) ? std::clamp(opt.nRecorderChannels, 1, 64) : 0;
    const char* pszSerial = "SIMIPC";
    switch (kind) {
    case DevSimKind::Camera:
        p->strModel = opt.strCameraModel;
        break;
    case DevSimKind::H265Camera:
        p->strModel = opt.strH265CameraModel;
        pszSerial = "SIMIPH";
        break;
    case DevSimKind::VideoServer:
        p->strModel = opt.strVideoServerModel;
        pszSerial = "SIMDVS";
        break;
    case DevSimKind::Decoder:
        p->strModel = opt.strDecoderModel;
        pszSerial = "SIMDEC";
        break;
    case DevSimKind::MultiDecoder:
        p->strModel = opt.strMultiDecoderModel;
        pszSerial = "SIMMDC";
        break;
    case DevSimKind::Recorder:
        p->strModel = opt.strRecorderModel;
        pszSerial = "SIMNVR";
        break;
    case DevSimKind::GxlRecorder:
        p->strModel = opt.strGxlRecorderPrefix + std::to_string(p->nChannels);
        pszSerial = "SIMGXL";
        break;
    }
    char sz[64];
    // Counted from 1: index 0 of a plain camera gives SIMIPC00000001.
    snprintf(sz, sizeof(sz), "%s%08d", pszSerial, nIndex + 1);
    p->strSerial = sz;
    // The index fills the last two bytes: 300 is 0x012c and ends in 01:2c. Indexes below 65536
    // stay distinct.
    snprintf(sz, sizeof(sz), "02:56:51:00:%02x:%02x", (nIndex >> 8) & 0xFF, nIndex & 0xFF);
    p->strMac = sz;
    p->strChannelState = std::string(static_cast<size_t>(p->nChannels), '1');
    p->strIp = p->strFactoryIp = NthAddress(opt.strBaseAddress, nIndex);
    p->mapNet = FactoryNet(p->strIp);
    p->strFactoryUser = opt.strUser;
    p->strFactoryPassword = opt.strPassword;
    // The last nOtherLogins devices take the other login: with 10 devices and 2 others, indexes 8
    // and 9. Their factory login is still the common one, so a factory restore brings them back to
    // it.
    const bool bOther = nIndex >= nTotal - std::max(0, opt.nOtherLogins);
    p->strUser = bOther ? opt.strOtherUser : opt.strUser;
    p->strPassword = bOther ? opt.strOtherPassword : opt.strPassword;
    p->strChangeNonce = travik::MakeNonce();
    return p;
}

bool CDevSim::OpenListener(SDevice& dev, std::string* pError)
{
    int fd = BindTcp(dev.strIp, dev.nPort, true);
    if (fd < 0) {
        if (pError)
            *pError = "cannot listen on " + dev.strIp + ":" + std::to_string(dev.nPort) + ": " + strerror(errno);
        return false;
    }
    // Stored only on success; with nPort 0 the real port is read back from the socket.
    dev.fdListen = fd;
    dev.nPort = BoundPort(fd);
    return true;
}

bool CDevSim::OpenPorts(SDevice& dev, std::string* pError)
{
    // The video port V and the XML port V + 1 side by side, as the client
    // reaches a recorder's messages at its video port + 1.
    for (int nTry = 0; nTry < 64; ++nTry) {
        // With a base port of 9001, device 2 gets XML port 9003 and video port 9002. Device 1 has
        // its XML port on 9002 as well, which does not clash because each device binds its own
        // address. Without a base port the system picks the video port.
        const int nXml = m_opt.nXmlBasePort ? m_opt.nXmlBasePort + dev.nIndex : 0;
        int fdHold = BindTcp(dev.strIp, nXml ? nXml - 1 : 0, false);
        if (fdHold < 0)
            break;
        dev.nVideoPort = BoundPort(fdHold);
        dev.nPort = dev.nVideoPort + 1;
        // A picked port of 65535 leaves no room for V + 1, and V + 1 may be in use; either way
        // another pair is tried. Errors of such tries are not reported, since a later try may
        // succeed.
        if (dev.nPort <= 65535 && OpenListener(dev, nXml ? pError : nullptr)) {
            dev.fdHold = fdHold;
            return true;
        }
        close(fdHold);
        // Fixed ports would come out the same again, so there is one try only.
        if (nXml)
            return false;
    }
    // Keeps a more exact message that OpenListener has already written.
    if (pError && pError->empty())
        *pError = "cannot open the ports of device " + std::to_string(dev.nIndex) + " on " + dev.strIp;
    return false;
}

bool CDevSim::OpenSearch(std::string* pError)
{
    // A negative port turns the LAN search off, which counts as success.
    if (m_opt.nSearchPort < 0)
        return true;
    // The search address and every device's own address share one port, so
    // a search reaches all of them there and each can be asked alone.
    for (int nTry = 0; nTry < 32; ++nTry) {
        // With port 0 the system picks one for the search address, and the devices must then get
        // that same port on theirs. If one of them cannot, all are closed and a new port is
        // picked, up to 32 times.
        m_fdSearch = BindUdp(m_opt.strSearchAddress, m_opt.nSearchPort);
        if (m_fdSearch < 0)
            break;
        m_nSearchPort = BoundPort(m_fdSearch);
        bool bAll = true;
        for (auto& d : m_vecDevices) {
            d->fdSearch = BindUdp(d->strIp, m_nSearchPort);
            bAll = bAll && d->fdSearch >= 0;
        }
        if (bAll)
            return true;
        // Also closes the sockets that did open; the next round would overwrite their descriptors
        // and leak them.
        for (auto& d : m_vecDevices)
            CloseFd(d->fdSearch);
        CloseFd(m_fdSearch);
        // A port set in the options is tried once, as it would fail the same way again.
        if (m_opt.nSearchPort)
            break;
    }
    if (pError)
        *pError = "cannot bind the search port " + std::to_string(m_opt.nSearchPort) + " on " + m_opt.strSearchAddress +
                  " and the devices' addresses";
    return false;
}

// Handles one datagram. nDev below 0 means it came in on the shared search address, otherwise on
// that device's own socket. A search is answered by the online devices it reached; a change or
// restore goes to the one device it names.
void CDevSim::OnSearchDatagram(int fd, int nDev)
{
    // One byte above the limit, so an oversized datagram shows as too long instead of being cut to
    // a permitted length.
    char buf[ostrel::MAX_DATAGRAM + 1];
    sockaddr_in from{};
    socklen_t nFrom = sizeof(from);
    ssize_t n = recvfrom(fd, buf, sizeof(buf), 0, reinterpret_cast<sockaddr*>(&from), &nFrom);
    // The socket is non-blocking: nothing waiting gives -1, an empty datagram gives 0, and neither
    // is answered.
    if (n <= 0)
        return;
    auto d = ostrel::DecodeDatagram(buf, static_cast<size_t>(n));
    if (!d)
        return;
    if (d->strVerb == ostrel::VERB_SEARCH) {
        for (auto& dev : m_vecDevices)
            if (dev->bOnline && (nDev < 0 || dev->nIndex == nDev))
                AnswerSearch(*dev, d->Get("Token"), from);
        return;
    }
    if (d->strVerb != ostrel::VERB_MODIFY && d->strVerb != ostrel::VERB_RESTORE)
        return;
    for (auto& dev : m_vecDevices) {
        // Serial and MAC must both match, the serial in any letter case, the MAC exactly as it was
        // given out.
        if ((nDev >= 0 && dev->nIndex != nDev) || strcasecmp(dev->strSerial.c_str(), d->Get("SerialNo").c_str()) != 0 ||
            dev->strMac != d->Get("Mac"))
            continue;
        OnChangeRequest(*dev, d->mapFields, d->strVerb, from);
        return;
    }
    // Asked at its own address for another device: it says so. Through the
    // search address only the device named answers.
    if (nDev >= 0) {
        const bool bModify = d->strVerb == ostrel::VERB_MODIFY;
        std::string s = ostrel::EncodeDatagram({bModify ? ostrel::VERB_MODIFIED : ostrel::VERB_RESTORED,
                                                {{"Token", d->Get("Token")},
                                                 {"Result", std::to_string(ostrel::DEVICE_NOT_THIS)}}});
        sendto(fd, s.data(), s.size(), 0, reinterpret_cast<sockaddr*>(&from), nFrom);
    }
}

void CDevSim::AnswerSearch(SDevice& dev, const std::string& strToken, const sockaddr_in& to)
{
    if (dev.fdSearch < 0)
        return;
    // Starts from the device's network settings, which supply Ip, Mask, Gateway and the DNS
    // fields, and adds the rest.
    ostrel::SDatagram out{ostrel::VERB_FOUND, dev.mapNet};
    // Sent back unchanged, so the asker can match the answer to its search.
    out.mapFields["Token"] = strToken;
    out.mapFields["SerialNo"] = dev.strSerial;
    out.mapFields["Model"] = dev.strModel;
    out.mapFields["Mac"] = dev.strMac;
    out.mapFields["Status"] = "online";
    out.mapFields["PtzPort"] = std::to_string(dev.nPort);
    out.mapFields["VideoPort"] = std::to_string(dev.nVideoPort);
    out.mapFields["WebPort"] = "80";
    out.mapFields["Auth"] = "1";
    out.mapFields["Dhcp"] = "0";
    // The asker needs this nonce to work out the Digest of a change request.
    out.mapFields["Nonce"] = dev.strChangeNonce;
    // The user name always; the password only while it is the factory one,
    // which is no secret: a changed password never leaves the device.
    out.mapFields["LoginName"] = dev.strUser;
    const bool bFactory = dev.strUser == dev.strFactoryUser && dev.strPassword == dev.strFactoryPassword;
    out.mapFields["LoginPsw"] = bFactory ? dev.strPassword : "";
    std::string s = ostrel::EncodeDatagram(out);
    // Sent through the device's own socket, so the answer carries the device's address as its
    // source, even when the search went to the shared address.
    sendto(dev.fdSearch, s.data(), s.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
}

// Holds the sockets opened for a new address until CommitMove swaps them into the device. If the
// move is given up halfway, the destructor closes those that did open, so an early return needs no
// cleanup.
struct CDevSim::SMove {
    int fdListen = -1, fdHold = -1, fdSearch = -1;
    ~SMove()
    {
        CloseFd(fdListen);
        CloseFd(fdHold);
        CloseFd(fdSearch);
    }
};

// Opens everything the new address needs while the old sockets stay in use. If any part fails the
// device carries on where it was. Its port numbers stay the same.
bool CDevSim::PrepareMove(SDevice& dev, const std::string& strIp, SMove& move)
{
    if (!IsHostAddress(strIp))
        return false;
    move.fdHold = BindTcp(strIp, dev.nVideoPort, false);
    if (dev.bOnline)
        move.fdListen = BindTcp(strIp, dev.nPort, true);
    if (m_fdSearch >= 0)
        move.fdSearch = BindUdp(strIp, m_nSearchPort);
    // Only what is needed has to succeed: no listener for an offline device, no search socket when
    // the search is off.
    return move.fdHold >= 0 && (!dev.bOnline || move.fdListen >= 0) && (m_fdSearch < 0 || move.fdSearch >= 0);
}

// Makes a prepared move final; call it only after PrepareMove returned true, as nothing is checked
// here.
void CDevSim::CommitMove(SDevice& dev, const std::string& strIp, SMove& move)
{
    CloseSessionsOf(dev.nIndex);
    CloseFd(dev.fdListen);
    CloseFd(dev.fdHold);
    CloseFd(dev.fdSearch);
    // The old descriptors are already closed and -1, so the swap leaves move empty and its
    // destructor does nothing.
    std::swap(dev.fdListen, move.fdListen);
    std::swap(dev.fdHold, move.fdHold);
    std::swap(dev.fdSearch, move.fdSearch);
    dev.strIp = strIp;
    dev.mapNet["Ip"] = strIp;
    // Told last, when the old video-port hold is gone and the new one is in place. For device 3
    // the line is "move 3 " and the address.
    TellRtsp("move " + std::to_string(dev.nIndex) + " " + strIp);
    Wake();
}

// Decides a change or restore in a fixed order: repeated request, login and digest, address
// fields, then the sockets. The first failure settles the result, so no socket is opened for a
// request whose digest does not match. The settings change only after the answer has gone out.
void CDevSim::OnChangeRequest(SDevice& dev, const std::map<std::string, std::string>& req, const std::string& strVerb,
                              const sockaddr_in& to)
{
    const bool bModify = strVerb == ostrel::VERB_MODIFY;
    const ostrel::SDatagram in{strVerb, req};
    const std::string strToken = in.Get("Token");
    auto send = [&](const std::string& s) {
        sendto(dev.fdSearch, s.data(), s.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
    };
    // The control repeats a request until it hears the answer.
    if (!strToken.empty() && strToken == dev.strLastToken) {
        send(dev.strLastAnswer);
        return;
    }
    int nResult = ostrel::DEVICE_OK;
    // A restore ignores any Ip in the request and goes to the factory address.
    std::string strNewIp = bModify ? in.Get("Ip") : dev.strFactoryIp;
    SMove move;
    if (in.Get("User") != dev.strUser ||
        in.Get("Digest") != ostrel::CommandDigest(in, dev.strChangeNonce, dev.strUser, dev.strPassword)) {
        nResult = ostrel::DEVICE_REFUSED;
    } else if (bModify && (!IsHostAddress(strNewIp) || !ParseIpv4(in.Get("Mask")) || !ParseIpv4(in.Get("Gateway")) ||
                           (!in.Get("Dns1").empty() && !ParseIpv4(in.Get("Dns1"))) ||
                           (!in.Get("Dns2").empty() && !ParseIpv4(in.Get("Dns2"))))) {
        nResult = ostrel::DEVICE_BAD_ADDRESS;
    } else if (strNewIp != dev.strIp && !PrepareMove(dev, strNewIp, move)) {
        nResult = ostrel::DEVICE_BAD_ADDRESS; // an address this host does not have
    }
    // Every request answered takes a new nonce: a proof is good once.
    dev.strChangeNonce = travik::MakeNonce();
    // Counts bad addresses as well as failed logins. A repeat returns earlier and is not counted
    // twice.
    if (nResult != ostrel::DEVICE_OK)
        ++dev.nRefused;
    // Kept for refusals too, so their repeats get the same answer. The answer carries the new
    // nonce, which the next request can use without another search.
    dev.strLastToken = strToken;
    dev.strLastAnswer = ostrel::EncodeDatagram({bModify ? ostrel::VERB_MODIFIED : ostrel::VERB_RESTORED,
                                                {{"Token", strToken},
                                                 {"Result", std::to_string(nResult)},
                                                 {"Nonce", dev.strChangeNonce}}});
    send(dev.strLastAnswer); // from the old address, before the move
    if (nResult != ostrel::DEVICE_OK)
        return;
    if (bModify) {
        // Ip is left out because CommitMove sets it; the login is not touched by a modify.
        for (const char* psz : {"Mask", "Gateway", "Dns1", "Dns2"})
            dev.mapNet[psz] = in.Get(psz);
    } else {
        dev.mapNet = FactoryNet(dev.strFactoryIp);
        // The login goes back even when the device already has its factory address and no move
        // follows.
        dev.strUser = dev.strFactoryUser;
        dev.strPassword = dev.strFactoryPassword;
    }
    if (strNewIp != dev.strIp)
        CommitMove(dev, strNewIp, move);
}

// Moves a device without a request: no login check, no new nonce, no count of refusals. If it is
// already at strIp the call succeeds and its sessions stay open.
bool CDevSim::MoveTo(int nDev, const std::string& strIp)
{
    std::lock_guard lock(m_mtx);
    if (nDev < 0 || nDev >= DeviceCount())
        return false;
    SDevice& dev = *m_vecDevices[static_cast<size_t>(nDev)];
    if (strIp == dev.strIp)
        return true;
    SMove move;
    if (!PrepareMove(dev, strIp, move))
        return false;
    CommitMove(dev, strIp, move);
    return true;
}

// No lock: MakeDevice fills the model, and neither a move nor a restore changes it. A wrong index
// throws std::out_of_range, a negative one too, as the cast makes it huge.
std::string CDevSim::Model(int nDev) const { return m_vecDevices.at(static_cast<size_t>(nDev))->strModel; }

int CDevSim::Channels(int nDev) const { return m_vecDevices.at(static_cast<size_t>(nDev))->nChannels; }

std::string CDevSim::IpAddr(int nDev) const
{
    // A move can rewrite strIp from another thread, so it is copied out under the lock.
    std::lock_guard lock(m_mtx);
    return m_vecDevices.at(static_cast<size_t>(nDev))->strIp;
}

int CDevSim::VideoPort(int nDev) const
{
    std::lock_guard lock(m_mtx);
    return m_vecDevices.at(static_cast<size_t>(nDev))->nVideoPort;
}

// An unknown index gives an empty list instead of throwing. Decoders have no paths, since they
// pull streams and serve none. A recorder with 2 channels gives /mpeg4-1, /mpeg4cif-1, /mpeg4-2
// and /mpeg4cif-2.
std::vector<std::string> CDevSim::StreamPaths(int nDev) const
{
    std::vector<std::string> v;
    if (nDev < 0 || nDev >= DeviceCount())
        return v;
    const SDevice& dev = *m_vecDevices[static_cast<size_t>(nDev)];
    switch (dev.kind) {
    case DevSimKind::Camera:
    case DevSimKind::H265Camera:
        v = {"/mpeg4", "/mpeg4cif"};
        break;
    case DevSimKind::VideoServer:
        v = {"/h264-10", "/h264-20", "/h264-30", "/h264-40", "/h264cif"};
        break;
    case DevSimKind::Recorder:
    case DevSimKind::GxlRecorder:
        for (int c = 1; c <= dev.nChannels; ++c) {
            v.push_back("/mpeg4-" + std::to_string(c));
            v.push_back("/mpeg4cif-" + std::to_string(c));
        }
        break;
    case DevSimKind::Decoder:
    case DevSimKind::MultiDecoder:
        break;
    }
    return v;
}

// strPath must bring its leading slash, as the StreamPaths entries do. The address is the present
// one, so a URL built before a move no longer fits after it.
std::string CDevSim::RtspUrl(int nDev, const std::string& strPath, const std::string& strScheme) const
{
    std::lock_guard lock(m_mtx);
    const SDevice& dev = *m_vecDevices.at(static_cast<size_t>(nDev));
    return strScheme + "://" + dev.strIp + ":" + std::to_string(dev.nVideoPort) + strPath;
}

std::pair<std::string, std::string> CDevSim::Login(int nDev) const
{
    // Both strings are read under one lock, so they belong to the same login even if SetLogin runs
    // meanwhile.
    std::lock_guard lock(m_mtx);
    const SDevice& dev = *m_vecDevices.at(static_cast<size_t>(nDev));
    return {dev.strUser, dev.strPassword};
}

// Changes the current login only. The factory login stays, so a restore undoes this, and later
// change requests must prove the new login.
bool CDevSim::SetLogin(int nDev, const std::string& strUser, const std::string& strPassword)
{
    std::lock_guard lock(m_mtx);
    if (nDev < 0 || nDev >= DeviceCount())
        return false;
    SDevice& dev = *m_vecDevices[static_cast<size_t>(nDev)];
    dev.strUser = strUser;
    dev.strPassword = strPassword;
    return true;
}

int CDevSim::RefusedChanges(int nDev) const
{
    std::lock_guard lock(m_mtx);
    // An unknown index reads as 0 refusals.
    return nDev < 0 || nDev >= DeviceCount() ? 0 : m_vecDevices[static_cast<size_t>(nDev)]->nRefused;
}
