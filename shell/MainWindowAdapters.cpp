/*
 * Two thin adapters let other code call the main window without including its class. One answers
 * the main-window face, the other the page bar's host, and both hold only a plain pointer to the
 * window, so state stays in the window itself. Most calls pass straight through; a few turn a
 * number into one of the window's separate methods or act on several widgets at once. The
 * factories at the end return each adapter through its interface type, and installing it is left
 * to the caller.
 */
#include "shell/MainWindowAdapters.h"

#include "shell/CPageDlg.h"
#include "shell/CQuelvinDlg.h"
#include "shell/MainWindowFace.h"

#include <QPushButton>

// What the other subsystems may ask of this window (shell/MainWindowFace.h),
// installed from the window's start to its end.
class CMainWindowAdapter final : public CMainWindowFace {
public:
    explicit CMainWindowAdapter(CQuelvinDlg* pDlg) : m_pDlg(pDlg) {}
    QWidget* Window() const override { return m_pDlg; }
    bool IsClosing() const override { return m_pDlg->IsClosing(); }
    bool IsPageOnExtScreen(int nPage) const override { return m_pDlg->IsPageOnExtScreen(nPage); }
    void OnTreeGroupClick(_DEV_GROUP_INFO* p) override { m_pDlg->OnTreeGroupClick(p); }
    void OnTreeDeviceClick(_DEV_INFO* p) override { m_pDlg->OnTreeDeviceClick(p); }
    void OnTreePlatformDevClick(const _WZ_DEVICE_ITEM* p) override { m_pDlg->OnTreePlatformDevClick(p); }
    void DisplayVssInfo(const std::string& strText) override { m_pDlg->DisplayVssInfo(strText); }
    void ShowNotice(unsigned nId) override { m_pDlg->ShowNotice(nId); }
    void OnDeviceAlarm(_DEV_INFO* pDev, const _ALARM_INFO* pAlarm) override { m_pDlg->OnDeviceAlarm(pDev, pAlarm); }
    std::string LocalMac() const override { return m_pDlg->LocalMac(); }
    void FlushRcvStatus(const std::string& strDevId) override { m_pDlg->FlushRcvStatus(strDevId.c_str()); }
    void SetRecordAll(bool bOn) override { m_pDlg->SetRecordAll(bOn); }
    void OnDefaultRec() override { m_pDlg->OnDefaultRec(); }
    bool IsRecordAll() const override { return m_pDlg->IsRecordAll(); }
    CResMsgDlg* MsgBox() const override { return m_pDlg->MessageBox(); }
    // Compares the global window pointer with the wrapped one, so the answer is false while
    // g_pMainDlg is null or names another window.
    bool IsStarted() const override { return g_pMainDlg == m_pDlg; }
    void ShowCfgSubPage(int nSubPage) override
    {
        // A number outside 0 to 4 changes nothing: 5, for example, leaves the current sub-page as
        // it was.
        switch (nSubPage) {
        case 0: m_pDlg->ShowCfgDevicePage(); break;
        case 1: m_pDlg->ShowCfgUserPage(); break;
        case 2: m_pDlg->ShowCfgRecordPage(); break;
        case 3: m_pDlg->ShowCfgRemotePage(); break;
        case 4: m_pDlg->ShowCfgMaintPage(); break;
        default: break;
        }
    }
    void EnableConsole(bool bEnable) override
    {
        // The cast gives both list elements the same type, which the deduced initializer list
        // needs. A bar or panel that is null is skipped.
        for (QWidget* p : {static_cast<QWidget*>(m_pDlg->PageBar()), m_pDlg->DeviceListPanel()})
            if (p)
                p->setEnabled(bEnable);
        for (int nId : {CQuelvinDlg::IDC_BTN_PTZ, CQuelvinDlg::IDC_BTN_MAX, CQuelvinDlg::IDC_BTN_MIN,
                        CQuelvinDlg::IDC_BTN_SETTING, CQuelvinDlg::IDC_BTN_CLOSE})
            if (QWidget* p = m_pDlg->Button(nId))
                p->setEnabled(bEnable);
        // Starts at PAGE_RECORD, so pages numbered below it keep their enabled state; PAGE_COUNT
        // itself is excluded.
        for (int nPage = PAGE_RECORD; nPage < PAGE_COUNT; ++nPage)
            if (QWidget* p = m_pDlg->PageWindow(nPage))
                p->setEnabled(bEnable);
    }
    void StartOneKeySearch() override
    {
        // Runs the bar's own click handler, so the switch takes the same path as a user's click.
        // The timer below is set even when there is no page bar.
        if (m_pDlg->PageBar())
            m_pDlg->PageBar()->OnBnClickedLive();
        m_pDlg->Timers().SetTimer(CQuelvinDlg::TIMER_FIRST_SEARCH, 1500);
    }
    void RestartWorker(EShellWorker eKind) override { m_pDlg->RestartModuleWorker(eKind); }
    void EndWorker(EShellWorker eKind) override { m_pDlg->EndModuleWorker(eKind); }

private:
    // Not owned and used without a null check, so the window must outlive the adapter.
    CQuelvinDlg* m_pDlg;
};

// What the page bar asks of this window (shell/CPageDlg.h).
class CPageBarAdapter final : public CPageBarHost {
public:
    explicit CPageBarAdapter(CQuelvinDlg* pDlg) : m_pDlg(pDlg) {}
    void ShowNotice(unsigned nStringId) override { m_pDlg->ShowNotice(nStringId); }
    bool IsPageOnExtScreen(int nPage) const override { return m_pDlg->IsPageOnExtScreen(nPage); }
    void ShowPage(int nPage) override { m_pDlg->ShowPage(nPage); }
    void SetTabSwitched() override { m_pDlg->SetTabSwitched(); }
    bool HasMonitors() const override { return !m_pDlg->Monitors().empty(); }
    int PageScreen(int nPage) const override { return m_pDlg->PageScreen(nPage); }
    void MoveToScreen(int nScreen) override
    {
        // Screen 0 or anything above 3 moves nothing.
        switch (nScreen) {
        case 1: m_pDlg->OnMoveToScreen1(); break;
        case 2: m_pDlg->OnMoveToScreen2(); break;
        case 3: m_pDlg->OnMoveToScreen3(); break;
        default: break;
        }
    }

private:
    CQuelvinDlg* m_pDlg;
};


std::unique_ptr<CMainWindowFace> MakeMainWindowFace(CQuelvinDlg* pDlg)
{
    return std::make_unique<CMainWindowAdapter>(pDlg);
}

std::unique_ptr<CPageBarHost> MakePageBarHost(CQuelvinDlg* pDlg)
{
    return std::make_unique<CPageBarAdapter>(pDlg);
}
