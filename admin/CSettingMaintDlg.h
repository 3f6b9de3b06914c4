// CSettingMaintDlg: the configuration page's remote maintenance (dialog
// 215, sub-page 4).
//
// A list of the online devices that answered the version query (name,
// address, status, file-system version), one row per device connection
// (its TravikId; several devices may share an address). On the checked rows
// the operator restarts, restores factory settings, sets the clock to this
// workstation's time, sends a firmware or configuration file, or fetches
// each device's configuration file. For the device last clicked in the
// device tree the page shows its two memory cards and USB disk and formats
// or unmounts them.
//
// Every command is a "SYSTEM_CONTROL_MESSAGE" of the auxiliary control;
// answers and file events come from CTravikEvents as posted messages
// (devices/face/DevMessages.h). A row's state is kept as a value; its status
// text is only what the list shows, so the page behaves the same in every
// language. The current device is kept by its DevId and TravikId and looked
// up in g_lstDevInfo at each use.
//
// The destructive commands (restart, factory reset, format, unmount and the
// two uploads) need the advanced-operation right and restart and reset ask
// first.
//
// The page installs itself as the device subsystem's maintenance face
// (DevMaint()) and as the auxiliary sink's maintenance window for its life.
// UI thread only.
#pragma once

#include "compat/TimerMap.h"
#include "controls/CGdiManger.h"
#include "devices/face/DevFaces.h"

#include <QDialog>

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>

class CGdipButton;
class CPostedEvent;
class CReportCtrl;
class CResMsgDlg;
class CTGroupBox;
class CTransparentStatic;
class QCheckBox;
class QLineEdit;
struct _DEV_INFO;

class CSettingMaintDlg : public QDialog, public CDevMaintFace {
    Q_OBJECT
public:
    enum { IDD = 215 };
    enum {
        IDC_EDIT_FIRMWARE = 1048,
        IDC_EDIT_CONFIG = 1049,
        IDC_EDIT_FOLDER = 1050,
        IDC_STATUS = 1126,
        IDC_BTN_BROWSE_FIRMWARE = 1189,
        IDC_BTN_BROWSE_CONFIG = 1190,
        IDC_BTN_BROWSE_FOLDER = 1191,
        IDC_CHECK_ALL = 1225,
        IDC_BTN_USB_FORMAT = 1285,
        IDC_LIST = 1289,
        IDC_BTN_UPGRADE = 1291,
        IDC_GROUP_LIST = 1292,
        IDC_GROUP_UPGRADE = 1293,
        IDC_LABEL_FIRMWARE = 1294,
        IDC_BTN_RESTART = 1295,
        IDC_GROUP_RESTART = 1296,
        IDC_BTN_RESET = 1297,
        IDC_GROUP_CONFIG = 1298,
        IDC_LABEL_CONFIG = 1299,
        IDC_LABEL_FOLDER = 1300,
        IDC_BTN_SET_TIME = 1301,
        IDC_CHECK_INVERT = 1303,
        IDC_BTN_UPLOAD = 1307,
        IDC_BTN_DOWNLOAD = 1308,
        IDC_GROUP_SD1 = 1329,
        IDC_GROUP_SD2 = 1330,
        IDC_GROUP_USB = 1331,
        IDC_BTN_SD1_FORMAT = 1341,
        IDC_BTN_SD1_UNMOUNT = 1343,
        IDC_BTN_SD2_FORMAT = 1344,
        IDC_BTN_SD2_UNMOUNT = 1345,
        IDC_BTN_USB_UNMOUNT = 1346,
    };
    // Timers: firmware, configuration upload and download progress (1 s),
    // and the format or unmount time-out (300 s).
    enum { TIMER_FIRMWARE = 100, TIMER_CFG_UPLOAD = 200, TIMER_CFG_DOWNLOAD = 300, TIMER_STORAGE_WAIT = 400 };
    enum { PROGRESS_PERIOD_MS = 1000, STORAGE_WAIT_MS = 300000 };
    // A version answer that is empty or unreadable is asked again at most
    // this many times, this long apart.
    enum { VERSION_RETRIES = 3, VERSION_RETRY_MS = 2000 };

    // What a row is doing; the status column shows its text.
    enum class ERowState {
        Idle,
        Rebooting, // 923
        FirmwareStarted, // 823
        FirmwareProgress, // 824 (n%)
        Upgrading, // 825
        UploadFailed, // 826
        UpgradeFailed, // 868
        ConfigUploadStarted, // 832
        ConfigUploadProgress, // 833 (n%)
        ConfigUploaded, // 834
        ConfigUploadFailed, // 835
        DownloadStarted, // 836
        DownloadProgress, // 837 (n%)
        Downloaded, // 838
        DownloadFailed, // 839
        Upgraded, // back with its new firmware
    };
    enum class ETransfer { Firmware, ConfigUpload, ConfigDownload };

    // One storage box: its group, four labels and two buttons.
    struct SBoxIds {
        int nGroup, nTotal, nUsed, nFree, nPercent, nFormat, nUnmount;
        const char* pszDevName;
    };
    static const std::array<SBoxIds, 3> BOXES;

    explicit CSettingMaintDlg(QWidget* pParent = nullptr);
    ~CSettingMaintDlg() override;

    bool OnInitDialog();
    QWidget* Ctrl(int nId) const;
    CReportCtrl* List() const { return m_pList; }
    CResMsgDlg* MsgDlg() const { return m_pMsgDlg; }
    CTimerMap& Timers() { return m_timers; }

    // --- entry points of the other parts of the program
    // A device clicked in the tree while this sub-page is current.
    void ShowDevice(const _DEV_INFO* pDev);
    // The device's row shows its (new) name.
    void RenameDevice(const _DEV_INFO* pDev);
    // The device went offline or is deleted: its row goes. A row in the
    // middle of a transfer stays, marked failed, while its device exists.
    void RemoveDevice(const _DEV_INFO* pDev);
    // Row of a device connection, -1 when none.
    int FindRowByTravikId(int32_t lTravikId) const;
    // First row whose address column equals the text, -1 when none.
    int FindRowByIp(const std::string& strIp) const;

    // --- CDevMaintFace
    void RemoveFromMaintenance(const _DEV_INFO& dev) override { RemoveDevice(&dev); }
    void RenameInMaintenance(const _DEV_INFO& dev) override { RenameDevice(&dev); }
    QObject* MaintWindow() override { return this; }

    // --- buttons
    void OnBnClickedBtnRestart();
    void OnBnClickedBtnReset();
    void OnBnClickedBtnSetTime();
    void OnBnClickedBtnSelectAll();
    void OnBnClickedBtnInvert();
    void OnBnClickedBtnSd1Format() { FormatOrUnmount(0, true); }
    void OnBnClickedBtnSd1Uninstall() { FormatOrUnmount(0, false); }
    void OnBnClickedBtnSd2Format() { FormatOrUnmount(1, true); }
    void OnBnClickedBtnSd2Uninstall() { FormatOrUnmount(1, false); }
    void OnBnClickedBtnSd3Format() { FormatOrUnmount(2, true); }
    void OnBnClickedBtnSd3Uninstall() { FormatOrUnmount(2, false); }
    void OnBnClickedBtnBrowseFirmware();
    void OnBnClickedBtnBrowseConfig();
    void OnBnClickedBtnBrowseFolder();
    void OnBnClickedBtnUpgrade();
    void OnBnClickedBtnUploadCnf();
    void OnBnClickedBtnDownload();

    // --- message handlers (posted by the auxiliary sink)
    int OnAuxMaintResponse(CPostedEvent& ev);
    int OnFormatResponse(int nFlag, long lTravikId);
    int OnUnmountResponse(int nFlag, long lTravikId);
    int OnFileStatus(long lTravikId, long lType);
    void OnTimer(unsigned nId);

    // --- state, for tests
    int IsUpgrading() const { return m_bUpgrading; }
    int IsUploadingCfg() const { return m_bUploadingCfg; }
    int IsDownloadingCfg() const { return m_bDownloadingCfg; }
    int IsFormatting() const { return m_bFormatting; }
    int IsUnmounting() const { return m_bUnmounting; }
    ERowState RowState(int nRow) const;
    int32_t RowTravikId(int nRow) const;
    const std::string& CurrentDevId() const { return m_strCurDevId; }
    // The status text of a state (with the percentage for the progress ones).
    static QString StateText(ERowState eState, int nPercent);

protected:
    bool event(QEvent* pEvent) override;
    void timerEvent(QTimerEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;
    void paintEvent(QPaintEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;

private:
    struct SRow {
        std::string strDevId;
        ERowState eState = ERowState::Idle;
        int nPercent = 0;
    };
    // What a command needs of a device, copied under the list lock.
    struct SDevRef {
        bool bFound = false;
        std::string strDevId, strDevName, strIPAddr;
        int nOnline = 0;
        int32_t lTravikId = 0;
        class CTravikCtrl* pCtrl = nullptr;
    };

    void CreateControls();
    void LayoutControls();
    void ShowMsg(unsigned nStringId);
    void ShowMsgText(const QString& strText);
    // The device of a row / of a connection / the current one.
    SDevRef DevOfRow(int nRow) const;
    static SDevRef DevOfTravikId(long lTravikId, bool bOnlineOnly);
    SDevRef CurrentDev() const;
    static long Send(const SDevRef& dev, long lCode, const std::string& strBody);
    // Checked rows, in row order.
    std::vector<int> CheckedRows() const;
    void SetRowState(int nRow, ERowState eState, int nPercent = 0);
    int AddRow(const SDevRef& dev);
    // The refusals shared by the commands: the advanced right, and a
    // transfer that runs (bTransferTexts: 825 instead of 823 first).
    bool HasAdvancedRight();
    bool BusyGuard(bool bTransferTexts);

    // 10.102 answers
    void OnRestartDev(long lTravikId);
    void OnDispDevInfo(long lTravikId, const std::string& strBody);
    void OnStorageInfo(long lTravikId, const std::string& strBody);
    void AskVersionAgain(const SDevRef& dev);
    void AskStorage(const SDevRef& dev);
    void ResetStorageBoxes();
    void SetStatusLine(const QString& strText);
    void FormatOrUnmount(int nBox, bool bFormat);
    void EndStorageWait(bool bFormat, int nFlag);
    void SetStorageButtonsEnabled(bool bEnabled);

    // 10.103
    void StartUploads(ETransfer eKind);
    void TickTransfer(ETransfer eKind);
    void UpgradeResult(long lTravikId, bool bOk);
    static bool IsActive(ERowState e, ETransfer eKind);
    int RowsActive(ETransfer eKind) const;
    void StopProgressTimers();
    // Stops the progress timers that have no row left to follow.
    void StopIdleTimers();
    unsigned TimerOf(ETransfer eKind) const;

    CTimerMap m_timers;
    CGdiManger m_gdi;
    int m_bInited = 0;
    int m_bUpgrading = 0;
    int m_bUploadingCfg = 0;
    int m_bDownloadingCfg = 0;
    int m_bFormatting = 0;
    int m_bUnmounting = 0;
    CResMsgDlg* m_pMsgDlg = nullptr;
    // The device last clicked in the tree (empty: none).
    std::string m_strCurDevId;
    int32_t m_lCurTravikId = 0;
    // The connection a format or unmount waits for.
    int32_t m_lStorageWaitId = 0;
    CReportCtrl* m_pList = nullptr;
    std::map<int32_t, SRow> m_mapRows; // by TravikId (the row's item data)
    std::map<int32_t, int> m_mapVersionRetries;
    // Devices that took their firmware and restart with it (connection id ->
    // DevId): their first version answer ends the upgrade.
    std::map<int32_t, std::string> m_mapUpgradeAccepted;
    std::map<int, QWidget*> m_mapCtrl;
};
