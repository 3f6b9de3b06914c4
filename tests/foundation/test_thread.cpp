#include "foundation/ProcessMonitor.h"
#include "foundation/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A looping worker that sleeps between rounds in WaitForStop.
class CLoopThread : public CThread {
public:
    std::atomic<int> m_nRounds{0};
    DWORD Run() override
    {
        while (!WaitForStop(60000))
            ++m_nRounds;
        return 7;
    }
};

// A one-shot worker that returns its code once released.
class COneShot : public CThread {
public:
    std::atomic<bool> m_bRelease{false};
    std::atomic<int> m_nRuns{0};
    DWORD Run() override
    {
        ++m_nRuns;
        while (!m_bRelease)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return 42;
    }
};

// Counts rounds only while not suspended.
class CSuspendable : public CThread {
public:
    std::atomic<int> m_nRounds{0};
    DWORD Run() override
    {
        while (WaitWhileSuspended() && !WaitForStop(1))
            ++m_nRounds;
        return 0;
    }
};

TEST(CThreadTest, OperationsWithoutThreadFailAndStopReturnsAtOnce)
{
    CThread t;
    DWORD dw = 0;
    EXPECT_EQ(t.Suspend(), THREAD_FAILURE);
    EXPECT_EQ(t.Resume(), THREAD_FAILURE);
    EXPECT_EQ(t.SetPriority(THREAD_PRIORITY_LOWEST), 0);
    EXPECT_EQ(t.GetExitCode(&dw), 0);
    t.Stop();
    t.Stop();
}

TEST(CThreadTest, ExitCodeStillActiveThenRunResultAndNoRestart)
{
    COneShot t;
    ASSERT_EQ(t.Start(), 1);
    DWORD dw = 0;
    ASSERT_EQ(t.GetExitCode(&dw), 1);
    EXPECT_EQ(dw, STILL_ACTIVE);
    t.m_bRelease = true;
    for (auto tEnd = Clock::now() + std::chrono::seconds(5); Clock::now() < tEnd && dw == STILL_ACTIVE;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        t.GetExitCode(&dw);
    }
    EXPECT_EQ(dw, 42u);
    // The thread has ended but is still held: Start creates nothing.
    EXPECT_EQ(t.Start(), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(t.m_nRuns.load(), 1);
    t.Stop();
    EXPECT_EQ(t.GetExitCode(&dw), 0);
}

TEST(CThreadTest, HundredWaitingThreadsStopPromptlyAndJoin)
{
    std::vector<std::unique_ptr<CLoopThread>> vec;
    for (int i = 0; i < 100; ++i) {
        vec.push_back(std::make_unique<CLoopThread>());
        ASSERT_EQ(vec.back()->Start(), 1);
    }
    auto tStart = Clock::now();
    for (auto& p : vec) {
        p->Stop();
        EXPECT_TRUE(p->IsStopRequested());
        DWORD dw = 0;
        EXPECT_EQ(p->GetExitCode(&dw), 0); // no thread held after Stop
    }
    // Each Run waited 60 s; a prompt wake ends all of them in well under that.
    EXPECT_LT(Clock::now() - tStart, std::chrono::seconds(10));
}

TEST(CThreadTest, ConcurrentStopJoinsOnce)
{
    for (int i = 0; i < 20; ++i) {
        CLoopThread t;
        t.Start();
        std::thread a([&] { t.Stop(); });
        std::thread b([&] { t.Stop(); });
        a.join();
        b.join();
        DWORD dw = 0;
        EXPECT_EQ(t.GetExitCode(&dw), 0);
    }
}

TEST(CThreadTest, SuspendAndResumeCountAndHoldCooperativeRun)
{
    CSuspendable t;
    t.Start();
    EXPECT_EQ(t.Suspend(), 0u);
    EXPECT_EQ(t.Suspend(), 1u);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    int nHeld = t.m_nRounds.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_LE(t.m_nRounds.load(), nHeld + 1);
    EXPECT_EQ(t.Resume(), 2u);
    EXPECT_EQ(t.Resume(), 1u);
    EXPECT_EQ(t.Resume(), 0u);
    for (auto tEnd = Clock::now() + std::chrono::seconds(5); Clock::now() < tEnd && t.m_nRounds <= nHeld + 2;)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GT(t.m_nRounds.load(), nHeld + 2);
    // A suspended thread still stops.
    t.Suspend();
    t.Stop();
}

TEST(CThreadTest, LoweringPriorityWorks)
{
    CLoopThread t;
    t.Start();
    EXPECT_EQ(t.SetPriority(THREAD_PRIORITY_LOWEST), 1);
    t.Stop();
}

TEST(CProcessMonitorTest, MemoryOfOwnProcessAndUnknownProcess)
{
    CProcessMonitor mon;
    int nWindow = 0;
    EXPECT_EQ(mon.GetMemoryUsageMB(nullptr), 0.0f);
    float fMb = mon.GetMemoryUsageMB(&nWindow);
    EXPECT_GT(fMb, 1.0f);
    EXPECT_LT(fMb, 64 * 1024.0f);
    EXPECT_EQ(CProcessMonitor::GetProcessMemoryMB(-1), 0.0f);
}

TEST(CProcessMonitorTest, CpuShareOfBusyProcessAndUnknownPid)
{
    CProcessMonitor mon;
    EXPECT_EQ(mon.GetCpuUsage(0), 0);
    EXPECT_EQ(mon.GetCpuUsage(0x3FFFFFFF), 0);
    mon.GetCpuUsage(getpid());
    // Measuring another process in between must not disturb this one's
    // previous reading.
    mon.GetCpuUsage(1);
    // Spin until this process has used a measurable amount of CPU time.
    uint64_t nStart = 0, nNow = 0;
    ASSERT_TRUE(ReadProcessCpuTicks(getpid(), nStart));
    auto tEnd = Clock::now() + std::chrono::seconds(5);
    volatile unsigned n = 0;
    while (Clock::now() < tEnd && ReadProcessCpuTicks(getpid(), nNow) && nNow < nStart + 30)
        for (int i = 0; i < 100000; ++i)
            n = n + 1;
    int nShare = mon.GetCpuUsage(getpid());
    EXPECT_LE(nShare, 100);
    // 30 ticks of at most 5 s on all CPUs is a share of at least 1 % on
    // machines of up to 6 CPUs; beyond that it may round down to 0.
    if (std::thread::hardware_concurrency() <= 6) {
        EXPECT_GE(nShare, 1);
    }
}

} // namespace
