// CAlmActDlg: the alarm-linkage pop-up (dialog 231). While linkage is on,
// each alarm of a known device adds a row (red until looked at) and brings
// the pop-up up on top; its one video pane plays the alarmed device when it
// is idle. A double click on a row switches the pane to that device; talk,
// sound and full screen work on the pane; the close stops talk, sound, the
// pane, the device's flashing and the alarm sounds.
//
// A window of its own; UI thread only.
#pragma once

#include "foundation/DevInfo.h"

#include <QRect>
#include <QWidget>

#include <string>

class CAlarmListDlg;
class CReportCtrl;
class CResMsgDlg;
class CVideoWnd;
class QPushButton;

class CAlmActDlg : public QWidget {
public:
    enum { IDD = 231, IDC_LIST = 1304, IDC_BTN_SPEAK = 1021, IDC_BTN_SOUND = 1307 };
    static constexpr int MAX_ROWS = 20;
    static constexpr int64_t RED = 0x0000FF; // RGB(255, 0, 0) as COLORREF
    static constexpr int64_t BLACK = 0;

    // pParent keeps the object (the pop-up is a window of its own); pList
    // is the alarm list whose sounds the close ends.
    CAlmActDlg(QWidget* pParent, CAlarmListDlg* pList);
    ~CAlmActDlg() override;

    void AddAlarm(const _DEV_INFO* pDev, const std::string& strType, const std::string& strTime);
    void BringToTop();
    void OnDblclkAlarmList();
    void OnBnClickedBtnSpeak();
    void OnBnClickedBtnSound();
    void SetSpeakStatus(const std::string& strName, int nValue);
    void ToggleFullScreen();
    void OnClose();

    CVideoWnd* VideoWnd() const { return m_pVideoWnd; }
    CReportCtrl* List() const { return m_pList; }
    CResMsgDlg* MsgBox() const { return m_pMsgDlg; }
    bool IsFullScreen() const { return m_bFullScreen != 0; }
    // Whether the pane asked for talk and waits for the device's answer.
    bool PaneAskedTalk() const;
    const _DEV_INFO& LastDevice() const { return m_stDevInfo; }

protected:
    void closeEvent(QCloseEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;

private:
    void Layout();
    void FitPlayers();
    void ResetButtons();
    _DEV_INFO* FindByName(const std::string& strName);

    CAlarmListDlg* m_pAlarmList;
    CResMsgDlg* m_pMsgDlg = nullptr;
    CVideoWnd* m_pVideoWnd = nullptr;
    CReportCtrl* m_pList = nullptr;
    QPushButton* m_pBtnSpeak = nullptr;
    QPushButton* m_pBtnSound = nullptr;
    int m_bFullScreen = 0;
    QRect m_rcWindow;
    QRect m_rcVideo;
    _DEV_INFO m_stDevInfo;
};
