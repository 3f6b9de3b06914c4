// CDeviceListDlg: the device list panel embedded in the live, configuration,
// record search, alarm search, TV-wall and e-map pages. It shows a device
// tree with a find box above it and three view buttons below it, and turns
// clicks, double clicks, drags and context-menu commands on the tree into
// actions of the rest of the client (reached through devices/face/DevFaces.h).
//
// Its work is split by job: construction, views, clicks, drag and drop and
// selection (CDeviceListDlg.cpp); the context menus and the list commands
// behind them (DevListCommands.cpp).
//
// UI thread only. Tree items point into g_lstDevInfo, g_lstDevGroupInfo and
// the platform lists; every command that re-orders or removes records
// rebuilds the trees before their items are used again.
#pragma once

#include <QDialog>
#include <QImage>
#include <QPersistentModelIndex>
#include <QPoint>
#include <QTreeWidget>

#include <functional>
#include <string>
#include <vector>

class CGdipButton;
class CResMsgDlg;
class QLabel;
class QLineEdit;
class QMenu;
struct _DEV_INFO;
struct _WZ_DEVICE_ITEM;

// The panel's tree control: a QTreeWidget that hands its mouse work to the
// panel (click, double click, drag start, drag move and drop) and gives the
// panel stable references to items.
class CDevTreeCtrl : public QTreeWidget {
    Q_OBJECT
public:
    explicit CDevTreeCtrl(QWidget* pParent = nullptr);
    QPersistentModelIndex PersistentIndex(QTreeWidgetItem* pItem) const;
    QTreeWidgetItem* ItemFromIndex(const QModelIndex& index) const;
};

class CDeviceListDlg : public QDialog {
    Q_OBJECT
public:
    enum { IDD = 135 };
    enum {
        IDC_EDIT_FIND = 1048,
        IDC_BTN_FIND = 1218,
        IDC_TREE = 1031,
        IDC_BTN_ORIGINAL = 1032,
        IDC_BTN_ONLINE = 1033,
        IDC_BTN_MAPLIST = 1255,
    };
    // Context-menu commands.
    enum {
        ID_AUTO_PLAY_GROUP = 32784,
        ID_SORT_ASC = 32887,
        ID_SORT_DESC = 32888,
        ID_DELETE_GROUP_DEVICES = 32889,
        ID_MOVE_UP = 32895,
        ID_MOVE_DOWN = 32896,
        ID_MODIFY_NAME = 32898,
    };
    // Host kinds.
    enum { HOST_ORDINARY = 0, HOST_TVWALL = 4, HOST_MAP = 5 };
    // Tree modes.
    enum { MODE_ORIGINAL = 1, MODE_ONLINE = 2, MODE_MAPLIST = 3 };

    explicit CDeviceListDlg(QWidget* pParent = nullptr);
    ~CDeviceListDlg() override;

    bool OnInitDialog();

    // --- views
    void OnBnClickedBtnOriginal();
    void OnBnClickedBtnOnline();
    void OnBnClickedBtnMapList();
    void ShowMapList();
    // A new map's item under its parent map's item (strParent), or at the
    // top when strParent is empty; the tree must show the map list. The
    // result of CDevTree::InsertChildItem, -1 in another view.
    int AddMapItem(const std::string& strName, const std::string& strParent);
    // The map-list view button (1255): the main window's panel offers it
    // only while the e-map page is the page in use.
    void EnableMapListButton(bool bEnable);
    bool IsMapListButtonEnabled() const;
    void RefreshTree();
    void ShowRecSchemeTree();

    // --- tree events (the tree control calls these; tests may too)
    void OnClickDevTree(QTreeWidgetItem* h);
    void OnDblclkDevTree(QTreeWidgetItem* h);
    // True when a drag started on h.
    bool OnBeginDragDevTree(QTreeWidgetItem* h);
    void OnMouseMove(const QPoint& ptScreen);
    // The drop at ptScreen; pTarget is the window under the cursor (null
    // when there is none).
    void OnLButtonUp(const QPoint& ptScreen, QWidget* pTarget);
    void OnFind();

    // --- selecting items
    void SelectItemByName(const std::string& strText);
    void SelectDevice(const _DEV_INFO& dev);
    void SelectVssChannel(const _WZ_DEVICE_ITEM& entry);
    void SelectMapItem(const std::string& strText);
    bool SelectGroup(const std::string& strName);
    static int GetVssLoginId(const _WZ_DEVICE_ITEM* pEntry);
    // The channel number of a platform entry: the number after the last '-'
    // of its name for video-server and recorder entries, 0 for others.
    static int VssChannelNumber(const _WZ_DEVICE_ITEM& entry);

    // --- tree tests
    QTreeWidgetItem* Root() const;
    bool IsUnderVss(QTreeWidgetItem* h) const;
    bool IsVssChannelItem(QTreeWidgetItem* h) const;
    bool IsParentVss(QTreeWidgetItem* h) const;

    // --- context menus and commands (DevListCommands.cpp)
    // Shows the menu for the item h at ptScreen (none in some cases).
    void OnRclickDevTree(QTreeWidgetItem* h, const QPoint& ptScreen);
    void ShowRenameMenu(QTreeWidgetItem* h, const QPoint& ptScreen);
    void ShowCfgMenu(QTreeWidgetItem* h, const QPoint& ptScreen);
    static bool IsGroupExist(const std::string& strName);
    void OnInitMenuPopup(QMenu* pMenu);
    // Runs the command of a menu action (its QAction::data()).
    void OnMenuCommand(int nCommand);
    void OnAutoPlayGroup();
    void OnSortAsc();
    void OnSortDesc();
    // Sorts the group's records by name; the caller holds g_csDevInfo.
    static int SortGroupDevices(const std::string& strGroup, bool bDescending);
    void OnDeleteGroupDevices();
    void OnMoveUp();
    void OnMoveDown();
    // 0 moved or nothing to move, 1 already first, -1 no record.
    int MoveDevice(bool bDown);
    void OnModifyName();

    // --- every panel of the program (UI thread). The main window's tree
    //     refresh, status refresh and alarm blink go through these.
    static const std::vector<CDeviceListDlg*>& AllPanels();
    static void RefreshAllTrees();
    static void UpdateDevStatusAll();
    // One device's status changed: only its items are redrawn.
    static void UpdateDevStatus(const _DEV_INFO* pDev);
    // Alarm blink of a device in every panel (its map items in map view).
    static void SetDevAlarmIcon(const std::string& strDevName, bool bAlarmPhase);
    // Alarm blink of a platform channel (its name and node MAC) in every
    // panel that shows devices.
    static void SetVssAlarmIcon(const std::string& strName, const std::string& strMac, bool bAlarmPhase);
    // The main window's own panel (null when there is none).
    static CDeviceListDlg* MainPanel();

    // --- state read by hosts and tests
    int m_nHostKind = HOST_ORDINARY;
    // Set on the panel the main window shows beside its pages.
    bool m_bMainPanel = false;
    int TreeMode() const { return m_nTreeMode; }
    bool IsRecSchemeView() const { return m_bRecSchemeView; }
    bool IsDragging() const { return m_bDragging; }
    CDevTreeCtrl* Tree() const { return m_pTree; }
    CResMsgDlg* MessageBox() const { return m_pMsgDlg; }
    QMenu* ContextMenu() const { return m_pMenu; } // the menu shown last, may be null
    QTreeWidgetItem* CurGroupItem() const;

protected:
    void resizeEvent(QResizeEvent* pEvent) override;
    void paintEvent(QPaintEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    void SetViewLook(int nPressedId);
    void ExpandAndWalk(const std::function<bool(QTreeWidgetItem*)>& fnVisit);
    QTreeWidgetItem* SelectedItem() const;
    void ShowNotice(unsigned nStringId);
    // Steps 4.4 and 4.5 of a platform drop: stops the pane that shows the
    // entry and invites it again.
    void InvitePlatformEntry(const _WZ_DEVICE_ITEM& e, int nChannel, bool bToExt);
    // The device-record checks before video is opened; false (and the
    // notice shown) when it must not be opened.
    bool CheckPlayable(_DEV_INFO& q);
    QMenu* NewMenu(const std::vector<std::pair<int, unsigned>>& vecItems); // command, string id
    void PlaceRecordForAutoPlay(_DEV_INFO* pRec, int& nGrid, int& nPane, bool& bEnd);

    int m_nTreeMode = MODE_ORIGINAL;
    bool m_bRecSchemeView = false;
    bool m_bInitialized = false;
    bool m_bDragging = false;
    QPoint m_ptPress; // where the left button went down on the tree
    bool m_bPressed = false;
    QLabel* m_pDragImage = nullptr; // shown while dragging
    QImage m_imgBk; // Images/DevlistBk.png, may be null
    CResMsgDlg* m_pMsgDlg = nullptr;
    QPersistentModelIndex m_hCurGroupItem;
    QMenu* m_pMenu = nullptr;

    QLineEdit* m_pEditFind = nullptr;
    CGdipButton* m_pBtnFind = nullptr;
    CDevTreeCtrl* m_pTree = nullptr;
    CGdipButton* m_pBtnOriginal = nullptr;
    CGdipButton* m_pBtnOnline = nullptr;
    CGdipButton* m_pBtnMapList = nullptr;
};
