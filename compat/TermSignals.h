// SIGTERM, SIGINT and SIGHUP (a service stop, Ctrl+C, the end of a desktop
// session) as a call on the UI thread, so that the program ends through its
// ordinary close sequence instead of dying where it stands.
//
// The first signal calls the handler on the thread that created the object
// (through a pipe watched by the event loop; the signal handler itself only
// writes one byte). From then on the close has nGraceMs to end the process:
// past that, or at a second signal, the process ends at once (_exit) with
// 128 + the signal's number. Destroying the object (the ordinary end) puts
// the default actions back and ends the grace wait.
#pragma once

#include <QObject>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class QSocketNotifier;

class CTermSignals : public QObject {
public:
    CTermSignals(std::function<void(int nSignal)> fnOnSignal, int nGraceMs);
    ~CTermSignals() override;
    CTermSignals(const CTermSignals&) = delete;
    CTermSignals& operator=(const CTermSignals&) = delete;

private:
    void OnReadable();
    void GraceWait(int nSignal);

    std::function<void(int)> m_fnOnSignal;
    int m_nGraceMs;
    int m_fdRead = -1;
    QSocketNotifier* m_pNotifier = nullptr;

    std::mutex m_mtx;
    std::condition_variable m_cv;
    bool m_bEnded = false; // the grace wait is over: the program ended in time
    std::thread m_grace;
};
