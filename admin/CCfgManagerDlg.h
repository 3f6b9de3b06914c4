// CCfgManagerDlg: the configuration page of the main window (dialog 324).
//
// It owns every configuration pane and switches between five sub-pages:
// devices, users, records, remote configuration and remote maintenance.
// The tool bar (CConfigToolDlg) runs across the top, a 220-pixel list
// stands at the left (the device list, or the user list on the users
// sub-page) and the chosen sub-page fills the rest. The page also carries
// the button that switches the built-in "Default Strategy" record scheme and
// the one that opens the record-scheme details.
//
// The maintenance sub-page is CSettingMaintDlg, the users sub-page
// CUserListDlg with CSettingUserInfoDlg, the remote configuration sub-page
// CDlgRemoteConfig. The record details page belongs to the recording
// subsystem; until it is installed with SetPane() the page shows an empty
// pane in its place.
//
// The page is created once by the main window and lives until it closes.
// UI thread only; the default-record button takes g_csDevInfo while it
// changes the record schemes, which the recording engine reads.
#pragma once

#include "controls/CGdiManger.h"
#include "shell/CConfigPage.h"

#include <QRect>

class CConfigToolDlg;
class CDeviceListDlg;
class CGdipButton;
class CSettingDevInfoDlg;
class QWidget;


class CCfgManagerDlg : public CConfigPage {
    Q_OBJECT
public:
    enum { IDD = 324 };
    enum { IDC_BTN_DEFAULT_REC = 1297, IDC_BTN_REC_DETAIL = 1298, IDC_BTN_DISK_STATUS = 1487 };
    // Template ids of the sub-page panes (their objectName).
    enum {
        IDD_USER_LIST = 142,
        IDD_USER_INFO = 144,
        IDD_DEV_INFO = 145,
        IDD_RECORD = 146,
        IDD_MAINT = 215,
        IDD_REMOTE_CONFIG = 340,
    };
    enum class EPane { UserList, UserInfo, Record, RemoteConfig, Maintenance };
    enum { TOOLBAR_HEIGHT = 40, LIST_WIDTH = 220, PANE_LEFT = 225 };

    CCfgManagerDlg(const QRect& rcPage, QWidget* pParent);
    ~CCfgManagerDlg() override;

    bool OnInitDialog();

    // --- CConfigPage
    void SetPageRect(const QRect& rc) override { m_rcPage = rc; }
    void Layout() override;
    void SetPageShown(int bOnOtherScreen) override { m_bOnOtherScreen = bOnOtherScreen; }
    void SetScreen(int nScreen) override { m_nScreen = nScreen; }
    void ResizeForScreen(bool bFullScreen) override;
    void ShowDevicePage() override;
    void ShowUserPage() override;
    void ShowRecordPage() override;
    void ShowRemoteConfigPage() override;
    void ShowMaintenancePage() override;
    // A device clicked in the tree on the maintenance sub-page.
    void ShowMaintenanceDevice(const _DEV_INFO* pDev) override;
    void StopDeviceSearch() override;
    void CloseRemoteSession() override;
    // A device clicked in the tree on the remote configuration sub-page.
    void ShowRemoteConfigDevice(const _DEV_INFO* pDev) override;
    void PrepareAddDevice(const _DEV_GROUP_INFO* pGroup) override;
    void DisplayDevInfo(const _DEV_INFO* pDev) override;
    void DisplayVssInfo(const std::string& strName) override;
    void ClearDevInfo() override;
    void SetRecordButtonOn(bool bOn) override;

    // --- buttons
    void OnBnClickedBtnDefaultRec();
    void OnBnClickedBtnRecDetail();
    // The "Default Strategy" scheme: 1 on, 0 off, -1 missing.
    static int DefaultSchemeState();

    // Replaces the empty pane of another subsystem's sub-page (the page
    // takes ownership and deletes the pane it replaces).
    void SetPane(EPane ePane, QWidget* pPane);

    // --- state, for the main window and tests
    CConfigToolDlg* ConfigTool() const { return m_pConfigTool; }
    CDeviceListDlg* DevList() const { return m_pDevList; }
    CSettingDevInfoDlg* DevInfoPage() const { return m_pDevInfo; }
    QWidget* Pane(EPane ePane) const;
    CGdipButton* DefaultRecButton() const { return m_pBtnDefaultRec; }
    CGdipButton* RecDetailButton() const { return m_pBtnRecDetail; }
    const QRect& PageRect() const { return m_rcPage; }
    const QRect& PanesRect() const { return m_rcPages; }
    int IsOnOtherScreen() const { return m_bOnOtherScreen; }
    int Screen() const { return m_nScreen; }

protected:
    void paintEvent(QPaintEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;

private:
    // Places the children in a W x H page; the record details page starts
    // nRecordTop pixels down.
    void LayoutIn(int W, int H, int nRecordTop);
    // Hides every pane but the list and the sub-page that stay.
    void HideAllBut(std::initializer_list<QWidget*> keep);
    // Makes nSubPage current and ends the running work of the one left;
    // false before the page is set up.
    bool EnterSubPage(int nSubPage, int* pPrevious);

    CConfigToolDlg* m_pConfigTool = nullptr;
    CDeviceListDlg* m_pDevList = nullptr;
    CSettingDevInfoDlg* m_pDevInfo = nullptr;
    QWidget* m_pUserList = nullptr;
    QWidget* m_pUserInfo = nullptr;
    QWidget* m_pRecord = nullptr;
    QWidget* m_pRemoteConfig = nullptr;
    QWidget* m_pMaint = nullptr;
    CGdipButton* m_pBtnDefaultRec = nullptr;
    CGdipButton* m_pBtnRecDetail = nullptr;
    CGdiManger m_gdi;
    int m_bInited = 0;
    int m_bOnOtherScreen = 0;
    int m_nScreen = 0;
    QRect m_rcPages;
    QRect m_rcPage;
};
