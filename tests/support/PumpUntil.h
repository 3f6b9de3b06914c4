// A wait for tests that keeps the event loop turning, so posted events and
// Qt timers are delivered while the condition is awaited.
#pragma once

#include <QCoreApplication>

#include <chrono>
#include <functional>
#include <thread>

// Turns the event loop until pred() holds or the time is up. True when
// pred() held.
inline bool PumpUntil(const std::function<bool()>& pred, int nTimeoutMs = 15000)
{
    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > tEnd)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}
