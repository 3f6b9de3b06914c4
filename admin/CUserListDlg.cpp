/*
 * Creates two header-less trees, has CDevTree fill them, and turns a click into a Show call on the
 * editor. An item's depth and the data kind stored on it decide which record type its pointer is
 * cast to. A click does nothing until SetEditor has supplied an editor.
 */
#include "admin/CUserListDlg.h"

#include "admin/CSettingUserInfoDlg.h"
#include "compat/ModuleDir.h"
#include "devices/tree/CDevTree.h"

#include <QKeyEvent>
#include <QPainter>
#include <QTreeWidget>

CUserListDlg::CUserListDlg(QWidget* pParent) : QDialog(pParent)
{
    setObjectName(QString::number(IDD));
    // Qt::Widget takes away the window flag a QDialog starts with, so the dialog is embedded in
    // its parent instead of floating.
    setWindowFlags(Qt::Widget);
    for (auto [pp, nId] : {std::pair{&m_pUserTree, int(IDC_USER_TREE)}, std::pair{&m_pRoleTree, int(IDC_ROLE_TREE)}}) {
        auto* p = new QTreeWidget(this);
        p->setObjectName(QString::number(nId));
        p->setHeaderHidden(true);
        p->setUniformRowHeights(true);
        p->setStyleSheet("QTreeView::item { height: 20px; }");
        *pp = p;
    }
    connect(m_pUserTree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* p) { OnClickUserTree(p); });
    connect(m_pRoleTree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* p) { OnClickRoleTree(p); });
    RefreshUserTree();
    RefreshRoleTree();
}

void CUserListDlg::RefreshUserTree()
{
    CDevTree::GetInstance()->InitUserTree(m_pUserTree);
}

void CUserListDlg::RefreshRoleTree()
{
    CDevTree::GetInstance()->InitRoleTree(m_pRoleTree);
}

void CUserListDlg::OnClickUserTree(QTreeWidgetItem* pItem)
{
    if (!pItem || !m_pEditor)
        return;
    QTreeWidgetItem* pParent = pItem->parent();
    // A top-level item stands for no single record, so null goes to both the user and the group
    // display.
    if (!pParent) {
        m_pEditor->ShowUser(nullptr);
        m_pEditor->ShowGroup(nullptr);
    } else if (!pParent->parent()) {
        // The cast itself checks nothing, so the kind has to match before the pointer is used as a
        // group.
        if (CDevTree::ItemDataKind(pItem) == CDevTree::TD_USER_GROUP)
            m_pEditor->ShowGroup(static_cast<const _USER_GROUP_INFO*>(CDevTree::ItemData(pItem)));
    } else if (pItem->childCount() == 0 && CDevTree::ItemDataKind(pItem) == CDevTree::TD_USER) {
        m_pEditor->ShowUser(static_cast<const _USER_INFO*>(CDevTree::ItemData(pItem)));
    }
}

void CUserListDlg::OnClickRoleTree(QTreeWidgetItem* pItem)
{
    if (!pItem || !m_pEditor)
        return;
    if (!pItem->parent())
        m_pEditor->ShowRole(nullptr);
    else if (CDevTree::ItemDataKind(pItem) == CDevTree::TD_ROLE)
        m_pEditor->ShowRole(static_cast<const _ROLE_INFO*>(CDevTree::ItemData(pItem)));
}

void CUserListDlg::resizeEvent(QResizeEvent* pEvent)
{
    QDialog::resizeEvent(pEvent);
    const int W = width();
    const int H = height();
    // For a height of 400 the user tree covers 1 to 188 and the role tree 210 to 397, leaving a
    // strip of background between them.
    m_pUserTree->setGeometry(1, 1, W - 2, H / 2 - 12);
    m_pRoleTree->setGeometry(1, H / 2 + 10, W - 2, H / 2 - 12);
}

void CUserListDlg::paintEvent(QPaintEvent*)
{
    QPainter dc(this);
    dc.fillRect(rect(), palette().window());
    m_gdi.DrawImageFile(GetModuleDir() + "Images/DevlistBk.png", rect(), &dc);
}

void CUserListDlg::keyPressEvent(QKeyEvent* pEvent)
{
    const int nKey = pEvent->key();
    // QDialog would close on Escape and press a default button on Enter, and this embedded page
    // has to stay open.
    if (nKey == Qt::Key_Escape || nKey == Qt::Key_Return || nKey == Qt::Key_Enter) {
        pEvent->accept();
        return;
    }
    QDialog::keyPressEvent(pEvent);
}
