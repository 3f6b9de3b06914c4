// The remote configuration of the recorders of the maker's own protocol
// family, as the client calls it: HX_LoadLanguage, HX_ShowConfigByVq and
// HX_HideConfigByVq. Behind them is the recorder-configuration plug-in
// (libZoltConfig.so), loaded with dlopen the first time it is needed and
// driven through its six exported functions; nothing of it is linked.
//
// The plug-in logs in to the recorder itself, so the show call takes the
// device's password as well; it is handed to the plug-in in memory and
// never written anywhere.
//
// While the plug-in's window is shown, an application event filter passes
// every event through the plug-in's pre-translation (its keys stay its own).
// HX_Unload closes the window and unloads the library; the plug-in joins
// its threads when its window closes.
//
// UI thread only.
#pragma once

#include <string>

class QWidget;

// The client's language codes of the library.
enum Language_Code : int {
    HX_LANG_SIMPLIFIED_CHINESE = 0,
    HX_LANG_OTHER = 1, // English texts
    HX_LANG_TRADITIONAL_CHINESE = 2,
};

// Outcome of HX_ShowConfigByVq.
enum : int {
    HX_SHOWN = 1, // the window is shown (logged in)
    HX_LOGIN_FAILED = 0, // the plug-in's window shows its own "log in first" notice
    HX_NO_PLUGIN = -1, // the plug-in could not be loaded (HX_LastError says why)
};

// Remembers the language for the plug-in (mapped to its own codes) and
// passes it on when the plug-in is loaded. Always 1.
int HX_LoadLanguage(Language_Code code);
// Logs in to the recorder at address:port and shows its configuration
// window inside pParent, filling it. What was shown before is closed first.
int HX_ShowConfigByVq(const char* pszUser, const char* pszAddress, unsigned short nPort, QWidget* pParent,
                      const char* pszPassword);
// Closes the window; harmless when nothing is shown. Always 1.
int HX_HideConfigByVq();

// ---- the adapter's own -------------------------------------------------------
// Where the plug-in is: the environment variable VQ_ZOLT_PLUGIN when set,
// else libZoltConfig.so beside the executable (GetModuleDir()).
std::string HX_PluginPath();
// Overrides the path (tests); "" goes back to the default.
void HX_SetPluginPath(const std::string& strPath);
// True while the plug-in's window is shown.
bool HX_IsShown();
// True while the library is loaded.
bool HX_IsLoaded();
// Why the last load failed ("" when it did not).
std::string HX_LastError();
// Closes the window and unloads the library.
void HX_Unload();
