// Alarms as the program installs them: the alarm list under the alarm
// button with its log writer and sounds, the linkage pop-up, the alarm
// search page and the "Time/Alarm Set" tab of the system configuration
// dialog.
//
// UI thread only.
#pragma once

#include "alarms/AlarmLog.h"
#include "alarms/AlarmSound.h"
#include "alarms/CAlarmListDlg.h"
#include "alarms/CAlmActDlg.h"
#include "alarms/CMapManagerDlg.h"
#include "alarms/CSearchAlarmDlg.h"
#include "devices/face/DevFaces.h"
#include "shell/Faces.h"
#include "shell/Module.h"
#include "video/VideoHost.h"

#include <QPointer>

#include <memory>
#include <string>

// Joins the alarm list, pop-up, search page, map page, log writer and sound sink into one shell
// module that answers four further faces. Install registers the object, the Create calls build the
// pages on demand, and the remaining calls are handed to whichever page they concern. The module
// owns the writer and the sink outright, while the pages are Qt widgets that may vanish with their
// parents. Closing takes the writer's stop step, then Uninstall before destruction.
class CMapDlg;

// The faces are given a plain pointer to this object, and the destructor does not take it back:
// Uninstall has to run first.
class CAlarmModule : public CShellModule,
                     public CShellAlarmFace,
                     public CAlarmLinkHostFace,
                     public CDevMapFace,
                     public CMapHostFace {
public:
    // pSink: the sound channel (Qt Multimedia's when null); strProgramDir:
    // the folder of the sounds and of "Alarm" (GetModuleDir() when empty).
    explicit CAlarmModule(std::unique_ptr<IAlarmSoundSink> pSink = nullptr, std::string strProgramDir = {},
                          CAlarmLogWriter::Clock clock = {});
    ~CAlarmModule() override;

    const char* Name() const override { return "alarms"; }
    void Install() override;
    void Uninstall() override;
    // Must agree with RunCloseStep, which ignores any other step.
    std::vector<ECloseStep> CloseSteps() const override { return {ECloseStep::StopAlarmLogWriter}; }
    void RunCloseStep(ECloseStep eStep, QWidget* pMainWnd) override;

    // CShellAlarmFace
    void DisplayAlarm(_DEV_INFO* pDev, const _ALARM_INFO* pAlarm) override;
    void DisplayPlatformAlarm(const std::string& strKey, const _ALARM_INFO* pAlarm) override;
    void CloseAlarmLinkage() override;
    QWidget* CreateAlarmList(QWidget* pMainWnd) override;
    QWidget* CreateAlarmSearchPage(QWidget* pMainWnd, const QRect& rc) override;
    void SetSearchDevice(_DEV_INFO* pDev) override;
    void SetSearchPlatformDevice(const _WZ_DEVICE_ITEM* pItem) override;
    void EnableMapListTab(bool bEnable) override;
    QWidget* CreateMapPage(QWidget* pMainWnd, const QRect& rc) override;
    void SetMapDeviceAlarm(const std::string& strDevName, int nState) override;
    void SetMapPageScreen(int nScreen) override;
    void MapPageResizeForScreen(bool bFullScreen) override;
    void CloseMapVideo() override;

    // CDevMapFace
    void MapPlaceDevice(QPoint ptScreen, _DEV_INFO* pDev) override;
    std::vector<CMapTreeEntry> Maps() const override;
    std::vector<CMapDevEntry> MapDevices() const override;
    std::string CurrentMapName() const override;
    void ShowMap(const std::string& strName) override;
    void RemoveFromMap(const std::string& strDevName) override;
    void RenameOnMap(const std::string& strOld, const std::string& strNew) override;

    // CMapHostFace
    void MapSetMouseMode(int nMode) override;
    bool MapPaneAskedTalk() const override;
    bool SetMapPaneSpeakStatus(const std::string& strPane, int bOn) override;
    void ToggleMapFullScreen() override;
    bool MapPaneTalks() const override;
    bool CloseMapPaneSound() override;

    // CAlarmLinkHostFace
    int ToggleAlarmLinkage() override;
    bool AlarmPaneTalks() const override;
    bool AlarmPaneSoundOn() const override;
    bool AlarmPaneAskedTalk() const override;
    bool SetAlarmPaneSpeakStatus(const std::string& strPane, int bOn) override;
    void ToggleAlarmFullScreen() override;

    // Null until CreateAlarmList has run, and again once Qt has destroyed the list.
    CAlarmListDlg* AlarmList() const { return m_pList; }
    CAlmActDlg* Popup() const { return m_pPopup; }
    CSearchAlarmDlg* SearchPage() const { return m_pSearch; }
    CMapManagerDlg* MapPage() const { return m_pMapPage; }
    CMapDlg* MapCanvas() const;
    CAlarmLogWriter& Writer() { return *m_pWriter; }
    // Needs a sink: the one given to the constructor or the one Install makes.
    IAlarmSoundSink& Sink() { return *m_pSink; }

private:
    // Ends in a slash unless it is empty; the constructor sees to that.
    std::string m_strProgramDir;
    // Must outlive the list, which holds a raw pointer to it and uses it in its destructor.
    std::unique_ptr<IAlarmSoundSink> m_pSink;
    // Made in the constructor, started by CreateAlarmList and stopped by the close step or the
    // destructor.
    std::unique_ptr<CAlarmLogWriter> m_pWriter;
    // The QPointers turn null when a Qt parent deletes a page first; the guards in the calls and
    // the destructor's deletes rely on it.
    QPointer<CAlarmListDlg> m_pList;
    // A child of the list, which deletes it; the module must not do so as well.
    QPointer<CAlmActDlg> m_pPopup;
    QPointer<CSearchAlarmDlg> m_pSearch;
    QPointer<CMapManagerDlg> m_pMapPage;
};
