#include "shell/CloudReply.h"

#include "compat/CodePage.h"
#include "foundation/Md5.h"
#include "foundation/XmlFile.h"

#include <tinyxml.h>

#include <cstring>

namespace {

struct CRegInfo {
    std::string strIp;
    int nWeb = 0;
    int nPtz = 0;
    int nVideo = 0;
};

// devreginfo carries an XML text of its own; its first network element
// gives the device's address and ports as the service sees them.
CRegInfo ParseRegInfo(const std::string& strXml)
{
    CRegInfo info;
    TiXmlDocument doc;
    doc.Parse(strXml.c_str(), nullptr, TIXML_ENCODING_UTF8);
    if (doc.Error() || !doc.RootElement())
        return info;
    const TiXmlElement* pNet = doc.RootElement()->FirstChildElement("network");
    if (!pNet)
        return info;
    info.strIp = CutToField(GetNodeText(pNet->FirstChildElement("ip")), DevField::Text);
    info.nWeb = TextToInt(GetNodeText(pNet->FirstChildElement("web")));
    info.nPtz = TextToInt(GetNodeText(pNet->FirstChildElement("ptz")));
    info.nVideo = TextToInt(GetNodeText(pNet->FirstChildElement("video")));
    return info;
}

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

} // namespace

bool ParseCloudLoginReply(const std::string& strReply, const std::string& strPartnerNumber,
                          const std::string& strDeviceDomain, CCloudLoginReply& reply)
{
    reply = CCloudLoginReply();
    TiXmlDocument doc;
    doc.Parse(strReply.c_str(), nullptr, TIXML_ENCODING_UTF8);
    if (doc.Error() || !doc.RootElement())
        return false;

    std::string strIp, strP2pServer, strRelayList;
    for (const TiXmlElement* p = doc.RootElement()->FirstChildElement(); p; p = p->NextSiblingElement()) {
        const std::string strName = p->ValueStr();
        if (strName == "err") {
            reply.nErr = TextToInt(GetNodeText(p));
        } else if (strName == "msg") {
            reply.strMsg = CutToBytes(GetNodeText(p), 1023);
        } else if (strName == "ip") {
            strIp = GetNodeText(p);
        } else if (strName == "p2pserver") {
            strP2pServer = GetNodeText(p);
        } else if (strName == "relaysvrlist") {
            strRelayList = GetNodeText(p);
        } else if (strName == "ls") {
            _DEV_INFO dev;
            std::string strChannelState;
            CRegInfo reg;
            for (const TiXmlElement* c = p->FirstChildElement(); c; c = c->NextSiblingElement()) {
                const std::string strTag = c->ValueStr();
                const std::string strText = GetNodeText(c);
                if (strTag == "p2pserver")
                    strP2pServer = strText;
                else if (strTag == "DevID")
                    dev.DevId = CutToField(strText, DevField::Text);
                else if (strTag == "devsn")
                    dev.DevSN = CutToField(strText, DevField::DevSN);
                else if (strTag == "devname")
                    dev.DevName = CutToField(strText, DevField::Text);
                else if (strTag == "devtype")
                    dev.DevType = DevTypeFromCloud(TextToInt(strText));
                else if (strTag == "devip")
                    dev.IPAddr = CutToField(strText, DevField::Text);
                else if (strTag == "devwebport")
                    dev.WebPort = TextToInt(strText);
                else if (strTag == "devptzport")
                    dev.PtzPort = TextToInt(strText);
                else if (strTag == "devvideoport")
                    dev.VideoPort = TextToInt(strText);
                else if (strTag == "devisonline")
                    dev.Online = TextToInt(strText) >= 1 ? 1 : 0;
                else if (strTag == "devloginuser")
                    dev.LoginName = CutToField(strText, DevField::Login);
                else if (strTag == "devchannelcount")
                    dev.NVRChannels = TextToInt(strText);
                else if (strTag == "devchannelstate")
                    strChannelState = CutToBytes(strText, 64);
                else if (strTag == "devloginpass")
                    dev.LoginPsw = strPartnerNumber.empty() ? CutToField(strText, DevField::Login) : MD5HexUpper(strText);
                else if (strTag == "devreginfo")
                    reg = ParseRegInfo(strText);
            }
            if (dev.IPAddr.empty() || (!dev.DevSN.empty() && [&] {
                    for (const _DEV_INFO& d : reply.lstDevices)
                        if (d.DevSN == dev.DevSN)
                            return true;
                    return false;
                }()))
                continue;
            if (dev.IPAddr == strIp) {
                dev.IPAddr = reg.strIp;
                dev.PtzPort = reg.nPtz;
                dev.WebPort = reg.nWeb;
                dev.VideoPort = reg.nVideo;
            }
            dev.nPltDev = 1;
            if (dev.DevType == DEV_TYPE_NVR) {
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
            dev.p2pSvr = CutToField(strP2pServer, DevField::P2pSvr);
            dev.p2pSvrList = CutToField(strRelayList, DevField::P2pSvrList);
            dev.DevDomainName = CutToField(dev.DevId + "." + strDeviceDomain, DevField::Text);
            reply.lstDevices.push_back(dev);
            if (dev.DevType == DEV_TYPE_NVR) {
                if (!dev.Online)
                    strChannelState.clear();
                for (int i = 0; i < dev.NVRChannels && i < 1024; ++i) {
                    _DEV_INFO ch = dev;
                    ch.DevName = "Channel-" + std::to_string(i + 1);
                    ch.CurNVRChannel = i + 1;
                    char c = static_cast<size_t>(i) < strChannelState.size() ? strChannelState[static_cast<size_t>(i)] : '0';
                    ch.Online = (c >= '0' && c <= '9') ? c - '0' : 0;
                    reply.lstDevices.push_back(ch);
                }
            }
        }
        if (reply.nErr != 0)
            break;
    }
    return true;
}
