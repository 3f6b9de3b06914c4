// The events of the auxiliary control, as its event sink receives them.
//
// The control raises them on its own threads; CTravikCtrl hands every event
// to the user-interface thread before it calls a sink, so a sink's handlers
// run there and may touch windows. Pointers passed to a handler are valid
// for the call only; a handler that keeps data copies it.
#pragma once

#include "foundation/AlarmInfo.h"

#include <string>

class ITravikEvents {
public:
    // Dispatch identifiers of the events.
    enum DISPID : int {
        DISPID_OnStatus = 1,
        DISPID_PTZResponse = 2,
        DISPID_AUXResponse = 3,
        DISPID_OnAlarm = 4,
        DISPID_OnMediaData = 5,
        DISPID_MediaParamRecv = 6,
        DISPID_OnReplayEvent = 7,
        DISPID_OnDownloadPos = 8,
    };

    virtual ~ITravikEvents() = default;

    // Status of a device: 2 login refused, 3 connection lost, 4 login
    // succeeded, 5 unreachable, 6/7/8 talk started/failed/ended, 15 upload
    // failed, 16/17 download complete/failed, 26 channel count (text: the
    // count), 27 channel state (text: one digit per channel), 30 download
    // position (text); other types as the device sends them.
    virtual long OnStatus(long lTravikId, long lType, const std::string& strText) = 0;
    virtual long PTZResponse(long lTravikId, long lMsg, const std::string& strText) = 0;
    // lMsg: result flag in the top 8 bits, answer code in the low 24.
    virtual long AUXResponse(long lTravikId, long lMsg, const std::string& strBody) = 0;
    virtual long OnAlarm(long lTravikId, const _ALARM_INFO* pAlarm, long lReserved) = 0;
    // lKind 3: recorder talk audio; 4: replay media.
    virtual long OnMediaData(long lTravikId, const unsigned char* pData, long lLength, const unsigned char* pHeader,
                             long lKind) = 0;
    virtual long MediaParamRecv(long lTravikId, const std::string& strParam, long lKind) = 0;
    virtual long OnReplayEvent(long lTravikId, long lCode, long lValue) = 0;
    virtual long OnDownloadPos(long lTravikId, long lValue) = 0;
};
