/*
 * Serves the main window's requests that concern devices. Posted status messages are unpacked and
 * handed to the dialog's own handlers, while calls about the device list go to the list panels.
 * Worker kinds, messages and close steps that are not handled here go on to CShellServices, so a
 * new case must keep that default branch. The stream query reads the shared device list under
 * g_csDevInfo.
 */
#include "devices/CDeviceServices.h"

#include "devices/CDeviceListDlg.h"
#include "devices/DevListHost.h"
#include "devices/MainDevListHost.h"

#include "devices/CDevTree.h"
#include "devices/COnvifWorkers.h"
#include "devices/CRtspEvents.h"
#include "devices/DevConnections.h"
#include "devices/DevMessages.h"
#include "sdk/onvif/Onvif.h"
#include "shell/CQuelvinDlg.h"

std::unique_ptr<CThread> CDeviceServices::CreateWorker(EShellWorker eKind, CQuelvinDlg* pDlg)
{
    switch (eKind) {
    case EShellWorker::OnvifOnline:
        return std::make_unique<COnvifOnlineThread>(pDlg);
    case EShellWorker::OnvifInfo:
        return std::make_unique<COnvifDevInfoThread>(pDlg);
    default:
        return CShellServices::CreateWorker(eKind, pDlg);
    }
}

void CDeviceServices::InitDeviceTree()
{
    // Timer 200: the devices are wired, then every device list panel shows
    // them.
    CDevTree::GetInstance()->Init();
    CDeviceListDlg::RefreshAllTrees();
}

// True means the message is consumed and the base class does not see it. Without a dialog nothing
// is handled, not even by the base class.
bool CDeviceServices::HandleMessage(CQuelvinDlg* pDlg, CPostedEvent& ev)
{
    if (!pDlg)
        return false;
    switch (ev.Message()) {
    case WM_DEV_STATUS:
        pDlg->OnDevStatusResponse(static_cast<long>(ev.WParam()), static_cast<long>(ev.LParam()));
        return true;
    case WM_STREAM_STATUS:
        // A message without its text payload is dropped but still counts as handled. The two
        // channel messages below pass the payload pointer on untested, so their handlers must
        // allow for null.
        if (const std::string* pDevId = ev.Payload<std::string>())
            pDlg->OnStreamStatus(*pDevId, static_cast<long>(ev.LParam()));
        return true;
    case WM_DEV_CHANNEL_COUNT:
        pDlg->OnNvrChannelCount(static_cast<long>(ev.WParam()), ev.Payload<std::string>());
        return true;
    case WM_DEV_CHANNEL_STATE:
        pDlg->OnNvrChannelState(static_cast<long>(ev.WParam()), static_cast<int>(ev.LParam()),
                                ev.Payload<std::string>());
        return true;
    default:
        return CShellServices::HandleMessage(pDlg, ev);
    }
}

void CDeviceServices::UnsubscribeOnvifAlarm(int nHandle)
{
    // Handle 0 stands for no subscription, so the ONVIF library is not called for it.
    if (nHandle != 0)
        OVF_UnSetCallBackAlarmInfo(nHandle);
}

void CDeviceServices::RunCloseStep(ECloseStep eStep, CQuelvinDlg* pDlg)
{
    if (eStep == ECloseStep::ReleaseMediaControls)
        ReleaseMediaControls();
    else
        CShellServices::RunCloseStep(eStep, pDlg);
}

bool CDeviceServices::GetStreamConnectStatus(const std::string& strDevId, int nSlot, int* pStatus)
{
    std::lock_guard lock(g_csDevInfo);
    for (const _DEV_INFO& d : g_lstDevInfo) {
        if (d.DevId != strDevId)
            continue;
        // Any slot number other than 1 or 2 gives a null slot and so false, the same answer as for
        // a slot without a stream or an unknown DevId.
        CRtspEvents* pSlot = nSlot == 1 ? d.pRtspEvent1 : (nSlot == 2 ? d.pRtspEvent2 : nullptr);
        if (!pSlot || pSlot->StreamId() == 0)
            return false;
        // exchange() reads and clears in one step, so a picture arriving at the same moment is
        // either reported now or kept for the next question.
        if (pStatus)
            *pStatus = pSlot->m_bFrameSeen.exchange(0);
        return true;
    }
    return false;
}

// ---- The device list panel -------------------------------------------------

namespace {

// The panel's view of the main window, installed with the first panel and
// kept for the life of the program (panels ask it from their handlers).
CMainDevListHost& MainDevListHost()
{
    static CMainDevListHost s_host;
    return s_host;
}

} // namespace

QWidget* CDeviceServices::CreateDeviceListPanel(CQuelvinDlg* pDlg)
{
    // Set before the panel is constructed, because the panel sets itself up in its constructor and
    // may already need its host there. Later panels install the same object again.
    SetDevListHost(&MainDevListHost());
    return new CDeviceListDlg(pDlg); // sets itself up
}

void CDeviceServices::SetDeviceListView(QWidget* pPanel, bool bMapList)
{
    if (auto* p = qobject_cast<CDeviceListDlg*>(pPanel)) {
        if (bMapList)
            p->OnBnClickedBtnMapList();
        else
            p->OnBnClickedBtnOriginal();
    }
}

void CDeviceServices::SetDevAlarmIcon(const std::string& strDevName, int nState)
{
    // The panels know only on and off, so any state other than 0, a negative one included, turns
    // the icon on.
    CDeviceListDlg::SetDevAlarmIcon(strDevName, nState != 0);
}

void CDeviceServices::UpdateDevStatusAll()
{
    CDeviceListDlg::UpdateDevStatusAll();
}

void CDeviceServices::RefreshDevTrees()
{
    CDeviceListDlg::RefreshAllTrees();
}
