#pragma once

#include <string>

// Why the program is not in its test namespace ("" when it is).
extern std::string g_strNetnsError;
