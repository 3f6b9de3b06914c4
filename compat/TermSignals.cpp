/*
 * Turns a termination signal into one byte in a pipe, which a notifier on the object's thread
 * reads back and hands to the callback while a second thread counts down the grace time. The
 * handler reaches its pipe through file-level atomics, so only one object can be in use at a time.
 */
#include "compat/TermSignals.h"

#include <QSocketNotifier>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int SIGNALS[] = {SIGTERM, SIGINT, SIGHUP};

std::atomic<int> g_fdWrite{-1};
std::atomic<int> g_nReceived{0};

void OnSignal(int nSignal)
{
    if (g_nReceived.fetch_add(1) > 0)
        _exit(128 + nSignal); // the second signal: no more waiting
    const int fd = g_fdWrite.load();
    if (fd >= 0) {
        const unsigned char c = static_cast<unsigned char>(nSignal);
        [[maybe_unused]] ssize_t n = ::write(fd, &c, 1);
    }
}

} // namespace

CTermSignals::CTermSignals(std::function<void(int)> fnOnSignal, int nGraceMs)
    : m_fnOnSignal(std::move(fnOnSignal)), m_nGraceMs(nGraceMs)
{
    int fds[2];
    // Non-blocking, so the write in the signal handler can't hang. If the pipe fails, no handler
    // is installed and the signals keep their present actions.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_fdRead = fds[0];
    // The descriptor and count are set before sigaction, so the handler never runs without them.
    g_fdWrite = fds[1];
    g_nReceived = 0;
    m_pNotifier = new QSocketNotifier(m_fdRead, QSocketNotifier::Read, this);
    connect(m_pNotifier, &QSocketNotifier::activated, this, [this] { OnReadable(); });
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int nSignal : SIGNALS)
        ::sigaction(nSignal, &sa, nullptr);
}

CTermSignals::~CTermSignals()
{
    // The default actions come back first, so no later signal enters OnSignal while the pipe is
    // taken down.
    for (int nSignal : SIGNALS)
        ::signal(nSignal, SIG_DFL);
    {
        // Setting the flag under the mutex keeps it from falling between GraceWait's test and its
        // sleep, where the wake-up would be lost.
        std::lock_guard lock(m_mtx);
        m_bEnded = true;
    }
    m_cv.notify_all();
    if (m_grace.joinable())
        m_grace.join();
    const int fdWrite = g_fdWrite.exchange(-1);
    if (fdWrite >= 0)
        ::close(fdWrite);
    delete m_pNotifier;
    if (m_fdRead >= 0)
        ::close(m_fdRead);
}

void CTermSignals::OnReadable()
{
    unsigned char c = 0;
    if (::read(m_fdRead, &c, 1) != 1 || m_grace.joinable())
        return;
    const int nSignal = c;
    // The countdown starts before the callback, which may itself run long.
    m_grace = std::thread([this, nSignal] { GraceWait(nSignal); });
    if (m_fnOnSignal)
        m_fnOnSignal(nSignal);
}

void CTermSignals::GraceWait(int nSignal)
{
    std::unique_lock lock(m_mtx);
    if (m_cv.wait_for(lock, std::chrono::milliseconds(m_nGraceMs), [this] { return m_bEnded; }))
        return;
    std::fprintf(stderr, "the close after signal %d took longer than %d ms; ending now\n", nSignal, m_nGraceMs);
    _exit(128 + nSignal);
}
