// The OVF_ calls: device, media and PTZ services, and the network change.
#include "sdk/onvif/Onvif.h"
#include "sdk/onvif/OnvifClient.h"
#include "sdk/onvif/OnvifSoap.h"

#include "compat/CodePage.h"

#include <arpa/inet.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>

using namespace onvif;

namespace onvif {

namespace {

// The checks of one answer, shared by the tries of SoapCall.
int Answer(HttpResult r, int nStatus, const std::string& strReply, TiXmlDocument& doc,
           const TiXmlElement*& pAnswer, const char* pszAnswer)
{
    // Cleared first, so an early return leaves no pointer to an element of an earlier answer.
    pAnswer = nullptr;
    if (r == HttpResult::NetError || r == HttpResult::Stopped)
        return OVF_ERR_NET;
    if (r != HttpResult::Ok)
        return OVF_ERR_ANSWER;
    // Looked at before parsing, because a refusal at HTTP level need not carry a SOAP body.
    if (nStatus == 401 || nStatus == 403)
        return OVF_ERR_AUTH;
    // Text that is no XML is a bad answer when the device claimed success; with an error status
    // such as 500 it counts as the device's refusal.
    if (!ParseXml(strReply, doc))
        return nStatus == 200 ? OVF_ERR_ANSWER : OVF_ERR_FAULT;
    const TiXmlElement* pBody = SoapBody(doc);
    if (!pBody)
        return OVF_ERR_ANSWER;
    if (const TiXmlElement* pFault = Child(pBody, "Fault")) {
        // The reason sits in the subcodes: ter:NotAuthorized (ONVIF) or
        // wsse:FailedAuthentication (WS-Security).
        const TiXmlElement* pCode = Child(pFault, "Code");
        // Subcodes nest inside each other, so the walk goes from Code inwards and looks at the
        // value of each level, at most MAX_DEPTH of them. The match is on a part of the text,
        // because the namespace prefix before the name may differ between devices.
        for (int i = 0; pCode && i < MAX_DEPTH; ++i) {
            std::string strValue = Text(Child(pCode, "Value"));
            if (strValue.find("NotAuthorized") != std::string::npos ||
                strValue.find("FailedAuthentication") != std::string::npos)
                return OVF_ERR_AUTH;
            pCode = Child(pCode, "Subcode");
        }
        return OVF_ERR_FAULT;
    }
    if (nStatus != 200)
        return OVF_ERR_FAULT;
    // Without an expected name the Body itself is the answer. The pointer leads into doc, so it is
    // valid only as long as the caller keeps doc unchanged.
    pAnswer = pszAnswer ? Child(pBody, pszAnswer) : pBody;
    return pAnswer ? OVF_OK : OVF_ERR_ANSWER;
}

} // namespace

namespace {

// Guards the map below. It is held for the lookup and the store only, not while a device is being
// asked, so one slow device does not hold up calls to others.
std::mutex g_mtxClock;
std::map<std::string, int64_t> g_mapClockOffset; // "host:port" -> device minus local seconds

// Services on one host and port share one clock entry, whatever their path: host cam, port 8080
// gives "cam:8080". An address that does not parse gives an empty key.
std::string ClockKey(const std::string& strUrl)
{
    CUrl url;
    return ParseUrl(strUrl, url) ? url.strHost + ":" + std::to_string(url.nPort) : std::string();
}

// NoTime means the service answered, but without a usable time, so another address is worth a try.
// Silent ends the search at once.
enum class ClockAnswer { Time, NoTime, Silent };

// The device's UTC time from a GetSystemDateAndTime answer. Silent when the
// service could not be reached or kept its answer for the whole wait.
ClockAnswer AskDeviceTime(const std::string& strUrl, const std::atomic<bool>* pStop, int64_t& nDeviceS)
{
    int nStatus = 0;
    std::string strReply;
    // The query carries no user or password: the login needs the device's clock, which is only
    // learned here.
    const HttpResult eHttp = HttpPost(strUrl, "http://www.onvif.org/ver10/device/wsdl/GetSystemDateAndTime",
                                      Envelope("<tds:GetSystemDateAndTime/>"), nStatus, strReply, HTTP_TIMEOUT_MS, pStop);
    if (eHttp == HttpResult::NetError || eHttp == HttpResult::Stopped)
        return ClockAnswer::Silent;
    if (eHttp != HttpResult::Ok || nStatus != 200)
        return ClockAnswer::NoTime;
    TiXmlDocument doc;
    if (!ParseXml(strReply, doc))
        return ClockAnswer::NoTime;
    const TiXmlElement* pUtc =
        Child(Child(Child(SoapBody(doc), "GetSystemDateAndTimeResponse"), "SystemDateAndTime"), "UTCDateTime");
    const TiXmlElement* pDate = Child(pUtc, "Date");
    const TiXmlElement* pTime = Child(pUtc, "Time");
    int y, mo, d, h, mi, sec;
    // Each field must lie in its range before the text is built. The second may be 60, for a leap
    // second.
    if (!ToInt(Text(Child(pDate, "Year")), 1970, 9999, y) || !ToInt(Text(Child(pDate, "Month")), 1, 12, mo) ||
        !ToInt(Text(Child(pDate, "Day")), 1, 31, d) || !ToInt(Text(Child(pTime, "Hour")), 0, 23, h) ||
        !ToInt(Text(Child(pTime, "Minute")), 0, 59, mi) || !ToInt(Text(Child(pTime, "Second")), 0, 60, sec))
        return ClockAnswer::NoTime;
    char sz[32];
    // The fields are put back into one text, such as 2024-03-05T07:08:09Z, so that ParseUtcText
    // does the calendar arithmetic. The year's range keeps it at four digits.
    std::snprintf(sz, sizeof sz, "%04d-%02d-%02dT%02d:%02d:%02dZ", y, mo, d, h, mi, sec);
    return ParseUtcText(sz, nDeviceS) ? ClockAnswer::Time : ClockAnswer::NoTime;
}

} // namespace

// Gives the seconds to add to the local clock to get the device's: a device at 1300 when the local
// clock shows 1000 gives 300. A known offset comes from the map unless bAskAgain is set. The
// result 0 can also mean that the address does not parse, that no time was given or that the
// device was silent; only the last sets *pbSilent.
int64_t DeviceClockOffset(const std::string& strUrl, const std::atomic<bool>* pStop, bool bAskAgain, bool* pbSilent)
{
    if (pbSilent)
        *pbSilent = false;
    const std::string strKey = ClockKey(strUrl);
    if (strKey.empty())
        return 0;
    {
        // The lock ends with this block, before any request. Two threads may therefore ask the
        // same device at once; the later store wins.
        std::lock_guard lock(g_mtxClock);
        auto it = g_mapClockOffset.find(strKey);
        if (it != g_mapClockOffset.end() && !bAskAgain)
            return it->second;
    }
    // The address called answers on most devices (the operation is named
    // in the body); the standard device service address is the other try.
    int64_t nOffset = 0;
    int64_t nDeviceS = 0;
    CUrl url;
    // The result needs no check, since ClockKey has parsed the same text above.
    ParseUrl(strUrl, url);
    for (const std::string& strAsk :
         {strUrl, "http://" + url.strHost + ":" + std::to_string(url.nPort) + "/onvif/device_service"}) {
        // Taken before the request, so the time the request needs to reach the device is counted
        // into the offset.
        const int64_t tBefore = static_cast<int64_t>(std::time(nullptr));
        const ClockAnswer e = AskDeviceTime(strAsk, pStop, nDeviceS);
        if (e == ClockAnswer::Time) {
            nOffset = nDeviceS - tBefore;
            break;
        }
        // The other address is on the same host and port: a service that
        // kept silent here is not waited for twice. Nothing is kept, so the
        // next call asks again.
        if (e == ClockAnswer::Silent || (pStop && *pStop)) {
            if (pbSilent)
                *pbSilent = true;
            return 0;
        }
    }
    std::lock_guard lock(g_mtxClock);
    // Reached also when both addresses answered without a time. The 0 is then stored, so a device
    // that tells no time is not asked again before every call, only when bAskAgain is set.
    g_mapClockOffset[strKey] = nOffset;
    return nOffset;
}

// Sends one request and checks its answer, with a second try only after a refused login. The
// digest holds a time stamp, and a device whose clock differs from ours may refuse a correct
// password; the stamp is therefore shifted by the device's clock offset. On success pAnswer points
// into doc, which the caller must keep while using it.
int SoapCall(const std::string& strUrl, const char* pszAction, const std::string& strBody,
             const std::string& strUser, const std::string& strPassword, TiXmlDocument& doc,
             const TiXmlElement*& pAnswer, const char* pszAnswer, const std::atomic<bool>* pStop, int nTimeoutMs,
             const SWsa* pWsa)
{
    pAnswer = nullptr;
    const std::string strAddressing = pWsa ? AddressingHeader(pszAction, strUrl, pWsa->strRefParams) : std::string();
    // A device that did not answer the clock query is not asked the call
    // too: it would only hold the caller for a second full wait.
    bool bSilent = false;
    // Without a user there is no digest to stamp, so the clock query is saved.
    int64_t nOffset = strUser.empty() ? 0 : DeviceClockOffset(strUrl, pStop, false, &bSilent);
    if (bSilent)
        return OVF_ERR_NET;
    int r = OVF_ERR_NET;
    for (int nTry = 0; nTry < 2; ++nTry) {
        // The second try parses into the same document, so what the first one left is dropped.
        doc.Clear();
        int nStatus = 0;
        std::string strReply;
        HttpResult h = HttpPost(strUrl, pszAction, Envelope(strBody, strUser, strPassword, strAddressing, nOffset),
                                nStatus, strReply, nTimeoutMs, pStop);
        r = Answer(h, nStatus, strReply, doc, pAnswer, pszAnswer);
        // Success and the errors other than a refused login end here, and so does the second try
        // whatever it brought. A call without a user has nothing to correct.
        if (r != OVF_ERR_AUTH || strUser.empty() || nTry > 0)
            break;
        // Perhaps the device's clock moved since it was asked.
        const int64_t nNow = DeviceClockOffset(strUrl, pStop, true, &bSilent);
        // An unchanged offset would repeat the same login, so the refusal stands. If the stored
        // offset was 0 and the device now says 3600, the second try is stamped an hour later. When
        // the device falls silent here, r keeps OVF_ERR_AUTH.
        if (bSilent || nNow == nOffset)
            break;
        nOffset = nNow;
    }
    return r;
}

std::string HostOf(const std::string& strUrl)
{
    CUrl url;
    return ParseUrl(strUrl, url) ? url.strHost : std::string();
}

// Puts the host and port the caller used in front of the path the device named. A device reached
// as cam:8080 that names inner:80 with the path /onvif/media becomes cam:8080 with /onvif/media.
// With equal hosts the address stays as it is, with its own port, and so does one that does not
// parse.
std::string OnDeviceHost(const std::string& strAddr, const std::string& strDeviceAddr)
{
    CUrl url, dev;
    if (!ParseUrl(strAddr, url) || !ParseUrl(strDeviceAddr, dev) || url.strHost == dev.strHost)
        return strAddr;
    return "http://" + dev.strHost + ":" + std::to_string(dev.nPort) + url.strPath;
}

} // namespace onvif

namespace {

// A std::string must not be built from a null pointer; a missing user or password becomes an empty
// one, which SoapCall takes as a call without login.
const char* S(const char* p)
{
    return p ? p : "";
}

// A service address from a device must be an http address we can reach.
bool IsServiceAddr(const std::string& s)
{
    CUrl url;
    return s.size() < 260 && ParseUrl(s, url);
}

// GetCapabilities: the media, PTZ and event service addresses.
int ReadCapabilities(const char* pszAddr, const char* pszUser, const char* pszPassword, std::string& strMedia,
                     std::string& strPtz, std::string& strEvents, const std::atomic<bool>* pStop = nullptr)
{
    TiXmlDocument doc;
    const TiXmlElement* p;
    int r = SoapCall(pszAddr, "http://www.onvif.org/ver10/device/wsdl/GetCapabilities",
                     "<tds:GetCapabilities><tds:Category>All</tds:Category></tds:GetCapabilities>", S(pszUser),
                     S(pszPassword), doc, p, "GetCapabilitiesResponse", pStop);
    if (r != OVF_OK)
        return r;
    const TiXmlElement* pCaps = Child(p, "Capabilities");
    if (!pCaps)
        return OVF_ERR_ANSWER;
    // The outputs are written before they are checked, so after an error they may hold refused
    // addresses. Callers use them only on OVF_OK.
    strMedia = Text(Child(Child(pCaps, "Media"), "XAddr"));
    strPtz = Text(Child(Child(pCaps, "PTZ"), "XAddr"));
    strEvents = Text(Child(Child(pCaps, "Events"), "XAddr"));
    // Every address given must be usable; a missing PTZ or event service
    // only means the device has none. Media is required.
    if (!IsServiceAddr(strMedia) || (!strPtz.empty() && !IsServiceAddr(strPtz)) ||
        (!strEvents.empty() && !IsServiceAddr(strEvents)))
        return OVF_ERR_ANSWER;
    // Credentials go to the device asked and to no other host; devices
    // behind address translation name their inner address here.
    strMedia = OnDeviceHost(strMedia, pszAddr);
    if (!strPtz.empty())
        strPtz = OnDeviceHost(strPtz, pszAddr);
    if (!strEvents.empty())
        strEvents = OnDeviceHost(strEvents, pszAddr);
    return OVF_OK;
}

// Sends one PTZ request to the PTZ service found earlier by OVF_GetDevInfo. A device without that
// service, or without a first profile and its token, gives OVF_ERR_ARG and no request goes out.
// pszAction is the bare operation name; the namespace is put in front here.
int PtzCall(const _OVF_DEV_INFO* pInfo, const char* pszUser, const char* pszPassword, const char* pszAction,
            const std::string& strBody, const char* pszAnswer, TiXmlDocument& doc, const TiXmlElement*& p)
{
    if (!pInfo || pInfo->szPtzAddr.empty() || pInfo->nProfileCount < 1 || pInfo->stProfile[0].szToken.empty())
        return OVF_ERR_ARG;
    std::string strAction = std::string("http://www.onvif.org/ver20/ptz/wsdl/") + pszAction;
    return SoapCall(pInfo->szPtzAddr, strAction.c_str(), strBody, S(pszUser), S(pszPassword), doc, p, pszAnswer);
}

// PTZ requests work on the first profile. The token is text from the device, so it is escaped
// before it goes into the XML.
std::string ProfileToken(const _OVF_DEV_INFO* pInfo)
{
    return "<tptz:ProfileToken>" + XmlEscape(pInfo->stProfile[0].szToken) + "</tptz:ProfileToken>";
}

std::string Speed(float f)
{
    char sz[32];
    std::snprintf(sz, sizeof sz, "%.2f", static_cast<double>(f));
    return sz;
}

// x and y carry the direction in their sign. For a zoom only x counts and y is ignored. The
// velocity names just the one kind of movement, pan and tilt or zoom, and leaves the other out.
int Move(const _OVF_DEV_INFO* pInfo, const char* pszUser, const char* pszPassword, float x, float y, bool bZoom)
{
    // ProfileToken reads pInfo while the body is built, which is before PtzCall gets to its own
    // check.
    if (!pInfo)
        return OVF_ERR_ARG;
    std::string strVelocity = bZoom ? "<tt:Zoom x=\"" + Speed(x) + "\"/>"
                                    : "<tt:PanTilt x=\"" + Speed(x) + "\" y=\"" + Speed(y) + "\"/>";
    TiXmlDocument doc;
    const TiXmlElement* p;
    return PtzCall(pInfo, pszUser, pszPassword, "ContinuousMove",
                   "<tptz:ContinuousMove>" + ProfileToken(pInfo) + "<tptz:Velocity>" + strVelocity +
                       "</tptz:Velocity></tptz:ContinuousMove>",
                   "ContinuousMoveResponse", doc, p);
}

// The two flags are sent separately, so ending a zoom does not ask the device to end a pan that is
// still running, and the other way round.
int Stop(const _OVF_DEV_INFO* pInfo, const char* pszUser, const char* pszPassword, bool bPanTilt, bool bZoom)
{
    if (!pInfo)
        return OVF_ERR_ARG;
    TiXmlDocument doc;
    const TiXmlElement* p;
    return PtzCall(pInfo, pszUser, pszPassword, "Stop",
                   "<tptz:Stop>" + ProfileToken(pInfo) + "<tptz:PanTilt>" + (bPanTilt ? "true" : "false") +
                       "</tptz:PanTilt><tptz:Zoom>" + (bZoom ? "true" : "false") + "</tptz:Zoom></tptz:Stop>",
                   "StopResponse", doc, p);
}

// A speed of the callers (0.1 to 1.0) kept inside what ONVIF allows.
bool ClampSpeed(float f, float& out)
{
    // Refused first, because fmax and fmin would quietly turn a NaN into 0 and plus infinity into
    // 1. Finite values are clamped: 1.7 becomes 1.0 and -0.2 becomes 0.
    if (!std::isfinite(f))
        return false;
    out = std::fmin(1.0f, std::fmax(0.0f, f));
    return true;
}

void SetError(char* pszError, int nSize, const std::string& s)
{
    if (pszError && nSize > 0) {
        // One byte is kept for the zero. A null buffer or a size of 0 means that the caller wants
        // no text.
        std::string strCut = CutToBytes(s, size_t(nSize) - 1);
        std::memcpy(pszError, strCut.data(), strCut.size());
        pszError[strCut.size()] = '\0';
    }
}

int PrefixLength(const std::string& strMask)
{
    in_addr a{};
    if (inet_pton(AF_INET, strMask.c_str(), &a) != 1)
        return -1;
    // In host order the first part of the mask is the highest byte, so the bits can be tested from
    // the top down.
    uint32_t n = ntohl(a.s_addr);
    int nBits = 0;
    while (nBits < 32 && (n & (0x80000000u >> nBits)))
        ++nBits;
    // The rest must be zero: 255.0.255.0 is no mask.
    return (nBits == 32 || (n << nBits) == 0) ? nBits : -1;
}

// Accepts dotted decimal notation only. That also lets OVF_SetNetworkInterface put such texts into
// XML without escaping.
bool IsIpv4(const std::string& s)
{
    in_addr a{};
    return inet_pton(AF_INET, s.c_str(), &a) == 1;
}

} // namespace

int OVF_GetCapabilities(const char* pszAddr, const char* pszUser, const char* pszPassword, void* pBuffer)
{
    if (!pszAddr)
        return OVF_ERR_ARG;
    std::string strMedia, strPtz, strEvents;
    int r = ReadCapabilities(pszAddr, pszUser, pszPassword, strMedia, strPtz, strEvents);
    // The buffer is optional, for callers that only want to know whether the device answers. It is
    // cleared on failure too, so no addresses of an earlier device stay in it.
    if (pBuffer) {
        auto* p = static_cast<char*>(pBuffer);
        std::memset(p, 0, OVF_CAPABILITIES_SIZE);
        if (r == OVF_OK) {
            std::memcpy(p, strMedia.data(), strMedia.size());
            std::memcpy(p + 260, strPtz.data(), strPtz.size());
            std::memcpy(p + 520, strEvents.data(), strEvents.size());
        }
    }
    return r;
}

// Asks the device address for the service addresses and the identity, then the media service for
// the profiles, then once more for the stream address of each profile. The first failure ends it.
// All of it is gathered in a local record that is moved out at the end, so *pInfo is unchanged
// unless the result is OVF_OK.
int OVF_GetDevInfo(const char* pszAddr, const char* pszUser, const char* pszPassword, _OVF_DEV_INFO* pInfo,
                   const std::atomic<bool>* pStop)
{
    if (!pszAddr || !pInfo)
        return OVF_ERR_ARG;
    _OVF_DEV_INFO info;
    info.szDevAddr = pszAddr;
    int r = ReadCapabilities(pszAddr, pszUser, pszPassword, info.szMediaAddr, info.szPtzAddr, info.szEventAddr,
                             pStop);
    if (r != OVF_OK)
        return r;
    info.nEventFlag = info.szEventAddr.empty() ? 0 : 1;

    {
        TiXmlDocument doc;
        const TiXmlElement* p;
        r = SoapCall(pszAddr, "http://www.onvif.org/ver10/device/wsdl/GetDeviceInformation",
                     "<tds:GetDeviceInformation/>", S(pszUser), S(pszPassword), doc, p,
                     "GetDeviceInformationResponse", pStop);
        if (r != OVF_OK)
            return r;
        info.szManufacturer = CutToField(Text(Child(p, "Manufacturer")), 64);
        info.szModel = CutToField(Text(Child(p, "Model")), 64);
        info.szFirmware = CutToField(Text(Child(p, "FirmwareVersion")), 64);
        info.szSerial = CutToField(Text(Child(p, "SerialNumber")), 64);
    }

    TiXmlDocument doc;
    const TiXmlElement* pProfiles;
    r = SoapCall(info.szMediaAddr, "http://www.onvif.org/ver10/media/wsdl/GetProfiles", "<trt:GetProfiles/>",
                 S(pszUser), S(pszPassword), doc, pProfiles, "GetProfilesResponse", pStop);
    if (r != OVF_OK)
        return r;
    for (const TiXmlElement* pProf = pProfiles->FirstChildElement(); pProf; pProf = pProf->NextSiblingElement()) {
        // Compared by local name, because the namespace prefix is the device's own choice.
        if (std::strcmp(LocalName(pProf), "Profiles") != 0)
            continue;
        // Further profiles are left out without an error.
        if (info.nProfileCount >= _OVF_DEV_INFO::MAX_PROFILES)
            break;
        _OVF_STREAM_INFO& s = info.stProfile[size_t(info.nProfileCount)];
        s.szToken = Attr(pProf, "token");
        // The token is sent back in later requests. A shortened one would name another profile or
        // none, so it is refused, while the name below may be cut.
        if (s.szToken.empty() || s.szToken.size() > 63)
            return OVF_ERR_ANSWER;
        s.szName = CutToField(Text(Child(pProf, "Name")), 64);
        const TiXmlElement* pRes = Child(Child(pProf, "VideoEncoderConfiguration"), "Resolution");
        // A profile without a resolution is accepted; one that is given must have both numbers
        // within range.
        if (pRes && (!ToInt(Text(Child(pRes, "Width")), 0, 65535, s.nWidth) ||
                     !ToInt(Text(Child(pRes, "Height")), 0, 65535, s.nHeight)))
            return OVF_ERR_ANSWER;

        // A document of its own: pProf still walks through doc, which must not be parsed over
        // inside the loop.
        TiXmlDocument docUri;
        const TiXmlElement* pUri;
        r = SoapCall(info.szMediaAddr, "http://www.onvif.org/ver10/media/wsdl/GetStreamUri",
                     "<trt:GetStreamUri><trt:StreamSetup><tt:Stream>RTP-Unicast</tt:Stream><tt:Transport>"
                     "<tt:Protocol>RTSP</tt:Protocol></tt:Transport></trt:StreamSetup><trt:ProfileToken>" +
                         XmlEscape(s.szToken) + "</trt:ProfileToken></trt:GetStreamUri>",
                     S(pszUser), S(pszPassword), docUri, pUri, "GetStreamUriResponse", pStop);
        if (r != OVF_OK)
            return r;
        s.szUri = Text(Child(Child(pUri, "MediaUri"), "Uri"));
        // The address is used as it stands by the stream client: it must be
        // a whole RTSP address without control characters.
        bool bOk = s.szUri.size() < 260 && s.szUri.compare(0, 7, "rtsp://") == 0;
        for (char c : s.szUri)
            bOk = bOk && static_cast<unsigned char>(c) > ' ';
        if (!bOk)
            return OVF_ERR_ANSWER;
        // Counted only now that the entry is complete; until then the slot is not part of the
        // list.
        ++info.nProfileCount;
    }
    if (info.nProfileCount == 0)
        return OVF_ERR_ANSWER;
    *pInfo = std::move(info);
    return OVF_OK;
}

// Checks the settings, asks for the interface's token and then sends the changes one after
// another. Nothing goes to the device before the settings have passed the check. The address and
// mask are required; an empty gateway or DNS server means that this setting is left as it is.
int OVF_SetNetworkInterface(const char* pszAddr, const char* pszUser, const char* pszPassword, const char* pNetwork,
                            char* pszError, int nErrorSize)
{
    if (!pszAddr || !pNetwork) {
        SetError(pszError, nErrorSize, "missing device address or network settings");
        return OVF_ERR_ARG;
    }
    // Each text has a block of 256 bytes; strnlen stops at its end even if the zero is missing.
    std::string strIp(pNetwork, strnlen(pNetwork, 256));
    std::string strMask(pNetwork + 256, strnlen(pNetwork + 256, 256));
    std::string strGateway(pNetwork + 512, strnlen(pNetwork + 512, 256));
    std::string strDns(pNetwork + 768, strnlen(pNetwork + 768, 256));
    int nPrefix = PrefixLength(strMask);
    if (!IsIpv4(strIp) || nPrefix < 1 || (!strGateway.empty() && !IsIpv4(strGateway)) ||
        (!strDns.empty() && !IsIpv4(strDns))) {
        SetError(pszError, nErrorSize, "invalid IP address, subnet mask, gateway or DNS server");
        return OVF_ERR_ARG;
    }
    const char* kDevice = "http://www.onvif.org/ver10/device/wsdl/";
    // Builds the message from the failed step and the kind of error, such as "SetDNS: the device
    // cannot be reached", and passes the code through. Codes other than the two named read as a
    // refused request.
    auto Fail = [&](int r, const char* pszStep) {
        SetError(pszError, nErrorSize,
                 std::string(pszStep) + (r == OVF_ERR_AUTH ? ": the device refused the user name or password"
                                         : r == OVF_ERR_NET ? ": the device cannot be reached"
                                                            : ": the device refused the request"));
        return r;
    };
    std::string strToken;
    {
        TiXmlDocument doc;
        const TiXmlElement* p;
        int r = SoapCall(pszAddr, (std::string(kDevice) + "GetNetworkInterfaces").c_str(),
                         "<tds:GetNetworkInterfaces/>", S(pszUser), S(pszPassword), doc, p,
                         "GetNetworkInterfacesResponse");
        if (r != OVF_OK)
            return Fail(r, "GetNetworkInterfaces");
        // SetNetworkInterfaces must name the interface it changes, so without a token there is
        // nothing to send.
        strToken = Attr(Child(p, "NetworkInterfaces"), "token");
        if (strToken.empty())
            return Fail(OVF_ERR_ANSWER, "GetNetworkInterfaces");
    }
    // The bodies are complete before the first is sent. Only the interface token needs escaping,
    // as the other values are checked IPv4 texts and a number.
    struct Step {
        const char* pszName;
        std::string strBody;
        bool bSkip;
    } steps[] = {
        {"SetNetworkInterfaces",
         "<tds:SetNetworkInterfaces><tds:InterfaceToken>" + XmlEscape(strToken) +
             "</tds:InterfaceToken><tds:NetworkInterface><tt:Enabled>true</tt:Enabled><tt:IPv4><tt:Enabled>true"
             "</tt:Enabled><tt:Manual><tt:Address>" +
             strIp + "</tt:Address><tt:PrefixLength>" + std::to_string(nPrefix) +
             "</tt:PrefixLength></tt:Manual><tt:DHCP>false</tt:DHCP></tt:IPv4></tds:NetworkInterface>"
             "</tds:SetNetworkInterfaces>",
         false},
        {"SetNetworkDefaultGateway",
         "<tds:SetNetworkDefaultGateway><tds:IPv4Address>" + strGateway +
             "</tds:IPv4Address></tds:SetNetworkDefaultGateway>",
         strGateway.empty()},
        {"SetDNS",
         "<tds:SetDNS><tds:FromDHCP>false</tds:FromDHCP><tds:DNSManual><tt:Type>IPv4</tt:Type><tt:IPv4Address>" +
             strDns + "</tt:IPv4Address></tds:DNSManual></tds:SetDNS>",
         strDns.empty()},
    };
    // A failed step ends the sequence, and what the steps before it changed stays changed.
    for (const auto& step : steps) {
        if (step.bSkip)
            continue;
        TiXmlDocument doc;
        const TiXmlElement* p;
        // The joined strings are temporaries that live until the end of this statement, so their
        // c_str() pointers are valid for the whole call.
        int r = SoapCall(pszAddr, (std::string(kDevice) + step.pszName).c_str(), step.strBody, S(pszUser),
                         S(pszPassword), doc, p, (std::string(step.pszName) + "Response").c_str());
        if (r != OVF_OK)
            return Fail(r, step.pszName);
    }
    return OVF_OK;
}

// The direction code is the row in kDir, so the rows must keep the order of OVF_PTZ_CODE. Code 5,
// down left, with speeds 0.5 and 0.3 gives x -0.5 and y -0.3; for code 0, up, the pan speed is
// multiplied by 0.
int OVF_PTZ_ContinuousMove(const _OVF_DEV_INFO* pInfo, int nDirection, float fPanSpeed, float fTiltSpeed,
                           const char* pszUser, const char* pszPassword)
{
    // x right positive, y up positive.
    static const int kDir[8][2] = {{0, 1}, {0, -1}, {-1, 0}, {1, 0}, {-1, 1}, {-1, -1}, {1, 1}, {1, -1}};
    float p = 0, t = 0;
    // The range check also guards the table index; the zoom codes 8 and 9 are refused here and
    // belong to OVF_PTZ_Zoom.
    if (nDirection < 0 || nDirection > 7 || !ClampSpeed(fPanSpeed, p) || !ClampSpeed(fTiltSpeed, t))
        return OVF_ERR_ARG;
    return Move(pInfo, pszUser, pszPassword, p * float(kDir[nDirection][0]), t * float(kDir[nDirection][1]), false);
}

int OVF_PTZ_StopMove(const _OVF_DEV_INFO* pInfo, const char* pszUser, const char* pszPassword)
{
    return Stop(pInfo, pszUser, pszPassword, true, false);
}

int OVF_PTZ_Zoom(const _OVF_DEV_INFO* pInfo, int nZoom, float fSpeed, const char* pszUser, const char* pszPassword)
{
    float s = 0;
    if ((nZoom != OVF_PTZ_ZOOM_IN && nZoom != OVF_PTZ_ZOOM_OUT) || !ClampSpeed(fSpeed, s))
        return OVF_ERR_ARG;
    // Zooming in is a positive speed and zooming out a negative one, so the clamped amount gets
    // its sign only here.
    return Move(pInfo, pszUser, pszPassword, nZoom == OVF_PTZ_ZOOM_IN ? s : -s, 0, true);
}

int OVF_PTZ_StopZoom(const _OVF_DEV_INFO* pInfo, const char* pszUser, const char* pszPassword)
{
    return Stop(pInfo, pszUser, pszPassword, false, true);
}

int OVF_PTZ_GetPresets(const _OVF_DEV_INFO* pInfo, const char* pszUser, const char* pszPassword, char* pNames,
                       int* pCount)
{
    if (!pNames || !pCount || *pCount < 0)
        return OVF_ERR_ARG;
    // The caller's capacity is read before the count is set to 0; a call that fails after that
    // reports no presets.
    int nCapacity = std::min(*pCount, OVF_MAX_PRESETS);
    *pCount = 0;
    TiXmlDocument doc;
    const TiXmlElement* p;
    int r = PtzCall(pInfo, pszUser, pszPassword, "GetPresets",
                    "<tptz:GetPresets>" + ProfileToken(pInfo) + "</tptz:GetPresets>", "GetPresetsResponse", doc, p);
    if (r != OVF_OK)
        return r;
    int n = 0;
    // n counts the presets taken, not the elements seen, so skipped ones leave no gaps in pNames.
    for (const TiXmlElement* e = p->FirstChildElement(); e && n < nCapacity; e = e->NextSiblingElement()) {
        if (std::strcmp(LocalName(e), "Preset") != 0)
            continue;
        std::string strToken = Attr(e, "token");
        if (strToken.empty() || strToken.size() >= OVF_PRESET_NAME_LEN)
            continue; // a token we could not pass back whole is left out
        char* pName = pNames + size_t(n) * OVF_PRESET_NAME_LEN;
        // The token has at most 63 bytes, so the cleared entry always ends with a zero.
        std::memset(pName, 0, OVF_PRESET_NAME_LEN);
        std::memcpy(pName, strToken.data(), strToken.size());
        ++n;
    }
    *pCount = n;
    return OVF_OK;
}

int OVF_PTZ_GotoPreset(const _OVF_DEV_INFO* pInfo, const char* pszUser, const char* pszPassword,
                       const char* pszToken)
{
    // An empty token names no preset, so it is refused before the device is asked.
    if (!pInfo || !pszToken || !*pszToken)
        return OVF_ERR_ARG;
    TiXmlDocument doc;
    const TiXmlElement* p;
    return PtzCall(pInfo, pszUser, pszPassword, "GotoPreset",
                   "<tptz:GotoPreset>" + ProfileToken(pInfo) + "<tptz:PresetToken>" + XmlEscape(pszToken) +
                       "</tptz:PresetToken></tptz:GotoPreset>",
                   "GotoPresetResponse", doc, p);
}

// pszPreset is input and output: it brings a number from 0 to 9999 and, on success, takes back the
// device's token. The number is sent both as the name and as the wanted token.
int OVF_PTZ_AddPreset(const _OVF_DEV_INFO* pInfo, const char* pszUser, const char* pszPassword, char* pszPreset)
{
    if (!pInfo || !pszPreset)
        return OVF_ERR_ARG;
    std::string strNumber(pszPreset, strnlen(pszPreset, OVF_PRESET_NAME_LEN));
    int n = 0;
    if (!ToInt(strNumber, 0, 9999, n))
        return OVF_ERR_ARG;
    TiXmlDocument doc;
    const TiXmlElement* p;
    int r = PtzCall(pInfo, pszUser, pszPassword, "SetPreset",
                    "<tptz:SetPreset>" + ProfileToken(pInfo) + "<tptz:PresetName>" + strNumber +
                        "</tptz:PresetName><tptz:PresetToken>" + strNumber + "</tptz:PresetToken></tptz:SetPreset>",
                    "SetPresetResponse", doc, p);
    if (r != OVF_OK)
        return r;
    // The device may choose a token other than the number asked for. Going to the preset or
    // removing it later needs this one.
    std::string strToken = Text(Child(p, "PresetToken"));
    // The caller's buffer keeps its number in this case, since it is overwritten only below.
    if (strToken.empty() || strToken.size() >= OVF_PRESET_NAME_LEN)
        return OVF_ERR_ANSWER;
    std::memset(pszPreset, 0, OVF_PRESET_NAME_LEN);
    std::memcpy(pszPreset, strToken.data(), strToken.size());
    return OVF_OK;
}

// Takes the token as OVF_PTZ_GetPresets or OVF_PTZ_AddPreset returned it, which need not be the
// preset's number.
int OVF_PTZ_RemovePreset(const _OVF_DEV_INFO* pInfo, const char* pszUser, const char* pszPassword,
                         const char* pszToken)
{
    if (!pInfo || !pszToken || !*pszToken)
        return OVF_ERR_ARG;
    TiXmlDocument doc;
    const TiXmlElement* p;
    return PtzCall(pInfo, pszUser, pszPassword, "RemovePreset",
                   "<tptz:RemovePreset>" + ProfileToken(pInfo) + "<tptz:PresetToken>" + XmlEscape(pszToken) +
                       "</tptz:PresetToken></tptz:RemovePreset>",
                   "RemovePresetResponse", doc, p);
}
