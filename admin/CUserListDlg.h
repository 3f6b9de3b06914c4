// CUserListDlg: the left column of the users sub-page (dialog 142): the
// groups with their users above, the roles below. A click shows the record
// in the editor (CSettingUserInfoDlg); the editor rebuilds the trees after
// every change through RefreshUserTree/RefreshRoleTree.
//
// Tree items point at list elements (CDevTree's builders); every change of
// the lists is followed by a rebuild before the next click. UI thread only.
#pragma once

#include "controls/CGdiManger.h"

#include <QDialog>

class CSettingUserInfoDlg;
class QTreeWidget;
class QTreeWidgetItem;

class CUserListDlg : public QDialog {
    Q_OBJECT
public:
    enum { IDD = 142, IDC_USER_TREE = 1074, IDC_ROLE_TREE = 1075 };

    explicit CUserListDlg(QWidget* pParent = nullptr);

    // The editor that shows what is clicked.
    void SetEditor(CSettingUserInfoDlg* pEditor) { m_pEditor = pEditor; }

    void RefreshUserTree();
    void RefreshRoleTree();

    void OnClickUserTree(QTreeWidgetItem* pItem);
    void OnClickRoleTree(QTreeWidgetItem* pItem);

    QTreeWidget* UserTree() const { return m_pUserTree; }
    QTreeWidget* RoleTree() const { return m_pRoleTree; }

protected:
    void paintEvent(QPaintEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;

private:
    QTreeWidget* m_pUserTree = nullptr;
    QTreeWidget* m_pRoleTree = nullptr;
    CSettingUserInfoDlg* m_pEditor = nullptr;
    CGdiManger m_gdi;
};
