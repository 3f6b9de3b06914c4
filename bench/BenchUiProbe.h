// The UI thread's loop as the benchmarks watch it: how long it went without
// turning (a 10 ms timer's longest pause, split into the thread's own
// running time and its wait for a free core, from
// /proc/thread-self/schedstat), and which single event took longest
// (CTimedApp, the benchmark's application object).
//
// Header-only, as the benchmark programs are one file each.
#pragma once

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>

namespace bench {

// The calling thread's time on a core and its time waiting in the run queue
// for one (nanoseconds, from the scheduler's own accounting).
struct SThreadClocks {
    int64_t nRunNs = 0;
    int64_t nWaitNs = 0;
};

inline SThreadClocks ReadThreadClocks()
{
    SThreadClocks c;
    if (FILE* f = fopen("/proc/thread-self/schedstat", "r")) {
        long long nRun = 0, nWait = 0;
        if (fscanf(f, "%lld %lld", &nRun, &nWait) == 2) {
            c.nRunNs = nRun;
            c.nWaitNs = nWait;
        }
        fclose(f);
    }
    return c;
}

// Times every event the UI thread delivers from its loop, so that a long
// pause can be told apart: one slow handler (named with the events nested
// in it that took longest), or a thread that waited for a core. A handler
// that runs an event loop of its own (a modal wait: the thread sleeps in
// it between events) is no pause by itself; the longest event that loop
// delivered counts in its place.
class CTimedApp final : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* pReceiver, QEvent* pEvent) override
    {
        if (!m_bTiming || m_nDepth > 1) {
            ++m_nDepth;
            const bool b = QApplication::notify(pReceiver, pEvent);
            --m_nDepth;
            return b;
        }
        const bool bOuter = m_nDepth == 0;
        if (bOuter) {
            m_nested.clear();
            m_bLoopInside = false;
            m_nInnerLongestNs = 0;
        }
        std::string strName = std::string(pReceiver->metaObject()->className()) + " event " +
                              std::to_string(int(pEvent->type()));
        QElapsedTimer t;
        t.start();
        const SThreadClocks c0 = bOuter ? ReadThreadClocks() : SThreadClocks{};
        ++m_nDepth;
        const bool b = QApplication::notify(pReceiver, pEvent);
        --m_nDepth;
        const qint64 nNs = t.nsecsElapsed();
        if (!bOuter) {
            m_nested[strName] += nNs;
            if (nNs > m_nInnerLongestNs) {
                m_nInnerLongestNs = nNs;
                m_strInnerLongest = strName;
            }
        } else if (m_bLoopInside) {
            if (m_nInnerLongestNs > m_nLongestNs) {
                m_nLongestNs = m_nInnerLongestNs;
                m_strLongest = m_strInnerLongest + " (delivered by the event loop that " + strName + " ran)";
            }
        } else if (nNs > m_nLongestNs) {
            const SThreadClocks c1 = ReadThreadClocks();
            m_nLongestNs = nNs;
            m_strLongest = std::move(strName) + " (running " + std::to_string((c1.nRunNs - c0.nRunNs) / 100000 / 10.0) +
                           " ms, waiting for a core " + std::to_string((c1.nWaitNs - c0.nWaitNs) / 100000 / 10.0) +
                           " ms)";
            for (const auto& [strInner, nInnerNs] : m_nested)
                if (nInnerNs >= nNs / 4)
                    m_strLongest += "; in it " + strInner + " " + std::to_string(nInnerNs / 1000000) + " ms";
        }
        return b;
    }
    void StartTiming()
    {
        if (!m_bWatchingBlocks) {
            // The thread is about to sleep inside a handler: that handler
            // runs a loop of its own.
            QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
                             [this] { m_bLoopInside |= m_nDepth > 0; });
            m_bWatchingBlocks = true;
        }
        m_bTiming = true;
        m_nLongestNs = 0;
        m_strLongest.clear();
    }
    void StopTiming() { m_bTiming = false; }
    double LongestMs() const { return m_nLongestNs / 1e6; }
    const std::string& LongestName() const { return m_strLongest; }

private:
    int m_nDepth = 0;
    bool m_bTiming = false;
    bool m_bWatchingBlocks = false;
    bool m_bLoopInside = false;   // the current outer event runs a loop of its own
    qint64 m_nInnerLongestNs = 0; // the longest event nested in it, and its name
    std::string m_strInnerLongest;
    qint64 m_nLongestNs = 0;
    std::string m_strLongest;
    std::map<std::string, qint64> m_nested; // events inside the current outer one
};

// The longest pause of the UI thread's loop and how it was spent: running,
// waiting for a core, or asleep (the timer period itself is sleep).
struct SLoopGap {
    qint64 nGapMs = 0;
    double dRunMs = 0;
    double dWaitMs = 0;
};

// Turns the event loop for nMs; the longest pause between two turns of a
// 10 ms timer is returned. A loop of its own: QApplication::quit would ask
// every window to close, and a hidden grid paints nothing. Without
// bWatchGaps the loop only sleeps between events, as the program's does:
// the watching timer's hundred wake-ups a second, each reading the
// scheduler's clocks, are the benchmark's work, not the grid's, and are
// kept out of the measured window. With fnDone (watching only) the loop
// ends early at the first tick on which it holds.
inline SLoopGap RunLoop(int nMs, bool bWatchGaps = true, const std::function<bool()>& fnDone = {})
{
    if (!bWatchGaps) {
        QEventLoop loop;
        QTimer::singleShot(nMs, Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec();
        return {};
    }
    QElapsedTimer clock, gap;
    clock.start();
    gap.start();
    SLoopGap worst;
    SThreadClocks last = ReadThreadClocks();
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 nGap = gap.restart();
        const SThreadClocks now = ReadThreadClocks();
        if (nGap > worst.nGapMs) {
            worst.nGapMs = nGap;
            worst.dRunMs = (now.nRunNs - last.nRunNs) / 1e6;
            worst.dWaitMs = (now.nWaitNs - last.nWaitNs) / 1e6;
        }
        last = now;
        if (clock.elapsed() >= nMs || (fnDone && fnDone()))
            loop.quit();
    });
    tick.setTimerType(Qt::PreciseTimer);
    tick.start(10);
    loop.exec();
    return worst;
}

} // namespace bench
