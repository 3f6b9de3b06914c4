// CTravikEvents: the event sink of the process-wide auxiliary control
// (g_pTravikEvents). It turns every answer, status, alarm and media event of
// the control into a message to the window that handles it, or, for talk and
// replay media, a direct call on the UI thread.
//
// The wrapper (CTravikCtrl) calls the handlers on the UI thread. Windows are
// reached by posting: the main window (MainWindowTarget()) and the pages set below.
// A page that does not exist simply gets nothing; every payload is owned by
// its message and freed whatever happens to it.
#pragma once

#include "devices/conn/ITravikEvents.h"

#include <QObject>
#include <QPointer>

#include <string>

// The record search page's direct calls (replay media arrives too often to
// be posted as copies through the main window).
class ISearchRecPage {
public:
    virtual ~ISearchRecPage() = default;
    virtual void OnMediaDataRecv(long lTravikId, const unsigned char* pData, long nLen, const unsigned char* pHeader,
                                 uint32_t nFirstWord) = 0;
    virtual void OnMediaParamRecv(long lTravikId, const std::string& strParam, int nKind) = 0;
    virtual void OnAuxReplayEvent(long lTravikId, long lCode, long lValue) = 0;
    virtual void OnAuxDownloadProgress(long lTravikId, long lValue) = 0;
};

// Status types of the auxiliary control that the sink routes.
enum AUX_STATUS : long {
    AUX_STATUS_LOGIN_REFUSED = 2,
    AUX_STATUS_DISCONNECTED = 3,
    AUX_STATUS_LOGIN_OK = 4,
    AUX_STATUS_UNREACHABLE = 5,
    EVENT_STARTAUDIOOK = 6,
    EVENT_STARTAUDIOFAILED = 7,
    EVENT_AUDIOENDED = 8,
    AUX_STATUS_UPLOAD_FAILED = 15,
    AUX_STATUS_DOWNLOAD_DONE = 16,
    AUX_STATUS_DOWNLOAD_FAILED = 17,
    AUX_STATUS_CHANNEL_COUNT = 26,
    AUX_STATUS_CHANNEL_STATE = 27,
    AUX_STATUS_DOWNLOAD_POS = 30,
};

// Codes of device messages (Msg_code) the client sends and reads.
enum AUX_CODE : long {
    AUX_CODE_RESTORE = 1002,
    AUX_CODE_SET_TIME = 1005,
    AUX_CODE_REBOOT = 1007,
    AUX_CODE_UPGRADE = 1009,
    AUX_CODE_VERSION = 1012,
    AUX_CODE_STORAGE = 1014,
    AUX_CODE_FORMAT = 1017,
    AUX_CODE_UNMOUNT = 1018,
    AUX_CODE_CARD_RECORDS = 1021,
    AUX_CODE_NVR_RECORDS = 3001,
    AUX_CODE_DECODER_PLAY = 5001,
    AUX_CODE_DECODER_STOP = 5002,
};
constexpr const char* AUX_TYPE_SYSTEM = "SYSTEM_CONTROL_MESSAGE";
constexpr const char* AUX_TYPE_NVR_REPLAY = "NVR_REPLAY_MESSAGE";

// Media kinds of OnMediaData / MediaParamRecv.
constexpr long AUX_MEDIA_NVR_TALK = 3;
constexpr long AUX_MEDIA_REPLAY = 4;

class CTravikEvents : public ITravikEvents {
public:
    CTravikEvents() = default;

    long OnStatus(long lTravikId, long lType, const std::string& strText) override;
    long PTZResponse(long lTravikId, long lMsg, const std::string& strText) override;
    long AUXResponse(long lTravikId, long lMsg, const std::string& strBody) override;
    long OnAlarm(long lTravikId, const _ALARM_INFO* pAlarm, long lReserved) override;
    long OnMediaData(long lTravikId, const unsigned char* pData, long lLength, const unsigned char* pHeader,
                     long lKind) override;
    long MediaParamRecv(long lTravikId, const std::string& strParam, long lKind) override;
    long OnReplayEvent(long lTravikId, long lCode, long lValue) override;
    long OnDownloadPos(long lTravikId, long lValue) override;

    // Pages that receive this channel's messages; each sets itself when it
    // is created (a QPointer clears itself when the page goes). UI thread.
    QPointer<QObject> m_pMaintWnd; // the configuration page's device maintenance
    QPointer<QObject> m_pSearchRecWnd; // the record search page
    ISearchRecPage* m_pSearchRecPage = nullptr; // its direct calls; null when it is gone
    QPointer<QObject> m_pPtzWnd; // the PTZ panel
};
