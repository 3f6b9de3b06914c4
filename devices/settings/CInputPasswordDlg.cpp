/*
 * Builds the login form for one device, and the button row that other device dialogs use too. The
 * entered texts live only in the two edits, so the caller runs the dialog, checks its result and
 * then reads them while the dialog object still exists.
 */
#include "devices/settings/CInputPasswordDlg.h"

#include "controls/StringTable.h"
#include "foundation/DevInfo.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

CInputPasswordDlg::CInputPasswordDlg(const std::string& strDevText, QWidget* pParent) : QDialog(pParent)
{
    setObjectName(QString::number(IDD));
    setWindowTitle(QString::fromStdString(g_strTitle));
    auto* pGrid = new QGridLayout(this);
    auto* pDev = new QLabel(QString::fromStdString(strDevText), this);
    pDev->setObjectName(QString::number(IDC_ST_DEV));
    auto* pUserLabel = new QLabel(ResText(1525), this);
    pUserLabel->setObjectName(QString::number(IDC_ST_USER));
    auto* pPasswordLabel = new QLabel(ResText(1523), this);
    pPasswordLabel->setObjectName(QString::number(IDC_ST_PASSWORD));
    m_pUser = new QLineEdit(this);
    m_pUser->setObjectName(QString::number(IDC_EDIT_USER));
    // Set before the preset name, so the limit holds for that text as well as for typing.
    m_pUser->setMaxLength(int(DevField::Login) - 1);
    m_pUser->setText("admin");
    m_pPassword = new QLineEdit(this);
    m_pPassword->setObjectName(QString::number(IDC_EDIT_PASSWORD));
    m_pPassword->setMaxLength(int(DevField::Login) - 1);
    m_pPassword->setEchoMode(QLineEdit::Password);
    pGrid->addWidget(pDev, 0, 0, 1, 2);
    pGrid->addWidget(pUserLabel, 1, 0);
    pGrid->addWidget(m_pUser, 1, 1);
    pGrid->addWidget(pPasswordLabel, 2, 0);
    pGrid->addWidget(m_pPassword, 2, 1);
    QDialogButtonBox* pButtons = MakeOkCancelButtons(this);
    pGrid->addWidget(pButtons, 3, 0, 1, 2);
}

// Both getters read the edits as they are, untrimmed. Cancel does not empty them, so only the
// dialog's result tells whether the texts were confirmed.
std::string CInputPasswordDlg::UserName() const { return m_pUser->text().toStdString(); }
std::string CInputPasswordDlg::Password() const { return m_pPassword->text().toStdString(); }

// The dialog owns the returned box; the caller only places it in a layout. The connections call
// accept and reject virtually, so an override such as AuthenticationDlg::accept runs when OK is
// pressed.
QDialogButtonBox* MakeOkCancelButtons(QDialog* pDlg)
{
    auto* pButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, pDlg);
    pButtons->button(QDialogButtonBox::Ok)->setObjectName("1");
    pButtons->button(QDialogButtonBox::Ok)->setText(ResText(850));
    pButtons->button(QDialogButtonBox::Cancel)->setObjectName("2");
    pButtons->button(QDialogButtonBox::Cancel)->setText(ResText(851));
    QObject::connect(pButtons, &QDialogButtonBox::accepted, pDlg, &QDialog::accept);
    QObject::connect(pButtons, &QDialogButtonBox::rejected, pDlg, &QDialog::reject);
    return pButtons;
}
