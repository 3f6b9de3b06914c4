// The maintenance page's file transfers: firmware and configuration uploads
// to the checked devices, configuration downloads from them, their progress
// in the status column, the device's upgrade result and the control's file
// events.
#include "admin/CSettingMaintDlg.h"

#include "admin/MaintRules.h"
#include "controls/CReportCtrl.h"
#include "controls/StringTable.h"
#include "devices/conn/CTravikCtrl.h"
#include "devices/conn/CTravikEvents.h"
#include "foundation/Log.h"

#include <QFileDialog>
#include <QLineEdit>

#include <algorithm>
#include <filesystem>
#include <set>

namespace {

constexpr unsigned IDS_SELECTED_PATH = 776;
constexpr unsigned IDS_NO_FIRMWARE_FILE = 822;
constexpr unsigned IDS_NO_CONFIG_FILE = 830;
constexpr unsigned IDS_NO_SAVE_PATH = 831;
constexpr unsigned IDS_NO_ROW = 922;
constexpr unsigned IDS_FILE_REFUSED = 965;
// The path on the device itself, the same for each device a download asks, so only the local file
// name differs between rows.
constexpr const char* DEVICE_CONFIG_PATH = "/mnt/nand/config.xml";

// The widget must be one of the page's line edits, since the cast is unchecked. Trimming makes a
// field of blanks count as empty in the path checks below.
QString EditText(QWidget* p)
{
    return static_cast<QLineEdit*>(p)->text().trimmed();
}

} // namespace

// Each kind has its own timer id, so one kind can stop polling while another goes on. The 0 is
// reached only by a value outside the enum.
unsigned CSettingMaintDlg::TimerOf(ETransfer eKind) const
{
    switch (eKind) {
    case ETransfer::Firmware: return TIMER_FIRMWARE;
    case ETransfer::ConfigUpload: return TIMER_CFG_UPLOAD;
    case ETransfer::ConfigDownload: return TIMER_CFG_DOWNLOAD;
    }
    return 0;
}

// Tells whether a row's state belongs to a running transfer of the given kind. Upgrading counts as
// active for firmware although its file has been sent, so m_bUpgrading stays set while the device
// installs it. The finished and failed states belong to no kind, which is how a row drops out of
// the counts.
bool CSettingMaintDlg::IsActive(ERowState e, ETransfer eKind)
{
    switch (eKind) {
    case ETransfer::Firmware:
        return e == ERowState::FirmwareStarted || e == ERowState::FirmwareProgress || e == ERowState::Upgrading;
    case ETransfer::ConfigUpload:
        return e == ERowState::ConfigUploadStarted || e == ERowState::ConfigUploadProgress;
    case ETransfer::ConfigDownload:
        return e == ERowState::DownloadStarted || e == ERowState::DownloadProgress;
    }
    return false;
}

// Counts from the row states on each call, so the busy flags and timers derived from it follow
// what the rows really show.
int CSettingMaintDlg::RowsActive(ETransfer eKind) const
{
    int n = 0;
    for (const auto& [lId, row] : m_mapRows)
        n += IsActive(row.eState, eKind);
    return n;
}

// Leaves the busy flags and row states alone. A caller that goes on must set the timers again for
// the kinds that still have active rows, as both start routines do after their loop.
void CSettingMaintDlg::StopProgressTimers()
{
    for (unsigned nId : {TIMER_FIRMWARE, TIMER_CFG_UPLOAD, TIMER_CFG_DOWNLOAD})
        m_timers.KillTimer(nId);
}

// ---- browse buttons ---------------------------------------------------------------

void CSettingMaintDlg::OnBnClickedBtnBrowseFirmware()
{
    const QString str = QFileDialog::getOpenFileName(this, QString(), EditText(Ctrl(IDC_EDIT_FIRMWARE)),
                                                     QStringLiteral("File(*.bin);;All Files(*)"));
    // A cancelled dialog returns an empty string, and the path entered before is then kept.
    if (!str.isEmpty())
        static_cast<QLineEdit*>(Ctrl(IDC_EDIT_FIRMWARE))->setText(str);
}

void CSettingMaintDlg::OnBnClickedBtnBrowseConfig()
{
    const QString str = QFileDialog::getOpenFileName(this, QString(), EditText(Ctrl(IDC_EDIT_CONFIG)),
                                                     QStringLiteral("File(*.xml);;All Files(*)"));
    if (!str.isEmpty())
        static_cast<QLineEdit*>(Ctrl(IDC_EDIT_CONFIG))->setText(str);
}

void CSettingMaintDlg::OnBnClickedBtnBrowseFolder()
{
    const QString str = QFileDialog::getExistingDirectory(this, ResText(IDS_SELECTED_PATH),
                                                          EditText(Ctrl(IDC_EDIT_FOLDER)));
    if (!str.isEmpty())
        static_cast<QLineEdit*>(Ctrl(IDC_EDIT_FOLDER))->setText(str);
}

// ---- starting transfers -----------------------------------------------------------

void CSettingMaintDlg::OnBnClickedBtnUpgrade()
{
    if (EditText(Ctrl(IDC_EDIT_FIRMWARE)).isEmpty())
        return ShowMsg(IDS_NO_FIRMWARE_FILE);
    // The right is tested first, and without it BusyGuard isn't called at all. Both come after the
    // path check, so an empty field is reported before either refusal.
    if (!HasAdvancedRight() || BusyGuard(true))
        return;
    StartUploads(ETransfer::Firmware);
}

void CSettingMaintDlg::OnBnClickedBtnUploadCnf()
{
    if (EditText(Ctrl(IDC_EDIT_CONFIG)).isEmpty())
        return ShowMsg(IDS_NO_CONFIG_FILE);
    if (!HasAdvancedRight() || BusyGuard(true))
        return;
    StartUploads(ETransfer::ConfigUpload);
}

// Starts one kind of upload on the checked rows, one after the other, and ends at the first
// refusal. With three checked rows of which the second is refused, row one is started, row two is
// marked failed, row three keeps its old state, nStarted is 1 and the busy flag is set.
void CSettingMaintDlg::StartUploads(ETransfer eKind)
{
    const bool bFirmware = eKind == ETransfer::Firmware;
    const std::string strPath = EditText(Ctrl(bFirmware ? IDC_EDIT_FIRMWARE : IDC_EDIT_CONFIG)).toStdString();
    StopProgressTimers();
    int nStarted = 0;
    bool bAnyDevice = false;
    for (int nRow : CheckedRows()) {
        const SDevRef dev = DevOfRow(nRow);
        // A checked row whose device can't be found is passed over and doesn't count as a device,
        // so a selection of nothing but such rows ends in the same message as no selection.
        if (!dev.bFound)
            continue;
        bAnyDevice = true;
        if (bFirmware)
            WriteLog(LOG_TRACE, "CSettingMaintDlg::OnBnClickedBtnUpgrade: DevName=%s, begin upload upgrade file.",
                     dev.strDevName.c_str());
        else
            WriteLog(LOG_TRACE, "CSettingMaintDlg::OnBnClickedBtnUploadCnf(): DevName=%s, begin upload config file.",
                     dev.strDevName.c_str());
        // The second argument tells the control what is sent: 1 for firmware, 0 for a
        // configuration file. A device without a control gives -1 and takes the same path as a
        // refusal.
        const long ret = dev.pCtrl ? dev.pCtrl->UploadFile(dev.lTravikId, bFirmware ? 1 : 0, strPath) : -1;
        if (ret != 0) {
            // The rows started so far stay followed; this one failed; the
            // rest are left alone.
            if (bFirmware)
                WriteLog(LOG_TRACE, "CSettingMaintDlg: Upload file failed. ret=%ld", ret);
            else
                WriteLog(LOG_TRACE, "CSettingMaintDlg::OnBnClickedBtnUploadCnf(): Upload config file failed. ret=%ld",
                         ret);
            SetRowState(nRow, bFirmware ? ERowState::UploadFailed : ERowState::ConfigUploadFailed);
            ShowMsg(IDS_FILE_REFUSED);
            break;
        }
        SetRowState(nRow, bFirmware ? ERowState::FirmwareStarted : ERowState::ConfigUploadStarted);
        ++nStarted;
    }
    // Every transfer still running keeps its timer.
    for (ETransfer e : {ETransfer::Firmware, ETransfer::ConfigUpload, ETransfer::ConfigDownload})
        if (RowsActive(e) > 0)
            m_timers.SetTimer(TimerOf(e), PROGRESS_PERIOD_MS);
    // The flag is only ever raised here; a click that started nothing leaves it as it was. When
    // the first device refused, neither branch runs, because its message has already been shown.
    if (nStarted > 0)
        (bFirmware ? m_bUpgrading : m_bUploadingCfg) = 1;
    else if (!bAnyDevice)
        ShowMsg(IDS_NO_ROW);
}

// Fetching a configuration changes nothing on the device, so unlike the uploads it doesn't ask for
// the advanced right.
void CSettingMaintDlg::OnBnClickedBtnDownload()
{
    const std::string strFolder = EditText(Ctrl(IDC_EDIT_FOLDER)).toStdString();
    std::error_code ec;
    // The overload with an error code returns false for a path that can't be examined instead of
    // throwing, so a missing or unreadable folder gets the same message as an empty field.
    if (strFolder.empty() || !std::filesystem::is_directory(strFolder, ec))
        return ShowMsg(IDS_NO_SAVE_PATH);
    if (BusyGuard(true))
        return;
    StopProgressTimers();
    // Shared by the rows of one click and empty at the start of each, so it knows nothing of files
    // that an earlier download left in the folder.
    std::set<std::string> taken;
    int nStarted = 0;
    bool bAnyDevice = false;
    for (int nRow : CheckedRows()) {
        const SDevRef dev = DevOfRow(nRow);
        if (!dev.bFound)
            continue;
        bAnyDevice = true;
        // The device's name becomes one file name inside the chosen folder.
        const std::string strLocal =
            (std::filesystem::path(strFolder) / maint::ConfigFileName(dev.strDevName, taken)).string();
        WriteLog(LOG_TRACE, "CSettingMaintDlg::OnBnClickedBtnDownload: DevName=%s, begin download config file.",
                 dev.strDevName.c_str());
        const long ret = dev.pCtrl ? dev.pCtrl->DownloadFile(dev.lTravikId, 0, DEVICE_CONFIG_PATH, strLocal) : -1;
        // A refusal marks only its own row and the loop goes on, where StartUploads would stop. No
        // message is shown, so the status column is the only sign of it.
        if (ret != 0) {
            WriteLog(LOG_TRACE, "CSettingMaintDlg::OnBnClickedBtnDownload: DevName=%s, download refused. ret=%ld",
                     dev.strDevName.c_str(), ret);
            SetRowState(nRow, ERowState::DownloadFailed);
            continue;
        }
        SetRowState(nRow, ERowState::DownloadStarted);
        ++nStarted;
    }
    // A firmware row in Upgrading counts as active and gets its timer set here too; the next
    // firmware TickTransfer stops it again through StopIdleTimers.
    for (ETransfer e : {ETransfer::Firmware, ETransfer::ConfigUpload, ETransfer::ConfigDownload})
        if (RowsActive(e) > 0)
            m_timers.SetTimer(TimerOf(e), PROGRESS_PERIOD_MS);
    if (nStarted > 0)
        m_bDownloadingCfg = 1;
    else if (!bAnyDevice)
        ShowMsg(IDS_NO_ROW);
}

// ---- progress -------------------------------------------------------------------------

void CSettingMaintDlg::TickTransfer(ETransfer eKind)
{
    const bool bDownload = eKind == ETransfer::ConfigDownload;
    for (int nRow = 0; nRow < m_pList->GetItemCount(); ++nRow) {
        const ERowState e = RowState(nRow);
        // An Upgrading row is active but has no position left to follow; reading one could turn it
        // into UploadFailed after its file went through.
        if (!IsActive(e, eKind) || e == ERowState::Upgrading)
            continue;
        const SDevRef dev = DevOfRow(nRow);
        // Without a device or control there is no position to read; the row keeps its state and
        // still counts as active.
        if (!dev.bFound || !dev.pCtrl)
            continue;
        const long nPos = bDownload ? dev.pCtrl->GetDownloadPos(dev.lTravikId) : dev.pCtrl->GetUploadPos(dev.lTravikId);
        // 100 ends a configuration transfer, but for firmware only the sending. 0 to 99 is
        // progress and -1 is failure; any other value leaves the row as it is until the next tick.
        if (nPos == 100) {
            SetRowState(nRow, eKind == ETransfer::Firmware       ? ERowState::Upgrading
                              : eKind == ETransfer::ConfigUpload ? ERowState::ConfigUploaded
                                                                 : ERowState::Downloaded);
        } else if (nPos >= 0 && nPos < 100) {
            SetRowState(nRow,
                        eKind == ETransfer::Firmware       ? ERowState::FirmwareProgress
                        : eKind == ETransfer::ConfigUpload ? ERowState::ConfigUploadProgress
                                                           : ERowState::DownloadProgress,
                        static_cast<int>(nPos));
        } else if (nPos == -1) {
            SetRowState(nRow, eKind == ETransfer::Firmware       ? ERowState::UploadFailed
                              : eKind == ETransfer::ConfigUpload ? ERowState::ConfigUploadFailed
                                                                 : ERowState::DownloadFailed);
        }
    }
    const int bBusy = RowsActive(eKind) > 0;
    switch (eKind) {
    case ETransfer::Firmware: m_bUpgrading = bBusy; break;
    case ETransfer::ConfigUpload: m_bUploadingCfg = bBusy; break;
    case ETransfer::ConfigDownload: m_bDownloadingCfg = bBusy; break;
    }
    StopIdleTimers();
}

// Must run after the row states are set, since it decides from them alone. Firmware is tested by
// its two sending states instead of RowsActive, which would also count Upgrading.
void CSettingMaintDlg::StopIdleTimers()
{
    // A row waiting for its device's upgrade result needs no polling.
    const bool bFirmware = std::any_of(m_mapRows.begin(), m_mapRows.end(), [](const auto& r) {
        return r.second.eState == ERowState::FirmwareStarted || r.second.eState == ERowState::FirmwareProgress;
    });
    if (!bFirmware)
        m_timers.KillTimer(TIMER_FIRMWARE);
    if (RowsActive(ETransfer::ConfigUpload) == 0)
        m_timers.KillTimer(TIMER_CFG_UPLOAD);
    if (RowsActive(ETransfer::ConfigDownload) == 0)
        m_timers.KillTimer(TIMER_CFG_DOWNLOAD);
}

// ---- events ----------------------------------------------------------------------------

int CSettingMaintDlg::OnFileStatus(long lTravikId, long lType)
{
    const int nRow = FindRowByTravikId(static_cast<int32_t>(lTravikId));
    // The event is posted, so the row may have gone by the time it arrives.
    if (nRow < 0)
        return 0;
    const ERowState e = RowState(nRow);
    // Events and polling report the same transfers, and either may come first. Testing for an
    // active state makes the later one harmless: a row that a tick has already set to Downloaded
    // is no longer active, so a following done or failed event changes nothing.
    if (lType == AUX_STATUS_UPLOAD_FAILED) {
        // The failure of whatever upload this row runs, shown at once.
        if (e == ERowState::FirmwareStarted || e == ERowState::FirmwareProgress)
            SetRowState(nRow, ERowState::UploadFailed);
        else if (IsActive(e, ETransfer::ConfigUpload))
            SetRowState(nRow, ERowState::ConfigUploadFailed);
    } else if (lType == AUX_STATUS_DOWNLOAD_FAILED) {
        if (IsActive(e, ETransfer::ConfigDownload))
            SetRowState(nRow, ERowState::DownloadFailed);
    } else if (lType == AUX_STATUS_DOWNLOAD_DONE) {
        if (IsActive(e, ETransfer::ConfigDownload))
            SetRowState(nRow, ERowState::Downloaded);
    }
    // An upload failure doesn't say which kind of upload it meant, so the flags are recounted for
    // all three kinds, even when no row changed.
    m_bUpgrading = RowsActive(ETransfer::Firmware) > 0;
    m_bUploadingCfg = RowsActive(ETransfer::ConfigUpload) > 0;
    m_bDownloadingCfg = RowsActive(ETransfer::ConfigDownload) > 0;
    StopIdleTimers();
    return 0;
}

void CSettingMaintDlg::UpgradeResult(long lTravikId, bool bOk)
{
    const int nRow = FindRowByTravikId(static_cast<int32_t>(lTravikId));
    if (nRow < 0)
        return;
    if (bOk) {
        // The whole file arrived. The row shows "Upgrading..." until the
        // device restarts with the new firmware and its row is made again
        // from its version answer.
        WriteLog(LOG_TRACE, "CSettingMaintDlg: TravikId=%ld accepted the upgrade file.", lTravikId);
        const ERowState e = RowState(nRow);
        if (e == ERowState::FirmwareStarted || e == ERowState::FirmwareProgress) {
            SetRowState(nRow, ERowState::Upgrading);
            const SDevRef dev = DevOfRow(nRow);
            if (dev.bFound)
                m_mapUpgradeAccepted[dev.lTravikId] = dev.strDevId;
        }
        return;
    }
    WriteLog(LOG_TRACE, "CSettingMaintDlg: TravikId=%ld refused the upgrade.", lTravikId);
    // The refusal takes the row out of the active states, so the recount below clears m_bUpgrading
    // once no other row is sending or installing firmware.
    SetRowState(nRow, ERowState::UpgradeFailed);
    m_bUpgrading = RowsActive(ETransfer::Firmware) > 0;
    StopIdleTimers();
}
