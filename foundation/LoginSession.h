// The session that a login leaves behind, and the login checks that do not
// need a window.
#pragma once

#include <string>

// Session globals set by the login dialog.
extern std::string g_szCurPassword; // the session password's digest (MD5HexUpper)
extern std::string g_szCloudServer; // cloud server address, at most 259 characters
extern std::string g_szCloudUser; // user name sent at the last cloud login
extern std::string g_szCloudPassword; // digest sent at the last cloud login
extern int g_bLoginServer; // 1: the login goes through a login server

// Results of a local login check; each maps onto one message of the login
// dialog.
enum LOGIN_RESULT {
    LOGIN_OK = 0,
    LOGIN_NO_USER = 227, // string ids of the messages
    LOGIN_WRONG_PASSWORD = 226,
    LOGIN_NO_RIGHTS = 225,
};

// Fills g_stUserRights from the role (all 0 for an unknown role).
void LoadUserRights(const std::string& strRoleName);

// Checks a user of g_lstUserInfo against a password digest and, when it
// passes, fills g_stUserRights. "admin" gets every right.
LOGIN_RESULT CheckLocalLogin(const std::string& strUser, const std::string& strDigest);

// True when every one of the seven session rights is 0.
bool HasNoRights();

// The first login-history entry marked last used, or null.
struct _LOGIN_INFO;
_LOGIN_INFO* FindLastUsedLogin();
_LOGIN_INFO* FindLogin(const std::string& strUser);

// Records a login in the history and saves the user settings. The digest
// is stored only when bSave (the operator asked to remember the password).
// The history keeps at most 5 entries; the oldest goes first. The entry's
// storage path becomes the one in use (g_strSavePath).
void RecordLogin(const std::string& strUser, const std::string& strDigest, bool bSave,
                 const std::string& strSvrIp, const std::string& strSvrPort, int nLoginSvrFlg);

// The cloud service's device domain appended to each cloud device's id (a
// setting; shipped default below).
std::string GetCloudDeviceDomain();
