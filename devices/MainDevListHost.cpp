/*
 * Connects the device panels to the running main window. Page state comes from globals, and clicks
 * and texts are forwarded only while g_pMainDlg is set; otherwise they are dropped. Teardown and
 * the busy test work directly on the device record and its two stream slots.
 */
#include "devices/MainDevListHost.h"

#include "devices/CDevTree.h"
#include "devices/CDeviceListDlg.h"
#include "devices/CRtspEvents.h"
#include "devices/CSelvaneCtrl.h"
#include "devices/CTravikCtrl.h"
#include "devices/DevConnections.h"
#include "sdk/onvif/Onvif.h"
#include "shell/AppHelpers.h"
#include "shell/CPageDlg.h"
#include "shell/CQuelvinDlg.h"

int CMainDevListHost::MainPage() const
{
    return g_nMainPage;
}

int CMainDevListHost::CfgSubPage() const
{
    return g_nCfgSubPage;
}

bool CMainDevListHost::TreeVideoPages() const
{
    return g_bTreeVideoPages != 0;
}

bool CMainDevListHost::IsPageOnExtScreen(int nPage) const
{
    // Without a main window the answer is false.
    return g_pMainDlg && g_pMainDlg->IsPageOnExtScreen(nPage);
}

bool CMainDevListHost::IsMemoryOverLimit() const
{
    // The leading :: picks the global function; without it the method would call itself without
    // end.
    return ::IsMemoryOverLimit();
}

void CMainDevListHost::RefreshDevTrees()
{
    CDeviceListDlg::RefreshAllTrees();
}

void CMainDevListHost::OnTreeGroupClick(_DEV_GROUP_INFO* pGroup)
{
    if (g_pMainDlg)
        g_pMainDlg->OnTreeGroupClick(pGroup);
}

void CMainDevListHost::OnTreeDeviceClick(_DEV_INFO* pDev)
{
    if (g_pMainDlg)
        g_pMainDlg->OnTreeDeviceClick(pDev);
}

void CMainDevListHost::OnTreePlatformDevClick(const _WZ_DEVICE_ITEM* pEntry)
{
    if (g_pMainDlg)
        g_pMainDlg->OnTreePlatformDevClick(pEntry);
}

void CMainDevListHost::DisplayVssInfo(const std::string& strText)
{
    if (g_pMainDlg)
        g_pMainDlg->DisplayVssInfo(strText);
}

void CMainDevListHost::DisconnectDevice(_DEV_INFO& dev)
{
    // The record is going: its registration, its cloud login stream, its
    // ONVIF alarm subscription and both stream slots go with it.
    if (dev.pTravikCtrl && dev.lTravikId > 0)
        dev.pTravikCtrl->DelDevice(dev.lTravikId);
    // Cleared only after DelDevice, which needs the id; a second call then skips the step.
    dev.lTravikId = 0;
    if (g_pSelvaneCtrl && dev.lLoginStreamId != 0)
        g_pSelvaneCtrl->DelStream(dev.lLoginStreamId);
    dev.lLoginStreamId = 0;
    if (dev.lOvfAlarmHandle != 0)
        OVF_UnSetCallBackAlarmInfo(dev.lOvfAlarmHandle);
    dev.lOvfAlarmHandle = 0;
    // The stream slots go last, after the registration, login stream and alarm subscription have
    // been ended.
    ReleaseStreamSlots(dev);
}

bool CMainDevListHost::IsDeviceStreamBusy(const _DEV_INFO& dev) const
{
    // A slot may be null. Hand recording is tested first because it makes the device busy even
    // with both stream ids at 0.
    for (const CRtspEvents* pSlot : {dev.pRtspEvent1, dev.pRtspEvent2})
        if (pSlot && pSlot->IsManualRecording())
            return true;
    return dev.lStreamId1 != 0 || dev.lStreamId2 != 0;
}
