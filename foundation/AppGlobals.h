// Globals set during start-up, and the main window's page state that every
// subsystem reads.
#pragma once

#include <string>

extern std::string g_szPartnerNumber; // the registry's partner value, upper case
extern int g_nLanguage; // 0 Simplified Chinese .. 6
extern int g_nAutoRun; // 1 when the autostart entry exists
extern int g_bCmdAutoLogin; // 1 when started with the one argument "autologin"

// The pages of the main area (g_nMainPage).
enum MAIN_PAGE : int {
    PAGE_LIVE = 0,
    PAGE_RECORD = 1,
    PAGE_ALARM = 2,
    PAGE_CONFIG = 3,
    PAGE_TVWALL = 4,
    PAGE_MAP = 5,
    PAGE_COUNT = 6,
};

extern int g_nMainPage; // the page of the main area (MAIN_PAGE)
extern int g_nCfgSubPage; // the configuration sub-page, -1 before the first
// 1 after the live, record or alarm page was chosen: the device trees list
// the streams of video servers and platform channels then.
extern int g_bTreeVideoPages;
