#include "foundation/RecInfo.h"

#include "compat/CodePage.h"
#include "compat/JobThread.h"
#include "compat/ModuleDir.h"
#include "foundation/Log.h"
#include "foundation/XmlFile.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

CRecSchemeList g_lstRecSchemeInfo;

namespace {

constexpr const char* TEMPLATE = "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<RecInfo />\n";

constexpr const char* XML_SCHEME = "RecScheme";
constexpr const char* XML_SCHEMENAME = "SchemeName";
constexpr const char* XML_PATH1 = "StoragePath1";
constexpr const char* XML_PATH2 = "StoragePath2";
constexpr const char* XML_PATH3 = "StoragePath3";
constexpr const char* XML_DEV = "Dev";
constexpr const char* XML_DEVNAME = "DevName";
constexpr const char* XML_DEVID = "DevId";
constexpr const char* XML_TIMELIST = "RecTimeList";
constexpr const char* XML_TIME = "RecTime";
constexpr const char* XML_DURATION = "TimeDuration";
constexpr const char* XML_DAY = "DayOfWeek";
constexpr const char* XML_START = "StartTime";
constexpr const char* XML_END = "EndTime";

// The numbers of a scheme in the order the file holds them.
struct CIntField {
    const char* pszName;
    int _REC_SCHEME_INFO::*pMember;
};
constexpr CIntField s_intFields[] = {
    {"SaveDate", &_REC_SCHEME_INFO::SaveDate},
    {"StorageScheme", &_REC_SCHEME_INFO::StorageScheme},
    {"StartType", &_REC_SCHEME_INFO::StartType},
    {"OnOff", &_REC_SCHEME_INFO::OnOff},
    {"PreRecTime", &_REC_SCHEME_INFO::PreRecTime},
    {"RecFileTime", &_REC_SCHEME_INFO::RecFileTime},
    {"DetRecTime", &_REC_SCHEME_INFO::DetRecTime},
    {"RecAudio", &_REC_SCHEME_INFO::RecAudio},
    {"RecStreamType", &_REC_SCHEME_INFO::RecStreamType},
    {"ReccordType", &_REC_SCHEME_INFO::ReccordType},
};

struct CTextField {
    const char* pszName;
    std::string _REC_SCHEME_INFO::*pMember;
    size_t nWidth;
};
constexpr CTextField s_textFields[] = {
    {XML_SCHEMENAME, &_REC_SCHEME_INFO::SchemeName, RecField::SchemeName},
    {XML_PATH1, &_REC_SCHEME_INFO::StoragePath1, RecField::StoragePath},
    {XML_PATH2, &_REC_SCHEME_INFO::StoragePath2, RecField::StoragePath},
    {XML_PATH3, &_REC_SCHEME_INFO::StoragePath3, RecField::StoragePath},
};

std::string RecInfoPath()
{
    return GetModuleDir() + "Config/RecInfo.xml";
}

// The devices of g_lstDevInfo by name, each name's in list order: a scheme
// of thousands of devices is resolved without a walk of the list for each.
using DevsByName = std::unordered_map<std::string_view, std::vector<const _DEV_INFO*>>;

DevsByName IndexDevicesByName(const std::list<_DEV_INFO>& lstDevices)
{
    DevsByName index;
    for (const _DEV_INFO& dev : lstDevices)
        index[dev.DevName].push_back(&dev);
    return index;
}

// The first device of the list that a scheme's DevName element names. Called
// with g_csDevInfo held.
const _DEV_INFO* ResolveDevice(const DevsByName& index, const std::string& strName, const char* pszDevId)
{
    auto it = index.find(strName);
    if (it == index.end())
        return nullptr;
    for (const _DEV_INFO* pDev : it->second)
        if (pszDevId ? pDev->DevId == pszDevId : pDev->DevType != DEV_TYPE_NVR)
            return pDev;
    return nullptr;
}

// lstDevices: the device list the scheme's devices are resolved against
// (g_lstDevInfo with g_csDevInfo held, or a list of the caller's own).
void LoadDevices(const TiXmlElement* pDev, _REC_SCHEME_INFO& scheme, const std::list<_DEV_INFO>& lstDevices)
{
    const DevsByName index = IndexDevicesByName(lstDevices);
    for (const TiXmlElement* p = pDev->FirstChildElement(XML_DEVNAME); p; p = p->NextSiblingElement(XML_DEVNAME)) {
        std::string strName = CutToField(GetNodeText(p), DevField::Text);
        const char* pszDevId = p->Attribute(XML_DEVID);
        std::string strDevId = pszDevId ? CutToField(pszDevId, DevField::Text) : std::string();
        if (const _DEV_INFO* pFound = ResolveDevice(index, strName, pszDevId ? strDevId.c_str() : nullptr))
            scheme.lstDevInfo.push_back(*pFound);
        else
            scheme.lstUnresolvedDev.push_back({strName, strDevId, pszDevId != nullptr});
    }
}

void LoadTimes(const TiXmlElement* pList, _REC_SCHEME_INFO& scheme)
{
    for (const TiXmlElement* p = pList->FirstChildElement(XML_TIME); p; p = p->NextSiblingElement(XML_TIME)) {
        _REC_TIME_INFO seg;
        for (const TiXmlElement* c = p->FirstChildElement(); c; c = c->NextSiblingElement()) {
            const char* pszName = c->Value();
            if (std::strcmp(pszName, XML_DURATION) == 0)
                seg.TimeDuration = TextToInt(GetNodeText(c));
            else if (std::strcmp(pszName, XML_DAY) == 0)
                seg.DayOfWeek = TextToInt(GetNodeText(c));
            else if (std::strcmp(pszName, XML_START) == 0)
                ParseTimeOfDay(GetNodeText(c), seg.StartTime);
            else if (std::strcmp(pszName, XML_END) == 0)
                ParseTimeOfDay(GetNodeText(c), seg.EndTime);
        }
        scheme.lstRecTime.push_back(seg);
    }
}

std::unique_ptr<_REC_SCHEME_INFO> LoadScheme(const TiXmlElement* pScheme, const std::list<_DEV_INFO>& lstDevices)
{
    auto pInfo = std::make_unique<_REC_SCHEME_INFO>();
    for (const TiXmlElement* c = pScheme->FirstChildElement(); c; c = c->NextSiblingElement()) {
        const char* pszName = c->Value();
        if (std::strcmp(pszName, XML_DEV) == 0) {
            LoadDevices(c, *pInfo, lstDevices);
            continue;
        }
        if (std::strcmp(pszName, XML_TIMELIST) == 0) {
            LoadTimes(c, *pInfo);
            continue;
        }
        for (const CTextField& f : s_textFields)
            if (std::strcmp(pszName, f.pszName) == 0)
                (*pInfo).*f.pMember = CutToField(GetNodeText(c), f.nWidth);
        for (const CIntField& f : s_intFields)
            if (std::strcmp(pszName, f.pszName) == 0)
                (*pInfo).*f.pMember = TextToInt(GetNodeText(c));
    }
    return pInfo;
}

// What a save writes of one scheme, copied under g_csDevInfo so that the
// file is written without the lock: the settings and time spans, and the
// device keys in the file's order (the scheme's devices, then those kept
// aside), without the device records themselves.
struct SSavedScheme {
    _REC_SCHEME_INFO info; // lstDevInfo and lstUnresolvedDev stay empty
    std::vector<_REC_DEV_KEY> vecDevs;
};

// One save: the schemes as they were when it was asked for, numbered in
// that order.
struct SRecInfoSave {
    uint64_t nSeq = 0;
    std::string strPath;
    std::vector<SSavedScheme> vecSchemes;
};

uint64_t s_nLastAsked = 0; // guarded by g_csDevInfo

// Every scheme as a save writes it. Takes g_csDevInfo.
SRecInfoSave CopySchemes()
{
    SRecInfoSave save;
    save.strPath = RecInfoPath();
    std::vector<SSavedScheme>& vec = save.vecSchemes;
    std::lock_guard lock(g_csDevInfo);
    save.nSeq = ++s_nLastAsked;
    vec.reserve(g_lstRecSchemeInfo.size());
    for (const auto& pScheme : g_lstRecSchemeInfo) {
        if (!pScheme)
            continue;
        SSavedScheme& c = vec.emplace_back();
        for (const CTextField& f : s_textFields)
            c.info.*f.pMember = (*pScheme).*f.pMember;
        for (const CIntField& f : s_intFields)
            c.info.*f.pMember = (*pScheme).*f.pMember;
        c.info.lstRecTime = pScheme->lstRecTime;
        c.vecDevs.reserve(pScheme->lstDevInfo.size() + pScheme->lstUnresolvedDev.size());
        for (const _DEV_INFO& dev : pScheme->lstDevInfo)
            c.vecDevs.push_back({dev.DevName, dev.DevId, true});
        c.vecDevs.insert(c.vecDevs.end(), pScheme->lstUnresolvedDev.begin(), pScheme->lstUnresolvedDev.end());
    }
    return save;
}

void SaveScheme(TiXmlElement* pRoot, const SSavedScheme& saved)
{
    const _REC_SCHEME_INFO& scheme = saved.info;
    auto* pScheme = new TiXmlElement(XML_SCHEME);
    pRoot->LinkEndChild(pScheme);
    for (const CTextField& f : s_textFields)
        AddTextElement(pScheme, f.pszName, scheme.*f.pMember);
    for (const CIntField& f : s_intFields)
        AddIntElement(pScheme, f.pszName, scheme.*f.pMember);

    auto* pDev = new TiXmlElement(XML_DEV);
    pScheme->LinkEndChild(pDev);
    for (const _REC_DEV_KEY& key : saved.vecDevs) {
        TiXmlElement* pName = AddTextElement(pDev, XML_DEVNAME, key.DevName);
        if (key.bHasDevId)
            pName->SetAttribute(XML_DEVID, key.DevId);
    }

    auto* pList = new TiXmlElement(XML_TIMELIST);
    pScheme->LinkEndChild(pList);
    for (const _REC_TIME_INFO& seg : scheme.lstRecTime) {
        auto* pTime = new TiXmlElement(XML_TIME);
        pList->LinkEndChild(pTime);
        AddIntElement(pTime, XML_DURATION, seg.TimeDuration);
        AddIntElement(pTime, XML_DAY, seg.DayOfWeek);
        AddTextElement(pTime, XML_START, FormatTimeOfDay(seg.StartTime));
        AddTextElement(pTime, XML_END, FormatTimeOfDay(seg.EndTime));
    }
}

// Writes the copied schemes to the file atomically (temp file, flush,
// rename; a broken file is kept as .bad first).
bool WriteRecInfoFile(const std::string& strPath, const std::vector<SSavedScheme>& vecSchemes)
{
    TiXmlDocument doc;
    std::string strError;
    if (!LoadSettingsFileForSave(strPath, TEMPLATE, "SaveRecInfo", doc))
        return false;
    TiXmlElement* pRoot = doc.RootElement();
    if (!pRoot) {
        // A declaration alone: give it the root the template has.
        pRoot = new TiXmlElement("RecInfo");
        doc.LinkEndChild(pRoot);
    }
    pRoot->Clear();
    for (const SSavedScheme& saved : vecSchemes)
        SaveScheme(pRoot, saved);
    if (!SaveXmlFile(strPath, doc, &strError)) {
        WriteLog(LOG_ALWAYS, "SaveRecInfo: cannot write %s: %s", strPath.c_str(), strError.c_str());
        return false;
    }
    return true;
}

std::mutex s_mtxWrite; // one writer of the file at a time
uint64_t s_nLastWritten = 0; // the newest save tried, under s_mtxWrite
bool s_bLastOk = true; // and how it went

// Writes one save unless a newer one was written already (two threads
// saving at once): the file never goes back to an older list.
bool WriteRecInfo(const SRecInfoSave& save)
{
    std::lock_guard lock(s_mtxWrite);
    if (save.nSeq < s_nLastWritten)
        return s_bLastOk;
    s_bLastOk = WriteRecInfoFile(save.strPath, save.vecSchemes);
    s_nLastWritten = save.nSeq;
    return s_bLastOk;
}

// Saves asked for with SaveRecInfoLater, one after another.
CJobThread& RecInfoWriter()
{
    static CJobThread s_thread;
    return s_thread;
}

} // namespace

int TimeOfDaySeconds(const _DATE_TIME& t)
{
    double dFraction = t.dtDays - std::floor(t.dtDays);
    long nSeconds = std::lround(dFraction * 86400.0);
    return static_cast<int>(nSeconds % 86400);
}

_DATE_TIME MakeTimeOfDay(int nHour, int nMinute, int nSecond)
{
    _DATE_TIME t;
    t.dtDays = (nHour * 3600 + nMinute * 60 + nSecond) / 86400.0;
    return t;
}

std::string FormatTimeOfDay(const _DATE_TIME& t)
{
    if (t.nStatus != 0)
        return {};
    int n = TimeOfDaySeconds(t);
    char sz[16];
    snprintf(sz, sizeof sz, "%02d:%02d:%02d", n / 3600, n / 60 % 60, n % 60);
    return sz;
}

bool ParseTimeOfDay(const std::string& strText, _DATE_TIME& t)
{
    int nParts[3] = {0, 0, 0};
    int nCount = 0;
    size_t i = 0;
    while (i < strText.size() && strText[i] == ' ')
        ++i;
    size_t nEnd = strText.size();
    while (nEnd > i && strText[nEnd - 1] == ' ')
        --nEnd;
    bool bOk = i < nEnd;
    while (bOk && i < nEnd && nCount < 3) {
        int nDigits = 0, nValue = 0;
        while (i < nEnd && strText[i] >= '0' && strText[i] <= '9' && nDigits < 3) {
            nValue = nValue * 10 + (strText[i++] - '0');
            ++nDigits;
        }
        if (nDigits == 0 || nDigits > 2) {
            bOk = false;
            break;
        }
        nParts[nCount++] = nValue;
        if (i < nEnd && strText[i] == ':' && nCount < 3)
            ++i;
        else
            break;
    }
    bOk = bOk && i == nEnd && nCount >= 2 && nParts[0] <= 23 && nParts[1] <= 59 && nParts[2] <= 59;
    if (!bOk) {
        t = _DATE_TIME{};
        t.nStatus = 1;
        return false;
    }
    t = MakeTimeOfDay(nParts[0], nParts[1], nParts[2]);
    return true;
}

bool LoadRecInfo()
{
    WaitRecInfoSaved();
    WriteLog(LOG_TRACE, "AppInit: Get record info...");
    const std::string strPath = RecInfoPath();
    TiXmlDocument doc;
    if (!LoadSettingsFile(strPath, TEMPLATE, "LoadRecInfo", doc))
        return false;
    const TiXmlElement* pRoot = doc.RootElement();
    if (!pRoot)
        return false;
    CRecSchemeList lstLoaded;
    std::lock_guard lock(g_csDevInfo);
    for (const TiXmlElement* p = pRoot->FirstChildElement(XML_SCHEME); p; p = p->NextSiblingElement(XML_SCHEME))
        lstLoaded.push_back(LoadScheme(p, g_lstDevInfo));
    g_lstRecSchemeInfo.splice(g_lstRecSchemeInfo.end(), lstLoaded);
    return true;
}

bool ReadRecInfo(const std::list<_DEV_INFO>& lstDevices, CRecSchemeList& lstOut)
{
    TiXmlDocument doc;
    if (LoadXmlFile(RecInfoPath(), doc) != XmlLoad::Ok || !doc.RootElement())
        return false;
    for (const TiXmlElement* p = doc.RootElement()->FirstChildElement(XML_SCHEME); p;
         p = p->NextSiblingElement(XML_SCHEME))
        lstOut.push_back(LoadScheme(p, lstDevices));
    return true;
}

bool SaveRecInfo()
{
    // Written here, not on the writer thread: a forked process (which has
    // no writer thread) saves too.
    WaitRecInfoSaved();
    return WriteRecInfo(CopySchemes());
}

void SaveRecInfoLater(std::function<void(bool bOk)> fnDone)
{
    RecInfoWriter().Post([save = CopySchemes(), fnDone = std::move(fnDone)] {
        const bool bOk = WriteRecInfo(save);
        if (fnDone)
            fnDone(bOk);
    });
}

void WaitRecInfoSaved()
{
    RecInfoWriter().WaitIdle();
}

void FreeRecSchemeList()
{
    std::lock_guard lock(g_csDevInfo);
    g_lstRecSchemeInfo.clear();
}
