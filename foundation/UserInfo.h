// The client's own users, groups and roles, the login history, the display
// options and the log switch: Config/UserInfo.xml and the lists it fills.
//
// Passwords of users and of the login history are kept in the file as the
// upper-case hexadecimal MD5 of the password (the form other installations
// of the client read). Whether a user's Password in memory is that digest or
// a password just typed is tracked by bPswIsDigest, never guessed from its
// length, and a typed text is always hashed before it is compared, so the
// stored digest typed as a password is refused.
//
// All of this runs on the UI thread; the lists have no lock. The file holds
// digests, so it is written with mode 0600.
#pragma once

#include <list>
#include <string>

class TiXmlElement;

namespace UserField {
constexpr size_t Name = 256; // UserName, RoleName, GroupName of groups
constexpr size_t Password = 100;
constexpr size_t SvrIp = 64;
constexpr size_t SvrPort = 10;
constexpr size_t SavePath = 1024;
constexpr size_t UserGroupName = 260; // GroupName of a user
constexpr size_t Desc = 512;
} // namespace UserField

// One entry of the login history.
struct _LOGIN_INFO {
    std::string UserName;
    std::string Password; // the digest, or empty
    std::string SvrIp;
    std::string SvrPort;
    std::string SavePath;
    int SaveFlg = 0; // 1: the password is remembered
    int LoginSvrFlg = 0; // 1: the login used a login server
    int LastUsingFlg = 0; // 1: the entry used last

    bool operator==(const _LOGIN_INFO&) const = default;
};

// A local user.
struct _USER_INFO {
    std::string UserName;
    std::string Password; // see bPswIsDigest
    std::string RoleName;
    std::string GroupName;
    std::string Desc;
    // True when Password holds the stored digest (as loaded); false when it
    // holds a password typed in the user settings, which SaveUserInfo
    // hashes (the record keeps what it holds).
    bool bPswIsDigest = false;

    bool operator==(const _USER_INFO&) const = default;
};

struct _USER_GROUP_INFO {
    std::string GroupName;
    std::string RoleName;
    std::string Desc;

    bool operator==(const _USER_GROUP_INFO&) const = default;
};

// A role with its seven rights, each 0 or 1.
struct _ROLE_INFO {
    std::string RoleName;
    std::string Desc;
    int SurPTZ = 0; // live video
    int Alarm = 0; // alarm pages
    int Record = 0; // record search and playback
    int PTZ = 0; // PTZ control
    int UserManager = 0; // configuration
    int HighLeve = 0; // advanced functions
    int TVWallMap = 0; // TV wall and electronic map

    bool operator==(const _ROLE_INFO&) const = default;
};

// The rights of the logged-in user, in the order of the role's rights.
struct _USER_RIGHTS {
    int SurPTZ = 0;
    int Alarm = 0;
    int Record = 0;
    int PTZ = 0;
    int UserManager = 0;
    int HighLeve = 0;
    int TVWallMap = 0;
};

extern std::list<_LOGIN_INFO> g_lstLoginInfo;
extern std::list<_USER_INFO> g_lstUserInfo;
extern std::list<_USER_GROUP_INFO> g_lstUserGroupInfo;
extern std::list<_ROLE_INFO> g_lstRoleInfo;
extern _USER_RIGHTS g_stUserRights;

// Display and login options (g_strDispInfo, g_strTitle, g_strVersion and
// g_nLoginType are declared in foundation/DevInfo.h). Initial values are
// those the client has when the file does not set them.
extern int g_nAutoSwitchStream; // 1
extern int g_nShowLastFrame; // 0
extern int g_nCapturePicFmt; // 1 JPEG, 2 BMP
extern int g_nDefDisplayMode; // 9
extern int g_nKbConfigMode; // 0
extern int g_nMonitorMode; // 1
extern int g_nFullDisp; // 0 (element FilpMode, and FullDisp of each login)
extern int g_nFilterAlarm; // 0
extern int g_nExitConfirm; // 1
extern int g_nSyncTimeEnable; // 0
extern int g_nSyncTimeInterval; // 60 seconds
extern int g_nSyncTimeDiff; // 10 seconds
extern int g_nBufferCount; // 10 frames
extern int g_nBufferTick; // 300 ms
// The folder of snapshots and manual records chosen on the storage-path
// page; empty: the program folder's Picture and Video folders.
extern std::string g_strSavePath;
extern int g_nAutoLogin; // 0

// Full path of the file: GetModuleDir() + "Config/UserInfo.xml".
std::string GetUserInfoPath();

// 0 when the file was read, -1 otherwise. A missing file is replaced by the
// built-in template, a broken one is first kept as UserInfo.xml.bad (and
// logged); the caller then calls again to read the template. A file that
// exists but cannot be read is left alone. A non-zero mlog opens the log in
// GetLogFolder() as the title stands at that point of the file.
int LoadUserInfo();
// Writes the options, the login history, users, groups and roles into the
// file, keeping every other element (BufferCount, BufferTick, mlog, ...).
// An element of these lists that the file lacks is added. A missing or
// broken file is recreated (a broken one kept as .bad). False, and a log
// line, when it cannot be written.
bool SaveUserInfo();

// The built-in template, with the digest of the initial administrator
// password.
std::string UserInfoTemplate();

// The initial administrator password written into the template: the client
// setting "InitialAdminPassword" of the registry file, "907182" when unset.
std::string GetInitialAdminPassword();

// The steps of load and save, one element each.
void LoadLoginList(const TiXmlElement* pList);
void LoadUserList(const TiXmlElement* pList);
void LoadUserGroupList(const TiXmlElement* pList);
void LoadRoleList(const TiXmlElement* pList);
void SaveLoginList(TiXmlElement* pList);
void SaveUserList(TiXmlElement* pList);
void SaveUserGroupList(TiXmlElement* pList);
void SaveRoleList(TiXmlElement* pList);

// The digest that SaveUserInfo writes for a user.
std::string StoredPasswordDigest(const _USER_INFO& user);
// Sets a typed password (kept as typed until the next save).
void SetUserPassword(_USER_INFO& user, const std::string& strPassword);
// True when the typed password is the user's: its digest equals the stored
// one (hex digits compared without regard to case). A typed text is always
// hashed first, so typing the stored digest does not log in.
bool CheckUserPassword(const _USER_INFO& user, const std::string& strTyped);
// The user of that name (exact), or null.
_USER_INFO* FindUserInfo(const std::string& strUserName);
// The role of that name (exact), or null.
const _ROLE_INFO* FindRoleInfo(const std::string& strRoleName);
