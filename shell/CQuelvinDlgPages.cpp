// CQuelvinDlg: placing the children, switching the six pages and the
// configuration sub-pages, moving a page to an extension monitor and back,
// full-screen and window mode, and the alarm panel.
#include "shell/CQuelvinDlg.h"

#include "controls/StringTable.h"
#include "foundation/DevInfo.h"
#include "foundation/Log.h"
#include "foundation/UserInfo.h"
#include "shell/CConfigPage.h"
#include "shell/CPageDlg.h"

#include <QPushButton>

QWidget* CQuelvinDlg::PageWindow(int nPage) const
{
    // An out-of-range number gives null just as an empty slot does, so callers need to test only
    // the result.
    return nPage >= 0 && nPage < PAGE_COUNT ? m_aPage[nPage].pWnd : nullptr;
}

int CQuelvinDlg::PageScreen(int nPage) const
{
    // The live page has no place on an extension monitor here, so it reports 0, the number of the
    // main area, like any number out of range.
    return nPage > PAGE_LIVE && nPage < PAGE_COUNT ? m_aPage[nPage].nScreen : 0;
}

void CQuelvinDlg::ShowLivePage(int) { ShowPage(PAGE_LIVE); }
void CQuelvinDlg::ShowRecordPage(int) { ShowPage(PAGE_RECORD); }
void CQuelvinDlg::ShowAlarmPage(int) { ShowPage(PAGE_ALARM); }
void CQuelvinDlg::ShowConfigPage(int) { ShowPage(PAGE_CONFIG); }
void CQuelvinDlg::ShowTvWallPage(int) { ShowPage(PAGE_TVWALL); }
void CQuelvinDlg::ShowMapPage(int) { ShowPage(PAGE_MAP); }

// Leaving the configuration page also ends its device search and its remote session. Neither is
// ended while the page sits on an extension monitor, because the test for nScreen returns first.
void CQuelvinDlg::HidePage(int nPage)
{
    // A page on an extension monitor stays there whatever the main area shows.
    QWidget* pPage = PageWindow(nPage);
    if (!pPage || m_aPage[nPage].nScreen != 0)
        return;
    pPage->hide();
    if (nPage == PAGE_CONFIG && m_pCfgPage) {
        m_pCfgPage->StopDeviceSearch();
        m_pCfgPage->CloseRemoteSession();
    }
}

// Clears the main area for nNewPage. It only hides things; ShowPage() calls it before it shows
// what the new page needs.
void CQuelvinDlg::LeavePages(int nNewPage)
{
    if (m_pLogTool)
        m_pLogTool->hide();
    if (m_pAlarmList)
        m_pAlarmList->hide();
    // The map video is kept in two cases: the map is the page being opened, or it stays visible on
    // an extension monitor.
    if (nNewPage != PAGE_MAP && !IsPageOnExtScreen(PAGE_MAP))
        ShellAlarms().CloseMapVideo();
    if (nNewPage != PAGE_LIVE) {
        for (QWidget* p : {m_pVideoToolbar, m_aPage[PAGE_LIVE].pWnd, static_cast<QWidget*>(m_aButton[4]),
                           static_cast<QWidget*>(m_aButton[5]), m_pPtzDlg})
            if (p)
                p->hide();
    }
    // The loop starts behind the live page, which was hidden above together with its toolbar and
    // buttons.
    for (int p = PAGE_RECORD; p < PAGE_COUNT; ++p)
        if (p != nNewPage)
            HidePage(p);
    // The other pages get the list back through showDevList in ShowPage(); the configuration case
    // never calls it.
    if (nNewPage == PAGE_CONFIG && m_pDeviceList)
        m_pDeviceList->hide();
}

void CQuelvinDlg::ShowPage(int nPage)
{
    // Choosing the page that is already current does nothing, so this call cannot be used to lay
    // out the same page again.
    if (nPage < 0 || nPage >= PAGE_COUNT || g_nMainPage == nPage || !m_pPageDlg)
        return;
    // Set before anything is hidden or shown, so that code reached from here on already reads the
    // new page.
    g_nMainPage = nPage;
    const MainLayout l = Layout();
    update(l.rcSeparator);
    LeavePages(nPage);
    ShellVideo().OnMainPageChanged(nPage);

    // One device list serves all the pages: it is moved to the place the page wants, and its view
    // is switched, with true for the map only.
    auto showDevList = [&](const QRect& rc) {
        m_pDeviceList->setGeometry(rc);
        ShellDevices().SetDeviceListView(m_pDeviceList, nPage == PAGE_MAP);
        m_pDeviceList->show();
    };
    // A page on an extension monitor is skipped. Choosing its tab then changes only the controls
    // around it, and the page keeps its monitor's rectangle.
    auto showPage = [&](int p, const QRect& rc) {
        if (QWidget* pPage = PageWindow(p); pPage && m_aPage[p].nScreen == 0) {
            pPage->setGeometry(rc);
            pPage->show();
        }
    };
    switch (nPage) {
    case PAGE_LIVE:
        // LeavePages() has just hidden the alarm list, so the flag must say closed too. The list
        // and both buttons get their closed-panel places to match.
        m_bAlarmPanelOpen = 0;
        m_pVideoToolbar->show();
        showDevList(l.rcDevListLive);
        m_aButton[4]->setGeometry(l.rcPtzBtn);
        m_aButton[5]->setGeometry(l.rcAlarmBtn);
        m_aButton[4]->show();
        m_aButton[5]->show();
        WriteLog(LOG_TRACE, "CQuelvinDlg: video manager dialog recover video windows.");
        showPage(PAGE_LIVE, l.rcPage);
        break;
    case PAGE_RECORD:
        m_pVideoToolbar->show();
        showDevList(l.rcDevListOther);
        showPage(PAGE_RECORD, l.rcRecordPage);
        break;
    case PAGE_ALARM:
        showDevList(l.rcDevListOther);
        showPage(PAGE_ALARM, l.rcPage);
        break;
    case PAGE_CONFIG:
        // The record sub-page is set up anew on every entry. The number stays 2, so the range test
        // below still passes.
        if (g_nCfgSubPage == 2)
            ShowCfgRecordPage();
        // 0 to 4 is a sub-page chosen earlier, and its window is just shown again. Any other
        // number means no choice yet: with -1 and a g_nLoginType of 0 the devices sub-page opens,
        // with another login type the record one.
        if (g_nCfgSubPage >= 0 && g_nCfgSubPage <= 4) {
            if (m_aPage[PAGE_CONFIG].nScreen == 0)
                m_aPage[PAGE_CONFIG].pWnd->show();
        } else if (g_nLoginType != 0) {
            ShowCfgRecordPage();
        } else {
            ShowCfgDevicePage();
        }
        ShellDevices().SetDeviceListView(m_pDeviceList, false);
        break;
    case PAGE_TVWALL:
        m_pVideoToolbar->show();
        showDevList(l.rcDevListOther);
        update(RectFromEdges(15, l.B - 4, width(), l.B - 1));
        // This page has its own rectangle instead of rcPage. In a 1024 by 768 window its edges are
        // 235 and 1016 across, B + 39 and 758 down.
        showPage(PAGE_TVWALL, RectFromEdges(235, l.B + 39, width() - 8, height() - 10));
        break;
    case PAGE_MAP:
        showDevList(l.rcDevListOther);
        m_pVideoToolbar->show();
        showPage(PAGE_MAP, l.rcPage);
        break;
    default:
        break;
    }
}

// Returns false only when the page has no window. On an extension monitor nothing is moved, yet
// the result is true, so the callers still switch the sub-page there.
bool CQuelvinDlg::PlaceConfigPage(const QRect& rc)
{
    PageSlot& slot = m_aPage[PAGE_CONFIG];
    if (!slot.pWnd)
        return false;
    if (slot.nScreen == 0) {
        if (m_pCfgPage)
            m_pCfgPage->SetPageRect(rc);
        slot.pWnd->setGeometry(rc);
    }
    return true;
}

void CQuelvinDlg::ShowCfgDevicePage()
{
    // The devices sub-page has a rectangle of its own, with edges 10 and 1016 across in a window
    // 1024 wide; the other sub-pages use rcConfig.
    if (!PlaceConfigPage(RectFromEdges(10, Layout().B - 1, width() - 8, height() - 10)))
        return;
    if (m_pCfgPage) {
        if (m_aPage[PAGE_CONFIG].nScreen == 0)
            m_pCfgPage->Layout();
        m_pCfgPage->ShowDevicePage();
    } else {
        g_nCfgSubPage = 0;
    }
    m_aPage[PAGE_CONFIG].pWnd->show();
}

void CQuelvinDlg::ShowCfgUserPage()
{
    if (!PlaceConfigPage(Layout().rcConfig))
        return;
    // Set here whether or not there is a page object, and before that object is told to switch.
    g_nCfgSubPage = 1;
    if (m_pCfgPage)
        m_pCfgPage->ShowUserPage();
    m_aPage[PAGE_CONFIG].pWnd->show();
}

void CQuelvinDlg::ShowCfgRecordPage()
{
    if (!PlaceConfigPage(Layout().rcConfig))
        return;
    g_nCfgSubPage = 2;
    if (m_pCfgPage)
        m_pCfgPage->ShowRecordPage();
    m_aPage[PAGE_CONFIG].pWnd->show();
}

void CQuelvinDlg::ShowCfgRemotePage()
{
    if (!PlaceConfigPage(Layout().rcConfig))
        return;
    // The page's own selection sets the sub-page number.
    if (m_pCfgPage)
        m_pCfgPage->ShowRemoteConfigPage();
    else
        g_nCfgSubPage = 3;
    m_aPage[PAGE_CONFIG].pWnd->show();
}

void CQuelvinDlg::ShowCfgMaintPage()
{
    if (!PlaceConfigPage(Layout().rcConfig))
        return;
    if (m_pCfgPage)
        m_pCfgPage->ShowMaintenancePage();
    else
        g_nCfgSubPage = 4;
    m_aPage[PAGE_CONFIG].pWnd->show();
}

void CQuelvinDlg::OnMoveToScreen1()
{
    // Extension monitors count from 1, because 0 stands for the main area. Monitor 1 is therefore
    // the first entry of m_lstMonitor.
    if (m_lstMonitor.size() >= 1)
        MovePageToScreen(1);
}

void CQuelvinDlg::OnMoveToScreen2()
{
    if (m_lstMonitor.size() >= 2)
        MovePageToScreen(2);
}

void CQuelvinDlg::OnMoveToScreen3()
{
    if (m_lstMonitor.size() >= 3)
        MovePageToScreen(3);
}

// Works as a toggle on one monitor. With the record tab chosen, the first call puts the record
// page on a free monitor and the second brings it back. If the alarm tab is chosen in between, the
// record page returns to the main area and the alarm page takes its place.
void CQuelvinDlg::MovePageToScreen(int nScreen)
{
    if (g_nMonitorMode == 0 || nScreen < 1 || nScreen > static_cast<int>(m_lstMonitor.size()) ||
        !m_pPageDlg)
        return;
    // The page comes from the tab of m_pPageDlg, not from g_nMainPage. A tab without a case here,
    // such as the live one, moves nothing.
    int nPage = 0;
    switch (m_pPageDlg->MenuTab()) {
    case CPageDlg::IDC_TAB_RECORD: nPage = PAGE_RECORD; break;
    case CPageDlg::IDC_TAB_ALARM: nPage = PAGE_ALARM; break;
    case CPageDlg::IDC_TAB_CONFIG: nPage = PAGE_CONFIG; break;
    case CPageDlg::IDC_TAB_TVWALL: nPage = PAGE_TVWALL; break;
    case CPageDlg::IDC_TAB_MAP: nPage = PAGE_MAP; break;
    default: return;
    }
    _MONITOR_INFO& mon = m_lstMonitor[nScreen - 1];
    if (mon.nPage == nPage) {
        // The way back: the page returns to the main area (hidden).
        RestorePageFromScreen(nPage);
        // 0 marks the monitor as free, and a free monitor shows its own video manager.
        mon.nPage = 0;
        if (mon.pVideoMgr)
            mon.pVideoMgr->show();
    } else if (mon.nPage == 0) {
        if (mon.pVideoMgr)
            mon.pVideoMgr->hide();
        PlacePageOnScreen(nPage, mon, nScreen);
        mon.nPage = nPage;
    } else {
        // The video manager was hidden when the first page arrived, so only the two pages change
        // places.
        RestorePageFromScreen(mon.nPage);
        PlacePageOnScreen(nPage, mon, nScreen);
        mon.nPage = nPage;
    }
}

// Records the monitor in the page's slot; the caller records the page in the monitor's entry. The
// two must agree, or a later move frees or restores the wrong one.
void CQuelvinDlg::PlacePageOnScreen(int nPage, _MONITOR_INFO& mon, int nScreen)
{
    PageSlot& slot = m_aPage[nPage];
    if (!slot.pWnd)
        return;
    // A page can move straight from one extension monitor to another. Going from 1 to 2, monitor 1
    // is freed here while the slot still holds its number.
    if (slot.nScreen != 0 && slot.nScreen != nScreen)
        FreeScreen(slot.nScreen);
    slot.nScreen = nScreen;
    if (nPage == PAGE_RECORD)
        ShellPlayback().SetRecordPageScreen(nScreen);
    // Outside the main window's screen the page is a window of its own.
    slot.pWnd->setParent(nullptr, Qt::Window | Qt::FramelessWindowHint);
    // Without a parent the geometry counts in desktop coordinates, so the monitor's rectangle fits
    // as it is. Before setParent() it would be relative to the main window.
    slot.pWnd->setGeometry(mon.rcMonitor);
    if (nPage == PAGE_MAP)
        ShellAlarms().SetMapPageScreen(nScreen);
    if (nPage == PAGE_CONFIG) {
        // The devices sub-page is shown there.
        if (m_pCfgPage) {
            m_pCfgPage->SetPageShown(1);
            m_pCfgPage->SetScreen(nScreen);
            m_pCfgPage->ShowDevicePage();
        } else {
            g_nCfgSubPage = 0;
        }
    }
    // setParent() leaves a widget hidden, so the page must be shown again.
    slot.pWnd->show();
}

// Makes the page a hidden child of the main window again. The monitor's entry is left to the
// caller, which either clears it or gives it to the next page.
void CQuelvinDlg::RestorePageFromScreen(int nPage)
{
    if (nPage <= PAGE_LIVE || nPage >= PAGE_COUNT)
        return;
    PageSlot& slot = m_aPage[nPage];
    if (!slot.pWnd)
        return;
    slot.pWnd->hide();
    // From here on HidePage(), PlaceConfigPage() and SetLayoutMode() treat the page as part of the
    // main area again.
    slot.nScreen = 0;
    if (nPage == PAGE_RECORD)
        ShellPlayback().SetRecordPageScreen(0);
    if (slot.pWnd->parentWidget() != this)
        slot.pWnd->setParent(this, Qt::Widget);
    const MainLayout l = Layout();
    if (nPage == PAGE_MAP)
        ShellAlarms().SetMapPageScreen(0);
    if (nPage == PAGE_CONFIG && m_pCfgPage) {
        m_pCfgPage->SetPageShown(0);
        m_pCfgPage->SetScreen(0);
        m_pCfgPage->SetPageRect(l.rcConfig);
        m_pCfgPage->Layout();
    }
    slot.pWnd->setGeometry(nPage == PAGE_RECORD ? l.rcRecordPage : nPage == PAGE_CONFIG ? l.rcConfig : l.rcPage);
    slot.pWnd->hide(); // it comes back when its tab is chosen
}

// Touches only the monitor's side. The page's window and slot are left alone, because
// PlacePageOnScreen() is about to give them a new monitor.
void CQuelvinDlg::FreeScreen(int nScreen)
{
    if (nScreen < 1 || nScreen > static_cast<int>(m_lstMonitor.size()))
        return;
    _MONITOR_INFO& mon = m_lstMonitor[nScreen - 1];
    if (mon.pVideoMgr)
        mon.pVideoMgr->show();
    mon.nPage = 0;
}

void CQuelvinDlg::PlaceCaptionButtons()
{
    const MainLayout l = Layout();
    // The order must match m_aButton 0 to 3. Buttons 4 and 5 belong to the left column and are
    // placed there.
    const QRect aRect[4] = {l.rcClose, l.rcMin, l.rcMax, l.rcSetting};
    for (int i = 0; i < 4; ++i)
        if (m_aButton[i])
            m_aButton[i]->setGeometry(aRect[i]);
}

// Moves the controls without showing or hiding them. The alarm list is placed even while closed,
// since OnBnClickedAlarmInfo() shows it without setting its geometry.
void CQuelvinDlg::PlaceLeftColumn()
{
    const MainLayout l = Layout();
    if (m_pAlarmList)
        m_pAlarmList->setGeometry(l.rcAlarmList);
    if (!m_pDeviceList)
        return;
    if (g_nMainPage == PAGE_LIVE) {
        const bool bOpen = m_bAlarmPanelOpen != 0;
        m_pDeviceList->setGeometry(bOpen ? l.rcDevListLiveAlarm : l.rcDevListLive);
        m_aButton[4]->setGeometry(bOpen ? l.rcPtzBtnAlarm : l.rcPtzBtn);
        m_aButton[5]->setGeometry(bOpen ? l.rcAlarmBtnAlarm : l.rcAlarmBtn);
    } else {
        m_pDeviceList->setGeometry(l.rcDevListOther);
    }
}

void CQuelvinDlg::SetLayoutMode(bool bFullScreen)
{
    m_bFullScreen = bFullScreen ? 1 : 0;
    if (bFullScreen) {
        g_nLayoutHeight = g_nScreenHeight;
        setGeometry(0, 0, g_nScreenWidth, g_nScreenHeight);
    } else {
        g_nLayoutHeight = 768;
        // Only the size changes and the corner stays; coming from full screen that corner is 0, 0.
        setGeometry(QRect(geometry().topLeft(), QSize(1024, 768)));
    }
    PlaceCaptionButtons();
    raise();
    show();

    const MainLayout l = Layout();
    if (m_pPageDlg)
        m_pPageDlg->SetLayoutMode(bFullScreen);
    if (m_pVideoToolbar)
        m_pVideoToolbar->setGeometry(l.rcToolbar);
    ShellVideo().OnLayoutModeChanged(bFullScreen);
    if (m_pLogTool)
        m_pLogTool->setGeometry(l.rcLogTool);
    // Pages on extension monitors keep their monitor's rectangle, whatever size the main window
    // takes.
    for (int p = PAGE_LIVE; p < PAGE_COUNT; ++p) {
        if (!m_aPage[p].pWnd || m_aPage[p].nScreen != 0)
            continue;
        if (p == PAGE_CONFIG && m_pCfgPage) {
            m_pCfgPage->ResizeForScreen(bFullScreen);
            continue;
        }
        if (p == PAGE_MAP)
            ShellAlarms().MapPageResizeForScreen(bFullScreen);
        const QRect rc = p == PAGE_RECORD ? l.rcRecordPage : p == PAGE_CONFIG ? l.rcConfig : l.rcPage;
        m_aPage[p].pWnd->setGeometry(rc);
    }
    PlaceLeftColumn();
    update();
}

void CQuelvinDlg::OnBnClickedMax()
{
    SetLayoutMode(!m_bFullScreen);
    // SetLayoutMode() has already changed the flag, so the tip fits the new state: 1510 in full
    // screen, 1509 in window mode.
    if (m_aButton[2])
        m_aButton[2]->setToolTip(ResText(m_bFullScreen ? 1510 : 1509));
}

void CQuelvinDlg::OnBnClickedMin()
{
    m_bMinimized = 1;
    showMinimized();
}

// Opens or closes the alarm panel with the live page's rectangles. Opening it also hides
// m_pPtzDlg. The flag is what PlaceLeftColumn() reads later to keep the same arrangement after a
// size change.
void CQuelvinDlg::OnBnClickedAlarmInfo()
{
    const MainLayout l = Layout();
    if (m_bAlarmPanelOpen) {
        m_pAlarmList->hide();
        m_aButton[5]->setGeometry(l.rcAlarmBtn);
        m_aButton[4]->setGeometry(l.rcPtzBtn);
        m_pDeviceList->setGeometry(l.rcDevListLive);
        m_bAlarmPanelOpen = 0;
    } else {
        m_pDeviceList->setGeometry(l.rcDevListLiveAlarm);
        if (m_pPtzDlg)
            m_pPtzDlg->hide();
        m_aButton[4]->setGeometry(l.rcPtzBtnAlarm);
        m_pAlarmList->show();
        m_aButton[5]->setGeometry(l.rcAlarmBtnAlarm);
        m_bAlarmPanelOpen = 1;
    }
}
