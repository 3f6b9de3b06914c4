// CPageDlg: the page bar, six picture tabs across the top of the main
// window that switch its main area between live video, record search,
// alarm information, configuration, TV wall and electronic map.
//
// A tab checks the session user's right for its page, asks the main window
// to show the page and redraws the strip with the chosen tab raised. A
// right press on a tab other than live video offers to move that page to an
// extension screen. The bar reaches its main window only through
// CPageBarHost, which the window gives it. UI thread only.
#pragma once

#include "foundation/AppGlobals.h"

#include <QString>
#include <QWidget>

#include <array>
#include <memory>
#include <string>

class CXImageButton;
class QMenu;

// What the page bar asks of its main window.
class CPageBarHost {
public:
    virtual ~CPageBarHost() = default;
    virtual void ShowNotice(unsigned nStringId) = 0;
    virtual bool IsPageOnExtScreen(int nPage) const = 0;
    virtual void ShowPage(int nPage) = 0;
    virtual void SetTabSwitched() = 0;
    // Whether the window found extension monitors.
    virtual bool HasMonitors() const = 0;
    // The screen a page is on: 0 main, 1..3 an extension screen.
    virtual int PageScreen(int nPage) const = 0;
    // The tab menu's command: the page of the tab moves to screen nScreen
    // (1..3).
    virtual void MoveToScreen(int nScreen) = 0;
};

class CPageDlg : public QWidget {
    Q_OBJECT
public:
    enum { IDD = 133 };
    // Tabs, left to right.
    enum {
        IDC_TAB_LIVE = 1012,
        IDC_TAB_RECORD = 1013,
        IDC_TAB_ALARM = 1014,
        IDC_TAB_CONFIG = 1015,
        IDC_TAB_TVWALL = 1016,
        IDC_TAB_MAP = 1017,
    };
    // The tab menu's commands (the main window's command ids).
    enum {
        ID_MOVE_TO_SCREEN1 = 32866,
        ID_MOVE_TO_SCREEN2 = 32867,
        ID_MOVE_TO_SCREEN3 = 32868,
    };
    static constexpr std::array<int, 7> SEPARATOR_IDS = {1281, 1280, 1282, 1283, 1284, 1285, 1286};

    // One button's look for a selection: picture number (1..9 for
    // tabN.png) and height.
    struct ButtonLook {
        int nPicture = 0;
        int nHeight = 0;
        QRect rc; // place in the bar
    };
    // The look of the 13 buttons when tab nCurTab (1..6) is selected:
    // index 0..6 the separators, 7..12 the tabs, left to right.
    static std::array<ButtonLook, 13> ComputeLook(int nCurTab);

    CPageDlg(std::unique_ptr<CPageBarHost> pHost, QWidget* pParent);
    ~CPageDlg() override;

    bool OnInitDialog();
    void OnBnClickedLive();
    void OnBnClickedRecord();
    void OnBnClickedAlarm();
    void OnBnClickedConfig();
    void OnBnClickedTvWall();
    void OnBnClickedMap();
    // Builds the tab menu for the tab last right-pressed (checks the screen
    // the page sits on). The menu's actions carry the command ids.
    void OnInitMenuPopup(QMenu* pMenu);
    // Opens the tab menu for a tab, when the conditions hold; returns the
    // menu that was built (null when none) without running it when bExec is
    // false.
    QMenu* OnTabRightPress(int nTabId, bool bExec = true);
    void SetLayoutMode(bool bFullScreen);

    int CurrentTab() const { return m_nCurTab; }
    int MenuTab() const { return m_nMenuTab; }
    CXImageButton* Tab(int nPage) const { return m_aTab[nPage]; }
    CXImageButton* Separator(int nIndex) const { return m_aSeparator[nIndex]; }

protected:
    // A right press on a tab opens its menu (on the press, not the release).
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    void OnTab(int nPage);
    void ApplyLook();

    std::unique_ptr<CPageBarHost> m_pHost; // never null
    int m_bInit = 0;
    int m_nMenuTab = 0; // id of the tab last right-pressed
    int m_nCurTab = 1;
    std::array<std::string, 9> m_strPicture;
    std::array<CXImageButton*, 6> m_aTab{};
    std::array<CXImageButton*, 7> m_aSeparator{};
};
