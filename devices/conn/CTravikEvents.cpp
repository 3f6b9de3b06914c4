/*
 * Sorts the events delivered by CTravikCtrl and passes each to the part of the program that deals
 * with it. Statuses, device answers and alarms go out as posted messages to the main, maintenance,
 * search or PTZ window; media, replay events and download progress are direct calls to the search
 * page or to CDevStatus. Every handler returns 0, so the result does not tell whether an event
 * found a receiver.
 */
#include "devices/conn/CTravikEvents.h"

#include "devices/conn/CDevStatus.h"
#include "devices/face/DevMessages.h"
#include "foundation/DevInfo.h"
#include "foundation/Log.h"
#include "foundation/Messages.h"
#include "shell/MainWindowFace.h"

#include <cstring>

long CTravikEvents::OnStatus(long lTravikId, long lType, const std::string& strText)
{
    switch (lType) {
    case AUX_STATUS_UPLOAD_FAILED:
        PostNumbers(m_pMaintWnd.data(), WM_AUX_FILE_STATUS, lTravikId, lType);
        break;
    // The event does not say which window asked for the transfer, so both are told and get the
    // TravikId to go by.
    case AUX_STATUS_DOWNLOAD_DONE:
    case AUX_STATUS_DOWNLOAD_FAILED:
        PostNumbers(m_pMaintWnd.data(), WM_AUX_FILE_STATUS, lTravikId, lType);
        PostNumbers(m_pSearchRecWnd.data(), WM_AUX_FILE_STATUS, lTravikId, lType);
        break;
    case AUX_STATUS_CHANNEL_COUNT:
        PostToWindow(MainWindowTarget(), WM_DEV_CHANNEL_COUNT, strText, lTravikId, 0);
        break;
    case AUX_STATUS_CHANNEL_STATE:
        PostToWindow(MainWindowTarget(), WM_DEV_CHANNEL_STATE, strText, lTravikId, CHANNEL_KEY_TRAVIK);
        break;
    case AUX_STATUS_DOWNLOAD_POS:
        PostToWindow(m_pSearchRecWnd.data(), WM_AUX_DOWNLOAD_POS, strText, lTravikId, 0);
        break;
    // Any type not listed above ends here; only its number is passed on, the text is not.
    default:
        PostNumbers(MainWindowTarget(), WM_DEV_STATUS, lTravikId, lType);
        break;
    }
    return 0;
}

long CTravikEvents::PTZResponse(long lTravikId, long lMsg, const std::string& strText)
{
    // The log takes at most 512 bytes of the text, while the message below carries all of it. Flag
    // and code appear only in the log.
    WriteLog(LOG_TRACE, "CTravikEvents::PTZResponse(): TravikId=%ld, flag=%d, code=%ld, text=%.512s", lTravikId,
             AuxMsgFlag(lMsg), AuxMsgCode(lMsg), strText.c_str());
    PostToWindow(m_pPtzWnd.data(), WM_PTZ_RESPONSE, CPtzResponseMsg{lTravikId, std::string(), strText});
    return 0;
}

// lMsg packs a code, which selects the case, and a flag, where 0 counts as success. Failed record
// searches and restores are only logged; format and unmount pass the flag on either way; version
// and storage hand over the whole lMsg, so the window can read the flag itself.
long CTravikEvents::AUXResponse(long lTravikId, long lMsg, const std::string& strBody)
{
    const int nFlag = AuxMsgFlag(lMsg);
    switch (AuxMsgCode(lMsg)) {
    case AUX_CODE_CARD_RECORDS:
        if (nFlag == 0) {
            WriteLog(LOG_TRACE, "CTravikEvents::AUXResponse : get IPC record file success.");
            PostToWindow(m_pSearchRecWnd.data(), WM_AUX_RECFILE_RESPONSE, strBody, lTravikId, 0);
        } else {
            WriteLog(LOG_TRACE, "CTravikEvents::AUXResponse : get IPC record  file failed. msg_flg = %d", nFlag);
        }
        break;
    case AUX_CODE_NVR_RECORDS:
        if (nFlag == 0) {
            WriteLog(LOG_TRACE, "CTravikEvents::AUXResponse : get NVR record file success.");
            PostToWindow(m_pSearchRecWnd.data(), WM_AUX_NVRREC_RESPONSE, strBody, lTravikId, 0);
        } else {
            WriteLog(LOG_TRACE, "CTravikEvents::AUXResponse : get NVR record  file failed. msg_flg = %d", nFlag);
        }
        break;
    case AUX_CODE_VERSION:
        // Version, storage, restore and upgrade share this message, so its first number has to say
        // which answer it is.
        PostToWindow(m_pMaintWnd.data(), WM_AUX_MAINT_RESPONSE, CAuxAnswer{lTravikId, lMsg, strBody},
                     AUX_CODE_VERSION, 0);
        WriteLog(LOG_TRACE, "CTravikEvents::AUXResponse: receive system version info,lTravikID=%ld", lTravikId);
        break;
    case AUX_CODE_STORAGE:
        PostToWindow(m_pMaintWnd.data(), WM_AUX_MAINT_RESPONSE, CAuxAnswer{lTravikId, lMsg, strBody},
                     AUX_CODE_STORAGE, 0);
        break;
    case AUX_CODE_RESTORE:
        WriteLog(LOG_TRACE, "CTravikEvents::AUXResponse: rev CMD_CONFIG_RESTORE response, result=%d", nFlag);
        // The code goes first and the TravikId second, the reverse of the order in OnStatus.
        if (nFlag == 0)
            PostNumbers(m_pMaintWnd.data(), WM_AUX_MAINT_RESPONSE, AUX_CODE_RESTORE, lTravikId);
        break;
    case AUX_CODE_FORMAT:
        PostNumbers(m_pMaintWnd.data(), WM_AUX_FORMAT_RESPONSE, nFlag, lTravikId);
        WriteLog(LOG_TRACE,
                 "CTravikEvents::AUXResponse: rev CMD_STORAGE_DEVICE_FORMAT response, result=%d, travikId=%ld", nFlag,
                 lTravikId);
        break;
    case AUX_CODE_UNMOUNT:
        PostNumbers(m_pMaintWnd.data(), WM_AUX_UNMOUNT_RESPONSE, nFlag, lTravikId);
        WriteLog(LOG_TRACE,
                 "CTravikEvents::AUXResponse: rev CMD_STORAGE_DEVICE_UNMOUNT response, result=%d, travikId=%ld",
                 nFlag, lTravikId);
        break;
    case AUX_CODE_UPGRADE:
        // The flag is turned into one of two constants because the first number of this shared
        // message names the answer; a bare flag could be taken for another code.
        PostNumbers(m_pMaintWnd.data(), WM_AUX_MAINT_RESPONSE, nFlag == 0 ? AUX_UPGRADE_OK : AUX_UPGRADE_FAILED,
                     lTravikId);
        break;
    default:
        break;
    }
    return 0;
}

long CTravikEvents::OnAlarm(long lTravikId, const _ALARM_INFO* pAlarm, long)
{
    if (!pAlarm || lTravikId <= 0)
        return 0;
    bool bKnown = false;
    {
        // The lock covers only the search and is released before anything is posted. An alarm
        // whose device is not in the list, for example because it was removed while the alarm
        // waited, is dropped.
        std::lock_guard lock(g_csDevInfo);
        for (const _DEV_INFO& d : g_lstDevInfo) {
            if (d.lTravikId == lTravikId) {
                bKnown = true;
                break;
            }
        }
    }
    if (!bKnown)
        return 0;
    CDeviceAlarmMsg msg{};
    msg.stSource.kind = ALARM_SOURCE_TRAVIK;
    msg.stSource.TravikId = static_cast<int32_t>(lTravikId);
    // Copied because pAlarm points into the event being delivered and is valid only during this
    // call.
    msg.stAlarm = *pAlarm;
    // Guarantees an end to the text even if it fills the array; at most the last character is
    // lost.
    msg.stAlarm.info[sizeof(msg.stAlarm.info) - 1] = '\0';
    PostToWindow(MainWindowTarget(), WM_DEVICE_ALARM, std::move(msg));
    return 0;
}

long CTravikEvents::OnMediaData(long lTravikId, const unsigned char* pData, long lLength, const unsigned char* pHeader,
                                long lKind)
{
    if (!pData || lLength <= 0)
        return 0;
    if (lKind == AUX_MEDIA_NVR_TALK) {
        if (CDevStatus* pStatus = CDevStatus::Installed())
            pStatus->OnNVRSpeakMediaData(lTravikId, pData, lLength);
    } else if (lKind == AUX_MEDIA_REPLAY && m_pSearchRecPage) {
        // The first four header bytes, read in the machine's byte order, or 0 without a header.
        // memcpy is used because the byte pointer need not be aligned for a 32-bit read.
        uint32_t nFirst = 0;
        if (pHeader)
            memcpy(&nFirst, pHeader, sizeof(nFirst));
        m_pSearchRecPage->OnMediaDataRecv(lTravikId, pData, lLength, pHeader, nFirst);
    }
    return 0;
}

long CTravikEvents::MediaParamRecv(long lTravikId, const std::string& strParam, long lKind)
{
    // Talk parameters are handled before the checks below, so they need no search page and are
    // passed on even when empty.
    if (lKind == AUX_MEDIA_NVR_TALK) {
        WriteLog(LOG_TRACE, "CTravikEvents: recv nvr speak param.");
        if (CDevStatus* pStatus = CDevStatus::Installed())
            pStatus->OnNVRSpeakParam(lTravikId, strParam);
        return 0;
    }
    if (!m_pSearchRecPage)
        return 0;
    if (strParam.empty()) {
        WriteLog(LOG_TRACE, "CTravikEvents::MediaParamRecv(): strData is null, set media param refused.");
        return 0;
    }
    WriteLog(LOG_TRACE, lKind == AUX_MEDIA_REPLAY ? "CTravikEvents: recv nvr replay param."
                                                   : "CTravikEvents: recv IPC replay param.");
    // Only AUX_MEDIA_REPLAY becomes 4; every other kind that gets this far becomes 1 and is logged
    // as IPC replay.
    m_pSearchRecPage->OnMediaParamRecv(lTravikId, strParam, lKind == AUX_MEDIA_REPLAY ? 4 : 1);
    return 0;
}

long CTravikEvents::OnReplayEvent(long lTravikId, long lCode, long lValue)
{
    // Without a search page the event is simply let go.
    if (m_pSearchRecPage)
        m_pSearchRecPage->OnAuxReplayEvent(lTravikId, lCode, lValue);
    return 0;
}

// Progress that waits in the queue is overwritten by newer values, so the page may see 40 and then
// 90 with nothing between.
long CTravikEvents::OnDownloadPos(long lTravikId, long lValue)
{
    if (m_pSearchRecPage)
        m_pSearchRecPage->OnAuxDownloadProgress(lTravikId, lValue);
    return 0;
}
