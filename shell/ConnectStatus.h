// The connection-status notes of open streams and the queue of reports the
// cloud report worker sends.
//
// A video pane that opens a stream of a device reached through the cloud
// service leaves a note in g_lstRcvStatus (UI thread only). The main
// window's one-second sweep turns notes of 8 s or older into reports; a
// pane that stops the stream flushes its device's notes at once. A note
// names its device by DevId and its stream slot by number, never by a
// pointer into the device list, so a device that is deleted or replaced
// meanwhile leaves nothing dangling: the slot is looked up when the report
// is made, and a device or slot that is gone gives no report.
#pragma once

#include "compat/BreakOff.h"
#include "foundation/Thread.h"

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>

struct _RCV_STATUS {
    std::string DevId; // char[256]
    int nSlot = 1; // 1 pRtspEvent1, 2 pRtspEvent2
    int nP2PType = 0; // as the pane set it
    uint32_t dwTick = 0; // tick count when the note was made
};

struct _CONNECT_STATUS {
    std::string DevId; // char[256]
    int nStatus = 0; // the stream slot's connection status
    int nP2PType = 0;
};

// UI thread only.
extern std::list<_RCV_STATUS> g_lstRcvStatus;

// Shared with the report worker; every access holds g_csConnectStatus.
extern std::list<std::unique_ptr<_CONNECT_STATUS>> g_lstConnectStatus;
extern std::mutex g_csConnectStatus;

// Notes at least this old are reported by the sweep.
constexpr uint32_t RCV_STATUS_REPORT_AGE_MS = 8000;

// Milliseconds since an arbitrary start, wrapping at 32 bits like the
// system tick count; ages are computed as unsigned differences.
uint32_t GetTickCount32();

// Removes from lst every note for which fnTake(note) is true, in list
// order, handing each to fnReport before it goes.
void TakeRcvStatus(std::list<_RCV_STATUS>& lst, const std::function<bool(const _RCV_STATUS&)>& fnTake,
                   const std::function<void(const _RCV_STATUS&)>& fnReport);

// The connection-status report worker: takes reports out of
// g_lstConnectStatus one at a time, hands each to the sender and frees it;
// sleeps 100 ms when the queue is empty. Runs until its owner stops it;
// a stop breaks off the report under way (the sender runs with the
// worker's break-off installed, compat/BreakOff.h), so the close never
// waits on the cloud service.
class CConnectStatusReporter final : public CThread {
public:
    using Sender = std::function<void(const _CONNECT_STATUS&)>;

    // fnSend runs on the worker thread and must not touch any window.
    explicit CConnectStatusReporter(Sender fnSend);
    ~CConnectStatusReporter() override;

    DWORD Run() override;
    void Stop() override;

private:
    Sender m_fnSend; // set before Start(), read-only after
    CBreakOff m_breakOff;
};
