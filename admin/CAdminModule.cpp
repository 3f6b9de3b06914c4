/*
 * Makes the configuration page and the system settings dialog on request, and keeps one remote
 * configuration pop-up per video grid. The last page made is remembered through a weak pointer, so
 * that ShowCfgDeviceMessage can use its device panel's message box while the page lives, and the
 * main window's otherwise.
 */
#include "admin/CAdminModule.h"

#include "admin/CCfgManagerDlg.h"
#include "admin/CDlgRemoteConfig.h"
#include "admin/CSysSettingDlg.h"
#include "controls/CResMsgDlg.h"
#include "controls/StringTable.h"
#include "devices/settings/CSettingDevInfoDlg.h"
#include "shell/MainWindowFace.h"

CConfigPage* CAdminModule::CreateConfigPage(QWidget* pMainWnd, const QRect& rc)
{
    auto* pPage = new CCfgManagerDlg(rc, pMainWnd);
    pPage->OnInitDialog();
    m_pConfigPage = pPage;
    return pPage;
}

QWidget* CAdminModule::CreateSysSettingDlg(QWidget* pMainWnd)
{
    auto* pDlg = new CSysSettingDlg(pMainWnd);
    pDlg->OnInitDialog();
    return pDlg;
}

bool CAdminModule::ShowRemoteConfig(QWidget* pGrid, const _DEV_INFO* pDev)
{
    if (!pGrid)
        return false;
    // A new grid gets a null entry here. The pointer also turns null when a pop-up dies with its
    // grid, so a stale entry is simply refilled.
    QPointer<CRemoteConfigModel>& p = m_mapPopups[pGrid];
    if (!p) {
        p = new CRemoteConfigModel(pGrid);
        p->hide();
    }
    if (!p->ShowForDevice(pDev))
        return false;
    p->show();
    p->raise();
    return true;
}

void CAdminModule::ShowCfgDeviceMessage(unsigned nStringId)
{
    auto* pPage = qobject_cast<CCfgManagerDlg*>(m_pConfigPage.data());
    CSettingDevInfoDlg* pPanel = pPage ? pPage->DevInfoPage() : nullptr;
    if (pPanel && pPanel->m_pMsgDlg)
        pPanel->m_pMsgDlg->ShowMessage(ResText(nStringId), CResMsgDlg::MSG_NOTICE);
    else if (CResMsgDlg* pBox = MainWindow().MsgBox())
        pBox->ShowMessage(ResText(nStringId), CResMsgDlg::MSG_NOTICE);
}

CRemoteConfigModel* CAdminModule::RemoteConfigPopup(QWidget* pGrid) const
{
    auto it = m_mapPopups.find(pGrid);
    return it == m_mapPopups.end() ? nullptr : it->second.data();
}
