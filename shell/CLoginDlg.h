// The login window: the start-up login (local user, through a login server,
// or with a cloud account that also brings the session's device list), and
// later the confirmation of the session password before the client exits or
// to lift the screen lock.
#pragma once

#include "controls/CGdiManger.h"

#include <QDialog>

#include <memory>
#include <string>

class CGdipButton;
class CResMsgDlg;
class CTransparentStatic;
class QCheckBox;
class QComboBox;
class QLineEdit;

class CLoginDlg : public QDialog {
    Q_OBJECT
public:
    enum { IDD = 130 };
    enum {
        IDC_LOGIN = 1000,
        IDC_CANCEL = 1001,
        IDC_USER = 1002,
        IDC_PASSWORD = 1003,
        IDC_USER_LABEL = 1004,
        IDC_PASSWORD_LABEL = 1005,
        IDC_SAVE_PASSWORD = 1006,
        IDC_SVR_LABEL = 1007,
        IDC_SVR_ADDR = 1008,
        IDC_PORT_LABEL = 1009,
        IDC_SVR_PORT = 1010,
        IDC_LOGIN_SERVER = 1011,
        IDC_AUTO_LOGIN = 1012,
        IDC_CLOUD_LOGIN = 1013,
        IDC_CLOUD_ADDR = 1014,
        IDC_CLOUD_LABEL = 1015,
        IDC_NO_PROMPT = 1418,
    };
    // Modes: 0 start-up login; 1 confirmation of the session user, with
    // flag 0 before the exit and flag 1 to unlock.
    CLoginDlg(QWidget* pParent, int nMode, int nFlag);
    ~CLoginDlg() override;

    // Prepares the controls and, when an automatic login is due, logs in at
    // once; exec() then returns without showing the window when it worked.
    bool OnInitDialog();
    int exec() override;

    void OnBnClickedLogin();
    void OnBnClickedCancel();
    void OnBnClickedLoginServer();
    void OnBnClickedAutoLogin();
    void OnBnClickedSavePassword();
    void OnBnClickedCloudLogin();
    void OnBnClickedNoPrompt();
    void OnCbnSelchangeUser(int nIndex);
    void FillUserCombo();
    void SaveLoginHistory();

    CResMsgDlg* MessageBox() const { return m_pMsgDlg; }
    // The text of the last message shown ("" when none).
    QString LastMessage() const { return m_strLastMessage; }
    // The string id of the last message shown (0 when none or not a table text).
    unsigned LastMessageId() const { return m_nLastMessageId; }
    bool IsUsingRememberedPassword() const { return m_bUseRemembered; }
    // The background picture chosen for the mode and language.
    std::string BackgroundPicture() const;

protected:
    void keyPressEvent(QKeyEvent* pEvent) override;
    void paintEvent(QPaintEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;

private:
    void ShowMsg(const QString& strText);
    void ShowMsgId(unsigned nId);
    // The password's digest: the remembered one when the password box still
    // holds what the history filled in, else the MD5 form of what was typed.
    std::string PasswordDigest(const std::string& strTyped) const;
    void FillRemembered(const std::string& strDigest);
    void ClearRemembered();
    bool LoginServerCheck();
    void CloudLoginStep(const std::string& strUser, const std::string& strDigest);
    void LayoutConfirmMode();
    void Finish(const std::string& strUser, const std::string& strDigest);

    int m_nMode;
    int m_nFlag;
    bool m_bInitDone = false;
    bool m_bClosedByAutoLogin = false;
    CResMsgDlg* m_pMsgDlg = nullptr;
    CGdiManger m_gdi;
    CGdipButton* m_pBtnLogin;
    CGdipButton* m_pBtnCancel;
    QComboBox* m_pUser;
    QLineEdit* m_pPassword;
    QLineEdit* m_pCloudAddr;
    QLineEdit* m_pSvrAddr;
    QLineEdit* m_pSvrPort;
    QCheckBox* m_pAutoLogin;
    QCheckBox* m_pSavePassword;
    QCheckBox* m_pCloudLogin;
    QCheckBox* m_pNoPrompt;
    QCheckBox* m_pLoginServer;
    CTransparentStatic* m_pUserLabel;
    CTransparentStatic* m_pPasswordLabel;
    CTransparentStatic* m_pCloudLabel;
    CTransparentStatic* m_pSvrLabel;
    CTransparentStatic* m_pPortLabel;

    // A remembered password is never put into the box: the box gets a
    // placeholder and the digest stays here until the operator edits it.
    std::string m_strRememberedDigest;
    bool m_bUseRemembered = false;
    QString m_strLastMessage;
    unsigned m_nLastMessageId = 0;
};
