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

#include <algorithm>
#include <cctype>
#include <cstring>
#include <list>
#include <memory>
#include <string_view>
#include <thread>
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

// Set by the last load when a password was stored in the clear (a file of
// an older version or of the Windows client).
bool g_bPlainPasswordLoaded = false;

// bPlainPassword is set when a password was stored in the clear.
// Fills dev, a record fresh from its constructor (all zero): the record is
// made in its list at once, a copy of its few kilobytes a device saved.
void LoadDev(const TiXmlElement* pDev, _DEV_INFO& dev, bool& bPlainPassword)
{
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
                bPlainPassword = true;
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
}

// One element holding a text, as TinyXML's printer writes it; bCodePage:
// in the Windows client's code page rather than UTF-8.
void AppendTextLine(std::string& out, int nDepth, const char* pszName, const std::string& strText,
                    bool bCodePage = false)
{
    out.append(static_cast<size_t>(nDepth), '\t');
    out += '<';
    out += pszName;
    out += '>';
    std::string strEncoded;
    TiXmlBase::EncodeString(strText, &strEncoded);
    out += bCodePage ? Utf8ToGb(strEncoded) : strEncoded;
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

bool AppendDev(std::string& out, int nDepth, const _DEV_INFO& dev, bool bCodePage, std::string* pError)
{
    AppendOpenLine(out, nDepth, XML_DEV, false);
    for (const Field& f : kFields) {
        if (std::strcmp(f.pszName, XML_LOGINPSW) == 0) {
            std::string strStored;
            if (!ProtectSecret(dev.LoginPsw, strStored, pError))
                return false;
            AppendTextLine(out, nDepth + 1, f.pszName, strStored);
        } else if (f.pText) {
            AppendTextLine(out, nDepth + 1, f.pszName, dev.*f.pText, bCodePage);
        } else {
            AppendTextLine(out, nDepth + 1, f.pszName, std::to_string(dev.*f.pNumber));
        }
    }
    for (int i = 0; i < ALARM_LINK_COUNT; ++i) {
        const _ALARM_LINK_INFO& link = dev.AlarmLink[static_cast<size_t>(i)];
        AppendOpenLine(out, nDepth + 1, AlarmLinkName(i), false);
        for (const LinkField& f : kLinkNumbers)
            AppendTextLine(out, nDepth + 2, f.pszName, std::to_string(link.*f.pNumber));
        AppendTextLine(out, nDepth + 2, XML_VOICEFILE, link.VoiceFilePath, bCodePage);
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

namespace {

void LoadDevList(const TiXmlElement* pDevList, SDevInfoContent& content)
{
    content.bHasDevList = true;
    content.lstDevices.clear();
    for (const TiXmlElement* p = pDevList->FirstChildElement(XML_DEV); p; p = p->NextSiblingElement(XML_DEV))
        LoadDev(p, content.lstDevices.emplace_back(), content.bPlainPassword);
}

void LoadDevGroupList(const TiXmlElement* pGroupList, SDevInfoContent& content)
{
    content.bHasGroupList = true;
    content.lstGroups.clear();
    for (const TiXmlElement* p = pGroupList->FirstChildElement(XML_GROUP); p; p = p->NextSiblingElement(XML_GROUP)) {
        _DEV_GROUP_INFO group;
        for (const TiXmlElement* pName = p->FirstChildElement(XML_GROUPNAME); pName;
             pName = pName->NextSiblingElement(XML_GROUPNAME)) {
            group.GroupName = CutToField(GetNodeText(pName), DevField::Text);
            int nType = 0;
            if (pName->QueryIntAttribute(XML_NTYPE, &nType) == TIXML_SUCCESS)
                group.nType = nType;
        }
        content.lstGroups.push_back(group);
    }
}

// The groups, the alarm-sound switch and (bDevices) the devices of a parsed
// document.
void ReadDevInfoDocument(const TiXmlDocument& doc, SDevInfoContent& content, bool bDevices)
{
    const TiXmlElement* pRoot = doc.RootElement();
    for (const TiXmlElement* p = pRoot ? pRoot->FirstChildElement() : nullptr; p; p = p->NextSiblingElement()) {
        const char* pszName = p->Value();
        if (std::strcmp(pszName, XML_DEVLIST) == 0) {
            if (bDevices)
                LoadDevList(p, content);
        } else if (std::strcmp(pszName, XML_GROUPLIST) == 0) {
            LoadDevGroupList(p, content);
        } else if (std::strcmp(pszName, XML_ALARMAUDIO) == 0) {
            int nValue = 0;
            if (p->QueryIntAttribute(XML_AUDIOINFO, &nValue) == TIXML_SUCCESS) {
                content.bHasAlarmAudio = true;
                content.nAlarmAudio = nValue;
            }
        }
    }
}

} // namespace

bool SaveDevList(std::string& strOut, int nDepth, std::string* pError, bool bCodePage)
{
    std::lock_guard lock(g_csDevInfo);
    strOut.reserve(strOut.size() + g_lstDevInfo.size() * 2600);
    for (const _DEV_INFO& dev : g_lstDevInfo) {
        // A channel beyond the recorder's present channel count is dropped.
        if (dev.DevType == DEV_TYPE_NVR && dev.CurNVRChannel > dev.NVRChannels)
            continue;
        if (!AppendDev(strOut, nDepth, dev, bCodePage, pError))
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

// Parses the Dev elements at vecDevs (start, length) of strBytes into out,
// in order; false when one does not parse as a single element.
bool LoadDevRanges(const std::string& strBytes, const std::pair<size_t, size_t>* pBegin,
                   const std::pair<size_t, size_t>* pEnd, std::list<_DEV_INFO>& out, bool& bPlainPassword)
{
    TiXmlDocument docDev;
    std::string strDev;
    for (const auto* p = pBegin; p != pEnd; ++p) {
        strDev.assign(strBytes, p->first, p->second);
        if (!ParseXmlText(strDev, docDev) || !docDev.RootElement() || docDev.RootElement()->NextSiblingElement())
            return false;
        LoadDev(docDev.RootElement(), out.emplace_back(), bPlainPassword);
    }
    return true;
}

// The devices of a file in the shape this program and the Windows client
// write (a "gb2312" declaration, one DevList holding Dev elements and white
// space only) are read one Dev at a time: the document without them and
// each device are parsed apart, so two thousand devices never stand in
// memory as one tree (tens of megabytes that a starting program would
// first have to touch, and later free). The devices are shared out among
// nThreads threads in runs of consecutive devices. False, with rest and
// content of no use, for any other shape or a part that does not parse:
// the caller then parses the whole document.
bool LoadDevicesApart(const std::string& strBytes, TiXmlDocument& rest, SDevInfoContent& content, unsigned nThreads)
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
    // A thread is worth its start for a few hundred devices.
    const size_t nRuns = std::clamp<size_t>(std::min<size_t>(nThreads, vecDevs.size() / 250), 1, 16);
    struct SRun {
        std::list<_DEV_INFO> lst;
        bool bPlain = false;
        bool bOk = false;
    };
    std::vector<SRun> runs(nRuns);
    auto parseRun = [&](size_t i) {
        const size_t nFrom = vecDevs.size() * i / nRuns, nTo = vecDevs.size() * (i + 1) / nRuns;
        runs[i].bOk = LoadDevRanges(strBytes, vecDevs.data() + nFrom, vecDevs.data() + nTo, runs[i].lst, runs[i].bPlain);
    };
    std::vector<std::thread> threads;
    for (size_t i = 1; i < nRuns; ++i)
        threads.emplace_back(parseRun, i);
    parseRun(0);
    for (std::thread& t : threads)
        t.join();
    content.bHasDevList = true;
    content.lstDevices.clear();
    for (SRun& run : runs) {
        if (!run.bOk)
            return false;
        content.bPlainPassword = content.bPlainPassword || run.bPlain;
        content.lstDevices.splice(content.lstDevices.end(), run.lst);
    }
    return true;
}

} // namespace

bool ParseDevInfo(std::string strBytes, SDevInfoContent& content, unsigned nThreads)
{
    content = SDevInfoContent{};
    auto pDoc = std::make_unique<TiXmlDocument>();
    const bool bApart = LoadDevicesApart(strBytes, *pDoc, content, nThreads);
    if (!bApart) {
        content = SDevInfoContent{};
        if (!ParseXmlText(strBytes, *pDoc))
            return false;
    }
    const TiXmlElement* pRoot = pDoc->RootElement();
    if (!pRoot)
        return false;
    ReadDevInfoDocument(*pDoc, content, !bApart);
    content.strBytes = std::move(strBytes);
    content.pRest = std::move(pDoc);
    return true;
}

void InstallDevInfo(SDevInfoContent&& content)
{
    {
        std::lock_guard lock(g_csDevInfo);
        if (content.bHasDevList)
            g_lstDevInfo.swap(content.lstDevices);
        if (content.bHasGroupList)
            g_lstDevGroupInfo.swap(content.lstGroups);
        if (content.bHasAlarmAudio)
            g_nAlarmAudioInfo = content.nAlarmAudio;
        bool bHasDefault = false;
        for (const _DEV_GROUP_INFO& group : g_lstDevGroupInfo)
            bHasDefault = bHasDefault || group.nType == 1;
        if (!bHasDefault && !g_lstDevGroupInfo.empty())
            g_lstDevGroupInfo.front().nType = 1;
        g_bPlainPasswordLoaded = content.bPlainPassword;
    }
    if (content.pRest)
        KeepRest(GetDevInfoPath(), std::move(content.strBytes), std::move(content.pRest));
    // The replaced lists go outside the lock.
    content = SDevInfoContent{};
}

int LoadDevInfo()
{
    WriteLog(LOG_TRACE, "AppInit: Get device info...");
    const std::string strPath = GetDevInfoPath();
    // The usual case reads and parses the file here, once, and knows the
    // bytes it parsed; anything else goes the settings loader's way (missing,
    // unreadable and broken files).
    SDevInfoContent content;
    std::string strBytes;
    if (!ReadWholeFile(strPath, strBytes) || !ParseDevInfo(std::move(strBytes), content, 1)) {
        TiXmlDocument doc;
        if (!LoadSettingsFile(strPath, kTemplate, "LoadDevInfo", doc) || !doc.RootElement())
            return -1;
        content = SDevInfoContent{};
        ReadDevInfoDocument(doc, content, true);
    }
    WriteLog(LOG_TRACE, "AppInit: Get Device Info, load xml file OK, parse filed.");
    InstallDevInfo(std::move(content));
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
    // The device text of the last save lends its memory to this one: two
    // thousand devices are megabytes, which a fresh buffer would first
    // have to fault in page by page.
    std::string strDevText;
    std::unique_ptr<TiXmlDocument> pDoc = RestCache().Take(strPath, &strDevText);
    if (!pDoc) {
        pDoc = std::make_unique<TiXmlDocument>();
        if (!LoadSettingsFileForSave(strPath, kTemplate, "SaveDevInfo", *pDoc))
            return false;
    }
    TiXmlDocument& doc = *pDoc;

    // The devices are written as text in place of a marker inside DevList,
    // straight in the file's code page; everything else goes through the
    // document as usual.
    static const char* const kMarker = "VQ-DEVLIST";
    TiXmlElement* pDevList = nullptr;
    if (TiXmlElement* pRoot = doc.RootElement()) {
        for (TiXmlElement* p = pRoot->FirstChildElement(); p; p = p->NextSiblingElement()) {
            const char* pszName = p->Value();
            if (std::strcmp(pszName, XML_DEVLIST) == 0) {
                RemoveChildren(p);
                if (!pDevList)
                    pDevList = p; // a second DevList is only emptied
            } else if (std::strcmp(pszName, XML_GROUPLIST) == 0) {
                SaveDevGroupList(p);
            } else if (std::strcmp(pszName, XML_ALARMAUDIO) == 0) {
                p->SetAttribute(XML_AUDIOINFO, g_nAlarmAudioInfo);
            }
        }
    }
    // The marker is placed before the print, which tells the code page the
    // device text is written in.
    if (pDevList) {
        auto* pMarker = new TiXmlComment();
        pMarker->SetValue(kMarker);
        pDevList->LinkEndChild(pMarker);
    }
    SPrintedAround printed = PrintXmlFileAround(doc, std::string("<!--") + kMarker + "-->");
    if (pDevList) {
        RemoveChildren(pDevList); // the marker goes with the devices
        if (!SaveDevList(strDevText, 2, &strError, printed.bCodePage)) {
            WriteLog(LOG_ALWAYS, "SaveDevInfo: cannot protect the device passwords: %s", strError.c_str());
            return false;
        }
        if (strDevText.empty()) {
            // Nothing in the list: printed as the document prints it.
            pDevList->Clear();
            printed = PrintXmlFileAround(doc, std::string());
        }
    }
    std::vector<std::string> vecParts;
    vecParts.push_back(std::move(printed.strHead));
    vecParts.push_back(std::move(strDevText));
    vecParts.push_back(std::move(printed.strTail));
    if (!WriteFileAtomicParts(strPath, {vecParts[0], vecParts[1], vecParts[2]}, &strError, 0600)) {
        WriteLog(LOG_ALWAYS, "SaveDevInfo: cannot write %s: %s", strPath.c_str(), strError.c_str());
        return false;
    }
    EmptyDevLists(doc);
    RestCache().KeepParts(strPath, std::move(vecParts), std::move(pDoc));
    return true;
}
