// The device list panel's context menus and the commands behind them:
// automatic play of a group, sorting and moving devices, deleting a group's
// devices and renaming a camera or recorder channel.
#include "compat/CodePage.h"
#include "controls/CResMsgDlg.h"
#include "controls/StringTable.h"
#include "devices/tree/CDevTree.h"
#include "devices/tree/CDeviceListDlg.h"
#include "devices/tree/CDlgModifyName.h"
#include "devices/face/DevFaces.h"
#include "devices/conn/DevRemoval.h"
#include "foundation/DevInfoFile.h"
#include "foundation/Log.h"
#include "foundation/RecInfo.h"

#include "sdk/wz/WZ.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QThread>

#include <algorithm>

namespace {

enum : unsigned {
    IDS_AUTO_PLAY = 869,
    IDS_SORT_ASC = 1473,
    IDS_SORT_DESC = 1474,
    IDS_DELETE_ALL = 1475,
    IDS_MOVE_UP = 1483,
    IDS_MOVE_DOWN = 1484,
    IDS_MODIFY_ALIAS = 1485,
    IDS_MEMORY_OVER = 1424,
    IDS_NEED_LOGIN = 1432,
    IDS_DEVICE_IN_USE = 1466,
    IDS_REMOVE_OK = 610,
    IDS_DEVICE_EXISTS = 1522,
};

// A recorder and its channels share the type; the channel number tells them apart, 0 being the
// recorder's own record.
bool IsNvrChannel(const _DEV_INFO& r)
{
    return r.DevType == DEV_TYPE_NVR && r.CurNVRChannel > 0;
}

// Devices in the sense of the move command: not a recorder channel.
bool IsMovableDevice(const _DEV_INFO& r)
{
    switch (r.DevType) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 5: return true;
    case 4: return r.CurNVRChannel == 0;
    default: return false;
    }
}

// Names sort in the byte order of their GB form, as the saved lists of the
// Windows client did (GB2312 orders common characters by pinyin).
std::string SortKey(const _DEV_INFO& r)
{
    // The result is for comparing only, as raw bytes; it is computed again for each comparison and
    // never stored in the record.
    return Utf8ToGb(r.DevName);
}

} // namespace

// ---- menus ---------------------------------------------------------------------

QMenu* CDeviceListDlg::NewMenu(const std::vector<std::pair<int, unsigned>>& vecItems)
{
    // The previous menu may still be delivering the signal that led here, so it is deleted from
    // the event loop and not at once.
    if (m_pMenu)
        m_pMenu->deleteLater();
    m_pMenu = new QMenu(this);
    for (const auto& [nId, nText] : vecItems) {
        QAction* pAction = m_pMenu->addAction(ResText(nText));
        pAction->setData(nId);
        connect(pAction, &QAction::triggered, this, [this, nId] { OnMenuCommand(nId); });
    }
    // The handler captures this menu itself and not the member, which points to another menu after
    // the next NewMenu call.
    QMenu* pMenu = m_pMenu;
    connect(pMenu, &QMenu::aboutToShow, this, [this, pMenu] { OnInitMenuPopup(pMenu); });
    return m_pMenu;
}

// Chooses the menu by login type and page. Main page 0 gives the rename menu when g_nLoginType is
// not 0 and the automatic-play menu when it is 0; main page 3 with configuration sub-page 0 gives
// the configuration menu for either login type. Other pages show none.
void CDeviceListDlg::OnRclickDevTree(QTreeWidgetItem* h, const QPoint& ptScreen)
{
    if (g_nLoginType != 0 && DevPage().MainPage() == 0) {
        ShowRenameMenu(h, ptScreen);
        return;
    }
    if (DevPage().MainPage() == 3 && DevPage().CfgSubPage() == 0) {
        ShowCfgMenu(h, ptScreen);
        return;
    }
    if (DevPage().MainPage() != 0 || g_nLoginType != 0)
        return;

    // Automatic-play menu.
    QTreeWidgetItem* pRoot = Root();
    if (!h || h->childCount() == 0)
        return;
    const bool bUnderVss = IsUnderVss(h);
    if (h->parent() != pRoot && !bUnderVss)
        return;
    // The depth that counts as a playable group depends on the view. Take root > VSS > A > B > C:
    // in the online view A (parent VSS) and C (great-grandparent VSS) are refused and B passes; in
    // the other views A passes and B and C are refused.
    if (bUnderVss) {
        auto textIs = [](QTreeWidgetItem* p) { return p && p->text(0) == QLatin1String("VSS"); };
        QTreeWidgetItem* pParent = h->parent();
        QTreeWidgetItem* pGreat = pParent && pParent->parent() ? pParent->parent()->parent() : nullptr;
        if (m_nTreeMode == MODE_ONLINE ? (textIs(pParent) || textIs(pGreat)) : !textIs(pParent))
            return;
    }
    if (h->text(0) == QLatin1String("VSS") && h->parent() == pRoot)
        return;
    m_pTree->setCurrentItem(h);
    // popup() returns at once and the command runs later, when the tree may have been rebuilt. A
    // persistent index becomes invalid when its item is removed, where a plain pointer would
    // dangle.
    m_hCurGroupItem = m_pTree->PersistentIndex(h);
    NewMenu({{ID_AUTO_PLAY_GROUP, IDS_AUTO_PLAY}})->popup(ptScreen);
}

void CDeviceListDlg::ShowRenameMenu(QTreeWidgetItem* h, const QPoint& ptScreen)
{
    if (!h)
        return;
    m_pTree->setCurrentItem(h);
    if (h == Root())
        return;
    // OnModifyName starts its dialog with this text. It is stored before the remaining tests, so
    // it also changes for a top-level item that gets no menu.
    g_strSelTreeItem = CDevTree::ItemText(h);
    if (h->parent() == Root())
        return;
    const _DEV_INFO* pDev = CDevTree::ItemDevInfo(h);
    if (IsUnderVss(h) || (h->childCount() == 0 && pDev && IsNvrChannel(*pDev)))
        return;
    NewMenu({{ID_MODIFY_NAME, IDS_MODIFY_ALIAS}})->popup(ptScreen);
}

void CDeviceListDlg::ShowCfgMenu(QTreeWidgetItem* h, const QPoint& ptScreen)
{
    if (!h)
        return;
    m_pTree->setCurrentItem(h);
    if (h == Root())
        return;
    // Top-level items that are not in the group list, such as the platform node, fall through to
    // the record tests below and get no sort or delete commands.
    if (h->parent() == Root() && IsGroupExist(CDevTree::ItemText(h))) {
        NewMenu({{ID_SORT_ASC, IDS_SORT_ASC}, {ID_SORT_DESC, IDS_SORT_DESC}, {ID_DELETE_GROUP_DEVICES, IDS_DELETE_ALL}})
            ->popup(ptScreen);
        return;
    }
    const _DEV_INFO* pDev = CDevTree::ItemDevInfo(h);
    if (IsUnderVss(h) || !pDev)
        return;
    if (IsMovableDevice(*pDev))
        NewMenu({{ID_MOVE_UP, IDS_MOVE_UP}, {ID_MOVE_DOWN, IDS_MOVE_DOWN}})->popup(ptScreen);
    else if (IsNvrChannel(*pDev))
        NewMenu({{ID_MODIFY_NAME, IDS_MODIFY_ALIAS}})->popup(ptScreen);
}

bool CDeviceListDlg::IsGroupExist(const std::string& strName)
{
    for (const _DEV_GROUP_INFO& g : g_lstDevGroupInfo)
        if (g.GroupName == strName)
            return true;
    return false;
}

void CDeviceListDlg::OnInitMenuPopup(QMenu* pMenu)
{
    // Runs each time a menu is about to show and reads the texts from the string table again,
    // matching actions by the command id that NewMenu stored in them. An action with another id
    // keeps its text.
    static const std::pair<int, unsigned> texts[] = {
        {ID_AUTO_PLAY_GROUP, IDS_AUTO_PLAY}, {ID_SORT_ASC, IDS_SORT_ASC}, {ID_SORT_DESC, IDS_SORT_DESC},
        {ID_DELETE_GROUP_DEVICES, IDS_DELETE_ALL}, {ID_MOVE_UP, IDS_MOVE_UP}, {ID_MOVE_DOWN, IDS_MOVE_DOWN},
        {ID_MODIFY_NAME, IDS_MODIFY_ALIAS},
    };
    for (QAction* pAction : pMenu->actions())
        for (const auto& [nId, nText] : texts)
            if (pAction->data().toInt() == nId)
                pAction->setText(ResText(nText));
}

void CDeviceListDlg::OnMenuCommand(int nCommand)
{
    switch (nCommand) {
    case ID_AUTO_PLAY_GROUP: OnAutoPlayGroup(); break;
    case ID_SORT_ASC: OnSortAsc(); break;
    case ID_SORT_DESC: OnSortDesc(); break;
    case ID_DELETE_GROUP_DEVICES: OnDeleteGroupDevices(); break;
    case ID_MOVE_UP: OnMoveUp(); break;
    case ID_MOVE_DOWN: OnMoveDown(); break;
    case ID_MODIFY_NAME: OnModifyName(); break;
    default: break;
    }
}

// ---- automatic play ------------------------------------------------------------

void CDeviceListDlg::PlaceRecordForAutoPlay(_DEV_INFO* pRec, int& nGrid, int& nPane, bool& bEnd)
{
    // nGrid, nPane and bEnd belong to the caller and carry the position from one record to the
    // next. AddWatch answers -100 when the grid has no room; any other result uses up the pane and
    // ends the call. With two grids and grid 1 full, nGrid becomes 2, the count test fails and
    // bEnd stops the caller's loops too.
    while (!bEnd) {
        if (nGrid >= DevGrid().GridCount()) {
            // No further grid: this and the later records stay unplaced.
            bEnd = true;
            return;
        }
        if (DevGrid().AddWatch(nGrid, nPane, pRec) != -100) {
            ++nPane;
            return;
        }
        // The grid is full: the next one, from its first pane.
        ++nGrid;
        nPane = 0;
        if (nGrid > 3)
            bEnd = true;
    }
}

// Plays the group remembered by the context menu. Platform entries are invited one by one after
// the panes are cleared; device records are placed grid by grid through PlaceRecordForAutoPlay,
// without clearing first. The page is tested again because it may have changed while the menu was
// open.
void CDeviceListDlg::OnAutoPlayGroup()
{
    if (DevPage().MainPage() != 0)
        return;
    QTreeWidgetItem* g = CurGroupItem();
    if (!g)
        return;

    if (IsUnderVss(g)) {
        DevGrid().ClearAllPanes();
        int nLimit = 0;
        // The limit is the sum of the panes of the grids: two grids with 4 and 9 panes give 13.
        for (int i = 0; i < DevGrid().GridCount(); ++i)
            nLimit += DevGrid().GridPaneCount(i);
        int k = 0;
        auto invite = [&](QTreeWidgetItem* p) {
            const _WZ_DEVICE_ITEM* e = CDevTree::ItemVssEntry(p);
            // Entries in state 0 are passed over and do not count towards the limit, so k grows by
            // actual invitations only.
            if (!e || e->nState == 0)
                return;
            InvitePlatformEntry(*e, VssChannelNumber(*e), false);
            QThread::msleep(5);
            ++k;
        };
        for (int i = 0; i < g->childCount(); ++i) {
            if (k >= nLimit)
                break;
            if (DevPage().IsMemoryOverLimit()) {
                ShowNotice(IDS_MEMORY_OVER);
                break;
            }
            QTreeWidgetItem* c = g->child(i);
            // A node with children stands for them and is not invited itself; a leaf is invited
            // directly. This serves both tree depths that the context menu lets through.
            if (c->childCount() > 0) {
                for (int j = 0; j < c->childCount(); ++j)
                    invite(c->child(j));
            } else {
                invite(c);
            }
        }
        return;
    }

    // Looks the name up in the whole device list and not in the tree item's own record: one online
    // record of that name is enough.
    auto onlineByName = [](const std::string& strName) {
        for (const _DEV_INFO& d : g_lstDevInfo)
            if (d.DevName == strName && d.Online != 0)
                return true;
        return false;
    };
    int nGrid = 0, nPane = 0;
    bool bEnd = false;
    for (int i = 0; i < g->childCount() && !bEnd; ++i) {
        QTreeWidgetItem* c = g->child(i);
        _DEV_INFO* r = CDevTree::ItemDevInfo(c);
        if (!r)
            continue;
        if (DevPage().IsMemoryOverLimit()) {
            ShowNotice(IDS_MEMORY_OVER);
            return;
        }
        // A record without login name or password ends the whole command, not just this device;
        // records placed before it stay in their panes.
        if (g_nLoginType != 0 && (r->LoginName.empty() || r->LoginPsw.empty())) {
            ShowNotice(IDS_NEED_LOGIN);
            return;
        }
        // Recorders and video servers are placed through their child items, each tested for being
        // online by its own name. The parent record takes no pane, so a device without child items
        // adds nothing.
        if (r->DevType == DEV_TYPE_NVR || r->DevType == DEV_TYPE_VIDEO_SERVER) {
            for (int j = 0; j < c->childCount() && !bEnd; ++j) {
                _DEV_INFO* ch = CDevTree::ItemDevInfo(c->child(j));
                if (ch && onlineByName(ch->DevName))
                    PlaceRecordForAutoPlay(ch, nGrid, nPane, bEnd);
            }
        } else if (onlineByName(r->DevName)) {
            // The default resolution must be in the record before AddWatch receives it. The lock
            // covers just this assignment and is released before the record is placed.
            if (r->DevType == DEV_TYPE_CAMERA) {
                std::lock_guard lock(g_csDevInfo);
                r->Resolution = r->DefRes;
            }
            PlaceRecordForAutoPlay(r, nGrid, nPane, bEnd);
        }
    }
}

// ---- sorting ----------------------------------------------------------------------

int CDeviceListDlg::SortGroupDevices(const std::string& strGroup, bool bDescending)
{
    // Splits the group into channels, further streams and the remaining records, sorts the last by
    // name and then puts the others back behind their devices. Records are spliced, never copied,
    // so pointers to them stay valid while their order changes.
    std::list<_DEV_INFO> lstChannels, lstStreams, lstSorted;
    int nCount = 0;
    for (auto it = g_lstDevInfo.begin(); it != g_lstDevInfo.end();) {
        auto next = std::next(it);
        if (it->GroupName == strGroup) {
            ++nCount;
            if (IsNvrChannel(*it)) {
                lstChannels.splice(lstChannels.end(), g_lstDevInfo, it);
            } else if (it->DevType == DEV_TYPE_VIDEO_SERVER && it->DevName.find("Stream1") == std::string::npos) {
                // A video-server record whose name lacks "Stream1" is held back here; one that has
                // it is sorted by name like a device and serves as the anchor for the others with
                // the same DevId.
                lstStreams.splice(lstStreams.end(), g_lstDevInfo, it);
            } else {
                // Before the first element that sorts after it: equal names
                // keep their order.
                const std::string strKey = SortKey(*it);
                auto pos = std::find_if(lstSorted.begin(), lstSorted.end(), [&](const _DEV_INFO& e) {
                    const std::string strOther = SortKey(e);
                    return bDescending ? strOther < strKey : strOther > strKey;
                });
                lstSorted.splice(pos, g_lstDevInfo, it);
            }
        }
        it = next;
    }
    if (nCount == 0)
        return 0;
    // Channels and further streams go back behind their device; one whose
    // device is not in the group is kept at the end of the group.
    while (!lstChannels.empty()) {
        const _DEV_INFO& c = lstChannels.front();
        // Finds the first record of the device and steps over lower channel numbers. With the
        // recorder (0) and channels 1 and 3 in place, channel 2 passes 0 and 1 and lands before 3.
        // Channels rise by number even when the devices are sorted descending.
        auto pos = std::find_if(lstSorted.begin(), lstSorted.end(),
                                [&](const _DEV_INFO& e) { return e.DevId == c.DevId; });
        while (pos != lstSorted.end() && pos->DevId == c.DevId && pos->CurNVRChannel < c.CurNVRChannel)
            ++pos;
        lstSorted.splice(pos, lstChannels, lstChannels.begin());
    }
    while (!lstStreams.empty()) {
        const _DEV_INFO& t = lstStreams.front();
        auto pos = std::find_if(lstSorted.begin(), lstSorted.end(),
                                [&](const _DEV_INFO& e) { return e.DevId == t.DevId; });
        // Streams of one device are ordered by rising name key in both sort directions: Stream2
        // passes Stream1 and stops before Stream3.
        while (pos != lstSorted.end() && pos->DevId == t.DevId && SortKey(t) > SortKey(*pos))
            ++pos;
        lstSorted.splice(pos, lstStreams, lstStreams.begin());
    }
    // The group goes back as one block at the end of the device list, even if its records were
    // scattered before; the other groups keep their order.
    g_lstDevInfo.splice(g_lstDevInfo.end(), lstSorted);
    return nCount;
}

void CDeviceListDlg::OnSortAsc()
{
    QTreeWidgetItem* h = SelectedItem();
    if (!h)
        return;
    int nCount = 0;
    {
        // The lock covers the re-ordering only and is released before the list is saved and the
        // trees are rebuilt.
        std::lock_guard lock(g_csDevInfo);
        nCount = SortGroupDevices(CDevTree::ItemText(h), false);
    }
    if (nCount > 0) {
        SaveDevInfo();
        RefreshTree();
        DevPage().RefreshDevTrees();
    }
}

// Works like OnSortAsc with the name comparison reversed. A text that matches no record's group
// gives 0, and then nothing is saved or rebuilt.
void CDeviceListDlg::OnSortDesc()
{
    QTreeWidgetItem* h = SelectedItem();
    if (!h)
        return;
    int nCount = 0;
    {
        std::lock_guard lock(g_csDevInfo);
        nCount = SortGroupDevices(CDevTree::ItemText(h), true);
    }
    if (nCount > 0) {
        SaveDevInfo();
        RefreshTree();
        DevPage().RefreshDevTrees();
    }
}

// ---- moving -------------------------------------------------------------------------

int CDeviceListDlg::MoveDevice(bool bDown)
{
    // Moves the records that share the selected record's DevId, a recorder with its channels for
    // instance, past the neighbouring device as one block. From A B1 B2 C1 C2 D, moving B down
    // gives A C1 C2 B1 B2 D and moving it up gives B1 B2 A C1 C2 D. The neighbour comes from the
    // whole list, whatever its group.
    const _DEV_INFO* r = CDevTree::ItemDevInfo(SelectedItem());
    if (!r)
        return -1;
    if (!IsMovableDevice(*r))
        return 0;
    const std::string strDevId = r->DevId; // r moves with the records below

    std::lock_guard lock(g_csDevInfo);
    std::list<_DEV_INFO> lstTaken;
    std::string strPrev, strNext;
    auto posAfter = g_lstDevInfo.end();
    for (auto it = g_lstDevInfo.begin(); it != g_lstDevInfo.end();) {
        if (it->DevId != strDevId) {
            ++it;
            continue;
        }
        if (!bDown) {
            if (it == g_lstDevInfo.begin())
                return 1; // already first: nothing was taken yet
            // Only the first match sets the neighbour above. That neighbour stays in the list, so
            // later matches cannot be at the beginning and the early return cannot come after
            // records were taken.
            if (lstTaken.empty())
                strPrev = std::prev(it)->DevId;
        }
        auto next = std::next(it);
        lstTaken.splice(lstTaken.end(), g_lstDevInfo, it);
        // Overwritten at each match, so after the loop it stands behind the last record taken. If
        // that was the end of the list, strNext is empty and the block goes back to the end.
        posAfter = next;
        strNext = next != g_lstDevInfo.end() ? next->DevId : std::string();
        it = next;
    }
    if (lstTaken.empty())
        return 0;
    if (bDown) {
        while (posAfter != g_lstDevInfo.end() && !strNext.empty() && posAfter->DevId == strNext)
            ++posAfter;
        g_lstDevInfo.splice(posAfter, lstTaken);
    } else {
        // Searches from the start for the neighbour's first record, so the block lands before a
        // recorder and not between it and its channels.
        auto pos = std::find_if(g_lstDevInfo.begin(), g_lstDevInfo.end(),
                                [&](const _DEV_INFO& e) { return e.DevId == strPrev; });
        g_lstDevInfo.splice(pos, lstTaken);
    }
    return 0;
}

void CDeviceListDlg::OnMoveUp()
{
    // 1 and -1 mean that the list was left untouched, so saving and rebuilding are skipped.
    if (MoveDevice(false) == 0) {
        SaveDevInfo();
        RefreshTree();
        DevPage().RefreshDevTrees();
    }
}

void CDeviceListDlg::OnMoveDown()
{
    if (MoveDevice(true) == 0) {
        SaveDevInfo();
        RefreshTree();
        DevPage().RefreshDevTrees();
    }
}

// ---- deleting a group's devices -------------------------------------------------------

void CDeviceListDlg::OnDeleteGroupDevices()
{
    QTreeWidgetItem* h = SelectedItem();
    if (!h)
        return;
    // Copied because the item may not outlive the question below or the rebuild at the end.
    const std::string strGroup = CDevTree::ItemText(h);

    // The question is asked only when a record of the group is being watched or its stream is
    // busy; an idle group is deleted without asking.
    bool bInUse = false;
    {
        std::lock_guard lock(g_csDevInfo);
        for (const _DEV_INFO& r : g_lstDevInfo)
            if (r.GroupName == strGroup && (r.bWatching || DevConn().IsDeviceStreamBusy(r)))
                bInUse = true;
    }
    // The question is asked without the lock: the recording threads go on.
    if (bInUse && !DevPage().AskYesNo(this, LoadResString(IDS_DEVICE_IN_USE)))
        return;

    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Copies of the records, made before each removal, because the platform is told about them
    // after they are gone from the list and the lock is released.
    std::list<_DEV_INFO> lstRecorders, lstOthers;
    int nDeleted = 0;
    bool bSchemes = false;
    {
        std::lock_guard lock(g_csDevInfo);
        for (auto it = g_lstDevInfo.begin(); it != g_lstDevInfo.end();) {
            // Platform server records (kind 3) stay with the group.
            const bool bKind = it->DevType == 0 || it->DevType == 1 || it->DevType == 2 || it->DevType == 4 ||
                               it->DevType == 5;
            if (it->GroupName != strGroup || !bKind) {
                ++it;
                continue;
            }
            (it->DevType == DEV_TYPE_NVR ? lstRecorders : lstOthers).push_back(*it);
            // Continues from the iterator that the removal returns, since the old one no longer
            // refers to a record. The flag gathers over the whole loop whether the scheme file
            // must be saved.
            it = RemoveDeviceRecord(it, &bSchemes);
            ++nDeleted;
        }
    }
    QApplication::restoreOverrideCursor();

    if (!lstRecorders.empty())
        DevPlatform().NotifyDeviceListChanged();
    for (const _DEV_INFO& r : lstOthers)
        DevPlatform().ReportDeviceOffline(r);
    if (nDeleted == 0)
        return;
    SaveDevInfo();
    if (bSchemes)
        SaveRecInfo();
    // Until this rebuild, tree items can still point to removed records, so it comes before the
    // closing notice.
    RefreshTree();
    DevPage().RefreshDevTrees();
    ShowNotice(IDS_REMOVE_OK);
}

// ---- renaming ------------------------------------------------------------------------------

void CDeviceListDlg::OnModifyName()
{
    std::string strName = g_strSelTreeItem;
    CDlgModifyName dlg(&strName, this);
    if (dlg.exec() != QDialog::Accepted)
        return;
    // Looked up after the dialog has closed: exec() runs an event loop in which the tree may be
    // rebuilt, so a record pointer taken earlier might be stale.
    _DEV_INFO* r = CDevTree::ItemDevInfo(SelectedItem());
    if (!r)
        return;
    strName = CutToField(strName, DevField::Text);
    if (strName.empty())
        return; // a record without a name could not be found again

    if (g_nLoginType != 0 && r->DevType == DEV_TYPE_CAMERA) {
        // The cloud is asked first and without the lock; the local name changes only when it
        // answers 0, so a refused rename leaves the list as it was.
        if (DevCloud().CloudSetDevName(*r, strName) != 0)
            return;
        {
            std::lock_guard lock(g_csDevInfo);
            const std::string strDevId = r->DevId;
            for (_DEV_INFO& d : g_lstDevInfo)
                if (d.DevId == strDevId) {
                    d.DevName = strName;
                    break;
                }
        }
        RefreshTree();
        return;
    }
    if (g_nLoginType != 0 || !IsNvrChannel(*r))
        return;

    std::string strOld;
    bool bSchemes = false;
    // Records change only on this thread, so the test needs no lock; the
    // lock is never held while a message box waits.
    const bool bExists = std::any_of(g_lstDevInfo.begin(), g_lstDevInfo.end(), [&](const _DEV_INFO& d) {
        // Names need to be unique only within one recorder: two recorders may each have a channel
        // of the same name.
        return d.DevName == strName && d.DevId == r->DevId;
    });
    if (bExists) {
        // Its own current name counts too: nothing would change.
        DevPage().ShowSystemMessage(this, LoadResString(IDS_DEVICE_EXISTS));
        return;
    }
    {
        // The old name is kept before it is overwritten, because the schemes and then the map find
        // their entries by it. Record and schemes change under one lock, so a thread that takes
        // the same lock cannot see one renamed without the other.
        std::lock_guard lock(g_csDevInfo);
        strOld = r->DevName;
        r->DevName = strName;
        // The schemes find their devices by name: they follow at once.
        bSchemes = RenameDeviceInSchemes(r->DevId, strOld, strName);
    }
    WriteLog(LOG_TRACE, "CDeviceListDlg::OnModifyName(): DevId=%s, old=%s, new=%s", r->DevId.c_str(), strOld.c_str(),
             strName.c_str());
    DevMap().RenameOnMap(strOld, strName);
    SaveDevInfo();
    if (bSchemes)
        SaveRecInfo();
    RefreshTree();
    DevPage().RefreshDevTrees();
}
