/*
 * Keeps the recorder's accounts in m_lstAccountInfo, shows them in a table and sends changes as
 * XML under code 2530. A reply with code 2510 rebuilds the list. The add, edit and rights dialogs
 * check their input, send through SendAccount and then change the local list at once, without
 * waiting for the answer; if the answer is a failure, the page asks for the list again. A delete
 * works the other way round: the row stays until the recorder confirms it, with the name held in
 * m_strDeleting. Records are shared pointers, so a dialog's record outlives a rebuild of the list.
 */
#include "recorder-config/CUserConfigDlg.h"

#include "recorder-config/CHarlixDlg.h"
#include "recorder-config/PageUi.h"
#include "recorder-config/ZoltStrings.h"
#include "sdk/pondel/PondelNet.h"

#include "controls/CReportCtrl.h"

#include <QCheckBox>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>

#include <tinyxml.h>

// The texts of this page carry passwords: nothing of them goes to the trace.

std::string BuildAccountText(int nOperation, const _ACCOUNT_INFO& acc)
{
    // Used for operations 1 (add) and 3 (change); SendDeleteUser builds its own shorter text with
    // operation 2. The text carries the whole record, so a caller that changes one field must fill
    // in the others from the existing account.
    return "<UserConfig>\r\n<Account\r\nOperationType=\"" + std::to_string(nOperation) + "\"\r\nUsername=\"" +
           XmlValue(acc.Username) + "\"\r\nPassword=\"" + XmlValue(acc.Password) + "\"\r\nStatus=\"" +
           XmlValue(acc.Status) + "\"\r\nLoginStat=\"" + XmlValue(acc.LoginStat) + "\"\r\nEmail=\"" +
           XmlValue(acc.Email) + "\"\r\nLocalAuthority=\"" + XmlValue(acc.LocalAuthority) +
           "\"\r\nRemoteAuthority=\"" + XmlValue(acc.RemoteAuthority) + "\"\r\n/>\r\n</UserConfig>";
}

bool IsValidEmail(const std::string& strEmail)
{
    if (strEmail.empty())
        return true;
    const size_t nAt = strEmail.find('@');
    if (nAt == std::string::npos || nAt == 0)
        return false;
    const size_t nDot = strEmail.find('.', nAt + 1);
    return nDot != std::string::npos && nDot + 1 < strEmail.size();
}

namespace {

QString LoginStatText(const std::string& s)
{
    // Any value but "1" gets the second text, including the "2" that CAddUserDlg gives a new
    // account.
    return ZoltText(s == "1" ? 1360 : 1361);
}

QString StatusText(const std::string& s)
{
    // The same two texts as in the status lists of the dialogs, where position 0 stands for "0"
    // and position 1 for "1".
    return ZoltText(s == "1" ? 1009 : 1010);
}

// Enter and Esc hide a dialog and send nothing.
bool HideOnEnterOrEsc(QWidget* p, QKeyEvent* pEvent)
{
    // Return is the main key and Enter the one on the keypad. The result tells keyPressEvent
    // whether the key is used up or still has to go to QDialog.
    switch (pEvent->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape: p->hide(); pEvent->accept(); return true;
    default: return false;
    }
}

// Call it from a paintEvent: Qt lets a painter work on a widget just during that event.
void FillPage(QWidget* p)
{
    QPainter painter(p);
    painter.fillRect(p->rect(), QColor(230, 229, 227));
}

} // namespace

// ---------------------------------------------------------------- the page

CUserConfigDlg::CUserConfigDlg(CHarlixDlg* pOwner)
    : CConfigPage(pOwner, PAGE_USERS, IDD, {2510, 2530})
{
    m_listUser = new CReportCtrl(this);
    const QRect rc = Dlu(29, 24, 335, 150);
    m_listUser->Create(this, IDC_LIST, &rc);
    m_listUser->SetExtendedStyle(LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
    m_listUser->InsertColumn(0, ZoltText(1011), LVCFMT_CENTER, 120);
    // Column 1 must hold the user name, because SelectedAccount reads it back from there to find
    // the record.
    m_listUser->InsertColumn(1, ZoltText(1012), LVCFMT_LEFT, 120);
    m_listUser->InsertColumn(2, ZoltText(1013), LVCFMT_LEFT, 120);
    m_listUser->InsertColumn(3, ZoltText(1014), LVCFMT_LEFT, 120);
    auto* pAdd = MakeButton(this, IDC_ADD, 29, 182, 60, 14);
    m_btnDelete = MakeButton(this, IDC_DELETE, 99, 182, 60, 14);
    m_btnEdit = MakeButton(this, IDC_EDIT, 169, 182, 60, 14);
    m_btnAuthority = MakeButton(this, IDC_AUTHORITY, 239, 182, 60, 14);
    connect(pAdd, &QPushButton::clicked, this, &CUserConfigDlg::OnBnClickedAddUser);
    connect(m_btnDelete, &QPushButton::clicked, this, &CUserConfigDlg::OnBnClickedDeleteUser);
    connect(m_btnEdit, &QPushButton::clicked, this, &CUserConfigDlg::OnBnClickedEditUser);
    connect(m_btnAuthority, &QPushButton::clicked, this, &CUserConfigDlg::OnBnClickedSetAuthority);
    // Keeps the buttons in step with the selection, whether it is changed by mouse, keyboard or
    // code.
    connect(m_listUser->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { OnLvnItemchangedUserList(); });
}

CUserConfigDlg::~CUserConfigDlg() = default;

// Builds the table anew from m_lstAccountInfo, so call it after each change to a value shown
// there. Row n shows entry n of the list, and the first column counts from 1.
void CUserConfigDlg::RefreshUserList()
{
    m_listUser->DeleteAllItems();
    int nRow = 0;
    for (const auto& p : m_lstAccountInfo) {
        m_listUser->InsertItem(nRow, QString::number(nRow + 1));
        m_listUser->SetItemText(nRow, 1, QString::fromStdString(p->Username));
        m_listUser->SetItemText(nRow, 2, LoginStatText(p->LoginStat));
        m_listUser->SetItemText(nRow, 3, StatusText(p->Status));
        ++nRow;
    }
    // Called directly so that the buttons are right for the new rows even if the rebuild gave no
    // selection signal.
    OnLvnItemchangedUserList();
}

void CUserConfigDlg::OnLvnItemchangedUserList()
{
    // Walks through the selected rows and keeps the last one, or -1 for none. Row 0 leaves just
    // Edit enabled, row 1 just the rights button, and rows from 2 on all three. Without a
    // selection all three are enabled too, and SelectedAccount then tells the user to choose.
    int nLast = -1;
    for (int n = m_listUser->GetNextSelectedItem(-1); n >= 0; n = m_listUser->GetNextSelectedItem(n))
        nLast = n;
    // The first account is the recorder's own administrator: it can't be
    // deleted and its rights stay; the second can't be deleted or edited.
    m_btnDelete->setEnabled(nLast < 0 || nLast >= 2);
    m_btnEdit->setEnabled(nLast != 1);
    m_btnAuthority->setEnabled(nLast != 0);
}

// The comparison is exact and case counts. The list keeps ownership: the pointer is good until
// that record leaves the list, so use it at once and don't store it.
_ACCOUNT_INFO* CUserConfigDlg::FindAccount(const std::string& strName)
{
    for (auto& p : m_lstAccountInfo)
        if (p->Username == strName)
            return p.get();
    return nullptr;
}

// Returns shared ownership, so a dialog can keep the record while a reply clears and refills the
// list. The message appears when no row is selected; a name that is no longer in the list gives
// null silently, so callers must test the result.
std::shared_ptr<_ACCOUNT_INFO> CUserConfigDlg::SelectedAccount()
{
    const int nRow = m_listUser->GetNextSelectedItem(-1);
    if (nRow < 0) {
        m_pOwner->m_pMsgDlg->ShowMessage(ZoltText(1384), 2);
        return nullptr;
    }
    const std::string strName = m_listUser->GetItemText(nRow, 1).toStdString();
    for (auto& p : m_lstAccountInfo)
        if (p->Username == strName)
            return p;
    return nullptr;
}

void CUserConfigDlg::OnBnClickedAddUser()
{
    // The add dialog is given the handle of this moment and sends with it later, while the edit
    // and rights dialogs fetch the current one when they save.
    m_nLoginHandle = m_pOwner->m_nLoginHandle;
    m_pAddUserDlg = new CAddUserDlg(m_nLoginHandle, this);
    m_pAddUserDlg->show();
}

void CUserConfigDlg::OnBnClickedEditUser()
{
    if (auto p = SelectedAccount()) {
        m_pEditUserDlg = new CEditUserDlg(p, this);
        m_pEditUserDlg->show();
    }
}

void CUserConfigDlg::OnBnClickedSetAuthority()
{
    if (auto p = SelectedAccount()) {
        m_pAuthorityUserDlg = new CAuthorityUserDlg(p, this);
        m_pAuthorityUserDlg->show();
    }
}

void CUserConfigDlg::OnBnClickedDeleteUser()
{
    // Holding the shared pointer keeps the name valid while the question is open, even if the list
    // is rebuilt in the meantime.
    auto p = SelectedAccount();
    if (!p)
        return;
    if (!ZoltAsk(this, ZoltText(1453).arg(QString::fromStdString(p->Username))))
        return;
    SendDeleteUser(p->Username);
}

// True means that the request went out, not that the account is gone. The list is left alone here;
// OnReplyEvent removes the record on success.
bool CUserConfigDlg::SendDeleteUser(const std::string& strName)
{
    m_nLoginHandle = m_pOwner->m_nLoginHandle;
    if (m_nLoginHandle <= 0) {
        m_pOwner->m_pMsgDlg->ShowMessage(ZoltText(1134), 2);
        return false;
    }
    if (CurrentSetCode(m_pOwner) != 2530)
        return false;
    SetPending(m_pOwner, 2530, m_nLoginHandle);
    const std::string strText =
        "<UserConfig>\r\n<Account\r\nOperationType=\"2\"\r\nUsername=\"" + XmlValue(strName) + "\"\r\n/>\r\n</UserConfig>";
    // On failure the function leaves before the name is noted, so no later reply can remove the
    // row for a request that was never sent.
    if (IP_NET_DVR_SetDVRConfig(m_nLoginHandle, 2530, 0, strText.c_str(), static_cast<int>(strText.size())) != 0) {
        m_pOwner->m_pMsgDlg->ShowMessage(ZoltText(1133), 2);
        return false;
    }
    // The row goes when the recorder says the account is gone.
    m_strDeleting = strName;
    return true;
}

// The common way out for add, change and rights. The result tells whether the call was accepted,
// and the callers update their local data on true. nFailure is the text for both a page that is
// not current and a failed call; a missing login has its own text.
bool CUserConfigDlg::SendAccount(int nOperation, const _ACCOUNT_INFO& acc, int nHandle, unsigned nFailure)
{
    if (nHandle <= 0) {
        m_pOwner->m_pMsgDlg->ShowMessage(ZoltText(1134), 2);
        return false;
    }
    // Only while this page is shown: its replies reach it then.
    if (CurrentSetCode(m_pOwner) != 2530) {
        m_pOwner->m_pMsgDlg->ShowMessage(ZoltText(nFailure), 2);
        return false;
    }
    SetPending(m_pOwner, 2530, nHandle);
    // Forgets a delete noted before, or the reply to this store would be taken for its
    // confirmation and remove that row.
    m_strDeleting.clear();
    const std::string strText = BuildAccountText(nOperation, acc);
    if (IP_NET_DVR_SetDVRConfig(nHandle, 2530, 0, strText.c_str(), static_cast<int>(strText.size())) != 0) {
        m_pOwner->m_pMsgDlg->ShowMessage(ZoltText(nFailure), 2);
        return false;
    }
    return true;
}

void CUserConfigDlg::OnReplyEvent(const CSDKEvent& ev)
{
    const int nCode = ReplyCode(ev.nCode);
    if (nCode == 2530) {
        ShowStoreResult(ev.nCode);
        // Takes the name and empties the member in one step, before the outcome is looked at. A
        // failed delete is thus forgotten as well and can't be carried out by the next good reply.
        const std::string strDeleted = std::exchange(m_strDeleting, {});
        if (ReplyFailed(ev.nCode)) {
            // What the recorder holds now, in place of the local change.
            if (CurrentSetCode(m_pOwner) == 2530)
                m_pOwner->RequestPageConfig(PAGE_USERS);
            return;
        }
        if (!strDeleted.empty()) {
            for (auto it = m_lstAccountInfo.begin(); it != m_lstAccountInfo.end(); ++it)
                if ((*it)->Username == strDeleted) {
                    // Erasing makes the iterator invalid, so the loop has to end here.
                    m_lstAccountInfo.erase(it);
                    break;
                }
            RefreshUserList();
        }
        return;
    }
    if (nCode == 2510 && !ReplyFailed(ev.nCode) && CurrentSetCode(m_pOwner) == 2530)
        OnUserListReply(ev.strData);
}

void CUserConfigDlg::OnUserListReply(const std::string& strXml)
{
    TiXmlDocument doc;
    // Parsed before the list is cleared: an unreadable reply leaves the accounts on show as they
    // were.
    const TiXmlElement* pRoot = ParseReply(doc, strXml);
    if (!pRoot)
        return;
    // Drops the list's hold on the old records. An open dialog still has its own, but that one is
    // no longer the record in the list, which is why the dialogs look the name up again after
    // sending.
    m_lstAccountInfo.clear();
    // Every child of the root counts as an account, whatever its tag is called.
    for (const TiXmlElement* pAcc = pRoot->FirstChildElement(); pAcc; pAcc = pAcc->NextSiblingElement()) {
        auto p = std::make_shared<_ACCOUNT_INFO>();
        // Pairs each attribute with the member it fills. A new field needs an entry here and one
        // in BuildAccountText, or it would be lost when a change is sent.
        const std::pair<const char*, std::string*> fields[] = {
            {"Username", &p->Username}, {"Password", &p->Password}, {"LoginStat", &p->LoginStat},
            {"Status", &p->Status},     {"Email", &p->Email},       {"LocalAuthority", &p->LocalAuthority},
            {"RemoteAuthority", &p->RemoteAuthority},
        };
        // A missing attribute gives null and leaves the member as constructed. Values are cut to
        // FIELD_MAX.
        for (const auto& [pszName, pField] : fields)
            if (const char* v = pAcc->Attribute(pszName))
                *pField = CutUtf8(v, _ACCOUNT_INFO::FIELD_MAX);
        m_lstAccountInfo.push_back(std::move(p));
    }
    RefreshUserList();
}

// ------------------------------------------------ add and edit: notice mode

CUserInputDlg::CUserInputDlg(CUserConfigDlg* pPage, int nId, const QString& strCaption)
    : CUserPopupDlg(pPage)
{
    setObjectName(QString::number(nId));
    setWindowTitle(strCaption);
    setAttribute(Qt::WA_DeleteOnClose, false);
    resize(Dlu(0, 0, 281, 163).size());
}

// The input controls and the notice button are never meant to show together. The notice label is
// not handled here; ShowNotice and OnBnClickedNoticeOk do that.
void CUserInputDlg::ShowInputFields(bool bShow)
{
    for (QWidget* p : m_vecInputs)
        p->setVisible(bShow);
    m_btnNotice->setVisible(!bShow);
}

// Shows a message inside the dialog in place of the fields. The fields are hidden, not cleared, so
// the user's input is there again after OK. A width of 0 leaves the label's place as it is.
void CUserInputDlg::ShowNotice(const QString& strText, int nWidth)
{
    ShowInputFields(false);
    m_labelNotice->setText(strText);
    if (nWidth > 0)
        m_labelNotice->setGeometry(20, 50, nWidth, 20);
    m_labelNotice->show();
}

void CUserInputDlg::OnBnClickedNoticeOk()
{
    ShowInputFields(true);
    m_labelNotice->hide();
}

void CUserPopupDlg::OnBnClickedCancel()
{
    hide();
    // This runs from a click on one of the dialog's own buttons and also at the end of a
    // successful save. Deleting directly would destroy the button while its signal is still being
    // handled.
    deleteLater();
}

void CUserPopupDlg::paintEvent(QPaintEvent*)
{
    FillPage(this);
}

void CUserPopupDlg::keyPressEvent(QKeyEvent* pEvent)
{
    if (!HideOnEnterOrEsc(this, pEvent))
        QDialog::keyPressEvent(pEvent);
}

CAddUserDlg::CAddUserDlg(int nLoginHandle, CUserConfigDlg* pPage)
    : CUserInputDlg(pPage, IDD, ZoltText(2024)), m_nLoginHandle(nLoginHandle)
{
    // What is in m_vecInputs disappears while a notice is shown. The fields and the two buttons
    // are added below; a new control must be added too, or it would stay visible beside the
    // notice.
    m_vecInputs = {
        MakeLabel(this, 2138, 30, 20, 40, 8),  MakeLabel(this, 2046, 30, 40, 40, 8),
        MakeLabel(this, 2048, 30, 60, 40, 8),  MakeLabel(this, 2050, 30, 80, 40, 8),
        MakeLabel(this, 2052, 30, 100, 40, 8),
    };
    m_editName = MakeEdit(this, IDC_NAME, 100, 18, 140);
    m_editPassword = MakeEdit(this, IDC_PASSWORD, 100, 38, 140);
    m_editConfirm = MakeEdit(this, IDC_CONFIRM, 100, 58, 140);
    m_editEmail = MakeEdit(this, IDC_EMAIL, 100, 78, 140);
    for (QLineEdit* p : {m_editPassword, m_editConfirm}) {
        p->setEchoMode(QLineEdit::Password);
        p->setMaxLength(PASSWORD_MAX);
    }
    m_cmbStatus = MakeList(this, IDC_STATUS, {1010, 1009}, 100, 98, 140);
    auto* pOk = MakeButton(this, IDC_OK, 80, 130, 50, 14);
    auto* pCancel = MakeButton(this, IDC_CANCEL, 150, 130, 50, 14);
    m_vecInputs.insert(m_vecInputs.end(), {m_editName, m_editPassword, m_editConfirm, m_editEmail, m_cmbStatus, pOk, pCancel});
    m_labelNotice = new QLabel(this);
    m_labelNotice->setObjectName(QString::number(IDC_NOTICE));
    m_labelNotice->setAlignment(Qt::AlignCenter);
    m_labelNotice->hide();
    // Lies on the same row as OK and Cancel and overlaps both: it spans 115 to 165, they span 80
    // to 130 and 150 to 200. So it starts hidden and takes turns with them.
    m_btnNotice = MakeButton(this, IDC_NOTICE_OK, 115, 130, 50, 14, ZoltText(IDC_OK));
    m_btnNotice->hide();
    // Has to come after the last button is made, as it changes the ones that exist at this point.
    for (QPushButton* p : findChildren<QPushButton*>())
        p->setAutoDefault(false); // Enter hides the dialog, it sends nothing
    connect(pOk, &QPushButton::clicked, this, &CAddUserDlg::OnBnClickedOk);
    connect(pCancel, &QPushButton::clicked, this, &CUserInputDlg::OnBnClickedCancel);
    connect(m_btnNotice, &QPushButton::clicked, this, &CUserInputDlg::OnBnClickedNoticeOk);
}

void CAddUserDlg::OnBnClickedOk()
{
    const std::string strName = m_editName->text().toStdString();
    const std::string strPassword = m_editPassword->text().toStdString();
    const std::string strConfirm = m_editConfirm->text().toStdString();
    const std::string strEmail = m_editEmail->text().toStdString();
    // The checks run in order and the first that fails shows its notice and ends the attempt, so
    // one message appears at a time.
    if (strName.empty() || strPassword.empty())
        return ShowNotice(ZoltText(1450), 195);
    // Counts the characters as Qt holds them, not the bytes of the UTF-8 text.
    if (m_editName->text().size() > USER_NAME_MAX)
        return ShowNotice(ZoltText(1388), 165);
    // Looks in the list as last loaded or changed here, without asking the recorder.
    if (m_pPage->FindAccount(strName))
        return ShowNotice(ZoltText(1369), 195);
    if (strPassword != strConfirm)
        return ShowNotice(ZoltText(1367), 165);
    if (!IsValidEmail(strEmail))
        return ShowNotice(ZoltText(1365), 250);
    _ACCOUNT_INFO acc;
    acc.Username = strName;
    acc.Password = strPassword;
    acc.Email = CutUtf8(strEmail, _ACCOUNT_INFO::FIELD_MAX);
    acc.Status = m_cmbStatus->currentIndex() == 0 ? "0" : "1";
    acc.LoginStat = "2";
    // New accounts start without rights: a '0' is shown as an unticked box by CAuthorityUserDlg.
    acc.LocalAuthority = "000000000";
    acc.RemoteAuthority = "000000000";
    // On failure the dialog stays open with its input, so the user can try again.
    if (!m_pPage->SendAccount(1, acc, m_nLoginHandle, 1364))
        return;
    // Entered before the recorder has answered. If it refuses, OnReplyEvent has the list loaded
    // again and the entry goes.
    m_pPage->m_lstAccountInfo.push_back(std::make_shared<_ACCOUNT_INFO>(acc));
    m_pPage->RefreshUserList();
    OnBnClickedCancel();
}

CEditUserDlg::CEditUserDlg(std::shared_ptr<_ACCOUNT_INFO> pAccount, CUserConfigDlg* pPage)
    : CUserInputDlg(pPage, IDD, ZoltText(2035)), m_pAccount(std::move(pAccount))
{
    m_vecInputs = {
        MakeLabel(this, 2140, 30, 20, 40, 8),  MakeLabel(this, 2141, 30, 40, 40, 8),
        MakeLabel(this, 2142, 30, 60, 40, 8),  MakeLabel(this, 2143, 30, 80, 40, 8),
        MakeLabel(this, 2144, 30, 100, 40, 8),
    };
    m_editName = MakeEdit(this, IDC_NAME, 100, 18, 140);
    m_editPassword = MakeEdit(this, IDC_PASSWORD, 100, 38, 140);
    m_editConfirm = MakeEdit(this, IDC_CONFIRM, 100, 58, 140);
    m_editEmail = MakeEdit(this, IDC_EMAIL, 100, 78, 140);
    for (QLineEdit* p : {m_editPassword, m_editConfirm}) {
        p->setEchoMode(QLineEdit::Password);
        p->setMaxLength(CAddUserDlg::PASSWORD_MAX);
        p->setPlaceholderText(ZoltText(1451));
    }
    m_cmbStatus = MakeList(this, IDC_STATUS, {}, 100, 98, 140);
    auto* pSave = MakeButton(this, IDC_SAVE, 80, 130, 50, 14);
    auto* pCancel = MakeButton(this, IDC_CANCEL, 150, 130, 50, 14);
    m_vecInputs.insert(m_vecInputs.end(), {m_editName, m_editPassword, m_editConfirm, m_editEmail, m_cmbStatus, pSave, pCancel});
    m_labelNotice = new QLabel(this);
    m_labelNotice->setObjectName(QString::number(IDC_NOTICE));
    m_labelNotice->setAlignment(Qt::AlignCenter);
    // The place used for notices with width 0, as for a bad e-mail address, as long as no earlier
    // notice has moved the label.
    m_labelNotice->setGeometry(Dlu(20, 100, 240, 12));
    m_labelNotice->hide();
    m_btnNotice = MakeButton(this, IDC_NOTICE_OK, 115, 130, 50, 14, ZoltText(2036));
    m_btnNotice->hide();
    // Needs the fields and the status list to exist, so it stands after their creation.
    FillFields();
    // The name is for display. Saving takes it from the record, as it is the key by which
    // FindAccount finds the entry.
    m_editName->setReadOnly(true);
    m_editName->setEnabled(false);
    for (QPushButton* p : findChildren<QPushButton*>())
        p->setAutoDefault(false);
    connect(pSave, &QPushButton::clicked, this, &CEditUserDlg::OnBnClickedSave);
    connect(pCancel, &QPushButton::clicked, this, &CUserInputDlg::OnBnClickedCancel);
    connect(m_btnNotice, &QPushButton::clicked, this, &CUserInputDlg::OnBnClickedNoticeOk);
}

void CEditUserDlg::FillFields()
{
    // The list was made empty; clearing first keeps a second call from adding the two entries
    // again.
    m_cmbStatus->clear();
    m_cmbStatus->addItems({ZoltText(1010), ZoltText(1009)});
    m_editName->setText(QString::fromStdString(m_pAccount->Username));
    // The stored password is never shown: empty fields keep it.
    m_editPassword->clear();
    m_editConfirm->clear();
    m_editEmail->setText(QString::fromStdString(m_pAccount->Email));
    m_cmbStatus->setCurrentIndex(m_pAccount->Status == "1" ? 1 : 0);
}

void CEditUserDlg::OnBnClickedSave()
{
    const std::string strPassword = m_editPassword->text().toStdString();
    const std::string strConfirm = m_editConfirm->text().toStdString();
    const std::string strEmail = m_editEmail->text().toStdString();
    // Two empty fields are equal and pass, which is how the user leaves the password unchanged.
    if (strPassword != strConfirm)
        return ShowNotice(ZoltText(1367), 165);
    if (!IsValidEmail(strEmail))
        return ShowNotice(ZoltText(1365), 0);
    // A copy of the whole record, because the text sent holds all fields. Name, login state and
    // rights go back unchanged, and the password as well unless a new one was typed. The copy also
    // keeps the shared record untouched if sending fails.
    _ACCOUNT_INFO acc = *m_pAccount;
    if (!strPassword.empty())
        acc.Password = strPassword;
    acc.Email = CutUtf8(strEmail, _ACCOUNT_INFO::FIELD_MAX);
    acc.Status = m_cmbStatus->currentIndex() == 0 ? "0" : "1";
    // Without a main dialog the handle is 0, which SendAccount refuses with the login message.
    const int nHandle = g_pHarlixDlg ? g_pHarlixDlg->m_nLoginHandle : 0;
    if (!m_pPage->SendAccount(3, acc, nHandle, 1373))
        return;
    // Searched by name instead of writing to m_pAccount, as a reply may have rebuilt the list
    // since the dialog opened. If the account is no longer there, no record is updated.
    if (_ACCOUNT_INFO* pRecord = m_pPage->FindAccount(acc.Username)) {
        pRecord->Password = acc.Password;
        pRecord->Email = acc.Email;
        pRecord->Status = acc.Status;
    }
    m_pPage->RefreshUserList();
    OnBnClickedCancel();
}

// ------------------------------------------------------------ permissions

namespace {

// The boxes in the order of the permission characters.
constexpr int LOCAL_BOXES[CAuthorityUserDlg::LOCAL_COUNT] = {2149, 2150, 2152, 2154, 2155, 2157, 2159, 2161, 2163};
// Position i here is character i of the rights text, so changing the order would give users other
// rights. In m_checks these boxes follow the local ones, from LOCAL_COUNT on.
constexpr int REMOTE_BOXES[CAuthorityUserDlg::REMOTE_COUNT] = {2165, 2166, 2167, 2168, 2169,
                                                                 2171, 2173, 2175, 2178, 2180};

} // namespace

CAuthorityUserDlg::CAuthorityUserDlg(std::shared_ptr<_ACCOUNT_INFO> pAccount, CUserConfigDlg* pPage)
    : CUserPopupDlg(pPage), m_pAccount(std::move(pAccount))
{
    setObjectName(QString::number(IDD));
    setWindowTitle(ZoltText(2038));
    resize(Dlu(0, 0, 321, 176).size());
    MakeLabel(this, 2360, 15, 10, 60, 8);
    MakeLabel(this, 2361, 15, 80, 60, 8);
    // Five boxes to a row, 60 units apart, rows 18 units apart: box 7 is in column 2 of row 1, at
    // x 135 and y 43. The remote boxes use the same grid 70 units lower.
    for (int i = 0; i < LOCAL_COUNT; ++i)
        m_checks[i] = MakeCheck(this, LOCAL_BOXES[i], 15 + (i % 5) * 60, 25 + (i / 5) * 18, 58, 10);
    for (int i = 0; i < REMOTE_COUNT; ++i)
        m_checks[LOCAL_COUNT + i] = MakeCheck(this, REMOTE_BOXES[i], 15 + (i % 5) * 60, 95 + (i / 5) * 18, 58, 10);
    auto* pOk = MakeButton(this, IDC_OK, 135, 150, 50, 14);
    pOk->setAutoDefault(false);
    connect(pOk, &QPushButton::clicked, this, &CAuthorityUserDlg::OnBnClickedOk);
    // Must follow the two loops, as it uses the boxes they put into m_checks.
    LoadAuthorityChecks();
}

void CAuthorityUserDlg::LoadAuthorityChecks()
{
    // Stops at the shorter of the text and the number of boxes. "101" ticks the first and third
    // box and unticks the second; the others stay as they are, as does one whose character is
    // neither '0' nor '1'.
    const auto load = [this](const std::string& s, int nFirst, int nCount) {
        for (int i = 0; i < nCount && static_cast<size_t>(i) < s.size(); ++i) {
            if (s[static_cast<size_t>(i)] == '1')
                m_checks[static_cast<size_t>(nFirst + i)]->setChecked(true);
            else if (s[static_cast<size_t>(i)] == '0')
                m_checks[static_cast<size_t>(nFirst + i)]->setChecked(false);
        }
    };
    load(m_pAccount->LocalAuthority, 0, LOCAL_COUNT);
    load(m_pAccount->RemoteAuthority, LOCAL_COUNT, REMOTE_COUNT);
}

void CAuthorityUserDlg::OnBnClickedOk()
{
    // The reverse of LoadAuthorityChecks. The texts come out with exactly one character for each
    // box, even if the stored ones were shorter or held other characters.
    std::string strLocal, strRemote;
    for (int i = 0; i < LOCAL_COUNT + REMOTE_COUNT; ++i)
        (i < LOCAL_COUNT ? strLocal : strRemote) += m_checks[static_cast<size_t>(i)]->isChecked() ? '1' : '0';
    // Copied whole, so the change sent under operation 3 repeats the password, e-mail and status
    // unchanged.
    _ACCOUNT_INFO acc = *m_pAccount;
    acc.LocalAuthority = strLocal;
    acc.RemoteAuthority = strRemote;
    const int nHandle = g_pHarlixDlg ? g_pHarlixDlg->m_nLoginHandle : 0;
    if (!m_pPage->SendAccount(3, acc, nHandle, 1370))
        return;
    // Updates the record now in the list, so that opening the dialog again shows the new rights.
    // The table has no column for them, so it needs no refresh.
    if (_ACCOUNT_INFO* pRecord = m_pPage->FindAccount(acc.Username)) {
        pRecord->LocalAuthority = strLocal;
        pRecord->RemoteAuthority = strRemote;
    }
    OnBnClickedCancel();
}
