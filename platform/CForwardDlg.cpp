/*
 * Builds the forwarding page and moves its values between the controls, the text members and the
 * saved settings file. UpdateData copies between controls and members, and the library calls use
 * the members, so a handler that acts on operator input calls UpdateData(true) first. m_nEnable is
 * what the check box asks for, while m_nRunning says whether a start succeeded and was not undone;
 * the latter is what gets saved. OnInitDialog has to run after the constructor, since it fills the
 * controls and arms the one-shot start timer.
 */
#include "platform/CForwardDlg.h"

#include "controls/CResMsgDlg.h"
#include "controls/StringTable.h"
#include "foundation/DevInfo.h"
#include "foundation/Log.h"
#include "foundation/NetProbe.h"
#include "foundation/XmlFile.h"
#include "platform/CRelayBridge.h"
#include "platform/ForwardInfoFile.h"
#include "shell/MainWindowFace.h"
#include "sdk/wz/WZ.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimerEvent>

namespace {

int Number(const std::string& s) { return TextToInt(s); }

} // namespace

CForwardDlg::CForwardDlg(QWidget* pParent)
    : QDialog(pParent), m_timers(this, [this](unsigned nId) { OnTimer(nId); })
{
    setObjectName(QString::number(IDD));
    // QDialog would otherwise make the page a window of its own; as a plain widget it sits inside
    // its parent tab.
    setWindowFlags(Qt::Widget);
    struct Row {
        int nLabel;
        unsigned nText;
        QWidget* pCtl;
    };
    m_pEnable = new QCheckBox(this);
    m_pEnable->setObjectName(QString::number(IDC_ENABLE));
    m_pAddress = new QComboBox(this);
    m_pAddress->setObjectName(QString::number(IDC_ADDRESS));
    m_pPort = new QLineEdit(this);
    m_pPort->setObjectName(QString::number(IDC_PORT));
    m_pChannels = new QLineEdit(this);
    m_pChannels->setObjectName(QString::number(IDC_CHANNELS));
    m_pUsers = new QLineEdit(this);
    m_pUsers->setObjectName(QString::number(IDC_USERS));
    const Row rows[] = {{IDC_RUN_LABEL, 1060, m_pEnable},
                        {IDC_IP_LABEL, 1061, m_pAddress},
                        {IDC_LOCAL_PORT_LABEL, 1062, m_pPort},
                        {IDC_CHANNEL_LABEL, 1063, m_pChannels},
                        {IDC_USER_LABEL, 1064, m_pUsers}};
    int y = 20;
    // Five rows at a pitch of 36, from 20 to 164, leave y at 200 and put both buttons at 210; a
    // further row moves them down by itself.
    for (const Row& r : rows) {
        auto* pLabel = new QLabel(ResText(r.nText), this);
        pLabel->setObjectName(QString::number(r.nLabel));
        pLabel->setGeometry(20, y, 220, 24);
        r.pCtl->setGeometry(250, y, 180, 24);
        y += 36;
    }
    m_pOk = new QPushButton(ResText(1065), this);
    m_pOk->setObjectName(QString::number(IDC_OK));
    m_pOk->setGeometry(250, y + 10, 85, 28);
    m_pModify = new QPushButton(ResText(565), this);
    m_pModify->setObjectName(QString::number(IDC_MODIFY));
    m_pModify->setGeometry(345, y + 10, 85, 28);
    connect(m_pOk, &QPushButton::clicked, this, &CForwardDlg::OnBnClickedOk);
    connect(m_pModify, &QPushButton::clicked, this, &CForwardDlg::OnBnClickedModify);
    connect(m_pChannels, &QLineEdit::textChanged, this, [this] { OnEnChangeChannelCount(); });
    connect(m_pUsers, &QLineEdit::textChanged, this, [this] { OnEnChangeUserCount(); });
    GetLocalIpList(m_vecAddresses, 32);
}

CForwardDlg::~CForwardDlg() = default;

void CForwardDlg::OnInitDialog()
{
    m_pPort->setMaxLength(5);
    m_pUsers->setMaxLength(3);
    m_pChannels->setMaxLength(3);
    m_bFilling = true;
    m_pAddress->clear();
    for (const std::string& s : m_vecAddresses)
        m_pAddress->addItem(QString::fromStdString(s));
    m_strAddress = m_vecAddresses.empty() ? std::string() : m_vecAddresses.front();
    m_pAddress->setCurrentIndex(m_vecAddresses.empty() ? -1 : 0);
    m_bFilling = false;
    m_nRunning = 0;
    m_strPort = "8899";
    m_strUsers = "10";
    m_strChannels = "100";
    m_nEnable = 0;
    UpdateData(false);
    m_pModify->setEnabled(false);
    if (g_nLoginType == 0)
        m_timers.SetTimer(TIMER_AUTOSTART, AUTOSTART_MS);
}

// With false, an address that is not in the list leaves the combo box as it was. m_bFilling
// matters because setText fires textChanged: without it, setting the users box would run
// OnEnChangeUserCount, whose UpdateData(true) would copy the old text of the channels box over the
// m_strChannels still waiting to be shown.
void CForwardDlg::UpdateData(bool bSave)
{
    if (bSave) {
        m_strAddress = m_pAddress->currentText().toStdString();
        m_strPort = m_pPort->text().toStdString();
        m_strUsers = m_pUsers->text().toStdString();
        m_strChannels = m_pChannels->text().toStdString();
        m_nEnable = m_pEnable->isChecked() ? 1 : 0;
        return;
    }
    m_bFilling = true;
    const int nAt = m_pAddress->findText(QString::fromStdString(m_strAddress));
    if (nAt >= 0)
        m_pAddress->setCurrentIndex(nAt);
    m_pPort->setText(QString::fromStdString(m_strPort));
    m_pUsers->setText(QString::fromStdString(m_strUsers));
    m_pChannels->setText(QString::fromStdString(m_strChannels));
    m_pEnable->setChecked(m_nEnable != 0);
    m_bFilling = false;
}

void CForwardDlg::Tell(unsigned nId)
{
    m_nLastMsg = nId;
    // The main window's box, as on the configuration dialog's other tabs.
    // Without a main window the page's own box belongs to the page's
    // top-level window, so that it is centred over that window and not
    // placed by the page's coordinates inside its tab.
    CResMsgDlg* pBox = MainWindow().MsgBox();
    if (!pBox) {
        // m_pMsg turns null when the top-level window deletes the box, so the next message makes a
        // new one.
        if (!m_pMsg)
            m_pMsg = new CResMsgDlg(window());
        pBox = m_pMsg.data();
    }
    pBox->ShowMessage(ResText(nId), CResMsgDlg::MSG_NOTICE);
}

CResMsgDlg* CForwardDlg::MsgBox() const
{
    CResMsgDlg* pBox = MainWindow().MsgBox();
    return pBox ? pBox : m_pMsg.data();
}

void CForwardDlg::OnTimer(unsigned nId)
{
    if (nId != TIMER_AUTOSTART)
        return;
    m_timers.KillTimer(TIMER_AUTOSTART);
    CForwardInfo info{"", m_strPort, m_strChannels, m_strUsers, 0};
    if (!LoadForwardInfo(&info))
        return;
    m_strPort = info.strPort;
    m_strChannels = info.strChannels;
    m_strUsers = info.strUsers;
    // The file's address is kept only when the workstation still has it;
    // the list's own search (prefix, any case) finds it.
    int nAt = -1;
    if (!info.strAddress.empty())
        nAt = m_pAddress->findText(QString::fromStdString(info.strAddress),
                                   Qt::MatchStartsWith);
    if (nAt >= 0) {
        m_pAddress->setCurrentIndex(nAt);
        m_strAddress = m_pAddress->itemText(nAt).toStdString();
        if (info.nRunning != 0) {
            // 1 is the only result taken as success. A failed start shows no message and does not
            // rewrite the file, so the saved running mark stays for the next time.
            if (WZ_StartWZ(m_strAddress.c_str(), Number(m_strPort), Number(m_strChannels), Number(m_strUsers)) == 1) {
                m_nRunning = 1;
                m_nEnable = 1;
                WriteLog(LOG_TRACE, "Forward Service Runed");
            } else {
                m_nEnable = 0;
            }
        }
    } else if (!info.strAddress.empty()) {
        WriteLog(LOG_WARNING, "CForwardDlg: %s is no address of this workstation; the forwarding service stays off",
                 info.strAddress.c_str());
    }
    UpdateData(false);
}

// Ticked with an address and stopped: start. Ticked and already running: nothing is sent to the
// library, so a new address or port takes effect only after a stop and a fresh start. Unticked, or
// no address: stop if running.
void CForwardDlg::OnBnClickedOk()
{
    UpdateData(true);
    if (m_nEnable && !m_strAddress.empty()) {
        if (!m_nRunning) {
            if (WZ_StartWZ(m_strAddress.c_str(), Number(m_strPort), Number(m_strChannels), Number(m_strUsers)) == 1) {
                m_nRunning = 1;
                WriteLog(LOG_TRACE, "Forward Service Runed");
                Tell(IDS_RUNNED);
                SaveForwardInfo();
            }
        }
        if (m_nRunning)
            return;
        // Reached when the start failed: the box is unticked again so that the page does not show
        // a service that is off.
        m_nEnable = 0;
        UpdateData(false);
        return;
    }
    if (m_nRunning) {
        // Streams that only fed the platform close; panes and records keep
        // theirs.
        if (CRelayBridge* pBridge = CRelayBridge::Instance())
            pBridge->CloseAllRelaySessions();
        WZ_StopWZ();
        WriteLog(LOG_TRACE, "Forward Service Stoped");
        Tell(IDS_STOPED);
        // Cleared before the save, so that the file records 0 and OnTimer leaves the server off
        // next time.
        m_nRunning = 0;
        SaveForwardInfo();
        m_pModify->setEnabled(false);
    }
    m_nRunning = 0;
}

// Only the two counts are sent; here any result but 0 is success, unlike WZ_StartWZ. After a
// failure the button keeps its state for another try and the file keeps the old numbers.
void CForwardDlg::OnBnClickedModify()
{
    UpdateData(true);
    if (WZ_ModifyChannelCount(Number(m_strChannels), Number(m_strUsers)) != 0) {
        m_pModify->setEnabled(false);
        Tell(IDS_MODIFY_OK);
        SaveForwardInfo();
    } else {
        Tell(IDS_MODIFY_FAILED);
    }
}

void CForwardDlg::OnEnChangeChannelCount()
{
    if (m_bFilling)
        return;
    // The old number must be read before UpdateData(true) overwrites it. Numbers are compared, not
    // texts, so an edit that leaves the value alone does not enable Modify.
    const int nOld = Number(m_strChannels);
    UpdateData(true);
    if (Number(m_strChannels) != nOld)
        m_pModify->setEnabled(true);
}

void CForwardDlg::OnEnChangeUserCount()
{
    if (m_bFilling)
        return;
    const int nOld = Number(m_strUsers);
    UpdateData(true);
    if (Number(m_strUsers) != nOld)
        m_pModify->setEnabled(true);
}

bool CForwardDlg::SaveForwardInfo()
{
    // The :: picks the free function; without it the name would find this member.
    return ::SaveForwardInfo({m_strAddress, m_strPort, m_strChannels, m_strUsers, m_nRunning});
}

// QDialog would close the page on Escape and could press a default button on Enter, so those keys
// stop here.
void CForwardDlg::keyPressEvent(QKeyEvent* pEvent)
{
    if (pEvent->key() == Qt::Key_Return || pEvent->key() == Qt::Key_Enter || pEvent->key() == Qt::Key_Escape) {
        pEvent->accept();
        return;
    }
    QDialog::keyPressEvent(pEvent);
}

void CForwardDlg::timerEvent(QTimerEvent* pEvent)
{
    if (!m_timers.HandleTimerEvent(pEvent))
        QDialog::timerEvent(pEvent);
}
