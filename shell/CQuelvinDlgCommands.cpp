// CQuelvinDlg: the settings menu, the PTZ button, the record-all switch and
// the small services that panels and pages call on the main window.
#include "shell/CQuelvinDlg.h"

#include "compat/ModuleDir.h"
#include "controls/CResMsgDlg.h"
#include "controls/StringTable.h"
#include "foundation/DevInfo.h"
#include "foundation/Log.h"
#include "foundation/RecInfo.h"
#include "foundation/Registry.h"
#include "foundation/UserInfo.h"
#include "shell/CConfigPage.h"
#include "shell/CEmptyPage.h"
#include "shell/Faces.h"

#include <QAction>
#include <QCursor>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMenu>
#include <QUrl>

namespace {

// Shown when none of the three candidate files exists; the other text is for files that exist but
// that no viewer accepted.
constexpr unsigned IDS_NO_HELP_FILE = 1560;
constexpr unsigned IDS_HELP_NOT_OPENED = 1564;

// One row of the settings menu: the command id stored in the action and the string table id of its
// text.
struct MenuItem {
    int nCommand; // 0: separator
    unsigned nText;
};

// Row order is menu order. The table is read twice: to build the menu, and to look up each
// action's text again by its command.
const MenuItem SETTINGS_MENU[] = {
    {CQuelvinDlg::ID_MENU_AUTOLOGIN, 860},
    {CQuelvinDlg::ID_MENU_AUTORUN, 861},
    {0, 0},
    {CQuelvinDlg::ID_MENU_SYSCONFIG, 1050},
    {0, 0},
    {CQuelvinDlg::ID_MENU_HELP, 863},
    {CQuelvinDlg::ID_MENU_ABOUT, 862},
};

// The static lives inside the function so that it is constructed on first use. Handing it out by
// reference lets SetHelpOpener() replace what OnHelp() reads.
CQuelvinDlg::HelpOpener& CurrentHelpOpener()
{
    static CQuelvinDlg::HelpOpener s_fn;
    return s_fn;
}

// The switches that let the last user in without a password, or start the
// program with the system, are settings of the administrator.
bool MayChangeLoginSwitches()
{
    return g_stUserRights.UserManager != 0;
}

// The entry used last keeps its password for the automatic login.
void KeepLastLoginPassword()
{
    // Only the first entry marked as last used gets the flag. This changes memory only, so callers
    // follow it with SaveUserSettings().
    for (_LOGIN_INFO& info : g_lstLoginInfo) {
        if (info.LastUsingFlg == 1) {
            info.SaveFlg = 1;
            break;
        }
    }
}

// A failed save is only logged; the changed settings stay in force for the running program.
void SaveUserSettings()
{
    if (!SaveUserInfo())
        WriteLog(LOG_ERROR, "CQuelvinDlg: the user settings could not be saved");
}

} // namespace

// The caller deletes the menu when done; the window as parent only covers a menu that was not
// deleted. A chosen action reaches OnMenuCommand() through the id in its data.
QMenu* CQuelvinDlg::CreateSettingsMenu()
{
    auto* pMenu = new QMenu(this);
    for (const MenuItem& item : SETTINGS_MENU) {
        if (item.nCommand == 0) {
            pMenu->addSeparator();
            continue;
        }
        QAction* pAction = pMenu->addAction(ResText(item.nText));
        pAction->setData(item.nCommand);
    }
    connect(pMenu, &QMenu::triggered, this, [this](QAction* pAction) { OnMenuCommand(pAction->data().toInt()); });
    OnInitMenuPopup(pMenu);
    return pMenu;
}

// Brings texts, check marks and enabled states in line with the current language, settings and
// rights. Actions are recognised by their data, not by position.
void CQuelvinDlg::OnInitMenuPopup(QMenu* pMenu)
{
    const _USER_RIGHTS& rights = g_stUserRights;
    for (QAction* pAction : pMenu->actions()) {
        const int nCommand = pAction->data().toInt();
        for (const MenuItem& item : SETTINGS_MENU) {
            // Separators carry no data, which reads as 0. Without the zero test they would match
            // the separator rows and look up text 0.
            if (item.nCommand != nCommand || nCommand == 0)
                continue;
            const QString strText = ResText(item.nText);
            // A string missing from the table leaves the action's present text alone.
            if (!strText.isEmpty())
                pAction->setText(strText);
        }
        switch (nCommand) {
        case ID_MENU_SYSCONFIG:
            pAction->setEnabled(rights.UserManager != 0);
            break;
        case ID_MENU_AUTOLOGIN:
            pAction->setCheckable(true);
            pAction->setChecked(g_nAutoLogin != 0);
            pAction->setEnabled(MayChangeLoginSwitches());
            break;
        case ID_MENU_AUTORUN:
            pAction->setCheckable(true);
            // The check mark comes from the autostart entry itself, whereas the automatic login
            // has its own variable.
            pAction->setChecked(IsAutoRunSet());
            pAction->setEnabled(MayChangeLoginSwitches());
            break;
        default:
            break;
        }
    }
}

void CQuelvinDlg::OnBnClickedSetting()
{
    QMenu* pMenu = CreateSettingsMenu();
    // Taken before the menu runs, because the cursor has usually moved by the time exec() returns.
    // The chosen command is also carried out inside exec().
    const QPoint pt = QCursor::pos();
    pMenu->exec(pt);
    delete pMenu;
    // The caption area under the menu is repainted.
    const int x = mapFromGlobal(pt).x();
    // With the click at window x = 900, the strip from 780 to 910 is repainted, from the top edge
    // down to Layout().B + 49.
    update(RectFromEdges(x - 120, 0, x + 10, Layout().B + 49));
}

void CQuelvinDlg::OnMenuCommand(int nCommand)
{
    switch (nCommand) {
    case ID_MENU_AUTOLOGIN: OnAutoLoginMenu(); break;
    case ID_MENU_AUTORUN: OnAutoRunMenu(); break;
    case ID_MENU_SYSCONFIG: OnSysConfig(); break;
    case ID_MENU_HELP: OnHelp(); break;
    case ID_MENU_ABOUT: OnAbout(); break;
    default: break;
    }
}

// Toggles the automatic login. The right is tested here as well as in the menu, so the command is
// refused whatever way it is called. A password that is not confirmed leaves everything unchanged.
void CQuelvinDlg::OnAutoLoginMenu()
{
    if (!MayChangeLoginSwitches())
        return;
    const int nOn = g_nAutoLogin ? 0 : 1;
    // Turning on keeps a password for unattended use: the user confirms it.
    if (nOn && !ShellSession().ConfirmPassword(this))
        return;
    g_nAutoLogin = nOn;
    if (nOn) {
        // Must come before the save below, so that the password flag is stored together with the
        // switch.
        KeepLastLoginPassword();
    } else if (IsAutoRunSet() && !DeleteAutoRun()) {
        WriteLog(LOG_ERROR, "CQuelvinDlg::OnAutoLoginMenu(): the autostart entry could not be removed");
    }
    SaveUserSettings();
}

// Toggles the start with the system. Turning it on also turns on the automatic login; turning it
// off leaves the automatic login as it is.
void CQuelvinDlg::OnAutoRunMenu()
{
    if (!MayChangeLoginSwitches())
        return;
    const bool bOn = !IsAutoRunSet();
    if (bOn && !ShellSession().ConfirmPassword(this))
        return;
    if (!bOn) {
        if (!DeleteAutoRun())
            WriteLog(LOG_ERROR, "CQuelvinDlg::OnAutoRunMenu(): the autostart entry could not be removed");
        return;
    }
    // The login settings are stored before the autostart entry is written, so a start through that
    // entry finds them in place.
    g_nAutoLogin = 1;
    KeepLastLoginPassword();
    SaveUserSettings();
    if (!SetAutoRun())
        WriteLog(LOG_ERROR, "CQuelvinDlg::OnAutoRunMenu(): the autostart entry could not be written");
}

void CQuelvinDlg::OnSysConfig()
{
    if (m_pSysSettingDlg && g_stUserRights.UserManager) {
        m_pSysSettingDlg->show();
        m_pSysSettingDlg->raise();
    }
}

// Language 2 gives TC.chm, TC.pdf and TC.doc, in that order; a number without its own case gives
// the EN files. The code is appended directly to GetModuleDir(), which therefore has to end with a
// separator.
std::array<std::string, 3> CQuelvinDlg::HelpFileNames(int nLanguage)
{
    const char* pszCode = "EN";
    switch (nLanguage) {
    case 0: pszCode = "CH"; break;
    case 2: pszCode = "TC"; break;
    case 3: pszCode = "RS"; break;
    default: break;
    }
    const std::string strBase = GetModuleDir() + pszCode;
    return {strBase + ".chm", strBase + ".pdf", strBase + ".doc"};
}

void CQuelvinDlg::SetHelpOpener(HelpOpener fn)
{
    CurrentHelpOpener() = std::move(fn);
}

void CQuelvinDlg::OnHelp()
{
    // The Windows client minimised itself before it asked the shell to open
    // the help, and stayed minimised when there was none. Here the viewer
    // opens beside the window, and a missing help file is told.
    QString strFailed;
    for (const std::string& strFile : HelpFileNames(GetStringTableLanguage())) {
        const QString strPath = QString::fromStdString(strFile);
        if (!QFileInfo::exists(strPath))
            continue;
        const HelpOpener& fnOpen = CurrentHelpOpener();
        // A file that exists but cannot be opened does not end the search: if EN.chm is refused
        // and EN.doc opens, no message appears. An installed opener takes the place of the
        // desktop's.
        if (fnOpen ? fnOpen(strPath) : QDesktopServices::openUrl(QUrl::fromLocalFile(strPath)))
            return;
        // Keeps the first refused file, the preferred format, for the message.
        if (strFailed.isEmpty())
            strFailed = strPath;
    }
    if (strFailed.isEmpty())
        ShowNotice(IDS_NO_HELP_FILE);
    else
        ShowNoticeText(ResText(IDS_HELP_NOT_OPENED) + strFailed);
}

void CQuelvinDlg::OnAbout()
{
    const QString strVersion = g_strVersion.empty() ? QString("5.0.1") : QString::fromStdString(g_strVersion);
    ShowNoticeText(QString("%1:%2").arg(ResText(259), strVersion));
}

void CQuelvinDlg::OnBnClickedPtzCtrl()
{
    if (!g_stUserRights.PTZ) {
        ShowNotice(288);
        return;
    }
    // A result of -1 ends the command before the panel is shown, so the panel never appears
    // without this request having been accepted.
    if (ShellVideo().RequestPtzPresets(this) == -1) {
        ShowNotice(1497);
        return;
    }
    if (m_pPtzDlg) {
        m_pPtzDlg->show();
        m_pPtzDlg->raise();
    }
}

void CQuelvinDlg::OnDefaultRec()
{
    size_t nSchemes;
    {
        // The lock covers only the count and is released before the recording face is called.
        std::lock_guard lock(g_csDevInfo);
        nSchemes = g_lstRecSchemeInfo.size();
    }
    if (nSchemes == 0) {
        WriteLog(LOG_TRACE, "CQuelvinDlg::OnDefaultRec():g_lstRecSchemeInfo.size()==0");
        return;
    }
    WriteLog(LOG_TRACE, "CQuelvinDlg::OnDefaultRec(): Begin...");
    // An override over every scheme: the schemes' own on/off values stay as
    // the operator set them (and are saved so), so switching it off again
    // brings back exactly the schemes that were on.
    m_bRecordAll = m_bRecordAll ? 0 : 1;
    ShellRecord().SetRecordAllOverride(m_bRecordAll != 0);
    // Here the window tells the page. SetRecordAll() serves the opposite direction, so it leaves
    // the button alone.
    if (m_pCfgPage)
        m_pCfgPage->SetRecordButtonOn(m_bRecordAll != 0);
    WriteLog(LOG_TRACE, "CQuelvinDlg::OnDefaultRec(): End.");
}

void CQuelvinDlg::SetRecordAll(bool bOn)
{
    m_bRecordAll = bOn ? 1 : 0;
    ShellRecord().SetRecordAllOverride(bOn);
}

void CQuelvinDlg::OnTreeGroupClick(_DEV_GROUP_INFO* pGroup)
{
    if (m_pCfgPage)
        m_pCfgPage->PrepareAddDevice(pGroup);
}

// The alarm page takes the click alone. The record page does not: with it on an extension screen
// and the configuration page in the main area, one click sets the playback device and also fills
// the configuration sub-page.
void CQuelvinDlg::OnTreeDeviceClick(_DEV_INFO* pDev)
{
    if (g_nMainPage == PAGE_ALARM || IsPageOnExtScreen(PAGE_ALARM)) {
        ShellAlarms().SetSearchDevice(pDev);
        return;
    }
    if (g_nMainPage == PAGE_RECORD || IsPageOnExtScreen(PAGE_RECORD))
        ShellPlayback().SetSearchDevInfo(pDev);
    if (!m_pCfgPage || (g_nMainPage != PAGE_CONFIG && !IsPageOnExtScreen(PAGE_CONFIG)))
        return;
    // Only these sub-pages show a single device; on the others the click has no effect here.
    switch (g_nCfgSubPage) {
    case 0: m_pCfgPage->DisplayDevInfo(pDev); break;
    case 3: m_pCfgPage->ShowRemoteConfigDevice(pDev); break;
    case 4: m_pCfgPage->ShowMaintenanceDevice(pDev); break;
    default: break;
    }
}

void CQuelvinDlg::OnTreePlatformDevClick(const _WZ_DEVICE_ITEM* pItem)
{
    if (g_nMainPage == PAGE_ALARM || IsPageOnExtScreen(PAGE_ALARM)) {
        ShellAlarms().SetSearchPlatformDevice(pItem);
        return;
    }
    if (g_nMainPage == PAGE_RECORD || IsPageOnExtScreen(PAGE_RECORD))
        ShellPlayback().SetSearchPlatformDev(pItem);
    // The platform entry is not passed on; the device sub-page is only told to clear what it
    // shows.
    if (m_pCfgPage && g_nMainPage == PAGE_CONFIG && g_nCfgSubPage == 0)
        m_pCfgPage->ClearDevInfo();
}

// The text is dropped, not kept for later, unless the configuration page is visible on some screen
// with sub-page 0 current.
void CQuelvinDlg::DisplayVssInfo(const std::string& strText)
{
    if (m_pCfgPage && (g_nMainPage == PAGE_CONFIG || IsPageOnExtScreen(PAGE_CONFIG)) && g_nCfgSubPage == 0)
        m_pCfgPage->DisplayVssInfo(strText);
}

// Returns 0 for the first device with exactly this name, or -1 with *ppDev untouched. The result
// points into g_lstDevInfo, not to a copy, so it is valid only as long as that entry stays in the
// list.
int CQuelvinDlg::FindDevByName(const char* pszName, _DEV_INFO** ppDev)
{
    if (!pszName || !ppDev)
        return -1;
    std::lock_guard lock(g_csDevInfo);
    for (_DEV_INFO& d : g_lstDevInfo) {
        if (d.DevName == pszName) {
            *ppDev = &d;
            return 0;
        }
    }
    return -1;
}

void CQuelvinDlg::UpdateDevStatusAll()
{
    ShellDevices().UpdateDevStatusAll();
}

void CQuelvinDlg::RefreshDevTrees()
{
    ShellDevices().RefreshDevTrees();
}

void CQuelvinDlg::ShowNotice(unsigned nStringId)
{
    ShowNoticeText(ResText(nStringId));
}

void CQuelvinDlg::ShowNoticeText(const QString& strText)
{
    // Without the message box, before the children are created or after they are destroyed, the
    // notice is silently dropped.
    if (m_pMsgDlg)
        m_pMsgDlg->ShowMessage(strText, CResMsgDlg::MSG_NOTICE);
}
