/*
 * Builds the page that edits user groups, users, roles and the notice text, and turns a button
 * click into one call on m_rules. A click reads the fields as text, passes them on and gets back a
 * string id that tells the result; when the lists have changed, the handler refreshes fields,
 * combos and trees and then hands the id to Report. The Show methods work the other way: they tell
 * m_rules which record is on show and fill the fields from it. Combos hold copies of names from
 * the global lists, so they must be refilled when those lists change.
 */
#include "admin/CSettingUserInfoDlg.h"

#include "admin/CUserListDlg.h"
#include "compat/ModuleDir.h"
#include "controls/CGdipButton.h"
#include "controls/CResMsgDlg.h"
#include "controls/CTGroupBox.h"
#include "controls/CTransparentStatic.h"
#include "controls/StringTable.h"
#include "controls/SystemMessageBox.h"
#include "controls/TextFit.h"
#include "foundation/DevInfo.h"
#include "foundation/Log.h"
#include "shell/CQuelvinDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>

#include <tuple>

namespace {

constexpr unsigned IMG_COMMAND_BUTTON = 329;
constexpr unsigned IMG_SAVE_BUTTON = 190;
// The edit counts characters, while Text() hands on UTF-8 bytes: 256 accented letters can become
// 512 bytes.
constexpr int EDIT_LIMIT = 256;
constexpr unsigned IDS_KEEP_PASSWORD_HINT = 1616;

std::string Text(const QLineEdit* p)
{
    return p->text().toStdString();
}

std::string Text(const QComboBox* p)
{
    return p->currentText().toStdString();
}

// Picks the entry with exactly this text, upper and lower case told apart. A name that is not in
// the combo leaves the current selection as it was.
void SelectText(QComboBox* p, const std::string& strText)
{
    const int n = p->findText(QString::fromStdString(strText), Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (n >= 0)
        p->setCurrentIndex(n);
}

// The delete questions: the system's box with OK and Cancel.
bool AskOkCancel(QWidget* pParent, int nMsg)
{
    // The box has a parent but is deleted by hand after exec(); otherwise one more box would stay
    // alive with the page for each question.
    QMessageBox* pBox = CreateSystemMessageBox(pParent, QMessageBox::Warning, ResText(nMsg),
                                               QMessageBox::Ok | QMessageBox::Cancel);
    pBox->setWindowTitle("VQ");
    // Cancel is the default, so a quick Enter does not delete anything. Closing the box in another
    // way than by OK also counts as no.
    pBox->setDefaultButton(QMessageBox::Cancel);
    const bool bOk = pBox->exec() == QMessageBox::Ok;
    delete pBox;
    return bOk;
}

} // namespace

CSettingUserInfoDlg::CSettingUserInfoDlg(QWidget* pParent) : QDialog(pParent)
{
    setObjectName(QString::number(IDD));
    // Qt::Widget takes away the window flags of a dialog, so the page sits inside its parent
    // instead of opening as a window of its own.
    setWindowFlags(Qt::Widget);
    m_pMsgDlg = new CResMsgDlg(this);
    // The rules ask their questions through this callback, in the middle of an operation.
    // Capturing this is fine because m_rules is a member and ends with the page.
    m_rules.SetAsker([this](int nMsg) { return AskOkCancel(this, nMsg); });

    // The position in this table is the index into m_aFrame, and resizeEvent stacks the frames
    // from top to bottom in that order.
    const std::pair<int, unsigned> aFrames[] = {
        {IDC_FRAME_GROUP, 650}, {IDC_FRAME_USER, 656}, {IDC_FRAME_ROLE, 664}, {IDC_FRAME_NOTICE, 720}};
    for (size_t i = 0; i < m_aFrame.size(); ++i) {
        m_aFrame[i] = new CTGroupBox(ResText(aFrames[i].second), this);
        m_aFrame[i]->setObjectName(QString::number(aFrames[i].first));
    }
    // resizeEvent picks labels by index: 0 and 1 belong to the group section, 2 to 5 to the user,
    // 6 and 7 to the role, 8 to the notice. A new label in the middle would shift them all.
    const std::pair<int, unsigned> aLabels[] = {{1097, 651}, {1098, 652}, {1100, 657}, {1101, 658}, {1102, 659},
                                                {1103, 660}, {1104, 665}, {1105, 666}, {1354, 721}};
    for (size_t i = 0; i < m_aLabel.size(); ++i) {
        m_aLabel[i] = new CTransparentStatic(this);
        m_aLabel[i]->setObjectName(QString::number(aLabels[i].first));
        m_aLabel[i]->SetTextW(ResText(aLabels[i].second));
    }
    auto edit = [this](int nId, bool bPassword) {
        auto* p = new QLineEdit(this);
        p->setObjectName(QString::number(nId));
        p->setMaxLength(EDIT_LIMIT);
        if (bPassword) {
            p->setEchoMode(QLineEdit::Password);
            p->setPlaceholderText(ResText(IDS_KEEP_PASSWORD_HINT));
        }
        return p;
    };
    auto combo = [this](int nId) {
        auto* p = new QComboBox(this);
        p->setObjectName(QString::number(nId));
        return p;
    };
    m_pGroupName = edit(IDC_GROUP_NAME, false);
    m_pGroupRole = combo(IDC_GROUP_ROLE);
    m_pUserName = edit(IDC_USER_NAME, false);
    m_pUserGroup = combo(IDC_USER_GROUP);
    m_pPassword = edit(IDC_USER_PSW, true);
    m_pConfirm = edit(IDC_USER_CONFIRM, true);
    m_pRoleName = edit(IDC_ROLE_NAME, false);
    // Made without the edit() helper, so the notice text is not held to EDIT_LIMIT.
    m_pNotice = new QLineEdit(this);
    m_pNotice->setObjectName(QString::number(IDC_NOTICE));

    // Each text belongs to the box at the same index in RIGHT_BOXES; change the order of both
    // together.
    const unsigned aRightTexts[] = {667, 669, 668, 670, 671, 672, 1611};
    for (size_t i = 0; i < m_aRight.size(); ++i) {
        m_aRight[i] = new QCheckBox(ResText(aRightTexts[i]), this);
        m_aRight[i]->setObjectName(QString::number(RIGHT_BOXES[i]));
        m_aRight[i]->setAttribute(Qt::WA_TranslucentBackground);
    }

    using Handler = void (CSettingUserInfoDlg::*)();
    // Three buttons per section in the order modify, delete, add, then the notice button.
    // resizeEvent relies on this, placing them from index 0, 3, 6 and 9.
    const std::tuple<int, unsigned, Handler> aButtons[] = {
        {IDC_GROUP_MODIFY, 653, &CSettingUserInfoDlg::OnBnClickedModifyGroup},
        {IDC_GROUP_DELETE, 654, &CSettingUserInfoDlg::OnBnClickedDeleteGroup},
        {IDC_GROUP_ADD, 655, &CSettingUserInfoDlg::OnBnClickedAddGroup},
        {IDC_USER_MODIFY, 661, &CSettingUserInfoDlg::OnBnClickedModifyUser},
        {IDC_USER_DELETE, 662, &CSettingUserInfoDlg::OnBnClickedDeleteUser},
        {IDC_USER_ADD, 663, &CSettingUserInfoDlg::OnBnClickedAddUser},
        {IDC_ROLE_MODIFY, 673, &CSettingUserInfoDlg::OnBnClickedModifyRole},
        {IDC_ROLE_DELETE, 674, &CSettingUserInfoDlg::OnBnClickedDeleteRole},
        {IDC_ROLE_ADD, 675, &CSettingUserInfoDlg::OnBnClickedAddRole},
        {IDC_NOTICE_SAVE, 722, &CSettingUserInfoDlg::OnBnClickedSaveNotice},
    };
    for (size_t i = 0; i < m_aButton.size(); ++i) {
        const auto& [nId, nText, pfn] = aButtons[i];
        auto* p = new CGdipButton(this);
        p->setObjectName(QString::number(nId));
        p->SetFitFace(true);
        p->LoadImage(nId == IDC_NOTICE_SAVE ? IMG_SAVE_BUTTON : IMG_COMMAND_BUTTON, "PNG");
        p->SetCaption(ResText(nText));
        // The handler is captured by value because the table and the loop variables are gone by
        // the time of a click.
        connect(p, &QPushButton::clicked, this, [this, pfn = pfn] { (this->*pfn)(); });
        m_aButton[i] = p;
    }

    FillRoleCombo();
    FillGroupCombo();
    m_pNotice->setText(QString::fromStdString(g_strDispInfo));
    // Set only after all children exist, since resizeEvent moves every one of them and returns at
    // once while this is 0.
    m_bInited = 1;
    resize(790, 680);
}

// ---- showing records ----------------------------------------------------------

void CSettingUserInfoDlg::FillRoleCombo()
{
    m_pGroupRole->clear();
    for (const _ROLE_INFO& r : g_lstRoleInfo)
        m_pGroupRole->addItem(QString::fromStdString(r.RoleName));
    // Clearing loses the earlier selection: the first role is chosen, or none (-1) when the list
    // is empty. A caller that needs the former choice must select it again, as
    // OnBnClickedModifyRole does.
    m_pGroupRole->setCurrentIndex(m_pGroupRole->count() ? 0 : -1);
}

void CSettingUserInfoDlg::FillGroupCombo()
{
    m_pUserGroup->clear();
    for (const _USER_GROUP_INFO& g : g_lstUserGroupInfo)
        m_pUserGroup->addItem(QString::fromStdString(g.GroupName));
    // As with the roles, the choice falls back to the first group, or to none in an empty list.
    m_pUserGroup->setCurrentIndex(m_pUserGroup->count() ? 0 : -1);
}

// Fills the user section from a record; null empties the name and password boxes and leaves the
// group combo as it stands.
void CSettingUserInfoDlg::ShowUser(const _USER_INFO* pUser)
{
    // The rules must know which record is on show, because a later Modify passes them only the
    // texts of the fields.
    m_rules.SetShownUser(pUser);
    m_pUserName->setText(pUser ? QString::fromStdString(pUser->UserName) : QString());
    if (pUser)
        SelectText(m_pUserGroup, pUser->GroupName);
    // The stored digest stays out of the boxes: empty boxes keep it.
    m_pPassword->clear();
    m_pConfirm->clear();
    // The built-in administrator keeps name and group, so both fields are locked; the password
    // boxes stay open for a new password.
    const bool bAdmin = pUser && pUser->UserName == CUserRules::ADMIN;
    m_pUserName->setEnabled(!bAdmin);
    m_pUserGroup->setEnabled(!bAdmin);
}

// Fills the group section from a record and makes the user section ready for a new user in that
// group: the group is chosen there too and the user's name and passwords are emptied.
void CSettingUserInfoDlg::ShowGroup(const _USER_GROUP_INFO* pGroup)
{
    m_rules.SetShownGroup(pGroup);
    m_pGroupName->setText(pGroup ? QString::fromStdString(pGroup->GroupName) : QString());
    if (pGroup) {
        SelectText(m_pGroupRole, pGroup->RoleName);
        SelectText(m_pUserGroup, pGroup->GroupName);
    }
    m_pUserName->clear();
    m_pPassword->clear();
    m_pConfirm->clear();
    // ShowUser may have locked these two for the administrator; they have to be opened again here.
    m_pUserName->setEnabled(true);
    m_pUserGroup->setEnabled(true);
    // The default group can be neither modified nor deleted. Add stays enabled, so its fields can
    // serve as the start of a new group.
    const bool bDefault = pGroup && pGroup->GroupName == CUserRules::DEFAULT;
    // The buttons are found by the object name the constructor gave them, which is their control
    // id as decimal text.
    findChild<QWidget*>(QString::number(IDC_GROUP_MODIFY))->setEnabled(!bDefault);
    findChild<QWidget*>(QString::number(IDC_GROUP_DELETE))->setEnabled(!bDefault);
}

void CSettingUserInfoDlg::ShowRole(const _ROLE_INFO* pRole)
{
    m_rules.SetShownRole(pRole);
    m_pRoleName->setText(pRole ? QString::fromStdString(pRole->RoleName) : QString());
    // With no role an all-zero set is used, so every box is unticked instead of keeping the rights
    // of the role shown before.
    SetCheckedRights(pRole ? CUserRules::RightsOf(*pRole) : CUserRules::Rights{});
    const bool bDefault = pRole && pRole->RoleName == CUserRules::DEFAULT;
    findChild<QWidget*>(QString::number(IDC_ROLE_MODIFY))->setEnabled(!bDefault);
    findChild<QWidget*>(QString::number(IDC_ROLE_DELETE))->setEnabled(!bDefault);
}

// Box i gives right i, in the order of RIGHT_BOXES. With only play and record ticked the result
// starts 1, 0, 1, since the alarm box stands between them.
CUserRules::Rights CSettingUserInfoDlg::CheckedRights() const
{
    CUserRules::Rights a{};
    for (size_t i = 0; i < a.size(); ++i)
        a[i] = m_aRight[i]->isChecked() ? 1 : 0;
    return a;
}

void CSettingUserInfoDlg::SetCheckedRights(const CUserRules::Rights& a)
{
    for (size_t i = 0; i < a.size(); ++i)
        m_aRight[i]->setChecked(a[i] != 0);
}

// Shows the answer of an operation. After a cancelled question there is no message, and m_nLastMsg
// keeps the id from before.
void CSettingUserInfoDlg::Report(int nMsg)
{
    if (nMsg == CUserRules::ANSWER_CANCELLED)
        return;
    m_nLastMsg = nMsg;
    m_pMsgDlg->ShowMessage(ResText(unsigned(nMsg)), CResMsgDlg::MSG_NOTICE);
}

void CSettingUserInfoDlg::RefreshUserTree()
{
    // The pointer is null until SetUserList is called; without it the page works and just has no
    // trees to rebuild.
    if (m_pUserList)
        m_pUserList->RefreshUserTree();
}

void CSettingUserInfoDlg::RefreshRoleTree()
{
    if (m_pUserList)
        m_pUserList->RefreshRoleTree();
}

namespace {
// A failed save counts as success here: the handlers then refresh the page as for a completed
// change, while Report still shows the user that writing failed.
bool Succeeded(int nMsg, int nSuccess)
{
    return nMsg == nSuccess || nMsg == CUserRules::IDS_SAVE_FAILED;
}
} // namespace

// ---- groups -------------------------------------------------------------------

void CSettingUserInfoDlg::OnBnClickedAddGroup()
{
    const int n = m_rules.AddGroup(Text(m_pGroupName), Text(m_pGroupRole));
    if (Succeeded(n, CUserRules::IDS_GROUP_ADDED)) {
        // The name is read back from the record, so the field shows what was stored and not what
        // was typed. This relies on the rules making the new group the shown one; ShownGroup() is
        // used without a null check.
        m_pGroupName->setText(QString::fromStdString(m_rules.ShownGroup()->GroupName));
        FillGroupCombo();
        RefreshUserTree();
    }
    Report(n);
}

void CSettingUserInfoDlg::OnBnClickedDeleteGroup()
{
    const int n = m_rules.DeleteGroup(Text(m_pGroupName));
    if (Succeeded(n, CUserRules::IDS_GROUP_DELETED)) {
        m_pGroupName->clear();
        m_pGroupRole->setCurrentIndex(m_pGroupRole->count() ? 0 : -1);
        FillGroupCombo();
        RefreshUserTree();
        // Deleting a group can leave the rules without a shown user. The user fields are then
        // emptied, so they do not go on showing a record that is no longer selected.
        if (!m_rules.ShownUser())
            ShowUser(nullptr);
    }
    Report(n);
}

void CSettingUserInfoDlg::OnBnClickedModifyGroup()
{
    const int n = m_rules.ModifyGroup(Text(m_pGroupName), Text(m_pGroupRole));
    if (Succeeded(n, CUserRules::IDS_GROUP_MODIFIED)) {
        FillGroupCombo();
        // The refill has moved the combo to the first group, so the modified one is selected
        // again, under its new name if it was renamed.
        SelectText(m_pUserGroup, m_rules.ShownGroup()->GroupName);
        m_pGroupName->setText(QString::fromStdString(m_rules.ShownGroup()->GroupName));
        RefreshUserTree();
    }
    Report(n);
}

// ---- users --------------------------------------------------------------------

void CSettingUserInfoDlg::OnBnClickedAddUser()
{
    // Both password texts go to the rules as typed; whether they agree is not checked on this
    // page.
    const int n = m_rules.AddUser(Text(m_pUserName), Text(m_pUserGroup), Text(m_pPassword), Text(m_pConfirm));
    if (Succeeded(n, CUserRules::IDS_USER_ADDED)) {
        m_pUserName->setText(QString::fromStdString(m_rules.ShownUser()->UserName));
        // Emptied after the change, because a text left here would be taken as a new password by
        // the next Modify.
        m_pPassword->clear();
        m_pConfirm->clear();
        RefreshUserTree();
    }
    Report(n);
}

void CSettingUserInfoDlg::OnBnClickedDeleteUser()
{
    const int n = m_rules.DeleteUser(Text(m_pUserName));
    if (Succeeded(n, CUserRules::IDS_USER_DELETED)) {
        RefreshUserTree();
        m_pUserName->clear();
        m_pPassword->clear();
        m_pConfirm->clear();
        // Back to the first group, or to no selection when there is none.
        m_pUserGroup->setCurrentIndex(m_pUserGroup->count() ? 0 : -1);
    }
    Report(n);
}

void CSettingUserInfoDlg::OnBnClickedModifyUser()
{
    // The name of the logged-in user goes along, so the rules can tell whether the account being
    // changed is the one in use.
    const int n = m_rules.ModifyUser(Text(m_pUserName), Text(m_pUserGroup), Text(m_pPassword), Text(m_pConfirm),
                                     g_szCurUser);
    if (Succeeded(n, CUserRules::IDS_USER_MODIFIED)) {
        m_pUserName->setText(QString::fromStdString(m_rules.ShownUser()->UserName));
        m_pPassword->clear();
        m_pConfirm->clear();
        RefreshUserTree();
    }
    Report(n);
}

// ---- roles --------------------------------------------------------------------

void CSettingUserInfoDlg::OnBnClickedAddRole()
{
    const int n = m_rules.AddRole(Text(m_pRoleName), CheckedRights());
    if (Succeeded(n, CUserRules::IDS_ROLE_ADDED)) {
        m_pRoleName->setText(QString::fromStdString(m_rules.ShownRole()->RoleName));
        // The combo of the group section lists role names, so a new role has to appear there as
        // well as in the role tree.
        FillRoleCombo();
        RefreshRoleTree();
    }
    Report(n);
}

void CSettingUserInfoDlg::OnBnClickedDeleteRole()
{
    const int n = m_rules.DeleteRole(Text(m_pRoleName));
    if (Succeeded(n, CUserRules::IDS_ROLE_DELETED)) {
        // Groups refer to roles by name and users to groups, so a deleted role can reach into all
        // sections: both combos and both trees are rebuilt.
        FillGroupCombo();
        RefreshUserTree();
        FillRoleCombo();
        RefreshRoleTree();
        m_pRoleName->clear();
        SetCheckedRights({});
        // The shown group or user may have gone with the role; each is checked on its own and its
        // fields are emptied only if the rules no longer hold it.
        if (!m_rules.ShownGroup())
            m_pGroupName->clear();
        if (!m_rules.ShownUser())
            ShowUser(nullptr);
    }
    Report(n);
}

void CSettingUserInfoDlg::OnBnClickedModifyRole()
{
    const int n = m_rules.ModifyRole(Text(m_pRoleName), CheckedRights());
    if (Succeeded(n, CUserRules::IDS_ROLE_MODIFIED)) {
        m_pRoleName->setText(QString::fromStdString(m_rules.ShownRole()->RoleName));
        FillRoleCombo();
        // Refilling put the group's role combo on the first entry. The shown group's role is
        // selected again, read from the record because the role may have a new name.
        if (m_rules.ShownGroup())
            SelectText(m_pGroupRole, m_rules.ShownGroup()->RoleName);
        RefreshRoleTree();
        RefreshUserTree();
    }
    Report(n);
}

// ---- notice -------------------------------------------------------------------

void CSettingUserInfoDlg::OnBnClickedSaveNotice()
{
    const std::string strText = Text(m_pNotice);
    // The text is handed over before the save, since SaveUserInfo() takes no argument. Without a
    // main window the global is set directly.
    if (g_pMainDlg)
        g_pMainDlg->SetScrollNotice(strText);
    else
        g_strDispInfo = strText;
    Report(SaveUserInfo() ? CUserRules::IDS_SAVED : CUserRules::IDS_SAVE_FAILED);
}

// ---- keys, drawing and layout -------------------------------------------------

void CSettingUserInfoDlg::keyPressEvent(QKeyEvent* pEvent)
{
    const int nKey = pEvent->key();
    // QDialog would close this embedded page on Escape and press a default button on Enter. These
    // keys and Alt+F4 end here, so the page cannot vanish from its parent.
    if (nKey == Qt::Key_Escape || nKey == Qt::Key_Return || nKey == Qt::Key_Enter ||
        (nKey == Qt::Key_F4 && (pEvent->modifiers() & Qt::AltModifier))) {
        pEvent->accept();
        return;
    }
    QDialog::keyPressEvent(pEvent);
}

void CSettingUserInfoDlg::paintEvent(QPaintEvent*)
{
    QPainter dc(this);
    // The plain colour goes down first and remains wherever the picture does not cover the page.
    dc.fillRect(rect(), QColor(230, 229, 227));
    m_gdi.DrawImageFile(GetModuleDir() + "Images/Pagebk.jpg", rect(), &dc);
}

void CSettingUserInfoDlg::resizeEvent(QResizeEvent* pEvent)
{
    QDialog::resizeEvent(pEvent);
    if (!m_bInited)
        return;
    const int W = width();
    const int H = height();
    // Three equal frames, then a notice frame of fixed height. At a height of 680 each is (680 -
    // 55) / 4 = 156 high, with tops at 5, 186, 367 and 548. Below a height of 415 the frames stay
    // at 90 and no longer shrink with the page.
    const int nFrame = std::max(90, (H - 55) / 4);
    const int nFrameW = W - 20;
    int y = 5;
    for (int i = 0; i < 3; ++i) {
        m_aFrame[size_t(i)]->setGeometry(10, y, nFrameW, nFrame);
        y += nFrame + 25;
    }
    m_aFrame[3]->setGeometry(10, y, nFrameW, 100);

    // One label with its field: the field starts 95 to the right, and the label sits 3 lower so
    // the two texts line up.
    auto row = [](QWidget* pLabel, QWidget* pField, int x, int yRow) {
        pLabel->setGeometry(x, yRow + 3, 90, 20);
        pField->setGeometry(x + 95, yRow, 180, 24);
    };
    // Places three neighbouring buttons from index nFirst at x = 30, 125 and 220.
    auto buttons = [this](int nFirst, int yRow) {
        for (int i = 0; i < 3; ++i)
            m_aButton[size_t(nFirst + i)]->setGeometry(30 + i * 95, yRow, 77, 28);
    };
    const int yGroup = 5 + 25;
    row(m_aLabel[0], m_pGroupName, 30, yGroup);
    row(m_aLabel[1], m_pGroupRole, 330, yGroup);
    buttons(0, yGroup + 40);

    // The first term repeats the frame's top from the loop above, and the last 25 leaves room for
    // the frame's title. A change of the gap there must be made here, in yRole and in yNotice too.
    const int yUser = 5 + nFrame + 25 + 25;
    row(m_aLabel[2], m_pUserName, 30, yUser);
    row(m_aLabel[3], m_pUserGroup, 330, yUser);
    row(m_aLabel[4], m_pPassword, 30, yUser + 32);
    row(m_aLabel[5], m_pConfirm, 330, yUser + 32);
    buttons(3, yUser + 70);

    const int yRole = 5 + 2 * (nFrame + 25) + 25;
    row(m_aLabel[6], m_pRoleName, 30, yRole);
    m_aLabel[7]->setGeometry(30, yRole + 35, 90, 20);
    // The rights stand in one row inside the role frame, each box as wide
    // as its text needs in the current font. Where the row has room, each
    // box also takes at least a column of the screen's grid.
    const QScreen* pScreen = QApplication::primaryScreen();
    // Grid columns are 120 wide on screens of at least 1280 pixels, otherwise 95.
    const int nStep = pScreen && pScreen->geometry().width() > 1279 ? 120 : 95;
    std::array<int, RIGHT_BOXES.size()> aNeed{};
    int nGridSum = 0;
    for (size_t i = 0; i < m_aRight.size(); ++i) {
        aNeed[i] = WidthForText(m_aRight[i]);
        nGridSum += std::max(nStep - 5, aNeed[i]) + 5;
    }
    // All or nothing: either every box gets its grid column or every box only its own width. With
    // 120 columns and short texts the seven boxes take 840, so the row ends at 965 and the page
    // must be at least 975 wide.
    const bool bGrid = 125 + nGridSum <= 10 + nFrameW;
    int xRight = 125;
    for (size_t i = 0; i < m_aRight.size(); ++i) {
        const int w = bGrid ? std::max(nStep - 5, aNeed[i]) : aNeed[i];
        m_aRight[i]->setGeometry(xRight, yRole + 33, w, 24);
        xRight += w + 5;
    }
    buttons(6, yRole + 68);

    const int yNotice = 5 + 3 * (nFrame + 25) + 25;
    m_aLabel[8]->setGeometry(30, yNotice + 3, 90, 20);
    // At a width of 790 the field runs from 125 to 655 and the button starts at 665. On a narrow
    // page both stop shrinking: the field then ends at 325, just before the button at 330.
    m_pNotice->setGeometry(125, yNotice, std::max(200, W - 260), 24);
    m_aButton[9]->setGeometry(std::max(330, W - 125), yNotice - 2, 77, 28);
}
