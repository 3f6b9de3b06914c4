// A reader's wake-up: the pull client raises it each time it queues a frame
// for the reader, and the reader's thread sleeps on it instead of looking
// at its queues on a timer. Stop wakes the sleeper for good, so a reader
// thread is ended by its owner without waiting for a frame that may never
// come (a lost stream, a deleted one).
//
// An auto-reset event: Wait returns once for any number of Raise calls made
// since the last Wait returned, so a reader drains its queues after every
// return and loses no frame. Any thread; the owner keeps it alive with a
// shared pointer for as long as the client may raise it.
//
// A lazy signal only notes a Raise: its sleeper looks at its queues at its
// own deadline, so a reader that wants its frames in bunches (a recording,
// nobody watching) costs no wake-up a frame. An urgent Raise (a queue
// filling up) wakes it even so.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

class CFrameSignal {
public:
    using Clock = std::chrono::steady_clock;

    // A frame was queued (the pull client's stream worker).
    void Raise(bool bUrgent = false)
    {
        bool bWake = false;
        {
            std::lock_guard lock(m_mtx);
            m_bRaised = true;
            m_bUrgent = m_bUrgent || bUrgent;
            if (m_bWaiting && !m_bWoken && (bUrgent || !m_bLazy)) {
                m_bWoken = true;
                bWake = true;
            }
        }
        if (bWake)
            m_cv.notify_one();
    }

    // The sleeper's side: lazy or not from now on (see above).
    void SetLazy(bool bLazy)
    {
        std::lock_guard lock(m_mtx);
        m_bLazy = bLazy;
    }

    // Ends every wait, now and later (the reader's owner).
    void Stop()
    {
        {
            std::lock_guard lock(m_mtx);
            m_bStopped = true;
        }
        m_cv.notify_all();
    }

    // Waits until raised (lazy: raised urgently), stopped, or tDeadline;
    // false once stopped. A return at the deadline is true: the caller
    // checks its queues and its own timers either way.
    bool WaitUntil(Clock::time_point tDeadline)
    {
        std::unique_lock lock(m_mtx);
        m_bWaiting = true;
        m_cv.wait_until(lock, tDeadline,
                        [this] { return m_bStopped || m_bUrgent || (m_bRaised && !m_bLazy); });
        m_bWaiting = false;
        m_bWoken = false;
        m_bRaised = false;
        m_bUrgent = false;
        return !m_bStopped;
    }

    bool Stopped() const
    {
        std::lock_guard lock(m_mtx);
        return m_bStopped;
    }

private:
    mutable std::mutex m_mtx;
    std::condition_variable m_cv;
    bool m_bRaised = false;
    bool m_bWaiting = false;
    bool m_bWoken = false; // notified since the wait began
    bool m_bLazy = false;
    bool m_bUrgent = false; // an urgent Raise since the last wait
    bool m_bStopped = false;
};
