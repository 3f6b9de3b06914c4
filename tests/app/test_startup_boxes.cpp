/*
 * Checks the helpers and dialogs used around program start: string splitting, process and device
 * lookups, the watchdog's start thread, and the splash, countdown and wait dialogs. The watchdog
 * test spawns real processes and reads the thread's result from the messages it posts, while the
 * countdown and wait tests run modal event loops and check how they end. Several tests change
 * process-wide state (the device list, the screen size, VQ_MODULE_DIR) and reset it at their end,
 * since later tests in the same process would see it.
 */
#include "compat/Post.h"
#include "foundation/DevInfo.h"
#include "shell/AppHelpers.h"
#include "shell/CCountDownDlg.h"
#include "shell/CSplashDlg.h"
#include "shell/CStartThread.h"
#include "shell/CWaitDlg.h"
#include "foundation/Messages.h"
#include "shell/Watchdog.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace {

TEST(AppHelpers, SplitStringTable)
{
    struct Case {
        std::string text;
        std::string sep;
        bool skip;
        std::vector<std::string> out;
    } cases[] = {
        {"a,,b", ",", false, {"a", "", "b"}},
        {"a,,b", ",", true, {"a", "b"}},
        {"a,", ",", false, {"a", ""}},
        {"a,", ",", true, {"a"}},
        {"", ",", false, {""}},
        {"", ",", true, {}},
        {"a--b--", "--", false, {"a", "b", ""}},
        {"abc", "", false, {}},
    };
    for (const auto& c : cases) {
        // The vector starts filled to show that SplitString appends and does not clear. The return
        // value counts new pieces only: "a,,b" without skipping returns 3 and leaves four
        // elements.
        std::vector<std::string> out{"keep"};
        int n = SplitString(c.text, c.sep, c.skip, out);
        std::vector<std::string> expected{"keep"};
        expected.insert(expected.end(), c.out.begin(), c.out.end());
        EXPECT_EQ(n, static_cast<int>(c.out.size())) << c.text;
        EXPECT_EQ(out, expected) << c.text;
    }
}

TEST(AppHelpers, ProcessAndDeviceLookups)
{
    EXPECT_TRUE(IsProcessRunning("test_app"));
    // A prefix of the running name must not match, so the comparison has to cover the whole name.
    EXPECT_FALSE(IsProcessRunning("test_ap"));
    EXPECT_FALSE(IsProcessRunning("no-such-program-vq"));

    g_lstDevInfo.clear();
    _DEV_INFO dev;
    dev.DevSN = "SN1";
    dev.IPAddr = "10.1.1.1";
    g_lstDevInfo.push_back(dev);
    EXPECT_TRUE(IsDevSnExist("SN1"));
    EXPECT_FALSE(IsDevSnExist("sn1"));
    EXPECT_TRUE(IsDevIpExist("10.1.1.1"));
    EXPECT_FALSE(IsDevIpExist("10.1.1.10"));
    g_lstDevInfo.clear();
    EXPECT_FALSE(IsMemoryOverLimit()); // no main window yet
    EXPECT_TRUE(IsPathExist("/tmp"));
    // The path names a regular file, so IsPathExist has to accept directories only.
    EXPECT_FALSE(IsPathExist("/etc/passwd"));
}

class CNotify : public QObject {
public:
    CNotify() { RegisterPostTarget(this); }
    // The type check comes first because the cast is valid only for posted events; other events
    // keep QObject's handling.
    bool event(QEvent* e) override
    {
        if (e->type() == CPostedEvent::EventType()) {
            m_vecMsgs.push_back(static_cast<CPostedEvent*>(e)->Message());
            return true;
        }
        return QObject::event(e);
    }
    std::vector<unsigned> m_vecMsgs;
};

// Runs the start thread once and returns the messages it posted.
std::vector<unsigned> RunStartThread()
{
    CNotify notify;
    CStartThread thread(&notify);
    thread.Start();
    thread.Stop();
    // Messages wait in this thread's queue until processEvents delivers them, so this must follow
    // Stop and come before the result is read.
    QCoreApplication::processEvents();
    return notify.m_vecMsgs;
}

TEST(Watchdog, StartsOnlyOnceAndEndsOnlyItsOwnChild)
{
    setenv("VQ_MODULE_DIR", VQ_WATCH_DIR, 1);
    CWatchdog& watchdog = CWatchdog::Instance();
    ASSERT_FALSE(watchdog.IsRunning());

    // A Watch that is not ours: it neither stops our start nor gets killed.
    std::string strPath = CWatchdog::ProgramPath();
    char* argv[] = {strPath.data(), nullptr};
    pid_t foreign = 0;
    ASSERT_EQ(posix_spawn(&foreign, strPath.c_str(), nullptr, nullptr, argv, environ), 0);

    EXPECT_EQ(RunStartThread(), std::vector<unsigned>{WM_START_THREAD_END});
    EXPECT_TRUE(watchdog.IsRunning());
    // Already running: nothing started, nothing posted.
    EXPECT_TRUE(RunStartThread().empty());

    watchdog.Stop();
    EXPECT_FALSE(watchdog.IsRunning());
    // With WNOHANG, waitpid returns 0 only while the child is still running; an ended child would
    // give its pid.
    EXPECT_EQ(waitpid(foreign, nullptr, WNOHANG), 0) << "the foreign Watch must still run";
    kill(foreign, SIGTERM);
    waitpid(foreign, nullptr, 0);

    // Without the program beside the executable the start fails, is logged,
    // and the end message is still posted.
    CTempDir empty;
    setenv("VQ_MODULE_DIR", empty.Path().c_str(), 1);
    EXPECT_EQ(RunStartThread(), std::vector<unsigned>{WM_START_THREAD_END});
    EXPECT_FALSE(watchdog.IsRunning());
    unsetenv("VQ_MODULE_DIR");
}

TEST(SplashDlg, CoversTheScreenAndIgnoresEscapeAndEnter)
{
    // The size must be set before the dialog is built and shown, as its geometry is expected to
    // follow these globals.
    g_nScreenWidth = 1280;
    g_nScreenHeight = 720;
    CSplashDlg splash;
    splash.show();
    EXPECT_EQ(splash.geometry(), QRect(0, 0, 1280, 720));
    QTest::keyClick(&splash, Qt::Key_Escape);
    QTest::keyClick(&splash, Qt::Key_Return);
    EXPECT_TRUE(splash.isVisible());
    splash.SetStatusText(QStringLiteral("Login..."));
    EXPECT_EQ(splash.StatusText(), QStringLiteral("Login..."));
    g_nScreenWidth = 1024;
    g_nScreenHeight = 768;
}

TEST(CountDownDlg, CountsDownToZeroThenAccepts)
{
    CCountDownDlg dlg;
    dlg.m_nCount = 2;
    std::vector<QString> seen;
    QTimer probe;
    // exec() blocks, so a timer inside its loop samples the text every 50 ms and stores it only
    // when it changes.
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (seen.empty() || seen.back() != dlg.Text())
            seen.push_back(dlg.Text());
    });
    probe.start(50);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(dlg.exec(), QDialog::Accepted);
    // Counting from 2 to 0 takes two one-second steps, hence at least 2000 ms.
    EXPECT_GE(clock.elapsed(), 2000);
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(seen.front().endsWith(QStringLiteral("...2s"))) << seen.front().toStdString();
    EXPECT_TRUE(dlg.Text().endsWith(QStringLiteral("...0s")));
}

TEST(CountDownDlg, EscapeCancelsAtOnce)
{
    CCountDownDlg dlg;
    dlg.m_nCount = 10;
    // The key press has to come from a timer, because exec() does not return before the dialog
    // closes. Ending within 2 s of a 10 s count shows that Escape closed it.
    QTimer::singleShot(100, &dlg, [&] { QTest::keyClick(&dlg, Qt::Key_Escape); });
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(dlg.exec(), QDialog::Rejected);
    EXPECT_LT(clock.elapsed(), 2000);
}

TEST(WaitDlg, CountsWhileTheJobRunsAndClosesWhenItEnds)
{
    CWaitDlg dlg;
    dlg.SetMode(1);
    bool bRan = false;
    dlg.SetJob([&] {
        // Sleeping 1200 ms spans one full second, so the counter must reach at least 1. The flag
        // is set last, so it is true only if the dialog outlasted the job.
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        bRan = true;
    });
    EXPECT_EQ(dlg.exec(), QDialog::Accepted);
    EXPECT_TRUE(bRan);
    EXPECT_GE(dlg.Seconds(), 1);
}

} // namespace
