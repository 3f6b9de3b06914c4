/*
 * Turns the XML answer of the cloud service into device records in two steps. ReadCloudDeviceReply
 * walks the root's children once, in document order, and collects the header values and one entry
 * per ls element; CloudEntryToRecords then expands an entry into a record for the device and, for
 * a recorder, its channels. ParseCloudLoginReply chains the two and drops entries after an error
 * and repeated serial numbers. Expansion needs the whole document read first, because the client's
 * address and the relay list may stand after the entries that use them.
 */
#include "shell/CloudReply.h"

#include "compat/CodePage.h"
#include "compat/SafeXml.h"
#include "foundation/Md5.h"
#include "foundation/XmlFile.h"

#include <tinyxml.h>

#include <cstring>
#include <unordered_set>

namespace {

// A device list of the platform is far below this; a larger answer is refused
// rather than parsed.
constexpr size_t CLOUD_REPLY_MAX_BYTES = 32 * 1024 * 1024;

// devreginfo carries an XML text of its own; its network element gives the
// device's LAN address and ports.
void ReadRegInfo(const char* pszXml, CloudDeviceEntry& e)
{
    // doc owns the nodes that pRoot and pNet point into, so it has to outlive them. A text that
    // fails to parse leaves the entry as it was, with bRegInfo still false.
    TiXmlDocument doc;
    const TiXmlElement* pRoot = ParseSafeXml(pszXml, doc) ? doc.RootElement() : nullptr;
    const TiXmlElement* pNet = pRoot ? pRoot->FirstChildElement("network") : nullptr;
    if (!pNet)
        return;
    e.bRegInfo = true;
    e.strLanIp = CutToField(GetNodeText(pNet->FirstChildElement("ip")), DevField::Text);
    e.nLanWeb = TextToInt(GetNodeText(pNet->FirstChildElement("web")));
    e.nLanPtz = TextToInt(GetNodeText(pNet->FirstChildElement("ptz")));
    e.nLanVideo = TextToInt(GetNodeText(pNet->FirstChildElement("video")));
}

// Codes 200 and 400 both count as recorders. An unlisted code gives 0, which CloudEntryToRecords
// handles like a single device, without channel records.
int DevTypeFromCloud(int nType)
{
    switch (nType) {
    case 100:
        return DEV_TYPE_CAMERA;
    case 200:
    case 400:
        return DEV_TYPE_NVR;
    case 300:
        return DEV_TYPE_VIDEO_SERVER;
    default:
        return 0;
    }
}

// The value of an element's first child node, without a copy.
const char* FirstText(const TiXmlElement* p)
{
    const TiXmlNode* c = p->FirstChild();
    return c && c->ToText() ? c->Value() : "";
}

// strP2pServer is the caller's running value, passed by reference: a p2pserver inside this entry
// also holds for the entries after it, until another one replaces it. It is copied into the entry
// after the loop, so its place among the tags does not matter.
void ReadEntry(const TiXmlElement* pLs, const std::string& strPartnerNumber, std::string& strP2pServer,
               CloudDeviceEntry& e)
{
    CloudDeviceFields& d = e.dev;
    for (const TiXmlElement* c = pLs->FirstChildElement(); c; c = c->NextSiblingElement()) {
        const char* t = c->Value();
        const char* v = FirstText(c);
        if (strcmp(t, "p2pserver") == 0)
            strP2pServer = v;
        else if (strcmp(t, "DevID") == 0)
            d.DevId = CutToField(v, DevField::Text);
        else if (strcmp(t, "devsn") == 0)
            d.DevSN = CutToField(v, DevField::DevSN);
        else if (strcmp(t, "devname") == 0)
            d.DevName = CutToField(v, DevField::Text);
        else if (strcmp(t, "devtype") == 0)
            d.DevType = DevTypeFromCloud(atoi(v));
        else if (strcmp(t, "devip") == 0)
            d.IPAddr = CutToField(v, DevField::Text);
        else if (strcmp(t, "devwebport") == 0)
            d.WebPort = atoi(v);
        else if (strcmp(t, "devptzport") == 0)
            d.PtzPort = atoi(v);
        else if (strcmp(t, "devvideoport") == 0)
            d.VideoPort = atoi(v);
        else if (strcmp(t, "devisonline") == 0) {
            // A value of 1 or more becomes 1. bHasOnline tells a device reported offline from one
            // whose state was not sent, since Online is 0 in both cases.
            d.Online = atoi(v) >= 1 ? 1 : 0;
            e.bHasOnline = true;
        } else if (strcmp(t, "devloginuser") == 0)
            d.LoginName = CutToField(v, DevField::Login);
        else if (strcmp(t, "devloginpass") == 0)
            d.LoginPsw = strPartnerNumber.empty() ? CutToField(v, DevField::Login) : MD5HexUpper(v);
        else if (strcmp(t, "devchannelcount") == 0)
            d.NVRChannels = atoi(v);
        else if (strcmp(t, "devchannelstate") == 0)
            e.strChannelState = CutToBytes(v, 64);
        else if (strcmp(t, "devreginfo") == 0)
            ReadRegInfo(v, e);
    }
    e.strP2pServer = strP2pServer;
}

} // namespace

bool ReadCloudDeviceReply(const std::string& strText, const std::string& strPartnerNumber, CloudDeviceReply& reply)
{
    // Clears the caller's object first, so nothing of an earlier reply survives, even when parsing
    // fails.
    reply = CloudDeviceReply();
    TiXmlDocument doc;
    if (!ParseSafeXml(strText, doc, CLOUD_REPLY_MAX_BYTES))
        return false;
    std::string strP2pServer;
    bool bErr = false;
    for (const TiXmlElement* p = doc.RootElement()->FirstChildElement(); p; p = p->NextSiblingElement()) {
        const char* t = p->Value();
        if (strcmp(t, "err") == 0) {
            const int n = atoi(FirstText(p));
            // Only the first non-zero err counts, yet entries after it are still collected: with
            // ls, ls, err 5, ls, nErr is 5, vecEntries holds three and nEntriesBeforeErr is 2.
            if (n != 0 && !bErr) {
                bErr = true;
                reply.nErr = n;
                reply.nEntriesBeforeErr = reply.vecEntries.size();
            }
        } else if (strcmp(t, "msg") == 0) {
            reply.strMsg = CutToBytes(FirstText(p), 1023);
        } else if (strcmp(t, "ip") == 0) {
            reply.strIp = FirstText(p);
        } else if (strcmp(t, "p2pserver") == 0) {
            strP2pServer = FirstText(p);
        } else if (strcmp(t, "relaysvrlist") == 0) {
            reply.strRelayList = FirstText(p);
        } else if (strcmp(t, "ret") == 0) {
            reply.nRet = atoi(FirstText(p));
        } else if (strcmp(t, "ls") == 0) {
            reply.vecEntries.emplace_back();
            ReadEntry(p, strPartnerNumber, strP2pServer, reply.vecEntries.back());
        }
    }
    // Without an error the limit covers the whole list, so a caller can loop up to it in either
    // case.
    if (!bErr)
        reply.nEntriesBeforeErr = reply.vecEntries.size();
    return true;
}

void CloudEntryToRecords(const CloudDeviceReply& reply, const CloudDeviceEntry& entry, std::vector<_DEV_INFO>& out,
                         int nMaxChannels)
{
    const CloudDeviceFields& f = entry.dev;
    if (f.IPAddr.empty())
        return;
    _DEV_INFO dev;
    dev.DevId = f.DevId;
    dev.DevSN = f.DevSN;
    dev.DevName = f.DevName;
    dev.DevType = f.DevType;
    dev.IPAddr = f.IPAddr;
    dev.WebPort = f.WebPort;
    dev.PtzPort = f.PtzPort;
    dev.VideoPort = f.VideoPort;
    dev.Online = f.Online;
    dev.LoginName = f.LoginName;
    dev.LoginPsw = f.LoginPsw;
    dev.NVRChannels = f.NVRChannels;
    // This swap must come before the recorder's port changes below, so that they work on the LAN
    // ports.
    if (dev.IPAddr == reply.strIp) {
        // The device shares the client's public address: reach it on the LAN.
        dev.IPAddr = entry.strLanIp;
        dev.PtzPort = entry.nLanPtz;
        dev.WebPort = entry.nLanWeb;
        dev.VideoPort = entry.nLanVideo;
    }
    dev.nPltDev = 1;
    if (dev.DevType == DEV_TYPE_NVR) {
        // The order matters: CfgPort takes the PTZ port before it is overwritten, and VideoPort
        // drops by one only after PtzPort has copied it. PTZ 9000 and video 9101 give CfgPort
        // 9000, PtzPort 9101 and VideoPort 9100.
        dev.CfgPort = dev.PtzPort;
        dev.PtzPort = dev.VideoPort;
        dev.VideoPort = dev.VideoPort - 1;
        dev.RtpOverRtsp = 2;
    } else {
        dev.RtpOverRtsp = 1;
    }
    dev.Resolution = "cif";
    dev.DefRes = "cif";
    if (dev.DevName.empty())
        dev.DevName = dev.DevId;
    dev.GroupName = "Default";
    dev.UseP2P = 1;
    dev.VisitMod = VISIT_P2P;
    dev.p2pSvr = CutToField(entry.strP2pServer, DevField::P2pSvr);
    dev.p2pSvrList = CutToField(reply.strRelayList, DevField::P2pSvrList);
    if (dev.DevType != DEV_TYPE_NVR) {
        out.push_back(std::move(dev));
        return;
    }
    out.push_back(dev);
    // An offline recorder gets an empty state text, which makes its channels offline whatever the
    // service sent for them.
    const std::string strState = dev.Online ? entry.strChannelState : std::string();
    for (int i = 0; i < dev.NVRChannels && i < nMaxChannels; ++i) {
        _DEV_INFO ch = dev;
        ch.DevName = "Channel-" + std::to_string(i + 1);
        ch.CurNVRChannel = i + 1;
        // Channels past the end of the text count as '0': the text "102" with four channels gives
        // Online 1, 0, 2, 0.
        const char c = static_cast<size_t>(i) < strState.size() ? strState[static_cast<size_t>(i)] : '0';
        ch.Online = (c >= '0' && c <= '9') ? c - '0' : 0;
        out.push_back(std::move(ch));
    }
}

bool ParseCloudLoginReply(const std::string& strReply, const std::string& strPartnerNumber,
                          const std::string& strDeviceDomain, CCloudLoginReply& reply)
{
    reply = CCloudLoginReply();
    CloudDeviceReply doc;
    if (!ReadCloudDeviceReply(strReply, strPartnerNumber, doc))
        return false;
    reply.nErr = doc.nErr;
    reply.strMsg = doc.strMsg;
    std::unordered_set<std::string> setSerials;
    std::vector<_DEV_INFO> vec;
    for (size_t i = 0; i < doc.nEntriesBeforeErr; ++i) {
        const CloudDeviceEntry& e = doc.vecEntries[i];
        if (e.dev.IPAddr.empty())
            continue;
        // Entries without a serial number are never treated as duplicates. Those without an
        // address were skipped above, so they do not claim a serial number that a later entry
        // could use.
        if (!e.dev.DevSN.empty() && !setSerials.insert(e.dev.DevSN).second)
            continue;
        vec.clear();
        CloudEntryToRecords(doc, e, vec);
        for (_DEV_INFO& d : vec) {
            d.DevDomainName = CutToField(d.DevId + "." + strDeviceDomain, DevField::Text);
            reply.lstDevices.push_back(std::move(d));
        }
    }
    return true;
}
