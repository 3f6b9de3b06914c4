// CSettingUserInfoDlg: the editor of the users sub-page (dialog 144), with
// four framed sections: user groups, users, roles and the scrolling notice
// of the main window. The rules live in CUserRules; this page reads its
// fields, runs one operation per button, shows the answer in its message
// box and rebuilds the trees of CUserListDlg after a change.
//
// The stored password digest never appears in the password boxes; they are
// empty when a user is shown and, left empty, keep the stored password.
//
// UI thread only.
#pragma once

#include "admin/UserRules.h"
#include "controls/CGdiManger.h"

#include <QDialog>

#include <array>

class CGdipButton;
class CResMsgDlg;
class CTGroupBox;
class CTransparentStatic;
class CUserListDlg;
class QCheckBox;
class QComboBox;
class QLineEdit;

class CSettingUserInfoDlg : public QDialog {
    Q_OBJECT
public:
    enum { IDD = 144 };
    enum {
        IDC_FRAME_GROUP = 1076,
        IDC_FRAME_USER = 1077,
        IDC_FRAME_ROLE = 1078,
        IDC_FRAME_NOTICE = 1353,
        IDC_GROUP_NAME = 1099,
        IDC_GROUP_ROLE = 1079,
        IDC_GROUP_MODIFY = 1080,
        IDC_GROUP_DELETE = 1081,
        IDC_GROUP_ADD = 1082,
        IDC_USER_NAME = 1083,
        IDC_USER_PSW = 1084,
        IDC_USER_GROUP = 1085,
        IDC_USER_CONFIRM = 1086,
        IDC_USER_MODIFY = 1087,
        IDC_USER_DELETE = 1088,
        IDC_USER_ADD = 1089,
        IDC_ROLE_NAME = 1106,
        IDC_RIGHT_PLAY = 1006,
        IDC_RIGHT_RECORD = 1011,
        IDC_RIGHT_ALARM = 1090,
        IDC_RIGHT_PTZ = 1091,
        IDC_RIGHT_CONFIG = 1092,
        IDC_RIGHT_ADVANCED = 1093,
        IDC_RIGHT_TVWALL_MAP = 1107,
        IDC_ROLE_MODIFY = 1094,
        IDC_ROLE_DELETE = 1095,
        IDC_ROLE_ADD = 1096,
        IDC_NOTICE = 1048,
        IDC_NOTICE_SAVE = 1352,
    };
    // The right boxes in the order of the role's rights.
    static constexpr std::array<int, 7> RIGHT_BOXES = {IDC_RIGHT_PLAY, IDC_RIGHT_ALARM,  IDC_RIGHT_RECORD,
                                                       IDC_RIGHT_PTZ,  IDC_RIGHT_CONFIG, IDC_RIGHT_ADVANCED,
                                                       IDC_RIGHT_TVWALL_MAP};

    explicit CSettingUserInfoDlg(QWidget* pParent = nullptr);

    // The trees this page rebuilds after a change.
    void SetUserList(CUserListDlg* pList) { m_pUserList = pList; }

    void ShowUser(const _USER_INFO* pUser);
    void ShowGroup(const _USER_GROUP_INFO* pGroup);
    void ShowRole(const _ROLE_INFO* pRole);

    void OnBnClickedAddGroup();
    void OnBnClickedDeleteGroup();
    void OnBnClickedModifyGroup();
    void OnBnClickedAddUser();
    void OnBnClickedDeleteUser();
    void OnBnClickedModifyUser();
    void OnBnClickedAddRole();
    void OnBnClickedDeleteRole();
    void OnBnClickedModifyRole();
    void OnBnClickedSaveNotice();

    // The role and group combos filled again from the lists.
    void FillRoleCombo();
    void FillGroupCombo();

    CUserRules& Rules() { return m_rules; }
    // The string id last shown in the message box (0 none), for tests.
    int LastMessage() const { return m_nLastMsg; }
    CResMsgDlg* MessageBox() const { return m_pMsgDlg; }

protected:
    void paintEvent(QPaintEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;

private:
    void Report(int nMsg);
    CUserRules::Rights CheckedRights() const;
    void SetCheckedRights(const CUserRules::Rights& rights);
    void RefreshUserTree();
    void RefreshRoleTree();

    CUserRules m_rules;
    CUserListDlg* m_pUserList = nullptr;
    CResMsgDlg* m_pMsgDlg = nullptr;
    std::array<CTGroupBox*, 4> m_aFrame{};
    QLineEdit* m_pGroupName = nullptr;
    QComboBox* m_pGroupRole = nullptr;
    QLineEdit* m_pUserName = nullptr;
    QComboBox* m_pUserGroup = nullptr;
    QLineEdit* m_pPassword = nullptr;
    QLineEdit* m_pConfirm = nullptr;
    QLineEdit* m_pRoleName = nullptr;
    std::array<QCheckBox*, 7> m_aRight{};
    QLineEdit* m_pNotice = nullptr;
    std::array<CGdipButton*, 10> m_aButton{};
    std::array<CTransparentStatic*, 9> m_aLabel{};
    CGdiManger m_gdi;
    int m_nLastMsg = 0;
    int m_bInited = 0;
};
