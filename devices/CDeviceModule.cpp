/*
 * Connects the device code to the program's shell. Install() registers the object as the shell's
 * device face and its page object as the device page; from then on the shell's calls are passed to
 * the device tree, the list panels, the status handler and the first-run search. The messages,
 * workers and close steps it announces are the ones its handlers serve, so each pair of methods
 * has to be changed together.
 */
#include "devices/CDeviceModule.h"

#include "devices/face/CSettingDevInfoDlgHost.h"

#include "devices/tree/CDevTree.h"
#include "devices/tree/CDeviceListDlg.h"
#include "devices/conn/COnvifWorkers.h"
#include "devices/conn/CRtspEvents.h"
#include "devices/conn/DevConnections.h"
#include "devices/face/DevFaces.h"
#include "devices/face/DevMessages.h"
#include "sdk/onvif/Onvif.h"

void CDeviceModule::Install()
{
    SetShellDevices(this);
    SetDevPage(&m_page);
}

// Must run before the module is destroyed, since Install() handed out pointers to the module and
// to its member m_page.
void CDeviceModule::Uninstall()
{
    SetDevPage(nullptr);
    SetShellDevices(nullptr);
}

std::vector<CMessageRange> CDeviceModule::Messages() const
{
    // Each range holds a single message, with the same value as its first and last.
    return {{WM_DEV_STATUS, WM_DEV_STATUS},
            {WM_STREAM_STATUS, WM_STREAM_STATUS},
            {WM_DEV_CHANNEL_COUNT, WM_DEV_CHANNEL_COUNT},
            {WM_DEV_CHANNEL_STATE, WM_DEV_CHANNEL_STATE}};
}

void CDeviceModule::OnMessage(CPostedEvent& ev)
{
    m_status.OnMessage(ev);
}

std::vector<EShellWorker> CDeviceModule::Workers() const
{
    return {EShellWorker::OnvifOnline, EShellWorker::OnvifInfo};
}

std::unique_ptr<CThread> CDeviceModule::CreateWorker(EShellWorker eKind, QWidget* pMainWnd)
{
    switch (eKind) {
    case EShellWorker::OnvifOnline:
        return std::make_unique<COnvifOnlineThread>(pMainWnd);
    case EShellWorker::OnvifInfo:
        return std::make_unique<COnvifDevInfoThread>(pMainWnd);
    // Null for a kind that Workers() does not list.
    default:
        return nullptr;
    }
}

std::vector<ECloseStep> CDeviceModule::CloseSteps() const
{
    return {ECloseStep::ReleaseMediaControls};
}

void CDeviceModule::RunCloseStep(ECloseStep eStep, QWidget*)
{
    if (eStep == ECloseStep::ReleaseMediaControls)
        ReleaseMediaControls();
}

void CDeviceModule::InitDeviceTree()
{
    // Timer 200: the devices are wired, then every device list panel shows
    // them.
    CDevTree::GetInstance()->Init();
    CDeviceListDlg::RefreshAllTrees();
}

QWidget* CDeviceModule::CreateDeviceListPanel(QWidget* pMainWnd)
{
    auto* p = new CDeviceListDlg(pMainWnd); // sets itself up
    p->m_bMainPanel = true;
    return p;
}

void CDeviceModule::SetDeviceListView(QWidget* pPanel, bool bMapList)
{
    // The cast gives null for a null pointer or another kind of widget, and the call then does
    // nothing.
    if (auto* p = qobject_cast<CDeviceListDlg*>(pPanel)) {
        if (bMapList)
            p->OnBnClickedBtnMapList();
        else
            p->OnBnClickedBtnOriginal();
    }
}

void CDeviceModule::SetDevAlarmIcon(const std::string& strDevName, int nState)
{
    CDeviceListDlg::SetDevAlarmIcon(strDevName, nState != 0);
}

void CDeviceModule::UpdateDevStatusAll()
{
    CDeviceListDlg::UpdateDevStatusAll();
    // The record settings page shows the same marks.
    DevRecordPage().RefreshRecordPage();
}

void CDeviceModule::RefreshDevTrees()
{
    CDeviceListDlg::RefreshAllTrees();
}

// True means that the slot (1 or 2) of the first record with this DevId has a stream; whether a
// picture came is told through pStatus. Reading clears the mark in one atomic step, so a second
// question before the next picture yields 0. With a null pStatus the mark stays as it is.
bool CDeviceModule::GetStreamConnectStatus(const std::string& strDevId, int nSlot, int* pStatus)
{
    std::lock_guard lock(g_csDevInfo);
    for (const _DEV_INFO& d : g_lstDevInfo) {
        if (d.DevId != strDevId)
            continue;
        CRtspEvents* pSlot = nSlot == 1 ? d.pRtspEvent1 : (nSlot == 2 ? d.pRtspEvent2 : nullptr);
        if (!pSlot || pSlot->StreamId() == 0)
            return false;
        if (pStatus)
            *pStatus = pSlot->m_bFrameSeen.exchange(0);
        return true;
    }
    return false;
}

void CDeviceModule::UnsubscribeOnvifAlarm(int nHandle)
{
    if (nHandle != 0)
        OVF_UnSetCallBackAlarmInfo(nHandle);
}

EFirstRunSearch CDeviceModule::RunFirstRunSearch(QWidget* pMainWnd, bool bSecondPass)
{
    return m_firstRun.Run(pMainWnd, bSecondPass);
}

// A main panel settles the matter even if it has no group "Default": the other panels are then not
// tried. Without a main panel only the first ordinary one is asked, so the group is not started in
// two panels.
void CDeviceModule::AutoPlayDefaultGroup()
{
    // The main window's panel; without one, the first ordinary panel.
    if (CDeviceListDlg* p = CDeviceListDlg::MainPanel()) {
        if (p->SelectGroup("Default"))
            p->OnAutoPlayGroup();
        return;
    }
    for (CDeviceListDlg* p : CDeviceListDlg::AllPanels()) {
        if (p->m_nHostKind != CDeviceListDlg::HOST_ORDINARY)
            continue;
        if (p->SelectGroup("Default"))
            p->OnAutoPlayGroup();
        return;
    }
}
