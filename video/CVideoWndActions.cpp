// CVideoWnd: talk, sound, snapshot, manual record, PTZ and the picture
// options of the shown stream. The players belong to the device's stream
// slots; the pane only acts on the slot that draws its picture.
#include "video/CVideoWnd.h"

#include "compat/UiThread.h"
#include "devices/tree/CDevTree.h"
#include "devices/conn/CFennickCtrl.h"
#include "devices/conn/CRtspEvents.h"
#include "devices/conn/CSelvaneCtrl.h"
#include "devices/conn/CTravikCtrl.h"
#include "foundation/AppGlobals.h"
#include "foundation/Log.h"
#include "foundation/UserInfo.h"
#include "video/PaneSnapshot.h"
#include "video/VideoHost.h"

#include <cstdio>

namespace {

// Matches on both DevId and DevName, since one DevId can cover several recorder channels that
// differ by name. The result points into g_lstDevInfo itself, so callers take g_csDevInfo first
// and use the pointer only while they hold it. Null means the device has left the list while the
// pane still has its copy.
_DEV_INFO* FindRecord(const _DEV_INFO& copy)
{
    for (_DEV_INFO& d : g_lstDevInfo)
        if (d.DevName == copy.DevName && d.DevId == copy.DevId)
            return &d;
    return nullptr;
}

// The auxiliary control that carries the device's messages.
CTravikCtrl* AuxCtrl(const _DEV_INFO& d)
{
    // The device's own control wins over the global one. Both can be null, so callers test the
    // result, and also lTravikId > 0, before sending.
    return d.pTravikCtrl ? d.pTravikCtrl : g_pTravikCtrl;
}

// Used for log texts only. Anything that is not the first slot counts as 2, so p must be one of
// the two slots of rec.
int SlotNo(const _DEV_INFO& rec, const CRtspEvents* p)
{
    return p == rec.pRtspEvent1 ? 1 : 2;
}

} // namespace

// Slot 1 is tried before slot 2, and a slot with stream id 0 is empty and skipped. Example: slot 1
// streams into another pane's surface and slot 2 into this one, so slot 1 fails the window test
// and slot 2 is returned. The caller holds g_csDevInfo, because the slots belong to the record.
CRtspEvents* CVideoWnd::RenderSlot(const _DEV_INFO& rec) const
{
    for (CRtspEvents* p : {rec.pRtspEvent1, rec.pRtspEvent2}) {
        if (!p || p->StreamId() == 0)
            continue;
        // An alarm-linkage pane is matched by the presence of an alarm player alone; its surface
        // is not compared.
        if (m_bAlarmLinkage ? p->AlarmPlayer() != nullptr : (p->IsRendering() && p->RenderWnd() == m_pSurface))
            return p;
    }
    return nullptr;
}

// The sound of a slot, by the kind of pane that shows it.
static long SlotSound(CRtspEvents* p, int bAlarm, int bMap, bool bOn)
{
    // The alarm flag is tested before the map flag, so it decides if both are set. Callers take 0
    // as success and any other value as the player's error.
    if (bAlarm)
        return bOn ? p->OpenSoundAlarmPane() : p->CloseSoundAlarmPane();
    if (bMap)
        return bOn ? p->OpenSoundMapPane() : p->CloseSoundMapPane();
    return bOn ? p->OpenSound() : p->CloseSound();
}

// ---------------------------------------------------------------- talk

int CVideoWnd::ToggleSpeak()
{
    ASSERT_UI_THREAD();
    if (!m_bWatching)
        return -1;
    // Held to the end of the call, because pRec, pSlot and d all refer to data guarded by this
    // lock.
    std::lock_guard lock(g_csDevInfo);
    _DEV_INFO* pRec = FindRecord(m_stDevInfo);
    CRtspEvents* pSlot = pRec ? RenderSlot(*pRec) : nullptr;
    // Falls back to the pane's own copy when the record is gone, so a stop request can still reach
    // the device. There is no slot in that case.
    const _DEV_INFO& d = pRec ? *pRec : m_stDevInfo;
    const bool bCloud = d.nPltDev == 1;
    long lRet = -1;
    if (!m_bSpeakOn) {
        if (bCloud) {
            // Cloud talk opens the sound first, unless it is on already, and m_bSoundOn follows
            // only when the player reports 0.
            if (!m_bSoundOn && pSlot && SlotSound(pSlot, m_bAlarmLinkage, m_bMapVideo, true) == 0)
                m_bSoundOn = 1;
            if (g_pSelvaneCtrl && pSlot)
                lRet = g_pSelvaneCtrl->SetSpeak(pSlot->StreamId(), 1);
            // Set whatever lRet is, so the next call takes the stop branch without waiting for an
            // answer.
            m_bSpeakOn = 1;
            m_bSpeakRequested = 1;
        } else if (AuxCtrl(d) && d.lTravikId > 0) {
            // m_bSpeakOn stays 0 here. Example: SetSpeak returns 0, so m_bSpeakRequested becomes
            // 1; a later SetSpeakStatus(1) then sets m_bSpeakOn to 1 and clears the request.
            lRet = AuxCtrl(d)->SetSpeak(d.lTravikId, 1);
            // Only a request that went out waits for the device's answer.
            m_bSpeakRequested = lRet == 0 ? 1 : 0;
        }
        WriteLog(LOG_TRACE, "CVideoWnd: Request start speak , DevName=%s, traVikId=%ld, ret=%ld", d.DevName.c_str(),
                 static_cast<long>(d.lTravikId), lRet);
        return static_cast<int>(lRet);
    }
    if (bCloud) {
        if (g_pSelvaneCtrl && pSlot)
            lRet = g_pSelvaneCtrl->SetSpeak(pSlot->StreamId(), 0);
        m_bSpeakOn = 0;
    } else if (AuxCtrl(d) && d.lTravikId > 0) {
        // Unlike the cloud branch, this leaves m_bSpeakOn at 1 until SetSpeakStatus(0) arrives.
        // EndTalkAndSound cannot wait for that and clears the flag itself.
        lRet = AuxCtrl(d)->SetSpeak(d.lTravikId, 0);
    }
    WriteLog(LOG_TRACE, "CVideoWnd: Request stop speak, DevName=%s, traVikId=%ld, ret=%ld", d.DevName.c_str(),
             static_cast<long>(d.lTravikId), lRet);
    // The local sound is closed at once, whatever the stop request returned. pSlot is only ever
    // found through pRec; pRec is needed for the slot number in the log.
    if (pSlot && pRec) {
        SlotSound(pSlot, m_bAlarmLinkage, m_bMapVideo, false);
        pSlot->SetSpeakState(0);
        WriteLog(LOG_TRACE, "CVideoWnd: RtspEvent%d close player sound, DevName=%s, traVikId=%ld",
                 SlotNo(*pRec, pSlot), d.DevName.c_str(), static_cast<long>(d.lTravikId));
    }
    if (d.DevType == DEV_TYPE_NVR)
        AudioHost().FreeNvrSpeakCodec();
    m_bSpeakRequested = 0;
    m_bSoundOn = 0;
    return static_cast<int>(lRet);
}

void CVideoWnd::SetSpeakStatus(int nAnswer)
{
    ASSERT_UI_THREAD();
    WriteLog(LOG_TRACE, "CVideoWnd: set speak status, nValue=%d, DevName=%s", nAnswer, m_stDevInfo.DevName.c_str());
    std::lock_guard lock(g_csDevInfo);
    // With nothing shown there is no record and no slot, so an answer can then change only the
    // flags.
    _DEV_INFO* pRec = m_bWatching ? FindRecord(m_stDevInfo) : nullptr;
    CRtspEvents* pSlot = pRec ? RenderSlot(*pRec) : nullptr;
    // A start answer counts only while this pane asked and talk is off, a
    // stop answer only while talk is on: late or repeated answers change
    // nothing.
    if (nAnswer != 0 && !m_bSpeakOn && m_bSpeakRequested) {
        // Without a drawing slot there is no sound to open, but talk still counts as on, so that
        // the next ToggleSpeak sends a stop.
        if (pSlot) {
            // m_bSoundOn is not touched: the sound opened here goes with talk and is closed again
            // by the stop answer or by ToggleSpeak.
            SlotSound(pSlot, m_bAlarmLinkage, m_bMapVideo, true);
            pSlot->SetSpeakState(1);
            WriteLog(LOG_TRACE, "CVideoWnd: RtspEvent%d start speak success, DevName=%s, traVikId=%ld",
                     SlotNo(*pRec, pSlot), m_stDevInfo.DevName.c_str(), static_cast<long>(m_stDevInfo.lTravikId));
        }
        m_bSpeakOn = 1;
    } else if (nAnswer == 0 && m_bSpeakOn) {
        m_bSpeakOn = 0;
        if (pSlot) {
            SlotSound(pSlot, m_bAlarmLinkage, m_bMapVideo, false);
            pSlot->SetSpeakState(0);
            WriteLog(LOG_TRACE, "CVideoWnd: RtspEvent%d close speak sound, DevName=%s, traVikId=%ld",
                     SlotNo(*pRec, pSlot), m_stDevInfo.DevName.c_str(), static_cast<long>(m_stDevInfo.lTravikId));
        }
    }
    // Any answer ends the wait, including a refusal. Example: after a request, answer 0 with talk
    // off leaves m_bSpeakOn at 0 and clears the request, so a start answer that follows it is
    // ignored.
    m_bSpeakRequested = 0;
}

// Must run while m_bWatching is still set, because ToggleSpeak and OpenSound return early without
// it and the device would not be told to stop. It takes no lock itself; the methods it calls take
// g_csDevInfo.
void CVideoWnd::EndTalkAndSound()
{
    if (m_bSpeakOn || m_bSpeakRequested) {
        if (m_bSpeakOn) {
            ToggleSpeak();
        } else if (AuxCtrl(m_stDevInfo) && m_stDevInfo.lTravikId > 0 && m_stDevInfo.nPltDev != 1) {
            // Asked but not answered yet: the device is told to stop.
            AuxCtrl(m_stDevInfo)->SetSpeak(m_stDevInfo.lTravikId, 0);
        }
        // Needed for devices on the auxiliary control, where ToggleSpeak leaves m_bSpeakOn set
        // until the answer. Once both flags are 0, a late answer finds nothing to change.
        m_bSpeakOn = m_bSpeakRequested = 0;
    }
    // OpenSound is a toggle, so calling it with the sound off would switch it on. After a talk
    // that was on, ToggleSpeak has normally cleared m_bSoundOn and this is skipped.
    if (m_bSoundOn)
        OpenSound();
    // Cleared even when closing failed, as OpenSound keeps the flag at 1 in that case.
    m_bSoundOn = 0;
}

// ---------------------------------------------------------------- sound

int CVideoWnd::OpenSound()
{
    ASSERT_UI_THREAD();
    if (!m_bWatching && !m_bPltWatching)
        return -1;
    // A device stream takes precedence: the platform's sound is switched only when the pane shows
    // nothing else. Without a platform renderer the call returns 0 and changes nothing.
    if (m_bPltWatching && !m_bWatching) {
        if (!PlatformPaneHost().HasPlatformRenderer(*this))
            return 0;
        const int r = PlatformPaneHost().PlatformSetSound(*this, !m_bPltSoundOn);
        // The flag flips only after the platform accepted the change, so it keeps matching what is
        // heard.
        if (r == 0)
            m_bPltSoundOn = m_bPltSoundOn ? 0 : 1;
        return r;
    }
    std::lock_guard lock(g_csDevInfo);
    _DEV_INFO* pRec = FindRecord(m_stDevInfo);
    CRtspEvents* pSlot = pRec ? RenderSlot(*pRec) : nullptr;
    const char* pszName = m_stDevInfo.DevName.c_str();
    if (m_bSoundOn) {
        // With no drawing slot there is nothing to close, so this counts as success and the flag
        // is cleared. Opening without a slot gives -1 instead and leaves the flag off.
        const long r = pSlot ? SlotSound(pSlot, m_bAlarmLinkage, m_bMapVideo, false) : 0;
        if (r != 0) {
            WriteLog(LOG_TRACE, "CVideoWnd::OpenSound(): close sound failed, error=%ld, DevName=%s", r, pszName);
        } else {
            m_bSoundOn = 0;
            WriteLog(LOG_TRACE, "CVideoWnd::OpenSound(): close sound success, DevName=%s", pszName);
        }
        return static_cast<int>(r);
    }
    const long r = pSlot ? SlotSound(pSlot, m_bAlarmLinkage, m_bMapVideo, true) : -1;
    if (r != 0) {
        WriteLog(LOG_TRACE, "CVideoWnd::OpenSound(): open sound failed, error=%ld, DevName=%s", r, pszName);
    } else {
        m_bSoundOn = 1;
        WriteLog(LOG_TRACE, "CVideoWnd::OpenSound(): open sound success, DevName=%s", pszName);
    }
    return static_cast<int>(r);
}

// ---------------------------------------------------------------- snapshot

int CVideoWnd::SnapShot(const std::string& strPrefix)
{
    ASSERT_UI_THREAD();
    if (!m_bWatching && !m_bPltWatching) {
        WriteLog(LOG_TRACE, "Action: SnapShot refused. the select window is NULL.");
        return -1;
    }
    // Copied because the result can arrive after the pane has moved on to another device, and
    // because the callback runs on the player's snapshot thread, where the pane's members must not
    // be read.
    const std::string strDevName = m_stDevInfo.DevName;
    // The result comes back to this pane (WM_PANE_SNAPSHOT_WRITTEN); a pane
    // closed meanwhile drops it.
    // The notice names the file written (the player completes the prefix);
    // a platform snapshot reports only its prefix.
    auto fnWritten = [this, strDevName](bool bOk, const std::string& strFile) {
        if (bOk)
            WriteLog(LOG_TRACE, "Action SnapShot Success. DeviceName = %s", strDevName.c_str());
        else
            WriteLog(LOG_ALWAYS, "Action SnapShot failed. DeviceName = %s", strDevName.c_str());
        PostToWindow(this, WM_PANE_SNAPSHOT_WRITTEN, strFile, bOk ? 1 : 0);
    };
    bool bPlatform = !m_bWatching;
    if (m_bWatching) {
        std::lock_guard lock(g_csDevInfo);
        _DEV_INFO* pRec = FindRecord(m_stDevInfo);
        if (CRtspEvents* pSlot = pRec ? RenderSlot(*pRec) : nullptr) {
            // Taken here, written on the player's snapshot thread.
            CFennickPlayer* pPlayer = pSlot->Player() ? pSlot->Player()->Player() : nullptr;
            // PLAYER_OK means only that the picture was accepted; whether the file was written is
            // known when the callback runs. A refusal here is logged and returned as -1, and no
            // notice is posted to the pane.
            const long n = pPlayer ? pPlayer->SnapShotAsync(pSlot->RenderId(), g_nCapturePicFmt, strPrefix,
                                                            [fnWritten](long nResult, const std::string& strFile) {
                                                                fnWritten(nResult == PLAYER_OK, strFile);
                                                            })
                                   : PLAYER_NO_RENDER;
            if (n != PLAYER_OK) {
                WriteLog(LOG_ALWAYS, "Action SnapShot failed. DeviceName = %s", strDevName.c_str());
                return -1;
            }
            return 0;
        }
        // The pane shows a device but no slot draws it, for example between two streams. The
        // platform picture is used only if the pane has one as well.
        bPlatform = m_bPltWatching && PlatformPaneHost().HasPlatformRenderer(*this);
        if (!bPlatform)
            WriteLog(LOG_ALWAYS, "Action SnapShot failed. RtspEvent is NULL.");
    }
    // Runs after the inner block has released g_csDevInfo, so the platform host is called without
    // the lock.
    const int r = bPlatform ? PlatformPaneHost().PlatformSnapShot(*this, strPrefix) : -1;
    if (r == 0)
        fnWritten(true, strPrefix);
    else
        WriteLog(LOG_ALWAYS, "Action SnapShot failed. DeviceName = %s", strDevName.c_str());
    return r;
}

// ---------------------------------------------------------------- manual record

int CVideoWnd::StartManualRec(const std::string& strFolder)
{
    ASSERT_UI_THREAD();
    if (!m_bWatching)
        return -1;
    // Cleared before any check that can fail further down, so a path left in this member belongs
    // to a recording that started.
    m_szManualRecPath.clear();
    std::lock_guard lock(g_csDevInfo);
    _DEV_INFO* pRec = nullptr;
    for (_DEV_INFO& d : g_lstDevInfo) {
        if (d.DevId != m_stDevInfo.DevId)
            continue;
        // A recorder channel must match by name too, while a camera is identified by DevId alone
        // and is still found if its name differs from the pane's copy.
        if ((d.DevType == DEV_TYPE_NVR && d.DevName == m_stDevInfo.DevName) || d.DevType == DEV_TYPE_CAMERA) {
            pRec = &d;
            break;
        }
    }
    if (!pRec)
        return 0;
    CRtspEvents* pSlot = nullptr;
    // Takes the first slot that has both a stream and a player, not the slot that draws this pane.
    // With both slots running, slot 1 is recorded even if slot 2 supplies the picture.
    for (CRtspEvents* p : {pRec->pRtspEvent1, pRec->pRtspEvent2}) {
        if (p && p->StreamId() != 0 && p->Player()) {
            pSlot = p;
            break;
        }
    }
    if (!pSlot)
        return 0;
    const int nSlot = SlotNo(*pRec, pSlot);
    const long lFileId = pSlot->StartManualRecord(strFolder);
    // Valid identifiers start at 1. A value of 0 or below is passed to the caller as it is, and
    // neither the path nor m_bManualRec is set.
    if (lFileId < 1) {
        WriteLog(LOG_TRACE, "CVideoWnd::StartManualRec: DevName=%s, pRtspEvent%d start manual record failed. fileid=%ld",
                 m_stDevInfo.DevName.c_str(), nSlot, lFileId);
        return static_cast<int>(lFileId);
    }
    m_szManualRecPath = strFolder;
    m_bManualRec = 1;
    WriteLog(LOG_TRACE,
             "CVideoWnd::StartManualRec: DevName=%s, pRtspEvent%d start manual record success. fileid=%ld, SavePath=%s",
             m_stDevInfo.DevName.c_str(), nSlot, lFileId, strFolder.c_str());
    return static_cast<int>(lFileId);
}

// Can be called at any time: without a running record it returns 0. It does not need m_bWatching,
// and m_szManualRecPath keeps the folder afterwards.
int CVideoWnd::StopManualRec()
{
    ASSERT_UI_THREAD();
    if (!m_bManualRec)
        return 0;
    std::lock_guard lock(g_csDevInfo);
    _DEV_INFO* pRec = nullptr;
    for (_DEV_INFO& d : g_lstDevInfo) {
        if (d.DevId == m_stDevInfo.DevId &&
            ((d.DevType == DEV_TYPE_NVR && d.DevName == m_stDevInfo.DevName) || d.DevType == DEV_TYPE_CAMERA)) {
            pRec = &d;
            break;
        }
    }
    if (pRec) {
        for (CRtspEvents* p : {pRec->pRtspEvent1, pRec->pRtspEvent2}) {
            // The slot is found by its recording state, not remembered from the start, so the
            // record is found even if the pane has since changed to the other slot.
            if (p && p->StreamId() != 0 && p->IsManualRecording()) {
                p->StopManualRecord();
                WriteLog(LOG_TRACE, "CVideoWnd::StopManualRec: DevName=%s, pRtspEvent%d stop manual record success.",
                         m_stDevInfo.DevName.c_str(), SlotNo(*pRec, p));
                break;
            }
        }
    }
    // Cleared even when the record or the recording slot is gone, otherwise the pane would go on
    // showing a recording that no longer exists.
    m_bManualRec = 0;
    return 0;
}

// ---------------------------------------------------------------- PTZ

int CVideoWnd::PtzAction(const std::string& strCmd)
{
    ASSERT_UI_THREAD();
    if (!m_bWatching) {
        WriteLog(LOG_TRACE, "Action: ptz action refused. the select window is NULL.");
        return -1;
    }
    return PtzActionOn(m_stDevInfo.DevId, m_stDevInfo.DevName, strCmd);
}

int CVideoWnd::PtzActionOn(const std::string& strDevId, const std::string& strDevName, const std::string& strCmd)
{
    ASSERT_UI_THREAD();
    std::lock_guard lock(g_csDevInfo);
    // A search key only: FindRecord compares just these two fields, so the rest can keep its
    // defaults.
    _DEV_INFO key;
    key.DevId = strDevId;
    key.DevName = strDevName;
    _DEV_INFO* pRec = FindRecord(key);
    if (!pRec) {
        WriteLog(LOG_TRACE, "Action: ptz action refused. the select window is NULL.");
        return -1;
    }
    if (!AuxCtrl(*pRec) || pRec->lTravikId <= 0) {
        WriteLog(LOG_TRACE, "Action: ptz action refused, DevName=%s has no message connection.",
                 pRec->DevName.c_str());
        return -1;
    }
    const _DEV_INFO& d = *pRec;
    std::string strText = strCmd;
    // A recorder needs to know which camera to move. CurNVRChannel counts from 1 and the command
    // from 0: channel 3 puts <channelid>2</channelid> and a line break before the command.
    if (d.DevType == DEV_TYPE_NVR) {
        char szPrefix[64];
        std::snprintf(szPrefix, sizeof(szPrefix), "<channelid>%d</channelid>\n", d.CurNVRChannel - 1);
        // The text is capped at 10239 characters, prefix included, so an overlong command loses
        // its end and not its channel.
        strText = (szPrefix + strCmd).substr(0, 10239);
    }
    long r = 0;
    // A P2P device gets the command through its streams, once for each slot that is rendering, and
    // r keeps the result of the last one sent. Other devices get it once over the message
    // connection.
    if (d.VisitMod == VISIT_P2P) {
        for (CRtspEvents* p : {d.pRtspEvent1, d.pRtspEvent2})
            if (p && p->IsRendering() && p->StreamId() != 0 && g_pSelvaneCtrl)
                r = g_pSelvaneCtrl->SendStreamCommand(p->StreamId(), strText);
    } else {
        r = AuxCtrl(d)->WriteAUXString(d.lTravikId, strText);
    }
    if (r == 0)
        WriteLog(LOG_TRACE, "Action: ptz action success, DevName=%s, PtzCmd=%s", d.DevName.c_str(), strCmd.c_str());
    else
        WriteLog(LOG_TRACE, "Action: ptz action failed, DevName=%s, PtzCmd=%s", d.DevName.c_str(), strCmd.c_str());
    return static_cast<int>(r);
}

// ---------------------------------------------------------------- picture options

int CVideoWnd::ApplyStretchMode()
{
    ASSERT_UI_THREAD();
    if (!m_bWatching && !m_bPltWatching)
        return -1;
    // From here on only m_bPltWatching can be set, so the platform host does the work. When both
    // flags are set, the device stream is the one changed.
    if (!m_bWatching)
        return PlatformPaneHost().PlatformApplyStretch(*this);
    std::lock_guard lock(g_csDevInfo);
    // Both slots get the setting, whichever pane they draw into, because g_nFullDisp is global and
    // not an option of this pane.
    if (_DEV_INFO* pRec = FindRecord(m_stDevInfo))
        for (CRtspEvents* p : {pRec->pRtspEvent1, pRec->pRtspEvent2})
            if (p && p->StreamId() != 0)
                p->SetFullPane(g_nFullDisp);
    return 0;
}

int CVideoWnd::ApplyShowLastFrame()
{
    ASSERT_UI_THREAD();
    if (!m_bWatching && !m_bPltWatching)
        return -1;
    if (!m_bWatching)
        return PlatformPaneHost().PlatformApplyShowLastFrame(*this);
    // As with stretching, every slot with a stream is updated, not just the one drawing this pane.
    // A record that has gone is no error and still gives 0.
    std::lock_guard lock(g_csDevInfo);
    if (_DEV_INFO* pRec = FindRecord(m_stDevInfo))
        for (CRtspEvents* p : {pRec->pRtspEvent1, pRec->pRtspEvent2})
            if (p && p->StreamId() != 0)
                p->UpdateKeepLastFrame();
    return 0;
}

// Flip and electronic zoom act on the slot that draws this pane: another
// slot of the device may draw into another pane or popup.
int CVideoWnd::OnVideoFlip()
{
    ASSERT_UI_THREAD();
    // Flip exists for device streams only; a pane with just a platform picture returns 0
    // unchanged.
    if (!m_bWatching)
        return 0;
    std::lock_guard lock(g_csDevInfo);
    if (_DEV_INFO* pRec = FindRecord(m_stDevInfo))
        if (CRtspEvents* p = RenderSlot(*pRec))
            p->FlipVideo();
    return 0;
}

int CVideoWnd::SetEZoomMode(int nMode)
{
    ASSERT_UI_THREAD();
    // Values outside 0 to 3 switch zoom off instead of being refused: both 4 and -1 become 0.
    if (nMode < 0 || nMode > 3)
        nMode = 0;
    // Kept even when nothing is shown or no slot draws the pane yet.
    m_nEZoomMode = nMode;
    if (m_bWatching) {
        std::lock_guard lock(g_csDevInfo);
        if (_DEV_INFO* pRec = FindRecord(m_stDevInfo))
            if (CRtspEvents* p = RenderSlot(*pRec))
                p->SetZoomMode(nMode);
    }
    // Not an alternative to the device branch: a pane with both flags set passes the mode to both
    // pictures.
    if (m_bPltWatching)
        PlatformPaneHost().PlatformSetZoomMode(*this, nMode);
    // Mode 0 gives the pane its inherited cursor back, in place of one set for zooming.
    if (nMode == 0)
        unsetCursor();
    return 0;
}
