/*
 * Builds and keeps the alarm list, its pop-up, the search page, the map page, the log writer and
 * the sound sink, and passes the program's calls on to them. Install registers this one object
 * under several faces; the Create calls then build a page on first use and return the same one
 * afterwards. Until a page exists, calls meant for it do nothing or answer with false, -1, null or
 * an empty value. MapCanvas is the gate for calls that work on the map itself.
 */
#include "alarms/CAlarmModule.h"

#include "alarms/CAlarmListDlg.h"
#include "alarms/CAlmActDlg.h"
#include "alarms/CMapDlg.h"
#include "alarms/CSearchAlarmDlg.h"
#include "alarms/CSettingAlarmAudio.h"
#include "compat/ModuleDir.h"
#include "devices/tree/CDeviceListDlg.h"
#include "foundation/Log.h"
#include "shell/SysSettingPages.h"
#include "video/CVideoWnd.h"

CAlarmModule::CAlarmModule(std::unique_ptr<IAlarmSoundSink> pSink, std::string strProgramDir,
                           CAlarmLogWriter::Clock clock)
    : m_strProgramDir(std::move(strProgramDir)), m_pSink(std::move(pSink))
{
    // The map folder is later made by joining "MapData/" onto this path, so a path that is not
    // empty must end in a slash.
    if (m_strProgramDir.empty())
        m_strProgramDir = GetModuleDir();
    if (!m_strProgramDir.empty() && m_strProgramDir.back() != '/')
        m_strProgramDir += '/';
    m_pWriter = std::make_unique<CAlarmLogWriter>(m_strProgramDir, std::move(clock));
}

CAlarmModule::~CAlarmModule()
{
    // The writer ends (with its last pass) before the queue goes.
    m_pWriter->Stop();
    // The list has to go while the sink lives, because its destructor calls Stop on it; the sink
    // is a member and ends after this body. A page that Qt has already deleted with its parent
    // reads as null here, and the delete does nothing. The pop-up is a child of the list and goes
    // with it.
    delete m_pList.data();
    delete m_pSearch.data();
    delete m_pMapPage.data();
}

void CAlarmModule::Install()
{
    // Has to happen before CreateAlarmList, which hands the raw sink pointer to the list: a sink
    // made later would not reach it. A sink given to the constructor is kept.
    if (!m_pSink)
        m_pSink = CreateQtAlarmSoundSink();
    WriteAlarmTones(m_strProgramDir);
    SetShellAlarms(this);
    SetAlarmLinkHost(this);
    SetDevMap(this);
    SetMapHost(this);
    SetSysSettingPageFactory(ESysSettingTab::AlarmAudio,
                             [](QWidget* pParent) -> QWidget* { return new CSettingAlarmAudio(pParent); });
}

void CAlarmModule::Uninstall()
{
    // Takes the registrations back in the reverse order of Install. The pages and the writer are
    // left as they are.
    SetSysSettingPageFactory(ESysSettingTab::AlarmAudio, {});
    SetMapHost(nullptr);
    SetDevMap(nullptr);
    SetAlarmLinkHost(nullptr);
    SetShellAlarms(nullptr);
}

void CAlarmModule::RunCloseStep(ECloseStep eStep, QWidget*)
{
    // Acts on the one step that CloseSteps names. The destructor calls Stop again later, so the
    // writer must accept a second Stop.
    if (eStep != ECloseStep::StopAlarmLogWriter)
        return;
    WriteLog(LOG_TRACE, "CAlarmModule: stop the alarm log writer");
    m_pWriter->Stop();
}

QWidget* CAlarmModule::CreateAlarmList(QWidget* pMainWnd)
{
    if (m_pList)
        return m_pList;
    // The list keeps raw pointers to the writer and the sink, which this module owns and holds
    // longer.
    m_pList = new CAlarmListDlg(pMainWnd, m_pWriter.get(), m_pSink.get(), m_strProgramDir);
    // The pop-up is a window of its own that goes with the list.
    m_pPopup = new CAlmActDlg(m_pList, m_pList);
    m_pList->SetPopup(m_pPopup);
    // Started last, once the list that feeds the queue exists; a repeated call returns above and
    // does not start it again.
    m_pWriter->Start();
    return m_pList;
}

QWidget* CAlarmModule::CreateAlarmSearchPage(QWidget* pMainWnd, const QRect& rc)
{
    // The rectangle and the parent count on the first call only; later ones get the existing page
    // unchanged.
    if (!m_pSearch)
        m_pSearch = new CSearchAlarmDlg(rc, pMainWnd, m_strProgramDir);
    return m_pSearch;
}

void CAlarmModule::DisplayAlarm(_DEV_INFO* pDev, const _ALARM_INFO* pAlarm)
{
    // An alarm that arrives before the list exists is dropped whole: it is neither logged nor
    // reported.
    if (m_pList)
        m_pList->OnDisplayAlarmInfo(pDev, pAlarm);
}

void CAlarmModule::DisplayPlatformAlarm(const std::string& strKey, const _ALARM_INFO* pAlarm)
{
    if (m_pList)
        m_pList->OnPlatformAlarm(strKey, pAlarm);
}

void CAlarmModule::CloseAlarmLinkage()
{
    // Switching linkage off affects later alarms only. OnClose ends what is already running: talk,
    // sound, picture and, at their next tick, the alarm tones.
    if (m_pList)
        m_pList->SetAlarmLinkage(false);
    if (m_pPopup)
        m_pPopup->OnClose();
}

void CAlarmModule::SetSearchDevice(_DEV_INFO* pDev)
{
    if (m_pSearch)
        m_pSearch->SetDevice(pDev);
}

void CAlarmModule::SetSearchPlatformDevice(const _WZ_DEVICE_ITEM* pItem)
{
    if (m_pSearch)
        m_pSearch->SetPlatformDevice(pItem);
}

int CAlarmModule::ToggleAlarmLinkage()
{
    // The list answers 1 for on and 0 for off; -1 says there is no list to switch.
    return m_pList ? m_pList->ToggleAlarmLinkage() : -1;
}

bool CAlarmModule::AlarmPaneTalks() const
{
    return m_pPopup && m_pPopup->VideoWnd() && m_pPopup->VideoWnd()->m_bSpeakOn;
}

bool CAlarmModule::AlarmPaneSoundOn() const
{
    return m_pPopup && m_pPopup->VideoWnd() && m_pPopup->VideoWnd()->m_bSoundOn;
}

bool CAlarmModule::AlarmPaneAskedTalk() const
{
    return m_pPopup && m_pPopup->PaneAskedTalk();
}

bool CAlarmModule::SetAlarmPaneSpeakStatus(const std::string& strPane, int bOn)
{
    // True means that a watching pane was told, not that its state changed: the pop-up ignores a
    // name that is not its pane's.
    if (!m_pPopup || !m_pPopup->VideoWnd() || !m_pPopup->VideoWnd()->m_bWatching)
        return false;
    m_pPopup->SetSpeakStatus(strPane, bOn);
    return true;
}

void CAlarmModule::ToggleAlarmFullScreen()
{
    if (m_pPopup)
        m_pPopup->ToggleFullScreen();
}

// ---- the electronic map -----------------------------------------------------------------

CMapDlg* CAlarmModule::MapCanvas() const
{
    return m_pMapPage ? m_pMapPage->Canvas() : nullptr;
}

QWidget* CAlarmModule::CreateMapPage(QWidget* pMainWnd, const QRect& rc)
{
    if (!m_pMapPage)
        m_pMapPage = new CMapManagerDlg(rc, pMainWnd, m_strProgramDir + "MapData/");
    return m_pMapPage;
}

void CAlarmModule::EnableMapListTab(bool bEnable)
{
    if (CDeviceListDlg* p = CDeviceListDlg::MainPanel())
        p->EnableMapListButton(bEnable);
}

void CAlarmModule::SetMapDeviceAlarm(const std::string& strDevName, int nState)
{
    if (CMapDlg* p = MapCanvas())
        p->SetDeviceAlarm(strDevName, nState);
}

void CAlarmModule::SetMapPageScreen(int nScreen)
{
    if (!m_pMapPage)
        return;
    // The map's video is closed before the screen changes. Screen 0 counts as hidden and any other
    // as shown, so screen 4 passes 1.
    m_pMapPage->Canvas()->VideoDlg()->OnClose();
    m_pMapPage->SetScreen(nScreen);
    m_pMapPage->SetPageShown(nScreen != 0 ? 1 : 0);
}

void CAlarmModule::MapPageResizeForScreen(bool bFullScreen)
{
    if (m_pMapPage)
        m_pMapPage->ResizeForScreen(bFullScreen);
}

void CAlarmModule::CloseMapVideo()
{
    // The check spares a video window that is already hidden a second OnClose.
    if (CMapDlg* p = MapCanvas(); p && p->VideoDlg()->isVisible())
        p->VideoDlg()->OnClose();
}

void CAlarmModule::MapPlaceDevice(QPoint ptScreen, _DEV_INFO* pDev)
{
    if (CMapDlg* p = MapCanvas())
        p->PlaceDevice(ptScreen, pDev);
}

std::vector<CMapTreeEntry> CAlarmModule::Maps() const
{
    std::vector<CMapTreeEntry> vec;
    // Without a map page the answer is an empty list, the same as for a page that has no maps.
    if (CMapDlg* p = MapCanvas())
        for (const _MAP_INFO& m : p->Store().m_lstMap)
            vec.push_back({m.szMapName, m.szParentName});
    return vec;
}

std::vector<CMapDevEntry> CAlarmModule::MapDevices() const
{
    std::vector<CMapDevEntry> vec;
    if (CMapDlg* p = MapCanvas())
        for (const _MAP_DEV_INFO& d : p->Store().m_lstDev)
            vec.push_back({d.szMapName, d.szDevName});
    return vec;
}

std::string CAlarmModule::CurrentMapName() const
{
    CMapDlg* p = MapCanvas();
    return p ? p->CurrentMap() : std::string();
}

void CAlarmModule::ShowMap(const std::string& strName)
{
    if (CMapDlg* p = MapCanvas())
        p->ShowMap(strName);
}

void CAlarmModule::RemoveFromMap(const std::string& strDevName)
{
    if (CMapDlg* p = MapCanvas())
        p->RemoveDevice(strDevName);
}

void CAlarmModule::RenameOnMap(const std::string& strOld, const std::string& strNew)
{
    if (CMapDlg* p = MapCanvas())
        p->RenameDevice(strOld, strNew);
}

void CAlarmModule::MapSetMouseMode(int nMode)
{
    if (CMapDlg* p = MapCanvas())
        p->SetMouseMode(nMode);
}

bool CAlarmModule::MapPaneAskedTalk() const
{
    CMapDlg* p = MapCanvas();
    return p && p->VideoDlg()->PaneAskedTalk();
}

bool CAlarmModule::SetMapPaneSpeakStatus(const std::string& strPane, int bOn)
{
    CMapDlg* p = MapCanvas();
    if (!p || !p->VideoDlg()->VideoWnd() || !p->VideoDlg()->VideoWnd()->m_bWatching)
        return false;
    p->VideoDlg()->SetSpeakStatus(strPane, bOn);
    return true;
}

void CAlarmModule::ToggleMapFullScreen()
{
    // Takes the path of a double click on the pane, so both ways switch the same state.
    if (CMapDlg* p = MapCanvas())
        p->VideoDlg()->OnPaneDoubleClick();
}

bool CAlarmModule::MapPaneTalks() const
{
    CMapDlg* p = MapCanvas();
    return p && p->VideoDlg()->VideoWnd() && p->VideoDlg()->VideoWnd()->m_bSpeakOn;
}

bool CAlarmModule::CloseMapPaneSound()
{
    CMapDlg* p = MapCanvas();
    CVideoWnd* pWnd = p ? p->VideoDlg()->VideoWnd() : nullptr;
    // OpenSound works as a toggle: it is called here with the sound on, to turn it off. A talking
    // pane keeps its sound, and false tells the caller that nothing was closed.
    if (!pWnd || !pWnd->m_bSoundOn || pWnd->m_bSpeakOn)
        return false;
    pWnd->OpenSound();
    return true;
}
