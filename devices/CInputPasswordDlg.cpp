/*
 * Asks for the user name and password of one device, whose address is shown as the window title.
 * The caller runs the dialog and reads both fields through the two getters afterwards.
 */
#include "devices/CInputPasswordDlg.h"

#include "controls/StringTable.h"
#include "foundation/DevInfo.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>

CInputPasswordDlg::CInputPasswordDlg(const std::string& strAddr, QWidget* pParent) : QDialog(pParent)
{
    setObjectName("CInputPasswordDlg");
    setWindowTitle(QString::fromStdString(strAddr));
    auto* pForm = new QFormLayout(this);
    m_pUser = new QLineEdit(this);
    // The object names are the control IDs as decimal text, so findChild() can look a field up by
    // its number.
    m_pUser->setObjectName(QString::number(IDC_EDIT_USER));
    m_pUser->setMaxLength(int(DevField::Login) - 1);
    m_pUser->setText("admin");
    m_pPassword = new QLineEdit(this);
    m_pPassword->setObjectName(QString::number(IDC_EDIT_PASSWORD));
    m_pPassword->setMaxLength(int(DevField::Login) - 1);
    m_pPassword->setEchoMode(QLineEdit::Password);
    pForm->addRow(ResText(575), m_pUser);
    pForm->addRow(ResText(576), m_pPassword);
    auto* pButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(pButtons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(pButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    pForm->addRow(pButtons);
}

// Returns the current text whether OK or Cancel was chosen, so the caller has to check the
// dialog's result first.
std::string CInputPasswordDlg::UserName() const { return m_pUser->text().toStdString(); }
std::string CInputPasswordDlg::Password() const { return m_pPassword->text().toStdString(); }
