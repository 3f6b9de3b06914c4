// The wrapper of the auxiliary control: device registration, XML device
// messages, PTZ, talk, broadcast, file transfer, replay and time
// synchronisation, each method under the control's dispatch identifier.
//
// Create, use and delete it on the user-interface thread. Events of the
// control arrive on the control's threads; the wrapper keeps them in one
// bounded queue per device (CTravikEventQueue: statuses merged, excess
// dropped and counted), posts itself one message while events wait, and
// calls the advised sinks on the user-interface thread, at most 32 events
// or about 20 ms at a time. Deleting the wrapper ends every device connection first, so
// no event arrives afterwards; events still queued are dropped with their
// data.
#pragma once

#include "devices/conn/ITravikEvents.h"

#include <QObject>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace travik {
class CTravikControl;
}

class CTravikCtrl : public QObject {
public:
    enum DISPID : int {
        DISPID_AddDevice = 1,
        DISPID_DelDevice = 2,
        DISPID_WriteAUXString = 3,
        DISPID_SetSpeak = 5,
        DISPID_UploadFile = 6,
        DISPID_DownloadFile = 7,
        DISPID_WriteAUXStringEx = 10,
        DISPID_AddNatDevice = 12,
        DISPID_GetDownloadPos = 14,
        DISPID_GetUploadPos = 15,
        DISPID_StopDownload = 16,
        DISPID_StopAll = 18,
        DISPID_StartRemotePlay = 20,
        DISPID_RemotePlayControl = 21,
        DISPID_GetRemotePlayParam = 22,
        DISPID_GetRemotePlayState = 23,
        DISPID_MakeIFrame = 24,
        DISPID_StartBroadcast = 25,
        DISPID_AddBroadcastDevice = 26,
        DISPID_StopBroadcast = 27,
        DISPID_StartNvrReplay = 29,
        DISPID_NvrReplayControl = 30,
        DISPID_SetTimeSync = 31,
        DISPID_DownloadByTime = 32,
        DISPID_StopDownloadByTime = 33,
    };

    explicit CTravikCtrl(QObject* pParent = nullptr);
    ~CTravikCtrl() override;

    // Sinks: every advised sink sees every event (each picks its own by
    // TravikId). Advise and unadvise on the user-interface thread.
    void Advise(ITravikEvents* pSink);
    void Unadvise(ITravikEvents* pSink);

    // The control itself (connection timing for tests and settings).
    travik::CTravikControl& Control() { return *m_pControl; }

    long AddDevice(const std::string& strIPAddr, long lPtzPort, const std::string& strUser,
                   const std::string& strPassword);
    long DelDevice(long lTravikId);
    long WriteAUXString(long lTravikId, const std::string& strXml);
    long SetSpeak(long lTravikId, long lOn);
    long UploadFile(long lTravikId, long lKind, const std::string& strLocalPath);
    long DownloadFile(long lTravikId, long lMode, const std::string& strRemotePath, const std::string& strLocalPath);
    long WriteAUXStringEx(long lTravikId, const std::string& strMsgType, long lMsgCode, long lMsgFlag,
                          const std::string& strBody);
    long AddNatDevice(const std::string& strIPAddr, unsigned short nPtzPort, const std::string& strUser,
                      const std::string& strPassword);
    long GetDownloadPos(long lTravikId);
    long GetUploadPos(long lTravikId);
    long StopDownload(long lTravikId);
    long StopAll();
    long StartRemotePlay(long lTravikId, const std::string& strRemoteFile);
    long RemotePlayControl(long lTravikId, long lCommand, long lValue);
    unsigned long GetRemotePlayParam(long lTravikId);
    unsigned long GetRemotePlayState(long lTravikId);
    long MakeIFrame(long lTravikId, long lStream);
    long StartBroadcast(long lCodec, long lSampleRate, long lBitsPerSample, long lChannels);
    long AddBroadcastDevice(long lTravikId);
    long StopBroadcast();
    long StartNvrReplay(long lTravikId, long lChannel, const std::string& strTime);
    long NvrReplayControl(long lTravikId, long lChannel, long lCommand, long lValue, const std::string& strTime);
    long SetTimeSync(long lTravikId, long lEnable, long lMaxDiff, long lInterval);
    long DownloadByTime(long lTravikId, long lChannel, const std::string& strStart, const std::string& strEnd,
                        const std::string& strDirectory);
    long StopDownloadByTime(long lTravikId, long lChannel);

    // One event of the control on its way to the user-interface thread.
    struct SEvent {
        int nDispId = 0;
        long lTravikId = 0;
        long lArg1 = 0;
        long lArg2 = 0;
        std::string strText;
        std::vector<unsigned char> data;
        std::vector<unsigned char> header;
        _ALARM_INFO alarm{};
    };

    // Events waiting for the user-interface thread, their bytes, and the
    // events dropped so far because a device sent faster than they were
    // handled (any thread).
    size_t PendingEvents() const;
    size_t PendingEventBytes() const;
    uint64_t DroppedEvents() const;

protected:
    bool event(QEvent* pEvent) override;

private:
    class CBridge;
    void DrainEvents();
    void Deliver(const SEvent& ev);

    std::unique_ptr<CBridge> m_pBridge;
    std::unique_ptr<travik::CTravikControl> m_pControl;
    std::vector<ITravikEvents*> m_vecSinks; // user-interface thread only
};
