/*
 * Looks up display texts by id in two layers: the table of the loaded language, then the built-in
 * one. For the built-in language the first layer is simply empty, so every lookup falls through.
 * Loading changes the table for later lookups only; texts already handed out are copies and stay
 * as they are.
 */
#include "recorder-config/ZoltStrings.h"

#include "recorder-config/ZoltTrace.h"

#include "compat/AtomicFile.h"
#include "compat/ModuleDir.h"
#include "controls/StringTable.h"

#include <map>
#include <vector>

namespace {

using CTable = std::map<unsigned, std::string>;

const CTable& Builtin()
{
    static const CTable s = [] {
        CTable t;
        ParseStringTable(ZoltBuiltinStrings(), t);
        return t;
    }();
    return s;
}

CTable s_tblCurrent;
int s_nLanguage = ZOLT_LANG_FILE_CN;

} // namespace

bool ZoltLoadLanguage(int nCode)
{
    if (nCode != ZOLT_LANG_FILE_TW && nCode != ZOLT_LANG_FILE_EN) {
        s_tblCurrent.clear();
        s_nLanguage = ZOLT_LANG_FILE_CN;
        return true;
    }
    const std::string strPath =
        GetModuleDir() + (nCode == ZOLT_LANG_FILE_TW ? "ZOLTLANG_TW.txt" : "ZOLTLANG_EN.txt");
    std::string strText;
    std::string strError;
    if (!ReadWholeFile(strPath, strText, &strError)) {
        ZoltTrace("ZOLT_LoadLanguage: " + strPath + " not read: " + strError + "\n");
        return false;
    }
    // Parsing into a local table keeps the current language intact if nothing usable is found; bad
    // lines are only traced.
    CTable tbl;
    std::vector<std::string> vecErrors;
    ParseStringTable(strText, tbl, &vecErrors);
    for (const std::string& s : vecErrors)
        ZoltTrace("ZOLT_LoadLanguage: " + strPath + ": " + s + "\n");
    if (tbl.empty())
        return false;
    s_tblCurrent = std::move(tbl);
    s_nLanguage = nCode;
    return true;
}

int ZoltCurrentLanguage()
{
    return s_nLanguage;
}

QString ZoltText(unsigned nId)
{
    // The fallback works per id, so a partly translated file shows built-in text for its gaps.
    auto it = s_tblCurrent.find(nId);
    if (it != s_tblCurrent.end())
        return QString::fromStdString(it->second);
    auto itB = Builtin().find(nId);
    return itB != Builtin().end() ? QString::fromStdString(itB->second) : QString();
}
