/*
 * Tests the crash report by letting real processes die: a forked child installs the report and
 * then faults, aborts or is sent a signal, while the parent waits for it and reads the file it
 * left. The child writes one byte to a pipe once its report is set up, and the parent signals only
 * after reading it. Each crash test uses its own temporary folder, so the blocks it counts are its
 * own. The report's path and date line are checked directly, without a crash.
 */
#include "foundation/CrashReport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <regex>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Moves on by one character after each hit, so overlapping hits count too: "aa" is found twice in
// "aaa".
size_t CountOf(const std::string& strText, const std::string& strPart)
{
    size_t n = 0;
    for (size_t nPos = strText.find(strPart); nPos != std::string::npos; nPos = strText.find(strPart, nPos + 1))
        ++n;
    return n;
}

// Runs fnChild in a forked child that has installed a crash report writing
// to strReport; the child must die by a signal. Returns that signal (0 when
// it exited otherwise). With bKillFromParent the parent sends SIGSEGV once
// the child is ready.
template <typename Fn>
int RunCrashingChild(const std::string& strReport, Fn fnChild, bool bKillFromParent = false)
{
    int fds[2];
    if (pipe(fds) != 0)
        return 0;
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        rlimit rl{0, 0};
        setrlimit(RLIMIT_CORE, &rl); // no core file from the re-raised signal
        // Created after the fork, so the test program itself keeps its own signal handling.
        CCrashReport report;
        report.SetReportPath(strReport);
        char c = 1;
        // Sent only once the report is in place; a signal arriving earlier would kill the child
        // without a report.
        if (write(fds[1], &c, 1) != 1)
            _exit(3);
        fnChild();
        // Reached only if fnChild returns. _exit skips the exit handlers inherited from the test
        // program, and the caller gets 0.
        _exit(2);
    }
    // With the parent's write end closed, a child that dies early makes the read below return 0
    // instead of blocking forever.
    close(fds[1]);
    char c = 0;
    bool bReady = read(fds[0], &c, 1) == 1;
    close(fds[0]);
    if (bReady && bKillFromParent)
        kill(pid, SIGSEGV);
    int nStatus = 0;
    waitpid(pid, &nStatus, 0);
    return WIFSIGNALED(nStatus) ? WTERMSIG(nStatus) : 0;
}

TEST(CrashReportTest, ReportPathNeverNamesTheExecutable)
{
    struct Case {
        const char* pszExe;
        const char* pszReport;
    } cases[] = {
        {"/opt/vq/VQ", "/m/VQ.RPT"},
        {"/opt/vq/VQ.exe", "/m/VQ.RPT"},
        {"/opt/vq/vq.bin", "/m/vq.RPT"},
        {"/opt/vq/vq.so", "/m/vq.so.RPT"}, // an extension of two characters stays
        {"/opt/v.q/VQ", "/m/VQ.RPT"},      // a dot in a folder is no extension
        {"", "/m/VQ.RPT"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CCrashReport::MakeReportPath(c.pszExe, "/m/"), c.pszReport) << c.pszExe;
}

TEST(CrashReportTest, DateLinePadsWithBlanksAndKeepsTheCodePage)
{
    char sz[64];
    // Values below 10 take a blank in front, not a zero: 9, 7, 3 gives " 9: 7: 3".
    size_t n = CCrashReport::FormatDateLine(2026, 3, 5, 9, 7, 3, sz);
    EXPECT_EQ(std::string(sz, n), "2026\xC4\xEA 3\xD4\xC2 5\xC8\xD5  9: 7: 3");
    n = CCrashReport::FormatDateLine(2026, 12, 31, 23, 59, 59, sz);
    // The literals are split because a hex escape would swallow the digits after it.
    EXPECT_EQ(std::string(sz, n), "2026\xC4\xEA" "12\xD4\xC2" "31\xC8\xD5 23:59:59");
}

TEST(CrashReportTest, FaultsAreAppendedOneBlockEach)
{
    CTempDir dir;
    std::string strReport = dir.File("VQ.RPT");
    // A page without access: a fault that the sanitizers do not intercept
    // before the signal.
    void* pPage = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(pPage, MAP_FAILED);
    // Mapped before the fork, so the child faults at the same address the parent looks for later.
    // volatile keeps the store from being optimized away.
    auto fnFault = [pPage] { *static_cast<volatile int*>(pPage) = 1; };
    EXPECT_EQ(RunCrashingChild(strReport, fnFault), SIGSEGV);
    munmap(pPage, 4096);
    EXPECT_EQ(RunCrashingChild(strReport, [] { std::abort(); }), SIGABRT);
    std::string strText = ReadFileText(strReport);
    // Two lines per block and two crashes, so the second child appended to the first one's report.
    EXPECT_EQ(CountOf(strText, "//=====================================================\r\n"), 4u);
    EXPECT_EQ(CountOf(strText, "Call stack:\r\n"), 2u);
    // ACCERR because the page is mapped but forbids access; an unmapped address would give
    // SEGV_MAPERR.
    EXPECT_NE(strText.find("Exception code: 0000000B SIGSEGV (SEGV_ACCERR)\r\n"), std::string::npos) << strText;
    char szAccess[64];
    snprintf(szAccess, sizeof szAccess, "Access address: 0x%016llX\r\n",
             static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(pPage)));
    EXPECT_NE(strText.find(szAccess), std::string::npos);
    EXPECT_NE(strText.find("Exception code: 00000006 SIGABRT"), std::string::npos);
    // The faulting instruction lies in this test program's own code.
    std::regex reFault(R"(Fault address:  [0-9A-F]{8} [0-9A-F]{2}:[0-9A-F]{8} /[^\r\n]*test_foundation\r\n)");
    EXPECT_TRUE(std::regex_search(strText, reFault)) << strText;
    EXPECT_EQ(strText.substr(strText.size() - 2), "\r\n");
}

TEST(CrashReportTest, ChildKilledWithSigsegvLeavesCompleteReport)
{
    CTempDir dir;
    std::string strReport = dir.File("VQ.RPT");
    int nSignal = RunCrashingChild(
        strReport,
        [] {
            // Keeps the child alive until the parent's signal ends it.
            for (;;)
                pause();
        },
        true);
    EXPECT_EQ(nSignal, SIGSEGV);
    std::string strText = ReadFileText(strReport);
    // Must match the whole file, so exactly one block is allowed. SI_USER marks a signal sent by
    // kill, and such a block has no access address line. Call stack lines end in a bare line feed,
    // the others in CR LF.
    std::regex reBlock("^//={53}\r\n"
                       "\\d{4}\xC4\xEA[ \\d]\\d\xD4\xC2[ \\d]\\d\xC8\xD5 [ \\d]\\d:[ \\d]\\d:[ \\d]\\d\r\n"
                       "//={53}\r\n"
                       "Exception code: 0000000B SIGSEGV \\(SI_USER\\)\r\n"
                       "Fault address:  [0-9A-F]{8}[^\r\n]*\r\n"
                       "Full address:   0x[0-9A-F]{16}\r\n"
                       "Thread: \\d+\r\n"
                       "Call stack:\r\n"
                       "(.+\n)+"
                       "\r\n$");
    EXPECT_TRUE(std::regex_match(strText, reBlock)) << strText;
}

} // namespace
