/*
 * Moves the saved panes of one user between g_lstSurStatusInfo and an XML file shared by several
 * users. Both ways of saving end in WriteRecoverInfo, which reads the file again, swaps that
 * user's elements and writes the whole document back. The direct save does this on the caller's
 * thread, the deferred one as a job of RecoverWriter. Loading and direct saving first wait for
 * that thread, so they start from a file that holds the saves already queued.
 */
#include "foundation/Recover.h"

#include "compat/CodePage.h"
#include "compat/JobThread.h"
#include "compat/ModuleDir.h"
#include "foundation/Log.h"
#include "foundation/XmlFile.h"

#include <cstring>

std::list<_SUR_STATUS_INFO> g_lstSurStatusInfo;

namespace {

// Load reads SurStauts elements only, so a file fresh from this template loads successfully with
// no panes.
constexpr const char* TEMPLATE = "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n"
                                 "<RecoverInfo>\n"
                                 "\t<DispStatus UserName=\"admin\" DispMode=\"4\" />\n"
                                 "</RecoverInfo>\n";

constexpr const char* XML_SURSTATUS = "SurStauts"; // spelled so in the files in use
constexpr const char* XML_DISPSTATUS = "DispStatus";
constexpr const char* XML_USERNAME = "UserName";
constexpr const char* XML_DEVID = "DevId";
constexpr const char* XML_DEVNAME = "DevName";
constexpr const char* XML_WNDNO = "WndNo";
constexpr const char* XML_MONITORNUM = "MonitorNum";
constexpr const char* XML_DISPMODE = "DispMode";
constexpr size_t TEXT_WIDTH = 256;

std::string RecoverPath()
{
    return GetModuleDir() + "Config/Recover.xml";
}

std::string Attr(const TiXmlElement* p, const char* pszName)
{
    const char* pszValue = p->Attribute(pszName);
    return pszValue ? std::string(pszValue) : std::string();
}

// Matches both element kinds, although only SurStauts is written back: a save for "admin"
// therefore also drops the template's DispStatus element.
bool IsUserElement(const TiXmlElement* p, const std::string& strUser)
{
    return (std::strcmp(p->Value(), XML_SURSTATUS) == 0 || std::strcmp(p->Value(), XML_DISPSTATUS) == 0) &&
           Attr(p, XML_USERNAME) == strUser;
}

// Writes the entries of one user into the file, keeping the other users'.
bool WriteRecoverInfo(const std::string& strPath, const std::list<_SUR_STATUS_INFO>& lst, const std::string& strUser);

// Saves asked for with SaveRecoverInfoLater, one after another.
CJobThread& RecoverWriter()
{
    static CJobThread s_thread;
    return s_thread;
}

} // namespace

void SaveRecoverInfoLater(std::function<void(bool bOk)> fnDone)
{
    // The captures are evaluated here, on the caller's thread. The job touches no global, so a
    // change of list or user before it runs cannot mix one user's panes with another's name.
    RecoverWriter().Post([strPath = RecoverPath(), lst = g_lstSurStatusInfo, strUser = GetCurUser(),
                          fnDone = std::move(fnDone)] {
        const bool bOk = WriteRecoverInfo(strPath, lst, strUser);
        if (fnDone)
            fnDone(bOk);
    });
}

void WaitRecoverInfoSaved()
{
    RecoverWriter().WaitIdle();
}

bool LoadRecoverInfo()
{
    WaitRecoverInfoSaved();
    WriteLog(LOG_TRACE, "AppInit: Get surveillance status.");
    const std::string strPath = RecoverPath();
    TiXmlDocument doc;
    if (!LoadSettingsFile(strPath, TEMPLATE, "LoadRecoverInfo", doc))
        return false;
    const TiXmlElement* pRoot = doc.RootElement();
    if (!pRoot)
        return false;
    const std::string strUser = GetCurUser();
    // Entries are added without emptying the list; loading twice in a row would hold each pane
    // twice.
    for (const TiXmlElement* p = pRoot->FirstChildElement(XML_SURSTATUS); p;
         p = p->NextSiblingElement(XML_SURSTATUS)) {
        if (Attr(p, XML_USERNAME) != strUser)
            continue;
        _SUR_STATUS_INFO info;
        info.DevId = CutToField(Attr(p, XML_DEVID), TEXT_WIDTH);
        info.DevName = CutToField(Attr(p, XML_DEVNAME), TEXT_WIDTH);
        info.WndNo = TextToInt(Attr(p, XML_WNDNO));
        info.MonitorNum = TextToInt(Attr(p, XML_MONITORNUM));
        info.DispMode = TextToInt(Attr(p, XML_DISPMODE));
        g_lstSurStatusInfo.push_back(info);
    }
    return true;
}

bool SaveRecoverInfo()
{
    WaitRecoverInfoSaved();
    return WriteRecoverInfo(RecoverPath(), g_lstSurStatusInfo, GetCurUser());
}

namespace {
bool WriteRecoverInfo(const std::string& strPath, const std::list<_SUR_STATUS_INFO>& lst, const std::string& strUser)
{
    TiXmlDocument doc;
    std::string strError;
    if (!LoadSettingsFileForSave(strPath, TEMPLATE, "SaveRecoverInfo", doc))
        return false;
    TiXmlElement* pRoot = doc.RootElement();
    // A document without a root gets one here; LinkEndChild hands the new element to the document,
    // which frees it.
    if (!pRoot) {
        pRoot = new TiXmlElement("RecoverInfo");
        doc.LinkEndChild(pRoot);
    }
    // RemoveChild frees the element, so its successor must be fetched first. With elements of
    // admin, bob, admin, a save for admin leaves bob's alone and appends the new ones after it.
    for (TiXmlElement* p = pRoot->FirstChildElement(); p;) {
        TiXmlElement* pNext = p->NextSiblingElement();
        if (IsUserElement(p, strUser))
            pRoot->RemoveChild(p);
        p = pNext;
    }
    // An empty list adds nothing, which leaves the user without saved panes.
    for (const _SUR_STATUS_INFO& info : lst) {
        auto* p = new TiXmlElement(XML_SURSTATUS);
        p->SetAttribute(XML_USERNAME, strUser);
        p->SetAttribute(XML_DEVID, info.DevId);
        p->SetAttribute(XML_DEVNAME, info.DevName);
        p->SetAttribute(XML_WNDNO, info.WndNo);
        p->SetAttribute(XML_MONITORNUM, info.MonitorNum);
        p->SetAttribute(XML_DISPMODE, info.DispMode);
        pRoot->LinkEndChild(p);
    }
    if (!SaveXmlFile(strPath, doc, &strError)) {
        WriteLog(LOG_ALWAYS, "SaveRecoverInfo: cannot write %s: %s", strPath.c_str(), strError.c_str());
        return false;
    }
    return true;
}
} // namespace
