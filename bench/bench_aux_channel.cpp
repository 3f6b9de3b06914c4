// The auxiliary control's channel against the device simulator on
// loopback: one device message's round trip, the login of many devices at
// once (start-up wiring), and the envelope's encoding and decoding.
#include "sdk/travik/TravikControl.h"
#include "sdk/travik/TravikProtocol.h"
#include "tools/devsim/DevSim.h"

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>
#include <set>

namespace {

class CWaitSink : public travik::ITravikControlSink {
public:
    void OnStatus(int32_t lId, int32_t nType, const std::string&) override
    {
        std::lock_guard lock(m_mtx);
        if (nType == travik::STATUS_LOGIN_OK)
            m_setLoggedIn.insert(lId);
        m_cv.notify_all();
    }
    void OnAuxResponse(int32_t, int32_t, const std::string&) override
    {
        std::lock_guard lock(m_mtx);
        ++m_nAnswers;
        m_cv.notify_all();
    }
    void OnPtzResponse(int32_t, int32_t, const std::string&) override {}
    void OnAlarm(int32_t, const travik::SAlarm&) override {}
    void OnMediaData(int32_t, const std::vector<uint8_t>&, const std::vector<uint8_t>&, int32_t) override {}
    void OnMediaParam(int32_t, const std::string&, int32_t) override {}
    void OnReplayEvent(int32_t, int32_t, int32_t) override {}
    void OnDownloadPos(int32_t, int32_t) override {}

    bool WaitLoggedIn(size_t n)
    {
        std::unique_lock lock(m_mtx);
        return m_cv.wait_for(lock, std::chrono::seconds(30), [&] { return m_setLoggedIn.size() >= n; });
    }
    bool WaitAnswers(int64_t n)
    {
        std::unique_lock lock(m_mtx);
        return m_cv.wait_for(lock, std::chrono::seconds(10), [&] { return m_nAnswers >= n; });
    }

private:
    std::mutex m_mtx;
    std::condition_variable m_cv;
    std::set<int32_t> m_setLoggedIn;
    int64_t m_nAnswers = 0;
};

void BM_DeviceMessageRoundTrip(benchmark::State& state)
{
    SDevSimOptions opt;
    opt.nSearchPort = -1;
    CDevSim sim(opt);
    sim.Start();
    CWaitSink sink;
    travik::CTravikControl ctrl(&sink);
    int32_t lId = ctrl.AddDevice(sim.IpAddr(0), sim.XmlPort(0), opt.strUser, opt.strPassword);
    if (!sink.WaitLoggedIn(1)) {
        state.SkipWithError("no login");
        return;
    }
    int64_t n = 0;
    for (auto _ : state) {
        ctrl.WriteAUXStringEx(lId, "SYSTEM_CONTROL_MESSAGE", 1012, 0, "");
        if (!sink.WaitAnswers(++n)) {
            state.SkipWithError("no answer");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DeviceMessageRoundTrip)->Unit(benchmark::kMicrosecond);

void BM_LoginManyDevices(benchmark::State& state)
{
    const int nDevices = static_cast<int>(state.range(0));
    SDevSimOptions opt;
    opt.nCameras = nDevices;
    opt.nSearchPort = -1;
    CDevSim sim(opt);
    sim.Start();
    for (auto _ : state) {
        CWaitSink sink;
        travik::CTravikControl ctrl(&sink);
        for (int i = 0; i < nDevices; ++i)
            ctrl.AddDevice(sim.IpAddr(i), sim.XmlPort(i), opt.strUser, opt.strPassword);
        if (!sink.WaitLoggedIn(static_cast<size_t>(nDevices))) {
            state.SkipWithError("not every device logged in");
            break;
        }
        ctrl.StopAll();
    }
    state.SetItemsProcessed(state.iterations() * nDevices);
}
BENCHMARK(BM_LoginManyDevices)->Arg(16)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EnvelopeEncodeDecode(benchmark::State& state)
{
    travik::SMessage msg{"SYSTEM_CONTROL_MESSAGE", 1021, 0,
                         "<REQUEST_PARAM\t\t\t\t     StartTime=\"20261201 00:00:00\"\t\t\t\t\t EndTime=\"20261201 "
                         "23:59:59\"\t\t\t\t\t MediaType=\"VIDEO\"\t\t\t\t\t MinSize=\"\"\t\t\t\t\t MaxSize=\"\"\t\t\t\t\t "
                         "Page=\"0\"\t\t            />"};
    for (auto _ : state) {
        auto frame = travik::EncodeFrame(msg);
        auto back = travik::DecodePayload(std::string(frame.begin() + 4, frame.end()));
        benchmark::DoNotOptimize(back);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EnvelopeEncodeDecode);

} // namespace

BENCHMARK_MAIN();
