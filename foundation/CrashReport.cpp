/*
 * Installs handlers for fatal signals and, when one arrives, appends a text report to a file
 * before letting the process end by the signal's default action. The constructor does in advance
 * what a handler must not do: it builds the path, reads the time zone offset, loads the unwinder
 * and allocates a separate stack. SignalHandler then finds the object through s_pActive, opens the
 * file and hands the descriptor to WriteReport, which collects text in a fixed buffer and writes
 * it with plain system calls. Code reached from the handler must stay free of heap allocation,
 * locks and stdio.
 */
#include "foundation/CrashReport.h"

#include "compat/ModuleDir.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

namespace {

// Entry i pairs with m_oldActions[i], which is how the destructor gives each signal its former
// action back. SIGNAL_COUNT bounds both loops, so it has to change together with this list.
constexpr int s_nSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr const char* SEPARATOR = "//=====================================================\r\n";
// Must hold everything the handler puts on the stack: GetLogicalAddress alone has over 12 KB of
// local buffers, and the backtrace calls come on top.
constexpr size_t ALT_STACK_SIZE = 256 * 1024;

CCrashReport* s_pActive = nullptr; // the installed instance
// Set by the first thread that enters the handler and not cleared again, so a process writes at
// most one report.
std::atomic<int> s_nReporting{0};

// Bounded text building without the C library's formatting (not
// async-signal-safe). Output that does not fit is cut.
class CLineWriter {
public:
    explicit CLineWriter(int fd) : m_fd(fd) {}
    ~CLineWriter() { Flush(); }

    CLineWriter& Str(const char* psz)
    {
        while (psz && *psz)
            Put(*psz++);
        return *this;
    }
    CLineWriter& Bytes(const char* p, size_t n)
    {
        for (size_t i = 0; i < n; ++i)
            Put(p[i]);
        return *this;
    }
    // Decimal, right-aligned in nWidth with blanks.
    CLineWriter& Dec(long long nValue, int nWidth = 0)
    {
        char sz[24];
        int n = 0;
        bool bNeg = nValue < 0;
        // Negating in unsigned arithmetic also works for the smallest long long, whose positive
        // value does not fit the signed type.
        unsigned long long u = bNeg ? 0ull - static_cast<unsigned long long>(nValue) : static_cast<unsigned long long>(nValue);
        do {
            sz[n++] = static_cast<char>('0' + u % 10);
            u /= 10;
        } while (u && n < 22);
        if (bNeg)
            sz[n++] = '-';
        // The sign already counts towards the width: -5 in width 4 becomes two blanks and "-5". A
        // number wider than nWidth is written in full.
        for (int i = n; i < nWidth; ++i)
            Put(' ');
        while (n > 0)
            Put(sz[--n]);
        return *this;
    }
    // Upper-case hexadecimal, exactly nDigits digits (zero-padded, cut to
    // the low digits).
    CLineWriter& Hex(unsigned long long nValue, int nDigits)
    {
        for (int i = nDigits - 1; i >= 0; --i)
            Put("0123456789ABCDEF"[(nValue >> (4 * i)) & 0xF]);
        return *this;
    }
    void Flush()
    {
        size_t nDone = 0;
        while (nDone < m_nUsed) {
            ssize_t n = ::write(m_fd, m_buf + nDone, m_nUsed - nDone);
            // A write interrupted by a signal is repeated. After another error the rest of the
            // buffer is dropped, because Put relies on an empty buffer after a flush and the
            // handler must not loop forever.
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            nDone += static_cast<size_t>(n);
        }
        m_nUsed = 0;
    }

private:
    void Put(char c)
    {
        if (m_nUsed == sizeof m_buf)
            Flush();
        m_buf[m_nUsed++] = c;
    }
    int m_fd;
    char m_buf[1024];
    size_t m_nUsed = 0;
};

// Reads hex digits and leaves p on the first character that is not one, so the caller can check
// the separator itself: "7f00-" stops at the dash. False when there was no digit; there is no
// check for overflow.
bool ParseHex(const char*& p, uintptr_t& nValue)
{
    nValue = 0;
    const char* pStart = p;
    for (;; ++p) {
        char c = *p;
        int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
        if (d < 0)
            break;
        nValue = (nValue << 4) | static_cast<uintptr_t>(d);
    }
    return p != pStart;
}

// Finds the mapping of /proc/self/maps that holds the address. The module
// is the mapped file; its mappings are numbered from 1 in the order of the
// maps. False when no file-backed mapping holds it.
bool GetLogicalAddress(uintptr_t nAddr, char* pszModule, size_t nModule, unsigned& nSection, uintptr_t& nOffset)
{
    int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Lines are put together here because a read may end in the middle of one. Characters beyond
    // the buffer are dropped up to the next LF, so an overlong path is cut but the line still
    // parses.
    char szLine[4352];
    size_t nLine = 0;
    char szPrevPath[4096] = {};
    unsigned nIndex = 0;
    bool bFound = false;
    char chunk[4096];
    bool bEof = false;
    while (!bFound && !bEof) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            bEof = true;
            n = 0;
            if (nLine == 0)
                break;
            chunk[n++] = '\n'; // the last line without its LF
        }
        for (ssize_t i = 0; i < n && !bFound; ++i) {
            if (chunk[i] != '\n') {
                if (nLine < sizeof szLine - 1)
                    szLine[nLine++] = chunk[i];
                continue;
            }
            szLine[nLine] = '\0';
            nLine = 0;
            // start-end perms offset dev inode path
            const char* p = szLine;
            uintptr_t nStart = 0, nEnd = 0;
            if (!ParseHex(p, nStart) || *p++ != '-' || !ParseHex(p, nEnd))
                continue;
            for (int nField = 0; nField < 4 && *p; ++nField) {
                while (*p == ' ')
                    ++p;
                while (*p && *p != ' ')
                    ++p;
            }
            while (*p == ' ')
                ++p;
            const char* pszPath = p;
            // Counts neighbouring lines with the same path; a different path, even an empty one,
            // starts again at 1. This has to run before the address test, or the mappings that do
            // not match would go uncounted.
            if (std::strcmp(pszPath, szPrevPath) == 0) {
                ++nIndex;
            } else {
                nIndex = 1;
                size_t nCopy = std::strlen(pszPath);
                if (nCopy >= sizeof szPrevPath)
                    nCopy = sizeof szPrevPath - 1;
                std::memcpy(szPrevPath, pszPath, nCopy);
                szPrevPath[nCopy] = '\0';
            }
            if (nAddr < nStart || nAddr >= nEnd)
                continue;
            if (*pszPath != '/')
                break; // anonymous memory, the stack or the like: no module
            size_t nCopy = std::strlen(pszPath);
            if (nCopy >= nModule)
                nCopy = nModule - 1;
            std::memcpy(pszModule, pszPath, nCopy);
            pszModule[nCopy] = '\0';
            nSection = nIndex;
            // Relative to the start of this mapping, not to the file. If a file's second mapping
            // is 00401000-00402000, address 0x401234 gives section 2 and offset 0x234.
            nOffset = nAddr - nStart;
            bFound = true;
        }
    }
    ::close(fd);
    return bFound;
}

// Takes the program counter the kernel saved when the signal interrupted the thread. Returns 0
// without a context or on another processor, and WriteReport then skips the module lookup.
uintptr_t InstructionAddress(const void* pContext)
{
    if (!pContext)
        return 0;
    const auto* pUc = static_cast<const ucontext_t*>(pContext);
#if defined(__x86_64__)
    return static_cast<uintptr_t>(pUc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return static_cast<uintptr_t>(pUc->uc_mcontext.pc);
#elif defined(__i386__)
    return static_cast<uintptr_t>(pUc->uc_mcontext.gregs[REG_EIP]);
#else
    (void)pUc;
    return 0;
#endif
}

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void CivilFromDays(long long z, int& nYear, int& nMonth, int& nDay)
{
    // Moves day 0 to 1 March of year 0, so that a leap day falls at the end of the counted year.
    // Day 0 of 1970 becomes 719468: era 4, year 369 of it, day 306, month index 10, which turns
    // into January, and the year 1969 is raised to 1970.
    z += 719468;
    // Rounds down for negative values too, which keeps doe within 0 to 146096, the days of a
    // 400-year cycle.
    long long era = (z >= 0 ? z : z - 146096) / 146097;
    long long doe = z - era * 146097;
    long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long long y = yoe + era * 400;
    long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    long long mp = (5 * doy + 2) / 153;
    nDay = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    nMonth = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    nYear = static_cast<int>(y + (nMonth <= 2 ? 1 : 0));
}

} // namespace

CCrashReport::CCrashReport()
{
    std::string strPath = MakeReportPath(GetModuleFilePath(), GetModuleDir());
    SetReportPath(strPath);

    // localtime_r may take locks and read zone files, so the offset is fetched here. Reports use
    // the offset that held at construction.
    time_t t = time(nullptr);
    struct tm tmNow {};
    localtime_r(&t, &tmNow);
    m_lUtcOffset = tmNow.tm_gmtoff;

    // backtrace() loads its unwinder on first use, which may allocate; do
    // that now rather than inside the handler.
    void* frames[4];
    backtrace(frames, 4);

    if (s_pActive)
        return; // one handler per process; a second object only formats
    // A stack overflow leaves no room to run a handler on the normal stack. If the allocation or
    // sigaltstack fails, the handlers are still installed and run on the stack of the interrupted
    // thread. The setting applies to the calling thread only.
    m_pAltStack = std::malloc(ALT_STACK_SIZE);
    if (m_pAltStack) {
        stack_t ss{};
        ss.ss_sp = m_pAltStack;
        ss.ss_size = ALT_STACK_SIZE;
        ss.ss_flags = 0;
        if (sigaltstack(&ss, nullptr) != 0) {
            std::free(m_pAltStack);
            m_pAltStack = nullptr;
        }
    }
    struct sigaction sa {};
    sa.sa_sigaction = &CCrashReport::SignalHandler;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    // No other signal is blocked while the handler runs; the one being handled is blocked by
    // default.
    sigemptyset(&sa.sa_mask);
    for (int i = 0; i < SIGNAL_COUNT; ++i)
        sigaction(s_nSignals[i], &sa, &m_oldActions[i]);
    s_pActive = this;
    m_bInstalled = true;
}

CCrashReport::~CCrashReport()
{
    if (!m_bInstalled)
        return;
    // The former actions come back first, so that no new signal can enter the handler once
    // s_pActive is cleared and its stack is freed.
    for (int i = 0; i < SIGNAL_COUNT; ++i)
        sigaction(s_nSignals[i], &m_oldActions[i], nullptr);
    s_pActive = nullptr;
    if (m_pAltStack) {
        // The kernel must let go of the memory before it is freed.
        stack_t ss{};
        ss.ss_flags = SS_DISABLE;
        sigaltstack(&ss, nullptr);
        std::free(m_pAltStack);
    }
}

// Copies the path into a fixed member so that the handler needs no std::string. An empty path, or
// one without room for the NUL, is refused and the former path stays.
bool CCrashReport::SetReportPath(const std::string& strPath)
{
    if (strPath.empty() || strPath.size() >= REPORT_PATH_MAX)
        return false;
    std::memcpy(m_szReportPath, strPath.c_str(), strPath.size() + 1);
    return true;
}

std::string CCrashReport::MakeReportPath(const std::string& strExePath, const std::string& strModuleDir)
{
    size_t nSlash = strExePath.rfind('/');
    std::string strName = nSlash == std::string::npos ? strExePath : strExePath.substr(nSlash + 1);
    if (strName.empty())
        strName = "VQ";
    size_t nDot = strName.rfind('.');
    // Only an ending of more than two characters is replaced: "client.exe" gives "client.RPT", but
    // "tool.so" gives "tool.so.RPT". A leading dot does not count as the start of an ending.
    if (nDot != std::string::npos && nDot > 0 && strName.size() - nDot - 1 > 2)
        strName = strName.substr(0, nDot + 1) + "RPT";
    else
        strName += ".RPT";
    // Joined without a separator, so strModuleDir must end with a slash.
    return strModuleDir + strName;
}

const char* CCrashReport::GetExceptionName(int nSignal)
{
    switch (nSignal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGFPE:
        return "SIGFPE";
    case SIGILL:
        return "SIGILL";
    case SIGABRT:
        return "SIGABRT";
    case SIGTRAP:
        return "SIGTRAP";
    case SIGSYS:
        return "SIGSYS";
    default:
        return "SIGNAL";
    }
}

const char* CCrashReport::GetSignalCodeName(int nSignal, int nCode)
{
    // These codes tell how a signal was sent and can come with any signal, so they are tested
    // first. The others repeat their numbers between signals: 1 is SEGV_MAPERR for SIGSEGV but
    // FPE_INTDIV for SIGFPE. An unknown code gives an empty text, and WriteReport then leaves out
    // the brackets.
    if (nCode == SI_USER)
        return "SI_USER";
    if (nCode == SI_TKILL)
        return "SI_TKILL";
    if (nCode == SI_QUEUE)
        return "SI_QUEUE";
    switch (nSignal) {
    case SIGSEGV:
        return nCode == SEGV_MAPERR ? "SEGV_MAPERR" : nCode == SEGV_ACCERR ? "SEGV_ACCERR" : "";
    case SIGBUS:
        return nCode == BUS_ADRALN ? "BUS_ADRALN" : nCode == BUS_ADRERR ? "BUS_ADRERR" : nCode == BUS_OBJERR ? "BUS_OBJERR" : "";
    case SIGFPE:
        switch (nCode) {
        case FPE_INTDIV:
            return "FPE_INTDIV";
        case FPE_INTOVF:
            return "FPE_INTOVF";
        case FPE_FLTDIV:
            return "FPE_FLTDIV";
        case FPE_FLTOVF:
            return "FPE_FLTOVF";
        case FPE_FLTUND:
            return "FPE_FLTUND";
        case FPE_FLTRES:
            return "FPE_FLTRES";
        case FPE_FLTINV:
            return "FPE_FLTINV";
        case FPE_FLTSUB:
            return "FPE_FLTSUB";
        }
        return "";
    case SIGILL:
        switch (nCode) {
        case ILL_ILLOPC:
            return "ILL_ILLOPC";
        case ILL_ILLOPN:
            return "ILL_ILLOPN";
        case ILL_ILLADR:
            return "ILL_ILLADR";
        case ILL_PRVOPC:
            return "ILL_PRVOPC";
        }
        return "";
    }
    return "";
}

// Returns the length without the NUL. With a four-digit year and two-digit fields the text takes
// 23 bytes, so pszOut needs at least 24.
size_t CCrashReport::FormatDateLine(int nYear, int nMonth, int nDay, int nHour, int nMinute, int nSecond,
                                    char* pszOut)
{
    // Formatted by hand: the handler cannot use snprintf. "%4d年%2d月%2d日 %2d:%2d:%2d" with the GB2312 codes.
    size_t n = 0;
    // Digits are produced from the lowest up and then copied in reverse. Blanks fill the width, so
    // March is " 3"; a negative value is written as 0.
    auto dec = [&](int v, int nWidth) {
        char sz[12];
        int k = 0;
        unsigned u = v < 0 ? 0u : static_cast<unsigned>(v);
        do {
            sz[k++] = static_cast<char>('0' + u % 10);
            u /= 10;
        } while (u && k < 10);
        for (int i = k; i < nWidth; ++i)
            pszOut[n++] = ' ';
        while (k > 0)
            pszOut[n++] = sz[--k];
    };
    auto str = [&](const char* p) {
        while (*p)
            pszOut[n++] = *p++;
    };
    dec(nYear, 4);
    str("\xC4\xEA"); // 年
    dec(nMonth, 2);
    str("\xD4\xC2"); // 月
    dec(nDay, 2);
    str("\xC8\xD5 "); // 日
    dec(nHour, 2);
    str(":");
    dec(nMinute, 2);
    str(":");
    dec(nSecond, 2);
    pszOut[n] = '\0';
    return n;
}

void CCrashReport::WriteReport(int fd, int nSignal, const siginfo_t* pInfo, const void* pContext)
{
    CLineWriter out(fd);
    out.Str(SEPARATOR);

    long long t = static_cast<long long>(time(nullptr)) + m_lUtcOffset;
    // Rounds down before 1970 as well: t = -1 gives day -1 and second 86399, that is 23:59:59 of
    // the day before.
    long long nDays = t >= 0 ? t / 86400 : -((-t + 86399) / 86400);
    long long nSecs = t - nDays * 86400;
    int nYear, nMonth, nDay;
    CivilFromDays(nDays, nYear, nMonth, nDay);
    char szDate[64];
    size_t nDate = FormatDateLine(nYear, nMonth, nDay, static_cast<int>(nSecs / 3600),
                                  static_cast<int>(nSecs / 60 % 60), static_cast<int>(nSecs % 60), szDate);
    out.Bytes(szDate, nDate).Str("\r\n");
    out.Str(SEPARATOR);

    int nCode = pInfo ? pInfo->si_code : 0;
    out.Str("Exception code: ").Hex(static_cast<unsigned>(nSignal), 8).Str(" ").Str(GetExceptionName(nSignal));
    const char* pszCode = GetSignalCodeName(nSignal, nCode);
    if (*pszCode)
        out.Str(" (").Str(pszCode).Str(")");
    out.Str("\r\n");

    uintptr_t nPc = InstructionAddress(pContext);
    char szModule[1024];
    unsigned nSection = 0;
    uintptr_t nOffset = 0;
    // Eight digits show only the low 32 bits of a 64-bit address; the next line of the report
    // gives it whole.
    out.Str("Fault address:  ").Hex(nPc, 8);
    if (nPc && GetLogicalAddress(nPc, szModule, sizeof szModule, nSection, nOffset))
        out.Str(" ").Hex(nSection, 2).Str(":").Hex(nOffset, 8).Str(" ").Str(szModule);
    else
        out.Str(" (no module holds this address)");
    out.Str("\r\n");
    out.Str("Full address:   0x").Hex(nPc, 16).Str("\r\n");
    // A positive code means that the kernel raised the signal. For one sent by a process, si_addr
    // does not describe a memory access.
    if (pInfo && (nSignal == SIGSEGV || nSignal == SIGBUS) && nCode > 0)
        out.Str("Access address: 0x").Hex(reinterpret_cast<uintptr_t>(pInfo->si_addr), 16).Str("\r\n");
    out.Str("Thread: ").Dec(static_cast<long long>(::syscall(SYS_gettid))).Str("\r\n");
    out.Str("Call stack:\r\n");
    // backtrace_symbols_fd writes straight to the descriptor, so the buffered text has to go out
    // first or it would land after the stack. That function is used because, unlike
    // backtrace_symbols, it does not call malloc.
    out.Flush();

    void* frames[64];
    int nFrames = backtrace(frames, 64);
    backtrace_symbols_fd(frames, nFrames, fd);

    out.Str("\r\n");
    out.Flush();
}

void CCrashReport::SignalHandler(int nSignal, siginfo_t* pInfo, void* pContext)
{
    int nErrno = errno;
    if (s_nReporting.exchange(1) != 0) {
        // Another thread is writing its report and will end the process.
        for (;;)
            ::pause();
    }
    // Null when a signal arrives after its handler was installed but before the constructor
    // finished. The report is skipped then, and the process still ends below.
    CCrashReport* pThis = s_pActive;
    if (pThis && pThis->m_szReportPath[0]) {
        // Appending keeps the reports of earlier crashes in the file.
        int fd = ::open(pThis->m_szReportPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd >= 0) {
            // Another process writing the same report keeps it to itself.
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                pThis->WriteReport(fd, nSignal, pInfo, pContext);
                ::fsync(fd);
            }
            ::close(fd);
        }
    }
    errno = nErrno;
    // End with the default action: the raised signal is delivered once this
    // handler returns (it stays blocked until then), and a fault that
    // repeats on return meets the default action too.
    struct sigaction sa {};
    // The default action must be in place before raise; otherwise the signal would enter this
    // handler again and wait forever in the pause loop above.
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    sigaction(nSignal, &sa, nullptr);
    ::raise(nSignal);
}
