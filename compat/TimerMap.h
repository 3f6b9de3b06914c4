// Numbered window timers on top of QObject::startTimer.
//
// A window arms a timer by its own id and period (SetTimer) and gets that id
// back in its handler; Qt's timer ids never leak out. Arming an id that is
// armed already restarts it with the new period, as the Windows client's
// timers did. A one-shot timer is simply one whose handler kills it first.
//
// For tests the map can run on a manual clock instead of Qt's timers:
// AdvanceBy() moves the clock and fires every due timer in order of its due
// time (ties in order of arming), so a start-up sequence of many seconds
// runs in microseconds and in a known order. A handler may arm or kill
// timers, also its own, while the clock advances.
//
// UI thread only (the owner's thread).
#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <map>

class QTimerEvent;

class CTimerMap {
public:
    using Handler = std::function<void(unsigned nId)>;

    // pOwner receives Qt's timer events and must pass them to
    // HandleTimerEvent(); fnHandler is called with the window's timer id.
    CTimerMap(QObject* pOwner, Handler fnHandler);
    ~CTimerMap();

    CTimerMap(const CTimerMap&) = delete;
    CTimerMap& operator=(const CTimerMap&) = delete;

    // Arms (or re-arms) timer nId every nPeriodMs. False when Qt refused.
    bool SetTimer(unsigned nId, int nPeriodMs);
    // Stops timer nId; true when it was armed.
    bool KillTimer(unsigned nId);
    void KillAll();
    bool IsActive(unsigned nId) const;
    // The period of an armed timer, -1 when it is not armed.
    int Period(unsigned nId) const;

    // True when the event belonged to this map (the handler then ran).
    bool HandleTimerEvent(QTimerEvent* pEvent);

    // Switches to the manual clock (time 0). Timers armed before keep their
    // periods and are re-armed on the manual clock.
    void UseManualClock();
    bool IsManual() const { return m_bManual; }
    // Manual clock only: moves time forward by nMs, firing due timers.
    void AdvanceBy(int64_t nMs);
    int64_t Now() const { return m_nNow; }

private:
    struct Entry {
        int nPeriod = 0;
        int nQtId = 0; // Qt's timer id (real clock)
        int64_t nDue = 0; // manual clock
        uint64_t nSeq = 0; // arming order, breaks ties of nDue
    };

    QObject* m_pOwner;
    Handler m_fnHandler;
    std::map<unsigned, Entry> m_mapTimers;
    bool m_bManual = false;
    int64_t m_nNow = 0;
    uint64_t m_nSeq = 0;
};
