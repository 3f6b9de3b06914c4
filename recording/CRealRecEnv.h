// The recording engine's world in the running program: the system clock and
// file systems, the devices' stream slots (CRtspEvents), and the UI-thread
// side of the engine, which opens and closes streams (the engine's
// AddWatch), asks ONVIF devices for their stream addresses, asks devices for
// key frames and reports record states to the relay platform.
//
// The engine thread reaches the UI side only by posts to this object; an
// operation asked for on the UI thread itself (the exit step) runs at once.
// Created and destroyed on the UI thread.
#pragma once

#include "recording/RecEnv.h"
#include "video/COnvifProfileQuery.h"

#include <QObject>

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>

class CRtspEvents;

class CRealRecEnv : public QObject, public IRecEnv {
public:
    // Messages of this object's own.
    static constexpr unsigned WM_REC_ADD_WATCH = 0x0400 + 1;
    static constexpr unsigned WM_REC_RELEASE = 0x0400 + 2;
    static constexpr unsigned WM_REC_IFRAME = 0x0400 + 3;
    static constexpr unsigned WM_REC_REPORT = 0x0400 + 4;
    static constexpr unsigned WM_REC_ONVIF = 0x0400 + 5;
    static constexpr unsigned WM_REC_STORAGE_FULL = 0x0400 + 6;
    // "%1 is full: ..." in the main window's message box.
    static constexpr unsigned IDS_REC_STORAGE_FULL = 1796;

    CRealRecEnv();
    ~CRealRecEnv() override;

    // The workstation's adapter address, first half of the relay key.
    void SetLocalMac(const std::string& strMac);

    // IRecEnv
    SLocalTime Now() override;
    bool QuerySpace(const std::string& strPath, SDiskSpace& out) override;
    bool VolumeOf(const std::string& strPath, uint64_t& nId) override;
    SSlotState Slot(const _DEV_INFO& dev, int nSlot) override;
    void EnableRecordWrite(_DEV_INFO& dev, int nSlot, int bRecAudio) override;
    long StartRecord(_DEV_INFO& dev, int nSlot, long lStreamId, int nTotalSeconds, int nFileSeconds,
                     const std::string& strFolder, int nMode, int nPreRecSeconds) override;
    void CloseRecordFile(_DEV_INFO& dev, int nSlot) override;
    void StopRecord(_DEV_INFO& dev, int nSlot) override;
    void StopRecordAndRelease(_DEV_INFO& dev, int nSlot, bool bRelease) override;
    void SetPreRecTime(_DEV_INFO& dev, int nSlot, int nSeconds, int bRecAudio) override;
    void RequestStream(const _DEV_INFO& dev, int nStreamType, int nPreRecSeconds, int bRecAudio) override;
    void ReleaseStream(_DEV_INFO& dev, int nSlot) override;
    void MakeIFrame(_DEV_INFO& dev, int nStreamIndex) override;
    void ReportDeviceState(const _DEV_INFO& dev, int nChannel, int nState) override;
    void PostDevListRefresh() override;
    void SetRecordPage(QObject* pPage, bool bShown) override;
    int LoginType() override;
    void NotifyStorageFull(const std::string& strPath) override;

    // UI thread: opens the device's stream of that type into its first free
    // slot. -1 refused, 0 nothing to open (no such device, offline, both
    // slots busy, the type already open, ONVIF addresses asked for), 1 or 2
    // the slot that was tried.
    int AddWatch(const _DEV_INFO& dev, int nStreamType, int nPreRecSeconds, int bRecAudio);
    // UI thread: the slot's stream goes unless a pane, a record or the
    // relay still uses it.
    void ReleaseNow(const std::string& strDevName, const std::string& strDevId, int nSlot);

protected:
    bool event(QEvent* pEvent) override;

private:
    // The record settings page while it is shown (under m_mtxPage); posts
    // to it are safe even once it is gone.
    std::mutex m_mtxPage;
    QObject* m_pRecPage = nullptr;

private:
    struct SStreamReq {
        _DEV_INFO dev;
        int nStreamType = 0;
        int nPreRec = 0;
        int bAudio = 0;
    };
    struct SDevSlot {
        std::string strDevName;
        std::string strDevId;
        int nSlot = 0;
    };
    struct SReport {
        std::string strKey;
        int nChannel = 0;
        int nState = 0;
    };

    static CRtspEvents* SlotOf(const _DEV_INFO& dev, int nSlot);

    std::mutex m_mtx;
    std::string m_strMac; // under m_mtx
    std::set<std::string> m_setPendingOpen; // under m_mtx: requests posted, not yet handled
    // engine thread: pre-record seconds armed per slot and stream
    std::map<std::pair<const CRtspEvents*, long>, int> m_mapPreRec;
    // UI thread: ONVIF stream queries
    COnvifProfileQuery m_onvif;
    std::map<std::string, int64_t> m_mapOnvifAsked; // service address -> steady ms
};
