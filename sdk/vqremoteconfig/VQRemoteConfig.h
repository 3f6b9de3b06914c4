// The remote configuration of cameras and the other devices of the camera
// family: CFG_VQ_Init opens a configuration for one device and gives its
// handle, CFG_VQ_ShowModelessDlg shows it over a rectangle of the screen
// (an all-zero rectangle hides it), CFG_VQ_UnInit closes it.
//
// This stand-in shows, in a window of its own inside the given parent, what
// the client passed to it: address, port, user and language (never the
// password, only whether one was given). Every call is noted in a call log
// (without the password), which tests read to check the order of calls.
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
// The window of a handle (null when none), for tests.
QWidget* CFG_VQ_Window(int nHandle);
