// CAlarmListDlg: the alarm list pane under the alarm button (dialog 137).
// Every device alarm the main window matched and every relay-platform
// alarm ends here: it is named by the code tables, shown (16 rows, newest
// first), queued for the alarm log, sounded, linked (pop-up, flashing
// icons) and reported to the relay platform.
//
// The five sound timers (100 to 500) share one sound channel: each plays
// its file every second for ten ticks and silences the channel at the
// eleventh.
//
// UI thread only.
#pragma once

#include "foundation/AlarmInfo.h"

#include <QWidget>

#include <array>
#include <string>

class CAlarmLogWriter;
class CAlmActDlg;
class CReportCtrl;
class IAlarmSoundSink;
class QTimer;
struct _DEV_INFO;

class CAlarmListDlg : public QWidget {
public:
    enum { IDD = 137, IDC_LIST = 1060 };
    static constexpr int SOUND_TICKS = 10;
    static constexpr int MAX_ROWS = 16;

    // pWriter takes the log lines, pSink plays the sounds; both outlive the
    // pane. strSoundDir: the folder of Alarm1.wav to Alarm5.wav.
    CAlarmListDlg(QWidget* pParent, CAlarmLogWriter* pWriter, IAlarmSoundSink* pSink, std::string strSoundDir);
    ~CAlarmListDlg() override;

    void OnDisplayAlarmInfo(_DEV_INFO* pDev, const _ALARM_INFO* pAlarm);
    void OnPlatformAlarm(const std::string& strKey, const _ALARM_INFO* pAlarm);
    // Flips the linkage switch; the new state (1 on, 0 off).
    int ToggleAlarmLinkage();
    void SetAlarmLinkage(bool bOn) { m_bAlarmLinkage = bOn ? 1 : 0; }
    bool IsAlarmLinkage() const { return m_bAlarmLinkage != 0; }
    void StartAlarmSound(int nSoundIndex);
    // Every running sound ends at its next tick (the pop-up's close).
    void EndSoundsAtNextTick();
    // One tick of a sound timer (100 ... 500).
    void OnTimer(int nTimer);
    bool IsSoundTimerRunning(int nTimer) const;

    void SetPopup(CAlmActDlg* pPopup) { m_pPopup = pPopup; }
    CAlmActDlg* Popup() const { return m_pPopup; }
    CReportCtrl* List() const { return m_pList; }

    std::array<int, 5> m_nSoundTicks{};

protected:
    void resizeEvent(QResizeEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;

private:
    void Layout();
    void AddRow(const std::string& strName, const std::string& strType, const std::string& strTime);

    int m_bAlarmLinkage = 0;
    std::string m_szAppDir;
    CAlarmLogWriter* m_pWriter;
    IAlarmSoundSink* m_pSink;
    CAlmActDlg* m_pPopup = nullptr;
    CReportCtrl* m_pList = nullptr;
    std::array<QTimer*, 5> m_aTimer{};
};
