// The events of the auxiliary control on their way to the user-interface
// thread: one bounded queue per device, so that a device that sends faster
// than the program can handle costs a fixed amount of memory and the
// user-interface thread a fixed share of its time.
//
// Drop rule, per device:
// - a status replaces the waiting status of the same type (its newest text
//   counts); a download position replaces the waiting one while both are
//   progress (0..99), so ends are never merged away;
// - the statuses the control raises itself (login, connection, transfer
//   ends) are always taken: there are few of them;
// - any other event beyond MAX_EVENTS events or MAX_BYTES bytes waiting is
//   dropped and counted; the counts are told to the log at most once a
//   second per device (TakeDropped).
//
// Threads: Push on the control's threads, the rest on the user-interface
// thread. The wake function is called without the lock held, at most once
// until WakeTaken: the owner posts one message that drains the queue.
#pragma once

#include "devices/conn/CTravikCtrl.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

class CTravikEventQueue {
public:
    static constexpr size_t MAX_EVENTS = 1024;
    static constexpr size_t MAX_BYTES = 4u << 20;

    explicit CTravikEventQueue(std::function<void()> fnWake) : m_fnWake(std::move(fnWake)) {}

    // Control threads: queues the event, merges or drops it by the rule above.
    void Push(CTravikCtrl::SEvent&& ev);

    // User-interface thread. WakeTaken: the posted wake is being handled.
    // Take: the next event, devices taken in turn; while events remain, one
    // wake stays posted, so a handler that runs a nested event loop still
    // gets the events after its own.
    void WakeTaken();
    bool Take(CTravikCtrl::SEvent& ev);
    // Devices whose events were dropped, with the counts since they were
    // last told, each device at most once a second.
    std::vector<std::pair<long, uint64_t>> TakeDropped(int64_t nNowMs);
    // Everything waiting is let go (the control stopped).
    void Clear();

    // Any thread: what waits now, and all drops so far.
    size_t PendingEvents() const;
    size_t PendingBytes() const;
    uint64_t DroppedEvents() const;

private:
    struct SDevice {
        std::deque<CTravikCtrl::SEvent> queEvents;
        size_t nBytes = 0;
        uint64_t nDroppedUntold = 0;
        int64_t tLastToldMs = -1000000;
    };
    static size_t SizeOf(const CTravikCtrl::SEvent& ev);
    static bool IsOwnStatus(const CTravikCtrl::SEvent& ev);
    // True when the event was merged into one waiting (lock held).
    static bool Merge(SDevice& dev, CTravikCtrl::SEvent& ev);
    // Posts the wake when none is posted and events wait; lock held, the
    // call itself made by the caller after unlocking.
    bool NeedWakeLocked();

    const std::function<void()> m_fnWake;
    mutable std::mutex m_mtx;
    std::map<long, SDevice> m_mapDevices; // devices with events waiting or drops untold
    long m_lNext = 0;                     // the device whose turn is next
    size_t m_nEvents = 0, m_nBytes = 0;
    uint64_t m_nDropped = 0;
    bool m_bWakePosted = false;
};
