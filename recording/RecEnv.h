// What the recording engine asks of the world around it: the local clock,
// the free space of the storage paths, the device's two stream slots, the
// stream opener on the UI thread, the relay report and the main window.
//
// The program installs CRealRecEnv (recording/CRealRecEnv.h); tests give
// their own clock, free-space source and slots, so the engine's decisions
// (segments, storage paths, alarm starts and stops, rotation) can be driven
// to any date and any disk state.
//
// Every operation is called by the engine with g_csDevInfo held, on the
// engine's own thread or (at exit) on the UI thread. The records passed are
// entries of g_lstDevInfo.
#pragma once

#include <cstdint>
#include <string>

struct _DEV_INFO;

// A local date and time as the engine reads it once per pass.
struct SLocalTime {
    int nYear = 1970;
    int nMonth = 1;
    int nDay = 1;
    int nHour = 0;
    int nMinute = 0;
    int nSecond = 0;
    int nWeekDay = 5; // 1 Sunday .. 7 Saturday
    // The local wall clock in seconds from 1970-01-01 00:00:00 (no zone):
    // differences are plain seconds, even across a change of the date.
    int64_t nWallSeconds = 0;

    int TimeOfDay() const { return nHour * 3600 + nMinute * 60 + nSecond; }
    // yyyymmdd, for ordering days.
    int DayKey() const { return nYear * 10000 + nMonth * 100 + nDay; }
};

// Builds a local time from its fields (normalised: day 32 is the next
// month's first day), with its weekday.
SLocalTime MakeLocalTime(int nYear, int nMonth, int nDay, int nHour = 0, int nMinute = 0, int nSecond = 0);
SLocalTime LocalTimeFromWall(int64_t nWallSeconds);
// The system's local time now.
SLocalTime LocalNow();

// Space of the file system that holds a path.
struct SDiskSpace {
    uint64_t nAvailable = 0; // what the recording user may still write
    uint64_t nCapacity = 0;
};

// What the engine reads of a stream slot.
struct SSlotState {
    bool bExists = false;
    long lStreamId = 0; // 0: no stream
    int nStreamType = -1; // 1 main, 0 sub, -1 none
    bool bRender = false; // a pane renders it
    bool bPolling = false; // media parameters came, frames flow
    bool bRecording = false; // a scheme or alarm record file is open
    bool bRelay = false; // the relay platform forwards it
    bool bClosing = false; // a stopped record still finishes its file: no record may start yet
    bool bFailed = false; // the record's file could not be written (a full disk); it writes nothing more
};

class IRecEnv {
public:
    virtual ~IRecEnv() = default;

    virtual SLocalTime Now() = 0;
    // False when the file system cannot be asked (the caller decides
    // nothing on that answer).
    virtual bool QuerySpace(const std::string& strPath, SDiskSpace& out) = 0;
    // An identifier of the file system that holds the path (paths on one
    // file system share it); false when unknown.
    virtual bool VolumeOf(const std::string& strPath, uint64_t& nId) = 0;

    // Slot nSlot (1 or 2) of a list entry.
    virtual SSlotState Slot(const _DEV_INFO& dev, int nSlot) = 0;
    virtual void EnableRecordWrite(_DEV_INFO& dev, int nSlot, int bRecAudio) = 0;
    virtual long StartRecord(_DEV_INFO& dev, int nSlot, long lStreamId, int nTotalSeconds, int nFileSeconds,
                             const std::string& strFolder, int nMode, int nPreRecSeconds) = 0;
    virtual void CloseRecordFile(_DEV_INFO& dev, int nSlot) = 0;
    virtual void StopRecord(_DEV_INFO& dev, int nSlot) = 0;
    // StopRecord, then (bRelease) ReleaseStream, for a caller that must not
    // wait for the file to be finished (the settings page on the UI
    // thread). The program's world returns at once: the file is finished
    // on a thread of its own, the slot reports bClosing until it is whole,
    // and the stream is released after that.
    virtual void StopRecordAndRelease(_DEV_INFO& dev, int nSlot, bool bRelease)
    {
        StopRecord(dev, nSlot);
        if (bRelease)
            ReleaseStream(dev, nSlot);
    }
    virtual void SetPreRecTime(_DEV_INFO& dev, int nSlot, int nSeconds, int bRecAudio) = 0;

    // Asks for the device's stream of this type to be opened into a free
    // slot (the engine's AddWatch, run on the UI thread). dev is the record
    // the engine has (a scheme's copy or the list entry); the record starts
    // on a later pass, once the slot has the stream's media parameters.
    virtual void RequestStream(const _DEV_INFO& dev, int nStreamType, int nPreRecSeconds, int bRecAudio) = 0;
    // Recording no longer needs the slot's stream: it is closed unless a
    // pane renders it; one the relay forwards keeps its stream.
    virtual void ReleaseStream(_DEV_INFO& dev, int nSlot) = 0;
    // Asks the device for a key frame on a stream (0 main, 1 sub).
    virtual void MakeIFrame(_DEV_INFO& dev, int nStreamIndex) = 0;

    // The record state of a device (2 recording, 3 stopped) for the relay
    // platform.
    virtual void ReportDeviceState(const _DEV_INFO& dev, int nChannel, int nState) = 0;
    // WM_DEVLIST_REFRESH to the main window, and WM_RECSET_REFRESH to the
    // record settings page while it is shown.
    virtual void PostDevListRefresh() = 0;
    // UI thread: the record settings page (a post target) was shown or
    // hidden; pPage null when it goes.
    virtual void SetRecordPage(class QObject* /*pPage*/, bool /*bShown*/) {}
    // 1 after a cloud login (records take the sub stream).
    virtual int LoginType() = 0;
    // Tells the operator that record files cannot be written to a storage
    // path (a full disk) or that a stop-when-full scheme stopped for want of
    // space there; called once when the state begins.
    virtual void NotifyStorageFull(const std::string& /*strPath*/) {}
};
