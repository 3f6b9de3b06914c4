// The users page (dialog 2002, page 1): the recorder's accounts, and the
// add, edit and permission dialogs that change one account each.
#pragma once

#include "recorder-config/CConfigPage.h"

#include <QDialog>

#include <array>
#include <list>
#include <memory>
#include <vector>

class CReportCtrl;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// One account of the recorder; each field at most 31 bytes.
struct _ACCOUNT_INFO {
    static constexpr size_t FIELD_MAX = 31;
    std::string Username;
    std::string Password;
    std::string LoginStat;
    std::string Status;
    std::string Email;
    std::string LocalAuthority;
    std::string RemoteAuthority;
};

// The user text of one account operation (1 add, 3 change), values escaped.
std::string BuildAccountText(int nOperation, const _ACCOUNT_INFO& acc);
// The e-mail rule of the add and edit dialogs.
bool IsValidEmail(const std::string& strEmail);

class CAddUserDlg;
class CEditUserDlg;
class CAuthorityUserDlg;

class CUserConfigDlg : public CConfigPage {
    Q_OBJECT
public:
    enum {
        IDD = 2002,
        IDC_LIST = 2022,
        IDC_ADD = 2024,
        IDC_DELETE = 2030,
        IDC_EDIT = 2035,
        IDC_AUTHORITY = 2038,
    };

    explicit CUserConfigDlg(CHarlixDlg* pOwner);
    ~CUserConfigDlg() override;

    void RefreshUserList();
    void OnLvnItemchangedUserList();
    void OnBnClickedAddUser();
    void OnBnClickedEditUser();
    void OnBnClickedSetAuthority();
    void OnBnClickedDeleteUser();
    bool SendDeleteUser(const std::string& strName);

    // The first record of this name, or null.
    _ACCOUNT_INFO* FindAccount(const std::string& strName);
    // Sends one account operation for a dialog of this page: false (with
    // strFailure shown when the library refused) when nothing went out.
    bool SendAccount(int nOperation, const _ACCOUNT_INFO& acc, int nHandle, unsigned nFailure);

    // Records are shared with the dialogs opened for them.
    std::vector<std::shared_ptr<_ACCOUNT_INFO>> m_lstAccountInfo;
    CAddUserDlg* m_pAddUserDlg = nullptr;
    CEditUserDlg* m_pEditUserDlg = nullptr;
    CAuthorityUserDlg* m_pAuthorityUserDlg = nullptr;
    int m_nLoginHandle = 0;

protected:
    void OnReplyEvent(const CSDKEvent& ev) override;

private:
    void OnUserListReply(const std::string& strXml);
    std::shared_ptr<_ACCOUNT_INFO> SelectedAccount();

    CReportCtrl* m_listUser;
    QPushButton* m_btnDelete;
    QPushButton* m_btnEdit;
    QPushButton* m_btnAuthority;
    std::string m_strDeleting; // the account whose deletion awaits the verdict
};

// The page's pop-up dialogs: the page's fill, Enter and Esc hide them, and
// they go when closed.
class CUserPopupDlg : public QDialog {
    Q_OBJECT
public:
    explicit CUserPopupDlg(CUserConfigDlg* pPage) : QDialog(pPage, Qt::Dialog), m_pPage(pPage) {}
    void OnBnClickedCancel();

protected:
    void paintEvent(QPaintEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;

    CUserConfigDlg* m_pPage;
};

// The add and edit dialogs share the notice mode.
class CUserInputDlg : public CUserPopupDlg {
    Q_OBJECT
public:
    CUserInputDlg(CUserConfigDlg* pPage, int nId, const QString& strCaption);

    void ShowInputFields(bool bShow);
    void ShowNotice(const QString& strText, int nWidth);
    void OnBnClickedNoticeOk();

protected:
    std::vector<QWidget*> m_vecInputs;
    QLabel* m_labelNotice = nullptr;
    QPushButton* m_btnNotice = nullptr;
};

class CAddUserDlg : public CUserInputDlg {
    Q_OBJECT
public:
    enum {
        IDD = 2013,
        IDC_NAME = 2129,
        IDC_PASSWORD = 2131,
        IDC_CONFIRM = 2133,
        IDC_EMAIL = 2135,
        IDC_STATUS = 2151,
        IDC_OK = 2025,
        IDC_CANCEL = 2031,
        IDC_NOTICE = 2156,
        IDC_NOTICE_OK = 2036,
        PASSWORD_MAX = 16,
        USER_NAME_MAX = 15,
    };
    CAddUserDlg(int nLoginHandle, CUserConfigDlg* pPage);
    void OnBnClickedOk();

private:
    int m_nLoginHandle;
    QLineEdit* m_editName;
    QLineEdit* m_editPassword;
    QLineEdit* m_editConfirm;
    QLineEdit* m_editEmail;
    QComboBox* m_cmbStatus;
};

class CEditUserDlg : public CUserInputDlg {
    Q_OBJECT
public:
    enum {
        IDD = 2014,
        IDC_NAME = 2145,
        IDC_PASSWORD = 2146,
        IDC_CONFIRM = 2147,
        IDC_EMAIL = 2148,
        IDC_STATUS = 2153,
        IDC_SAVE = 2299,
        IDC_CANCEL = 2300,
        IDC_NOTICE = 2158,
        IDC_NOTICE_OK = 14003,
    };
    CEditUserDlg(std::shared_ptr<_ACCOUNT_INFO> pAccount, CUserConfigDlg* pPage);
    void FillFields();
    void OnBnClickedSave();

private:
    std::shared_ptr<_ACCOUNT_INFO> m_pAccount;
    QLineEdit* m_editName;
    QLineEdit* m_editPassword;
    QLineEdit* m_editConfirm;
    QLineEdit* m_editEmail;
    QComboBox* m_cmbStatus;
};

class CAuthorityUserDlg : public CUserPopupDlg {
    Q_OBJECT
public:
    enum { IDD = 2015, IDC_OK = 2026, LOCAL_COUNT = 9, REMOTE_COUNT = 10 };
    CAuthorityUserDlg(std::shared_ptr<_ACCOUNT_INFO> pAccount, CUserConfigDlg* pPage);
    void LoadAuthorityChecks();
    void OnBnClickedOk();

private:
    std::shared_ptr<_ACCOUNT_INFO> m_pAccount;
    std::array<QCheckBox*, LOCAL_COUNT + REMOTE_COUNT> m_checks{};
};
