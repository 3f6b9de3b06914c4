// CPatrolRunner: the pane tours of one video grid at run time.
//
// Each grid has 100 tour slots, one per pane. The tour button copies a
// pane's tour (the points of "Player-N" on the main screen, "PlayerExK-N" on
// extension screen K) into the pane's slot and starts it; a ticker thread
// counts seconds, skips points whose device is offline and posts
// WM_PATROL_ADD_WATCH with the point's entry to this object, which opens it
// in the pane on the UI thread. Giving the pane anything else, or stopping
// it, ends its tour.
//
// The runner is a child of its grid, so it goes with it; its destructor
// stops and joins the ticker before anything it uses is freed.
//
// Threads: the slots are guarded by m_mtxPatrol. The ticker takes the
// device-list lock (g_csDevInfo) and then m_mtxPatrol for a whole pass and
// reads platform channel states from a snapshot the UI thread keeps (under
// m_mtxPlatform, taken last). The UI thread never takes g_csDevInfo while
// it holds m_mtxPatrol.
#pragma once

#include "compat/Post.h"
#include "foundation/Messages.h" // WM_PATROL_ADD_WATCH

#include <QObject>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CVideoManagerDlg;
struct _DEV_INFO;
struct _WZ_DEVICE_ITEM;

// The ticker's time source. The real one is the steady clock; tests step a
// fake one by hand.
class IPatrolClock {
public:
    virtual ~IPatrolClock() = default;
    virtual int64_t NowMs() = 0;
    // Blocks until NowMs() >= tDue or bStop is set (Wake() makes it look).
    virtual void SleepUntil(int64_t tDue, const std::atomic<bool>& bStop) = 0;
    virtual void Wake() = 0;
};

class CSteadyPatrolClock final : public IPatrolClock {
public:
    int64_t NowMs() override;
    void SleepUntil(int64_t tDue, const std::atomic<bool>& bStop) override;
    void Wake() override;

private:
    std::mutex m_mtx;
    std::condition_variable m_cv;
};

// A clock that moves only when Advance is called.
class CManualPatrolClock final : public IPatrolClock {
public:
    int64_t NowMs() override;
    void SleepUntil(int64_t tDue, const std::atomic<bool>& bStop) override;
    void Wake() override;
    void Advance(int64_t nMs);

private:
    std::mutex m_mtx;
    std::condition_variable m_cv;
    int64_t m_nNow = 0;
};

struct _WND_PATROL_POINT {
    std::string szName; // the point's device entry (entry 1 of the tour point)
    int nStayTime = 0; // seconds
};

struct _WND_PATROL_INFO {
    bool bRunning = false;
    int nElapsed = 0; // seconds counted on the current point
    int nStayTime = 0; // stay of the point shown now
    int nCurPoint = -1; // -1 before the first point was shown
    std::vector<_WND_PATROL_POINT> lstPoint;
};

// The text that names a device in a tour: "IPAddr:DevName" for a recorder
// (kind 4), else DevName.
std::string PatrolEntryOf(const _DEV_INFO& dev);
// The same for a platform channel: "MAC:address:name" for type 4, else
// "MAC:name".
std::string PatrolEntryOf(const _WZ_DEVICE_ITEM& item);

class CPatrolRunner : public QObject {
public:
    static constexpr int SLOT_COUNT = 100;
    static constexpr int TICK_MS = 1000;
    enum : unsigned { IDS_PATROL_EMPTY = 442 };

    // pMgr: the grid (parent of the runner). pClock: null for the steady
    // clock. bTicker: start the ticker thread (tests of the rules call
    // CB_Patrol themselves).
    CPatrolRunner(CVideoManagerDlg* pMgr, std::shared_ptr<IPatrolClock> pClock = nullptr, bool bTicker = true);
    ~CPatrolRunner() override;

    // The runner of a grid, made on first use.
    static CPatrolRunner* Of(CVideoManagerDlg& mgr);
    static CPatrolRunner* Find(const CVideoManagerDlg& mgr);

    // Starts the ticker thread (once); the constructor does it unless told not to.
    void StartTicker();

    // ---- UI thread
    int TogglePatrol();
    int StartPatrol(int nWnd);
    int StopPatrol(int nWnd);
    void StopAllPatrol();
    bool IsPatrolOn() const;
    bool FindPatrolWnd(const std::string& strEntry, int* pnWnd) const;
    int OnPatrolAddWatch(int nWnd, const std::string& strEntry);
    // Appends points to a slot that does not run (the tour button's copy).
    void AppendPoints(int nWnd, const std::vector<_WND_PATROL_POINT>& vecPoints);
    // The platform channels' states as the ticker sees them, taken again
    // from the platform accounts.
    void RefreshPlatformSnapshot();

    // ---- any thread
    // One pass of the ticker: every running slot counts a second.
    void CB_Patrol();
    bool IsPointOnline(const std::string& strEntry);
    _WND_PATROL_INFO Slot(int nWnd) const;
    uint64_t Ticks() const { return m_nTicks.load(); }

    // Tests: where the ticker's shows go (instead of posting to the runner),
    // and the online check it uses.
    void SetShowSink(std::function<bool(int, const std::string&)> fn) { m_fnShow = std::move(fn); }
    void SetOnlineCheck(std::function<bool(const std::string&)> fn) { m_fnOnline = std::move(fn); }
    // The string id last shown (0 none), for tests.
    unsigned LastMessage() const { return m_nLastMsg; }

protected:
    bool event(QEvent* pEvent) override;
    void timerEvent(QTimerEvent* pEvent) override;

private:
    void TickerMain();
    void ShowCurrentPoint(int nWnd, _WND_PATROL_INFO& slot);
    void ResetSlot(_WND_PATROL_INFO& slot);
    void UpdateSnapshotTimer();

    CVideoManagerDlg* m_pMgr = nullptr;
    std::shared_ptr<IPatrolClock> m_pClock;

    mutable std::mutex m_mtxPatrol;
    std::array<_WND_PATROL_INFO, SLOT_COUNT> m_stWndPatrol; // under m_mtxPatrol

    mutable std::mutex m_mtxPlatform;
    std::map<std::string, int> m_mapPlatformState; // entry -> state, under m_mtxPlatform

    // set before the ticker starts, read-only after
    std::function<bool(int, const std::string&)> m_fnShow;
    std::function<bool(const std::string&)> m_fnOnline;

    std::atomic<bool> m_bStop{false};
    std::atomic<uint64_t> m_nTicks{0};
    int64_t m_tNextTick = 0; // ticker thread only (after start)
    std::thread m_ticker;

    int m_nSnapshotTimer = 0; // UI thread
    unsigned m_nLastMsg = 0; // UI thread
};
