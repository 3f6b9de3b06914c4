// Globals set during start-up.
#pragma once

#include <string>

extern std::string g_szPartnerNumber; // the registry's partner value, upper case
extern int g_nLanguage; // 0 Simplified Chinese .. 6
extern int g_nAutoRun; // 1 when the autostart entry exists
extern int g_bCmdAutoLogin; // 1 when started with the one argument "autologin"
