/*
 * Turns the tour list into XML and back. In memory a decoder tour's entry carries its stream word
 * after the last colon, while the file keeps a bare name and a StreamType attribute, so loading
 * joins the two and saving splits them again. A save changes the list first and then rewrites
 * every Patrol element from it. The process-wide list and its loaded flag are plain shared state
 * without a lock, so their users must stay on one thread.
 */
#include "video/PatrolInfo.h"

#include "compat/CodePage.h"
#include "compat/ModuleDir.h"
#include "foundation/Log.h"
#include "foundation/XmlFile.h"

#include <algorithm>
#include <cstring>

namespace {

// The empty list exactly as other clients write it (LF line ends, no
// final line break).
constexpr const char* TEMPLATE = "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n"
                                 "\t\t\t\t\t\t   <PatrolList>\n"
                                 "\t\t\t\t\t\t   </PatrolList>";

constexpr const char* XML_ROOT = "PatrolList";
constexpr const char* XML_PATROL = "Patrol";
constexpr const char* XML_DECODENAME = "DecodeName";
constexpr const char* XML_POINT = "Point";
constexpr const char* XML_STAYTIME = "StayTime";
constexpr const char* XML_DISPMODE = "DispMode";
constexpr const char* XML_DEVNAME = "DevName"; // + 1..16
constexpr const char* XML_STREAMTYPE = "StreamType";

// DevName1..DevName16 -> 0..15; -1 for any other name.
int EntryIndex(const char* pszName)
{
    const size_t n = std::strlen(XML_DEVNAME);
    if (std::strncmp(pszName, XML_DEVNAME, n) != 0)
        return -1;
    const std::string strNum = pszName + n;
    if (strNum.empty() || strNum.size() > 2 || strNum[0] == '0' ||
        !std::all_of(strNum.begin(), strNum.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return -1;
    const int nIdx = std::stoi(strNum);
    return nIdx >= 1 && nIdx <= static_cast<int>(PATROL_ENTRY_COUNT) ? nIdx - 1 : -1;
}

// Children are matched by name, so their order is free. An unknown element is skipped, a missing
// one leaves its field empty, and of two with the same name the later wins.
_PATROL_POINT ReadPoint(const TiXmlElement* pPoint, bool bDecoderTour)
{
    _PATROL_POINT pt;
    for (const TiXmlElement* p = pPoint->FirstChildElement(); p; p = p->NextSiblingElement()) {
        if (std::strcmp(p->Value(), XML_DISPMODE) == 0) {
            pt.szDispMode = CutToField(GetNodeText(p), PATROL_SHORT_WIDTH);
        } else if (std::strcmp(p->Value(), XML_STAYTIME) == 0) {
            pt.szStayTime = CutToField(GetNodeText(p), PATROL_SHORT_WIDTH);
        } else if (const int nIdx = EntryIndex(p->Value()); nIdx >= 0) {
            std::string strEntry = GetNodeText(p);
            const char* pszType = p->Attribute(XML_STREAMTYPE);
            // Only a decoder tour gets the word back: "cam1" with StreamType 1 becomes
            // "cam1:SubStream". A pane tour's entry stays bare, and so does one without the
            // attribute.
            if (!strEntry.empty() && bDecoderTour && pszType)
                strEntry += std::string(":") + (TextToInt(pszType) != 0 ? PATROL_SUB_STREAM : PATROL_MAIN_STREAM);
            pt.szDevName[static_cast<size_t>(nIdx)] = CutToField(strEntry, PATROL_NAME_WIDTH);
        }
    }
    return pt;
}

// The returned tree belongs to nobody until the caller links it into a document, which then owns
// and frees it.
TiXmlElement* BuildPatrol(const _PATROL_INFO& info)
{
    auto* pPatrol = new TiXmlElement(XML_PATROL);
    AddTextElement(pPatrol, XML_DECODENAME, info.szDecodeName);
    for (const _PATROL_POINT& pt : info.lstPoint) {
        auto* pPoint = new TiXmlElement(XML_POINT);
        AddTextElement(pPoint, XML_STAYTIME, pt.szStayTime);
        AddTextElement(pPoint, XML_DISPMODE, pt.szDispMode);
        // All sixteen elements are written, the unused ones empty and without StreamType.
        for (size_t i = 0; i < PATROL_ENTRY_COUNT; ++i) {
            std::string strName;
            int nType = 0;
            ParsePatrolDevName(pt.szDevName[i].c_str(), &strName, &nType);
            TiXmlElement* p = AddTextElement(pPoint, (std::string(XML_DEVNAME) + std::to_string(i + 1)).c_str(), strName);
            if (!strName.empty())
                p->SetAttribute(XML_STREAMTYPE, nType);
        }
        pPatrol->LinkEndChild(pPoint);
    }
    return pPatrol;
}

// Kept apart from the list itself, since an empty list may also be one that was loaded and holds
// no tours.
bool g_bPatrolListLoaded = false;

} // namespace

int ParsePatrolDevName(const char* pszEntry, std::string* pName, int* pStreamType)
{
    if (!pszEntry || !pName || !pStreamType)
        return -1;
    // Copied before pName is cleared, so the entry may point into the text of *pName.
    const std::string strEntry = pszEntry;
    pName->clear();
    // The last colon is the one that counts, because the device part may hold colons of its own. A
    // colon in first place has no device before it and is handled like none.
    const size_t nColon = strEntry.rfind(':');
    if (nColon != std::string::npos && nColon != 0) {
        const std::string strWord = strEntry.substr(nColon + 1);
        // The comparison is exact, case included. Any other last part belongs to the name, which
        // then stays whole and counts as main stream.
        if (strWord == PATROL_MAIN_STREAM || strWord == PATROL_SUB_STREAM) {
            *pName = CutToField(strEntry.substr(0, nColon), PATROL_NAME_WIDTH);
            *pStreamType = strWord == PATROL_SUB_STREAM ? 1 : 0;
            return 0;
        }
        *pName = CutToField(strEntry, PATROL_NAME_WIDTH);
        *pStreamType = 0;
        return 0;
    }
    *pName = CutToField(strEntry, PATROL_NAME_WIDTH);
    *pStreamType = 1;
    return -2;
}

// The split is at the first dash, so "Player-12" gives "Player" and 12, while "Player-1-2" fails
// on its second dash. Either output pointer may be null, and neither is written when the result is
// false.
bool SplitPanePatrolName(const std::string& strName, std::string* pPrefix, int* pNumber)
{
    const size_t nDash = strName.find('-');
    if (nDash == std::string::npos)
        return false;
    const std::string strPrefix = strName.substr(0, nDash);
    const std::string strNum = strName.substr(nDash + 1);
    if (strPrefix != "Player" && strPrefix != "PlayerEx1" && strPrefix != "PlayerEx2" && strPrefix != "PlayerEx3")
        return false;
    // Nine digits at most, so the largest number, 999999999, still fits an int and std::stoi
    // cannot throw. Zero and leading zeros pass.
    if (strNum.empty() || strNum.size() > 9 ||
        !std::all_of(strNum.begin(), strNum.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    if (pPrefix)
        *pPrefix = strPrefix;
    if (pNumber)
        *pNumber = std::stoi(strNum);
    return true;
}

bool IsPanePatrolName(const std::string& strName)
{
    return SplitPanePatrolName(strName, nullptr, nullptr);
}

std::string GetPatrolInfoPath()
{
    return GetModuleDir() + "Config/PatrolInfo.xml";
}

const char* PatrolInfoTemplate()
{
    return TEMPLATE;
}

int LoadPatrolInfoFile(std::list<_PATROL_INFO>& lst)
{
    // Emptied before the file is touched, so after a failure the caller holds no tours rather than
    // old ones.
    lst.clear();
    TiXmlDocument doc;
    if (!LoadSettingsFile(GetPatrolInfoPath(), TEMPLATE, "LoadPatrolInfo", doc))
        return -1;
    const TiXmlElement* pRoot = doc.RootElement();
    if (!pRoot)
        return 0;
    for (const TiXmlElement* pPatrol = pRoot->FirstChildElement(XML_PATROL); pPatrol;
         pPatrol = pPatrol->NextSiblingElement(XML_PATROL)) {
        _PATROL_INFO info;
        // The name decides how the points read, wherever it stands.
        if (const TiXmlElement* p = pPatrol->FirstChildElement(XML_DECODENAME))
            info.szDecodeName = CutToField(GetNodeText(p), PATROL_NAME_WIDTH);
        // A tour without a DecodeName has an empty name, which is no pane's, so its points read as
        // a decoder tour's.
        const bool bDecoderTour = !IsPanePatrolName(info.szDecodeName);
        for (const TiXmlElement* p = pPatrol->FirstChildElement(XML_POINT); p; p = p->NextSiblingElement(XML_POINT))
            info.lstPoint.push_back(ReadPoint(p, bDecoderTour));
        lst.push_back(std::move(info));
    }
    WriteLog(LOG_TRACE, "LoadPatrolInfo: %zu tours", lst.size());
    return 0;
}

// The existing document is loaded and edited rather than built anew, which is what keeps the
// root's other children. The new Patrol elements go in behind them.
int WritePatrolInfoFile(const std::list<_PATROL_INFO>& lst)
{
    const std::string strPath = GetPatrolInfoPath();
    TiXmlDocument doc;
    // A broken file is kept aside (PatrolInfo.xml.bad) and the list written
    // over the template: the operator's change is never dropped.
    if (!LoadSettingsFileForSave(strPath, TEMPLATE, "SavePatrolInfo", doc))
        return -1;
    TiXmlElement* pRoot = doc.RootElement();
    if (!pRoot) {
        pRoot = new TiXmlElement(XML_ROOT);
        doc.LinkEndChild(pRoot);
    }
    for (TiXmlElement* p = pRoot->FirstChildElement(XML_PATROL); p;) {
        // The next sibling is fetched first because RemoveChild deletes the element, and p must
        // not be used after it.
        TiXmlElement* pNext = p->NextSiblingElement(XML_PATROL);
        pRoot->RemoveChild(p);
        p = pNext;
    }
    for (const _PATROL_INFO& info : lst)
        pRoot->LinkEndChild(BuildPatrol(info));
    std::string strError;
    if (!SaveXmlFile(strPath, doc, &strError)) {
        WriteLog(LOG_ALWAYS, "Failed to save file, %s: %s", strPath.c_str(), strError.c_str());
        return -1;
    }
    return 0;
}

// Without points this is a delete, and the file is written in that case too. The list is changed
// before the write and is not rolled back when the write fails.
int SavePatrolTour(std::list<_PATROL_INFO>& lst, const std::string& strName, const std::vector<_PATROL_POINT>& vecPoints)
{
    const auto it = std::find_if(lst.begin(), lst.end(), [&](const _PATROL_INFO& i) { return i.szDecodeName == strName; });
    if (it != lst.end())
        lst.erase(it);
    if (!vecPoints.empty()) {
        _PATROL_INFO info;
        info.szDecodeName = CutToField(strName, PATROL_NAME_WIDTH);
        // Each point is a copy, so cutting its texts to the field widths leaves the caller's
        // points as they were.
        for (_PATROL_POINT pt : vecPoints) {
            pt.szDispMode = CutToField(pt.szDispMode, PATROL_SHORT_WIDTH);
            pt.szStayTime = CutToField(pt.szStayTime, PATROL_SHORT_WIDTH);
            for (std::string& s : pt.szDevName)
                s = CutToField(s, PATROL_NAME_WIDTH);
            info.lstPoint.push_back(std::move(pt));
        }
        lst.push_back(std::move(info));
    }
    WriteLog(LOG_TRACE, "SavePatrolInfo: %s, %zu points", strName.c_str(), vecPoints.size());
    return WritePatrolInfoFile(lst);
}

// Created at the first call, so it can be used whatever the order in which other static objects
// start. Every caller gets the same list.
std::list<_PATROL_INFO>& PatrolList()
{
    static std::list<_PATROL_INFO> s_lst;
    return s_lst;
}

void EnsurePatrolListLoaded()
{
    if (g_bPatrolListLoaded)
        return;
    LoadPatrolInfoFile(PatrolList());
    // Set whatever the load returned, so a file that cannot be read is tried once and not at each
    // call.
    g_bPatrolListLoaded = true;
}

// Passing false makes the next EnsurePatrolListLoaded read the file again, which first empties the
// list.
void SetPatrolListLoaded(bool bLoaded)
{
    g_bPatrolListLoaded = bLoaded;
}
