// Breaking off a thread's blocking exchanges with a peer.
//
// A worker that talks to peers installs a CBreakOff as its thread's own
// (SetThreadBreakOff) for as long as it runs; the socket code it calls
// registers each connection with ThreadBreakOff() while it waits on it. The
// owner that stops the worker calls Trigger() first: every registered
// socket is shut down at once (a blocked connect, read or write returns),
// and later waits see IsTriggered() and give up at once. So stopping such a
// worker never waits on a slow or silent peer.
//
// Threads: Attach/Detach on the worker's thread; Trigger and IsTriggered on
// any thread.
#pragma once

#include <atomic>
#include <mutex>
#include <set>

class CBreakOff {
public:
    // Shuts down every attached socket; from now on Attach fails.
    void Trigger();
    bool IsTriggered() const { return m_bTriggered.load(); }
    // Registers a socket for the exchange under way; false (nothing
    // registered) when already triggered.
    bool Attach(int fd);
    void Detach(int fd);

private:
    std::atomic<bool> m_bTriggered{false};
    std::mutex m_mtx;
    std::set<int> m_setFds;
};

// The calling thread's break-off, or null when it has none.
CBreakOff* ThreadBreakOff();
// Installs (null: removes) the calling thread's break-off.
void SetThreadBreakOff(CBreakOff* p);

// Attaches a socket to the calling thread's break-off for its scope.
class CBreakOffScope {
public:
    explicit CBreakOffScope(int fd) : m_p(ThreadBreakOff()), m_fd(fd) { m_bOk = !m_p || m_p->Attach(fd); }
    ~CBreakOffScope()
    {
        if (m_p && m_bOk)
            m_p->Detach(m_fd);
    }
    CBreakOffScope(const CBreakOffScope&) = delete;
    CBreakOffScope& operator=(const CBreakOffScope&) = delete;
    // False when the thread's break-off was triggered: give up at once.
    bool Ok() const { return m_bOk && !(m_p && m_p->IsTriggered()); }

private:
    CBreakOff* m_p;
    int m_fd;
    bool m_bOk = true;
};
