/*
 * Keeps the active language's texts and a Simplified Chinese fallback behind one mutex.
 * LoadStringTable builds a new table without the lock, built-in text first and the file's lines
 * over it, and then puts it in place under the lock. LoadResString searches the active table and
 * then the fallback, which is parsed on first need. Lookups return copies, so a text already
 * fetched survives a change of language.
 */
#include "controls/StringTable.h"

#include "compat/AtomicFile.h"
#include "compat/ModuleDir.h"
#include "controls/ControlsHost.h"

#include <charconv>
#include <mutex>

namespace {

using CTable = std::map<unsigned, std::string>;

// Guards the language number, both tables and the loaded flag.
std::mutex s_mtxTables;
int s_nLanguage = LANGUAGE_SIMPLIFIED_CHINESE;
CTable s_tblActive; // the active language's own table
CTable s_tblFallback; // built-in Simplified Chinese
bool s_bFallbackLoaded = false;

// Indexed by language number, so the order must follow the LANGUAGE_ values; a missing entry would
// be a null pointer.
const char* const s_aszFileNames[LANGUAGE_COUNT] = {
    "zh_CN.txt", "en.txt", "zh_TW.txt", "ru.txt", "lang4.txt", "tr.txt", "lang6.txt",
};

// On failure out holds only the part read so far, and the caller must drop it.
bool Unescape(std::string_view in, std::string& out, std::string& strWhy)
{
    out.clear();
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        char c = in[i];
        if (c != '\\') {
            out += c;
            continue;
        }
        // Steps onto the escaped character; the end test has to precede the read of in[i].
        if (++i == in.size()) {
            strWhy = "a backslash ends the line";
            return false;
        }
        switch (in[i]) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case '\\': out += '\\'; break;
        default:
            strWhy = std::string("unknown escape \\") + in[i];
            return false;
        }
    }
    return true;
}

// Returns an empty table when the language has no built-in text. nLanguage must be a valid index,
// since it also picks the file name for the log.
CTable ParseBuiltin(int nLanguage)
{
    CTable tbl;
    if (const char* psz = BuiltinStringTableText(nLanguage)) {
        std::vector<std::string> vecErrors;
        ParseStringTable(psz, tbl, &vecErrors);
        for (const auto& strErr : vecErrors)
            ControlsLog("StringTable: built-in table %s: %s", s_aszFileNames[nLanguage], strErr.c_str());
    }
    return tbl;
}

// The caller must hold s_mtxTables, which is not recursive. A malformed built-in line is logged
// with the lock held, so the host's log function must not look up strings.
void EnsureFallbackLocked()
{
    if (!s_bFallbackLoaded) {
        s_tblFallback = ParseBuiltin(LANGUAGE_SIMPLIFIED_CHINESE);
        s_bFallbackLoaded = true;
    }
}

} // namespace

int LanguageFromText(const std::string& strText)
{
    if (strText == "English")
        return LANGUAGE_ENGLISH;
    if (strText == "Traditional Chinese")
        return LANGUAGE_TRADITIONAL_CHINESE;
    if (strText == "Russian")
        return LANGUAGE_RUSSIAN;
    if (strText == "Turkish")
        return LANGUAGE_TURKISH;
    return LANGUAGE_SIMPLIFIED_CHINESE;
}

std::string StringTableFileName(int nLanguage)
{
    if (nLanguage < 0 || nLanguage >= LANGUAGE_COUNT)
        return {};
    return s_aszFileNames[nLanguage];
}

size_t ParseStringTable(std::string_view text, CTable& out, std::vector<std::string>* pErrors)
{
    size_t nRead = 0;
    size_t nLine = 0;
    size_t nPos = 0;
    while (nPos < text.size()) {
        size_t nEnd = text.find('\n', nPos);
        if (nEnd == std::string_view::npos)
            nEnd = text.size();
        std::string_view line = text.substr(nPos, nEnd - nPos);
        nPos = nEnd + 1;
        // Blank and comment lines count too, so a reported number matches the line an editor
        // shows.
        ++nLine;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (nLine == 1 && line.substr(0, 3) == "\xEF\xBB\xBF")
            line.remove_prefix(3); // a byte-order mark left by an editor
        size_t nFirst = line.find_first_not_of(" \t");
        if (nFirst == std::string_view::npos || line[nFirst] == '#')
            continue;
        auto fail = [&](const std::string& strWhy) {
            if (pErrors)
                pErrors->push_back("line " + std::to_string(nLine) + ": " + strWhy);
        };
        size_t nEq = line.find('=');
        if (nEq == std::string_view::npos) {
            fail("no '='");
            continue;
        }
        std::string_view id = line.substr(nFirst, nEq - nFirst);
        while (!id.empty() && (id.back() == ' ' || id.back() == '\t'))
            id.remove_suffix(1);
        unsigned nId = 0;
        auto [p, ec] = std::from_chars(id.data(), id.data() + id.size(), nId);
        // The whole id must be consumed: " 850 =OK" gives 850, while "12a" and "-5" are refused.
        if (id.empty() || ec != std::errc() || p != id.data() + id.size()) {
            fail("the id is not a number");
            continue;
        }
        std::string strText, strWhy;
        if (!Unescape(line.substr(nEq + 1), strText, strWhy)) {
            fail(strWhy);
            continue;
        }
        // Overwriting lets a file correct a built-in text. The count is of lines, not ids: "850=A"
        // followed by "850=B" leaves one entry but counts two.
        out[nId] = std::move(strText);
        ++nRead;
    }
    return nRead;
}

bool LoadStringTable(int nLanguage, std::string* pError)
{
    if (nLanguage < 0 || nLanguage >= LANGUAGE_COUNT)
        nLanguage = LANGUAGE_SIMPLIFIED_CHINESE;

    CTable tbl = ParseBuiltin(nLanguage);
    bool bOwn = BuiltinStringTableText(nLanguage) != nullptr;

    std::string strPath = GetModuleDir() + "lang/" + s_aszFileNames[nLanguage];
    std::string strText, strErr;
    if (ReadWholeFile(strPath, strText, &strErr)) {
        std::vector<std::string> vecErrors;
        // Parsed into the table that already holds the built-in entries, so ids the file does not
        // mention keep their text.
        ParseStringTable(strText, tbl, &vecErrors);
        for (const auto& strLine : vecErrors)
            ControlsLog("StringTable: %s: %s skipped", strPath.c_str(), strLine.c_str());
        // A readable file is enough, even if its lines were all skipped; lookups then reach the
        // fallback.
        bOwn = true;
    } else if (!bOwn) {
        ControlsLog("StringTable: no table for language %d (%s: %s), Simplified Chinese serves", nLanguage,
                 strPath.c_str(), strErr.c_str());
        if (pError)
            *pError = strPath + ": " + strErr;
    }

    // Locked only after the file is read and parsed, so lookups do not wait for the disk. The
    // fallback must be loaded before it may be copied into the active table.
    std::lock_guard lock(s_mtxTables);
    EnsureFallbackLocked();
    s_nLanguage = bOwn ? nLanguage : LANGUAGE_SIMPLIFIED_CHINESE;
    s_tblActive = bOwn ? std::move(tbl) : s_tblFallback;
    return bOwn;
}

int GetStringTableLanguage()
{
    std::lock_guard lock(s_mtxTables);
    return s_nLanguage;
}

std::string LoadResString(unsigned nId)
{
    std::lock_guard lock(s_mtxTables);
    // An entry with an empty text counts as found, so "12=" in the active table hides the
    // fallback's text.
    if (auto it = s_tblActive.find(nId); it != s_tblActive.end())
        return it->second;
    // Before the first LoadStringTable the active table is empty, and this alone supplies the
    // texts.
    EnsureFallbackLocked();
    if (auto it = s_tblFallback.find(nId); it != s_tblFallback.end())
        return it->second;
    return {};
}

QString ResText(unsigned nId)
{
    return QString::fromStdString(LoadResString(nId));
}
