// CForwardDlg (dialog 336): the forwarding service page, tab 7 of the
// system configuration dialog. The operator picks one of the workstation's
// IPv4 addresses, a port, the number of forwarded videos and of users, and
// starts or stops the relay library's forwarding server with the check box
// and OK; Modify changes the two numbers of a running server. The choice
// lives in Config/ForwardInfo.xml; after a local login timer 1001 starts
// the server 10 s after the page was made when the file says it ran.
//
// The server listens only on the chosen address, and every client that
// logs in to it is checked against the local users (the relay bridge's
// cascade check) before it is served.
//
// UI thread only.
#pragma once

#include "compat/TimerMap.h"

#include <QDialog>
#include <QPointer>

#include <string>

class CResMsgDlg;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

class CForwardDlg : public QDialog {
    Q_OBJECT
public:
    enum { IDD = 336 };
    enum {
        IDC_LOCAL_PORT_LABEL = 1009,
        IDC_PORT = 1010,
        IDC_USER_LABEL = 1011,
        IDC_USERS = 1012,
        IDC_CHANNELS = 1050,
        IDC_RUN_LABEL = 1368,
        IDC_ENABLE = 1369,
        IDC_IP_LABEL = 1370,
        IDC_ADDRESS = 1371,
        IDC_CHANNEL_LABEL = 1372,
        IDC_OK = 1373,
        IDC_MODIFY = 1390,
    };
    enum : unsigned {
        IDS_RUNNED = 1057,
        IDS_STOPED = 1058,
        IDS_MODIFY_OK = 1084,
        IDS_MODIFY_FAILED = 1085,
    };
    static constexpr unsigned TIMER_AUTOSTART = 1001;
    static constexpr int AUTOSTART_MS = 10000;

    explicit CForwardDlg(QWidget* pParent = nullptr);
    ~CForwardDlg() override;

    void OnInitDialog();
    void OnBnClickedOk();
    void OnBnClickedModify();
    void OnEnChangeChannelCount();
    void OnEnChangeUserCount();
    void OnTimer(unsigned nId);
    bool SaveForwardInfo();

    bool IsRunning() const { return m_nRunning != 0; }
    unsigned LastMessage() const { return m_nLastMsg; }
    // The box the page's messages show in (null before the first one).
    CResMsgDlg* MsgBox() const;
    CTimerMap& Timers() { return m_timers; }
    // The workstation's addresses as the page lists them (tests add their
    // own before OnInitDialog).
    void SetAddressList(const std::vector<std::string>& vec) { m_vecAddresses = vec; }

protected:
    void keyPressEvent(QKeyEvent* pEvent) override;
    void timerEvent(QTimerEvent* pEvent) override;

private:
    void UpdateData(bool bSave); // true: controls to members
    void Tell(unsigned nId);

    QComboBox* m_pAddress = nullptr;
    QLineEdit* m_pPort = nullptr;
    QLineEdit* m_pUsers = nullptr;
    QLineEdit* m_pChannels = nullptr;
    QCheckBox* m_pEnable = nullptr;
    QPushButton* m_pOk = nullptr;
    QPushButton* m_pModify = nullptr;
    QPointer<CResMsgDlg> m_pMsg; // owned by the top-level window it was made for
    CTimerMap m_timers;

    std::vector<std::string> m_vecAddresses;
    std::string m_strAddress;
    std::string m_strPort = "8899";
    std::string m_strUsers = "10";
    std::string m_strChannels = "100";
    int m_nEnable = 0;
    int m_nRunning = 0;
    bool m_bFilling = false;
    unsigned m_nLastMsg = 0;
};
