// The string tables: every text shown to the operator is looked up by its
// numeric string id in the table of the active language.
//
// Simplified Chinese (language 0) and English (language 1) are built into
// the program; their sources are resources/lang/zh_CN.txt and en.txt. At
// run time a file lang/<name>.txt beside the executable (GetModuleDir) adds
// to or corrects the table of its language, and is the only source of the
// other languages. An id the active table lacks falls back to the built-in
// Simplified Chinese text, then to "".
//
// File format (UTF-8): one entry per line, "<id>=<text>". The text runs from
// just after the first '=' to the end of the line, blanks included (a
// trailing CR is dropped). Escapes in the text: \n line feed, \r carriage
// return, \t tab, \\ backslash. Empty lines and lines starting with '#' are
// ignored. A malformed line is logged and skipped; the rest of the file is
// still used.
#pragma once

#include <QString>

#include <map>
#include <string>
#include <string_view>
#include <vector>

enum : int {
    LANGUAGE_SIMPLIFIED_CHINESE = 0,
    LANGUAGE_ENGLISH = 1,
    LANGUAGE_TRADITIONAL_CHINESE = 2,
    LANGUAGE_RUSSIAN = 3,
    LANGUAGE_FOURTH = 4,
    LANGUAGE_TURKISH = 5,
    LANGUAGE_SIXTH = 6,
    LANGUAGE_COUNT = 7,
};

// The language index selected by the language setting's text: exact,
// case-sensitive names; an empty or unknown text selects Simplified Chinese.
int LanguageFromText(const std::string& strText);

// The file name of a language's table ("zh_CN.txt", "en.txt", ...); "" for
// an index outside 0..6.
std::string StringTableFileName(int nLanguage);

// Makes nLanguage the active language (an index outside 0..6 counts as 0).
// Returns true when the language has a table of its own (built in or a
// file); false when the file of a language without a built-in table is
// missing or unreadable, in which case Simplified Chinese serves (as the
// Windows client did when a language library failed to load). pError says
// why.
bool LoadStringTable(int nLanguage, std::string* pError = nullptr);

// The active language (0 until LoadStringTable ran).
int GetStringTableLanguage();

// The text of a string id in the active language (UTF-8).
std::string LoadResString(unsigned nId);
QString ResText(unsigned nId);

// Parses the text of a table file into out (later lines win over earlier
// ones with the same id). Each malformed line adds "line N: reason" to
// pErrors. Returns the number of entries read.
size_t ParseStringTable(std::string_view text, std::map<unsigned, std::string>& out,
                        std::vector<std::string>* pErrors = nullptr);

// The built-in source text of a language's table, or null when the language
// has none built in (generated from resources/lang at build time).
const char* BuiltinStringTableText(int nLanguage);
