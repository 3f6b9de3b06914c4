// CCrashReport: a short report of a fatal signal, appended to a text file
// beside the executable, after which the process ends with the signal's
// default action (no hang, no dialog).
//
// The report path is GetModuleDir() + the executable's name with its
// extension replaced by "RPT" ("VQ.RPT" for the program VQ); a name without
// an extension of three or more characters gets ".RPT" appended, so the
// report never lands on the executable itself.
//
// One block per crash (8-bit text, CR LF line ends, the date characters in
// the GB2312 code page as the client's other reports have them):
//   //=====================================================
//   2026年 3月 5日  9: 7: 3
//   //=====================================================
//   Exception code: 0000000B SIGSEGV (SEGV_MAPERR)
//   Fault address:  5555A0C3 02:000010C3 /opt/vq/VQ
//   Full address:   0x00005555A0C3B0C3
//   Access address: 0x0000000000000000
//   Thread: 12345
//   Call stack:
//   <one line per frame>
//   (blank line)
// "Fault address" gives the instruction address (low 32 bits), the 1-based
// number of the module's mapping that holds it and the offset in that
// mapping, and the module's path; when no module holds the address the line
// says so instead.
//
// The handler uses only async-signal-safe calls (open, read, write, flock,
// fsync, close, time, sigaction, raise, backtrace_symbols_fd after backtrace
// was called once while installing). The first thread that crashes writes
// the report; a second one waits for the first to end the process. Fatal
// signals: SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT. The handler runs on an
// alternate stack for the thread that installed it, so a stack overflow of
// that thread is reported too.
//
// The process-wide instance g_crashReport lives in its own translation unit
// (CrashReportGlobal.cpp): the program pulls it in by referring to it (for
// instance g_crashReport.GetReportPath() in main), so test programs that
// link the foundation library keep their own signal handling.
#pragma once

#include <csignal>
#include <string>

class CCrashReport {
public:
    CCrashReport();
    ~CCrashReport();

    CCrashReport(const CCrashReport&) = delete;
    CCrashReport& operator=(const CCrashReport&) = delete;

    // Replaces the report path (at most REPORT_PATH_MAX - 1 bytes; a longer
    // one is refused and false returned).
    bool SetReportPath(const std::string& strPath);
    const char* GetReportPath() const { return m_szReportPath; }

    // "SIGSEGV" and the like; "SIGNAL" for others.
    static const char* GetExceptionName(int nSignal);
    // The si_code of a fatal signal by name ("SEGV_MAPERR"), "" when none.
    static const char* GetSignalCodeName(int nSignal, int nCode);
    // The report path for an executable path and the module folder.
    static std::string MakeReportPath(const std::string& strExePath, const std::string& strModuleDir);
    // The date line without its CR LF into out (at least 40 bytes), the
    // fields blank-padded. Returns its length.
    static size_t FormatDateLine(int nYear, int nMonth, int nDay, int nHour, int nMinute, int nSecond,
                                 char* pszOut);

    static constexpr size_t REPORT_PATH_MAX = 4096;

private:
    static void SignalHandler(int nSignal, siginfo_t* pInfo, void* pContext);
    void WriteReport(int fd, int nSignal, const siginfo_t* pInfo, const void* pContext);

    static constexpr int SIGNAL_COUNT = 5;
    struct sigaction m_oldActions[SIGNAL_COUNT];
    char m_szReportPath[REPORT_PATH_MAX] = {};
    long m_lUtcOffset = 0; // seconds east of UTC, taken when installed
    void* m_pAltStack = nullptr;
    bool m_bInstalled = false;
};

extern CCrashReport g_crashReport;
