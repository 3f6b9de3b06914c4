/*
 * Switches a voice broadcast to many devices on and off and, apart from that, holds the decoder
 * for a recorder's talk audio. OnBroadcast is a toggle: it refuses while other audio is in use,
 * starts the stream on g_pTravikCtrl, then adds the listed devices that are online. The on/off
 * flag lives in the main toolbar; this class keeps only who joined, so that StopBroadcast can
 * reset those devices even after the list was edited. OpenTalkDecoder must come before
 * InputTalkAudio, which refuses packets while there is no decoder.
 */
#include "video/CAudioHost.h"

#include "controls/CResMsgDlg.h"
#include "controls/StringTable.h"
#include "devices/tree/CDevTree.h"
#include "devices/conn/CRtspEvents.h"
#include "devices/conn/CTravikCtrl.h"
#include "foundation/DevInfo.h"
#include "foundation/Log.h"
#include "video/BroadcastInfo.h"
#include "video/CVideoManagerDlg.h"
#include "video/CVideoToolbarDlg.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

CAudioHost::~CAudioHost()
{
    FreeNvrSpeakCodec();
}

void CAudioHost::FreeNvrSpeakCodec()
{
    m_pAudioCodec.reset();
}

// The earlier decoder goes before the new one opens, so two never exist here at once. The new
// object is kept whatever OpenDec() returns: a non-null m_pAudioCodec does not prove that the
// decoder opened, only the returned code does.
int CAudioHost::OpenTalkDecoder(int nCodec, int nRate, int nBits, int nChannels)
{
    m_pAudioCodec.reset();
    auto pDec = std::make_unique<CAudioCodec>();
    pDec->m_nAudioType = nCodec;
    pDec->m_nSampleRate = nRate;
    pDec->m_nBitsPerSample = nBits;
    pDec->m_nChannels = nChannels;
    const int nResult = pDec->OpenDec();
    m_pAudioCodec = std::move(pDec);
    return nResult;
}

int CAudioHost::InputTalkAudio(const unsigned char* pData, long nLen)
{
    if (!m_pAudioCodec) {
        WriteLog(LOG_TRACE, "OnNVRSpeakMediaData(): m_pAudioCodec is null,but recv nvr speak media data.");
        return -1;
    }
    // long has 64 bits on some platforms while the length is passed on as int32_t; the range check
    // keeps that cast from changing the value.
    if (nLen < 0 || nLen > INT32_MAX)
        return -1;
    return m_pAudioCodec->InputData(pData, static_cast<int32_t>(nLen));
}

namespace {

// The key the broadcast list and the device list are matched by: a
// recorder channel's address and name, else the name.
std::string BroadcastKey(int nDevType, const std::string& strIp, const std::string& strName)
{
    // A recorder channel with address A and name Door gives "A-Door", any other device of that
    // name just "Door", so the two do not match each other.
    return nDevType == DEV_TYPE_NVR ? strIp + "-" + strName : strName;
}

// The device records of the broadcast list, in list order.
std::vector<_DEV_INFO*> BroadcastDevices()
{
    // The pointers lead into g_lstDevInfo itself and hold only while those records exist, so use
    // them at once. An entry without a device is skipped, and the first device with the key wins.
    std::vector<_DEV_INFO*> vec;
    for (const SBroadcastDev& b : BroadcastChoice().lstBroadcast) {
        const std::string strKey = BroadcastKey(b.DevType, b.IPAddr, b.DevName);
        for (_DEV_INFO& d : g_lstDevInfo)
            if (BroadcastKey(d.DevType, d.IPAddr, d.DevName) == strKey) {
                vec.push_back(&d);
                break;
            }
    }
    return vec;
}

CVideoToolbarDlg& MainBar(CVideoToolbarDlg& bar)
{
    // Broadcast state belongs to the main toolbar; the given bar stands in only when there is
    // none.
    return CVideoToolbarDlg::Main() ? *CVideoToolbarDlg::Main() : bar;
}

} // namespace

bool CAudioHost::IsBroadcasting() const
{
    CVideoToolbarDlg* p = CVideoToolbarDlg::Main();
    return p && p->m_bBroadcast;
}

void CAudioHost::OnBroadcast(CVideoToolbarDlg& bar)
{
    CVideoToolbarDlg& main = MainBar(bar);
    if (main.m_bBroadcast) {
        // Switching off is never refused: a broadcast must always end.
        StopBroadcast();
        return;
    }
    CVideoManagerDlg* pMain = CVideoManagerDlg::s_aScreens[0];
    // Messages go to the bar that was clicked, while the state changes on main. A result of -1
    // counts as busy here.
    if (CVideoManagerDlg::IsTalkBusy() == -1 || AlarmLinkHost().AlarmPaneTalks()) {
        bar.MsgBox()->ShowMessage(ResText(443), CResMsgDlg::MSG_NOTICE);
        return;
    }
    if ((pMain && pMain->m_bGridSoundOn) || AlarmLinkHost().AlarmPaneSoundOn()) {
        bar.MsgBox()->ShowMessage(ResText(1088), CResMsgDlg::MSG_NOTICE);
        return;
    }
    const SBroadcastChoice& choice = BroadcastChoice();
    if (choice.lstBroadcast.empty()) {
        // Where the list is made: System Configuration -> Broadcast Set.
        bar.MsgBox()->ShowMessage(ResText(1081) + "\n" + ResText(1050).trimmed() + " → " + ResText(1069),
                                  CResMsgDlg::MSG_NOTICE);
        return;
    }
    if (!g_pTravikCtrl) {
        bar.MsgBox()->ShowMessage(ResText(1701), CResMsgDlg::MSG_NOTICE);
        return;
    }
    // G711 starts with the arguments (0, 8000, 16, 1), any other format with (1, 16000, 16, 2).
    const bool bG711 = choice.nAudioFormat == BROADCAST_G711;
    if (g_pTravikCtrl->StartBroadcast(bG711 ? 0 : 1, bG711 ? 8000 : 16000, 16, bG711 ? 1 : 2) != 0) {
        bar.MsgBox()->ShowMessage(ResText(1701), CResMsgDlg::MSG_NOTICE);
        return;
    }
    int nAdded = 0;
    m_vecJoined.clear();
    for (_DEV_INFO* p : BroadcastDevices()) {
        if (!p->Online || !p->pTravikCtrl)
            continue;
        // One device that fails to join does not end the broadcast for the others; it is logged
        // and left out of m_vecJoined.
        if (p->pTravikCtrl->AddBroadcastDevice(p->lTravikId) != 0) {
            WriteLog(LOG_TRACE, "OnBroadcast: %s did not join the broadcast.", p->DevName.c_str());
            continue;
        }
        p->nTalkState = 1;
        // Id and name are kept, not the pointer: StopBroadcast looks the device up again, and a
        // record gone by then is simply not found.
        m_vecJoined.emplace_back(p->DevId, p->DevName);
        ++nAdded;
    }
    if (nAdded == 0) {
        // No device listens: the broadcast does not count as on.
        g_pTravikCtrl->StopBroadcast();
        bar.MsgBox()->ShowMessage(ResText(1700), CResMsgDlg::MSG_NOTICE);
        return;
    }
    WriteLog(LOG_TRACE, "OnBroadcast: broadcast to %d devices.", nAdded);
    // Set last, so a refused or failed start leaves the flag off.
    main.m_bBroadcast = 1;
    main.SetBroadcastImage(true);
}

void CAudioHost::StopBroadcast()
{
    // The devices that joined, and those of the list now.
    std::vector<_DEV_INFO*> vec = BroadcastDevices();
    // The find() keeps a device that joined and is still in the list from being reset twice.
    for (const auto& [strId, strName] : m_vecJoined)
        for (_DEV_INFO& d : g_lstDevInfo)
            if (d.DevId == strId && d.DevName == strName && std::find(vec.begin(), vec.end(), &d) == vec.end())
                vec.push_back(&d);
    m_vecJoined.clear();
    for (_DEV_INFO* p : vec) {
        if (!p->pTravikCtrl)
            continue;
        for (CRtspEvents* pSlot : {p->pRtspEvent1, p->pRtspEvent2})
            if (pSlot)
                pSlot->SetBroadcastState(0);
        p->nTalkState = 0;
    }
    if (g_pTravikCtrl)
        g_pTravikCtrl->StopBroadcast();
    if (CVideoToolbarDlg* pMain = CVideoToolbarDlg::Main()) {
        pMain->m_bBroadcast = 0;
        pMain->SetBroadcastImage(false);
    }
    WriteLog(LOG_TRACE, "OnBroadcast: broadcast stopped.");
}
