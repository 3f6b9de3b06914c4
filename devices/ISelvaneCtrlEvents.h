// The events of the RTSP pull-client control as its wrapper (CSelvaneCtrl)
// delivers them to an advised sink (the stream slots).
//
// The control raises them on its stream workers; the wrapper posts each to
// itself and calls the sinks on the user-interface thread, so a handler may
// create players and touch windows. Pointers passed to a handler are valid
// for the call only; a handler that keeps data copies it. Every sink sees
// every event and picks its own by the StreamId.
#pragma once

#include "media/MediaParam.h"

struct _ALARM_INFO;

class ISelvaneCtrlEvents {
public:
    enum DISPID : int {
        DISPID_OnStatus = 1,
        DISPID_MediaRecv = 2,
        DISPID_OnVideoFrame = 3,
        DISPID_OnAudioFrame = 4,
    };

    virtual ~ISelvaneCtrlEvents() = default;

    // Status of a stream: 5 online, 6 offline (cannot be opened, or lost;
    // the control retries by itself). pAlarm: null unless the code carries
    // an alarm record.
    virtual long OnStatus(long lStreamId, long lCode, const char* pszText, const _ALARM_INFO* pAlarm) = 0;
    // The stream's description at every (re)connection: media type 0x11,
    // format "PirnexH264".
    virtual long MediaRecv(long lStreamId, long lMediaType, const _MEDIA_INFO* pInfo) = 0;
    // Frames are read through the control's reader calls by the slot's poll
    // thread; the control does not raise these two, so each frame reaches
    // the players and recorders once.
    virtual long OnVideoFrame(long lStreamId, const unsigned char* pFrame, long lLen, const unsigned char* pHeader,
                              long lHeaderLen) = 0;
    virtual long OnAudioFrame(long lStreamId, const unsigned char* pFrame, long lLen, const unsigned char* pHeader,
                              long lHeaderLen) = 0;
};
