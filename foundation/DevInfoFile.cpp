#include "foundation/DevInfoFile.h"

#include "compat/AtomicFile.h"
#include "compat/CodePage.h"
#include "compat/ModuleDir.h"
#include "foundation/DevInfo.h"
#include "foundation/KeptXmlDocument.h"
#include "foundation/Log.h"
#include "foundation/Secret.h"
#include "foundation/XmlFile.h"

#include <tinyxml.h>

#include <cctype>
#include <cstring>
#include <list>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace {

const char* const XML_DEVLIST = "DevList";
const char* const XML_DEV = "Dev";
const char* const XML_GROUPLIST = "GroupList";
const char* const XML_GROUP = "Group";
const char* const XML_GROUPNAME = "GroupName";
const char* const XML_NTYPE = "nType";
const char* const XML_ALARMAUDIO = "AlarmAudio";
const char* const XML_AUDIOINFO = "AudioInfo";

const char kTemplate[] = "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n"
                         "<DevInfo>\n"
                         "\t<DevList />\n"
                         "\t<GroupList>\n"
                         "\t\t<Group>\n"
                         "\t\t\t<GroupName nType=\"1\">Default</GroupName>\n"
                         "\t\t</Group>\n"
                         "\t</GroupList>\n"
                         "\t<AlarmAudio />\n"
                         "</DevInfo>\n";

// One stored member of the device record: its element name and either a
// text member with its field width or a number member.
struct Field {
    const char* pszName;
    std::string _DEV_INFO::*pText;
    size_t nWidth;
    int _DEV_INFO::*pNumber;
};

constexpr Field Text(const char* pszName, std::string _DEV_INFO::*p, size_t nWidth)
{
    return {pszName, p, nWidth, nullptr};
}
constexpr Field Number(const char* pszName, int _DEV_INFO::*p)
{
    return {pszName, nullptr, 0, p};
}

// Named once: LoadDev tells these fields by their table entry.
const char* const XML_LOGINPSW = "LoginPsw";
const char* const XML_ONLINE = "Online";
const char* const XML_ONVIFDEV = "OnvifDev";

// The children of Dev in the order they are written. LoginPsw is handled
// apart (protected form) but keeps its place.
const Field kFields[] = {
    Number("DevType", &_DEV_INFO::DevType),
    Text("DevSN", &_DEV_INFO::DevSN, DevField::DevSN),
    Text("DevId", &_DEV_INFO::DevId, DevField::Text),
    Text("DevName", &_DEV_INFO::DevName, DevField::Text),
    Text("GroupName", &_DEV_INFO::GroupName, DevField::Text),
    Text("LoginName", &_DEV_INFO::LoginName, DevField::Login),
    Text(XML_LOGINPSW, &_DEV_INFO::LoginPsw, DevField::Login),
    Text("MACAddr", &_DEV_INFO::MACAddr, DevField::Text),
    Text("IPAddr", &_DEV_INFO::IPAddr, DevField::Text),
    Text("NetMask", &_DEV_INFO::NetMask, DevField::Text),
    Text("GateWay", &_DEV_INFO::GateWay, DevField::Text),
    Text("DNS1", &_DEV_INFO::DNS1, DevField::Text),
    Text("DNS2", &_DEV_INFO::DNS2, DevField::Text),
    Text("ProtocolType", &_DEV_INFO::ProtocolType, DevField::Resolution),
    Text("Resolution", &_DEV_INFO::Resolution, DevField::Resolution),
    Text("DefRes", &_DEV_INFO::DefRes, DevField::Resolution),
    Text("Status", &_DEV_INFO::Status, DevField::Status),
    Number("VisitMod", &_DEV_INFO::VisitMod),
    Number(XML_ONLINE, &_DEV_INFO::Online),
    Number("UseP2P", &_DEV_INFO::UseP2P),
    Number("GxlNvr", &_DEV_INFO::GxlNvr),
    Text("p2pSvr", &_DEV_INFO::p2pSvr, DevField::P2pSvr),
    Text("p2pSvrList", &_DEV_INFO::p2pSvrList, DevField::P2pSvrList),
    Number("Auth", &_DEV_INFO::Auth),
    Number("EnableDHCP", &_DEV_INFO::EnableDHCP),
    Number("PtzPort", &_DEV_INFO::PtzPort),
    Number("CfgPort", &_DEV_INFO::CfgPort),
    Number("NVRChannels", &_DEV_INFO::NVRChannels),
    Number("CurNVRChannel", &_DEV_INFO::CurNVRChannel),
    Number("PtzAddr", &_DEV_INFO::PtzAddr),
    Number("RtpOverRtsp", &_DEV_INFO::RtpOverRtsp),
    Number("nPltDev", &_DEV_INFO::nPltDev),
    Text("DevDomainName", &_DEV_INFO::DevDomainName, DevField::Text),
    Number("VideoPort", &_DEV_INFO::VideoPort),
    Number("WebPort", &_DEV_INFO::WebPort),
    Number("CurStoragePath", &_DEV_INFO::CurStoragePath),
    Number(XML_ONVIFDEV, &_DEV_INFO::OnvifDev),
    Text("OnvifSerAddr", &_DEV_INFO::OnvifSerAddr, DevField::Text),
};
static_assert(std::size(kFields) == 38);


struct LinkField {
    const char* pszName;
    int _ALARM_LINK_INFO::*pNumber;
};
const LinkField kLinkNumbers[] = {
    {"AlarmType", &_ALARM_LINK_INFO::AlarmType},
    {"OnOff", &_ALARM_LINK_INFO::OnOff},
    {"CauseType", &_ALARM_LINK_INFO::CauseType},
    {"AlarmTime", &_ALARM_LINK_INFO::AlarmTime},
};
const char* const XML_VOICEFILE = "VoiceFilePath";

std::string AlarmLinkName(int i)
{
    return "AlarmLink" + std::to_string(i);
}

// The field of an element name. A device's elements come in the order of
// the table (the file is written that way), so the search starts after the
// field found last (nNext) and nearly always ends at its first look.
const Field* FindField(const char* pszName, size_t& nNext)
{
    constexpr size_t N = std::size(kFields);
    for (size_t i = 0; i < N; ++i) {
        const size_t k = (nNext + i) % N;
        if (std::strcmp(kFields[k].pszName, pszName) == 0) {
            nNext = k + 1;
            return &kFields[k];
        }
    }
    return nullptr;
}

int AlarmLinkIndex(const char* pszName)
{
    if (std::strncmp(pszName, "AlarmLink", 9) != 0 || pszName[9] < '0' || pszName[9] > '8' || pszName[10] != '\0')
        return -1;
    return pszName[9] - '0';
}

void LoadAlarmLink(const TiXmlElement* pLink, _ALARM_LINK_INFO& link)
{
    for (const TiXmlElement* p = pLink->FirstChildElement(); p; p = p->NextSiblingElement()) {
        if (std::strcmp(p->Value(), XML_VOICEFILE) == 0) {
            link.VoiceFilePath = CutToField(GetNodeText(p), DevField::VoiceFilePath);
            continue;
        }
        for (const LinkField& f : kLinkNumbers)
            if (std::strcmp(p->Value(), f.pszName) == 0)
                link.*f.pNumber = TextToInt(GetNodeText(p));
    }
}

// Set by LoadDev when a password was stored in the clear (a file of an
// older version or of the Windows client).
bool g_bPlainPasswordLoaded = false;

_DEV_INFO LoadDev(const TiXmlElement* pDev)
{
    _DEV_INFO dev; // all zero
    size_t nNextField = 0;
    for (const TiXmlElement* p = pDev->FirstChildElement(); p; p = p->NextSiblingElement()) {
        const char* pszName = p->Value();
        if (int nLink = AlarmLinkIndex(pszName); nLink >= 0) {
            LoadAlarmLink(p, dev.AlarmLink[static_cast<size_t>(nLink)]);
            continue;
        }
        const Field* pField = FindField(pszName, nNextField);
        if (!pField)
            continue;
        std::string strText = GetNodeText(p);
        if (pField->pszName == XML_LOGINPSW) {
            std::string strPlain;
            if (!strText.empty() && !IsProtectedSecret(strText))
                g_bPlainPasswordLoaded = true;
            if (!UnprotectSecret(strText, strPlain))
                WriteLog(LOG_ERROR, "LoadDevInfo: the password of device %s cannot be decrypted; it is empty now",
                         GetNodeText(pDev->FirstChildElement("DevName")).c_str());
            dev.LoginPsw = CutToField(strPlain, DevField::Login);
        } else if (pField->pText) {
            dev.*pField->pText = CutToField(strText, pField->nWidth);
        } else if (pField->pszName == XML_ONLINE) {
            dev.Online = TextToInt(strText) >= 1 ? 1 : 0;
        } else {
            dev.*pField->pNumber = TextToInt(strText);
            if (pField->pszName == XML_ONVIFDEV && dev.OnvifDev == 1)
                dev.Online = 0;
        }
    }
    // A recorder channel is offline until its recorder reports it.
    if (dev.DevType == DEV_TYPE_NVR && dev.CurNVRChannel > 0)
        dev.Online = 0;
    return dev;
}

// One element holding a text, as TinyXML's printer writes it.
void AppendTextLine(std::string& out, int nDepth, const char* pszName, const std::string& strText)
{
    out.append(static_cast<size_t>(nDepth), '\t');
    out += '<';
    out += pszName;
    out += '>';
    std::string strEncoded;
    TiXmlBase::EncodeString(strText, &strEncoded);
    out += strEncoded;
    out += "</";
    out += pszName;
    out += ">\n";
}

void AppendOpenLine(std::string& out, int nDepth, const std::string& strName, bool bClose)
{
    out.append(static_cast<size_t>(nDepth), '\t');
    out += bClose ? "</" : "<";
    out += strName;
    out += ">\n";
}

bool AppendDev(std::string& out, int nDepth, const _DEV_INFO& dev, std::string* pError)
{
    AppendOpenLine(out, nDepth, XML_DEV, false);
    for (const Field& f : kFields) {
        if (std::strcmp(f.pszName, XML_LOGINPSW) == 0) {
            std::string strStored;
            if (!ProtectSecret(dev.LoginPsw, strStored, pError))
                return false;
            AppendTextLine(out, nDepth + 1, f.pszName, strStored);
        } else if (f.pText) {
            AppendTextLine(out, nDepth + 1, f.pszName, dev.*f.pText);
        } else {
            AppendTextLine(out, nDepth + 1, f.pszName, std::to_string(dev.*f.pNumber));
        }
    }
    for (int i = 0; i < ALARM_LINK_COUNT; ++i) {
        const _ALARM_LINK_INFO& link = dev.AlarmLink[static_cast<size_t>(i)];
        AppendOpenLine(out, nDepth + 1, AlarmLinkName(i), false);
        for (const LinkField& f : kLinkNumbers)
            AppendTextLine(out, nDepth + 2, f.pszName, std::to_string(link.*f.pNumber));
        AppendTextLine(out, nDepth + 2, XML_VOICEFILE, link.VoiceFilePath);
        AppendOpenLine(out, nDepth + 1, AlarmLinkName(i), true);
    }
    AppendOpenLine(out, nDepth, XML_DEV, true);
    return true;
}

void RemoveChildren(TiXmlElement* pElement)
{
    pElement->Clear();
}

// Empties every DevList of the document: what a save keeps of the file.
void EmptyDevLists(TiXmlDocument& doc)
{
    if (TiXmlElement* pRoot = doc.RootElement())
        for (TiXmlElement* p = pRoot->FirstChildElement(XML_DEVLIST); p; p = p->NextSiblingElement(XML_DEVLIST))
            RemoveChildren(p);
}

// The rest of the document (everything but the devices) as it was last read
// from or written to the file, so that a save following a load or a save
// need not parse thousands of devices again only to throw them away.
CKeptXmlDocument& RestCache()
{
    static CKeptXmlDocument s_cache;
    return s_cache;
}

void KeepRest(const std::string& strPath, std::string strFileBytes, std::unique_ptr<TiXmlDocument> pDoc)
{
    EmptyDevLists(*pDoc);
    RestCache().Keep(strPath, std::move(strFileBytes), std::move(pDoc));
}

} // namespace

std::string GetDevInfoPath()
{
    return GetModuleDir() + "Config/DevInfo.xml";
}

const char* DevInfoTemplate()
{
    return kTemplate;
}

void LoadDevList(const TiXmlElement* pDevList)
{
    std::lock_guard lock(g_csDevInfo);
    g_lstDevInfo.clear();
    for (const TiXmlElement* p = pDevList->FirstChildElement(XML_DEV); p; p = p->NextSiblingElement(XML_DEV))
        g_lstDevInfo.push_back(LoadDev(p));
}

void LoadDevGroupList(const TiXmlElement* pGroupList)
{
    g_lstDevGroupInfo.clear();
    for (const TiXmlElement* p = pGroupList->FirstChildElement(XML_GROUP); p; p = p->NextSiblingElement(XML_GROUP)) {
        _DEV_GROUP_INFO group;
        for (const TiXmlElement* pName = p->FirstChildElement(XML_GROUPNAME); pName;
             pName = pName->NextSiblingElement(XML_GROUPNAME)) {
            group.GroupName = CutToField(GetNodeText(pName), DevField::Text);
            int nType = 0;
            if (pName->QueryIntAttribute(XML_NTYPE, &nType) == TIXML_SUCCESS)
                group.nType = nType;
        }
        g_lstDevGroupInfo.push_back(group);
    }
}

bool SaveDevList(std::string& strOut, int nDepth, std::string* pError)
{
    std::lock_guard lock(g_csDevInfo);
    strOut.reserve(strOut.size() + g_lstDevInfo.size() * 2600);
    for (const _DEV_INFO& dev : g_lstDevInfo) {
        // A channel beyond the recorder's present channel count is dropped.
        if (dev.DevType == DEV_TYPE_NVR && dev.CurNVRChannel > dev.NVRChannels)
            continue;
        if (!AppendDev(strOut, nDepth, dev, pError))
            return false;
    }
    return true;
}

void SaveDevGroupList(TiXmlElement* pGroupList)
{
    RemoveChildren(pGroupList);
    for (const _DEV_GROUP_INFO& group : g_lstDevGroupInfo) {
        auto* pGroup = new TiXmlElement(XML_GROUP);
        pGroupList->LinkEndChild(pGroup);
        TiXmlElement* pName = AddTextElement(pGroup, XML_GROUPNAME, group.GroupName);
        pName->SetAttribute(XML_NTYPE, group.nType);
    }
}

namespace {

// The devices of a file in the shape this program and the Windows client
// write (a "gb2312" declaration, one DevList holding Dev elements and white
// space only) are read one Dev at a time: the document without them and
// each device are parsed apart, so two thousand devices never stand in
// memory as one tree (tens of megabytes that a starting program would
// first have to touch, and later free). False, with rest and out of no
// use, for any other shape or a part that does not parse: the caller then
// parses the whole document.
bool LoadDevicesApart(const std::string& strBytes, TiXmlDocument& rest, std::list<_DEV_INFO>& out)
{
    static const std::string kOpen = "<DevList>", kClose = "</DevList>", kDev = "<Dev>", kDevEnd = "</Dev>";
    const size_t nDeclEnd = strBytes.find("?>");
    if (strBytes.compare(0, 5, "<?xml") != 0 || nDeclEnd == std::string::npos)
        return false;
    std::string strDecl = strBytes.substr(0, nDeclEnd);
    for (char& c : strDecl)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const size_t nOpen = strBytes.find(kOpen);
    const size_t nClose = strBytes.find(kClose);
    if (strDecl.find("gb2312") == std::string::npos || nOpen == std::string::npos || nClose == std::string::npos ||
        nClose < nOpen || strBytes.find("<DevList", nOpen + 1) != std::string::npos ||
        strBytes.find(kClose, nClose + 1) != std::string::npos)
        return false;
    std::vector<std::pair<size_t, size_t>> vecDevs; // start, length
    for (size_t nPos = nOpen + kOpen.size();;) {
        nPos = strBytes.find_first_not_of(" \t\r\n", nPos);
        if (nPos == nClose)
            break;
        const size_t nEnd = strBytes.find(kDevEnd, nPos);
        if (nPos == std::string::npos || strBytes.compare(nPos, kDev.size(), kDev) != 0 || nEnd > nClose)
            return false;
        vecDevs.emplace_back(nPos, nEnd + kDevEnd.size() - nPos);
        nPos = nEnd + kDevEnd.size();
    }
    if (!ParseXmlText(strBytes.substr(0, nOpen + kOpen.size()) + strBytes.substr(nClose), rest))
        return false;
    const TiXmlElement* pRoot = rest.RootElement();
    const TiXmlElement* pList = pRoot ? pRoot->FirstChildElement(XML_DEVLIST) : nullptr;
    if (!pList || pList->FirstChild() || pList->NextSiblingElement(XML_DEVLIST))
        return false; // the list was not where it seemed (inside a comment, say)
    TiXmlDocument docDev;
    std::string strDev;
    for (const auto& [nStart, nLen] : vecDevs) {
        strDev.assign(strBytes, nStart, nLen);
        if (!ParseXmlText(strDev, docDev) || !docDev.RootElement() || docDev.RootElement()->NextSiblingElement())
            return false;
        out.push_back(LoadDev(docDev.RootElement()));
    }
    return true;
}

} // namespace

int LoadDevInfo()
{
    WriteLog(LOG_TRACE, "AppInit: Get device info...");
    const std::string strPath = GetDevInfoPath();
    auto pDoc = std::make_unique<TiXmlDocument>();
    TiXmlDocument& doc = *pDoc;
    // The usual case reads and parses the file here, once, and knows the
    // bytes it parsed; anything else goes the settings loader's way (missing,
    // unreadable and broken files).
    std::string strBytes;
    const bool bRead = ReadWholeFile(strPath, strBytes);
    std::list<_DEV_INFO> lstApart;
    g_bPlainPasswordLoaded = false;
    const bool bApart = bRead && LoadDevicesApart(strBytes, doc, lstApart);
    if (!bApart) {
        lstApart.clear();
        g_bPlainPasswordLoaded = false;
    }
    bool bKnownBytes = bApart || (bRead && ParseXmlText(strBytes, doc));
    if (!bKnownBytes && !LoadSettingsFile(strPath, kTemplate, "LoadDevInfo", doc))
        return -1;
    WriteLog(LOG_TRACE, "AppInit: Get Device Info, load xml file OK, parse filed.");

    const TiXmlElement* pRoot = doc.RootElement();
    if (!pRoot)
        return -1;
    if (bApart) {
        std::lock_guard lock(g_csDevInfo);
        g_lstDevInfo.swap(lstApart);
    }
    for (const TiXmlElement* p = pRoot->FirstChildElement(); p; p = p->NextSiblingElement()) {
        const char* pszName = p->Value();
        if (std::strcmp(pszName, XML_DEVLIST) == 0) {
            if (!bApart)
                LoadDevList(p);
        } else if (std::strcmp(pszName, XML_GROUPLIST) == 0) {
            LoadDevGroupList(p);
        } else if (std::strcmp(pszName, XML_ALARMAUDIO) == 0) {
            int nValue = 0;
            if (p->QueryIntAttribute(XML_AUDIOINFO, &nValue) == TIXML_SUCCESS)
                g_nAlarmAudioInfo = nValue;
        }
    }
    bool bHasDefault = false;
    for (const _DEV_GROUP_INFO& group : g_lstDevGroupInfo)
        bHasDefault = bHasDefault || group.nType == 1;
    if (!bHasDefault && !g_lstDevGroupInfo.empty())
        g_lstDevGroupInfo.front().nType = 1;
    if (bKnownBytes)
        KeepRest(strPath, std::move(strBytes), std::move(pDoc));
    return 0;
}

bool ProtectPlainDevPasswords()
{
    if (!g_bPlainPasswordLoaded || g_nLoginType != 0)
        return true;
    WriteLog(LOG_TRACE, "LoadDevInfo: device passwords were stored in the clear; the file is saved protected");
    const bool bOk = SaveDevInfo();
    if (bOk)
        g_bPlainPasswordLoaded = false;
    return bOk;
}

bool SaveDevInfo()
{
    const std::string strPath = GetDevInfoPath();
    if (g_nLoginType != 0) {
        WriteLog(LOG_TRACE, "SaveDevInfo: cloud session, the local device file is left as it is");
        return true;
    }
    std::string strError;
    std::unique_ptr<TiXmlDocument> pDoc = RestCache().Take(strPath);
    if (!pDoc) {
        pDoc = std::make_unique<TiXmlDocument>();
        if (!LoadSettingsFileForSave(strPath, kTemplate, "SaveDevInfo", *pDoc))
            return false;
    }
    TiXmlDocument& doc = *pDoc;

    // The devices are written as text in place of a marker inside DevList;
    // everything else goes through the document as usual.
    static const char* const kMarker = "VQ-DEVLIST";
    std::string strDevText;
    bool bDevListDone = false;
    if (TiXmlElement* pRoot = doc.RootElement()) {
        for (TiXmlElement* p = pRoot->FirstChildElement(); p; p = p->NextSiblingElement()) {
            const char* pszName = p->Value();
            if (std::strcmp(pszName, XML_DEVLIST) == 0) {
                RemoveChildren(p);
                if (bDevListDone)
                    continue; // a second DevList is only emptied
                bDevListDone = true;
                if (!SaveDevList(strDevText, 2, &strError)) {
                    WriteLog(LOG_ALWAYS, "SaveDevInfo: cannot protect the device passwords: %s", strError.c_str());
                    return false;
                }
                if (!strDevText.empty()) {
                    auto* pMarker = new TiXmlComment();
                    pMarker->SetValue(kMarker);
                    p->LinkEndChild(pMarker);
                }
            } else if (std::strcmp(pszName, XML_GROUPLIST) == 0) {
                SaveDevGroupList(p);
            } else if (std::strcmp(pszName, XML_ALARMAUDIO) == 0) {
                p->SetAttribute(XML_AUDIOINFO, g_nAlarmAudioInfo);
            }
        }
    }
    std::string strText = PrintXmlFileReplacing(doc, std::string("<!--") + kMarker + "-->", strDevText);
    if (!WriteFileAtomic(strPath, strText, &strError, 0600)) {
        WriteLog(LOG_ALWAYS, "SaveDevInfo: cannot write %s: %s", strPath.c_str(), strError.c_str());
        return false;
    }
    KeepRest(strPath, std::move(strText), std::move(pDoc)); // the marker goes with the devices
    return true;
}
