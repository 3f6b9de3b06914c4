// The PTZ panel's four task pages on its tab 1366: presets (dialog 360),
// timed homing (361), timed patrol (1291) and timed line scan (1292). Each
// lists one kind of entry of the selected pane's device, as the panel
// parsed it from the device's last preset-list answer, and sends the
// commands that create, delete, run or stop them.
//
// Where a command goes: an ONVIF device gets the ONVIF preset calls (preset
// page only, on the panel's serial worker of that device); another device
// the command text through its pane's auxiliary channel; a pane that shows
// a channel of the relay platform the platform's preset operation (kind 1,
// or 2 for the preset page's call and remove) on that channel's number.
//
// Texts from the device's answer go into a command only when they are of
// the answer's grammar (the panel's parse keeps no other), and again here
// before sending, so no row text can change the command it is put into.
//
// UI thread only. The pages belong to the panel and live as long as it.
#pragma once

#include "ptz/PtzCommands.h"

#include <QDialog>

#include <string>
#include <vector>

struct _OVF_DEV_INFO;

class CPTZDlg;
class QMessageBox;
class QTableWidget;
class QTimeEdit;

class CPTZTaskPage : public QDialog {
    Q_OBJECT
public:
    CPTZTaskPage(CPTZDlg* pPanel, int nIdd, unsigned nTitle, int nListId);

    // The remembered row (-1 none), the last message shown (string id, 0
    // none) and its caption, for tests.
    int RememberedRow() const { return m_nRow; }
    unsigned LastMessage() const { return m_nLastMsg; }
    QString LastMessageText() const { return m_strLastMsg; }
    QString LastMessageCaption() const { return m_strLastCaption; }
    void ClearLastMessage();
    QTableWidget* List() const { return m_pList; }

protected:
    enum class ECaption { App, VQ, Title };

    void FillRows(const std::vector<std::string>& vecTexts);
    // The list's selection mark (-1 none).
    int SelectedRow() const;
    // Shows a message box (OK only); nExtra is appended as "%s: %s".
    void Tell(unsigned nId, ECaption eCaption, const std::string& strExtra = {});
    // Sends a command text to the selected pane's device or platform
    // channel; false (nothing sent) when the pane shows neither.
    bool HasTarget() const;
    bool Send(const std::string& strText, int nPlatformKind, const char* pszLog = "Action: set preset number, PtzCmd=%s");
    QTimeEdit* MakeTime(int nId, int x, int y);
    // Start and end of the pickers as minutes of the day.
    static int Minutes(const QTimeEdit* p);
    void Button(int nId, unsigned nText, int x, int y, void (CPTZTaskPage::*pfn)());
    template <class T> void Button(int nId, unsigned nText, int x, int y, void (T::*pfn)())
    {
        Button(nId, nText, x, y, static_cast<void (CPTZTaskPage::*)()>(pfn));
    }

    CPTZDlg* m_pPanel;
    QTableWidget* m_pList = nullptr;
    int m_nRow = 0;
    unsigned m_nLastMsg = 0;
    QString m_strLastMsg;
    QString m_strLastCaption;
    QMessageBox* m_pBox = nullptr;
};

class CPTZPresetDlg : public CPTZTaskPage {
    Q_OBJECT
public:
    enum { IDD = 360, IDC_LIST = 1437, IDC_CALL = 1438, IDC_ADD = 1049, IDC_REMOVE = 1053 };
    explicit CPTZPresetDlg(CPTZDlg* pPanel);
    void SetPresetList(const std::vector<std::string>& lstPreset);
    void OnBnClickedCall();
    void OnBnClickedAdd();
    void OnBnClickedRemove();

private:
    // Call and Remove act on the selected row alike: by its token on an
    // ONVIF camera, else by the row's text (only when it keeps the answer's
    // grammar) made into a command.
    using ActOnToken = int (*)(const _OVF_DEV_INFO*, const char*, const char*, const char*);
    void ActOnSelectedPreset(ActOnToken pfnOnvif, bool bRefresh, bool bAlways,
                             std::string (*pfnText)(const std::string&));
};

class CPTZTimedPage : public CPTZTaskPage {
    Q_OBJECT
public:
    CPTZTimedPage(CPTZDlg* pPanel, int nIdd, unsigned nTitle, int nListId, int nStartId, int nEndId);
    void SetTaskList(const std::vector<_PTZ_TIME_TASK>& lstTasks);
    QTimeEdit* StartTime() const { return m_pStart; }
    QTimeEdit* EndTime() const { return m_pEnd; }

protected:
    // The checks shared by the add buttons: the list is not full, the
    // window runs forwards. False (and the message shown) otherwise.
    bool CheckNewWindow(const std::vector<_PTZ_TIME_TASK>& lstOwn, ECaption eOrder);
    QTimeEdit* m_pStart = nullptr;
    QTimeEdit* m_pEnd = nullptr;
};

class CPTZHomingDlg : public CPTZTimedPage {
    Q_OBJECT
public:
    enum { IDD = 361, IDC_LIST = 1439, IDC_START = 1441, IDC_END = 1446, IDC_ADD = 1443, IDC_REMOVE = 1444 };
    explicit CPTZHomingDlg(CPTZDlg* pPanel);
    void SetHomingList(const std::vector<_PTZ_TIME_TASK>& lst) { SetTaskList(lst); }
    void OnBnClickedAdd();
    void OnBnClickedRemove();
};

class CPTZPatrolDlg : public CPTZTimedPage {
    Q_OBJECT
public:
    enum {
        IDD = 1291, IDC_LIST = 1314, IDC_START = 1448, IDC_END = 1450, IDC_ADD = 1451, IDC_REMOVE = 1452,
        IDC_RUN = 1460, IDC_STOP = 1461,
    };
    explicit CPTZPatrolDlg(CPTZDlg* pPanel);
    void SetPatrolList(const std::vector<_PTZ_TIME_TASK>& lst) { SetTaskList(lst); }
    void OnBnClickedAdd();
    void OnBnClickedRemove();
    void OnBnClickedRun();
    void OnBnClickedStop();
};

class CPTZScanDlg : public CPTZTimedPage {
    Q_OBJECT
public:
    enum {
        IDD = 1292, IDC_LIST = 1457, IDC_START = 1453, IDC_END = 1454, IDC_ADD = 1455, IDC_REMOVE = 1456,
        IDC_BEGIN = 1462, IDC_END_POINT = 1463, IDC_RUN = 1458, IDC_STOP = 1459,
    };
    explicit CPTZScanDlg(CPTZDlg* pPanel);
    void SetScanList(const std::vector<_PTZ_TIME_TASK>& lst) { SetTaskList(lst); }
    void OnBnClickedAdd();
    void OnBnClickedRemove();
    void OnBnClickedBegin();
    void OnBnClickedEndPoint();
    void OnBnClickedRun();
    void OnBnClickedStop();

private:
    // Run and stop: the protocol library's text while one is loaded.
    void RunOrStop(const char* pszWord, const char* pszXmlWord, const char* pszWhere);
};
