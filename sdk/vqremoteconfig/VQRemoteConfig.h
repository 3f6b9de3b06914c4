// The remote configuration of cameras and the other devices of the camera
// family: CFG_VQ_Init opens a configuration for one device and gives its
// handle, CFG_VQ_ShowModelessDlg shows it over a rectangle of the screen
// (an all-zero rectangle hides it), CFG_VQ_UnInit closes it.
//
// This stand-in logs in to the camera itself over its device-message port
// (the address and port passed, sdk/travik) with the user and password
// passed, asks for the camera's device information (model, software and
// file-system versions) and its storage, and shows them in a window of its
// own inside the given parent, with its texts in the language passed
// ("zh-cn", "zh-tw"; any other English). A camera that cannot be reached
// or refuses the login is told in the window. The password is used for the
// login only: it is never shown or logged. Every call is noted in a call
// log (without the password), which tests read to check the order of calls.
//
// UI thread only.
#pragma once

#include <string>
#include <vector>

class QWidget;

// A rectangle as the client passes it, screen coordinates.
struct CFG_RECT {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// The handle (> 0) of the opened configuration, or a value <= 0 when none
// could be opened.
int CFG_VQ_Init(const char* pszAddress, int nPort, const char* pszUser, const char* pszPassword,
                const char* pszLanguage, QWidget* pParent);
int CFG_VQ_ShowModelessDlg(int nHandle, CFG_RECT rc);
int CFG_VQ_UnInit(int nHandle);

// ---- the stand-in's own, for tests and the running program -----------------
// The calls so far, one line each: "Init <address> <port> <user> <language>
// -> <handle>", "Show <handle> <left>,<top>,<right>,<bottom>", "UnInit <handle>".
std::vector<std::string> CFG_VQ_CallLog();
// Empties the log; with nothing open, handles start again at 1.
void CFG_VQ_ClearCallLog();
// The next CFG_VQ_Init fails and returns nResult (<= 0).
void CFG_VQ_FailNextInit(int nResult);
// Configurations open now.
int CFG_VQ_OpenCount();
// The window of a handle (null when none), for tests. Its labels are named
// VQRemoteConfigText (the heading), VQRemoteConfigState and VQRemoteConfig
// Model, Software, FileSystem and Storage (the values).
QWidget* CFG_VQ_Window(int nHandle);
