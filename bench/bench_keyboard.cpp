// The serial PTZ keyboard through a pseudo-terminal.
// BM_KeyboardStream: VQ_BENCH_KB_BYTES (10,000) bytes written to the master
// at the pace of 19200 baud (8N1: 1,920 bytes/s) in keyboard-sized bursts;
// the keyboard's commands are posted to the UI thread as the program does
// and decoded back. Reference in the same run: a bare blocking read() of
// the same pty pair with the same pacing. Counters: bytes_written,
// bytes_received, ref_bytes_received, lost (written minus received, in
// order), reordered (1 when the received bytes are not the written ones),
// max_ui_gap_ms (the UI thread's longest pause between 10-ms ticks),
// commands (trans commands handed over).
// BM_KeyboardIdleCpu: the reader thread's CPU time over 10 s of an idle
// open port, against a reader that polls the same port every 10 ms
// (cpu_ms, ref_cpu_ms).
#include "bench/BenchSupport.h"
#include "compat/ModuleDir.h"
#include "ptz/CPTZKeyboardCtrl.h"
#include "ptz/KeyboardParams.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct SPty {
    int nMaster = -1, nSlave = -1;
    std::string strName;
    SPty()
    {
        char sz[128] = {};
        if (openpty(&nMaster, &nSlave, sz, nullptr, nullptr) != 0)
            return;
        strName = sz;
        termios tio{};
        tcgetattr(nSlave, &tio);
        cfmakeraw(&tio);
        cfsetispeed(&tio, B19200);
        cfsetospeed(&tio, B19200);
        tcsetattr(nSlave, TCSANOW, &tio);
    }
    ~SPty()
    {
        if (nSlave >= 0)
            close(nSlave);
        if (nMaster >= 0)
            close(nMaster);
    }
};

// A program folder and a serial folder of its own, with COM3 -> the pty.
struct SFolders {
    std::string strRoot;
    explicit SFolders(const std::string& strPty)
    {
        char szTmp[] = "/tmp/vq-bench-kb-XXXXXX";
        strRoot = mkdtemp(szTmp);
        strRoot += '/';
        std::filesystem::create_directories(strRoot + "Config");
        std::filesystem::create_symlink(strPty, strRoot + "COM3");
        setenv("VQ_MODULE_DIR", strRoot.c_str(), 1);
        setenv("VQ_SERIAL_DIR", strRoot.c_str(), 1);
        std::ofstream(strRoot + "KeyboardParams.txt") << kb::FormatLine(1, 3, 19200, 8, 10, "NONE", "NONE");
    }
    ~SFolders() { std::filesystem::remove_all(strRoot); }
};

std::vector<unsigned char> Pattern(int n)
{
    std::vector<unsigned char> v(size_t(n), 0);
    uint32_t x = 0x12345678;
    for (auto& b : v) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<unsigned char>(x >> 24); // every byte value, 0x11 and 0x13 included
    }
    return v;
}

// Writes the bytes at 19200 baud in bursts of 1..12 bytes (a keyboard sends
// short frames).
void PacedWrite(int fd, const std::vector<unsigned char>& v)
{
    const double dByteS = 10.0 / 19200.0;
    const auto t0 = Clock::now();
    size_t n = 0, nBurst = 1;
    while (n < v.size()) {
        const size_t k = std::min(nBurst, v.size() - n);
        std::this_thread::sleep_until(t0 + std::chrono::duration<double>(double(n) * dByteS));
        size_t nDone = 0;
        while (nDone < k) {
            const ssize_t r = write(fd, v.data() + n + nDone, k - nDone);
            if (r > 0)
                nDone += size_t(r);
        }
        n += k;
        nBurst = nBurst % 12 + 1;
    }
}

int HexVal(char c) { return c <= '9' ? c - '0' : c - 'a' + 10; }

void Decode(const std::string& strCmd, std::vector<unsigned char>& out)
{
    const size_t a = strCmd.find("<data>"), b = strCmd.find("</data>");
    if (a == std::string::npos || b == std::string::npos)
        return;
    for (size_t i = a + 6; i + 1 < b; i += 2)
        out.push_back(static_cast<unsigned char>(HexVal(strCmd[i]) * 16 + HexVal(strCmd[i + 1])));
}

void BM_KeyboardStream(benchmark::State& state)
{
    const int nBytes = bench::EnvInt("VQ_BENCH_KB_BYTES", 10000);
    const std::vector<unsigned char> vecSent = Pattern(nBytes);
    for (auto _ : state) {
        // The reference: a bare blocking reader of its own pty pair.
        SPty ref;
        std::vector<unsigned char> vecRef;
        std::thread tRef([&] {
            unsigned char buf[256];
            int fl = fcntl(ref.nSlave, F_GETFL);
            fcntl(ref.nSlave, F_SETFL, fl & ~O_NONBLOCK);
            while (vecRef.size() < size_t(nBytes)) {
                const ssize_t r = read(ref.nSlave, buf, sizeof buf);
                if (r <= 0)
                    break;
                vecRef.insert(vecRef.end(), buf, buf + r);
            }
        });
        std::thread tRefWriter([&] { PacedWrite(ref.nMaster, vecSent); });
        tRefWriter.join();
        tRef.join();

        // The keyboard: commands go to the UI thread, as in the program.
        SPty pty;
        SFolders folders(pty.strName);
        QObject receiver;
        std::vector<unsigned char> vecGot;
        int nCommands = 0;
        CPTZKeyboardCtrl kb([&receiver, &vecGot, &nCommands](const std::string& strCmd) {
            QMetaObject::invokeMethod(&receiver, [&vecGot, &nCommands, strCmd] {
                Decode(strCmd, vecGot);
                ++nCommands;
            }, Qt::QueuedConnection);
        });
        if (kb.StartHandleKCMsg() != 0) {
            state.SkipWithError("the keyboard did not start");
            return;
        }
        std::atomic<bool> bDone{false};
        std::thread tWriter([&] {
            PacedWrite(pty.nMaster, vecSent);
            bDone = true;
        });
        qint64 nMaxGap = 0;
        QElapsedTimer tick;
        tick.start();
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            nMaxGap = std::max(nMaxGap, tick.restart());
        });
        timer.start(10);
        const auto tEnd = Clock::now() + std::chrono::seconds(60);
        while ((vecGot.size() < vecSent.size() || !bDone) && Clock::now() < tEnd)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        timer.stop();
        tWriter.join();
        kb.StopHandleKBMsg();
        QCoreApplication::processEvents();

        state.counters["bytes_written"] = double(vecSent.size());
        state.counters["bytes_received"] = double(vecGot.size());
        state.counters["ref_bytes_received"] = double(vecRef.size());
        state.counters["lost"] = double(vecSent.size()) - double(vecGot.size());
        state.counters["reordered"] = vecGot == vecSent ? 0 : 1;
        state.counters["ref_reordered"] = vecRef == vecSent ? 0 : 1;
        state.counters["max_ui_gap_ms"] = double(nMaxGap);
        state.counters["commands"] = nCommands;
    }
}
BENCHMARK(BM_KeyboardStream)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

double ThreadCpuMs(pthread_t th)
{
    clockid_t id;
    if (pthread_getcpuclockid(th, &id) != 0)
        return -1;
    timespec ts{};
    clock_gettime(id, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

void BM_KeyboardIdleCpu(benchmark::State& state)
{
    const int nSeconds = bench::EnvInt("VQ_BENCH_KB_IDLE_S", 10);
    for (auto _ : state) {
        SPty pty;
        SFolders folders(pty.strName);
        CPTZKeyboardCtrl kb([](const std::string&) {});
        kb.StartHandleKCMsg();
        // The whole process is measured while this thread sleeps: the
        // reader is the only other thread that could run.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        rusage r0{}, r1{};
        getrusage(RUSAGE_SELF, &r0);
        std::this_thread::sleep_for(std::chrono::seconds(nSeconds));
        getrusage(RUSAGE_SELF, &r1);
        kb.StopHandleKBMsg();

        // The reference: a reader that polls the same kind of port every
        // 10 ms with a non-blocking read.
        SPty ref;
        std::atomic<bool> bStop{false};
        std::thread tRef([&] {
            unsigned char buf[64];
            while (!bStop) {
                (void)read(ref.nSlave, buf, sizeof buf);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
        fcntl(ref.nSlave, F_SETFL, fcntl(ref.nSlave, F_GETFL) | O_NONBLOCK);
        const double dRef0 = ThreadCpuMs(tRef.native_handle());
        std::this_thread::sleep_for(std::chrono::seconds(nSeconds));
        const double dRef1 = ThreadCpuMs(tRef.native_handle());
        bStop = true;
        tRef.join();
        state.counters["cpu_ms"] = (bench::CpuSeconds(r1) - bench::CpuSeconds(r0)) * 1000.0;
        state.counters["ref_cpu_ms"] = dRef1 - dRef0;
        state.counters["seconds"] = nSeconds;
    }
}
BENCHMARK(BM_KeyboardIdleCpu)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
