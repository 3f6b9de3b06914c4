/*
 * Keeps one entry per window timer id and fires it either from a Qt timer event or, on the manual
 * clock, from AdvanceBy. Both paths end in the same handler, which may change the map, so neither
 * uses an iterator after calling it.
 */
#include "compat/TimerMap.h"

#include <QTimerEvent>

#include <algorithm>

CTimerMap::CTimerMap(QObject* pOwner, Handler fnHandler) : m_pOwner(pOwner), m_fnHandler(std::move(fnHandler)) {}

CTimerMap::~CTimerMap()
{
    KillAll();
}

bool CTimerMap::SetTimer(unsigned nId, int nPeriodMs)
{
    if (nPeriodMs < 0)
        nPeriodMs = 0;
    // Stops the old Qt timer before its entry is overwritten. If startTimer then fails, nId is
    // left unarmed.
    KillTimer(nId);
    Entry e;
    e.nPeriod = nPeriodMs;
    e.nSeq = ++m_nSeq;
    if (m_bManual) {
        e.nDue = m_nNow + nPeriodMs;
    } else {
        e.nQtId = m_pOwner->startTimer(nPeriodMs);
        if (e.nQtId == 0)
            return false;
    }
    m_mapTimers[nId] = e;
    return true;
}

bool CTimerMap::KillTimer(unsigned nId)
{
    auto it = m_mapTimers.find(nId);
    if (it == m_mapTimers.end())
        return false;
    if (it->second.nQtId != 0)
        m_pOwner->killTimer(it->second.nQtId);
    m_mapTimers.erase(it);
    return true;
}

void CTimerMap::KillAll()
{
    while (!m_mapTimers.empty())
        KillTimer(m_mapTimers.begin()->first);
}

bool CTimerMap::IsActive(unsigned nId) const
{
    return m_mapTimers.count(nId) != 0;
}

int CTimerMap::Period(unsigned nId) const
{
    auto it = m_mapTimers.find(nId);
    return it == m_mapTimers.end() ? -1 : it->second.nPeriod;
}

bool CTimerMap::HandleTimerEvent(QTimerEvent* pEvent)
{
    if (!pEvent || m_bManual)
        return false;
    for (const auto& [nId, e] : m_mapTimers) {
        if (e.nQtId == pEvent->timerId()) {
            unsigned nCopy = nId; // the handler may erase the entry
            m_fnHandler(nCopy);
            // Returns at once, because the handler may have invalidated the loop's iterator.
            return true;
        }
    }
    return false;
}

void CTimerMap::UseManualClock()
{
    if (m_bManual)
        return;
    m_bManual = true;
    m_nNow = 0;
    for (auto& [nId, e] : m_mapTimers) {
        if (e.nQtId != 0)
            m_pOwner->killTimer(e.nQtId);
        e.nQtId = 0;
        // The clock has just been set to 0, so the due time equals the period.
        e.nDue = e.nPeriod;
    }
}

void CTimerMap::AdvanceBy(int64_t nMs)
{
    if (!m_bManual || nMs < 0)
        return;
    // With timers 1 (10 ms) and 2 (15 ms) armed at 0 in that order, AdvanceBy(30) fires 1, 2, 1,
    // 2, 1: at 30 both are due, and timer 2 was re-armed earlier (at 15, not 20).
    const int64_t nEnd = m_nNow + nMs;
    for (;;) {
        // The earliest due timer; a zero period fires once per pass of the
        // clock so that it cannot spin forever.
        auto itNext = m_mapTimers.end();
        for (auto it = m_mapTimers.begin(); it != m_mapTimers.end(); ++it) {
            if (it->second.nDue > nEnd)
                continue;
            if (itNext == m_mapTimers.end() || it->second.nDue < itNext->second.nDue ||
                (it->second.nDue == itNext->second.nDue && it->second.nSeq < itNext->second.nSeq))
                itNext = it;
        }
        if (itNext == m_mapTimers.end())
            break;
        unsigned nId = itNext->first;
        m_nNow = std::max(m_nNow, itNext->second.nDue);
        // Re-armed before the handler runs, so a KillTimer or SetTimer made there has the last
        // word. A zero period steps by 1 ms: armed at 0, it fires at 0, 1, 2 and 3 during
        // AdvanceBy(3).
        itNext->second.nDue = m_nNow + std::max(itNext->second.nPeriod, 1);
        itNext->second.nSeq = ++m_nSeq;
        m_fnHandler(nId);
    }
    m_nNow = nEnd;
}
