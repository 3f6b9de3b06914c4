#include "foundation/DevInfoFile.h"

#include "compat/AtomicFile.h"
#include "compat/CodePage.h"
#include "compat/ModuleDir.h"
#include "foundation/DevInfo.h"
#include "foundation/Log.h"
#include "foundation/Secret.h"
#include "foundation/XmlFile.h"

#include <tinyxml.h>

#include <sodium.h>

#include <array>
#include <cctype>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <string_view>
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

// The children of Dev in the order they are written. LoginPsw is handled
// apart (protected form) but keeps its place.
const Field kFields[] = {
    Number("DevType", &_DEV_INFO::DevType),
    Text("DevSN", &_DEV_INFO::DevSN, DevField::DevSN),
    Text("DevId", &_DEV_INFO::DevId, DevField::Text),
    Text("DevName", &_DEV_INFO::DevName, DevField::Text),
    Text("GroupName", &_DEV_INFO::GroupName, DevField::Text),
    Text("LoginName", &_DEV_INFO::LoginName, DevField::Login),
    Text("LoginPsw", &_DEV_INFO::LoginPsw, DevField::Login),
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
    Number("Online", &_DEV_INFO::Online),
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
    Number("OnvifDev", &_DEV_INFO::OnvifDev),
    Text("OnvifSerAddr", &_DEV_INFO::OnvifSerAddr, DevField::Text),
};
static_assert(std::size(kFields) == 38);

const char* const XML_LOGINPSW = "LoginPsw";
const char* const XML_ONLINE = "Online";
const char* const XML_ONVIFDEV = "OnvifDev";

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

const Field* FindField(const char* pszName)
{
    for (const Field& f : kFields)
        if (std::strcmp(f.pszName, pszName) == 0)
            return &f;
    return nullptr;
}

int AlarmLinkIndex(const char* pszName)
{
    if (std::strncmp(pszName, "AlarmLink", 9) != 0 || pszName[9] < '0' || pszName[9] > '8' || pszName[10] != '\0')
        return -1;
    return pszName[9] - '0';
}

// An element of a Dev as the loader needs it: its name, its text (what
// GetNodeText gives: the first child's value, so the name of a first child
// element) and its child elements. The device list is read into these
// either from TinyXML nodes or straight from the file's text (below).
struct CLiteNode {
    std::string strName;
    std::string strText;
    std::vector<CLiteNode> children;

    const CLiteNode* FirstChild(const char* pszName) const
    {
        for (const CLiteNode& c : children)
            if (c.strName == pszName)
                return &c;
        return nullptr;
    }
};

CLiteNode FromTiXml(const TiXmlElement* pElement)
{
    CLiteNode node;
    node.strName = pElement->Value();
    node.strText = GetNodeText(pElement);
    for (const TiXmlElement* p = pElement->FirstChildElement(); p; p = p->NextSiblingElement())
        node.children.push_back(FromTiXml(p));
    return node;
}

void LoadAlarmLink(const CLiteNode& linkNode, _ALARM_LINK_INFO& link)
{
    for (const CLiteNode& c : linkNode.children) {
        if (c.strName == XML_VOICEFILE) {
            link.VoiceFilePath = CutToField(c.strText, DevField::VoiceFilePath);
            continue;
        }
        for (const LinkField& f : kLinkNumbers)
            if (c.strName == f.pszName)
                link.*f.pNumber = TextToInt(c.strText);
    }
}

_DEV_INFO LoadDev(const CLiteNode& devNode)
{
    _DEV_INFO dev; // all zero
    for (const CLiteNode& c : devNode.children) {
        const char* pszName = c.strName.c_str();
        if (int nLink = AlarmLinkIndex(pszName); nLink >= 0) {
            LoadAlarmLink(c, dev.AlarmLink[static_cast<size_t>(nLink)]);
            continue;
        }
        const Field* pField = FindField(pszName);
        if (!pField)
            continue;
        const std::string& strText = c.strText;
        if (std::strcmp(pszName, XML_LOGINPSW) == 0) {
            std::string strPlain;
            if (!UnprotectSecret(strText, strPlain)) {
                const CLiteNode* pName = devNode.FirstChild("DevName");
                WriteLog(LOG_ERROR, "LoadDevInfo: the password of device %s cannot be decrypted; it is empty now",
                         pName ? pName->strText.c_str() : "");
            }
            dev.LoginPsw = CutToField(strPlain, DevField::Login);
        } else if (pField->pText) {
            dev.*pField->pText = CutToField(strText, pField->nWidth);
        } else if (std::strcmp(pszName, XML_ONLINE) == 0) {
            dev.Online = TextToInt(strText) >= 1 ? 1 : 0;
        } else {
            dev.*pField->pNumber = TextToInt(strText);
            if (std::strcmp(pszName, XML_ONVIFDEV) == 0 && dev.OnvifDev == 1)
                dev.Online = 0;
        }
    }
    // A recorder channel is offline until its recorder reports it.
    if (dev.DevType == DEV_TYPE_NVR && dev.CurNVRChannel > 0)
        dev.Online = 0;
    return dev;
}

// Reads the device list straight from the document's text, without building
// a TinyXML node per field, which dominates the load of thousands of
// devices. It reads a strict subset of XML only: elements without
// attributes, each holding either text or elements; text with the five named
// entities; no comments, CDATA or instructions. For that subset it gives
// what TinyXML gives (white space condensed the same way, with the same
// isspace test); at anything else it gives up and the whole document goes
// through TinyXML, so it never decides on its own whether a file is broken.
class CDevListScanner {
public:
    explicit CDevListScanner(std::string_view text) : m_text(text) {}

    // Reads the element starting at nPos; nEnd is past its end tag.
    bool ReadElement(size_t nPos, CLiteNode& node, size_t& nEnd)
    {
        m_nPos = nPos;
        if (!Element(node, 0))
            return false;
        nEnd = m_nPos;
        return true;
    }

private:
    static bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) || c == '\n' || c == '\r'; }
    static bool IsNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
    static bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9'); }

    char At(size_t n) const { return n < m_text.size() ? m_text[n] : '\0'; }
    void SkipSpace()
    {
        while (m_nPos < m_text.size() && IsSpace(m_text[m_nPos]))
            ++m_nPos;
    }

    bool Name(std::string& strName)
    {
        const size_t nStart = m_nPos;
        if (!IsNameStart(At(m_nPos)))
            return false;
        while (IsNameChar(At(m_nPos)))
            ++m_nPos;
        strName.assign(m_text.substr(nStart, m_nPos - nStart));
        return true;
    }

    bool Element(CLiteNode& node, int nDepth)
    {
        if (nDepth > 8 || At(m_nPos) != '<')
            return false;
        ++m_nPos;
        if (!Name(node.strName))
            return false;
        SkipSpace();
        if (At(m_nPos) == '/') {
            if (At(m_nPos + 1) != '>')
                return false;
            m_nPos += 2;
            return true;
        }
        if (At(m_nPos) != '>')
            return false; // attributes: not ours
        ++m_nPos;
        SkipSpace();
        if (At(m_nPos) != '<') {
            if (!Text(node.strText))
                return false;
        } else {
            while (At(m_nPos) == '<' && At(m_nPos + 1) != '/') {
                node.children.emplace_back();
                if (!Element(node.children.back(), nDepth + 1))
                    return false;
                SkipSpace();
            }
            if (!node.children.empty())
                node.strText = node.children.front().strName;
        }
        // The end tag: "</" name, blanks, ">".
        if (At(m_nPos) != '<' || At(m_nPos + 1) != '/')
            return false;
        m_nPos += 2;
        if (m_text.compare(m_nPos, node.strName.size(), node.strName) != 0)
            return false;
        m_nPos += node.strName.size();
        SkipSpace();
        if (At(m_nPos) != '>')
            return false;
        ++m_nPos;
        return true;
    }

    // Text up to the next '<', condensed: leading and trailing blanks
    // dropped, every run of blanks inside one space.
    bool Text(std::string& strOut)
    {
        bool bSpace = false;
        while (m_nPos < m_text.size() && m_text[m_nPos] != '<') {
            const char c = m_text[m_nPos];
            if (IsSpace(c)) {
                bSpace = true;
                ++m_nPos;
                continue;
            }
            if (bSpace && !strOut.empty())
                strOut += ' ';
            bSpace = false;
            if (c == '&') {
                if (!Entity(strOut))
                    return false;
                continue;
            }
            if (static_cast<unsigned char>(c) == 0xEF)
                return false; // byte-order marks count as blanks to TinyXML
            strOut += c;
            ++m_nPos;
        }
        return m_nPos < m_text.size();
    }

    bool Entity(std::string& strOut)
    {
        static const struct {
            std::string_view name;
            char c;
        } kEntities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
        for (const auto& e : kEntities) {
            if (m_text.compare(m_nPos, e.name.size(), e.name) == 0) {
                strOut += e.c;
                m_nPos += e.name.size();
                return true;
            }
        }
        return false; // character references and stray '&': not ours
    }

    std::string_view m_text;
    size_t m_nPos = 0;
};

// The attribute that marks where the devices were cut out of the document.
const char* const kCutMark = "VQ-DEVLIST-READ";

// Splits the document text into its device list, read by the scanner, and
// the rest, where an empty DevList carrying kCutMark stands in for it.
// False when the text is not in the scanner's subset.
bool SplitDevList(const std::string& strUtf8, std::string& strRest, CLiteNode& devList)
{
    const size_t nStart = strUtf8.find("<DevList>");
    // TinyXML's text ends at a NUL byte.
    if (nStart == std::string::npos || strUtf8.find(kCutMark) != std::string::npos ||
        strUtf8.find('\0') != std::string::npos)
        return false;
    size_t nEnd = 0;
    CDevListScanner scanner(strUtf8);
    if (!scanner.ReadElement(nStart, devList, nEnd))
        return false;
    // Bytes TinyXML would read otherwise than one by one.
    if (!IsValidUtf8(std::string_view(strUtf8).substr(nStart, nEnd - nStart)))
        return false;
    strRest.reserve(strUtf8.size() - (nEnd - nStart) + 64);
    strRest.assign(strUtf8, 0, nStart);
    strRest += "<DevList ";
    strRest += kCutMark;
    strRest += "=\"1\" />";
    strRest.append(strUtf8, nEnd, std::string::npos);
    return true;
}

// The root's DevList that stands for the devices read by the scanner; null
// when the cut did not land on a child of the root (the text around it was
// a comment or the like), and then the document is read whole.
TiXmlElement* FindCutDevList(TiXmlDocument& doc)
{
    TiXmlElement* pRoot = doc.RootElement();
    if (!pRoot)
        return nullptr;
    TiXmlElement* pFound = nullptr;
    for (TiXmlElement* p = pRoot->FirstChildElement(); p; p = p->NextSiblingElement()) {
        if (p->Attribute(kCutMark)) {
            if (pFound || std::strcmp(p->Value(), XML_DEVLIST) != 0 || p->FirstChild())
                return nullptr;
            pFound = p;
        }
    }
    if (pFound)
        pFound->RemoveAttribute(kCutMark);
    return pFound;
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

// The digest of a file's bytes: a save reuses a kept document only for the
// very bytes it was taken from, however the file may have been touched.
using Digest = std::array<unsigned char, crypto_generichash_BYTES>;

Digest DigestOf(std::string_view bytes)
{
    static const bool s_bInit = sodium_init() >= 0;
    (void)s_bInit;
    Digest d{};
    crypto_generichash(d.data(), d.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                       nullptr, 0);
    return d;
}

// The rest of the document (everything but the devices) as it was last read
// from or written to the file, so that a save following a load or a save
// need not parse thousands of devices again only to throw them away.
struct CRestCache {
    std::mutex mutex;
    std::string strPath;
    Digest digest{};
    std::unique_ptr<TiXmlDocument> pDoc;
};

CRestCache& RestCache()
{
    static CRestCache s_cache;
    return s_cache;
}

void KeepRest(const std::string& strPath, const Digest& digest, std::unique_ptr<TiXmlDocument> pDoc)
{
    EmptyDevLists(*pDoc);
    CRestCache& cache = RestCache();
    std::lock_guard lock(cache.mutex);
    cache.strPath = strPath;
    cache.digest = digest;
    cache.pDoc = std::move(pDoc);
}

// The kept document when the file holds the bytes it was taken from; the
// cache is empty afterwards either way (the caller changes the document).
std::unique_ptr<TiXmlDocument> TakeRest(const std::string& strPath)
{
    std::unique_ptr<TiXmlDocument> pDoc;
    std::string strKeptPath;
    Digest digest{};
    {
        CRestCache& cache = RestCache();
        std::lock_guard lock(cache.mutex);
        pDoc = std::move(cache.pDoc);
        strKeptPath = cache.strPath;
        digest = cache.digest;
    }
    std::string strBytes;
    if (!pDoc || strKeptPath != strPath || !ReadWholeFile(strPath, strBytes) || DigestOf(strBytes) != digest)
        return nullptr;
    return pDoc;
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
void LoadDevList(const CLiteNode& devList)
{
    std::list<_DEV_INFO> lst;
    for (const CLiteNode& c : devList.children)
        if (c.strName == XML_DEV)
            lst.push_back(LoadDev(c));
    std::lock_guard lock(g_csDevInfo);
    g_lstDevInfo.swap(lst);
}
} // namespace

void LoadDevList(const TiXmlElement* pDevList)
{
    std::list<_DEV_INFO> lst;
    for (const TiXmlElement* p = pDevList->FirstChildElement(XML_DEV); p; p = p->NextSiblingElement(XML_DEV))
        lst.push_back(LoadDev(FromTiXml(p)));
    std::lock_guard lock(g_csDevInfo);
    g_lstDevInfo.swap(lst);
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
    bool bKnownBytes = false;
    CLiteNode devList; // the devices when the scanner read them
    const TiXmlElement* pCut = nullptr; // where they were cut out
    if (ReadWholeFile(strPath, strBytes)) {
        std::string strRest;
        if (SplitDevList(XmlFileTextToUtf8(strBytes), strRest, devList)) {
            doc.Parse(strRest.c_str(), nullptr, TIXML_ENCODING_UTF8);
            pCut = doc.Error() ? nullptr : FindCutDevList(doc);
            bKnownBytes = pCut != nullptr;
        }
        if (!bKnownBytes)
            bKnownBytes = ParseXmlText(strBytes, doc);
    }
    if (!bKnownBytes && !LoadSettingsFile(strPath, kTemplate, "LoadDevInfo", doc))
        return -1;
    WriteLog(LOG_TRACE, "AppInit: Get Device Info, load xml file OK, parse filed.");

    const TiXmlElement* pRoot = doc.RootElement();
    if (!pRoot)
        return -1;
    for (const TiXmlElement* p = pRoot->FirstChildElement(); p; p = p->NextSiblingElement()) {
        const char* pszName = p->Value();
        if (std::strcmp(pszName, XML_DEVLIST) == 0) {
            if (p == pCut)
                LoadDevList(devList);
            else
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
        KeepRest(strPath, DigestOf(strBytes), std::move(pDoc));
    return 0;
}

bool SaveDevInfo()
{
    const std::string strPath = GetDevInfoPath();
    if (g_nLoginType != 0) {
        WriteLog(LOG_TRACE, "SaveDevInfo: cloud session, the local device file is left as it is");
        return true;
    }
    std::string strError;
    std::unique_ptr<TiXmlDocument> pDoc = TakeRest(strPath);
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
    KeepRest(strPath, DigestOf(strText), std::move(pDoc)); // the marker goes with the devices
    return true;
}
