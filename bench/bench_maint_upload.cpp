// Firmware to many devices at once: eight simulated devices take the same
// 64 MiB file through the auxiliary control (the maintenance page's upgrade
// path, XML frames with base64 chunks), against the reference of the same
// run: the same file sent over eight plain loopback TCP connections to
// receivers that keep it in memory, as the devices do.
//
// Reported: both throughputs in MiB/s of file bytes and their ratio
// (ours / plain). The goal is a ratio of at least 0.4.
#include "bench/BenchLoginSink.h"
#include "sdk/travik/TravikControl.h"
#include "tools/devsim/DevSim.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

constexpr int DEVICES = 8;
constexpr size_t FILE_BYTES = 64u * 1024 * 1024;

std::string MakeFile()
{
    const std::string strPath = (std::filesystem::temp_directory_path() / "vq_bench_firmware.bin").string();
    std::ofstream out(strPath, std::ios::binary | std::ios::trunc);
    std::vector<char> buf(1 << 20);
    for (size_t n = 0; n < FILE_BYTES; n += buf.size()) {
        for (size_t i = 0; i < buf.size(); ++i)
            buf[i] = static_cast<char>(((n + i) * 2654435761u) >> 13);
        out.write(buf.data(), static_cast<std::streamsize>(buf.size()));
    }
    return strPath;
}

// The reference: the file over eight plain connections at once; each
// receiver keeps what it gets. Seconds from the first byte to the last.
double PlainCopySeconds(const std::string& strPath)
{
    int fdListen = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fdListen, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    listen(fdListen, DEVICES);
    socklen_t n = sizeof(a);
    getsockname(fdListen, reinterpret_cast<sockaddr*>(&a), &n);
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int i = 0; i < DEVICES; ++i) {
        threads.emplace_back([fdListen] { // receiver
            int fd = accept(fdListen, nullptr, nullptr);
            std::vector<uint8_t> kept;
            kept.reserve(FILE_BYTES);
            uint8_t buf[65536];
            ssize_t r;
            while ((r = recv(fd, buf, sizeof(buf), 0)) > 0)
                kept.insert(kept.end(), buf, buf + r);
            close(fd);
        });
        threads.emplace_back([a, strPath] { // sender: reads the file as the control does
            int fd = socket(AF_INET, SOCK_STREAM, 0);
            connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof(a));
            std::ifstream in(strPath, std::ios::binary);
            std::vector<char> buf(48 * 1024);
            while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount() > 0) {
                size_t nLeft = static_cast<size_t>(in.gcount());
                const char* p = buf.data();
                while (nLeft > 0) {
                    ssize_t w = send(fd, p, nLeft, MSG_NOSIGNAL);
                    if (w <= 0)
                        break;
                    p += w;
                    nLeft -= static_cast<size_t>(w);
                }
            }
            shutdown(fd, SHUT_WR);
            close(fd);
        });
    }
    for (auto& t : threads)
        t.join();
    close(fdListen);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Ours: the control uploads the file to eight devices at once; seconds
// until every upload was taken (position 100).
double ControlUploadSeconds(const std::string& strPath, bool* pbOk)
{
    // Each device is a simulator of its own, as each real device has its
    // own processor; one simulator thread for eight would measure itself.
    std::vector<std::unique_ptr<CDevSim>> sims;
    *pbOk = true;
    for (int i = 0; i < DEVICES; ++i) {
        SDevSimOptions opt;
        opt.nCameras = 1;
        opt.nSearchPort = -1;
        opt.nUpgradeRebootMs = 60000; // no restarts inside the window
        opt.strBaseAddress = "127.0.1." + std::to_string(101 + i);
        sims.push_back(std::make_unique<CDevSim>(opt));
        *pbOk &= sims.back()->Start();
    }
    const SDevSimOptions optLogin;
    bench::CLoginSink sink;
    travik::CTravikControl ctrl(&sink);
    std::vector<int32_t> ids;
    for (int i = 0; i < DEVICES; ++i)
        ids.push_back(ctrl.AddDevice(sims[static_cast<size_t>(i)]->IpAddr(0), sims[static_cast<size_t>(i)]->XmlPort(0),
                                     optLogin.strUser, optLogin.strPassword));
    if (!*pbOk || !sink.WaitLoggedIn(DEVICES)) {
        *pbOk = false;
        return 0;
    }
    const auto t0 = std::chrono::steady_clock::now();
    for (int32_t lId : ids)
        *pbOk &= ctrl.UploadFile(lId, 1, strPath) == 0;
    for (bool bAll = false; *pbOk && !bAll;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        bAll = true;
        for (int32_t lId : ids) {
            const int32_t nPos = ctrl.GetUploadPos(lId);
            *pbOk &= nPos != -1;
            bAll &= nPos == 100;
        }
    }
    const double d = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    for (const auto& pSim : sims)
        *pbOk &= pSim->LastUpload(0).size() == FILE_BYTES;
    ctrl.StopAll();
    return d;
}

void BM_FirmwareToEightDevices(benchmark::State& state)
{
    const std::string strPath = MakeFile();
    const double dMiB = static_cast<double>(FILE_BYTES) * DEVICES / (1024.0 * 1024.0);
    double dOurs = 0, dPlain = 0;
    for (auto _ : state) {
        dPlain = PlainCopySeconds(strPath);
        bool bOk = false;
        dOurs = ControlUploadSeconds(strPath, &bOk);
        if (!bOk) {
            state.SkipWithError("an upload failed");
            break;
        }
        state.SetIterationTime(dOurs);
    }
    std::filesystem::remove(strPath);
    state.counters["ours_MiBps"] = dOurs > 0 ? dMiB / dOurs : 0;
    state.counters["plain_MiBps"] = dPlain > 0 ? dMiB / dPlain : 0;
    state.counters["ratio"] = dOurs > 0 ? dPlain / dOurs : 0;
    fprintf(stderr, "firmware to %d devices: ours %.1f MiB/s, plain loopback %.1f MiB/s, ratio %.2f (goal >= 0.4)\n",
            DEVICES, dOurs > 0 ? dMiB / dOurs : 0, dPlain > 0 ? dMiB / dPlain : 0, dOurs > 0 ? dPlain / dOurs : 0);
}
BENCHMARK(BM_FirmwareToEightDevices)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
