/*
 * Checks a login against the local user list, turns the user's role into session rights and keeps
 * the login history. CheckLocalLogin finds the user, compares digests and fills g_stUserRights
 * through LoadUserRights. RecordLogin checks nothing: it updates the history, sets g_strSavePath
 * and saves. FindLastUsedLogin and FindLogin return pointers into g_lstLoginInfo itself, so a
 * pointer must not be used once RecordLogin has erased its entry.
 */
#include "foundation/LoginSession.h"

#include "foundation/AppGlobals.h"

#include "foundation/Registry.h"
#include "foundation/UserInfo.h"

#include <cctype>

std::string g_szCurPassword;
std::string g_szCloudServer;
std::string g_szCloudUser;
std::string g_szCloudPassword;
int g_bLoginServer = 0;

std::string g_szPartnerNumber;
int g_nLanguage = 0;
int g_nAutoRun = 0;
int g_bCmdAutoLogin = 0;
int g_nMainPage = PAGE_LIVE;
int g_nCfgSubPage = -1;
int g_bTreeVideoPages = 1;

void LoadUserRights(const std::string& strRoleName)
{
    g_stUserRights = _USER_RIGHTS{};
    for (const _ROLE_INFO& role : g_lstRoleInfo) {
        if (role.RoleName != strRoleName)
            continue;
        g_stUserRights.SurPTZ = role.SurPTZ;
        g_stUserRights.Alarm = role.Alarm;
        g_stUserRights.Record = role.Record;
        g_stUserRights.PTZ = role.PTZ;
        g_stUserRights.UserManager = role.UserManager;
        g_stUserRights.HighLeve = role.HighLeve;
        g_stUserRights.TVWallMap = role.TVWallMap;
        return;
    }
}

bool HasNoRights()
{
    const _USER_RIGHTS& r = g_stUserRights;
    return !r.SurPTZ && !r.Alarm && !r.Record && !r.PTZ && !r.UserManager && !r.HighLeve && !r.TVWallMap;
}

LOGIN_RESULT CheckLocalLogin(const std::string& strUser, const std::string& strDigest)
{
    const _USER_INFO* pUser = nullptr;
    for (const _USER_INFO& user : g_lstUserInfo)
        if (user.UserName == strUser) {
            pUser = &user;
            break;
        }
    if (!pUser)
        return LOGIN_NO_USER;
    // Digests are compared, never typed texts: the caller hashed what was
    // typed, or holds the digest the operator asked to remember.
    auto upper = [](std::string s) {
        for (char& c : s)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return s;
    };
    // An empty digest is refused first, since it would equal an empty stored one. Both sides are
    // folded to upper case, so "ab12" equals "AB12".
    if (strDigest.empty() || upper(StoredPasswordDigest(*pUser)) != upper(strDigest))
        return LOGIN_WRONG_PASSWORD;
    if (strUser == "admin") {
        g_stUserRights = _USER_RIGHTS{1, 1, 1, 1, 1, 1, 1};
        return LOGIN_OK;
    }
    LoadUserRights(pUser->RoleName);
    // The rights are already replaced here: LOGIN_NO_RIGHTS leaves all seven at 0, whereas the two
    // earlier failures leave g_stUserRights as it was.
    return HasNoRights() ? LOGIN_NO_RIGHTS : LOGIN_OK;
}

_LOGIN_INFO* FindLastUsedLogin()
{
    for (_LOGIN_INFO& login : g_lstLoginInfo)
        if (login.LastUsingFlg == 1)
            return &login;
    return nullptr;
}

_LOGIN_INFO* FindLogin(const std::string& strUser)
{
    for (_LOGIN_INFO& login : g_lstLoginInfo)
        if (login.UserName == strUser)
            return &login;
    return nullptr;
}

void RecordLogin(const std::string& strUser, const std::string& strDigest, bool bSave,
                 const std::string& strSvrIp, const std::string& strSvrPort, int nLoginSvrFlg)
{
    for (_LOGIN_INFO& login : g_lstLoginInfo) {
        if (login.UserName != strUser) {
            login.LastUsingFlg = 0;
            continue;
        }
        // Entries ahead of this one have lost their mark and those behind it are not visited;
        // FindLastUsedLogin takes the first marked entry, so it finds this one.
        login.SaveFlg = bSave ? 1 : 0;
        login.LastUsingFlg = 1;
        login.SvrIp = strSvrIp;
        login.SvrPort = strSvrPort;
        // A password the operator did not ask to remember is not kept.
        login.Password = bSave ? strDigest : std::string();
        login.LoginSvrFlg = nLoginSvrFlg;
        // The user's storage path is the one snapshots and manual records use.
        g_strSavePath = login.SavePath;
        SaveUserInfo();
        return;
    }
    _LOGIN_INFO login;
    login.SaveFlg = bSave ? 1 : 0;
    login.UserName = strUser;
    login.Password = bSave ? strDigest : std::string();
    login.SvrIp = strSvrIp;
    login.SvrPort = strSvrPort;
    login.LoginSvrFlg = nLoginSvrFlg;
    login.LastUsingFlg = 1;
    // Makes room before the append: with 5 entries stored, one is erased and the push brings the
    // count back to 5.
    while (g_lstLoginInfo.size() > 4)
        g_lstLoginInfo.erase(g_lstLoginInfo.begin());
    g_lstLoginInfo.push_back(login);
    // The path of the user before must not stay in use for a new entry.
    g_strSavePath.clear();
    SaveUserInfo();
}

std::string GetCloudDeviceDomain()
{
    CRegistry reg(HKEY_LOCAL_MACHINE);
    std::string strDomain;
    // A failed open, a failed read and an empty value all fall through to the default.
    if (reg.OpenForRead(HKEY_LOCAL_MACHINE, REG_KEY_SETTINGS) && reg.Read("CloudDeviceDomain", strDomain) &&
        !strDomain.empty())
        return strDomain;
    return "cloud.invalid";
}
