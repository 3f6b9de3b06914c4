/*
 * Turns a platform's search request into local terms, runs it against the local record folders or
 * passes it to a device, and packs the local result as text. A request arrives as fixed-size
 * fields, which are cut at their NUL, split and range-checked before use. The device list and the
 * record schemes are shared state, read under g_csDevInfo. Replay paths take a separate route:
 * they are resolved on disk first and then compared with the folders of the record schemes.
 */
#include "platform/PlatformRecSearch.h"

#include "devices/conn/CTravikCtrl.h"
#include "foundation/DevInfo.h"
#include "foundation/Log.h"
#include "foundation/RecInfo.h"
#include "platform/RelayRules.h"
#include "playback/RemoteRecSearch.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// A selector out of range widens the search instead of failing it: trigger 7 becomes 0, media 5
// becomes 2, stream 9 becomes 0, and a size of -5 becomes -1, no limit.
CLocalRecQuery MakeQuery(int nStream, int nMedia, int nTrigger, const CRecTime& tStart, const CRecTime& tEnd,
                         int64_t nMinSize, int64_t nMaxSize)
{
    CLocalRecQuery q;
    q.tStart = tStart;
    q.tEnd = tEnd;
    q.nRecType = nTrigger >= 0 && nTrigger <= 3 ? nTrigger : 0;
    q.nMedia = nMedia >= 0 && nMedia <= 2 ? nMedia : 2;
    q.nStream = nStream >= 0 && nStream <= 2 ? nStream : 0;
    q.nMinSize = nMinSize < -1 ? -1 : nMinSize;
    q.nMaxSize = nMaxSize < -1 ? -1 : nMaxSize;
    return q;
}

std::string CardTime(const CRecTime& t)
{
    char sz[32];
    snprintf(sz, sizeof sz, "%04d%02d%02d %02d:%02d:%02d", t.nYear, t.nMonth, t.nDay, t.nHour, t.nMinute, t.nSecond);
    return sz;
}

// Takes exactly nDigits digits and moves i past them, so "07" gives 0 * 10 + 7 = 7. On failure i
// may already have moved, but *pOut is untouched.
bool Upto(const std::string& s, size_t& i, int nDigits, int* pOut)
{
    int v = 0;
    for (int k = 0; k < nDigits; ++k, ++i) {
        if (i >= s.size() || !isdigit(static_cast<unsigned char>(s[i])))
            return false;
        v = v * 10 + (s[i] - '0');
    }
    *pOut = v;
    return true;
}

// strchr would also match a NUL character; the text passed in was cut by FixedText and holds none.
bool Sep(const std::string& s, size_t& i, const char* pszAllowed)
{
    if (i >= s.size() || !strchr(pszAllowed, s[i]))
        return false;
    ++i;
    return true;
}

// Compares whole path components, so "/a/Record2/x.avi" is not under "/a/Record" although the text
// begins alike. The last test wants at least one more component, so the root itself does not
// count.
bool IsUnder(const fs::path& path, const fs::path& root)
{
    auto it = path.begin();
    for (const auto& part : root) {
        if (it == path.end() || *it != part)
            return false;
        ++it;
    }
    return it != path.end();
}

// The sizes are compared first because std::equal reads as many characters of b as a has.
bool SameMac(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return toupper(static_cast<unsigned char>(x)) == toupper(static_cast<unsigned char>(y));
           });
}

} // namespace

// The search for the NUL stops at nSize, so a field filled to its last byte is not read past its
// end.
std::string FixedText(const char* p, size_t nSize)
{
    const void* pNul = memchr(p, 0, nSize);
    return std::string(p, pNul ? static_cast<const char*>(pNul) - p : nSize);
}

int SearchLocalRecords(const std::string& strAddress, int nStream, int nMedia, int nTrigger, const CRecTime& tStart,
                       const CRecTime& tEnd, int64_t nMinSize, int64_t nMaxSize, std::vector<_REC_FILE_INFO>* pOut)
{
    const CLocalRecQuery q = MakeQuery(nStream, nMedia, nTrigger, tStart, tEnd, nMinSize, nMaxSize);
    SearchLocalRecFileByAddress(strAddress, q, pOut);
    return 0;
}

bool SearchFrontEndRecords(const std::string& strAddress, int nStreamIndex, int nMedia, int nRecordMode,
                           const CRecTime& tStart, const CRecTime& tEnd, int64_t nMinSize, int64_t nMaxSize,
                           int nPage, long* pTravikId)
{
    CCardQuery q;
    q.nRecType = nRecordMode;
    q.strStart = CardTime(tStart);
    q.strEnd = CardTime(tEnd);
    q.nMedia = nMedia;
    q.nStream = nStreamIndex;
    q.nMinSize = nMinSize;
    q.nMaxSize = nMaxSize;
    q.nPage = nPage;
    const std::string strBody = BuildCardSearchBody(q);
    CTravikCtrl* pCtrl = nullptr;
    long lTravikId = 0;
    {
        std::lock_guard lock(g_csDevInfo);
        for (const _DEV_INFO& d : g_lstDevInfo) {
            // A record without a command channel is passed over, so a later record with the same
            // address can still serve.
            if (d.IPAddr == strAddress && d.pTravikCtrl) {
                pCtrl = d.pTravikCtrl;
                lTravikId = d.lTravikId;
                break;
            }
        }
    }
    if (!pCtrl)
        return false;
    const long nCode = pCtrl->WriteAUXStringEx(lTravikId, "SYSTEM_CONTROL_MESSAGE", 1021, 0, strBody);
    WriteLog(LOG_TRACE, "SearchFrontEndRecords: ReturnCode = %ld, TravikId = %ld", nCode, lTravikId);
    // The id is handed out even when the send failed; it stays unset only when no channel was
    // found.
    if (pTravikId)
        *pTravikId = lTravikId;
    return nCode == 0;
}

bool ParseRelayTime(const char* pszText, size_t nSize, CRecTime* pOut)
{
    std::string s = FixedText(pszText, nSize);
    // Trailing blanks go first; otherwise a date followed by blanks would look like a date with a
    // broken time.
    while (!s.empty() && isspace(static_cast<unsigned char>(s.back())))
        s.pop_back();
    size_t i = 0;
    while (i < s.size() && isspace(static_cast<unsigned char>(s[i])))
        ++i;
    CRecTime t;
    if (!Upto(s, i, 4, &t.nYear) || !Sep(s, i, "-/") || !Upto(s, i, 2, &t.nMonth) || !Sep(s, i, "-/") ||
        !Upto(s, i, 2, &t.nDay))
        return false;
    // The time is optional, but once something follows the date, hours and minutes are required:
    // "2024-05-01 08:30" passes and "2024-05-01 08" does not.
    if (i < s.size()) {
        if (!Sep(s, i, " T") || !Upto(s, i, 2, &t.nHour) || !Sep(s, i, ":") || !Upto(s, i, 2, &t.nMinute))
            return false;
        if (i < s.size() && (!Sep(s, i, ":") || !Upto(s, i, 2, &t.nSecond)))
            return false;
        if (i != s.size())
            return false;
    }
    using namespace std::chrono;
    // The digit counts alone would let month 13 or 2023-02-29 through; ok() checks the month and
    // the day against the calendar, leap years included.
    const year_month_day ymd{year{t.nYear}, month{unsigned(t.nMonth)}, day{unsigned(t.nDay)}};
    if (t.nYear < 1900 || !ymd.ok() || t.nHour > 23 || t.nMinute > 59 || t.nSecond > 59)
        return false;
    *pOut = t;
    return true;
}

bool ConvertSearchRequest(const _WZ_REPLAY_SEARCH_REQ& req, CPlatformSearch* pOut)
{
    // Filled locally and moved out at the end, so a refused request leaves *pOut unchanged.
    CPlatformSearch s;
    if (!SplitDeviceKey(FixedText(req.head.szKey, sizeof req.head.szKey), s.strMac, s.strAddress))
        return false;
    // The request numbers streams differently from the search: 2 becomes 0 (any), 1 stays 1
    // (main), and other values become 2 (sub).
    s.nStream = req.head.nStream == 2 ? 0 : req.head.nStream == 1 ? 1 : 2;
    s.nMedia = req.nMedia == 3 ? 0 : req.nMedia == 1 ? 1 : 2;
    // The request counts kinds from 1: 1 becomes 0 (any) and 4 becomes 3 (motion). A 0 or a 5
    // falls out of range and is searched as any.
    s.nRecordKind = req.nRecordKind - 1;
    if (s.nRecordKind < 0 || s.nRecordKind > 3)
        s.nRecordKind = 0;
    s.nMinSize = req.nMinSize == -2 ? -1 : req.nMinSize;
    s.nMaxSize = req.nMaxSize == -2 ? -1 : req.nMaxSize;
    if (!ParseRelayTime(req.szStart, sizeof req.szStart, &s.tStart) ||
        !ParseRelayTime(req.szEnd, sizeof req.szEnd, &s.tEnd))
        return false;
    *pOut = std::move(s);
    return true;
}

bool BuildLocalAnswer(const std::vector<_REC_FILE_INFO>& files, std::string* pOut)
{
    pOut->clear();
    if (files.empty())
        return false;
    // Each file costs its path, a '?', its length text and a '|': a 20-character path with a
    // 7-character length counts 29. Summing first avoids building a text that would be refused.
    size_t nSum = 0;
    for (const _REC_FILE_INFO& f : files)
        nSum += f.FilePath.size() + 1 + f.FileLength.size() + 1;
    if (nSum >= LOCAL_ANSWER_LIMIT)
        return false;
    return PackRecFileList(files, pOut);
}

bool CheckPlatformRecPath(const _WZ_REPLAY_HEAD& head, const char (&szPath)[WZ_PATH_LEN],
                          const std::string& strLocalMac, std::string* pResolved, std::string* pWhy)
{
    // Returns false itself, so each check below can store its reason and leave in one statement.
    auto refuse = [&](const char* pszWhy) {
        if (pWhy)
            *pWhy = pszWhy;
        return false;
    };
    std::string strMac, strAddress;
    if (!SplitDeviceKey(FixedText(head.szKey, sizeof head.szKey), strMac, strAddress))
        return refuse("no device key");
    if (strLocalMac.empty() || !SameMac(strMac, strLocalMac))
        return refuse("the key names another workstation");
    // Must come before the std::string below, which reads up to a NUL wherever that is.
    if (!memchr(szPath, 0, WZ_PATH_LEN))
        return refuse("the path is not terminated");
    const std::string strPath(szPath);
    if (strPath.empty())
        return refuse("no path");
    std::error_code ec;
    // Resolves links and ".." and fails for a path that does not exist, so the checks below judge
    // the real target and not the name that was sent.
    const fs::path resolved = fs::canonical(strPath, ec);
    if (ec)
        return refuse("no such file");
    if (!fs::is_regular_file(resolved, ec) || ec)
        return refuse("not a regular file");
    // Tested on the resolved name, so a link called x.avi that leads to another kind of file is
    // refused. The comparison is case-sensitive.
    if (resolved.extension() != ".avi")
        return refuse("not a record file");
    // The folders are copied under the lock, so the file system calls below do not hold up other
    // users of the schemes.
    std::vector<std::string> vecRoots;
    {
        std::lock_guard lock(g_csDevInfo);
        for (const auto& p : g_lstRecSchemeInfo)
            if (p)
                for (const std::string* s : {&p->StoragePath1, &p->StoragePath2, &p->StoragePath3})
                    if (!s->empty())
                        vecRoots.push_back(*s);
    }
    for (const std::string& strRoot : vecRoots) {
        // The root is resolved as well, so both sides have the same form when compared; a folder
        // that does not exist yet is no error here. A root that fails is skipped and the others
        // are still tried.
        const fs::path root = fs::weakly_canonical(fs::path(strRoot) / "Record", ec);
        if (ec)
            continue;
        if (IsUnder(resolved, root)) {
            *pResolved = resolved.string();
            return true;
        }
    }
    return refuse("outside the record folders");
}
