// Cloud (peer-to-peer) devices on the device page: adding one by its domain
// text, and replacing one on modify. The cloud service describes the device;
// every entry of its reply is checked before anything is added, so a reply
// that is refused part-way adds nothing.
#include "devices/CSettingDevInfoDlg.h"

#include "compat/CodePage.h"
#include "controls/CResMsgDlg.h"
#include "controls/StringTable.h"
#include "devices/CDevTree.h"
#include "devices/CSelvaneCtrl.h"
#include "devices/CSettingDevInfoDlgHost.h"
#include "devices/DevConnections.h"
#include "devices/DevFaces.h"
#include "foundation/DevInfoFile.h"
#include "foundation/Log.h"
#include "foundation/RecInfo.h"
#include "foundation/XmlFile.h"
#include "foundation/LoginSession.h"

#include <QLineEdit>

#include <tinyxml.h>

#include <algorithm>
#include <vector>

namespace {
// Passed to CloudGetDevInfo as the port of the cloud service.
constexpr int CLOUD_PORT = 80;

// Strips blanks, tabs and line ends from both ends. A text of nothing else gives an empty string;
// the early return is needed because substr would throw on a start of npos.
std::string Trim(const std::string& s)
{
    const size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return {};
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

bool EqualNoCase(const std::string& a, const std::string& b)
{
    // The sizes are compared first because std::equal reads as many characters of b as a has.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return tolower(x) == tolower(y); });
}

// Only 100, 200 and 400 are told apart; any other number makes the device a video server.
int DevTypeFromCloud(int n)
{
    switch (n) {
    case 100:
        return DEV_TYPE_CAMERA;
    case 200:
    case 400:
        return DEV_TYPE_NVR;
    default:
        return DEV_TYPE_VIDEO_SERVER;
    }
}

// One "ls" entry of a reply.
struct SCloudEntry {
    // dev becomes the stored record. The LAN address and ports are kept beside it until the
    // reply's own address is known, since that decides whether they replace the ones in dev.
    _DEV_INFO dev;
    std::string strLanIp;
    int nLanWeb = 0, nLanPtz = 0, nLanVideo = 0;
    int nChannels = 0;
    std::string strChannelState;
};

// The registration text is an XML document inside the reply, so it is parsed on its own. If it
// does not parse or has no "network" element, the entry stays as it was.
void ReadRegInfo(const std::string& strXml, SCloudEntry& e)
{
    TiXmlDocument doc;
    doc.Parse(strXml.c_str(), nullptr, TIXML_ENCODING_UTF8);
    const TiXmlElement* pRoot = doc.Error() ? nullptr : doc.RootElement();
    const TiXmlElement* pNet = pRoot ? pRoot->FirstChildElement("network") : nullptr;
    if (!pNet)
        return;
    for (const TiXmlElement* c = pNet->FirstChildElement(); c; c = c->NextSiblingElement()) {
        const std::string strName = c->Value();
        const std::string strText = GetNodeText(c);
        if (strName == "ip") {
            // Both fields are set: strLanIp keeps the full text for the later address check, while
            // dev.IPAddr is cut to its field. "devip" writes dev.IPAddr too, so the later of the
            // two in the reply decides it.
            e.strLanIp = strText;
            e.dev.IPAddr = CutToField(strText, DevField::Text);
        } else if (strName == "web")
            e.nLanWeb = TextToInt(strText);
        else if (strName == "ptz")
            e.nLanPtz = TextToInt(strText);
        else if (strName == "video")
            e.nLanVideo = TextToInt(strText);
    }
}
} // namespace

// Adds the device named in the address field, or replaces it when nMode is 1. Returns 0 on
// success, -1 to -5 for refused input, -6 for a device already in the list and -7 when the service
// or its reply fails. Where an input field is at fault, the focus moves to it. Nothing in the
// device list changes before all the checks have passed.
int CSettingDevInfoDlg::AddCloudDevice(int nMode)
{
    const std::string strDomainTyped = Text(IDC_EDIT_ADDR).toStdString();
    const std::string strUser = Trim(Text(IDC_EDIT_LOGIN).toStdString());
    const std::string strPassword = Trim(Text(IDC_EDIT_PASSWORD).toStdString());
    const std::string strGroup = Text(IDC_COMBO_GROUP).toStdString();
    auto focus = [&](int nId, int nResult) {
        Ctrl(nId)->setFocus();
        return nResult;
    };
    if (strGroup.empty())
        return -1;
    if (strDomainTyped.empty())
        return focus(IDC_EDIT_ADDR, -2);
    if (strUser.empty())
        return focus(IDC_EDIT_LOGIN, -3);
    if (strPassword.empty())
        return focus(IDC_EDIT_PASSWORD, -4);
    // A name without a dot gets the configured service appended: with the service "a.b", "cam1"
    // becomes "cam1.a.b", which splits into the id "cam1" and the host "a.b". "cam1." already has
    // a dot, so its host is empty and it ends with -5. Blanks alone become ".a.b" and end with -4.
    std::string strDomain = Trim(strDomainTyped);
    const std::string strService = GetCloudDeviceDomain();
    if (strDomain.find('.') == std::string::npos)
        strDomain += "." + strService;
    const size_t nDot = strDomain.find('.');
    if (nDot == 0)
        return focus(IDC_EDIT_ADDR, -4);
    const std::string strDevId = strDomain.substr(0, nDot);
    const std::string strHost = strDomain.substr(nDot + 1);
    if (strHost.empty())
        return focus(IDC_EDIT_ADDR, -5);
    // The credentials go to the configured cloud service only; the domain
    // text names the device, it does not choose where passwords are sent.
    if (!EqualNoCase(strHost, strService) || !IsSafeP2pField(strDevId)) {
        ShowMsg(1444);
        return focus(IDC_EDIT_ADDR, -5);
    }
    const bool bReplace = nMode == 1;
    {
        // On modify, the cloud records with this id are the ones to be replaced and do not count
        // as a clash. The lock is released before the service is called, so the list is not held
        // during the network request.
        std::lock_guard lock(g_csDevInfo);
        for (const _DEV_INFO& d : g_lstDevInfo)
            if (d.DevId == strDevId && !(bReplace && d.nPltDev != 0)) {
                DevPage().ShowSystemMessage(this, LoadResString(1476));
                return -6;
            }
    }
    std::string strReply;
    const int nCall = DevCloud().CloudGetDevInfo(strHost, CLOUD_PORT, strDevId, strUser, strPassword, strReply);
    if (nCall != 0) {
        ShowMsg(1444);
        return -7;
    }

    // Read the whole reply first.
    TiXmlDocument doc;
    doc.Parse(strReply.c_str(), nullptr, TIXML_ENCODING_UTF8);
    const TiXmlElement* pRoot = doc.Error() ? nullptr : doc.RootElement();
    if (!pRoot) {
        ShowMsg(1444);
        return -7;
    }
    // The loop ends at the first nonzero "err". The server and relay texts are kept once for the
    // whole reply: "p2pserver" may stand at the top or inside an entry, and the last one read
    // applies to all entries.
    int nErr = 0;
    std::string strIp, strP2pSvr, strRelayList;
    std::vector<SCloudEntry> vecEntries;
    for (const TiXmlElement* p = pRoot->FirstChildElement(); p && nErr == 0; p = p->NextSiblingElement()) {
        const std::string strName = p->Value();
        if (strName == "err")
            nErr = TextToInt(GetNodeText(p));
        else if (strName == "ip")
            strIp = GetNodeText(p);
        else if (strName == "p2pserver")
            strP2pSvr = GetNodeText(p);
        else if (strName == "relaysvrlist")
            strRelayList = GetNodeText(p);
        else if (strName == "ls") {
            SCloudEntry e;
            // Elements may come in any order and unknown ones are passed over. Texts are cut to
            // their record fields, and the channel count is held between 0 and MAX_CLOUD_CHANNELS,
            // which bounds the number of records one entry can create.
            for (const TiXmlElement* c = p->FirstChildElement(); c; c = c->NextSiblingElement()) {
                const std::string strChild = c->Value();
                const std::string strText = GetNodeText(c);
                _DEV_INFO& d = e.dev;
                if (strChild == "p2pserver")
                    strP2pSvr = strText;
                else if (strChild == "DevID")
                    d.DevId = CutToField(strText, DevField::Text);
                else if (strChild == "devsn")
                    d.DevSN = CutToField(strText, DevField::DevSN);
                else if (strChild == "devname")
                    d.DevName = CutToField(strText, DevField::Text);
                else if (strChild == "devtype")
                    d.DevType = DevTypeFromCloud(TextToInt(strText));
                else if (strChild == "devip")
                    d.IPAddr = CutToField(strText, DevField::Text);
                else if (strChild == "devwebport")
                    d.WebPort = TextToInt(strText);
                else if (strChild == "devptzport")
                    d.PtzPort = TextToInt(strText);
                else if (strChild == "devvideoport")
                    d.VideoPort = TextToInt(strText);
                else if (strChild == "devisonline")
                    d.Online = TextToInt(strText) >= 1 ? 1 : 0;
                else if (strChild == "devchannelcount")
                    e.nChannels = std::clamp(TextToInt(strText), 0, MAX_CLOUD_CHANNELS);
                else if (strChild == "devchannelstate")
                    e.strChannelState = strText.substr(0, 64);
                else if (strChild == "devreginfo")
                    ReadRegInfo(strText, e);
            }
            // An unnamed device is shown by its id. An entry left without an address is dropped
            // here and does not refuse the others.
            if (e.dev.DevName.empty())
                e.dev.DevName = e.dev.DevId;
            if (!e.dev.IPAddr.empty())
                vecEntries.push_back(std::move(e));
        }
    }
    if (nErr != 0) {
        if (nErr == CLOUD_ERR_DEVICE)
            m_pMsgDlg->ShowMessage(ResText(1444) + "," + ResText(1505) + "!", CResMsgDlg::MSG_NOTICE);
        else
            ShowMsg(1444);
        return -7;
    }
    if (vecEntries.empty())
        return -7;
    // The texts that go into the login stream's address (an empty server
    // text only means no login stream).
    auto safe = [](const std::string& s) { return s.empty() || IsSafeP2pField(s); };
    // One entry that fails refuses the whole reply. User and password are tested for length
    // instead of being cut, because they are stored as typed further down.
    for (const SCloudEntry& e : vecEntries)
        if (!IsSafeP2pField(e.dev.DevId) || !safe(strP2pSvr) || !safe(strRelayList) ||
            !FitsDevField(strUser, DevField::Login) || !FitsDevField(strPassword, DevField::Login)) {
            WriteLog(LOG_WARNING, "CSettingDevInfoDlg::AddCloudDevice(): refused a reply with unexpected texts");
            ShowMsg(1444);
            return -7;
        }
    {
        // Compares the LAN address, not dev.IPAddr, with the stored devices. On modify, the cloud
        // records about to be replaced are again excepted.
        std::lock_guard lock(g_csDevInfo);
        for (const SCloudEntry& e : vecEntries)
            for (const _DEV_INFO& d : g_lstDevInfo)
                if (d.IPAddr == e.strLanIp && !(bReplace && d.DevId == strDevId && d.nPltDev != 0)) {
                    DevPage().ShowSystemMessage(this, LoadResString(608));
                    return -6;
                }
    }

    // Everything checked: replace (modify) and add.
    bool bSchemes = false;
    // The old records go only now, so a modify that was refused above leaves the device as it was.
    // bSchemes reports whether the record schemes have to be saved afterwards.
    if (bReplace)
        RemoveDeviceRecords(strDevId, true, &bSchemes);
    CDevPageHost& page = DevPageHost();
    {
        std::lock_guard lock(g_csDevInfo);
        for (SCloudEntry& e : vecEntries) {
            _DEV_INFO& d = e.dev;
            d.nPltDev = 1;
            d.UseP2P = 1;
            d.VisitMod = VISIT_P2P;
            // When the reply's own address equals the device's, the LAN address and ports are used
            // instead. This has to come before the recorder's ports are derived below, which start
            // from whichever ports were chosen.
            if (strIp == d.IPAddr) {
                d.IPAddr = CutToField(e.strLanIp, DevField::Text);
                d.PtzPort = e.nLanPtz;
                d.WebPort = e.nLanWeb;
                d.VideoPort = e.nLanVideo;
            }
            if (d.DevType == DEV_TYPE_NVR) {
                // Each line reads a port that the next one overwrites, so the order matters.
                // PtzPort 8000 and VideoPort 555 become CfgPort 8000, PtzPort 555 and VideoPort
                // 554, the same spacing as for a recorder added from the LAN.
                d.CfgPort = d.PtzPort;
                d.PtzPort = d.VideoPort;
                d.VideoPort = d.VideoPort - 1;
                d.RtpOverRtsp = 2;
            } else {
                d.RtpOverRtsp = 1;
            }
            d.Resolution = d.DefRes = "cif";
            d.LoginName = strUser;
            d.LoginPsw = strPassword;
            d.GroupName = strGroup;
            d.p2pSvr = CutToField(strP2pSvr, DevField::P2pSvr);
            d.p2pSvrList = CutToField(strRelayList, DevField::P2pSvrList);
            d.DevDomainName = CutToField(strDomain, DevField::Text);
            g_lstDevInfo.push_back(d);
            // The list holds a copy of d. Wiring and the login stream work on that copy, so d
            // itself stays without them and can serve as the pattern for the channels.
            _DEV_INFO& r = g_lstDevInfo.back();
            WireRecord(r, false, false);
            const std::string strUrl = MakeP2pLoginUrl(r);
            // Without an address or a pull client the device is still added, only with no login
            // stream.
            if (!strUrl.empty() && g_pSelvaneCtrl)
                r.lLoginStreamId = g_pSelvaneCtrl->AddStream(strUrl, r.LoginName, r.LoginPsw, r.RtpOverRtsp);
            if (r.DevType == DEV_TYPE_NVR)
                for (int i = 0; i < e.nChannels; ++i) {
                    // Copied from d and not from r, so a channel does not carry the recorder's
                    // login stream id, which would otherwise appear in several records.
                    _DEV_INFO c = d;
                    c.DevName = "Channel-" + std::to_string(i + 1);
                    c.CurNVRChannel = i + 1;
                    // Each character of the state text is one channel's state, and a missing or
                    // non-digit one counts as 0. With the text "10" and three channels, Online
                    // becomes 1, 0 and 0.
                    const char ch = i < static_cast<int>(e.strChannelState.size()) ? e.strChannelState[i] : '0';
                    c.Online = ch >= '0' && ch <= '9' ? ch - '0' : 0;
                    g_lstDevInfo.push_back(c);
                    WireRecord(g_lstDevInfo.back(), false, false);
                }
            WriteLog(LOG_TRACE,
                     "CSettingDevInfoDlg::OnBnClickedBtnIpcAdd():Add a device channel, DevName=%s, TravikId=%ld, "
                     "ip=%s, port=%d, name=%s",
                     r.DevName.c_str(), static_cast<long>(r.lTravikId), r.IPAddr.c_str(), r.PtzPort,
                     r.LoginName.c_str());
            // Only the device's own record joins the scheme here; the channel records are not
            // passed on.
            if (page.DefaultSchemeMade())
                page.AddDevToDefaultScheme(r);
        }
    }
    // Needed only if removing the old records touched the record schemes, and done after the
    // device lock is released.
    if (bSchemes)
        SaveRecInfo();
    AfterDevListChange();
    page.CreateDefaultScheme();
    ShowMsg(nMode == 1 ? 614 : 609);
    return 0;
}
