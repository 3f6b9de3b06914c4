/*
 * Moves the client's users, groups, roles, remembered logins and display options between global
 * variables and one XML settings file, and checks user passwords. Loading walks the root's
 * children and hands each known element to its loader; saving rewrites six of those elements and
 * leaves the rest of the document alone. The parsed document is kept after a load or save, so the
 * next save can reuse it while the file is unchanged. Two tables tie element names to options and
 * role rights for both directions, and user passwords reach the file only as MD5 digests.
 */
#include "foundation/UserInfo.h"

#include "compat/AtomicFile.h"
#include "compat/CodePage.h"
#include "compat/ModuleDir.h"
#include "foundation/DevInfo.h"
#include "foundation/KeptXmlDocument.h"
#include "foundation/Log.h"
#include "foundation/Md5.h"
#include "foundation/Registry.h"
#include "foundation/XmlFile.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <strings.h>
#include <utility>
#include <vector>

std::list<_LOGIN_INFO> g_lstLoginInfo;
std::list<_USER_INFO> g_lstUserInfo;
std::list<_USER_GROUP_INFO> g_lstUserGroupInfo;
std::list<_ROLE_INFO> g_lstRoleInfo;
_USER_RIGHTS g_stUserRights;

// These values apply when the file lacks the matching element or attribute, because the loaders
// assign only what they find.
int g_nAutoSwitchStream = 1;
std::string g_strSavePath;
int g_nShowLastFrame = 0;
int g_nCapturePicFmt = 1;
int g_nDefDisplayMode = 9;
int g_nKbConfigMode = 0;
int g_nMonitorMode = 1;
int g_nFullDisp = 0;
int g_nFilterAlarm = 0;
int g_nExitConfirm = 1;
int g_nSyncTimeEnable = 0;
int g_nSyncTimeInterval = 60;
int g_nSyncTimeDiff = 10;
int g_nBufferCount = 10;
int g_nBufferTick = 300;
int g_nAutoLogin = 0;

namespace {

constexpr unsigned FILE_MODE = 0600; // the file holds password digests

// The document of the last load or save of UserInfo.xml.
CKeptXmlDocument& KeptUserInfo()
{
    static CKeptXmlDocument s_kept;
    return s_kept;
}
constexpr const char* DEFAULT_ADMIN_PASSWORD = "907182";

constexpr const char* XML_ROOT = "UserInfo";
constexpr const char* XML_DISPSETTING = "DispInfoSetting";
constexpr const char* XML_DISPINFO = "DispInfo";
constexpr const char* XML_TITLE = "Title";
constexpr const char* XML_VERSION = "Version";
constexpr const char* XML_SYNCTIME = "SyncTime";
constexpr const char* XML_BUFFERCOUNT = "BufferCount";
constexpr const char* XML_BUFFERTICK = "BufferTick";
constexpr const char* XML_MLOG = "mlog";
constexpr const char* XML_LOGINSETTING = "LoginSetting";
constexpr const char* XML_AUTOLOGIN = "AutoLogin";
constexpr const char* XML_LOGINLIST = "LoginList";
constexpr const char* XML_LOGIN = "Login";
constexpr const char* XML_USERLIST = "UserList";
constexpr const char* XML_USER = "User";
constexpr const char* XML_GROUPLIST = "GroupList";
constexpr const char* XML_GROUP = "Group";
constexpr const char* XML_ROLELIST = "RoleList";
constexpr const char* XML_ROLE = "Role";
constexpr const char* XML_USERNAME = "UserName";
constexpr const char* XML_PASSWORD = "Password";
constexpr const char* XML_SVRIP = "SvrIp";
constexpr const char* XML_SVRPORT = "SvrPort";
constexpr const char* XML_LOGINSVRFLG = "LoginSvrFlg";
constexpr const char* XML_SAVEFLG = "SaveFlg";
constexpr const char* XML_LASTUSINGFLG = "LastUsingFlg";
constexpr const char* XML_FULLDISP = "FullDisp";
constexpr const char* XML_SAVEPATH = "SavePath";
constexpr const char* XML_GROUPNAME = "GroupName";
constexpr const char* XML_ROLENAME = "RoleName";
constexpr const char* XML_DESC = "Desc";

// The numeric display options, in the order the saver writes them after
// the three texts.
struct CIntOption {
    const char* pszName;
    int* pGlobal;
};
// Used by both LoadDispSetting and SaveUserInfo, so one new row makes an option load and save. The
// first field is the element name in the file; changing it would orphan values already stored.
const CIntOption s_dispOptions[] = {
    {"AutoSwitchStream", &g_nAutoSwitchStream}, {"ShowLastFrame", &g_nShowLastFrame},
    {"CapturePicFmt", &g_nCapturePicFmt},       {"DefDisplayMode", &g_nDefDisplayMode},
    {"KbConfigMode", &g_nKbConfigMode},         {"MonitorMode", &g_nMonitorMode},
    {"FilpMode", &g_nFullDisp},                 {"FilterAlarm", &g_nFilterAlarm},
    {"LoginType", &g_nLoginType},               {"ExitConfirm", &g_nExitConfirm},
};
const CIntOption s_syncAttributes[] = {
    {"enable", &g_nSyncTimeEnable},
    {"interval", &g_nSyncTimeInterval},
    {"diff", &g_nSyncTimeDiff},
};

// The rights of a role in the order the file holds them. TVWallMap was not
// stored by earlier versions; a role without it reads 0.
struct CRight {
    const char* pszName;
    int _ROLE_INFO::*pMember;
};
// LoadRoleList and SaveRoleList both run through this table, reaching the field by member pointer.
// Reordering rows changes the saved order, and with it which existing Role elements IsSameRecord
// accepts as unchanged.
constexpr CRight s_rights[] = {
    {"SurPTZ", &_ROLE_INFO::SurPTZ},     {"Record", &_ROLE_INFO::Record},
    {"Alarm", &_ROLE_INFO::Alarm},       {"PTZ", &_ROLE_INFO::PTZ},
    {"UserManager", &_ROLE_INFO::UserManager}, {"HighLeve", &_ROLE_INFO::HighLeve},
    {"TVWallMap", &_ROLE_INFO::TVWallMap},
};

// A note about the file that arrives before the log is open (the file
// itself switches the log on); written once the log opens.
std::string s_strPendingNotice;

// Before the log opens, the text goes to stderr at once and is also held for OpenLogFromSettings.
// Only the latest held text survives, since a second one replaces the first.
void Notice(const std::string& strText)
{
    if (IsLogOpen()) {
        WriteLog(LOG_ALWAYS, "%s", strText.c_str());
    } else {
        std::fprintf(stderr, "%s\n", strText.c_str());
        s_strPendingNotice = strText;
    }
}

// The comparison is case-sensitive, so an element whose name differs only in case is treated as
// unknown.
bool Is(const TiXmlElement* p, const char* pszName)
{
    return std::strcmp(p->Value(), pszName) == 0;
}

std::string Text(const TiXmlElement* p, size_t nWidth)
{
    return CutToField(GetNodeText(p), nWidth);
}

int Number(const TiXmlElement* p)
{
    return TextToInt(GetNodeText(p));
}

// Attributes of p itself survive; only its child nodes are deleted.
void RemoveChildren(TiXmlElement* p)
{
    p->Clear();
}

// Children may come in any order, and when a name repeats the last one wins. An option without an
// element keeps its current value, so a reload does not return it to its default.
void LoadDispSetting(const TiXmlElement* pSetting)
{
    for (const TiXmlElement* c = pSetting->FirstChildElement(); c; c = c->NextSiblingElement()) {
        if (Is(c, XML_DISPINFO)) {
            g_strDispInfo = GetNodeText(c);
        } else if (Is(c, XML_TITLE)) {
            g_strTitle = GetNodeText(c);
        } else if (Is(c, XML_VERSION)) {
            g_strVersion = GetNodeText(c);
        } else if (Is(c, XML_SYNCTIME)) {
            // SyncTime carries its values as attributes rather than child elements, and each is
            // optional: one that is missing leaves its global as it was.
            for (const CIntOption& a : s_syncAttributes)
                if (const char* pszValue = c->Attribute(a.pszName))
                    *a.pGlobal = TextToInt(pszValue);
        } else {
            for (const CIntOption& o : s_dispOptions)
                if (Is(c, o.pszName))
                    *o.pGlobal = Number(c);
        }
    }
}

// The folder is created first so that the log file can be opened in it. A held notice is cleared
// only once the log is really open; otherwise it stays for a later attempt.
void OpenLogFromSettings()
{
    std::string strFolder = GetLogFolder();
    CreateDirectoryRecursive(strFolder);
    OpenLogFile(strFolder + "clientlog.txt");
    if (!s_strPendingNotice.empty() && IsLogOpen()) {
        WriteLog(LOG_ALWAYS, "%s", s_strPendingNotice.c_str());
        s_strPendingNotice.clear();
    }
}

// The elements the saver rebuilds; one is added when the file lacks it.
TiXmlElement* EnsureChild(TiXmlElement* pRoot, const char* pszName)
{
    // An existing element keeps its place among the root's children, while a new one goes to the
    // end.
    if (TiXmlElement* p = pRoot->FirstChildElement(pszName))
        return p;
    auto* p = new TiXmlElement(pszName);
    pRoot->LinkEndChild(p);
    return p;
}

template <typename Fn>
void ForEachChild(TiXmlElement* pRoot, const char* pszName, Fn fn)
{
    // Makes sure fn runs at least once. When the file repeats the element, fn runs on each of
    // them, so all copies end up with the same content. fn must not remove its element, because
    // the loop reads the next sibling from it afterwards.
    EnsureChild(pRoot, pszName);
    for (TiXmlElement* p = pRoot->FirstChildElement(pszName); p; p = p->NextSiblingElement(pszName))
        fn(p);
}

} // namespace

std::string GetUserInfoPath()
{
    return GetModuleDir() + "Config/UserInfo.xml";
}

// A non-empty registry value takes precedence over the built-in one. It matters only when the
// template is used to build a file; the users of an existing file are not affected.
std::string GetInitialAdminPassword()
{
    CRegistry reg(HKEY_LOCAL_MACHINE);
    std::string strValue;
    if (reg.OpenForRead(HKEY_LOCAL_MACHINE, REG_KEY_SETTINGS) && reg.Read("InitialAdminPassword", strValue) &&
        !strValue.empty())
        return strValue;
    return DEFAULT_ADMIN_PASSWORD;
}

// Builds the starting document with one user, one group and one role. The user and the group both
// name the role "default", which the role list defines, so FindRoleInfo succeeds for the first
// user. The password is written as a digest because LoadUserList marks what it reads as digests.
std::string UserInfoTemplate()
{
    return "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n"
           "<UserInfo>\n"
           "\t<DispInfoSetting>\n"
           "\t\t<DispInfo></DispInfo>\n"
           "\t\t<Title>VQ</Title>\n"
           "\t\t<Version></Version>\n"
           "\t\t<AutoSwitchStream>1</AutoSwitchStream>\n"
           "\t\t<ShowLastFrame>0</ShowLastFrame>\n"
           "\t\t<ExitConfirm>1</ExitConfirm>\n"
           "\t</DispInfoSetting>\n"
           "\t<mlog>1</mlog>\n"
           "\t<LoginSetting>\n"
           "\t\t<AutoLogin>0</AutoLogin>\n"
           "\t</LoginSetting>\n"
           "\t<LoginList></LoginList>\n"
           "\t<UserList>\n"
           "\t\t<User>\n"
           "\t\t\t<UserName>admin</UserName>\n"
           "\t\t\t<Password>" +
           MD5HexUpper(GetInitialAdminPassword()) +
           "</Password>\n"
           "\t\t\t<GroupName>default</GroupName>\n"
           "\t\t\t<RoleName>default</RoleName>\n"
           "\t\t\t<Desc></Desc>\n"
           "\t\t</User>\n"
           "\t</UserList>\n"
           "\t<GroupList>\n"
           "\t\t<Group>\n"
           "\t\t\t<GroupName>default</GroupName>\n"
           "\t\t\t<RoleName>default</RoleName>\n"
           "\t\t\t<Desc></Desc>\n"
           "\t\t</Group>\n"
           "\t</GroupList>\n"
           "\t<RoleList>\n"
           "\t\t<Role>\n"
           "\t\t\t<RoleName>default</RoleName>\n"
           "\t\t\t<SurPTZ>1</SurPTZ>\n"
           "\t\t\t<Record>1</Record>\n"
           "\t\t\t<Alarm>1</Alarm>\n"
           "\t\t\t<PTZ>1</PTZ>\n"
           "\t\t\t<UserManager>1</UserManager>\n"
           "\t\t\t<HighLeve>0</HighLeve>\n"
           "\t\t\t<TVWallMap>0</TVWallMap>\n"
           "\t\t\t<Desc></Desc>\n"
           "\t\t</Role>\n"
           "\t</RoleList>\n"
           "</UserInfo>\n";
}

// The list is emptied first, so loading again replaces the entries instead of doubling them, and
// of two LoginList elements the later one counts. Children of the list with another name than
// Login are skipped.
void LoadLoginList(const TiXmlElement* pList)
{
    g_lstLoginInfo.clear();
    for (const TiXmlElement* p = pList->FirstChildElement(XML_LOGIN); p; p = p->NextSiblingElement(XML_LOGIN)) {
        _LOGIN_INFO info;
        // FullDisp is not a property of the entry: every Login element sets the same global, so
        // the last one read wins. It also overrides FilpMode, which feeds that global too, when
        // LoginList follows DispInfoSetting as in the template.
        for (const TiXmlElement* c = p->FirstChildElement(); c; c = c->NextSiblingElement()) {
            if (Is(c, XML_USERNAME))
                info.UserName = Text(c, UserField::Name);
            else if (Is(c, XML_PASSWORD))
                info.Password = Text(c, UserField::Password);
            else if (Is(c, XML_SVRIP))
                info.SvrIp = Text(c, UserField::SvrIp);
            else if (Is(c, XML_SVRPORT))
                info.SvrPort = Text(c, UserField::SvrPort);
            else if (Is(c, XML_LOGINSVRFLG))
                info.LoginSvrFlg = Number(c);
            else if (Is(c, XML_SAVEFLG))
                info.SaveFlg = Number(c);
            else if (Is(c, XML_LASTUSINGFLG))
                info.LastUsingFlg = Number(c);
            else if (Is(c, XML_FULLDISP))
                g_nFullDisp = Number(c);
            else if (Is(c, XML_SAVEPATH))
                info.SavePath = Text(c, UserField::SavePath);
        }
        g_lstLoginInfo.push_back(info);
    }
}

// Replaces the user list. Pointers obtained earlier from FindUserInfo are invalid after this call,
// since the old entries are destroyed.
void LoadUserList(const TiXmlElement* pList)
{
    g_lstUserInfo.clear();
    for (const TiXmlElement* p = pList->FirstChildElement(XML_USER); p; p = p->NextSiblingElement(XML_USER)) {
        _USER_INFO info;
        info.bPswIsDigest = true; // the file holds the digest form
        for (const TiXmlElement* c = p->FirstChildElement(); c; c = c->NextSiblingElement()) {
            if (Is(c, XML_USERNAME))
                info.UserName = Text(c, UserField::Name);
            else if (Is(c, XML_PASSWORD))
                info.Password = Text(c, UserField::Password);
            else if (Is(c, XML_GROUPNAME))
                info.GroupName = Text(c, UserField::UserGroupName);
            else if (Is(c, XML_ROLENAME))
                info.RoleName = Text(c, UserField::Name);
            else if (Is(c, XML_DESC))
                info.Desc = Text(c, UserField::Desc);
        }
        g_lstUserInfo.push_back(info);
    }
}

// Replaces the group list. An entry with missing fields is still added, with those fields at their
// initial values.
void LoadUserGroupList(const TiXmlElement* pList)
{
    g_lstUserGroupInfo.clear();
    for (const TiXmlElement* p = pList->FirstChildElement(XML_GROUP); p; p = p->NextSiblingElement(XML_GROUP)) {
        _USER_GROUP_INFO info;
        for (const TiXmlElement* c = p->FirstChildElement(); c; c = c->NextSiblingElement()) {
            if (Is(c, XML_GROUPNAME))
                info.GroupName = Text(c, UserField::Name);
            else if (Is(c, XML_ROLENAME))
                info.RoleName = Text(c, UserField::Name);
            else if (Is(c, XML_DESC))
                info.Desc = Text(c, UserField::Desc);
        }
        g_lstUserGroupInfo.push_back(info);
    }
}

// Replaces the role list, which also invalidates pointers from FindRoleInfo. Any child that is
// neither the name nor the description is looked up in s_rights, and one that matches no row is
// ignored.
void LoadRoleList(const TiXmlElement* pList)
{
    g_lstRoleInfo.clear();
    for (const TiXmlElement* p = pList->FirstChildElement(XML_ROLE); p; p = p->NextSiblingElement(XML_ROLE)) {
        _ROLE_INFO info;
        for (const TiXmlElement* c = p->FirstChildElement(); c; c = c->NextSiblingElement()) {
            if (Is(c, XML_ROLENAME))
                info.RoleName = Text(c, UserField::Name);
            else if (Is(c, XML_DESC))
                info.Desc = Text(c, UserField::Desc);
            else
                for (const CRight& r : s_rights)
                    if (Is(c, r.pszName))
                        info.*r.pMember = Number(c);
        }
        g_lstRoleInfo.push_back(info);
    }
}

namespace {

// One list entry as the saver writes it: the item element holding one
// text element per field, in order.
using CRecordFields = std::vector<std::pair<const char*, std::string>>;

// True when pNode is exactly what AppendRecord writes for these fields (an
// element without attributes, each field an element whose only child is
// its text, empty texts included).
bool IsSameRecord(const TiXmlNode* pNode, const char* pszItem, const CRecordFields& fields)
{
    // ToElement gives null for comments and stray text, so such a node between records counts as a
    // difference and is dropped by SyncRecordList.
    const TiXmlElement* pItem = pNode->ToElement();
    // The attribute check matters because AppendRecord writes none; an entry that carries one has
    // to be rebuilt for the result to equal a full rewrite.
    if (!pItem || pItem->ValueStr() != pszItem || pItem->FirstAttribute())
        return false;
    const TiXmlNode* pChild = pItem->FirstChild();
    for (const auto& [pszName, strText] : fields) {
        // pChild is null when the element has fewer children than there are fields; pField is then
        // null too and the record is rejected before pChild is used.
        const TiXmlElement* pField = pChild ? pChild->ToElement() : nullptr;
        if (!pField || pField->ValueStr() != pszName || pField->FirstAttribute())
            return false;
        const TiXmlNode* pTextNode = pField->FirstChild();
        const TiXmlText* pText = pTextNode ? pTextNode->ToText() : nullptr;
        // Numbers are compared as text as well, so a stored "01" differs from "1" and the record
        // is written anew.
        if (!pText || pText->CDATA() || pTextNode->NextSibling() || pText->ValueStr() != strText)
            return false;
        pChild = pChild->NextSibling();
    }
    // A child left over after the last field means the element holds more than the saver would
    // write.
    return pChild == nullptr;
}

void AppendRecord(TiXmlElement* pList, const char* pszItem, const CRecordFields& fields)
{
    auto* p = new TiXmlElement(pszItem);
    // The list owns the new element from here on; p stays valid for adding the fields.
    pList->LinkEndChild(p);
    for (const auto& [pszName, strText] : fields)
        AddTextElement(p, pszName, strText);
}

// Makes the children of pList nCount records of pszItem, fields(i) giving
// the i-th. The same text as rebuilding the list from nothing, but the
// leading entries that already say the same are kept as they are: adding,
// changing or removing near the end of a long list rebuilds only the tail.
template <typename Fields>
void SyncRecordList(TiXmlElement* pList, const char* pszItem, size_t nCount, Fields fields)
{
    // With five stored entries and a change in the fourth, the first loop stops at i = 3, the
    // fourth and fifth nodes are removed, and entries 3 and 4 are appended again. If only the
    // fifth was deleted, i reaches 4, the last node is removed and nothing is appended.
    TiXmlNode* pNode = pList->FirstChild();
    size_t i = 0;
    CRecordFields record;
    for (; i < nCount && pNode; ++i) {
        record.clear();
        fields(i, record);
        // Leaving before the increment keeps i and pNode on the same entry, so the entry that
        // differs is both removed and rebuilt.
        if (!IsSameRecord(pNode, pszItem, record))
            break;
        pNode = pNode->NextSibling();
    }
    while (pNode) {
        // The next sibling is fetched first because RemoveChild deletes the node.
        TiXmlNode* pNext = pNode->NextSibling();
        pList->RemoveChild(pNode);
        pNode = pNext;
    }
    // Appending at the end gives the right order only because every node after the kept ones has
    // just been removed.
    for (; i < nCount; ++i) {
        record.clear();
        fields(i, record);
        AppendRecord(pList, pszItem, record);
    }
}

template <typename T>
std::vector<const T*> Pointers(const std::list<T>& lst)
{
    // Gives a std::list access by index, which SyncRecordList asks for. The pointers refer to the
    // list's own entries and hold only while these are not removed.
    std::vector<const T*> v;
    v.reserve(lst.size());
    for (const T& x : lst)
        v.push_back(&x);
    return v;
}

} // namespace

// The order of the fields is part of the format as IsSameRecord sees it: moving one makes every
// stored entry differ once.
void SaveLoginList(TiXmlElement* pList)
{
    const auto v = Pointers(g_lstLoginInfo);
    SyncRecordList(pList, XML_LOGIN, v.size(), [&v](size_t i, CRecordFields& f) {
        const _LOGIN_INFO& info = *v[i];
        f.emplace_back(XML_USERNAME, info.UserName);
        f.emplace_back(XML_PASSWORD, info.Password);
        f.emplace_back(XML_SVRIP, info.SvrIp);
        f.emplace_back(XML_SVRPORT, info.SvrPort);
        f.emplace_back(XML_LOGINSVRFLG, std::to_string(info.LoginSvrFlg));
        f.emplace_back(XML_SAVEFLG, std::to_string(info.SaveFlg));
        f.emplace_back(XML_LASTUSINGFLG, std::to_string(info.LastUsingFlg));
        // Each entry gets the one global value, so a change of this option alters every Login
        // element and the whole list is rebuilt.
        f.emplace_back(XML_FULLDISP, std::to_string(g_nFullDisp));
        f.emplace_back(XML_SAVEPATH, info.SavePath);
    });
}

// Only the digest form of a password is written. The entry in g_lstUserInfo is left as it is, so a
// password set as plain text stays plain in memory after the save.
void SaveUserList(TiXmlElement* pList)
{
    const auto v = Pointers(g_lstUserInfo);
    SyncRecordList(pList, XML_USER, v.size(), [&v](size_t i, CRecordFields& f) {
        const _USER_INFO& info = *v[i];
        f.emplace_back(XML_USERNAME, info.UserName);
        f.emplace_back(XML_PASSWORD, StoredPasswordDigest(info));
        f.emplace_back(XML_GROUPNAME, info.GroupName);
        f.emplace_back(XML_ROLENAME, info.RoleName);
        f.emplace_back(XML_DESC, info.Desc);
    });
}

// Works as the other list savers do, with all three fields written even when they are empty.
void SaveUserGroupList(TiXmlElement* pList)
{
    const auto v = Pointers(g_lstUserGroupInfo);
    SyncRecordList(pList, XML_GROUP, v.size(), [&v](size_t i, CRecordFields& f) {
        const _USER_GROUP_INFO& info = *v[i];
        f.emplace_back(XML_GROUPNAME, info.GroupName);
        f.emplace_back(XML_ROLENAME, info.RoleName);
        f.emplace_back(XML_DESC, info.Desc);
    });
}

// Writes all rows of s_rights between name and description. A role stored without TVWallMap
// therefore differs at that point and is rebuilt with it at the next save, together with the roles
// after it.
void SaveRoleList(TiXmlElement* pList)
{
    const auto v = Pointers(g_lstRoleInfo);
    SyncRecordList(pList, XML_ROLE, v.size(), [&v](size_t i, CRecordFields& f) {
        const _ROLE_INFO& info = *v[i];
        f.emplace_back(XML_ROLENAME, info.RoleName);
        for (const CRight& r : s_rights)
            f.emplace_back(r.pszName, std::to_string(info.*r.pMember));
        f.emplace_back(XML_DESC, info.Desc);
    });
}

// Returns 0 on success and -1 when no document or no root could be had; the globals are then
// untouched. Parts of the file that are absent leave their globals and lists as they were.
int LoadUserInfo()
{
    const std::string strPath = GetUserInfoPath();
    auto pDoc = std::make_unique<TiXmlDocument>();
    TiXmlDocument& doc = *pDoc;
    // The usual case reads the file here and knows the bytes it parsed, so
    // the next save can start from this document; anything else goes the
    // settings loader's way (missing, unreadable and broken files).
    std::string strBytes;
    // Both steps have to succeed: the bytes must be read and must parse. Otherwise the settings
    // loader below fills the same doc.
    const bool bKnownBytes = ReadWholeFile(strPath, strBytes) && ParseXmlText(strBytes, doc);
    // Dropped before anything can fail, so an unsuccessful load does not leave an older document
    // behind for the next save.
    KeptUserInfo().Forget();
    if (!bKnownBytes && !LoadSettingsFile(strPath, UserInfoTemplate(), "LoadUserInfo", doc, FILE_MODE, Notice))
        return -1;
    const TiXmlElement* pRoot = doc.RootElement();
    if (!pRoot)
        return -1;
    // Elements are handled in file order, so with the template's layout the display options are
    // set before mlog opens the log.
    for (const TiXmlElement* p = pRoot->FirstChildElement(); p; p = p->NextSiblingElement()) {
        if (Is(p, XML_DISPSETTING)) {
            LoadDispSetting(p);
        } else if (Is(p, XML_BUFFERCOUNT)) {
            g_nBufferCount = Number(p);
        } else if (Is(p, XML_BUFFERTICK)) {
            g_nBufferTick = Number(p);
        } else if (Is(p, XML_MLOG)) {
            // A zero or absent mlog does not close a log that is already open; it merely opens
            // none here.
            if (Number(p) != 0)
                OpenLogFromSettings();
        } else if (Is(p, XML_LOGINSETTING)) {
            if (const TiXmlElement* c = p->FirstChildElement(XML_AUTOLOGIN))
                g_nAutoLogin = Number(c);
        } else if (Is(p, XML_LOGINLIST)) {
            LoadLoginList(p);
        } else if (Is(p, XML_USERLIST)) {
            LoadUserList(p);
        } else if (Is(p, XML_GROUPLIST)) {
            LoadUserGroupList(p);
        } else if (Is(p, XML_ROLELIST)) {
            LoadRoleList(p);
        }
    }
    // After the settings loader's way the exact bytes in the file are not known here, so nothing
    // is kept and the next save reads the file again. Moving pDoc ends the use of doc and pRoot.
    if (bKnownBytes)
        KeptUserInfo().Keep(strPath, strBytes, std::move(pDoc));
    return 0;
}

// BufferCount, BufferTick and mlog are read by LoadUserInfo but not written here: they stay as the
// document has them, and changes to their globals are not saved. False means the file could not be
// loaded for saving or could not be written.
bool SaveUserInfo()
{
    const std::string strPath = GetUserInfoPath();
    std::string strError;
    // The elements this program does not write are kept: from the document
    // of the last load or save while the file still holds its bytes, else
    // from the file as it is now.
    std::unique_ptr<TiXmlDocument> pDoc = KeptUserInfo().Take(strPath);
    // From here this call owns the document. When the write fails, the changed document is
    // destroyed on return, so the next save starts from the file again.
    if (!pDoc) {
        pDoc = std::make_unique<TiXmlDocument>();
        if (!LoadSettingsFileForSave(strPath, UserInfoTemplate(), "SaveUserInfo", *pDoc))
            return false;
    }
    TiXmlDocument& doc = *pDoc;
    TiXmlElement* pRoot = doc.RootElement();
    // A document without a root element still gets one, since everything below hangs from it.
    if (!pRoot) {
        pRoot = new TiXmlElement(XML_ROOT);
        doc.LinkEndChild(pRoot);
    }
    ForEachChild(pRoot, XML_DISPSETTING, [](TiXmlElement* p) {
        // This element is rebuilt completely, so children unknown to the program are kept
        // elsewhere under the root but not inside DispInfoSetting.
        RemoveChildren(p);
        AddTextElement(p, XML_DISPINFO, g_strDispInfo);
        AddTextElement(p, XML_TITLE, g_strTitle);
        AddTextElement(p, XML_VERSION, g_strVersion);
        for (const CIntOption& o : s_dispOptions)
            AddIntElement(p, o.pszName, *o.pGlobal);
        auto* pSync = new TiXmlElement(XML_SYNCTIME);
        for (const CIntOption& a : s_syncAttributes)
            pSync->SetAttribute(a.pszName, *a.pGlobal);
        p->LinkEndChild(pSync);
    });
    ForEachChild(pRoot, XML_LOGINSETTING, [](TiXmlElement* p) {
        RemoveChildren(p);
        AddIntElement(p, XML_AUTOLOGIN, g_nAutoLogin);
    });
    // The four lists are not cleared first, because their savers compare the existing entries with
    // the program's and reuse the leading equal ones.
    ForEachChild(pRoot, XML_LOGINLIST, SaveLoginList);
    ForEachChild(pRoot, XML_USERLIST, SaveUserList);
    ForEachChild(pRoot, XML_GROUPLIST, SaveUserGroupList);
    ForEachChild(pRoot, XML_ROLELIST, SaveRoleList);
    // The same text is written to disk and passed to Keep, so that the kept document can later be
    // matched with the file's bytes.
    const std::string strText = PrintXmlFile(doc);
    if (!WriteFileAtomic(strPath, strText, &strError, FILE_MODE)) {
        WriteLog(LOG_ALWAYS, "SaveUserInfo: cannot write %s: %s", strPath.c_str(), strError.c_str());
        return false;
    }
    // Reached only after a successful write; keeping the document earlier would pair it with bytes
    // the file does not hold.
    KeptUserInfo().Keep(strPath, strText, std::move(pDoc));
    return true;
}

// Password has two forms, told apart by bPswIsDigest. A digest is returned as it is, since hashing
// it again would give a value that no typed password matches.
std::string StoredPasswordDigest(const _USER_INFO& user)
{
    return user.bPswIsDigest ? user.Password : MD5HexUpper(user.Password);
}

// Both fields have to change together: with the flag still true, the plain text would be stored
// and compared as if it were a digest. Hashing is left to StoredPasswordDigest, and the file
// changes only at the next SaveUserInfo.
void SetUserPassword(_USER_INFO& user, const std::string& strPassword)
{
    user.Password = strPassword;
    user.bPswIsDigest = false;
}

// Compares digests, whichever form the user entry holds. Case is ignored because hex digits may be
// stored in lower case while MD5HexUpper gives upper case. A digest entry with an empty Password
// never matches: its length is 0 against the 32 characters of an MD5 in hex.
bool CheckUserPassword(const _USER_INFO& user, const std::string& strTyped)
{
    std::string strStored = StoredPasswordDigest(user);
    std::string strTypedDigest = MD5HexUpper(strTyped);
    return strStored.size() == strTypedDigest.size() && strcasecmp(strStored.c_str(), strTypedDigest.c_str()) == 0;
}

// The match is exact and case-sensitive, and of two users with the same name the first is
// returned. The pointer leads into g_lstUserInfo, so changes made through it are what the next
// save writes; it is valid until that entry is removed or the list is loaded again.
_USER_INFO* FindUserInfo(const std::string& strUserName)
{
    for (_USER_INFO& user : g_lstUserInfo)
        if (user.UserName == strUserName)
            return &user;
    return nullptr;
}

// Callers have to expect null, because nothing in the loaders checks that the RoleName of a user
// or group exists in the role list. The first of several equal names wins.
const _ROLE_INFO* FindRoleInfo(const std::string& strRoleName)
{
    for (const _ROLE_INFO& role : g_lstRoleInfo)
        if (role.RoleName == strRoleName)
            return &role;
    return nullptr;
}
