// The auxiliary control's sink for benchmarks that only wait until their
// devices are logged in; every other event is dropped.
#pragma once

#include "sdk/travik/TravikControl.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace bench {

class CLoginSink : public travik::ITravikControlSink {
public:
    void OnStatus(int32_t lId, int32_t nType, const std::string&) override
    {
        std::lock_guard lock(m_mtx);
        if (nType == travik::STATUS_LOGIN_OK)
            m_set.insert(lId);
        m_cv.notify_all();
    }
    void OnAuxResponse(int32_t, int32_t, const std::string&) override {}
    void OnPtzResponse(int32_t, int32_t, const std::string&) override {}
    void OnAlarm(int32_t, const travik::SAlarm&) override {}
    void OnMediaData(int32_t, const std::vector<uint8_t>&, const std::vector<uint8_t>&, int32_t) override {}
    void OnMediaParam(int32_t, const std::string&, int32_t) override {}
    void OnReplayEvent(int32_t, int32_t, int32_t) override {}
    void OnDownloadPos(int32_t, int32_t) override {}
    // True once n devices are logged in, false after 30 s.
    bool WaitLoggedIn(size_t n)
    {
        std::unique_lock lock(m_mtx);
        return m_cv.wait_for(lock, std::chrono::seconds(30), [&] { return m_set.size() >= n; });
    }

private:
    std::mutex m_mtx;
    std::condition_variable m_cv;
    std::set<int32_t> m_set;
};

} // namespace bench
