// The relay bridge's PTZ side: the platform steers our devices (moves,
// advanced functions, preset list and preset commands), and the preset
// list of a platform channel reaches the PTZ panel.
#include "platform/CRelayBridge.h"

#include "compat/Post.h"
#include "devices/conn/CRtspEvents.h"
#include "devices/conn/CSelvaneCtrl.h"
#include "devices/tree/CDevTree.h"
#include "devices/conn/CTravikCtrl.h"
#include "devices/face/DevMessages.h"
#include "foundation/DevInfo.h"
#include "foundation/Log.h"
#include "platform/RelayRules.h"
#include "video/CVideoManagerDlg.h"
#include "video/CVideoWnd.h"

namespace {
// The device's command channel: its own control, else the process-wide one
// it was registered on; null when it has none.
CTravikCtrl* AuxCtrl(const _DEV_INFO& d)
{
    // The id decides, not the pointer: a device whose lTravikId is 0 or below gets null even when
    // a control object exists.
    CTravikCtrl* p = d.pTravikCtrl ? d.pTravikCtrl : g_pTravikCtrl;
    return d.lTravikId > 0 ? p : nullptr;
}

// The command text goes over the device's command channel when it has one.
void SendAux(const _DEV_INFO& d, const std::string& strXml)
{
    // Without a channel, or with an empty text, the command is dropped silently; callers get no
    // result to test.
    if (CTravikCtrl* p = AuxCtrl(d); p && !strXml.empty())
        p->WriteAUXString(d.lTravikId, strXml);
}
} // namespace

int CRelayBridge::OnWzPtzDirection(_WZ_PTZ_REQ* pReq)
{
    if (!pReq)
        return 0;
    const _WZ_PTZ_REQ req = *pReq;
    // The request record is released as soon as its copy is taken, so the early returns below have
    // nothing left to free.
    WZ_Delete(pReq, 1);
    std::string strMac, strAddr;
    // The MAC part of the key names the node, the address part the device on it. A key that does
    // not split, or one for another node, ends here.
    if (!SplitDeviceKey(EntryField(req.head.szKey, sizeof req.head.szKey), strMac, strAddr) || strMac != LocalMac())
        return 0;
    // The lock is held through the send because the found pointer refers to an element inside
    // g_lstDevInfo.
    std::lock_guard lock(g_csDevInfo);
    if (const _DEV_INFO* d = FindNodeDevice(strAddr, req.head.nChannel, true))
        SendAux(*d, PtzDirectionXml(req.nCommand, req.nPanSpeed, req.nTiltSpeed));
    return 0;
}

int CRelayBridge::OnWzGetPresets(_WZ_PRESET_REQ* pReq)
{
    if (!pReq)
        return 0;
    const std::string strKey = EntryField(pReq->head.szKey, sizeof pReq->head.szKey);
    const int nChannel = pReq->head.nChannel;
    // The key and the channel were copied out first; the record must not be read after this.
    WZ_Delete(pReq, 1);
    std::string strMac, strAddr;
    if (!SplitDeviceKey(strKey, strMac, strAddr) || strMac != LocalMac())
        return 0;
    std::lock_guard lock(g_csDevInfo);
    // Only the question is sent here; the handler does not wait for the device's list.
    if (const _DEV_INFO* d = FindNodeDevice(strAddr, nChannel, true))
        SendAux(*d, PresetListRequestXml());
    return 0;
}

int CRelayBridge::OnWzPresetCommand(_WZ_PRESET_REQ* pReq)
{
    if (!pReq)
        return 0;
    const std::string strKey = EntryField(pReq->head.szKey, sizeof pReq->head.szKey);
    const int nChannel = pReq->head.nChannel;
    // Parsed while the record still exists; the checks and the send below work on cmd alone.
    const CPresetCommand cmd = ParsePresetCommand(EntryField(pReq->szText, sizeof pReq->szText));
    WZ_Delete(pReq, 1);
    std::string strMac, strAddr;
    if (!SplitDeviceKey(strKey, strMac, strAddr) || strMac != LocalMac())
        return 0;
    if (cmd.eAction == EPresetAction::None) {
        // Only set, call and clear of a numbered preset are taken from the
        // platform; any other device command is refused.
        WriteLog(LOG_ERROR, "relay: preset command for %s refused (not a preset set, call or clear)", strKey.c_str());
        return 0;
    }
    std::lock_guard lock(g_csDevInfo);
    _DEV_INFO* d = FindNodeDevice(strAddr, nChannel, true);
    if (!d)
        return 0;
    std::string strXml = PresetCommandXml(cmd);
    // A recorder's command is wrapped with the channel number held in the entry that was found.
    if (d->DevType == DEV_TYPE_NVR)
        strXml = WrapForChannel(d->CurNVRChannel, strXml);
    // A P2P device takes the command over its open streams, so at least one slot must be
    // rendering. With neither slot rendering, or without g_pSelvaneCtrl, the command is dropped.
    if (d->VisitMod == VISIT_P2P) {
        for (CRtspEvents* pSlot : {d->pRtspEvent1, d->pRtspEvent2})
            if (pSlot && pSlot->IsRendering() && g_pSelvaneCtrl)
                g_pSelvaneCtrl->SendStreamCommand(pSlot->StreamId(), strXml);
    } else {
        SendAux(*d, strXml);
    }
    return 0;
}

// Takes no lock itself; OnWzPtzAdvance calls it with g_csDevInfo held, which keeps pDev valid
// during the send.
void CRelayBridge::SendPtzAdvance(_DEV_INFO* pDev, int nCode)
{
    if (pDev)
        SendAux(*pDev, PtzAdvanceXml(nCode));
}

int CRelayBridge::OnWzPtzAdvance(_WZ_PTZ_ADVANCE_REQ* pReq)
{
    if (!pReq)
        return 0;
    const _WZ_PTZ_ADVANCE_REQ req = *pReq;
    WZ_Delete(pReq, 1);
    std::string strMac, strAddr;
    if (!SplitDeviceKey(EntryField(req.head.szKey, sizeof req.head.szKey), strMac, strAddr) || strMac != LocalMac())
        return 0;
    std::lock_guard lock(g_csDevInfo);
    if (_DEV_INFO* d = FindNodeDevice(strAddr, req.head.nChannel, true))
        SendPtzAdvance(d, req.nCommand);
    return 0;
}

int CRelayBridge::OnWzPresetList(_WZ_PRESET_REQ* pReq)
{
    if (!pReq)
        return 0;
    const std::string strKey = EntryField(pReq->head.szKey, sizeof pReq->head.szKey);
    const int nChannel = pReq->head.nChannel;
    const std::string strText = EntryField(pReq->szText, sizeof pReq->szText);
    WZ_Delete(pReq, 1);
    // The screen in use comes first, and the main screen stands in when none is active.
    CVideoManagerDlg* pMgr = CVideoManagerDlg::s_pActive ? CVideoManagerDlg::s_pActive : CVideoManagerDlg::s_aScreens[0];
    if (!pMgr)
        return 0;
    const CVideoWnd* pWnd = pMgr->Wnd(pMgr->SelectedWnd());
    const _WZ_DEVICE_ITEM* e = pWnd ? PaneEntry(pWnd) : nullptr;
    // The list may arrive after the user has selected another pane. It is passed on only while the
    // selected pane still shows a stream with this key, so the panel does not get another camera's
    // presets.
    if (!e || EntryKey(*e) != strKey)
        return 0;
    // For entries of type 0 the key is not enough and the channel must agree too; for other types
    // the key alone decides.
    if (e->nType == 0 && PlatformChannelOf(*e) != nChannel)
        return 0;
    PostToWindow(CRtspEvents::s_pPtzWnd.data(), WM_PTZ_RESPONSE, CPtzResponseMsg{0, std::string(), strText});
    return 0;
}
