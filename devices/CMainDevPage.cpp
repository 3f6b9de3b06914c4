/*
 * Keeps no state of its own: each query reads a program global, calls a free function or asks the
 * main window at the moment of the call, and each event is passed straight on to the main window,
 * the device trees, the playback view or the record page.
 */
#include "devices/CMainDevPage.h"

#include "devices/tree/CDeviceListDlg.h"
#include "devices/face/CSettingDevInfoDlgHost.h"
#include "foundation/AppGlobals.h"
#include "shell/AppHelpers.h"
#include "shell/Faces.h"
#include "shell/MainWindowFace.h"

int CMainDevPage::MainPage() const
{
    return g_nMainPage;
}

int CMainDevPage::CfgSubPage() const
{
    return g_nCfgSubPage;
}

bool CMainDevPage::TreeVideoPages() const
{
    return g_bTreeVideoPages != 0;
}

bool CMainDevPage::IsPageOnExtScreen(int nPage) const
{
    return MainWindow().IsPageOnExtScreen(nPage);
}

bool CMainDevPage::IsMemoryOverLimit() const
{
    // The leading :: picks the free function; without it the name would find this member and the
    // call would recurse without end.
    return ::IsMemoryOverLimit();
}

void CMainDevPage::RefreshDevTrees()
{
    CDeviceListDlg::RefreshAllTrees();
}

void CMainDevPage::OnTreeGroupClick(_DEV_GROUP_INFO* pGroup)
{
    MainWindow().OnTreeGroupClick(pGroup);
}

void CMainDevPage::OnTreeDeviceClick(_DEV_INFO* pDev)
{
    MainWindow().OnTreeDeviceClick(pDev);
    if (MainPage() == 0)
        DevGrid().SelectPaneOf(pDev);
}

void CMainDevPage::OnTreePlatformDevClick(const _WZ_DEVICE_ITEM* pEntry)
{
    MainWindow().OnTreePlatformDevClick(pEntry);
}

void CMainDevPage::DisplayVssInfo(const std::string& strText)
{
    MainWindow().DisplayVssInfo(strText);
}

void CMainDevPage::SetSearchDevInfo(_DEV_INFO* pDev) { ShellPlayback().SetSearchDevInfo(pDev); }

void CMainDevPage::ShowRecordScheme(_REC_SCHEME_INFO* pScheme)
{
    DevRecordPage().ShowRecordScheme(pScheme);
}
