// The plug-in's own string table, apart from the host's: Simplified Chinese
// built in (resources/lang/ZOLTLANG_CN.txt), Traditional Chinese and English
// read from "ZOLTLANG_TW.txt" and "ZOLTLANG_EN.txt" in the host program's
// folder, in the client's string-table format (controls/StringTable.h).
// UI thread.
#pragma once

#include <QString>

#include <string>

enum { ZOLT_LANG_FILE_CN = 0, ZOLT_LANG_FILE_TW = 1, ZOLT_LANG_FILE_EN = 2 };

// Makes a language current: 1 and 2 read their file (a missing or empty
// file changes nothing and gives false); any other code goes back to the
// built-in table.
bool ZoltLoadLanguage(int nCode);
int ZoltCurrentLanguage();

// The text of an id in the current table, else in the built-in one, else "".
QString ZoltText(unsigned nId);

// The built-in table's source text (generated at build time).
const char* ZoltBuiltinStrings();
