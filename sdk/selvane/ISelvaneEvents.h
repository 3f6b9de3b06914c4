// The events of the RTSP pull client, in the order of their dispatch ids:
// the one declaration, for both roads a sink is advised on.
//
// - On the client itself (CSelvaneClient::Advise): events are raised on the
//   client's worker threads, one stream's events in order. A handler copies
//   what it needs and posts; it never touches a window and never calls back
//   into the client's DelStream, StopAll (they wait for the event being
//   raised to finish) or Advise/Unadvise (held while the event is raised).
//   Unadvise returns after the last call into the sink has finished.
// - On the program's wrapper (devices/conn/CSelvaneCtrl::Advise, the stream
//   slots): the wrapper posts each event to itself and calls its sinks on
//   the user-interface thread, so a handler may create players and touch
//   windows.
//
// Either way every sink sees every event and picks its own by the StreamId
// they carry; pointers passed to a handler are valid for the call only, and
// a handler that keeps data copies it.
#pragma once

#include "media/MediaParam.h"

struct _ALARM_INFO;

// Status codes of OnStatus raised by this client.
enum SELVANE_STATUS : long {
    SELVANE_STATUS_ONLINE = 5,  // the stream is connected and described
    SELVANE_STATUS_OFFLINE = 6, // it could not be opened or was lost; retries follow
};

class ISelvaneEvents {
public:
    enum DispId : long {
        DISPID_ONSTATUS = 1,
        DISPID_MEDIARECV = 2,
        DISPID_ONVIDEOFRAME = 3,
        DISPID_ONAUDIOFRAME = 4,
    };

    virtual ~ISelvaneEvents() = default;

    // A change of the stream's state; pAlarm is null unless the code carries
    // an alarm record (168 bytes), pszText never null.
    virtual long OnStatus(long lStreamId, long lCode, const char* pszText, const _ALARM_INFO* pAlarm) = 0;
    // The stream's description, raised at every (re)connection before its
    // first frame can be read; lMediaType is MEDIA_TYPE_AV.
    virtual long MediaRecv(long lStreamId, long lMediaType, const _MEDIA_INFO* pInfo) = 0;
    // Frames as events. This client hands frames out only through its
    // readers (RegisterReader / ReadVideoFrame / ReadAudioFrame), so that a
    // frame reaches the players and recorders by one road; these two are
    // part of the interface but are not raised.
    virtual long OnVideoFrame(long lStreamId, const unsigned char* pFrame, long lLen, const unsigned char* pHeader,
                              long lHeaderLen) = 0;
    virtual long OnAudioFrame(long lStreamId, const unsigned char* pFrame, long lLen, const unsigned char* pHeader,
                              long lHeaderLen) = 0;
};
