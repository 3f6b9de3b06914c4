/*
 * Builds the rename dialog in code and keeps the caller's string equal to the edit's text while
 * the user types. The constructor creates and connects the widgets and then calls OnInitDialog,
 * which loads the caller's name; from there each text change runs OnEnChangeEditName, which writes
 * the text back. Cancelling does not restore the old string.
 */
#include "devices/tree/CDlgModifyName.h"

#include "controls/StringTable.h"
#include "foundation/DevInfo.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
enum : unsigned { IDS_NAME = 1482, IDS_OK = 850, IDS_CANCEL = 851 };
}

CDlgModifyName::CDlgModifyName(std::string* pName, QWidget* pParent) : QDialog(pParent), m_pName(pName)
{
    setObjectName(QString::number(IDD));
    setWindowTitle(QStringLiteral("VQ"));
    m_pGroup = new QGroupBox(this);
    m_pGroup->setObjectName(QString::number(IDC_GROUP));
    m_pEdit = new QLineEdit(m_pGroup);
    m_pEdit->setObjectName(QString::number(IDC_EDIT_NAME));
    auto* pGroupLayout = new QVBoxLayout(m_pGroup);
    pGroupLayout->addWidget(m_pEdit);
    auto* pOk = new QPushButton(ResText(IDS_OK), this);
    pOk->setObjectName(QString::number(IDOK));
    pOk->setDefault(true);
    auto* pCancel = new QPushButton(ResText(IDS_CANCEL), this);
    pCancel->setObjectName(QString::number(IDCANCEL));
    auto* pButtons = new QHBoxLayout;
    pButtons->addStretch();
    pButtons->addWidget(pOk);
    pButtons->addWidget(pCancel);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addWidget(m_pGroup);
    pLayout->addLayout(pButtons);
    connect(pOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(pCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_pEdit, &QLineEdit::textChanged, this, &CDlgModifyName::OnEnChangeEditName);
    OnInitDialog();
}

bool CDlgModifyName::OnInitDialog()
{
    m_pGroup->setTitle(ResText(IDS_NAME));
    // Set before the text, so a longer name is cut as it is loaded: of 40 characters the first 32
    // stay, and textChanged, already connected, writes those 32 back to the caller before anything
    // is typed.
    m_pEdit->setMaxLength(MAX_NAME_CHARS);
    if (m_pName)
        m_pEdit->setText(QString::fromStdString(*m_pName));
    m_pEdit->setFocus();
    return true;
}

void CDlgModifyName::OnEnChangeEditName()
{
    if (m_pName)
        *m_pName = m_pEdit->text().toStdString();
}
