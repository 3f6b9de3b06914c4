/*
 * Lets the user switch the PTZ protocol library on or off and keeps the panel and the stored
 * choice in step with it. Opening the page restores the stored choice and, when one is on, arms a
 * one-shot timer that loads the library later. Save loads first and stores afterwards; unchecking
 * the box or pressing Cancel frees the library, restores the panel's list and stores -1. The panel
 * is asked for afresh at each step, because it may be absent.
 */
#include "ptz/CSettingPtzProtocol.h"

#include "compat/ModuleDir.h"
#include "controls/CResMsgDlg.h"
#include "controls/StringTable.h"
#include "foundation/Log.h"
#include "ptz/CPTZDlg.h"
#include "ptz/PtzProtocolFile.h"
#include "sdk/kolmar/KolmarLoader.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QTimerEvent>

CSettingPtzProtocol::CSettingPtzProtocol(QWidget* pParent, CKolmarLibrary& lib, std::function<CPTZDlg*()> fnPanel)
    : QDialog(pParent), m_lib(lib), m_fnPanel(std::move(fnPanel))
{
    setObjectName(QString::number(IDD));
    setWindowFlags(Qt::Widget);
    m_pCheck = new QCheckBox(this);
    m_pCheck->setObjectName(QString::number(IDC_CHECK));
    m_pCheck->setGeometry(30, 30, 260, 24);
    m_pCombo = new QComboBox(this);
    m_pCombo->setObjectName(QString::number(IDC_COMBO));
    m_pCombo->setGeometry(30, 64, 260, 24);
    auto* pSave = new QPushButton(this);
    pSave->setObjectName(QString::number(IDC_SAVE));
    pSave->setGeometry(30, 110, 100, 26);
    auto* pCancel = new QPushButton(this);
    pCancel->setObjectName(QString::number(IDC_CANCEL));
    pCancel->setGeometry(150, 110, 100, 26);
    // The clicked signal comes from the user, not from setChecked, so restoring or cancelling the
    // state in code does not run OnBnClickedCheck.
    connect(m_pCheck, &QCheckBox::clicked, this, &CSettingPtzProtocol::OnBnClickedCheck);
    connect(pSave, &QPushButton::clicked, this, &CSettingPtzProtocol::OnBnClickedSave);
    connect(pCancel, &QPushButton::clicked, this, &CSettingPtzProtocol::OnBnClickedCancel);
    OnInitDialog();
}

bool CSettingPtzProtocol::OnInitDialog()
{
    m_pCombo->setEnabled(m_pCheck->isChecked());
    m_pCombo->clear();
    // This is the single entry, so index 0 means the library is chosen and -1 that nothing is.
    m_pCombo->insertItem(0, ResText(1020));
    m_pCombo->setCurrentIndex(-1);
    setWindowTitle(ResText(1016));
    m_pCheck->setText(ResText(1017));
    findChild<QPushButton*>(QString::number(IDC_SAVE))->setText(ResText(1018));
    findChild<QPushButton*>(QString::number(IDC_CANCEL))->setText(ResText(1019));

    const int nSel = ptzproto::LoadChoice();
    if (nSel >= 0) {
        // A stored index beyond the list selects nothing: with one entry, a stored 1 gives -1, and
        // the timer then loads nothing. The box is still checked.
        m_pCombo->setCurrentIndex(nSel < m_pCombo->count() ? nSel : -1);
        m_pCheck->setChecked(true);
        m_pCombo->setEnabled(true);
        m_nTimer = startTimer(1000);
    }
    return true;
}

CResMsgDlg* CSettingPtzProtocol::MsgBox()
{
    if (!m_pMsg)
        m_pMsg = new CResMsgDlg(this);
    return m_pMsg;
}

void CSettingPtzProtocol::Tell(unsigned nId, const QString& strDetail)
{
    m_nLastMsg = nId;
    QString strText = ResText(nId);
    if (!strDetail.isEmpty())
        strText += QStringLiteral("\n") + strDetail;
    MsgBox()->ShowMessage(strText, CResMsgDlg::MSG_NOTICE);
}

bool CSettingPtzProtocol::LoadLibrary(std::string* pError)
{
    if (!m_lib.Load(GetModuleDir(), pError)) {
        // Nothing loaded: the panel builds its own texts again.
        if (CPTZDlg* pPanel = m_fnPanel ? m_fnPanel() : nullptr)
            pPanel->SetProtocolLibrary(nullptr, nullptr);
        return false;
    }
    if (CPTZDlg* pPanel = m_fnPanel ? m_fnPanel() : nullptr) {
        // The panel gets the handle before its entries are added, the same order CreatePtzPanel
        // uses for a panel made after the load.
        pPanel->SetProtocolLibrary(m_lib.Handle(), &CKolmarLibrary::PanelExport);
        pPanel->AddProtocolEntries();
    }
    return true;
}

void CSettingPtzProtocol::FreeLibrary(bool bRestorePanelList)
{
    m_lib.Free();
    if (CPTZDlg* pPanel = m_fnPanel ? m_fnPanel() : nullptr) {
        pPanel->SetProtocolLibrary(nullptr, nullptr);
        if (bRestorePanelList)
            pPanel->FillAdvanceCombo();
    }
}

void CSettingPtzProtocol::timerEvent(QTimerEvent* pEvent)
{
    if (pEvent->timerId() == m_nTimer) {
        OnLoadTimer();
        return;
    }
    QDialog::timerEvent(pEvent);
}

void CSettingPtzProtocol::OnLoadTimer()
{
    // Qt timers repeat, so it is stopped on the first tick to give a single load.
    if (m_nTimer) {
        killTimer(m_nTimer);
        m_nTimer = 0;
    }
    // The user may have changed the selection during the second of waiting; only entry 0 still
    // loads.
    if (m_pCombo->currentIndex() != 0)
        return;
    std::string strError;
    // At start-up a missing library is logged (by the loader), not shown.
    LoadLibrary(&strError);
}

void CSettingPtzProtocol::OnBnClickedCheck()
{
    if (m_pCheck->isChecked()) {
        m_pCombo->setEnabled(true);
        return;
    }
    FreeLibrary(true);
    m_pCombo->setCurrentIndex(-1);
    m_pCombo->setEnabled(false);
    // Off is stored at once, so the protocol does not come back at the next
    // start behind the operator's back.
    ptzproto::SaveChoice(-1);
}

void CSettingPtzProtocol::OnBnClickedSave()
{
    const int nSel = m_pCombo->currentIndex();
    // Needs both the checked box and entry 0; otherwise nothing is loaded or stored.
    if (!m_pCheck->isChecked() || nSel != 0) {
        Tell(IDS_NO_PROTOCOL);
        return;
    }
    std::string strError;
    // Loading comes before storing, so a choice whose library fails to load is not written and the
    // stored one stays as it was.
    if (!LoadLibrary(&strError)) {
        Tell(IDS_LIB_MISSING, QString::fromStdString(strError));
        return;
    }
    if (!ptzproto::SaveChoice(nSel, &strError)) {
        Tell(IDS_SAVE_FAILED, QString::fromStdString(strError));
        return;
    }
    Tell(261);
}

void CSettingPtzProtocol::OnBnClickedCancel()
{
    m_pCheck->setChecked(false);
    m_pCombo->setCurrentIndex(-1);
    m_pCombo->setEnabled(false);
    FreeLibrary(true);
    std::string strError;
    if (!ptzproto::SaveChoice(-1, &strError))
        Tell(IDS_SAVE_FAILED, QString::fromStdString(strError));
}

void CSettingPtzProtocol::keyPressEvent(QKeyEvent* pEvent)
{
    // Enter and Esc never close the page.
    if (pEvent->key() == Qt::Key_Return || pEvent->key() == Qt::Key_Enter || pEvent->key() == Qt::Key_Escape) {
        // QDialog would close on Esc and press a default button on Enter, so these keys are
        // consumed here.
        pEvent->accept();
        return;
    }
    QDialog::keyPressEvent(pEvent);
}
