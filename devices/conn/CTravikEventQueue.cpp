/*
 * Keeps the waiting events in one deque per device, all under a single mutex. Push tries to merge
 * first, then tests the limits, then appends; Take goes round the devices in the order of their
 * ids. Bytes are counted per device and in total, so a change to one count has to reach the other.
 * Whether to wake is decided under the lock, and the call is made after it is released.
 */
#include "devices/conn/CTravikEventQueue.h"

#include "sdk/travik/TravikControl.h"

// Must give the same result when an event is pushed and when it is taken, or the byte counts
// drift. It therefore uses sizes, not capacities, which a move could change.
size_t CTravikEventQueue::SizeOf(const CTravikCtrl::SEvent& ev)
{
    return sizeof ev + ev.strText.size() + ev.data.size() + ev.header.size();
}

bool CTravikEventQueue::IsOwnStatus(const CTravikCtrl::SEvent& ev)
{
    // Taking these beyond the limit costs little: progress values merge, so at most one of them
    // waits per device.
    if (ev.nDispId == ITravikEvents::DISPID_OnDownloadPos)
        return true;
    if (ev.nDispId != ITravikEvents::DISPID_OnStatus)
        return false;
    switch (ev.lArg1) {
    case travik::STATUS_LOGIN_REFUSED:
    case travik::STATUS_CONNECTION_LOST:
    case travik::STATUS_LOGIN_OK:
    case travik::STATUS_UNREACHABLE:
    case travik::STATUS_UPLOAD_FAILED:
    case travik::STATUS_DOWNLOAD_DONE:
    case travik::STATUS_DOWNLOAD_FAILED:
        return true;
    default:
        return false;
    }
}

// The waiting event is changed where it stands and keeps its place in the queue. With progress 40
// waiting, 55 overwrites it; 100 lies outside 0..99 and is queued separately.
bool CTravikEventQueue::Merge(SDevice& dev, CTravikCtrl::SEvent& ev)
{
    auto isProgress = [](long v) { return v >= 0 && v <= 99; };
    for (CTravikCtrl::SEvent& w : dev.queEvents) {
        if (w.nDispId != ev.nDispId)
            continue;
        if (ev.nDispId == ITravikEvents::DISPID_OnStatus && w.lArg1 == ev.lArg1) {
            // Before the swap, because it needs both old lengths: 500 bytes with a 20-byte text
            // replaced by 35 bytes give 515.
            dev.nBytes = dev.nBytes - w.strText.size() + ev.strText.size();
            w.strText.swap(ev.strText);
            return true;
        }
        if (ev.nDispId == ITravikEvents::DISPID_OnDownloadPos && isProgress(w.lArg1) && isProgress(ev.lArg1)) {
            w.lArg1 = ev.lArg1;
            return true;
        }
    }
    return false;
}

// Sets the mark itself, so a caller that gets true has to call m_fnWake; otherwise no later wake
// would be posted.
bool CTravikEventQueue::NeedWakeLocked()
{
    if (m_bWakePosted || m_nEvents == 0)
        return false;
    m_bWakePosted = true;
    return true;
}

void CTravikEventQueue::Push(CTravikCtrl::SEvent&& ev)
{
    bool bWake = false;
    {
        std::lock_guard lock(m_mtx);
        SDevice& dev = m_mapDevices[ev.lTravikId];
        const size_t nOldBytes = dev.nBytes;
        const bool bMergeable =
            ev.nDispId == ITravikEvents::DISPID_OnStatus || ev.nDispId == ITravikEvents::DISPID_OnDownloadPos;
        if (bMergeable && Merge(dev, ev)) {
            // Merge corrects only the device's count; the total follows by the difference.
            m_nBytes = m_nBytes - nOldBytes + dev.nBytes;
        } else {
            // Measured before the move below empties the event.
            const size_t nSize = SizeOf(ev);
            // One event always fits an empty queue, whatever its size.
            const bool bFull = !dev.queEvents.empty() &&
                               (dev.queEvents.size() >= MAX_EVENTS || dev.nBytes + nSize > MAX_BYTES);
            if (bFull && !IsOwnStatus(ev)) {
                ++dev.nDroppedUntold;
                ++m_nDropped;
            } else {
                dev.queEvents.push_back(std::move(ev));
                dev.nBytes += nSize;
                m_nBytes += nSize;
                ++m_nEvents;
            }
        }
        bWake = NeedWakeLocked();
    }
    if (bWake)
        m_fnWake();
}

void CTravikEventQueue::WakeTaken()
{
    std::lock_guard lock(m_mtx);
    m_bWakePosted = false;
}

bool CTravikEventQueue::Take(CTravikCtrl::SEvent& ev)
{
    bool bWake = false;
    {
        std::lock_guard lock(m_mtx);
        if (m_nEvents == 0)
            return false;
        // The next device in turn that has events, from m_lNext on.
        auto it = m_mapDevices.lower_bound(m_lNext);
        // The count above is not zero, so the loop finds a device before its bound ends it. With
        // devices 3, 7 and 9 and 7 served last, m_lNext is 8 and 9 follows; then 10 finds nothing
        // and the search wraps to 3.
        for (size_t n = 0; n <= m_mapDevices.size(); ++n, ++it) {
            if (it == m_mapDevices.end())
                it = m_mapDevices.begin();
            if (!it->second.queEvents.empty())
                break;
        }
        SDevice& dev = it->second;
        ev = std::move(dev.queEvents.front());
        dev.queEvents.pop_front();
        const size_t nSize = SizeOf(ev);
        dev.nBytes -= nSize;
        m_nBytes -= nSize;
        --m_nEvents;
        // Read before the erase below makes the iterator invalid.
        m_lNext = it->first + 1;
        if (dev.queEvents.empty() && dev.nDroppedUntold == 0 && dev.tLastToldMs < 0)
            m_mapDevices.erase(it); // nothing to tell, no telling to hold back
        bWake = NeedWakeLocked();
    }
    if (bWake)
        m_fnWake();
    return true;
}

std::vector<std::pair<long, uint64_t>> CTravikEventQueue::TakeDropped(int64_t nNowMs)
{
    std::vector<std::pair<long, uint64_t>> vec;
    std::lock_guard lock(m_mtx);
    for (auto it = m_mapDevices.begin(); it != m_mapDevices.end();) {
        SDevice& dev = it->second;
        // The initial -1000000 makes a first report due at once; after one at 5000 the next is due
        // from 6000 on.
        if (dev.nDroppedUntold > 0 && nNowMs - dev.tLastToldMs >= 1000) {
            vec.emplace_back(it->first, dev.nDroppedUntold);
            dev.nDroppedUntold = 0;
            dev.tLastToldMs = nNowMs;
        }
        // A device is kept while its drops wait to be told or its last
        // telling still holds back the next one.
        if (dev.queEvents.empty() && dev.nDroppedUntold == 0 && nNowMs - dev.tLastToldMs >= 1000)
            it = m_mapDevices.erase(it);
        else
            ++it;
    }
    return vec;
}

// The drop total stays, and a wake already posted stays marked until WakeTaken.
void CTravikEventQueue::Clear()
{
    std::lock_guard lock(m_mtx);
    m_mapDevices.clear();
    m_nEvents = 0;
    m_nBytes = 0;
}

size_t CTravikEventQueue::PendingEvents() const
{
    std::lock_guard lock(m_mtx);
    return m_nEvents;
}

size_t CTravikEventQueue::PendingBytes() const
{
    std::lock_guard lock(m_mtx);
    return m_nBytes;
}

uint64_t CTravikEventQueue::DroppedEvents() const
{
    std::lock_guard lock(m_mtx);
    return m_nDropped;
}
