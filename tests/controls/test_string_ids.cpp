// Every string id the program's sources use has a text in both built-in
// tables. The sources are read as text: the ids of IDS_* constants, the
// numbers passed to the string loaders and to the functions that take a
// string id, and the string-id fields of the menu, toolbar and other tables.
#include "controls/StringTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// One id found in the sources. strWhere reads "path:line name"; it goes into the failure message,
// and Seen() in the test searches it for the name, so its wording is part of the check.
struct SUse {
    unsigned nId;
    std::string strWhere;
};

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Comments and the contents of string and character literals are blanked
// (kept as spaces, so offsets and line numbers stay).
std::string StripCommentsAndLiterals(const std::string& s)
{
    // Decisions are taken on s and blanks are written to out, which keeps the length of s
    // throughout.
    std::string out = s;
    enum { CODE, LINE, BLOCK, STR, CHR, RAW } st = CODE;
    std::string strRawEnd;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        const char n = i + 1 < s.size() ? s[i + 1] : '\0';
        switch (st) {
        case CODE:
            if (c == '/' && n == '/') {
                st = LINE;
                out[i] = ' ';
            } else if (c == '/' && n == '*') {
                st = BLOCK;
                out[i] = ' ';
            } else if (c == 'R' && n == '"' && (i == 0 || !(std::isalnum(static_cast<unsigned char>(s[i - 1])) || s[i - 1] == '_'))) {
                // The delimiter is part of the end mark: R"x(a)x" ends at )x". With i at the
                // parenthesis, the loop goes on with the first character of the contents. If no
                // parenthesis follows, the state stays CODE.
                const size_t nOpen = s.find('(', i + 2);
                if (nOpen == std::string::npos)
                    break;
                strRawEnd = ")" + s.substr(i + 2, nOpen - i - 2) + "\"";
                st = RAW;
                i = nOpen;
            } else if (c == '"') {
                // The quotes themselves stay in the output, so "a, b" still counts as one
                // argument, while its comma is gone and cannot split the list.
                st = STR;
            } else if (c == '\'' && !(i > 0 && std::isxdigit(static_cast<unsigned char>(s[i - 1])))) {
                // A quote right after a hex digit is taken as a digit separator. In 1'000 it would
                // otherwise open a literal and blank the code up to the next quote.
                st = CHR;
            }
            break;
        case LINE:
            if (c == '\n')
                st = CODE;
            else
                out[i] = ' ';
            break;
        case BLOCK:
            if (c == '*' && n == '/') {
                out[i] = out[i + 1] = ' ';
                ++i;
                st = CODE;
            } else if (c != '\n') {
                out[i] = ' ';
            }
            break;
        case STR:
        case CHR:
            // Both characters of an escape are consumed together, so \" does not end the literal.
            // A line break after the backslash stays, or later line numbers would shift.
            if (c == '\\') {
                out[i] = ' ';
                if (i + 1 < s.size() && s[i + 1] != '\n')
                    out[i + 1] = ' ';
                ++i;
            } else if ((st == STR && c == '"') || (st == CHR && c == '\'')) {
                st = CODE;
            } else if (c != '\n') {
                out[i] = ' ';
            }
            break;
        case RAW:
            // The end mark stays in the output like the opening one; its ")" balances the "("
            // already kept, which Enclosed() depends on.
            if (s.compare(i, strRawEnd.size(), strRawEnd) == 0) {
                i += strRawEnd.size() - 1;
                st = CODE;
            } else if (c != '\n') {
                out[i] = ' ';
            }
            break;
        }
    }
    return out;
}

// Lines count from 1. This works on stripped text because stripping keeps every line break.
int LineOf(const std::string& s, size_t nPos)
{
    return 1 + static_cast<int>(std::count(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(nPos), '\n'));
}

// The text between the bracket at nOpen and its partner.
std::string Enclosed(const std::string& s, size_t nOpen, char cOpen, char cClose)
{
    // nOpen must be the offset of a cOpen: that bracket raises the depth to 1 and its partner
    // brings it back to 0. From offset 1, "f(a(b), c)" gives "a(b), c". An unclosed bracket and an
    // empty pair both give an empty string.
    int nDepth = 0;
    for (size_t i = nOpen; i < s.size(); ++i) {
        if (s[i] == cOpen)
            ++nDepth;
        else if (s[i] == cClose && --nDepth == 0)
            return s.substr(nOpen + 1, i - nOpen - 1);
    }
    return {};
}

// Splits at the commas outside any bracket.
std::vector<std::string> SplitTopLevel(const std::string& s)
{
    // An empty list gives one empty piece, so a call f() counts as one argument. Angle brackets
    // count too: "std::map<int, int> m, int n" gives two pieces, not three.
    std::vector<std::string> out(1);
    int nDepth = 0;
    for (char c : s) {
        if (c == '(' || c == '{' || c == '[' || c == '<')
            ++nDepth;
        else if (c == ')' || c == '}' || c == ']' || c == '>')
            --nDepth;
        if (c == ',' && nDepth == 0)
            out.emplace_back();
        else
            out.back() += c;
    }
    return out;
}

// The ids an argument names: a number, or the numbers of both arms of a
// condition ("bOn ? 874 : 873").
std::vector<unsigned> IdsOfArgument(const std::string& strArg)
{
    // The first pattern must fit the whole argument, the second just its end, so the condition
    // before the "?" may be anything. "873u" gives 873; a variable or a hex number gives no id,
    // and the callers then record nothing.
    static const std::regex reLiteral(R"(^\s*(\d+)[uU]?\s*$)");
    static const std::regex reChoice(R"(\?\s*(\d+)[uU]?\s*:\s*(\d+)[uU]?\s*$)");
    std::smatch m;
    std::vector<unsigned> out;
    if (std::regex_match(strArg, m, reLiteral)) {
        out.push_back(static_cast<unsigned>(std::stoul(m[1])));
    } else if (std::regex_search(strArg, m, reChoice)) {
        out.push_back(static_cast<unsigned>(std::stoul(m[1])));
        out.push_back(static_cast<unsigned>(std::stoul(m[2])));
    }
    return out;
}

bool IsStringIdName(const std::string& strName)
{
    // The whole name must fit, with digits allowed at the end: nTip and nText2 pass, nTextColor
    // does not.
    static const std::regex re(R"(^n(Text|Tip|Caption|Title|Refusal|Label|String|StringId|Msg|MsgId|Message)\d*$)");
    return std::regex_match(strName, re);
}

struct SSources {
    std::map<std::string, std::string> mapText; // relative path -> stripped text
};

SSources ReadSources(const fs::path& root)
{
    SSources src;
    // The remote-configuration plug-in (recorder-config) has string tables
    // of its own; the simulators and tests show no operator texts.
    const std::set<std::string> setSkip = {"tests",   "bench",     ".git",           "tools",
                                           "cmake",   "scripts",   "resources",      "recorder-config"};
    for (const auto& top : fs::directory_iterator(root)) {
        // The skip list and the "build" prefix apply to folders directly below root; a folder of
        // the same name deeper down is read. Files lying in root itself are not.
        const std::string strName = top.path().filename().string();
        if (!top.is_directory() || setSkip.count(strName) || strName.rfind("build", 0) == 0)
            continue;
        for (const auto& e : fs::recursive_directory_iterator(top.path())) {
            const std::string strExt = e.path().extension().string();
            if (e.is_regular_file() && (strExt == ".cpp" || strExt == ".h"))
                src.mapText[fs::relative(e.path(), root).string()] = StripCommentsAndLiterals(ReadAll(e.path()));
        }
    }
    return src;
}

// Every "name(" of a text: the name and the offset of its '('.
std::vector<std::pair<std::string, size_t>> CallsIn(const std::string& text)
{
    // Declarations, definitions and keywords such as if( come out as well; the callers sort them
    // out by name or parameters.
    std::vector<std::pair<std::string, size_t>> out;
    const auto IsWord = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    size_t i = 0;
    while (i < text.size()) {
        if (std::isdigit(static_cast<unsigned char>(text[i]))) {
            // A number is skipped whole: "0x1F(" holds no name.
            while (i < text.size() && IsWord(text[i]))
                ++i;
            continue;
        }
        if (!IsWord(text[i])) {
            ++i;
            continue;
        }
        const size_t nStart = i;
        while (i < text.size() && IsWord(text[i]))
            ++i;
        // The scan goes on right behind the name, not behind the closing bracket, so nested calls
        // are found too: "A(B(1))" gives A at 1 and B at 3.
        size_t j = i;
        while (j < text.size() && std::isspace(static_cast<unsigned char>(text[j])))
            ++j;
        if (j < text.size() && text[j] == '(')
            out.emplace_back(text.substr(nStart, i - nStart), j);
    }
    return out;
}

// True when text holds ResText(strName) or LoadResString(strName).
bool PassesToLoader(const std::string& text, const std::string& strName)
{
    for (const char* pszLoader : {"ResText", "LoadResString"}) {
        const std::string strLoader = pszLoader;
        for (size_t n = text.find(strLoader); n != std::string::npos; n = text.find(strLoader, n + 1)) {
            size_t i = n + strLoader.size();
            while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
                ++i;
            if (i >= text.size() || text[i] != '(')
                continue;
            ++i;
            while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
                ++i;
            // This compares a prefix, so nId also fits nIdx here; the test for ")" after the name
            // turns that away, and with it expressions such as nId + 1.
            if (text.compare(i, strName.size(), strName) != 0)
                continue;
            i += strName.size();
            while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
                ++i;
            if (i < text.size() && text[i] == ')')
                return true;
        }
    }
    return false;
}

// The string-id parameters of one declaration: their positions, and the
// numbers of arguments a call of it may have (defaults make it fewer).
struct SDecl {
    size_t nMinArgs;
    size_t nMaxArgs;
    std::set<size_t> setIds;
};

// Function name -> its declarations with an unsigned parameter named like a
// string id. Functions that post or send take message numbers.
std::map<std::string, std::vector<SDecl>> StringIdParameters(const SSources& src)
{
    // The two loaders are entered by hand, so calls of them are recognised whatever their
    // declarations look like. Keys are bare names, so like-named functions of different classes
    // share one list.
    std::map<std::string, std::vector<SDecl>> out = {{"LoadResString", {{1, 1, {0}}}}, {"ResText", {{1, 1, {0}}}}};
    static const std::regex reParam(R"(^\s*(const\s+)?unsigned(\s+int)?\s+(/\*\s*)?(\w+))");
    static const std::regex reMessageFunction(R"(^(Post|Send)\w*$)");
    // Anything else before the "{", such as a constructor's initialiser list, leaves the body
    // empty, and then the parameter names alone decide.
    static const std::regex reBeforeBody(R"(\s*(const\s*)?(override\s*)?)");
    for (const auto& [strPath, strText] : src.mapText) {
        for (const auto& [strFunction, nOpen] : CallsIn(strText)) {
            // An inner parenthesis rules a text out, which drops calls such as
            // f(static_cast<unsigned>(n)) that hold the word without being declarations.
            const std::string strParams = Enclosed(strText, nOpen, '(', ')');
            if (strParams.find("unsigned") == std::string::npos || strParams.find('(') != std::string::npos ||
                std::regex_match(strFunction, reMessageFunction))
                continue;
            const std::vector<std::string> vecParams = SplitTopLevel(strParams);
            // A definition's body tells which parameters reach a loader.
            std::string strBody;
            // The 2 stands for the brackets that Enclosed() leaves out, so nAfter lies just behind
            // ")". A ";" before any "{" means a declaration without a body.
            const size_t nAfter = nOpen + strParams.size() + 2;
            const size_t nStop = strText.find_first_of("{;", nAfter);
            if (nStop != std::string::npos && strText[nStop] == '{' &&
                std::regex_match(strText.substr(nAfter, nStop - nAfter), reBeforeBody))
                strBody = Enclosed(strText, nStop, '{', '}');
            SDecl decl{vecParams.size(), vecParams.size(), {}};
            for (size_t i = 0; i < vecParams.size(); ++i) {
                // The first parameter with a default sets the minimum: "unsigned nText, int a = 0,
                // int b = 0" takes 1 to 3 arguments. std::min keeps the later default at index 2
                // from raising it.
                if (vecParams[i].find('=') != std::string::npos)
                    decl.nMinArgs = std::min(decl.nMinArgs, i);
                std::smatch m;
                if (std::regex_search(vecParams[i], m, reParam) &&
                    (IsStringIdName(m[4]) || PassesToLoader(strBody, m[4])))
                    decl.setIds.insert(i);
            }
            // A declaration without a string id is left out, so it does not narrow the positions
            // in CollectCalls(). A header's declaration and the definition elsewhere make two
            // entries, and the defaults may stand in just one of them.
            if (!decl.setIds.empty())
                out[strFunction].push_back(decl);
        }
    }
    return out;
}

void CollectCalls(const SSources& src, std::vector<SUse>& uses)
{
    // All parameters are gathered first, since a call may come in a file sorted before the one
    // that declares the function. Declarations pass through the loop below too but give nothing,
    // as "unsigned nText" is no number.
    const auto mapParams = StringIdParameters(src);
    for (const auto& [strPath, strText] : src.mapText) {
        for (const auto& [strFunction, nOpen] : CallsIn(strText)) {
            auto f = mapParams.find(strFunction);
            if (f == mapParams.end())
                continue;
            const std::vector<std::string> vecArgs = SplitTopLevel(Enclosed(strText, nOpen, '(', ')'));
            // Only the declarations a call of this many arguments can mean;
            // when several can, only positions all of them give a string id.
            std::set<size_t> setIds;
            // Tells "no fitting declaration yet" from "nothing in common"; without it the first
            // intersection would be with an empty set and stay empty. With {0, 1} and then {1},
            // position 1 remains.
            bool bFirst = true;
            for (const SDecl& d : f->second) {
                if (vecArgs.size() < d.nMinArgs || vecArgs.size() > d.nMaxArgs)
                    continue;
                if (bFirst) {
                    setIds = d.setIds;
                    bFirst = false;
                } else {
                    std::set<size_t> setBoth;
                    std::set_intersection(setIds.begin(), setIds.end(), d.setIds.begin(), d.setIds.end(),
                                          std::inserter(setBoth, setBoth.begin()));
                    setIds = setBoth;
                }
            }
            for (size_t nIndex : setIds) {
                // A string-id parameter with a default may be missing from the call: with 1 to 3
                // arguments allowed and an id at position 2, a call with one argument has nothing
                // there to read.
                if (nIndex >= vecArgs.size())
                    continue;
                for (unsigned nId : IdsOfArgument(vecArgs[nIndex]))
                    uses.push_back({nId, strPath + ":" + std::to_string(LineOf(strText, nOpen)) + " " +
                                             strFunction + "()"});
            }
        }
    }
}

// Runs re at each whole-word occurrence of strKey (only there: a regex over
// whole files is slow), on at most nWindow characters from it.
template <typename Fn>
void ForEachMatchAt(const std::string& text, const std::string& strKey, const std::regex& re, size_t nWindow, Fn fn)
{
    const auto IsWord = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    for (size_t n = text.find(strKey); n != std::string::npos; n = text.find(strKey, n + 1)) {
        // What follows the key is left to re, so a key can be the start of a longer name, as
        // "IDS_" is of IDS_NO_HELP_FILE.
        if (n > 0 && IsWord(text[n - 1]))
            continue;
        // The whole match must fit into nWindow characters. m refers to strWindow, so fn may use
        // it only during the call, and its positions count from n, which the callers add.
        const std::string strWindow = text.substr(n, nWindow);
        std::smatch m;
        if (std::regex_search(strWindow, m, re, std::regex_constants::match_continuous))
            fn(m, n);
    }
}

void CollectConstants(const SSources& src, std::vector<SUse>& uses)
{
    // IDS_* constants, and arrays of plain string ids (MOVE_TO_SCREEN_TEXT).
    static const std::regex reIds(R"((IDS_\w+)\s*=\s*(\d+))");
    static const std::regex reArray(
        R"((?:unsigned\s+(\w+)\s*\[[^\]]*\]|std::array<\s*unsigned\s*,\s*\d+\s*>\s+(\w+))\s*=\s*\{)");
    static const std::regex reNameOfTexts(R"(TEXT|STRING|TIP|CAPTION|LABEL|MSG|TITLE)");
    for (const auto& [strPath, strText] : src.mapText) {
        const std::string& text = strText;
        const std::string& strFile = strPath;
        ForEachMatchAt(text, "IDS_", reIds, 120, [&](const std::smatch& m, size_t nAt) {
            uses.push_back({static_cast<unsigned>(std::stoul(m[2])),
                            strFile + ":" + std::to_string(LineOf(text, nAt)) + " " + std::string(m[1])});
        });
        const auto OnArray = [&](const std::smatch& m, size_t nAt) {
            const std::string strName = m[1].matched ? m[1] : m[2];
            if (!std::regex_search(strName, reNameOfTexts))
                return;
            const size_t nOpen = nAt + static_cast<size_t>(m.position(0) + m.length(0) - 1);
            // The list is read from the full text, so it may be longer than the window. Inner
            // braces are removed because in {{948, 949}} the comma would lie inside a bracket and
            // both numbers would form one piece, which IdsOfArgument() rejects.
            std::string strBody = Enclosed(text, nOpen, '{', '}');
            strBody.erase(std::remove(strBody.begin(), strBody.end(), '{'), strBody.end());
            strBody.erase(std::remove(strBody.begin(), strBody.end(), '}'), strBody.end());
            for (const std::string& strItem : SplitTopLevel(strBody))
                for (unsigned nId : IdsOfArgument(strItem))
                    uses.push_back({nId, strFile + ":" + std::to_string(LineOf(text, nOpen)) + " " + strName});
        };
        ForEachMatchAt(text, "unsigned", reArray, 200, OnArray);
        ForEachMatchAt(text, "std::array", reArray, 200, OnArray);
    }
}

// Tables of records with a string-id field: the field's position in the
// record, and every braced row of an array of that record.
void CollectTables(const SSources& src, std::vector<SUse>& uses)
{
    // The body may hold no braces, so a struct with inline methods does not match. Group 1 is
    // empty for an anonymous struct; the last group takes in a variable name after the brace, so
    // the match ends behind it.
    static const std::regex reStruct(R"(struct\s+(\w*)\s*\{([^{}]*)\}\s*(\w*))");
    static const std::regex reField(R"(\bunsigned(\s+int)?\s+(\w+)\s*(=[^;]*)?$)");
    for (const auto& [strPath, strText] : src.mapText) {
        const std::string& text = strText;
        const std::string& strFile = strPath;
        ForEachMatchAt(text, "struct", reStruct, 4000, [&](const std::smatch& m, size_t nAt) {
            std::vector<std::pair<size_t, std::string>> vecFields;
            // Counts one position per ";", in step with the cells of a row: in "int nId; unsigned
            // nText;" nText gets position 1. The blank piece behind the last ";" must not count.
            size_t nField = 0;
            const std::string strBody = m[2];
            std::istringstream ss(strBody);
            for (std::string strDecl; std::getline(ss, strDecl, ';');) {
                if (strDecl.find_first_not_of(" \t\r\n") == std::string::npos)
                    continue;
                std::smatch f;
                const size_t nEnd = strDecl.find_last_not_of(" \t\r\n");
                const std::string strTrim = strDecl.substr(0, nEnd + 1);
                if (std::regex_search(strTrim, f, reField) && IsStringIdName(f[2]))
                    vecFields.emplace_back(nField, f[2]);
                ++nField;
            }
            if (vecFields.empty())
                return;
            // Arrays of the record: named ones anywhere in the file, an
            // anonymous one right after its definition.
            std::vector<size_t> vecOpens;
            const std::string strType = m[1];
            const size_t nAfter = nAt + static_cast<size_t>(m.position(0) + m.length(0));
            if (!strType.empty()) {
                // Fits "SRow rows[] = {" as well as "std::array<SRow, 3> rows = {"; the optional
                // part after the type covers the size and ">" of the latter.
                const std::regex reUse(strType + R"((?:\s*,[^>]*>)?\s+\w+\s*(\[[^\]]*\])?\s*=\s*\{)");
                ForEachMatchAt(text, strType, reUse, 300, [&](const std::smatch& u, size_t nUse) {
                    vecOpens.push_back(nUse + static_cast<size_t>(u.position(0) + u.length(0) - 1));
                });
            } else {
                // The match already covers the variable name, so just blanks and an array size in
                // digits may come before the "=", as in "} rows[3] = {". With anything else there,
                // no table is taken.
                const size_t nEq = text.find_first_not_of(" \t\r\n[]0123456789", nAfter);
                if (nEq != std::string::npos && text[nEq] == '=') {
                    const size_t nBrace = text.find('{', nEq);
                    if (nBrace != std::string::npos)
                        vecOpens.push_back(nBrace);
                }
            }
            for (size_t nOpen : vecOpens) {
                const std::string strTable = Enclosed(text, nOpen, '{', '}');
                // The rows are the innermost braces.
                for (size_t i = 0; i < strTable.size(); ++i) {
                    // Each "{" is tried in turn. One that holds a further brace is a wrapper, like
                    // the second brace of {{{878, 1}, {860, 2}}}, and is passed over; its rows
                    // come up as i moves on.
                    if (strTable[i] != '{')
                        continue;
                    const std::string strRow = Enclosed(strTable, i, '{', '}');
                    if (strRow.find('{') != std::string::npos)
                        continue;
                    const std::vector<std::string> vecCells = SplitTopLevel(strRow);
                    for (const auto& [nIndex, strField] : vecFields) {
                        // A row may leave out its last fields. The line reported is that of the
                        // table's opening brace, not of the row.
                        if (nIndex < vecCells.size())
                            for (unsigned nId : IdsOfArgument(vecCells[nIndex]))
                                uses.push_back({nId, strFile + ":" + std::to_string(LineOf(text, nOpen)) +
                                                         " table field " + strField});
                    }
                }
            }
        });
    }
}

std::map<unsigned, std::string> BuiltinTable(int nLanguage)
{
    std::map<unsigned, std::string> tbl;
    // No error list is passed, so a malformed line just leaves its id out of the map, and a use of
    // that id is then reported as having no text.
    ParseStringTable(BuiltinStringTableText(nLanguage), tbl);
    return tbl;
}

TEST(StringIds, EveryIdUsedInTheSourcesHasBothTexts)
{
    const SSources src = ReadSources(VQ_SOURCE_DIR_FOR_TESTS);
    ASSERT_GT(src.mapText.size(), 100u);
    std::vector<SUse> uses;
    // The order of the three collectors decides which place a failure names when an id is used in
    // several.
    CollectConstants(src, uses);
    CollectCalls(src, uses);
    CollectTables(src, uses);

    // The scan itself must see each kind of use, or a change of the
    // sources could blind it without a word.
    const auto Seen = [&uses](unsigned nId, const std::string& strWhere) {
        for (const SUse& u : uses)
            if (u.nId == nId && u.strWhere.find(strWhere) != std::string::npos)
                return true;
        return false;
    };
    // These ids and names come from the scanned sources, so renumbering or renaming one of them
    // there needs the same change here.
    EXPECT_TRUE(Seen(1560, "IDS_NO_HELP_FILE"));
    EXPECT_TRUE(Seen(873, "ResText()"));
    EXPECT_TRUE(Seen(874, "ResText()"));
    EXPECT_TRUE(Seen(878, "table field nText"));
    EXPECT_TRUE(Seen(860, "table field nText"));
    EXPECT_TRUE(Seen(255, "table field nTip"));
    EXPECT_TRUE(Seen(948, "MOVE_TO_SCREEN_TEXT"));
    EXPECT_TRUE(Seen(314, "AddButton()"));
    EXPECT_TRUE(Seen(1491, "Tell()"));

    const std::map<unsigned, std::string> tblChinese = BuiltinTable(LANGUAGE_SIMPLIFIED_CHINESE);
    const std::map<unsigned, std::string> tblEnglish = BuiltinTable(LANGUAGE_ENGLISH);
    std::set<unsigned> setReported;
    for (const SUse& u : uses) {
        // An id of 0 is not looked up, and a missing id is reported once, with its first use.
        // ADD_FAILURE does not end the test, so one run lists all missing ids.
        if (u.nId == 0 || setReported.count(u.nId))
            continue;
        const bool bChinese = tblChinese.count(u.nId) != 0;
        const bool bEnglish = tblEnglish.count(u.nId) != 0;
        if (!bChinese || !bEnglish) {
            setReported.insert(u.nId);
            ADD_FAILURE() << "string " << u.nId << " (" << u.strWhere << ") has no "
                          << (!bChinese && !bEnglish ? "text in either table"
                              : !bChinese          ? "Simplified Chinese text"
                                                   : "English text");
        }
    }
}

} // namespace
