#include "foundation/Log.h"

#include "compat/ModuleDir.h"
#include "foundation/DevInfo.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <unordered_map>
#include <vector>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

std::mutex g_mtxLog;
std::string g_szCurUser;

namespace {

constexpr size_t LOG_BUF = 5120;
constexpr size_t PLAIN_BUF = 512;
constexpr unsigned LEVEL_MASK = 0xFF;
// Texts followed at once for folding; beyond this, the oldest are summed up
// and forgotten.
constexpr size_t MAX_FOLDED_TEXTS = 1024;
constexpr int64_t FOLD_SWEEP_MS = 100;
// The first calls of a text within LOG_FOLD_FIRST_MS are written as they
// come (a few alike lines are no flood); only the rest are counted.
constexpr uint64_t FOLD_FIRST_WRITTEN = 3;

// A text written lately: repeats until tStart + nWindowMs are counted, not
// written.
struct SFold {
    int64_t tStart = 0;
    int64_t nWindowMs = LOG_FOLD_FIRST_MS;
    uint64_t nCount = 0;
    int64_t tLast = 0; // the text's last call
    uint64_t nWritten = 1; // calls written in this window
};

// Everything below is guarded by g_mtxLog, except the enabled flag, which
// the writers test before taking the lock.
struct LogState {
    std::atomic<bool> bEnabled{false};
    FILE* pFile = nullptr;
    int64_t nSize = 0;
    std::string strFolder;
    int nSocket = -1;
    int nUdpPort = LOG_UDP_PORT;
    std::unordered_map<std::string, SFold> mapFold;
    int64_t tLastSweep = 0;
    int64_t (*pfnNowMs)() = nullptr;
    int64_t nTotalLimit = LOG_TOTAL_LIMIT;
};

LogState& State()
{
    static LogState s;
    return s;
}

const char* const s_szDay[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const s_szMonth[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

struct tm LocalNow()
{
    time_t t = time(nullptr);
    struct tm tmNow {};
    localtime_r(&t, &tmNow);
    return tmNow;
}

// The first 19 characters of the standard text form of the time, with the
// day of the month always two digits ("Tue Dec 05 09:03:07").
std::string TimeText19(const struct tm& t)
{
    char sz[32];
    snprintf(sz, sizeof sz, "%s %s %02d %02d:%02d:%02d", s_szDay[t.tm_wday % 7], s_szMonth[t.tm_mon % 12],
             t.tm_mday % 100, t.tm_hour % 100, t.tm_min % 100, t.tm_sec % 100);
    return sz;
}

// Cuts a text to at most nMax bytes without splitting a UTF-8 character.
void CutUtf8(std::string& s, size_t nMax)
{
    if (s.size() <= nMax)
        return;
    size_t n = nMax;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80)
        --n;
    s.resize(n);
}

std::string FormatV(size_t nBuf, const char* pszFormat, va_list ap)
{
    std::string s(nBuf, '\0');
    int n = vsnprintf(s.data(), nBuf, pszFormat, ap);
    if (n < 0)
        n = 0;
    s.resize(static_cast<size_t>(n) < nBuf ? static_cast<size_t>(n) : nBuf - 1);
    return s;
}

std::string RotatedName(const std::string& strFolder)
{
    struct tm t = LocalNow();
    char szTime[64];
    snprintf(szTime, sizeof szTime, "%02d-%02d-%02d-%02d-%02d-%02d", (t.tm_year + 1900 - 2000) % 100,
             t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    std::string strBase = strFolder + "clientlog-" + szTime;
    std::string strName = strBase + ".txt";
    // A rotated file of the same second must not be overwritten.
    struct stat st;
    for (int i = 2; ::stat(strName.c_str(), &st) == 0 && i < 1000; ++i)
        strName = strBase + "-" + std::to_string(i) + ".txt";
    return strName;
}

// Deletes the oldest rotated files of the log folder until they and the
// file written now fit the total limit (g_mtxLog held).
void PruneRotated(LogState& s)
{
    struct SRotated {
        int64_t nTime;
        std::string strName;
        int64_t nSize;
    };
    std::vector<SRotated> vec;
    int64_t nTotal = s.nSize;
    if (DIR* pDir = opendir(s.strFolder.c_str())) {
        while (const dirent* e = readdir(pDir)) {
            const std::string strName = e->d_name;
            if (strName.rfind("clientlog-", 0) != 0 || strName.size() < 14 ||
                strName.compare(strName.size() - 4, 4, ".txt") != 0)
                continue;
            struct stat st;
            if (lstat((s.strFolder + strName).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
                continue;
            vec.push_back({static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, strName,
                           static_cast<int64_t>(st.st_size)});
            nTotal += static_cast<int64_t>(st.st_size);
        }
        closedir(pDir);
    }
    std::sort(vec.begin(), vec.end(), [](const SRotated& a, const SRotated& b) {
        return a.nTime != b.nTime ? a.nTime < b.nTime : a.strName < b.strName;
    });
    for (const SRotated& r : vec) {
        if (nTotal <= s.nTotalLimit)
            break;
        if (::unlink((s.strFolder + r.strName).c_str()) == 0)
            nTotal -= r.nSize;
    }
}

// Called with the file closed and g_mtxLog held.
void RotateLogFile(LogState& s)
{
    std::string strCurrent = s.strFolder + "clientlog.txt";
    std::rename(strCurrent.c_str(), RotatedName(s.strFolder).c_str());
    s.pFile = std::fopen(strCurrent.c_str(), "a");
    s.nSize = 0;
    if (s.pFile) {
        std::fseek(s.pFile, 0, SEEK_END);
        long n = std::ftell(s.pFile);
        s.nSize = n > 0 ? n : 0; // a failed rename keeps the old, full file
    }
    PruneRotated(s);
}

void SendUdpCopy(LogState& s, const std::string& strLine)
{
    if (s.nSocket < 0) {
        // Bound to loopback before the first send: an unbound socket would
        // be bound to every address by the kernel, and datagrams from other
        // hosts could queue on it.
        s.nSocket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (s.nSocket < 0)
            return;
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(s.nSocket, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            ::close(s.nSocket);
            s.nSocket = -1;
            return;
        }
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(s.nUdpPort));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ssize_t n = ::sendto(s.nSocket, strLine.data(), strLine.size(), MSG_NOSIGNAL,
                         reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    if (n != static_cast<ssize_t>(strLine.size())) {
        ::shutdown(s.nSocket, SHUT_RDWR);
        ::close(s.nSocket);
        s.nSocket = -1;
    }
}

bool IsSecretName(const std::string& strLowerName)
{
    return strLowerName.find("psw") != std::string::npos || strLowerName.find("pwd") != std::string::npos ||
           strLowerName.find("pass") != std::string::npos;
}

bool IsNameChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

} // namespace

void SetCurUser(const std::string& strUser)
{
    std::lock_guard lock(g_mtxLog);
    g_szCurUser = strUser;
}

std::string GetCurUser()
{
    std::lock_guard lock(g_mtxLog);
    return g_szCurUser;
}

void SetLogUdpPort(int nPort)
{
    std::lock_guard lock(g_mtxLog);
    State().nUdpPort = nPort;
}

void SetLogClock(int64_t (*pfnNowMs)())
{
    std::lock_guard lock(g_mtxLog);
    State().pfnNowMs = pfnNowMs;
    State().mapFold.clear();
    State().tLastSweep = 0;
}

void SetLogTotalLimit(int64_t nBytes)
{
    std::lock_guard lock(g_mtxLog);
    State().nTotalLimit = nBytes;
}

std::string GetLogFolder()
{
    return GetDataRoot() + SafePathComponent(g_strTitle + "-Log") + "/";
}

int OpenLogFile(const std::string& strPath)
{
    LogState& s = State();
    std::lock_guard lock(g_mtxLog);
    if (s.bEnabled)
        return -1;
    FILE* pFile = std::fopen(strPath.c_str(), "a+");
    if (!pFile)
        return -2;
    if (std::fseek(pFile, 0, SEEK_END) != 0) {
        std::fclose(pFile);
        return -4;
    }
    long nPos = std::ftell(pFile);
    if (nPos < 0) {
        std::fclose(pFile);
        return -4;
    }
    s.pFile = pFile;
    s.nSize = nPos;
    size_t nSlash = strPath.rfind('/');
    s.strFolder = nSlash == std::string::npos ? GetModuleDir() : strPath.substr(0, nSlash + 1);
    if (!s.strFolder.empty() && s.strFolder.back() != '/')
        s.strFolder += '/';
    s.mapFold.clear();
    PruneRotated(s);
    s.bEnabled = true;
    return 0;
}

namespace {
void FlushFolds(LogState& s, int64_t tNow, bool bAll);
int64_t FoldNow(const LogState& s);
} // namespace

int CloseLogFile()
{
    LogState& s = State();
    std::lock_guard lock(g_mtxLog);
    if (!s.bEnabled || !s.pFile) {
        s.bEnabled = false;
        return -3;
    }
    // The counts of lines folded so far are not lost.
    FlushFolds(s, FoldNow(s), true);
    std::fclose(s.pFile);
    s.pFile = nullptr;
    s.bEnabled = false;
    return 0;
}

bool IsLogOpen()
{
    return State().bEnabled;
}

namespace {

// The two line forms of the log. A log line ("[VQ2]:<time>  text", at most
// LOG_BUF bytes) is written, the file rotated after it with the user banner,
// and the line sent as a datagram too; a plain line ("yy-mm-dd hh:mm:ss
// text", at most PLAIN_BUF bytes) rotates a full file before it is written
// and stays in the file.
enum class ELineForm { Log, Plain };

std::string PlainHead(const struct tm& t)
{
    char szHead[64];
    snprintf(szHead, sizeof szHead, "%02d-%02d-%02d %02d:%02d:%02d ", (t.tm_year + 1900 - 2000) % 100,
             t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    return szHead;
}

// Writes one line of a text (g_mtxLog held, the log enabled).
void EmitLine(LogState& s, ELineForm eForm, std::string strText)
{
    const bool bPlain = eForm == ELineForm::Plain;
    const size_t nBuf = bPlain ? PLAIN_BUF : LOG_BUF;
    const struct tm tmNow = LocalNow();
    std::string strLine = bPlain ? PlainHead(tmNow) : "[VQ2]:" + TimeText19(tmNow) + "  ";
    CutUtf8(strText, nBuf - 1 - strLine.size() - 1); // the line with its LF fits the buffer
    strLine += strText;
    strLine += '\n';

    if (bPlain && s.pFile && s.nSize >= LOG_ROTATE_SIZE) {
        std::fclose(s.pFile);
        s.pFile = nullptr;
        RotateLogFile(s);
    }
    if (s.pFile) {
        std::fwrite(strLine.data(), 1, strLine.size(), s.pFile);
        s.nSize += static_cast<int64_t>(strLine.size());
        std::fflush(s.pFile);
        if (!bPlain && s.nSize >= LOG_ROTATE_SIZE) {
            std::string strBanner = "================= LOGIN USER : " + g_szCurUser + "=================\n";
            std::fwrite(strBanner.data(), 1, strBanner.size(), s.pFile);
            std::fclose(s.pFile);
            s.pFile = nullptr;
            RotateLogFile(s);
        }
    }
    if (!bPlain)
        SendUdpCopy(s, strLine);
}

int64_t FoldNow(const LogState& s)
{
    if (s.pfnNowMs)
        return s.pfnNowMs();
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The line that stands for the repeats of a text counted in its window.
void EmitSummary(LogState& s, const std::string& strText, const SFold& f, int64_t tNow)
{
    char szTail[96];
    snprintf(szTail, sizeof szTail, " [repeated %llu more times in %lld s]", static_cast<unsigned long long>(f.nCount),
             static_cast<long long>(std::max<int64_t>(1, (tNow - f.tStart + 500) / 1000)));
    std::string strSum = strText;
    CutUtf8(strSum, LOG_BUF - 64 - strlen(szTail));
    EmitLine(s, ELineForm::Log, strSum + szTail);
}

// Texts whose window is over (all of them with bAll): the repeats counted
// are written as one line, and a text that still comes is watched for
// another, longer period; the others are forgotten.
void FlushFolds(LogState& s, int64_t tNow, bool bAll)
{
    s.tLastSweep = tNow;
    for (auto it = s.mapFold.begin(); it != s.mapFold.end();) {
        SFold& f = it->second;
        if (!bAll && tNow - f.tStart < f.nWindowMs) {
            ++it;
            continue;
        }
        if (f.nCount > 0)
            EmitSummary(s, it->first, f, tNow);
        if (f.nCount > 0 && !bAll && tNow - f.tLast < LOG_FOLD_FIRST_MS) {
            f = SFold{tNow, LOG_FOLD_LATER_MS, 0, f.tLast, 0};
            ++it;
        } else {
            it = s.mapFold.erase(it);
        }
    }
}

// True when the text is a repeat to be counted rather than written.
bool FoldRepeat(LogState& s, const std::string& strText)
{
    const int64_t tNow = FoldNow(s);
    if (tNow - s.tLastSweep >= FOLD_SWEEP_MS || tNow < s.tLastSweep)
        FlushFolds(s, tNow, false);
    auto it = s.mapFold.find(strText);
    if (it != s.mapFold.end()) {
        SFold& f = it->second;
        if (tNow - f.tStart < f.nWindowMs) {
            f.tLast = tNow;
            if (f.nWindowMs == LOG_FOLD_FIRST_MS && f.nWritten < FOLD_FIRST_WRITTEN) {
                ++f.nWritten;
                return false;
            }
            ++f.nCount;
            return true;
        }
        if (f.nCount > 0 && tNow - f.tLast < LOG_FOLD_FIRST_MS) {
            // Still coming: the counted ones are written, this one opens
            // the next period.
            EmitSummary(s, it->first, f, tNow);
            f = SFold{tNow, LOG_FOLD_LATER_MS, 1, tNow, 0};
            return true;
        }
        if (f.nCount > 0)
            EmitSummary(s, it->first, f, tNow);
        s.mapFold.erase(it);
    }
    if (s.mapFold.size() >= MAX_FOLDED_TEXTS)
        FlushFolds(s, tNow, true);
    s.mapFold.emplace(strText, SFold{tNow, LOG_FOLD_FIRST_MS, 0, tNow, 1});
    return false;
}

void WriteLineV(ELineForm eForm, int nLevel, const char* pszFormat, va_list ap)
{
    LogState& s = State();
    if (!s.bEnabled)
        return;
    if ((static_cast<unsigned>(nLevel) & LEVEL_MASK) == 0)
        return;

    std::lock_guard lock(g_mtxLog);
    if (!s.bEnabled)
        return;
    const size_t nBuf = eForm == ELineForm::Plain ? PLAIN_BUF : LOG_BUF;
    std::string strText = MaskSecrets(FormatV(nBuf, pszFormat, ap));
    if (eForm == ELineForm::Log && FoldRepeat(s, strText))
        return;
    EmitLine(s, eForm, std::move(strText));
}

} // namespace

void WriteLog(int nLevel, const char* pszFormat, ...)
{
    va_list ap;
    va_start(ap, pszFormat);
    WriteLineV(ELineForm::Log, nLevel, pszFormat, ap);
    va_end(ap);
}

void WriteLogPlain(int nLevel, const char* pszFormat, ...)
{
    va_list ap;
    va_start(ap, pszFormat);
    WriteLineV(ELineForm::Plain, nLevel, pszFormat, ap);
    va_end(ap);
}

std::string MaskSecrets(const std::string& strText)
{
    std::string s = strText;

    // scheme://user:password@host -> scheme://***@host. The host follows
    // the last '@' before the path: a typed password may hold an '@' too.
    for (size_t nPos = s.find("://"); nPos != std::string::npos; nPos = s.find("://", nPos + 3)) {
        const size_t nStart = nPos + 3;
        size_t nAt = std::string::npos;
        for (size_t n = nStart; n < s.size() && s[n] != '/' && !std::isspace(static_cast<unsigned char>(s[n])); ++n)
            if (s[n] == '@')
                nAt = n;
        if (nAt != std::string::npos && nAt > nStart)
            s.replace(nStart, nAt - nStart, "***");
    }

    std::string strLower = s;
    for (char& c : strLower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        // <LoginPsw>secret</LoginPsw>
        if (s[i] == '<' && i + 1 < s.size() && s[i + 1] != '/') {
            size_t nNameEnd = i + 1;
            while (nNameEnd < s.size() && IsNameChar(s[nNameEnd]))
                ++nNameEnd;
            if (nNameEnd < s.size() && s[nNameEnd] == '>' && IsSecretName(strLower.substr(i + 1, nNameEnd - i - 1))) {
                size_t nClose = s.find("</", nNameEnd);
                if (nClose != std::string::npos) {
                    out.append(s, i, nNameEnd + 1 - i);
                    out += "***";
                    i = nClose;
                    continue;
                }
            }
        }
        // name=value or name:value
        if (IsNameChar(s[i]) && (i == 0 || !IsNameChar(s[i - 1]))) {
            size_t nNameEnd = i;
            while (nNameEnd < s.size() && IsNameChar(s[nNameEnd]))
                ++nNameEnd;
            if (nNameEnd < s.size() && (s[nNameEnd] == '=' || s[nNameEnd] == ':') &&
                IsSecretName(strLower.substr(i, nNameEnd - i))) {
                size_t nValue = nNameEnd + 1;
                if (nValue < s.size() && s[nValue] == ' ')
                    ++nValue;
                size_t nValueEnd = nValue;
                while (nValueEnd < s.size() && !std::isspace(static_cast<unsigned char>(s[nValueEnd])) &&
                       s[nValueEnd] != ',' && s[nValueEnd] != ';' && s[nValueEnd] != '&' && s[nValueEnd] != '<')
                    ++nValueEnd;
                out.append(s, i, nValue - i);
                if (nValueEnd > nValue)
                    out += "***";
                i = nValueEnd;
                continue;
            }
            out.append(s, i, nNameEnd - i);
            i = nNameEnd;
            continue;
        }
        out += s[i++];
    }
    return out;
}
