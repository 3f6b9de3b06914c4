// Recorder replays of the record search page: a by-time row of a recorder
// channel played from a second of its day, its media parameters and frames
// fed into the pane, the pane's commands passed to the recorder, and its end.
//
// The auxiliary control's events reach the page on the UI thread (the
// control's wrapper posts them there), so the pane tables need no lock.
#include "playback/CSearchRecDlg.h"

#include "compat/SafeXml.h"
#include "controls/CReportCtrl.h"
#include "controls/CResMsgDlg.h"
#include "controls/StringTable.h"
#include "playback/CPlayBackAtl.h"
#include "devices/conn/CTravikCtrl.h"
#include "foundation/Log.h"
#include "playback/CPlayBackTollBar.h"
#include "playback/RemoteRecSearch.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstring>

namespace {

// Decoded size in bytes of a VideoParam block. IsParamBlockText checks the text against it, and
// SetMediaParam gets the same number as the block's length.
constexpr long VIDEO_BLOCK = 536;
constexpr long AUDIO_BLOCK = 276;
// Bytes in front of the payload. The kind byte at index 14 lies inside them, so a packet that
// passes the length test can be asked for its kind.
constexpr long PACKET_HEAD = 20;
// Recorder replays run in stretches of this many seconds: the player is given it as the length,
// and a seek counts from the start of the stretch under the marker.
constexpr int BLOCK_SECONDS = 600;

} // namespace

// Copies the record out under the device-list lock, so callers work on their copy after the lock
// is gone. A row without a recorder channel (below 1) matches nothing, and *pOut stays untouched
// when false is returned. The row's szDevice holds a device id or an address depending on
// g_nLoginType, so the comparison follows it.
bool CSearchRecDlg::FindNvrOfRow(const _PB_STATUS& r, _DEV_INFO* pOut) const
{
    if (r.stDay.nChannel < 1)
        return false;
    std::lock_guard lock(g_csDevInfo);
    for (const _DEV_INFO& d : g_lstDevInfo) {
        if (d.DevType == DEV_TYPE_NVR && d.CurNVRChannel == r.stDay.nChannel && d.IPAddr == r.stDay.IPAddr &&
            (g_nLoginType ? d.DevId : d.IPAddr) == r.szDevice) {
            *pOut = d;
            return true;
        }
    }
    return false;
}

// Serves recorder and card replays alike, since both keep their pane in m_mapNvr; m_setCardReplay
// tells which kind an id has. Returns -1 when the device holds no pane.
int CSearchRecDlg::NvrReplayPane(long lTravikId) const
{
    auto it = m_mapNvr.find(lTravikId);
    return it == m_mapNvr.end() ? -1 : it->second;
}

// Takes the row by value, because the loop below may reset entries of m_oPBStatus while the row is
// still needed. Returns the pane that will show the replay, or -1; writing the pane into the row
// is left to the caller.
int CSearchRecDlg::OnNVRReplay(_PB_STATUS row, int nSecond)
{
    _DEV_INFO dev;
    if (!FindNvrOfRow(row, &dev) || !dev.pTravikCtrl)
        return -1;
    const std::string strTime = DaySecondText(row.stDay.year, row.stDay.month, row.stDay.day, nSecond);
    // The pane is chosen before the device's old replay is ended, so a refusal for want of a pane
    // leaves that replay running.
    const int nPane = FreePaneForTimeline();
    if (nPane < 0)
        return -1;
    // The map holds one pane per device id, so a replay already under way on this device has to
    // end before another starts.
    if (auto it = m_mapNvr.find(dev.lTravikId); it != m_mapNvr.end()) {
        if (CPlayBackAtl* p = GetPane(it->second))
            p->Stop();
        dev.pTravikCtrl->NvrReplayControl(dev.lTravikId, dev.CurNVRChannel, 7, 0, "");
        WriteLog(LOG_TRACE, "OnNVRReplay: m_map erase player%d, TravikId=%ld", it->second,
                 static_cast<long>(dev.lTravikId));
        // The row that played there plays no more.
        for (_PB_STATUS& r : m_oPBStatus)
            if (r.pane == it->second) {
                r.playing = 0;
                r.pane = -1;
            }
        m_mapNvr.erase(it);
    }
    // From here a refusal leaves the device without a replay: the old one is stopped and out of
    // the map, and the new one is entered only after a zero return.
    const long nRet = dev.pTravikCtrl->StartNvrReplay(dev.lTravikId, dev.CurNVRChannel, strTime);
    if (nRet == -6 && m_pMsgDlg)
        m_pMsgDlg->ShowMessage(ResText(1481), 2);
    if (nRet != 0) {
        WriteLog(LOG_TRACE, "OnNVRReplay: start refused, ret=%ld, TravikId=%ld", nRet, static_cast<long>(dev.lTravikId));
        return -1;
    }
    m_mapNvr[dev.lTravikId] = nPane;
    // The id may still be marked from an earlier card replay; with the mark left, recorder
    // parameters and frames would be dropped as the wrong kind.
    m_setCardReplay.erase(dev.lTravikId);
    // Until the first parameters arrive, an end report for this id is taken as the replaced
    // replay's and ignored in OnAuxReplayEvent.
    m_setReplayStarting.insert(dev.lTravikId);
    WriteLog(LOG_TRACE, "OnNVRReplay: m_map insert player%d, TravikId=%ld, Channel=%ld, PlayTime=%s", nPane,
             static_cast<long>(dev.lTravikId), static_cast<long>(dev.CurNVRChannel), strTime.c_str());
    return nPane;
}

// Ends the recorder's side and forgets the pane, but changes neither the row nor the player.
void CSearchRecDlg::StopNvrReplayOfRow(_PB_STATUS& r)
{
    _DEV_INFO dev;
    if (!FindNvrOfRow(r, &dev))
        return;
    auto it = m_mapNvr.find(dev.lTravikId);
    // Another row may have taken over this device since; its replay must not be stopped through a
    // row that no longer owns the pane.
    if (it == m_mapNvr.end() || it->second != r.pane)
        return;
    if (dev.pTravikCtrl)
        dev.pTravikCtrl->NvrReplayControl(dev.lTravikId, dev.CurNVRChannel, 7, 0, "");
    m_mapNvr.erase(it);
    m_setReplayStarting.erase(dev.lTravikId);
}

// Kind 4 belongs to a recorder replay and other kinds to a card replay. For example, kind 4
// arriving while the id is marked as a card replay gives true != false and is dropped.
void CSearchRecDlg::OnMediaParamRecv(long lTravikId, const std::string& strParam, int nKind)
{
    const bool bCard = m_setCardReplay.count(lTravikId) != 0;
    CPlayBackAtl* p = GetPane(NvrReplayPane(lTravikId));
    // Parameters of the other kind of replay than the one the device plays
    // are no parameters of it.
    if (!p || bCard != (nKind != 4))
        return;
    // Cleared before the text is parsed, so that even unreadable parameters count as the new
    // replay's beginning and its end report is heeded afterwards.
    m_setReplayStarting.erase(lTravikId);
    TiXmlDocument doc;
    if (!ParseSafeXml(strParam, doc) || !doc.RootElement())
        return;
    const TiXmlElement* pRoot = doc.RootElement();
    if (bCard) {
        OnCardMediaParam(lTravikId, p, *pRoot, strParam);
        return;
    }
    // A block that does not decode to its exact size is not a block.
    const char* pszVideo = pRoot->Attribute("VideoParam");
    const char* pszAudio = pRoot->Attribute("AudioParam");
    const bool bVideo = pszVideo && IsParamBlockText(pszVideo, VIDEO_BLOCK);
    const bool bAudio = pszAudio && IsParamBlockText(pszAudio, AUDIO_BLOCK);
    if ((pszVideo && !bVideo) || (pszAudio && !bAudio))
        WriteLog(LOG_TRACE, "CSearchRecDlg: media param of TravikId=%ld refused (block sizes).", lTravikId);
    // Parameters that come again while the video buffer state is 1 or more do not restart the
    // player. The block is set before OpenStream.
    if (bVideo && p->GetBufferState(0) < 1) {
        p->Stop();
        p->PlayControl(8, 0);
        // With first argument 0 the call takes the length in seconds, with 1 the position in
        // seconds.
        p->SetPlayTime(0, BLOCK_SECONDS);
        p->SetMediaParam(pszVideo, VIDEO_BLOCK, 0);
        p->SetPlayTime(1, 0);
        p->OpenStream();
        p->SetStreamMode(1);
    }
    if (bAudio && p->GetBufferState(1) < 1)
        p->SetMediaParam(pszAudio, AUDIO_BLOCK, 1);
}

// Passes one packet to the pane's player. The byte at index 14 gives the kind: 0 and 1 are card
// video and audio, 2 and 3 recorder video and audio; others are dropped. pHeader must have 16
// readable bytes, as the frame time is a double at offset 8.
void CSearchRecDlg::OnMediaDataRecv(long lTravikId, const unsigned char* pData, long nLen,
                                    const unsigned char* pHeader, uint32_t)
{
    const int nPane = NvrReplayPane(lTravikId);
    CPlayBackAtl* p = GetPane(nPane);
    // A packet is its 20-byte head and a payload; anything shorter is no packet.
    if (!p || !pData || !pHeader || nLen <= PACKET_HEAD)
        return;
    const unsigned char* pPayload = pData + PACKET_HEAD;
    const long nPayload = nLen - PACKET_HEAD;
    // The player's header keeps the first 4 bytes, leaves the next 4 zero and carries a time at
    // offset 8.
    unsigned char header[16] = {};
    memcpy(header, pHeader, 4);
    double fTime = 0;
    memcpy(&fTime, pHeader + 8, sizeof fTime);
    const bool bCard = m_setCardReplay.count(lTravikId) != 0;
    if (bCard != (pData[14] < 2))
        return; // a packet of the other kind of replay
    switch (pData[14]) {
    case 0:
        memcpy(header + 8, &fTime, sizeof fTime);
        p->InputVideoData(pPayload, nPayload, header, 16);
        break;
    case 1:
        memcpy(header + 8, &fTime, sizeof fTime);
        p->InputAudioData(pPayload, nPayload, header, 16);
        break;
    case 2: {
        // Only a row that plays in this pane takes the frame.
        _PB_STATUS* pRow = nullptr;
        for (_PB_STATUS& r : m_oPBStatus)
            if (r.playing && r.pane == nPane) {
                pRow = &r;
                break;
            }
        // Written as a negated range so that a NaN time fails too. The check has to precede the
        // cast to int64_t, which is undefined for values that do not fit. The limit is two days in
        // milliseconds.
        if (!pRow || !(fTime >= 0 && fTime < 86400000.0 * 2))
            return;
        int64_t nPos = 0;
        int nBlock = 0;
        // Splits the frame time into a block start in seconds of the day and a position in
        // milliseconds inside that block.
        RecorderFrameBlock(static_cast<int64_t>(fTime), &nPos, &nBlock);
        if (pRow->nStartSec != nBlock)
            pRow->nStartSec = nBlock;
        // The player gets the position inside the block in place of the frame time, matching the
        // block length it was given as its play time.
        const double fPos = static_cast<double>(nPos);
        memcpy(header + 8, &fPos, sizeof fPos);
        if (p->GetBufferState(2) == -1)
            p->SetPlayTime(1, static_cast<long>(nPos / 1000));
        p->InputVideoData(pPayload, nPayload, header, 16);
        // The time line's marker follows the recorder's frames.
        const int nSecond = std::clamp(nBlock + static_cast<int>(nPos / 1000), 0, 86400);
        // Many frames share a second; comparing first moves the marker only when the second
        // changes.
        if (m_pTimeLine && pRow->nIndex >= 0 && m_pTimeLine->GetRowPlayPos(pRow->nIndex) != nSecond)
            m_pTimeLine->SetRowPlayPos(pRow->nIndex, nSecond);
        break;
    }
    case 3: {
        bool bPlaying = false;
        for (const _PB_STATUS& r : m_oPBStatus)
            bPlaying = bPlaying || (r.playing && r.pane == nPane);
        if (!bPlaying) {
            WriteLog(LOG_TRACE, "OnMediaDataRecv: player stop, refuse input media data.");
            return;
        }
        memcpy(header + 8, &fTime, sizeof fTime);
        p->InputAudioData(pPayload, nPayload, header, 16);
        break;
    }
    default:
        break;
    }
}

// Handles the device's report that a replay ended (code 7); other codes are ignored.
void CSearchRecDlg::OnAuxReplayEvent(long lTravikId, long lCode, long)
{
    if (lCode != 7)
        return;
    if (m_setReplayStarting.count(lTravikId)) {
        // The end of the replay this one replaced; this one has not begun.
        WriteLog(LOG_TRACE, "CSearchRecDlg: end report of a replaced replay, TravikId=%ld", lTravikId);
        return;
    }
    // A card file that ends before the camera gave a picture of it is one
    // the camera cannot play: the operator is told, not left at a black pane.
    const bool bUnplayed = m_setCardReplay.count(lTravikId) != 0 && m_setCardPictured.count(lTravikId) == 0 &&
                           m_mapNvr.count(lTravikId) != 0;
    // This empties the sets and the map entry that bUnplayed was read from, so the order of the
    // two cannot be swapped.
    EndDeviceReplay(lTravikId);
    if (bUnplayed)
        ShowMessage(IDS_CARD_CANNOT_PLAY);
}

// Clears the page's side of a replay of either kind and sends nothing to the device; a caller that
// ends a running replay sends command 7 itself. A second call for the same id finds no map entry
// and does nothing.
void CSearchRecDlg::EndDeviceReplay(long lTravikId)
{
    auto it = m_mapNvr.find(lTravikId);
    if (it == m_mapNvr.end())
        return;
    const int nPane = it->second;
    m_setCardReplay.erase(lTravikId);
    m_setCardPictured.erase(lTravikId);
    m_setReplayStarting.erase(lTravikId);
    if (nPane >= 0 && nPane < PANE_COUNT && m_nPaneListRow[static_cast<size_t>(nPane)] >= 0)
        m_pList->SetItemText(m_nPaneListRow[static_cast<size_t>(nPane)], 3, QString());
    if (CPlayBackAtl* p = GetPane(nPane))
        p->Stop();
    m_mapNvr.erase(it);
    for (_PB_STATUS& r : m_oPBStatus)
        if (r.playing && r.pane == nPane) {
            r.playing = 0;
            r.pane = -1;
            r.nStartSec = 0;
            // The line's marker leaves with the replay, as at a stop.
            if (m_pTimeLine && r.nIndex >= 0)
                m_pTimeLine->SetRowPlayPos(r.nIndex, 0);
        }
}

// Passes a pane command to the recorder behind a row. Only the seek (9) needs a time text; the
// others go out with an empty one.
void CSearchRecDlg::OnCtrolNVRReplay(int nCommand, int nValue, int nRow)
{
    if (nRow < 0 || nRow >= PB_ROWS)
        return;
    _PB_STATUS& r = m_oPBStatus[static_cast<size_t>(nRow)];
    _DEV_INFO dev;
    if (!FindNvrOfRow(r, &dev) || !dev.pTravikCtrl)
        return;
    if (nCommand == 9) {
        const int p = m_pTimeLine ? m_pTimeLine->GetRowPlayPos(r.nIndex) : r.nStartSec;
        // The value is an offset from the start of the 600-second block under the marker. With the
        // marker at 36725 and a value of 90: 36725 - 125 + 90 = 36690, which is 10:11:30.
        const int t = p - p % BLOCK_SECONDS + nValue;
        const std::string strTime = DaySecondText(r.stDay.year, r.stDay.month, r.stDay.day, t);
        dev.pTravikCtrl->NvrReplayControl(dev.lTravikId, dev.CurNVRChannel, 9, nValue, strTime);
        WriteLog(LOG_TRACE, "OnCtrolNVRReplay: seek time = %s", strTime.c_str());
        // An offset of 600 or more either way leaves the block, so the row's start moves with it;
        // smaller ones leave nStartSec to be set by the frames that follow.
        if (nValue > 599 || nValue < -599)
            r.nStartSec += nValue;
        return;
    }
    dev.pTravikCtrl->NvrReplayControl(dev.lTravikId, dev.CurNVRChannel, nCommand, nValue, "");
}

// ------------------------------------------------------------ camera card

int CSearchRecDlg::CardReplayPane(long lTravikId) const
{
    return m_setCardReplay.count(lTravikId) ? NvrReplayPane(lTravikId) : -1;
}

// Plays a file from the camera's card in an idle pane. Returns -1 when the camera's state forbids
// it or the request fails. A return of 0 also covers a camera not found and no idle pane, so it
// does not prove that a replay began.
int CSearchRecDlg::StartFrontEndPlay(const std::string& strPath, int nListRow)
{
    // The chosen camera as the device list holds it now (copied under the lock).
    _DEV_INFO dev;
    bool bFound = false;
    {
        std::lock_guard lock(g_csDevInfo);
        for (const _DEV_INFO& d : g_lstDevInfo)
            if (d.DevName == m_stDevInfo.DevName && d.lTravikId == m_stDevInfo.lTravikId) {
                dev = d;
                bFound = true;
                break;
            }
    }
    if (!bFound || !dev.pTravikCtrl || dev.lTravikId <= 0)
        return 0;
    CTravikCtrl* pCtrl = dev.pTravikCtrl;
    if (pCtrl->GetRemotePlayState(dev.lTravikId) == 0)
        return -1;
    const long nPlayParam = static_cast<long>(pCtrl->GetRemotePlayParam(dev.lTravikId));
    // A pane in the map is taken even if its player is not playing yet: its replay may still be
    // waiting for parameters.
    auto idle = [this](int i) {
        CPlayBackAtl* p = GetPane(i);
        if (!p || !p->GetWindow() || p->IsPlaying())
            return false;
        for (const auto& [id, nPane] : m_mapNvr)
            if (nPane == i)
                return false;
        return true;
    };
    // The selected pane comes first if it is among the panes in use, then the lowest idle one.
    int nPane = -1;
    if (m_nSelPane >= 0 && m_nSelPane < m_nPaneCount && idle(m_nSelPane))
        nPane = m_nSelPane;
    for (int i = 0; i < PANE_COUNT && nPane < 0; ++i)
        if (idle(i))
            nPane = i;
    if (nPane < 0)
        return 0;
    // The camera's own old pane was in the map and so not idle: the new file goes to another pane,
    // and the old replay ends only once one has been found.
    if (auto it = m_mapNvr.find(dev.lTravikId); it != m_mapNvr.end()) {
        const int nOld = it->second;
        if (CPlayBackAtl* p = GetPane(nOld))
            p->Stop();
        pCtrl->RemotePlayControl(dev.lTravikId, 7, 0);
        if (nOld >= 0 && nOld < PANE_COUNT) {
            int& nOldRow = m_nPaneListRow[static_cast<size_t>(nOld)];
            if (nOldRow >= 0 && nOldRow < m_pList->GetItemCount())
                m_pList->SetItemText(nOldRow, 3, QString());
            nOldRow = -1;
        }
        m_mapNvr.erase(it);
        WriteLog(LOG_TRACE, "CSearchRecDlg: m_map erase player%d, TravikId=%ld", nOld, static_cast<long>(dev.lTravikId));
    }
    // The tables are filled before the request goes out and are taken back below if it fails.
    m_mapNvr[dev.lTravikId] = nPane;
    m_setCardReplay.insert(dev.lTravikId);
    m_setCardPictured.erase(dev.lTravikId);
    m_setReplayStarting.insert(dev.lTravikId);
    WriteLog(LOG_TRACE, "CSearchRecDlg: m_map insert player%d, TravikId=%ld", nPane, static_cast<long>(dev.lTravikId));
    // Remembers the list row so that its column 3 can be cleared when the replay ends.
    m_nPaneListRow[static_cast<size_t>(nPane)] = nListRow;
    CPlayBackAtl* p = GetPane(nPane);
    p->Stop();
    p->PlayControl(8, nPlayParam);
    if (pCtrl->StartRemotePlay(dev.lTravikId, strPath) != 0) {
        // The request did not go out: nothing holds the pane.
        m_mapNvr.erase(dev.lTravikId);
        m_setCardReplay.erase(dev.lTravikId);
        m_setReplayStarting.erase(dev.lTravikId);
        m_nPaneListRow[static_cast<size_t>(nPane)] = -1;
        return -1;
    }
    m_szPaneFile[static_cast<size_t>(nPane)] = strPath;
    return 0;
}

// Sets the player up from the camera's parameters. A valid video block is required; a missing or
// refused audio block only leaves the sound out.
void CSearchRecDlg::OnCardMediaParam(long lTravikId, CPlayBackAtl* p, const TiXmlElement& root,
                                     const std::string& strParam)
{
    WriteLog(LOG_TRACE, "CSearchRecDlg: receive media param, TravikId=%ld, MediaData=%.200s", lTravikId,
             strParam.c_str());
    const char* pszVideo = root.Attribute("VideoParam");
    const char* pszAudio = root.Attribute("AudioParam");
    // The blocks must decode to their exact sizes; a device text of any
    // other length is no block.
    if (!pszVideo || !IsParamBlockText(pszVideo, VIDEO_BLOCK)) {
        if (pszVideo)
            WriteLog(LOG_TRACE, "CSearchRecDlg: media param of TravikId=%ld refused (block sizes).", lTravikId);
        return;
    }
    const bool bAudio = pszAudio && IsParamBlockText(pszAudio, AUDIO_BLOCK);
    long nPlayParam = 0;
    {
        std::lock_guard lock(g_csDevInfo);
        for (const _DEV_INFO& d : g_lstDevInfo)
            if (d.lTravikId == lTravikId && d.pTravikCtrl) {
                nPlayParam = static_cast<long>(d.pTravikCtrl->GetRemotePlayParam(lTravikId));
                break;
            }
    }
    long nSeconds = 0;
    if (const char* psz = root.Attribute("VideoSeconds")) {
        char* pEnd = nullptr;
        const long n = strtol(psz, &pEnd, 10);
        // The whole text must be a number from 0 to 604800 (seven days). "3600" gives 3600, while
        // "90s" or an overflowing number gives 0.
        nSeconds = pEnd && *pEnd == 0 && n >= 0 && n <= 7 * 86400 ? n : 0;
    }
    // Set only after the video block was accepted; OnAuxReplayEvent reads it to tell a file that
    // could be shown from one that could not.
    m_setCardPictured.insert(lTravikId);
    p->Stop();
    p->PlayControl(8, nPlayParam);
    p->SetMediaParam(pszVideo, VIDEO_BLOCK, 0);
    if (bAudio)
        p->SetMediaParam(pszAudio, AUDIO_BLOCK, 1);
    p->SetPlayTime(0, nSeconds);
    p->SetPlayTime(1, 0);
    p->OpenStream();
    p->SetStreamMode(1);
    WriteLog(LOG_TRACE, "CSearchRecDlg: set media param success.");
}

// Returns true when the command was dealt with for a card replay, and false when the pane holds
// none or the command is not passed on.
bool CSearchRecDlg::OnCardReplayCommand(int nPane, long nCommand, long nValue)
{
    // 0 can mean "none" because StartFrontEndPlay admits only ids above 0.
    long lId = 0;
    for (const auto& [id, n] : m_mapNvr)
        if (n == nPane && m_setCardReplay.count(id))
            lId = id;
    if (lId == 0)
        return false;
    _DEV_INFO dev;
    {
        std::lock_guard lock(g_csDevInfo);
        for (const _DEV_INFO& d : g_lstDevInfo)
            if (d.lTravikId == lId && d.pTravikCtrl) {
                dev = d;
                break;
            }
    }
    // The pane's stop (3) goes to the camera as command 7. The pane is freed even if the device
    // has left the list and has no control any more.
    if (nCommand == 3) {
        // The camera stops sending; the pane is free.
        if (dev.pTravikCtrl)
            dev.pTravikCtrl->RemotePlayControl(lId, 7, 0);
        EndDeviceReplay(lId);
        return true;
    }
    if (!dev.pTravikCtrl)
        return false;
    switch (nCommand) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 12:
        dev.pTravikCtrl->RemotePlayControl(lId, nCommand, nValue);
        return true;
    case 9:
        // A seek takes a position in seconds from the start, so a negative one is refused; camera
        // and player are both set to it.
        if (nValue < 0)
            return false;
        dev.pTravikCtrl->RemotePlayControl(lId, 9, nValue);
        if (CPlayBackAtl* p = GetPane(nPane))
            p->SetPlayTime(1, nValue);
        return true;
    default:
        return false;
    }
}

void CSearchRecDlg::StopDeviceReplays()
{
    // Works on a copy, because the calls in the loop erase entries from m_mapNvr and would
    // invalidate the iterator.
    const std::map<long, int> mapAll = m_mapNvr;
    for (const auto& [lId, nPane] : mapAll) {
        if (m_setCardReplay.count(lId)) {
            OnCardReplayCommand(nPane, 3, 0);
            continue;
        }
        for (_PB_STATUS& r : m_oPBStatus)
            if (r.pane == nPane)
                StopNvrReplayOfRow(r);
        EndDeviceReplay(lId);
    }
}
