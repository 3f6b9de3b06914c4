/*
 * Keeps one user name and password pair for the whole process and lets a dialog edit it. The
 * accessors and the dialog share the same optional: the dialog fills its edits from it, and only
 * accept writes back, so Cancel leaves the pair as it was.
 */
#include "devices/settings/AuthenticationDlg.h"

#include "controls/StringTable.h"
#include "devices/settings/CInputPasswordDlg.h"
#include "devices/settings/CSettingDevInfoDlg.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

#include <optional>

namespace {

struct SAuth {
    std::string strUser = "admin";
    std::string strPassword = GetDefaultDevicePassword();
};

std::optional<SAuth>& Auth()
{
    static std::optional<SAuth> s;
    // Runs at first use and again after a reset, so the default password setting is read at that
    // moment. A reset destroys the strings, so references from the accessors must not be kept
    // across it.
    if (!s)
        s.emplace();
    return s;
}

} // namespace

const std::string& AuthUser() { return Auth()->strUser; }
const std::string& AuthPassword() { return Auth()->strPassword; }
void ResetAuthCredentials() { Auth().reset(); }

AuthenticationDlg::AuthenticationDlg(QWidget* pParent) : QDialog(pParent)
{
    setObjectName(QString::number(IDD));
    setWindowTitle(ResText(1507));
    auto* pGrid = new QGridLayout(this);
    auto* pUserLabel = new QLabel(ResText(217), this);
    pUserLabel->setObjectName(QString::number(IDC_ST_USER));
    auto* pPasswordLabel = new QLabel(ResText(218), this);
    pPasswordLabel->setObjectName(QString::number(IDC_ST_PASSWORD));
    m_pUser = new QLineEdit(QString::fromStdString(AuthUser()), this);
    m_pUser->setObjectName(QString::number(IDC_EDIT_USER));
    m_pPassword = new QLineEdit(QString::fromStdString(AuthPassword()), this);
    m_pPassword->setObjectName(QString::number(IDC_EDIT_PASSWORD));
    m_pPassword->setEchoMode(QLineEdit::Password);
    pGrid->addWidget(pUserLabel, 0, 0);
    pGrid->addWidget(m_pUser, 0, 1);
    pGrid->addWidget(pPasswordLabel, 1, 0);
    pGrid->addWidget(m_pPassword, 1, 1);
    QDialogButtonBox* pButtons = MakeOkCancelButtons(this);
    pGrid->addWidget(pButtons, 2, 0, 1, 2);
}

void AuthenticationDlg::accept()
{
    // The cut counts UTF-16 units before the conversion: 254 letters "é" are stored as 508 bytes.
    Auth()->strUser = m_pUser->text().left(MAX_CHARS).toStdString();
    Auth()->strPassword = m_pPassword->text().left(MAX_CHARS).toStdString();
    QDialog::accept();
}
