/*
 * Plays one or more ONVIF cameras on one address: SOAP over HTTP for device, media, PTZ and
 * events, and answers to WS-Discovery probes over UDP. Start opens the sockets and starts an
 * accept thread and, if asked, a discovery thread; each accepted connection gets a worker that
 * reads one request, passes it to Handle and writes the answer. Handle finds the camera and
 * service in the URL path, checks the login and runs the operation. Camera state and subscriptions
 * are shared by the workers and the public getters under m_mtx, and m_cv wakes pulls that wait for
 * events. Stop ends and joins the threads before it closes the sockets.
 */
#include "tools/onvifsim/COnvifDeviceSim.h"

#include "sdk/onvif/OnvifSoap.h"
#include "sdk/wz/WzProtocol.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace onvif;

namespace {

// Both texts go into the XML as they are, so callers must pass text without markup characters; the
// calls here use fixed texts and header names.
std::string Fault(const char* pszSubcode, const char* pszReason)
{
    return Envelope(std::string("<s:Fault><s:Code><s:Value>s:Sender</s:Value><s:Subcode><s:Value>") + pszSubcode +
                    "</s:Value></s:Subcode></s:Code><s:Reason><s:Text xml:lang=\"en\">" + pszReason +
                    "</s:Text></s:Reason></s:Fault>");
}

// strInner is finished XML and is not escaped here; callers run tokens and URIs through XmlEscape
// first.
std::string Answer(const std::string& strElement, const std::string& strInner = {})
{
    return Envelope("<" + strElement + ">" + strInner + "</" + strElement + ">");
}

// An event service's answer: its WS-Addressing Action in the header.
std::string EventAnswer(const std::string& strAction, const std::string& strElement, const std::string& strInner = {})
{
    return Envelope("<" + strElement + ">" + strInner + "</" + strElement + ">", {}, {},
                    "<wsa:Action>" + strAction + "</wsa:Action>");
}

// "PT60S", "PT2M", "PT1H" to seconds; the default when it is none.
int DurationSeconds(const std::string& s, int nDefault)
{
    // Reads one number and one unit: "PT2M" gives 120, and "PT1H30M" gives 3600 because reading
    // stops after the first unit. "PT0S" gives the default.
    int n = 0;
    char c = 0;
    // The limit applies to the number before its unit is known; 86400 hours are 311040000 seconds,
    // which still fits an int.
    if (std::sscanf(s.c_str(), "PT%d%c", &n, &c) != 2 || n <= 0 || n > 86400)
        return nDefault;
    return c == 'S' ? n : c == 'M' ? n * 60 : c == 'H' ? n * 3600 : nDefault;
}

// The beginnings of the Action URIs; the port type and message name are appended where they are
// used, for requests checked and answers sent alike.
const char* const EVENTS_NS = "http://www.onvif.org/ver10/events/wsdl/";
const char* const WSN_NS = "http://docs.oasis-open.org/wsn/bw-2/";

} // namespace

// The threads run methods of this object, so they must be joined before its members go away.
COnvifDeviceSim::~COnvifDeviceSim()
{
    Stop();
}

namespace {

// Writes a text into its 256-byte place of the network block.
void PutBlockText(std::string& strBlock, size_t nOffset, const std::string& strText)
{
    // At most 255 characters leave room for a closing zero. Padding to the full 256 wipes what a
    // longer earlier text left behind, and replacing 256 bytes by 256 keeps the later fields at
    // their offsets.
    std::string strField = strText.substr(0, 255);
    strField.resize(256, '\0');
    strBlock.replace(nOffset, 256, strField);
}

std::string MaskOfPrefix(int nPrefix)
{
    if (nPrefix < 0 || nPrefix > 32)
        return {};
    // 0 is handled apart because shifting a 32-bit value by 32 is undefined in C++.
    uint32_t v = nPrefix == 0 ? 0 : ~uint32_t(0) << (32 - nPrefix);
    return std::to_string(v >> 24) + "." + std::to_string((v >> 16) & 255) + "." + std::to_string((v >> 8) & 255) +
           "." + std::to_string(v & 255);
}

} // namespace

// Cameras are numbered from 1. The path has the form Handle takes apart, so the two must change
// together. m_nPort is filled by Start, so the address is valid only after it.
std::string COnvifDeviceSim::DeviceAddr(int nCamera) const
{
    return "http://" + m_options.strAddress + ":" + std::to_string(m_nPort) + "/onvif/cam" + std::to_string(nCamera) +
           "/device_service";
}

// Call it on a stopped object: it replaces the camera list and the thread members. When it returns
// false no thread is running and the sockets it opened are closed again.
bool COnvifDeviceSim::Start(const Options& options, int nPort)
{
    m_options = options;
    // At least one camera exists even if none was asked for. Presets, PTZ state and network
    // settings of an earlier run are dropped, and each camera gets a new identity below.
    m_vecCameras.assign(size_t(std::max(1, options.nCameras)), CCamera{});
    for (CCamera& cam : m_vecCameras)
        cam.strUuid = NewUuidUrn();
    m_fdListen = wz::ListenTcp(options.strAddress, nPort, &m_nPort);
    if (m_fdListen < 0)
        return false;
    if (options.bDiscovery) {
        m_fdUdp = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(static_cast<uint16_t>(options.nDiscoveryPort));
        inet_pton(AF_INET, options.strAddress.c_str(), &sa.sin_addr);
        socklen_t nLen = sizeof sa;
        // Discovery port 0 lets the system choose, so the port in use is read back from the
        // socket. No multicast group is joined, so probes must be sent to this address directly.
        if (m_fdUdp < 0 || ::bind(m_fdUdp, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
            ::getsockname(m_fdUdp, reinterpret_cast<sockaddr*>(&sa), &nLen) != 0) {
            // No thread has been started yet; Stop copes with that and closes both sockets.
            Stop();
            return false;
        }
        m_nDiscoveryPort = ntohs(sa.sin_port);
    }
    // An earlier Stop leaves the flag set, and threads started before it is cleared could end at
    // once.
    m_bStop = false;
    m_thAccept = std::thread(&COnvifDeviceSim::AcceptLoop, this);
    if (m_fdUdp >= 0)
        m_thDiscovery = std::thread(&COnvifDeviceSim::DiscoveryLoop, this);
    return true;
}

// The accept thread is joined before the workers because it alone adds to m_lstWorkers; after that
// the list can be walked without a lock. The sockets are closed last, since the threads still use
// them until they are joined.
void COnvifDeviceSim::Stop()
{
    m_bStop = true;
    // Wakes pulls waiting in PullMessages, whose workers are joined below and could otherwise wait
    // for up to 10 seconds.
    m_cv.notify_all();
    if (m_thAccept.joinable())
        m_thAccept.join();
    if (m_thDiscovery.joinable())
        m_thDiscovery.join();
    for (auto& w : m_lstWorkers)
        if (w.th.joinable())
            w.th.join();
    m_lstWorkers.clear();
    if (m_fdListen >= 0)
        ::close(m_fdListen);
    if (m_fdUdp >= 0)
        ::close(m_fdUdp);
    // With both at -1 a second Stop, such as the one from the destructor, closes nothing twice.
    m_fdListen = m_fdUdp = -1;
}

void COnvifDeviceSim::AcceptLoop()
{
    while (!m_bStop) {
        int fd = wz::AcceptTcp(m_fdListen, 100);
        // Join the workers that are done.
        for (auto it = m_lstWorkers.begin(); it != m_lstWorkers.end();) {
            // The flag is a worker's last act, so the join does not hold up new connections for
            // long.
            if (it->bDone) {
                it->th.join();
                it = m_lstWorkers.erase(it);
            } else {
                ++it;
            }
        }
        if (fd < 0)
            continue;
        // The thread keeps the address of this element, so the container must not move its
        // elements when others are added or erased.
        CWorker& w = m_lstWorkers.emplace_back();
        w.th = std::thread(&COnvifDeviceSim::Serve, this, fd, &w);
    }
}

// One request per connection: the socket is closed after the answer. A request that cannot be read
// gets no answer, just the close.
void COnvifDeviceSim::Serve(int fd, CWorker* pWorker)
{
    std::string strPath, strBody, strAnswer, strHttpAction;
    if (ReadHttpRequest(fd, strPath, strBody, 5000, &strHttpAction)) {
        int nStatus = Handle(strPath, strBody, strAnswer, strHttpAction);
        WriteHttpResponse(fd, nStatus, strAnswer);
    }
    ::close(fd);
    // Set after all use of the socket, so AcceptLoop joins a worker that has nothing left to do
    // but return.
    pWorker->bDone = true;
}

void COnvifDeviceSim::DiscoveryLoop()
{
    // Large enough for any UDP datagram, so a probe is never cut short.
    std::vector<char> buf(65536);
    while (!m_bStop) {
        pollfd pfd{m_fdUdp, POLLIN, 0};
        // The wait ends after 100 ms without a packet, so that m_bStop is noticed on a quiet
        // network.
        if (::poll(&pfd, 1, 100) != 1)
            continue;
        sockaddr_in from{};
        socklen_t nLen = sizeof from;
        ssize_t n = ::recvfrom(m_fdUdp, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &nLen);
        if (n > 0)
            AnswerProbe(std::string(buf.data(), size_t(n)), from);
    }
}

// Returns false when there is no discovery socket or the text is not a Probe. True means an answer
// was handed to sendto, whose result is not looked at.
bool COnvifDeviceSim::AnswerProbe(const std::string& strProbe, const sockaddr_in& from)
{
    {
        TiXmlDocument doc;
        if (m_fdUdp < 0 || !ParseXml(strProbe, doc) || !Child(SoapBody(doc), "Probe"))
            return false;
        // Goes back in RelatesTo, by which the client matches the answer to its probe. It is the
        // client's text, so it is escaped.
        std::string strId = Text(Child(Child(doc.RootElement(), "Header"), "MessageID"));
        std::string strMatches;
        // The types and scopes a probe asks for are not read, so each camera answers. All matches
        // travel in one datagram, which grows with the number of cameras.
        for (size_t i = 1; i <= m_vecCameras.size(); ++i)
            strMatches += "<d:ProbeMatch><a:EndpointReference><a:Address>" + m_vecCameras[i - 1].strUuid +
                          "</a:Address></a:EndpointReference><d:Types>dn:NetworkVideoTransmitter tds:Device</d:Types>"
                          "<d:Scopes>onvif://www.onvif.org/type/video_encoder onvif://www.onvif.org/Profile/Streaming "
                          "onvif://www.onvif.org/name/SimCam onvif://www.onvif.org/hardware/SimCam</d:Scopes>"
                          "<d:XAddrs>" +
                          DeviceAddr(int(i)) + "</d:XAddrs><d:MetadataVersion>1</d:MetadataVersion></d:ProbeMatch>";
        std::string strAnswer =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><s:Envelope "
            "xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
            "xmlns:a=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\" "
            "xmlns:d=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\" "
            "xmlns:dn=\"http://www.onvif.org/ver10/network/wsdl\" "
            "xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\"><s:Header>"
            "<a:MessageID>" + NewUuidUrn() + "</a:MessageID>"
            "<a:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/ProbeMatches</a:Action>"
            "<a:RelatesTo>" +
            XmlEscape(strId) +
            "</a:RelatesTo>"
            "<a:To>http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous</a:To>"
            "<d:AppSequence InstanceId=\"" +
            std::to_string(m_nInstanceId) + "\" MessageNumber=\"" + std::to_string(++m_nMessageNumber) +
            "\"/></s:Header><s:Body><d:ProbeMatches>" + strMatches +
            "</d:ProbeMatches></s:Body></s:Envelope>";
        ::sendto(m_fdUdp, strAnswer.data(), strAnswer.size(), 0, reinterpret_cast<const sockaddr*>(&from),
                 sizeof from);
    }
    return true;
}

// Checks a WS-Security UsernameToken: user name, then a creation time near the device's clock,
// then the password digest. A missing or unreadable part fails the login.
bool COnvifDeviceSim::CheckAuth(const std::string& strBody)
{
    TiXmlDocument doc;
    if (!ParseXml(strBody, doc))
        return false;
    const TiXmlElement* pToken =
        Child(Child(Child(doc.RootElement(), "Header"), "Security"), "UsernameToken");
    std::string strNonce;
    if (!pToken || Text(Child(pToken, "Username")) != m_options.strUser ||
        !FromBase64(Text(Child(pToken, "Nonce")), strNonce))
        return false;
    std::string strCreated = Text(Child(pToken, "Created"));
    int64_t nCreated = 0;
    // The device's clock is the system's plus the skew. With a skew of 3600 and a system time of
    // 12:00:00, creation times from 12:55:00 to 13:05:00 pass, so a client must build its token on
    // the device's time.
    const int64_t nClock = static_cast<int64_t>(std::time(nullptr)) + m_options.nClockSkewS;
    if (!ParseUtcText(strCreated, nCreated) || nCreated < nClock - 300 || nCreated > nClock + 300)
        return false;
    // The digest covers the creation time as the client wrote it, so the received text goes in,
    // not the parsed number. The nonce goes in decoded.
    return Text(Child(pToken, "Password")) == PasswordDigest(strNonce, strCreated, m_options.strPassword);
}

// Returns the name of the first header that is missing or wrong, for use in the fault text, or an
// empty string when all fit.
std::string COnvifDeviceSim::CheckAddressing(const TiXmlDocument& doc, const std::string& strAction,
                                             const std::string& strTo, const std::string& strSubId,
                                             const std::string& strHttpAction)
{
    const TiXmlElement* pHeader = Child(doc.RootElement(), "Header");
    // Without an Action header the HTTP action decides alone: an absent or matching one passes,
    // and the other headers are not looked at.
    if (!Child(pHeader, "Action"))
        return strHttpAction.empty() || strHttpAction == strAction ? std::string() : "Action";
    if (Text(Child(pHeader, "Action")) != strAction)
        return "Action";
    if (Text(Child(pHeader, "To")) != strTo)
        return "To";
    // rfind from position 0 tests for the prefix alone.
    if (Text(Child(pHeader, "MessageID")).rfind("urn:uuid:", 0) != 0)
        return "MessageID";
    // The id handed out as a reference parameter must come back as a header marked as such.
    // Creating a subscription passes an empty id and skips this.
    if (!strSubId.empty()) {
        const TiXmlElement* pRef = Child(pHeader, "SubscriptionId");
        if (Text(pRef) != strSubId || Attr(pRef, "IsReferenceParameter") != "true")
            return "SubscriptionId";
    }
    return {};
}

// Waits until the subscription has an event, is removed, the time runs out or the simulator stops,
// then takes up to nLimit events. bKnown tells an unknown subscription from one that has nothing
// to report.
std::string COnvifDeviceSim::PullMessages(int nSub, int nTimeoutMs, size_t nLimit, bool& bKnown)
{
    std::unique_lock lock(m_mtx);
    auto it = m_mapSubs.find(nSub);
    bKnown = it != m_mapSubs.end();
    if (!bKnown)
        return {};
    // The lock is released during the wait, so Unsubscribe may erase the entry meanwhile. The test
    // therefore looks it up anew each time instead of using the iterator from before.
    m_cv.wait_for(lock, std::chrono::milliseconds(nTimeoutMs), [&] {
        auto i = m_mapSubs.find(nSub);
        return m_bStop || i == m_mapSubs.end() || !i->second.queEvents.empty();
    });
    it = m_mapSubs.find(nSub);
    std::string strMessages;
    // Removed during the wait: bKnown stays true, so the client gets an empty answer and not a
    // fault.
    if (it == m_mapSubs.end())
        return strMessages;
    std::deque<CEvent>& que = it->second.queEvents;
    // With three events queued and a limit of 1, one is sent and two stay for the next pull.
    const size_t nTake = std::min(nLimit, que.size());
    for (size_t i = 0; i < nTake; ++i) {
        const CEvent& e = que[i];
        // The message carries the time of the pull, not the moment RaiseAlarm queued the event.
        strMessages += "<wsnt:NotificationMessage><wsnt:Topic Dialect=\"http://www.onvif.org/ver10/tev/"
                       "topicExpression/ConcreteSet\">" +
                       XmlEscape(e.strTopic) +
                       "</wsnt:Topic><wsnt:Message><tt:Message UtcTime=\"" + UtcNowText() +
                       "\"><tt:Source><tt:SimpleItem Name=\"VideoSourceConfigurationToken\" Value=\"vsc" +
                       std::to_string(it->second.nCamera) +
                       "\"/></tt:Source><tt:Data><tt:SimpleItem Name=\"State\" Value=\"" +
                       (e.bState ? "true" : "false") + "\"/></tt:Data></tt:Message></wsnt:Message>"
                                                       "</wsnt:NotificationMessage>";
    }
    // Taken from the front, where RaiseAlarm's oldest event stands, so events leave in the order
    // they were raised.
    que.erase(que.begin(), que.begin() + static_cast<std::ptrdiff_t>(nTake));
    return strMessages;
}

// Returns the HTTP status and fills strAnswer on every path: 200 with the response, 400 with a
// SOAP fault.
int COnvifDeviceSim::Handle(const std::string& strPath, const std::string& strBody, std::string& strAnswer,
                            const std::string& strHttpAction)
{
    // "/onvif/cam<n>/<service>[/<sub>]"
    int nCamera = 0;
    // Holds the 31 characters the scan below allows plus the closing zero.
    char szService[32] = {};
    int nSub = 0;
    // "/onvif/cam1/media" yields 2 fields and "/onvif/cam1/sub/7" yields 3. The letter set stops
    // at the slash, which keeps the subscription number out of the service name.
    int nFields = std::sscanf(strPath.c_str(), "/onvif/cam%d/%31[a-z_]/%d", &nCamera, szService, &nSub);
    TiXmlDocument doc;
    // Settles the camera range and the presence of a body element once, so the code below can
    // index m_vecCameras and read the operation without asking again.
    if (nFields < 2 || nCamera < 1 || size_t(nCamera) > m_vecCameras.size() || !ParseXml(strBody, doc) ||
        !SoapBody(doc) || !SoapBody(doc)->FirstChildElement()) {
        strAnswer = Fault("ter:InvalidArgVal", "bad request");
        return 400;
    }
    const TiXmlElement* pFirst = SoapBody(doc)->FirstChildElement();
    // A client can learn the device's clock here and then build a token whose time CheckAuth
    // accepts, even when the clocks differ.
    if (std::strcmp(LocalName(pFirst), "GetSystemDateAndTime") == 0) {
        // Asked before any login: it needs no credentials.
        const std::time_t t = std::time(nullptr) + static_cast<std::time_t>(m_options.nClockSkewS);
        // Filled in UTC, with years counted from 1900 and months from 0, hence the additions
        // below.
        std::tm u{};
        gmtime_r(&t, &u);
        strAnswer = Answer("tds:GetSystemDateAndTimeResponse",
                           "<tds:SystemDateAndTime><tt:DateTimeType>Manual</tt:DateTimeType>"
                           "<tt:DaylightSavings>false</tt:DaylightSavings><tt:UTCDateTime><tt:Time><tt:Hour>" +
                               std::to_string(u.tm_hour) + "</tt:Hour><tt:Minute>" + std::to_string(u.tm_min) +
                               "</tt:Minute><tt:Second>" + std::to_string(u.tm_sec) +
                               "</tt:Second></tt:Time><tt:Date><tt:Year>" + std::to_string(u.tm_year + 1900) +
                               "</tt:Year><tt:Month>" + std::to_string(u.tm_mon + 1) + "</tt:Month><tt:Day>" +
                               std::to_string(u.tm_mday) +
                               "</tt:Day></tt:Date></tt:UTCDateTime></tds:SystemDateAndTime>");
        return 200;
    }
    // Stands before the split by service, so each operation below needs a valid login.
    if (!CheckAuth(strBody)) {
        strAnswer = Fault("ter:NotAuthorized", "Sender not Authorized");
        return 400;
    }
    const TiXmlElement* pReq = SoapBody(doc)->FirstChildElement();
    std::string strOp = LocalName(pReq);
    std::string strService = szService;
    // CheckAddressing compares the To header with addresses built from this text, so a client has
    // to use the address it was given, character for character.
    std::string strBase = "http://" + m_options.strAddress + ":" + std::to_string(m_nPort) + "/onvif/cam" + std::to_string(nCamera);
    if (strService == "device_service") {
        if (strOp == "GetCapabilities") {
            strAnswer = Answer("tds:GetCapabilitiesResponse",
                               "<tds:Capabilities><tt:Device><tt:XAddr>" + strBase +
                                   "/device_service</tt:XAddr></tt:Device><tt:Events><tt:XAddr>" + strBase +
                                   "/events</tt:XAddr><tt:WSSubscriptionPolicySupport>false"
                                   "</tt:WSSubscriptionPolicySupport><tt:WSPullPointSupport>true"
                                   "</tt:WSPullPointSupport><tt:WSPausableSubscriptionManagerInterfaceSupport>false"
                                   "</tt:WSPausableSubscriptionManagerInterfaceSupport></tt:Events><tt:Media>"
                                   "<tt:XAddr>" +
                                   strBase +
                                   "/media</tt:XAddr><tt:StreamingCapabilities><tt:RTPMulticast>false"
                                   "</tt:RTPMulticast><tt:RTP_TCP>true</tt:RTP_TCP><tt:RTP_RTSP_TCP>true"
                                   "</tt:RTP_RTSP_TCP></tt:StreamingCapabilities></tt:Media><tt:PTZ><tt:XAddr>" +
                                   strBase +
                                   "/ptz</tt:XAddr></tt:PTZ></tds:Capabilities>");
            return 200;
        }
        if (strOp == "GetDeviceInformation") {
            strAnswer = Answer("tds:GetDeviceInformationResponse",
                               "<tds:Manufacturer>VQ Simulator</tds:Manufacturer><tds:Model>SimCam</tds:Model>"
                               "<tds:FirmwareVersion>1.0</tds:FirmwareVersion><tds:SerialNumber>SIM" +
                                   std::to_string(nCamera) +
                                   "</tds:SerialNumber><tds:HardwareId>1</tds:HardwareId>");
            return 200;
        }
        if (strOp == "GetNetworkInterfaces") {
            strAnswer = Answer("tds:GetNetworkInterfacesResponse",
                               "<tds:NetworkInterfaces token=\"eth0\"><tt:Enabled>true</tt:Enabled>"
                               "</tds:NetworkInterfaces>");
            return 200;
        }
        // The settings are only recorded for NetworkAddress and NetworkBlock; the simulator goes
        // on listening where it was.
        if (strOp == "SetNetworkInterfaces") {
            std::lock_guard lock(m_mtx);
            CCamera& cam = m_vecCameras[size_t(nCamera - 1)];
            cam.strNetworkAddress = Text(Descendant(pReq, "Address"));
            // Starts an empty block, so a gateway or DNS server set earlier is lost; a client has
            // to send those after the interface. The address lies at 0, the mask at 256, the
            // gateway at 512 and DNS at 768.
            cam.strNetworkBlock.assign(NETWORK_BLOCK_SIZE, '\0');
            PutBlockText(cam.strNetworkBlock, 0, cam.strNetworkAddress);
            // The client sends a prefix length, but the block holds the mask as text; without a
            // prefix the field stays empty.
            const std::string strPrefix = Text(Descendant(pReq, "PrefixLength"));
            PutBlockText(cam.strNetworkBlock, 256,
                         strPrefix.empty() ? std::string() : MaskOfPrefix(std::atoi(strPrefix.c_str())));
            strAnswer = Answer("tds:SetNetworkInterfacesResponse", "<tds:RebootNeeded>false</tds:RebootNeeded>");
            return 200;
        }
        // Both requests carry one IPv4Address and differ only in the field it goes to.
        if (strOp == "SetNetworkDefaultGateway" || strOp == "SetDNS") {
            std::lock_guard lock(m_mtx);
            PutBlockText(m_vecCameras[size_t(nCamera - 1)].strNetworkBlock, strOp == "SetDNS" ? 768 : 512,
                         Text(Descendant(pReq, "IPv4Address")));
            strAnswer = Answer("tds:" + strOp + "Response");
            return 200;
        }
    } else if (strService == "media") {
        if (strOp == "GetProfiles") {
            std::string strProfiles;
            // The tokens are also those that GetStreamUri accepts, so a new profile has to be
            // added in both places.
            struct {
                const char* pszToken;
                int w, h;
            } kProfiles[] = {{"main", 1920, 1080}, {"sub", 640, 360}};
            for (const auto& p : kProfiles)
                strProfiles += std::string("<trt:Profiles token=\"") + p.pszToken + "\" fixed=\"true\"><tt:Name>" +
                               p.pszToken +
                               "</tt:Name><tt:VideoEncoderConfiguration token=\"vec-" +
                               p.pszToken + "\"><tt:Name>vec-" + p.pszToken +
                               "</tt:Name><tt:UseCount>1</tt:UseCount><tt:Encoding>H264"
                               "</tt:Encoding><tt:Resolution><tt:Width>" +
                               std::to_string(p.w) + "</tt:Width><tt:Height>" + std::to_string(p.h) +
                               "</tt:Height></tt:Resolution><tt:Quality>5</tt:Quality><tt:Multicast><tt:Address>"
                               "<tt:Type>IPv4</tt:Type><tt:IPv4Address>0.0.0.0</tt:IPv4Address></tt:Address>"
                               "<tt:Port>0</tt:Port><tt:TTL>1</tt:TTL><tt:AutoStart>false</tt:AutoStart>"
                               "</tt:Multicast><tt:SessionTimeout>PT60S</tt:SessionTimeout>"
                               "</tt:VideoEncoderConfiguration></trt:Profiles>";
            strAnswer = Answer("trt:GetProfilesResponse", strProfiles);
            return 200;
        }
        if (strOp == "GetStreamUri") {
            std::string strToken = Text(Child(pReq, "ProfileToken"));
            if (strToken != "main" && strToken != "sub") {
                strAnswer = Fault("ter:NoProfile", "no such profile");
                return 400;
            }
            // A configured path is used for each camera alike; without one, camera 2 with token
            // "sub" gets "/cam2/sub". This strPath hides the request's path, which is no longer
            // needed.
            std::string strPath = strToken == "main" ? m_options.strMainPath : m_options.strSubPath;
            if (strPath.empty())
                strPath = "/cam" + std::to_string(nCamera) + "/" + strToken;
            strAnswer = Answer("trt:GetStreamUriResponse",
                               "<trt:MediaUri><tt:Uri>" + XmlEscape(m_options.strRtspBase + strPath) +
                                   "</tt:Uri><tt:InvalidAfterConnect>false</tt:InvalidAfterConnect>"
                                   "<tt:InvalidAfterReboot>false</tt:InvalidAfterReboot>"
                                   "<tt:Timeout>PT0S</tt:Timeout></trt:MediaUri>");
            return 200;
        }
    } else if (strService == "ptz") {
        // Waits before the lock is taken, so a slow PTZ answer does not hold up other workers.
        // Short steps let Stop cut it off: 25 ms are slept as 10, 10 and 5.
        for (int nWait = m_nPtzDelayMs; nWait > 0 && !m_bStop; nWait -= 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(nWait, 10)));
        // Held to the end of the PTZ branch, because ptz refers to state that the getters read
        // from other threads.
        std::lock_guard lock(m_mtx);
        PtzState& ptz = m_vecCameras[size_t(nCamera - 1)].ptz;
        if (strOp == "ContinuousMove") {
            const TiXmlElement* pVel = Child(pReq, "Velocity");
            float f = 0;
            // A move without PanTilt leaves the pan and tilt speeds as they were, and likewise for
            // Zoom. A speed that ToFloat does not accept for -1 to 1 counts as 0.
            if (const TiXmlElement* pPt = Child(pVel, "PanTilt")) {
                ptz.fPanX = ToFloat(Attr(pPt, "x"), -1, 1, f) ? f : 0;
                ptz.fTiltY = ToFloat(Attr(pPt, "y"), -1, 1, f) ? f : 0;
            }
            if (const TiXmlElement* pZoom = Child(pVel, "Zoom"))
                ptz.fZoom = ToFloat(Attr(pZoom, "x"), -1, 1, f) ? f : 0;
            // Set by any move, even one with all speeds at 0; Stop works it out from the speeds.
            ptz.bMoving = true;
            ++ptz.nMoves;
            {
                const TiXmlElement* pPt = Child(pVel, "PanTilt");
                const TiXmlElement* pZ = Child(pVel, "Zoom");
                // The log keeps the speeds as the client wrote them, before any range check, with
                // "0" for an absent element; for example "ContinuousMove 0.5 0 0".
                ptz.vecCalls.push_back("ContinuousMove " + std::string(pPt ? Attr(pPt, "x") : "0") + " " +
                                       std::string(pPt ? Attr(pPt, "y") : "0") + " " +
                                       std::string(pZ ? Attr(pZ, "x") : "0"));
            }
            strAnswer = Answer("tptz:ContinuousMoveResponse");
            return 200;
        }
        if (strOp == "Stop") {
            // Pan and tilt stop together, and only when the element says "true"; Zoom is asked for
            // separately.
            if (Text(Child(pReq, "PanTilt")) == "true")
                ptz.fPanX = ptz.fTiltY = 0;
            if (Text(Child(pReq, "Zoom")) == "true")
                ptz.fZoom = 0;
            // After a pan of 0.5 with a zoom of 0.3, stopping PanTilt alone leaves the camera
            // moving.
            ptz.bMoving = ptz.fPanX != 0 || ptz.fTiltY != 0 || ptz.fZoom != 0;
            ++ptz.nStops;
            // Written as "Stop 1 0" when pan and tilt were asked to stop and the zoom was not.
            ptz.vecCalls.push_back(std::string("Stop ") + (Text(Child(pReq, "PanTilt")) == "true" ? "1" : "0") + " " +
                                   (Text(Child(pReq, "Zoom")) == "true" ? "1" : "0"));
            strAnswer = Answer("tptz:StopResponse");
            return 200;
        }
        if (strOp == "GetPresets") {
            std::string strPresets;
            for (const auto& t : ptz.vecPresets)
                strPresets += "<tptz:Preset token=\"" + XmlEscape(t) + "\"><tt:Name>" + XmlEscape(t) +
                              "</tt:Name></tptz:Preset>";
            strAnswer = Answer("tptz:GetPresetsResponse", strPresets);
            return 200;
        }
        if (strOp == "SetPreset") {
            // A request without a token creates a preset: with two stored it is named "p3". The
            // token goes back in the answer, as the client needs it for later calls.
            std::string strToken = Text(Child(pReq, "PresetToken"));
            if (strToken.empty())
                strToken = "p" + std::to_string(ptz.vecPresets.size() + 1);
            // Setting an existing preset again succeeds and adds no second entry.
            if (std::find(ptz.vecPresets.begin(), ptz.vecPresets.end(), strToken) == ptz.vecPresets.end())
                ptz.vecPresets.push_back(strToken);
            strAnswer = Answer("tptz:SetPresetResponse", "<tptz:PresetToken>" + XmlEscape(strToken) +
                                                             "</tptz:PresetToken>");
            return 200;
        }
        // The two share the lookup, so an unknown token is refused the same way for both. Going to
        // a preset only notes its token for the test to read.
        if (strOp == "GotoPreset" || strOp == "RemovePreset") {
            std::string strToken = Text(Child(pReq, "PresetToken"));
            auto it = std::find(ptz.vecPresets.begin(), ptz.vecPresets.end(), strToken);
            if (it == ptz.vecPresets.end()) {
                strAnswer = Fault("ter:NoToken", "no such preset");
                return 400;
            }
            if (strOp == "GotoPreset")
                ptz.strLastGoto = strToken;
            else
                ptz.vecPresets.erase(it);
            strAnswer = Answer("tptz:" + strOp + "Response");
            return 200;
        }
    } else if (strService == "events") {
        if (strOp == "CreatePullPointSubscription") {
            // The login alone is not enough: the WS-Addressing headers are checked as well, and
            // the fault names the one that is wrong.
            const std::string strMissing = CheckAddressing(
                doc, std::string(EVENTS_NS) + "EventPortType/CreatePullPointSubscriptionRequest",
                strBase + "/events", {}, strHttpAction);
            if (!strMissing.empty()) {
                strAnswer = Fault("wsa:MessageAddressingHeaderRequired", ("missing or wrong wsa:" + strMissing).c_str());
                return 400;
            }
            // The end time is only reported back; nothing here removes a subscription when it is
            // reached, so it lasts until Unsubscribe.
            const int nTerm = DurationSeconds(Text(Child(pReq, "InitialTerminationTime")), 60);
            int nId;
            {
                std::lock_guard lock(m_mtx);
                // Drawn under the lock, so two workers never get the same number. The queue starts
                // empty, so alarms raised earlier are not delivered.
                nId = m_nNextSub++;
                m_mapSubs[nId] = CSub{nCamera, {}};
            }
            // The client has to use this address for its later calls and send the SubscriptionId
            // back as a header; CheckAddressing tests both.
            strAnswer = EventAnswer(std::string(EVENTS_NS) + "EventPortType/CreatePullPointSubscriptionResponse",
                                    "tev:CreatePullPointSubscriptionResponse",
                                    "<tev:SubscriptionReference><wsa:Address>" + strBase + "/sub/" +
                                        std::to_string(nId) +
                                        "</wsa:Address><wsa:ReferenceParameters><tev:SubscriptionId>" +
                                        std::to_string(nId) +
                                        "</tev:SubscriptionId></wsa:ReferenceParameters></tev:SubscriptionReference>"
                                        "<wsnt:CurrentTime>" +
                                        UtcNowText(m_options.nClockSkewS) + "</wsnt:CurrentTime><wsnt:TerminationTime>" +
                                        UtcNowText(m_options.nClockSkewS + nTerm) + "</wsnt:TerminationTime>");
            return 200;
        }
    } else if (strService == "sub" && nFields == 3) {
        // The Action each operation must carry. An operation not listed here skips the check and
        // ends in the "not supported" fault.
        static const std::map<std::string, std::string> kActions = {
            {"PullMessages", std::string(EVENTS_NS) + "PullPointSubscription/PullMessagesRequest"},
            {"Renew", std::string(WSN_NS) + "SubscriptionManager/RenewRequest"},
            {"Unsubscribe", std::string(WSN_NS) + "SubscriptionManager/UnsubscribeRequest"}};
        if (auto it = kActions.find(strOp); it != kActions.end()) {
            const std::string strMissing =
                CheckAddressing(doc, it->second, strBase + "/sub/" + std::to_string(nSub), std::to_string(nSub),
                                strHttpAction);
            if (!strMissing.empty()) {
                strAnswer = Fault("wsa:MessageAddressingHeaderRequired", ("missing or wrong wsa:" + strMissing).c_str());
                return 400;
            }
        }
        if (strOp == "PullMessages") {
            bool bKnown = false;
            // The asked wait (at most 10 s) and number of messages.
            const int nWaitS = std::min(DurationSeconds(Text(Child(pReq, "Timeout")), 1), 10);
            int nLimit = 1;
            // A limit that is missing, unreadable or outside 1 to 1000 counts as 1.
            if (!ToInt(Text(Child(pReq, "MessageLimit")), 1, 1000, nLimit))
                nLimit = 1;
            // Called without the lock, which PullMessages takes itself. The wait blocks this
            // connection's worker alone.
            std::string strMessages = PullMessages(nSub, nWaitS * 1000, size_t(nLimit), bKnown);
            if (!bKnown) {
                strAnswer = Fault("ter:InvalidArgVal", "no such subscription");
                return 400;
            }
            strAnswer = EventAnswer(std::string(EVENTS_NS) + "PullPointSubscription/PullMessagesResponse",
                                    "tev:PullMessagesResponse",
                                    "<tev:CurrentTime>" + UtcNowText(m_options.nClockSkewS) +
                                        "</tev:CurrentTime><tev:TerminationTime>" +
                                        UtcNowText(m_options.nClockSkewS + 60) + "</tev:TerminationTime>" +
                                        strMessages);
            return 200;
        }
        // Just the answer carries the new end time; the stored subscription is not touched.
        if (strOp == "Renew") {
            const int nTerm = DurationSeconds(Text(Child(pReq, "TerminationTime")), 60);
            strAnswer = EventAnswer(std::string(WSN_NS) + "SubscriptionManager/RenewResponse", "wsnt:RenewResponse",
                                    "<wsnt:TerminationTime>" + UtcNowText(m_options.nClockSkewS + nTerm) +
                                        "</wsnt:TerminationTime><wsnt:CurrentTime>" +
                                        UtcNowText(m_options.nClockSkewS) + "</wsnt:CurrentTime>");
            return 200;
        }
        if (strOp == "Unsubscribe") {
            {
                std::lock_guard lock(m_mtx);
                m_mapSubs.erase(nSub);
            }
            // A pull waiting on this subscription wakes, finds it gone and returns. The lock is
            // released first, so the woken thread can take it at once.
            m_cv.notify_all();
            strAnswer = EventAnswer(std::string(WSN_NS) + "SubscriptionManager/UnsubscribeResponse",
                                    "wsnt:UnsubscribeResponse");
            return 200;
        }
    }
    // Reached by an unknown service, by an operation its service does not handle, and by a "sub"
    // path without a number.
    strAnswer = Fault("ter:ActionNotSupported", "not supported");
    return 400;
}

// Each subscription of the camera gets its own copy, so one client's pull takes nothing from
// another. Without a subscription the event is not kept.
void COnvifDeviceSim::RaiseAlarm(int nCamera, const std::string& strTopic, bool bState)
{
    {
        std::lock_guard lock(m_mtx);
        for (auto& [n, sub] : m_mapSubs)
            if (sub.nCamera == nCamera)
                sub.queEvents.push_back(CEvent{strTopic, bState});
    }
    // All waiting pulls are woken because they share one condition variable; those whose queue is
    // still empty go back to waiting.
    m_cv.notify_all();
}

// The sum of moves and stops handled so far; preset calls are not counted. A camera number outside
// 1 to the number of cameras gives 0.
int COnvifDeviceSim::PtzCalls(int nCamera)
{
    std::lock_guard lock(m_mtx);
    if (nCamera < 1 || size_t(nCamera) > m_vecCameras.size())
        return 0;
    const PtzState& ptz = m_vecCameras[size_t(nCamera - 1)].ptz;
    return ptz.nMoves + ptz.nStops;
}

// Returns a copy made under the lock, so the caller can read it while workers go on changing the
// original. An unknown camera gives a default state.
COnvifDeviceSim::PtzState COnvifDeviceSim::Ptz(int nCamera)
{
    std::lock_guard lock(m_mtx);
    if (nCamera < 1 || size_t(nCamera) > m_vecCameras.size())
        return {};
    return m_vecCameras[size_t(nCamera - 1)].ptz;
}

// The address as the client last sent it with SetNetworkInterfaces, not the one the simulator
// listens on.
std::string COnvifDeviceSim::NetworkAddress(int nCamera)
{
    std::lock_guard lock(m_mtx);
    if (nCamera < 1 || size_t(nCamera) > m_vecCameras.size())
        return {};
    return m_vecCameras[size_t(nCamera - 1)].strNetworkAddress;
}

// The fields are padded with zero bytes, so read the text by its size and offsets; taken as a C
// string it would end after the address.
std::string COnvifDeviceSim::NetworkBlock(int nCamera)
{
    std::lock_guard lock(m_mtx);
    if (nCamera < 1 || size_t(nCamera) > m_vecCameras.size())
        return {};
    return m_vecCameras[size_t(nCamera - 1)].strNetworkBlock;
}

// Counts the subscriptions of all cameras together; it falls only when a client unsubscribes.
int COnvifDeviceSim::SubscriptionCount()
{
    std::lock_guard lock(m_mtx);
    return static_cast<int>(m_mapSubs.size());
}
