/*
 * Builds the maintenance page and runs its recorder commands. Timed reboot, reboot, restore and
 * export check the login, make a library call and show a message. An upgrade is a chain over
 * events: the click asks for the current version, OnVersionReply stores it and calls StartUpgrade,
 * a timer polls the progress, and status 14 starts VerifyTick, which logs in again and asks for
 * the version once more for OnVersionReply to compare. m_nVersionWait tells which of the two
 * answers is due, and theApp.m_transferTask marks a running transfer and holds off restore,
 * import, export and upgrade meanwhile.
 */
#include "recorder-config/CMaintainConfigDlg.h"

#include "recorder-config/CHarlixDlg.h"
#include "recorder-config/PageUi.h"
#include "recorder-config/ZoltConfigApp.h"
#include "recorder-config/ZoltStrings.h"
#include "recorder-config/ZoltTrace.h"
#include "sdk/pondel/PondelNet.h"

#include "compat/Clock.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include <tinyxml.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {

// Enable and Day of each entry of the day list.
constexpr int DAY_ENABLE[9] = {1, 1, 1, 1, 1, 1, 1, 1, 0};
// The list index is the key to both tables: entry 0 sends Day 8, entries 1 to 7 send their own
// number, and entry 8 sends Enable 0 with Day 0. OnTimedRebootReply maps the numbers back, so the
// two must change together.
constexpr int DAY_VALUE[9] = {8, 1, 2, 3, 4, 5, 6, 7, 0};

// An empty string stands for a cancelled dialog, and the click handlers then leave without a
// message. A chooser set through SetPathChooser has to keep to that.
QString DefaultChooser(QWidget* pParent, CMaintainConfigDlg::EChoose e)
{
    switch (e) {
    case CMaintainConfigDlg::CHOOSE_IMPORT_FILE:
        return QFileDialog::getOpenFileName(pParent, QString(), QString(), "File(*.cfg);;All Files(*.*)");
    case CMaintainConfigDlg::CHOOSE_FIRMWARE:
        return QFileDialog::getOpenFileName(pParent, QString(), QString(), "File(*.gz);;All Files(*.*)");
    case CMaintainConfigDlg::CHOOSE_EXPORT_FOLDER:
        return QFileDialog::getExistingDirectory(pParent, ZoltText(1330));
    }
    return {};
}

} // namespace

CMaintainConfigDlg::CMaintainConfigDlg(CHarlixDlg* pOwner)
    : CConfigPage(pOwner, PAGE_MAINTAIN, IDD, {3020, 3025}),
      m_timers(this, [this](unsigned nId) { OnTimer(nId); }),
      m_fnChoose([this](EChoose e) { return DefaultChooser(this, e); }),
      m_fnClock([] { return SteadyMs(); })
{
    QFont fontBold(QStringLiteral("宋体"));
    fontBold.setPointSize(10);
    fontBold.setWeight(QFont::Bold);
    MakeLabel(this, 2190, 10, 8, 80, 10)->setFont(fontBold);
    MakeLine(this, 10, 20, 470);
    MakeLabel(this, 2112, 20, 32, 60, 8);
    m_cmbDay = MakeList(this, IDC_DAY, {1112, 1113, 1114, 1115, 1116, 1117, 1118, 1119, 1120}, 85, 30, 70);
    m_cmbDay->setCurrentIndex(8);
    m_tmReboot = new QTimeEdit(this);
    m_tmReboot->setObjectName(QString::number(IDC_TIME));
    m_tmReboot->setDisplayFormat("HH:mm");
    m_tmReboot->setGeometry(Dlu(160, 30, 50, 12));
    MakeLabel(this, 2359, 215, 32, 40, 8);
    auto* pApply = MakeButton(this, IDC_APPLY, 270, 29, 50, 14);
    auto* pReboot = MakeButton(this, IDC_REBOOT, 20, 55, 60, 14);
    auto* pImport = MakeButton(this, IDC_IMPORT, 90, 55, 60, 14);
    auto* pExport = MakeButton(this, IDC_EXPORT, 160, 55, 60, 14);
    auto* pRestore = MakeButton(this, IDC_RESTORE, 230, 55, 70, 14);
    MakeLabel(this, 2194, 10, 85, 80, 10)->setFont(fontBold);
    MakeLine(this, 10, 97, 470);
    MakeLabel(this, 2247, 20, 110, 40, 8);
    m_editFile = MakeEdit(this, IDC_FILE, 65, 108, 200);
    auto* pBrowse = MakeButton(this, IDC_BROWSE, 270, 107, 40, 14);
    auto* pUpgrade = MakeButton(this, IDC_UPGRADE, 315, 107, 40, 14);
    MakeLabel(this, 2251, 20, 130, 40, 8);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QString::number(IDC_PROGRESS));
    m_progress->setGeometry(Dlu(65, 128, 290, 12));
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    connect(pApply, &QPushButton::clicked, this, &CMaintainConfigDlg::OnBnClickedApplyReboot);
    connect(pReboot, &QPushButton::clicked, this, &CMaintainConfigDlg::OnBnClickedReboot);
    connect(pImport, &QPushButton::clicked, this, &CMaintainConfigDlg::OnBnClickedImport);
    connect(pExport, &QPushButton::clicked, this, &CMaintainConfigDlg::OnBnClickedExport);
    connect(pRestore, &QPushButton::clicked, this, &CMaintainConfigDlg::OnBnClickedRestore);
    connect(pBrowse, &QPushButton::clicked, this, &CMaintainConfigDlg::OnBnClickedBrowse);
    connect(pUpgrade, &QPushButton::clicked, this, &CMaintainConfigDlg::OnBnClickedUpgrade);
}

// The values are read when a timer is started, so a change during a run takes effect at the next
// SetTimer call.
void CMaintainConfigDlg::SetPeriods(int nProgressMs, int nVerifyMs, int nFirstWaitMs, int nWaitMs)
{
    m_nProgressMs = nProgressMs;
    m_nVerifyMs = nVerifyMs;
    m_nFirstWaitMs = nFirstWaitMs;
    m_nWaitMs = nWaitMs;
}

void CMaintainConfigDlg::ShowText(unsigned nId)
{
    m_pOwner->m_pMsgDlg->ShowMessage(ZoltText(nId), 2);
}

// The task sits in theApp, not in the page, and nKind 0 means that none runs. The busy text is
// shown here, so a caller only has to return.
bool CMaintainConfigDlg::TransferBusy()
{
    if (theApp.m_transferTask.nKind == 0)
        return false;
    m_pOwner->m_pMsgDlg->ShowMessageA(theApp.m_transferTask.strBusyText, 2);
    return true;
}

void CMaintainConfigDlg::ClearTransfer()
{
    theApp.m_transferTask = _FILE_TRANSFER_TASK{};
}

bool CMaintainConfigDlg::event(QEvent* pEvent)
{
    if (pEvent->type() == QEvent::Timer && m_timers.HandleTimerEvent(static_cast<QTimerEvent*>(pEvent)))
        return true;
    if (pEvent->type() == CPostedEvent::EventType()) {
        auto* pPosted = static_cast<CPostedEvent*>(pEvent);
        if (pPosted->Message() == WM_CFG_TRANSFER_STATUS) {
            OnTransferStatus(static_cast<int>(pPosted->WParam()));
            return true;
        }
        if (pPosted->Message() == WM_CFG_UPGRADE_SENT) {
            // The sender has just set the bar to 100; this reset comes through the event queue and
            // so runs after that handler has returned.
            m_progress->setValue(0);
            return true;
        }
    }
    return CConfigPage::event(pEvent);
}

// -------------------------------------------------------------- timed reboot

void CMaintainConfigDlg::OnReplyEvent(const CSDKEvent& ev)
{
    // A store reply (3025) carries a verdict, a read reply (3020) the settings. The settings are
    // dropped when the window's current store code is not 3025, so a late answer does not count
    // for another page.
    const int nCode = ReplyCode(ev.nCode);
    if (nCode == 3025)
        ShowStoreResult(ev.nCode);
    else if (nCode == 3020 && !ReplyFailed(ev.nCode) && CurrentSetCode(m_pOwner) == 3025)
        OnTimedRebootReply(ev.strData);
}

void CMaintainConfigDlg::OnTimedRebootReply(const std::string& strXml)
{
    ZoltTrace(strXml + "\n");
    TiXmlDocument doc;
    const TiXmlElement* pRoot = ParseReply(doc, strXml);
    if (!pRoot || pRoot->FirstChild())
        return;
    for (const TiXmlAttribute* a = pRoot->FirstAttribute(); a; a = a->Next()) {
        const std::string strName = a->Name();
        const int n = std::atoi(a->Value());
        if (strName == "Enable") {
            if (n == 0)
                m_cmbDay->setCurrentIndex(8);
        } else if (strName == "Day") {
            // The reverse of DAY_VALUE: 8 goes to entry 0, 0 to entry 8, and 1 to 7 to the entry
            // of the same number. Other values, such as 9, leave the list alone.
            if (n == 8)
                m_cmbDay->setCurrentIndex(0);
            else if (n == 0)
                m_cmbDay->setCurrentIndex(8);
            else if (n >= 1 && n <= 7)
                m_cmbDay->setCurrentIndex(n);
        } else if (strName == "Time") {
            // Both numbers must be read and be in range before the edit changes: "7:05" gives
            // 07:05, while "24:00" and "0730" are ignored.
            int h = -1, m = -1;
            if (std::sscanf(a->Value(), "%d:%d", &h, &m) == 2 && h >= 0 && h <= 23 && m >= 0 && m <= 59)
                m_tmReboot->setTime(QTime(h, m));
        }
    }
}

void CMaintainConfigDlg::OnBnClickedApplyReboot()
{
    const int nHandle = m_pOwner->m_nLoginHandle;
    if (nHandle <= 0)
        return ShowText(1301);
    // Qt reports -1 when nothing is selected; the clamp keeps the index inside the nine-entry
    // tables.
    const int nIndex = std::clamp(m_cmbDay->currentIndex(), 0, 8);
    const std::string strText = "<REQUEST_PARAM\r\nEnable=\"" + std::to_string(DAY_ENABLE[nIndex]) + "\"\r\nDay=\"" +
                                std::to_string(DAY_VALUE[nIndex]) + "\"\r\nTime=\"" +
                                m_tmReboot->time().toString("HH:mm").toStdString() + "\"\r\n/>";
    SetPending(m_pOwner, 3025, nHandle);
    // The recorder's verdict follows as a reply: the settings texts.
    if (IP_NET_DVR_SystemControl(nHandle, 3025, 0, strText.c_str()) != 0)
        ShowText(1132);
}

void CMaintainConfigDlg::OnBnClickedReboot()
{
    const int nHandle = m_pOwner->m_nLoginHandle;
    if (nHandle <= 0)
        return ShowText(1301);
    if (!ZoltAsk(this, ZoltText(1456)))
        return;
    ShowText(IP_NET_DVR_SystemControl(nHandle, 3010, 0, "") == 0 ? 1362 : 1363);
}

void CMaintainConfigDlg::OnBnClickedRestore()
{
    if (TransferBusy())
        return;
    CDevInfo* pDev = m_pOwner->m_pCurDevInfo;
    if (!pDev || pDev->nLoginHandle <= 0)
        return ShowText(1301);
    if (!ZoltAsk(this, ZoltText(1457)))
        return;
    // The reboot follows only a restore that returned 0; a failure ends here and sends no reboot.
    if (IP_NET_DVR_RestoreConfig(pDev->nLoginHandle) != 0)
        return ShowText(1359);
    IP_NET_DVR_RebootDVR(pDev->nLoginHandle);
    ShowText(1358);
}

// ------------------------------------------------- configuration file

void CMaintainConfigDlg::OnBnClickedImport()
{
    if (TransferBusy())
        return;
    CDevInfo* pDev = m_pOwner->m_pCurDevInfo;
    if (!pDev || pDev->nLoginHandle <= 0)
        return ShowText(1301);
    const QString strPath = m_fnChoose(CHOOSE_IMPORT_FILE);
    if (strPath.isEmpty())
        return;
    // With an error code argument is_regular_file does not throw: a missing path gives false and
    // ends in the message.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(strPath.toStdString(), ec))
        return ShowText(1321);
    if (IP_NET_DVR_SetConfigFile(pDev->nLoginHandle, strPath.toStdString().c_str()) != 0)
        return ShowText(1322);
    m_nTransferKind = 1;
    m_pTransferDev = pDev;
    // The task is claimed after the library has taken the file, so a refused call leaves nothing
    // to undo. It stays claimed until NotifyTransferStatus gets a status from 14 to 17 for the
    // same handle.
    theApp.m_transferTask.nKind = 1;
    theApp.m_transferTask.nLoginHandle = pDev->nLoginHandle;
    theApp.m_transferTask.strDevIp = pDev->szIp;
    theApp.m_transferTask.strBusyText = pDev->szIp + ZoltText(1383).toStdString();
}

void CMaintainConfigDlg::OnBnClickedExport()
{
    if (TransferBusy())
        return;
    CDevInfo* pDev = m_pOwner->m_pCurDevInfo;
    if (!pDev || pDev->nLoginHandle <= 0)
        return ShowText(1301);
    const QString strFolder = m_fnChoose(CHOOSE_EXPORT_FOLDER);
    if (strFolder.isEmpty())
        return;
    const std::string strPath = strFolder.toStdString() + "/Yolp.cfg";
    // The folder dialog runs an event loop of its own and the login can change while it is open,
    // so the handle is looked at again.
    if (pDev->nLoginHandle > 0) {
        if (IP_NET_DVR_GetConfigFile(pDev->nLoginHandle, strPath.c_str()) != 0)
            m_pOwner->m_pMsgDlg->ShowMessage(ZoltText(1330) + QString::fromStdString(strPath), 2);
        else
            ShowText(1458);
    }
    ClearTransfer();
}

// ------------------------------------------------------------- upgrade

void CMaintainConfigDlg::OnBnClickedBrowse()
{
    const QString strPath = m_fnChoose(CHOOSE_FIRMWARE);
    if (!strPath.isEmpty())
        m_editFile->setText(strPath);
}

void CMaintainConfigDlg::OnBnClickedUpgrade()
{
    // The shared task is not claimed until StartUpgrade, so between the click and the version
    // answer it is m_nVersionWait that turns away a second click.
    if (TransferBusy() || m_nVersionWait != 0)
        return;
    m_pTransferDev = m_pOwner->m_pCurDevInfo;
    if (!m_pTransferDev || m_pTransferDev->nLoginHandle <= 0)
        return ShowText(1301);
    m_strUpgradePath = m_editFile->text().toStdString();
    if (m_strUpgradePath.empty())
        return ShowText(1302);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(m_strUpgradePath, ec))
        return ShowText(1303);
    // The version before the upgrade, to tell afterwards whether it took.
    m_nVersionWait = 1;
    m_strOldVersion.clear();
    if (IP_NET_DVR_SystemControl(m_pTransferDev->nLoginHandle, 3000, 0, "RESPONSE_PARAM") != 0) {
        // The wait state was set before the request because OnVersionReply drops an answer that is
        // not awaited. A failed request has to take it back, or the button would stay dead: no
        // timer has been started to clear it.
        m_nVersionWait = 0;
        return ShowText(1305);
    }
    m_timers.SetTimer(TIMER_VERSION_WAIT, m_nFirstWaitMs);
}

// Serves both version answers. Taking the wait state with exchange closes the wait at once, so a
// second answer is ignored, and stopping the wait timer keeps OnTimer from treating the answer as
// missing.
void CMaintainConfigDlg::OnVersionReply(const std::string& strXml)
{
    if (m_nVersionWait == 0)
        return;
    const int nWait = std::exchange(m_nVersionWait, 0);
    m_timers.KillTimer(TIMER_VERSION_WAIT);
    if (nWait == 1) {
        m_strOldVersion = SoftwareVersionOf(strXml);
        StartUpgrade();
        return;
    }
    // The first answer after the upgrade settles the check, whichever way it goes. With 1.0 stored
    // before, 1.1 gives text 1336; 1.0 again, or an answer without a version, gives 1337.
    m_timers.KillTimer(TIMER_UPGRADE_VERIFY);
    m_strNewVersion = SoftwareVersionOf(strXml);
    // Only the software version tells: a change elsewhere in the answer does not.
    const bool bChanged = !m_strNewVersion.empty() && m_strNewVersion != m_strOldVersion;
    ShowText(bChanged ? 1336 : 1337);
    m_progress->setValue(0);
}

void CMaintainConfigDlg::StartUpgrade()
{
    // The user may have switched recorder or lost the login while the version was awaited, so the
    // target is tested again before the firmware goes out.
    if (!m_pTransferDev || m_pTransferDev != m_pOwner->m_pCurDevInfo || m_pTransferDev->nLoginHandle <= 0)
        return ShowText(1301);
    const int nHandle = m_pTransferDev->nLoginHandle;
    if (IP_NET_DVR_Upgrade(nHandle, m_strUpgradePath.c_str()) != 0)
        return ShowText(1308);
    ShowText(1307);
    m_nTransferKind = 2;
    // The two kinds count differently: an upgrade is 3 in the shared task but 2 in
    // m_nTransferKind.
    theApp.m_transferTask.nKind = 3;
    theApp.m_transferTask.nLoginHandle = nHandle;
    theApp.m_transferTask.strDevIp = m_pTransferDev->szIp;
    theApp.m_transferTask.strBusyText = m_pTransferDev->szIp + ZoltText(1382).toStdString();
    m_nUpgradeHandle = nHandle;
    m_progress->setValue(0);
    m_timers.SetTimer(TIMER_UPGRADE_PROGRESS, m_nProgressMs);
}

void CMaintainConfigDlg::OnTimer(unsigned nId)
{
    switch (nId) {
    case TIMER_UPGRADE_PROGRESS: {
        // A handle of 0 means that the upload was ended elsewhere, by NotifyTransferStatus or
        // OnTransferStatus.
        if (m_nUpgradeHandle == 0) {
            m_timers.KillTimer(TIMER_UPGRADE_PROGRESS);
            return;
        }
        const int p = IP_NET_DVR_GetUpgradeProgress(m_nUpgradeHandle);
        // A negative answer is no progress value; the bar stays and the next tick asks again.
        if (p < 0)
            return;
        if (p < 100) {
            m_progress->setValue(p);
            return;
        }
        // Done, also when the first answer already says 100.
        m_progress->setValue(100);
        // The poll ends here but m_nUpgradeHandle stays set: OnTransferStatus needs it to see that
        // status 14 belongs to an upgrade and to start the check.
        m_timers.KillTimer(TIMER_UPGRADE_PROGRESS);
        PostToWindow(this, WM_CFG_UPGRADE_SENT);
        return;
    }
    case TIMER_UPGRADE_VERIFY: VerifyTick(); return;
    case TIMER_VERSION_WAIT: {
        m_timers.KillTimer(TIMER_VERSION_WAIT);
        // Clearing the wait is what lets VerifyTick send its next request. In state 1 no old
        // version came, so the upgrade is not started and the user is told.
        const int nWait = std::exchange(m_nVersionWait, 0);
        if (nWait == 1)
            ShowText(1306);
        // A check tick that got no answer: the next tick asks again.
        return;
    }
    default: return;
    }
}

void CMaintainConfigDlg::VerifyTick()
{
    if (m_nVersionWait != 0)
        return; // the tick before still waits for its answer
    // With the default tick of 3000 ms about 100 ticks fit into the 300000 ms. The limit covers
    // failed logins as well as lost answers.
    if (m_fnClock() - m_nCheckStart > UPGRADE_TIMEOUT_MS) {
        m_timers.KillTimer(TIMER_UPGRADE_VERIFY);
        ShowText(1338);
        return;
    }
    if (!m_bRelogged) {
        if (!m_pTransferDev)
            return;
        // The handle from before the upgrade is cleared first, so the test after Relogin cannot
        // pass on the old value. A failed login waits for the next tick; after a good one
        // m_bRelogged keeps later ticks from logging in again.
        m_pTransferDev->nLoginHandle = 0;
        if (m_pOwner->Relogin(m_pTransferDev) < 1 || m_pTransferDev->nLoginHandle < 1)
            return;
        m_bRelogged = true;
    }
    CDevInfo* pCur = m_pOwner->m_pCurDevInfo;
    if (!pCur)
        return;
    m_nVersionWait = 2;
    // A request that fails needs no handling here: no answer comes, and the wait timer clears
    // state 2 for the next tick.
    IP_NET_DVR_SystemControl(pCur->nLoginHandle, 3000, 0, "RESPONSE_PARAM");
    m_timers.SetTimer(TIMER_VERSION_WAIT, m_nWaitMs);
}

// Posts the status instead of handling it, so OnTransferStatus runs from the event loop, after the
// task has been cleared below. Types outside 14 to 17 must not get through, as the type becomes an
// array index there.
int CMaintainConfigDlg::NotifyTransferStatus(int nHandle, int nType)
{
    if (nType < 14 || nType > 17)
        return 0;
    PostToWindow(this, WM_CFG_TRANSFER_STATUS, static_cast<intptr_t>(nType), intptr_t{0});
    if (nHandle == theApp.m_transferTask.nLoginHandle && theApp.m_transferTask.nKind != 0) {
        // An upload that broke off ends the progress poll too.
        if (nType == 15 && m_nUpgradeHandle == nHandle) {
            m_timers.KillTimer(TIMER_UPGRADE_PROGRESS);
            m_nUpgradeHandle = 0;
            m_progress->setValue(0);
        }
        ClearTransfer();
    }
    return 0;
}

void CMaintainConfigDlg::OnTransferStatus(int nType)
{
    static const unsigned TEXTS[4] = {1334, 1335, 1333, 1332};
    // Status 14 gives text 1334, 15 gives 1335, 16 gives 1333 and 17 gives 1332.
    ShowText(TEXTS[nType - 14]);
    if (nType != 14)
        return;
    // The check runs also when the page is not shown: the upgrade ends either way.
    m_nCheckStart = m_fnClock();
    m_bRelogged = false;
    // Status 14 can also end an import, which has no version check; the kind and the handle tell
    // an upgrade apart.
    if (m_nTransferKind == 2 && m_nUpgradeHandle != 0) {
        // The upload is complete whatever the last poll saw.
        if (m_timers.KillTimer(TIMER_UPGRADE_PROGRESS)) {
            m_progress->setValue(100);
            PostToWindow(this, WM_CFG_UPGRADE_SENT);
        }
        m_nUpgradeHandle = 0;
        m_timers.SetTimer(TIMER_UPGRADE_VERIFY, m_nVerifyMs);
    }
}

int CMaintainConfigDlg::ParseSoftwareVersion(const char* pszSource, std::string* pDest)
{
    if (!pszSource || !pDest)
        return -1;
    const char* p = std::strstr(pszSource, "SoftwareVersion");
    if (!p)
        return -2;
    *pDest = std::string(p).substr(0, 127);
    return 0;
}

// Both versions go through the same 127-byte cut, so they compare like for like. A reply that
// cannot be parsed counts as one without a version.
std::string CMaintainConfigDlg::SoftwareVersionOf(const std::string& strXml)
{
    TiXmlDocument doc;
    const TiXmlElement* pRoot = ParseReply(doc, strXml);
    const char* p = pRoot ? pRoot->Attribute("SoftwareVersion") : nullptr;
    return p ? std::string(p).substr(0, 127) : std::string();
}
