#include "compat/AbruptExit.h"
#include "compat/AtomicFile.h"
#include "compat/CodePage.h"
#include "compat/JobThread.h"
#include "compat/ModuleDir.h"
#include "compat/Post.h"
#include "compat/SendAll.h"
#include "compat/UiThread.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <vector>
#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// "摄像头" (camera) in UTF-8 and in GB2312.
const std::string kCameraUtf8 = "\xE6\x91\x84\xE5\x83\x8F\xE5\xA4\xB4";
const std::string kCameraGb = "\xC9\xE3\xCF\xF1\xCD\xB7";

TEST(CodePage, RoundTripsChineseText)
{
    EXPECT_EQ(Utf8ToGb(kCameraUtf8), kCameraGb);
    EXPECT_EQ(GbToUtf8(kCameraGb), kCameraUtf8);
    EXPECT_EQ(Utf8ToGb("abc"), "abc");
    EXPECT_EQ(GbByteLength(kCameraUtf8 + "1"), 7u);
}

TEST(CodePage, BadBytesBecomeQuestionMarks)
{
    // A lone lead byte at the end and an invalid pair.
    EXPECT_EQ(GbToUtf8("ab\xC9"), "ab?");
    EXPECT_EQ(Utf8ToGb("a\xFF" "b"), "a?b");
}

TEST(CodePage, CutKeepsWholeCharactersWithinTheField)
{
    struct Case {
        std::string in;
        size_t nWidth;
        std::string out;
    } cases[] = {
        {"abcdef", 4, "abc"},
        {"abc", 4, "abc"},
        {kCameraUtf8, 6, kCameraUtf8.substr(0, 6)}, // 5 bytes allowed: two characters
        {kCameraUtf8, 7, kCameraUtf8},
        {"a" + kCameraUtf8, 3, "a"}, // the second character would need 2 more bytes
        {"abc", 0, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CutToField(c.in, c.nWidth), c.out) << c.in << " / " << c.nWidth;
}

TEST(ModuleDir, OverrideAndSafeComponents)
{
    setenv("VQ_MODULE_DIR", "/tmp/x", 1);
    EXPECT_EQ(GetModuleDir(), "/tmp/x/");
    unsetenv("VQ_MODULE_DIR");
    std::string strDir = GetModuleDir();
    ASSERT_FALSE(strDir.empty());
    EXPECT_EQ(strDir.back(), '/');
    EXPECT_EQ(GetModuleFilePath().substr(0, strDir.size()), strDir);

    EXPECT_EQ(SafePathComponent("../../etc/passwd"), "___.._etc_passwd");
    EXPECT_EQ(SafePathComponent(".."), "__");
    EXPECT_EQ(SafePathComponent(""), "_");
    EXPECT_EQ(SafePathComponent("a\\b\nc"), "a_b_c");
    EXPECT_EQ(SafePathComponent(kCameraUtf8), kCameraUtf8);
}

TEST(AtomicFile, ReplacesWholeAndKeepsModeAndNoLeftovers)
{
    CTempDir dir;
    std::string strPath = dir.File("a.xml");
    ASSERT_TRUE(WriteFileAtomic(strPath, "old"));
    ASSERT_TRUE(WriteFileAtomic(strPath, "new text", nullptr, 0600));
    std::string strText;
    ASSERT_TRUE(ReadWholeFile(strPath, strText));
    EXPECT_EQ(strText, "new text");
    struct stat st;
    ASSERT_EQ(stat(strPath.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    int nFiles = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.Path())) {
        (void)e;
        ++nFiles;
    }
    EXPECT_EQ(nFiles, 1);
}

TEST(AtomicFile, FailureLeavesTheOldFileAndSaysWhy)
{
    std::string strError;
    EXPECT_FALSE(WriteFileAtomic("/nonexistent-folder/x.xml", "data", &strError));
    EXPECT_NE(strError.find("nonexistent-folder"), std::string::npos);
    EXPECT_FALSE(ReadWholeFile("/nonexistent-folder/x.xml", strError));
}

TEST(AtomicFile, StaleTemporariesOfKilledSavesAreRemovedAndNothingElse)
{
    CTempDir dir;
    namespace fs = std::filesystem;
    // What a save killed between mkstemp and rename leaves behind.
    for (const char* pszName : {"DevInfo.xml.tmp-a1B2c3", "UserInfo.xml.tmp-ZZZZZZ", "Recover.xml.tmp-000000"})
        ASSERT_TRUE(WriteFileAtomic(dir.File(pszName), "half"));
    // Lookalikes that are not ours, a folder and a link with our naming.
    const std::vector<std::string> keep = {"DevInfo.xml",         "notes.tmp-abc",   "a.tmp-abcdefg",
                                           "b.tmp-abc.de",        ".tmp-abcdef",     "c.tmp-ab-def",
                                           "DevInfo.xml.bad"};
    for (const auto& strName : keep)
        ASSERT_TRUE(WriteFileAtomic(dir.File(strName), "keep"));
    fs::create_directory(dir.File("sub.tmp-abcdef"));
    ASSERT_TRUE(WriteFileAtomic(dir.File("sub.tmp-abcdef/inner.tmp-abcdef"), "inner"));
    ASSERT_TRUE(WriteFileAtomic(dir.File("target"), "target"));
    fs::create_symlink(dir.File("target"), dir.File("link.tmp-abcdef"));

    std::vector<std::string> removed = RemoveStaleTempFiles(dir.Path());
    std::sort(removed.begin(), removed.end());
    EXPECT_EQ(removed, (std::vector<std::string>{"DevInfo.xml.tmp-a1B2c3", "Recover.xml.tmp-000000",
                                                 "UserInfo.xml.tmp-ZZZZZZ"}));
    for (const auto& strName : keep)
        EXPECT_TRUE(fs::exists(dir.File(strName))) << strName;
    EXPECT_TRUE(fs::exists(dir.File("sub.tmp-abcdef/inner.tmp-abcdef")));
    EXPECT_TRUE(fs::is_symlink(dir.File("link.tmp-abcdef")));
    EXPECT_TRUE(fs::exists(dir.File("target")));
    EXPECT_TRUE(RemoveStaleTempFiles(dir.File("no-such-folder")).empty());
}

struct Counted {
    static inline std::atomic<int> s_nAlive{0};
    Counted() { ++s_nAlive; }
    Counted(const Counted& o) : nValue(o.nValue) { ++s_nAlive; }
    Counted(Counted&& o) noexcept : nValue(o.nValue) { ++s_nAlive; }
    ~Counted() { --s_nAlive; }
    int nValue = 0;
};

class CReceiver : public QObject {
public:
    CReceiver() { RegisterPostTarget(this); }
    bool event(QEvent* e) override
    {
        if (e->type() != CPostedEvent::EventType())
            return QObject::event(e);
        auto* p = static_cast<CPostedEvent*>(e);
        m_nLastMsg = p->Message();
        m_nLastW = p->WParam();
        if (auto* pc = p->Payload<Counted>())
            m_nLastValue = pc->nValue;
        m_bOnUi = IsUiThread();
        ++m_nCount;
        return true;
    }
    unsigned m_nLastMsg = 0;
    intptr_t m_nLastW = 0;
    int m_nLastValue = -1;
    bool m_bOnUi = false;
    int m_nCount = 0;
};

TEST(Post, DeliversOnTheUiThreadAndFreesThePayload)
{
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    {
        CReceiver recv;
        std::thread worker([&] {
            Counted c;
            c.nValue = 42;
            EXPECT_TRUE(PostToWindow(&recv, WM_USER + 7, c, 5));
        });
        worker.join();
        QCoreApplication::processEvents();
        EXPECT_EQ(recv.m_nCount, 1);
        EXPECT_EQ(recv.m_nLastMsg, WM_USER + 7);
        EXPECT_EQ(recv.m_nLastW, 5);
        EXPECT_EQ(recv.m_nLastValue, 42);
        EXPECT_TRUE(recv.m_bOnUi);
        EXPECT_EQ(Counted::s_nAlive, 0);

        // Pending when the target goes: freed, never delivered.
        auto* pGone = new CReceiver;
        EXPECT_TRUE(PostToWindow(pGone, WM_USER + 1, Counted{}));
        EXPECT_EQ(Counted::s_nAlive, 1);
        delete pGone;
        EXPECT_EQ(Counted::s_nAlive, 0);

        // Posting to a destroyed or unregistered target is refused.
        EXPECT_FALSE(PostToWindow(pGone, WM_USER + 1, Counted{}));
        QObject plain;
        EXPECT_FALSE(PostToWindow(&plain, WM_USER + 1, Counted{}));
        EXPECT_EQ(Counted::s_nAlive, 0);
    }
}

#if !defined(NDEBUG) && !defined(QT_NO_DEBUG)
// The thread checks of a debug build: a call from the wrong thread ends the
// program with a message naming the function; without an application object
// (plain unit tests) ASSERT_UI_THREAD passes on any thread.
void UiOnlyEntry() { ASSERT_UI_THREAD(); }
void WorkerOnlyEntry() { ASSERT_WORKER_THREAD(); }

void OnOtherThread(void (*fn)())
{
    std::thread t(fn);
    t.join();
}

TEST(UiThreadDeathTest, WrongThreadEndsTheProgramWithTheFunctionsName)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    OnOtherThread(UiOnlyEntry); // no application: nothing to check against
    UiOnlyEntry();
    EXPECT_DEATH(
        {
            int argc = 0;
            QCoreApplication app(argc, nullptr);
            UiOnlyEntry();
            OnOtherThread(WorkerOnlyEntry);
            OnOtherThread(UiOnlyEntry);
        },
        "UiOnlyEntry.*must be called on the UI thread only");
    EXPECT_DEATH(
        {
            int argc = 0;
            QCoreApplication app(argc, nullptr);
            WorkerOnlyEntry();
        },
        "WorkerOnlyEntry.*must be called on a worker thread only");
}
#endif

} // namespace

// ---- sending a whole buffer ----------------------------------------------------

// 4 MiB through a socket pair with small buffers: the kernel takes it in many
// partial writes, on a blocking socket and on a non-blocking one that waits.
TEST(SendAll, PartialWritesGoOnUntilEverythingIsSentAndAClosedPeerFails)
{
    std::string strData(4 << 20, '\0');
    for (size_t i = 0; i < strData.size(); ++i)
        strData[i] = static_cast<char>(i * 7 + i / 4096);
    for (bool bNonBlocking : {false, true}) {
        SCOPED_TRACE(bNonBlocking ? "non-blocking, waiting" : "blocking");
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        int nSmall = 4096;
        setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &nSmall, sizeof nSmall);
        setsockopt(fds[1], SOL_SOCKET, SO_RCVBUF, &nSmall, sizeof nSmall);
        if (bNonBlocking)
            fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
        std::string strGot;
        std::thread reader([&] {
            char buf[1000];
            ssize_t n;
            while ((n = read(fds[1], buf, sizeof buf)) > 0)
                strGot.append(buf, static_cast<size_t>(n));
        });
        int nWaits = 0;
        SendWait wait;
        if (bNonBlocking)
            wait = [&] {
                ++nWaits;
                pollfd pfd{fds[0], POLLOUT, 0};
                return poll(&pfd, 1, 5000) == 1;
            };
        EXPECT_TRUE(SendAll(fds[0], strData.data(), strData.size(), wait));
        shutdown(fds[0], SHUT_WR);
        reader.join();
        EXPECT_TRUE(strGot == strData) << strGot.size() << " of " << strData.size() << " bytes";
        if (bNonBlocking) {
            EXPECT_GT(nWaits, 1);
        }

        // The peer is gone: false, and no SIGPIPE ends the test program.
        close(fds[1]);
        EXPECT_FALSE(SendAll(fds[0], "x", 1));
        close(fds[0]);
    }
}

TEST(SendAll, AWaitThatGivesUpEndsTheSend)
{
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds), 0);
    const std::string strData(1 << 20, 'a'); // more than the buffers hold: nobody reads
    int nWaits = 0;
    EXPECT_FALSE(SendAll(fds[0], strData.data(), strData.size(), [&] { return ++nWaits < 3; }));
    EXPECT_EQ(nWaits, 3);
    close(fds[0]);
    close(fds[1]);
}

// ---- the serial job thread ---------------------------------------------------

TEST(JobThread, RunsJobsInOrderOffTheCallerAndDrainsAtTheEnd)
{
    std::vector<int> order;
    std::atomic<bool> bRelease{false};
    std::thread::id idJob;
    {
        CJobThread jobs;
        // The first job holds the thread, so the rest queue behind it.
        jobs.Post([&] {
            idJob = std::this_thread::get_id();
            while (!bRelease)
                std::this_thread::yield();
            order.push_back(0);
        });
        for (int i = 1; i <= 5; ++i)
            jobs.Post([&order, i] { order.push_back(i); });
        bRelease = true;
        jobs.WaitIdle();
        EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
        EXPECT_NE(idJob, std::this_thread::get_id());

        // What is still queued at the end runs before the thread ends.
        bRelease = false;
        jobs.Post([&] {
            while (!bRelease)
                std::this_thread::yield();
        });
        jobs.Post([&order] { order.push_back(6); });
        bRelease = true;
    }
    EXPECT_EQ(order.back(), 6);
}

namespace {

// Written to by the destructor of a global object and by the last step, in
// a forked child only (the descriptor stays -1 in the test program).
int s_fdExitReport = -1;
std::vector<int> s_vecShared(1000, 1);

struct SReportsItsDestruction {
    ~SReportsItsDestruction()
    {
        if (s_fdExitReport >= 0)
            (void)!::write(s_fdExitReport, "D", 1);
    }
} s_reportsItsDestruction;

void ReportLastStep(int nStatus)
{
    const char sz[2] = {'S', char('0' + nStatus)};
    (void)!::write(s_fdExitReport, sz, 2);
}

} // namespace

TEST(AbruptExit, ExitDuringTheSessionSkipsGlobalDestructorsAndKeepsItsStatus)
{
    struct SCase {
        bool bDisarm;
        const char* pszReport;
    };
    const SCase cases[] = {
        {false, "S3"}, // armed: the last step, then the end; globals stay for the busy thread
        {true, "D"},   // after main's end: the ordinary exit with its destructors
    };
    for (const SCase& c : cases) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(fds[0]);
            s_fdExitReport = fds[1];
            ArmAbruptExit(ReportLastStep);
            if (c.bDisarm) {
                // Main's end: the workers are gone, the globals may go.
                DisarmAbruptExit();
                std::exit(0);
            }
            // A worker still reading a global, as the recording engine does.
            std::thread([] {
                for (;;) {
                    long n = 0;
                    for (int v : s_vecShared)
                        n += v;
                    if (n < 0)
                        break;
                }
            }).detach();
            std::exit(3);
        }
        ::close(fds[1]);
        std::string strReport;
        char buf[16];
        for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
            strReport.append(buf, size_t(n));
        ::close(fds[0]);
        int nStatus = 0;
        ASSERT_EQ(::waitpid(pid, &nStatus, 0), pid);
        EXPECT_NE(strReport.find(c.pszReport), std::string::npos) << strReport;
        if (!c.bDisarm) {
            EXPECT_EQ(strReport.find('D'), std::string::npos) << strReport;
            ASSERT_TRUE(WIFEXITED(nStatus));
            EXPECT_EQ(WEXITSTATUS(nStatus), 3);
        }
    }
}
