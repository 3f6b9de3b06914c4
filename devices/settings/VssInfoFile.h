// Platform server accounts and their file Config/VssInfo.xml.
//
// Layout: a "gb2312" document whose root (VssList in the template) holds one
// empty element Vq2Node per account, in list order, with the attributes
// DevName, IPAddr, LoginName, Password and nPort. Password is the account's
// login credential (the 32-digit upper-case MD5 text the platform login
// sends) in the protected form of foundation/Secret.h; a value without the
// protection mark is read as it stands and protected at the next save. The
// file holds a credential, so it is written with mode 0600.
//
// g_lstVssInfo is changed and read on the UI thread only.
#pragma once

#include <list>
#include <string>
#include <vector>

// A platform server account.
struct _VSS_INFO {
    int nLoginId = 0; // login handle, 0 = not logged in
    std::string DevName; // the name given to the server (256 bytes)
    std::string IPAddr; // as typed (256 bytes)
    int nPort = 0;
    std::string LoginName; // 260 bytes
    std::string Password; // the login credential (MD5HexUpper of the password), plain in memory
    // The account's device list, filled by the platform bridge when the
    // platform answers; null until then. Owned by the platform bridge.
    void* pDevList = nullptr;
};

extern std::list<_VSS_INFO> g_lstVssInfo;

// GetModuleDir() + "Config/VssInfo.xml".
std::string GetVssInfoPath();
// The file's template: a declaration and an empty VssList root.
const char* VssInfoTemplate();

// Reads every child element of the root, whatever its name, into lst (which
// is emptied first). A missing file is written anew from the template; a
// broken one is kept aside (.bad) first. False when the file could not be
// read; lst is then empty. A protected Password that cannot be unprotected
// (another user's key) leaves that account's credential empty, logged.
bool LoadVssInfo(std::list<_VSS_INFO>& lst);

// Rewrites the accounts of lst into the file: the children of the root are
// replaced (the root keeps its name); a missing or broken file is started
// from the template, so a new account is never lost at restart. False, with
// the reason logged, when nothing could be written (the old file is then
// untouched).
bool SaveVssInfo(const std::list<_VSS_INFO>& lst);
