// CDevStatus: the device-status handlers. The auxiliary control's sink and
// the stream slots post device events to the main window
// (MainWindowTarget()); the device module registers their numbers, so the
// main window's hub forwards them here. Each handler keeps the records'
// online state, a recorder's channel records and the talk state of panes,
// reports device states to the relay platform and refreshes the device
// panels. The device module owns the one instance.
//
// UI thread only, except the recorder talk's two calls, which the
// auxiliary control's sink makes on its own thread.
#pragma once

#include "foundation/DevInfo.h"

#include <memory>
#include <mutex>
#include <string>

class CPostedEvent;

class CDevStatus {
public:
    CDevStatus();
    ~CDevStatus();
    CDevStatus(const CDevStatus&) = delete;
    CDevStatus& operator=(const CDevStatus&) = delete;

    // The instance of the running device module, null without one.
    static CDevStatus* Installed();

    // Handles one of the device messages (WM_DEV_STATUS, WM_STREAM_STATUS,
    // WM_DEV_CHANNEL_COUNT, WM_DEV_CHANNEL_STATE); false for another one.
    bool OnMessage(CPostedEvent& ev);

    // Each returns what its message expects; texts are the payloads.
    int OnDevStatusResponse(long lTravikId, long lType);
    int OnStreamStatus(const std::string& strDevId, long lCode);
    int OnNvrChannelCount(long lTravikId, const std::string* pCount);
    // nKeyKind: 0 lId is a TravikId, 1 a login StreamId.
    int OnNvrChannelState(long lId, int nKeyKind, const std::string* pState);
    // Recorder talk: the start answer and the audio that follows.
    int OnNVRSpeakParam(long lTravikId, const std::string& strXml);
    int OnNVRSpeakMediaData(long lTravikId, const unsigned char* pData, long nLen);

    // Removes a recorder's channel records above nCount, and every record
    // of a device; both run the one teardown (RemoveDeviceRecord).
    int RemoveNvrChannels(const _DEV_INFO* pNvr, int nCount);
    int RemoveDeviceById(const std::string& strDevId);
    int IsDevExist(const _DEV_INFO* pDev);
    // The relay platform's key of a device: "<local MAC>:<IPAddr>".
    static std::string PlatformKey(const _DEV_INFO& dev);
};
