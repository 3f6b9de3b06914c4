// CDevTree: the singleton, its image list, the item helpers, the status and
// alarm pictures and the search. The builders are in CDevTreeBuild.cpp.
#include "devices/tree/CDevTree.h"

#include "compat/UiThread.h"
#include "devices/face/DevFaces.h"
#include "devices/tree/DevTreeFill.h"
#include "foundation/Mbcs.h"

#include "sdk/wz/WZ.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QTreeWidget>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

// Null until the first GetInstance() call, so code that reads the pointer directly must allow for
// that.
CDevTree* g_pDevTree = nullptr;

CDevTree* CDevTree::GetInstance()
{
    ASSERT_UI_THREAD();
    // Creation has no lock; it relies on the UI thread check above.
    if (!g_pDevTree)
        g_pDevTree = new CDevTree();
    return g_pDevTree;
}

CDevTree::CDevTree()
{
    // The pictures must exist before an item is given one, because SetItemImage indexes m_images.
    // Painting on a QPixmap needs a QGuiApplication, so the first GetInstance() call has to come
    // after the application object is made.
    PaintImages();
}

CDevTree::~CDevTree() = default;

namespace {

// The pictures are drawn here rather than loaded, so every tree shows them
// even without the Images folder.
void DrawBox(QPainter& p, bool bCrossed)
{
    p.setPen(QColor(40, 40, 40));
    p.setBrush(QColor(90, 110, 140));
    p.drawRect(1, 4, 13, 8);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(120, 230, 120));
    p.drawRect(3, 9, 2, 2);
    p.setBrush(QColor(230, 200, 80));
    p.drawRect(6, 9, 2, 2);
    // The cross is drawn last so that it lies over the box and its lamps.
    if (bCrossed) {
        p.setPen(QPen(QColor(220, 0, 0), 2));
        p.drawLine(2, 2, 14, 14);
        p.drawLine(14, 2, 2, 14);
    }
}

void DrawCamera(QPainter& p, const QColor& body, bool bLamps, bool bCrossed)
{
    p.setPen(QColor(30, 30, 30));
    p.setBrush(body);
    p.drawRect(1, 5, 10, 6);
    // The lens polygon keeps the pen and brush of the body, so this must come before the lamps and
    // the cross change them.
    QPolygon lens;
    lens << QPoint(11, 7) << QPoint(15, 5) << QPoint(15, 11) << QPoint(11, 9);
    p.drawPolygon(lens);
    p.drawLine(5, 11, 5, 14);
    p.drawLine(2, 14, 8, 14);
    if (bLamps) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 0, 0));
        p.drawEllipse(1, 1, 3, 3);
        p.drawEllipse(6, 1, 3, 3);
    }
    if (bCrossed) {
        p.setPen(QPen(QColor(220, 0, 0), 2));
        p.drawLine(2, 2, 14, 14);
        p.drawLine(14, 2, 2, 14);
    }
}

void DrawBranch(QPainter& p)
{
    p.setPen(QColor(40, 40, 40));
    p.setBrush(QColor(240, 200, 90));
    p.drawRect(1, 4, 13, 9);
    p.drawRect(1, 2, 5, 2);
}

void DrawBell(QPainter& p)
{
    p.setPen(QColor(120, 90, 0));
    p.setBrush(QColor(255, 210, 0));
    QPainterPath path;
    path.moveTo(3, 12);
    // The curve runs from (3,12) to (13,12) and is pulled up by two control points at y = 3. Its
    // top is at (8, 5.25), since (12 + 9 + 9 + 12) / 8 = 5.25, which leaves room for the clapper
    // below.
    path.cubicTo(4, 3, 12, 3, 13, 12);
    path.closeSubpath();
    p.drawPath(path);
    p.drawEllipse(7, 12, 2, 2);
}

} // namespace

// Camera pictures: grey offline (crossed when unreachable), blue online,
// green online and shown in a pane; red lamps add a scheme record. Red
// bodies are never used for a device that works: at a glance red reads as a
// fault, and an operator watching live video took shown cameras for
// offline ones.
void CDevTree::PaintImages()
{
    const QColor grey(150, 150, 150), blue(40, 110, 220), red(220, 40, 40), green(60, 170, 80);
    m_images.clear();
    // The loop index becomes the position in m_images, so each case number must agree with the
    // IMG_ constant of that value. Positions 4, 5, 8 and 9 have no constant but are filled too,
    // which keeps the later ones in place. A new picture needs a case here and a larger IMG_COUNT.
    for (int i = 0; i < IMG_COUNT; ++i) {
        QPixmap pm(16, 16);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        switch (i) {
        case 0: DrawBox(p, false); break;
        case 1: DrawBranch(p); break;
        case 2: DrawCamera(p, grey, false, false); break;
        case 3: DrawCamera(p, blue, false, false); break;
        case 4: DrawCamera(p, red, false, false); break;
        case 5: DrawCamera(p, red, true, false); break;
        case 6: DrawCamera(p, blue, true, false); break;
        case 7: DrawCamera(p, green, false, false); break;
        case 8: DrawCamera(p, grey, true, false); break;
        case 9: DrawCamera(p, QColor(240, 150, 40), false, false); break;
        case 10: DrawCamera(p, green, true, false); break;
        case 11: DrawBell(p); break;
        case 12: DrawBox(p, true); break;
        case 13: DrawCamera(p, grey, false, true); break;
        }
        // Painting has to finish before the pixmap is copied into an icon; a pixmap should not be
        // shared while a painter is active on it.
        p.end();
        m_images.emplace_back(pm);
    }
}

const QIcon& CDevTree::Image(int nIndex) const
{
    // Static because the method returns a reference, which must outlive the call when the index is
    // out of range.
    static const QIcon none;
    if (nIndex < 0 || nIndex >= static_cast<int>(m_images.size()))
        return none;
    return m_images[nIndex];
}

void CDevTree::SetItemImage(QTreeWidgetItem* pItem, int nImage) const
{
    // Callers may pass the result of a failed lookup or the -1 of ImageRuleP; both leave the tree
    // as it is.
    if (!pItem || nImage < 0 || nImage >= IMG_COUNT)
        return;
    // The icon test matters for new items: a role that was not set reads as 0, which equals
    // IMG_BOX, so without it a new item given IMG_BOX would stay without a picture.
    if (pItem->data(0, DevTreeRole::Image).toInt() == nImage && !pItem->icon(0).isNull())
        return; // unchanged: no repaint of the row
    pItem->setData(0, DevTreeRole::Image, nImage);
    pItem->setIcon(0, m_images[nImage]);
}

// Returns the tree's record-to-items map, creating it on first use. A multimap is used because one
// record can be shown by several items of the same tree. The reference stays valid when other
// trees are added, as unordered_map does not move its elements.
std::unordered_multimap<const void*, QTreeWidgetItem*>& CDevTree::Index(QTreeWidget* pTree)
{
    auto it = m_mapIndex.find(pTree);
    if (it == m_mapIndex.end()) {
        it = m_mapIndex.emplace(pTree, std::unordered_multimap<const void*, QTreeWidgetItem*>{}).first;
        // Connected once per tree, when its entry is made. The handler uses pTree as a key and
        // does not dereference it, since the widget is already being destroyed when the signal
        // arrives.
        QObject::connect(pTree, &QObject::destroyed, [this, pTree] { m_mapIndex.erase(pTree); });
    }
    return it->second;
}

void CDevTree::Install(QTreeWidget* pTree, QTreeWidgetItem* pRoot, bool bExpandAll, bool bScrollTop)
{
    // Updates stay off while the items are swapped, so the empty or half-filled tree is not
    // painted.
    pTree->setUpdatesEnabled(false);
    // Deletes the old items but does not touch m_mapIndex. Entries that still point at them would
    // dangle, so the index has to be renewed by the caller.
    pTree->clear();
    pTree->addTopLevelItem(pRoot);
    // Expansion is kept by the view, so it takes effect only once the root belongs to the tree.
    if (bExpandAll)
        pTree->expandAll();
    if (bScrollTop)
        pTree->scrollToItem(pRoot, QAbstractItemView::PositionAtTop);
    pTree->setUpdatesEnabled(true);
}

// ---- item helpers ----------------------------------------------------------

CDevTree::ETreeData CDevTree::ItemDataKind(const QTreeWidgetItem* pItem)
{
    // An item without the role reads as 0, which is TD_NONE, so plain items need no special
    // marking.
    return pItem ? static_cast<ETreeData>(pItem->data(0, DevTreeRole::Kind).toInt()) : TD_NONE;
}

void* CDevTree::ItemData(const QTreeWidgetItem* pItem)
{
    // The pointer carries no type of its own. Check ItemDataKind first, or use the typed helpers
    // below, which give null when the kind differs.
    return pItem ? reinterpret_cast<void*>(pItem->data(0, DevTreeRole::Data).value<quintptr>()) : nullptr;
}

_DEV_INFO* CDevTree::ItemDevInfo(const QTreeWidgetItem* pItem)
{
    return ItemDataKind(pItem) == TD_DEVICE ? static_cast<_DEV_INFO*>(ItemData(pItem)) : nullptr;
}

_DEV_GROUP_INFO* CDevTree::ItemGroupInfo(const QTreeWidgetItem* pItem)
{
    return ItemDataKind(pItem) == TD_GROUP ? static_cast<_DEV_GROUP_INFO*>(ItemData(pItem)) : nullptr;
}

const _WZ_DEVICE_ITEM* CDevTree::ItemVssEntry(const QTreeWidgetItem* pItem)
{
    return ItemDataKind(pItem) == TD_VSS_ENTRY ? static_cast<const _WZ_DEVICE_ITEM*>(ItemData(pItem)) : nullptr;
}

int CDevTree::ItemImage(const QTreeWidgetItem* pItem)
{
    // Null gives -1, while an item that was never given a picture gives 0, the same value as
    // IMG_BOX.
    return pItem ? pItem->data(0, DevTreeRole::Image).toInt() : -1;
}

std::string CDevTree::ItemText(const QTreeWidgetItem* pItem)
{
    return pItem ? pItem->text(0).toStdString() : std::string();
}

QTreeWidgetItem* CDevTree::RootItem(const QTreeWidget* pTree)
{
    return pTree && pTree->topLevelItemCount() > 0 ? pTree->topLevelItem(0) : nullptr;
}

void CDevTree::SelectItem(QTreeWidget* pTree, QTreeWidgetItem* pItem)
{
    ASSERT_UI_THREAD();
    if (!pTree || !pItem)
        return;
    // Also moves the point from which the next FindNextMatch call continues.
    pTree->setCurrentItem(pItem);
    pTree->scrollToItem(pItem, QAbstractItemView::PositionAtTop);
}

// ---- picture rules ---------------------------------------------------------

int CDevTree::ImageRuleA(const _DEV_INFO& dev)
{
    // Only exactly 1 counts as online here. A value such as 2 falls through to IMG_CAM_OFF, which
    // is why RefreshImage maps higher states to 1 before calling this.
    if (dev.Online == 1) {
        if (dev.bWatching)
            return dev.bSchemeRec ? IMG_CAM_SHOWN_REC : IMG_CAM_SHOWN;
        return dev.bSchemeRec ? IMG_CAM_ON_REC : IMG_CAM_ON;
    }
    return dev.Online == -1 ? IMG_CAM_ERROR : IMG_CAM_OFF;
}

int CDevTree::ImageRuleB(const _DEV_INFO& dev)
{
    // Differs from rule A for unreachable devices: Online -1 gives the plain grey camera instead
    // of the crossed one.
    return dev.Online == 1 ? ImageRuleA(dev) : IMG_CAM_OFF;
}

int CDevTree::ImageRuleC(const _DEV_INFO& dev)
{
    // A box has no separate offline picture: 0 and 1 look the same, and only -1 is crossed.
    return dev.Online == -1 ? IMG_BOX_ERROR : IMG_BOX;
}

int CDevTree::ImageRuleP(int nState)
{
    switch (nState) {
    case 0: return IMG_CAM_OFF;
    case 1: return IMG_CAM_ON;
    case 2: return IMG_CAM_SHOWN;
    case 3: return IMG_CAM_ON_REC;
    case 4: return IMG_CAM_SHOWN_REC;
    // States outside 0 to 4 give -1, which callers take as "leave the picture alone".
    default: return -1;
    }
}

std::string CDevTree::StreamLabel(const std::string& strDevName)
{
    // The label was made from the string table of the language active when
    // the record was created; cutting a fixed count of bytes would split
    // labels of other lengths (and multibyte characters).
    size_t nPos = strDevName.rfind('-');
    // "D1-Main" gives "Main"; a name without '-' is returned whole, and one that ends in '-' gives
    // an empty label.
    return nPos == std::string::npos ? strDevName : strDevName.substr(nPos + 1);
}

// ---- walks -------------------------------------------------------------------

namespace {

// Calls fn on every item below pTop (pTop itself first when bWithTop),
// depth first in tree order, until fn returns true; with bOnlyExpanded the
// children of a collapsed item are skipped. Each level's position is kept:
// looking an item up among two thousand siblings at every step made a walk
// of a large device list quadratic.
template <typename Fn>
void ForEachBelow(QTreeWidgetItem* pTop, bool bWithTop, bool bOnlyExpanded, Fn&& fn)
{
    // pTop is offered to fn before its expansion is checked, so a collapsed top item is still
    // visited when bWithTop is set.
    if (!pTop || (bWithTop && fn(pTop)) || (bOnlyExpanded && !pTop->isExpanded()))
        return;
    // Each entry holds a parent and the index of its next child. For a root with children A (child
    // a1) and B, the order is A, a1, B: a1 is reached by pushing A, and the root then resumes at
    // index 1. As positions are plain indices, fn must not add, remove or reorder items.
    std::vector<std::pair<QTreeWidgetItem*, int>> stack{{pTop, 0}};
    while (!stack.empty()) {
        QTreeWidgetItem* pParent = stack.back().first;
        // The position is advanced before a child is pushed, because emplace_back may move the
        // entries in memory.
        const int nIndex = stack.back().second++;
        if (nIndex >= pParent->childCount()) {
            stack.pop_back();
            continue;
        }
        QTreeWidgetItem* p = pParent->child(nIndex);
        if (fn(p))
            return;
        if (p->childCount() > 0 && (!bOnlyExpanded || p->isExpanded()))
            stack.emplace_back(p, 0);
    }
}

// Every item below pStart without children, in tree order.
template <typename Fn>
void ForEachLeaf(QTreeWidgetItem* pStart, Fn&& fn)
{
    // The walk cannot be stopped early, as this lambda returns false for each item. A null pStart
    // visits nothing, and a pStart without children is not itself reported as a leaf.
    ForEachBelow(pStart, false, false, [&fn](QTreeWidgetItem* p) {
        if (p->childCount() == 0)
            fn(p);
        return false;
    });
}

QTreeWidgetItem* FindChildByText(QTreeWidgetItem* pParent, const QString& strText)
{
    // Looks at direct children only. Accepting null lets callers pass RootItem() of an empty tree
    // straight in.
    if (!pParent)
        return nullptr;
    for (int i = 0; i < pParent->childCount(); ++i)
        if (pParent->child(i)->text(0) == strText)
            return pParent->child(i);
    return nullptr;
}

} // namespace

QTreeWidgetItem* CDevTree::FindItemByText(QTreeWidget* pTree, const std::string& strText)
{
    ASSERT_UI_THREAD();
    QTreeWidgetItem* pRoot = RootItem(pTree);
    if (!pRoot)
        return nullptr;
    // A side effect of the search: the root is expanded even when nothing is found.
    pRoot->setExpanded(true);
    const QString strWanted = QString::fromStdString(strText);
    // The root is the fallback and its own text is not compared, so a caller that must tell "not
    // found" from "the root was meant" has to compare that text itself, as InsertChildItem does.
    QTreeWidgetItem* pFound = pRoot;
    ForEachBelow(pRoot, false, false, [&](QTreeWidgetItem* p) {
        if (p->text(0) != strWanted)
            return false;
        pFound = p;
        return true;
    });
    return pFound;
}

int CDevTree::InsertChildItem(QTreeWidget* pTree, const std::string& strText, const std::string& strParent)
{
    ASSERT_UI_THREAD();
    QTreeWidgetItem* pRoot = RootItem(pTree);
    if (!pRoot)
        return 0;
    QTreeWidgetItem* pParent = pRoot;
    if (!strParent.empty()) {
        pParent = FindItemByText(pTree, strParent);
        if (pParent == pRoot && pRoot->text(0) != QString::fromStdString(strParent))
            return 0; // the named parent is not in the tree
    }
    // The constructor appends the item to pParent, which then owns it. No kind or record pointer
    // is set, so the record-based updates pass over this item and it is found by its text.
    auto* pItem = new QTreeWidgetItem(pParent, QStringList(QString::fromStdString(strText)));
    SetItemImage(pItem, IMG_BOX);
    if (pParent != pRoot)
        pParent->setExpanded(true);
    else
        pRoot->setExpanded(true);
    SelectItem(pTree, pItem);
    return 0;
}

int CDevTree::FindNextMatch(QTreeWidget* pTree, const std::string& strText)
{
    ASSERT_UI_THREAD();
    QTreeWidgetItem* pRoot = RootItem(pTree);
    if (!pRoot)
        return -1;
    pRoot->setExpanded(true);
    // Opens two levels so that their items can be searched; anything inside a deeper collapsed
    // item stays out of the search.
    for (int i = 0; i < pRoot->childCount(); ++i)
        pRoot->child(i)->setExpanded(true);

    // The visible items in display order.
    std::vector<QTreeWidgetItem*> vecVisible;
    ForEachBelow(pRoot, true, true, [&vecVisible](QTreeWidgetItem* p) {
        vecVisible.push_back(p);
        return false;
    });

    // Stays 0, the top of the list, when there is no current item or when it is hidden inside a
    // collapsed parent.
    size_t nStart = 0;
    if (QTreeWidgetItem* pCur = pTree->currentItem()) {
        for (size_t i = 0; i < vecVisible.size(); ++i)
            if (vecVisible[i] == pCur) {
                nStart = i + 1;
                break;
            }
    }
    const QString strNeedle = QString::fromStdString(strText);
    for (size_t n = 0; n < vecVisible.size(); ++n) {
        // With 5 visible items and the current one at index 3, nStart is 4 and the order is 4, 0,
        // 1, 2, 3. The current item is tried last, so a sole match is selected again and still
        // returns 0.
        QTreeWidgetItem* p = vecVisible[(nStart + n) % vecVisible.size()];
        const QString strItem = p->text(0);
        if (PinyinFuzzyMatchUtf8(strItem.toStdString(), strText, false, '*') || strItem.contains(strNeedle)) {
            SelectItem(pTree, p);
            return 0;
        }
    }
    return -1;
}

// ---- status pictures ----------------------------------------------------------

namespace {
// The status refresh counts any Online of 1 or more as online (a device
// may report a higher state).
int RefreshImage(const _DEV_INFO& dev)
{
    // Channel number 0 marks the item that stands for the recorder itself, which gets a box
    // instead of a camera.
    if (dev.DevType == DEV_TYPE_NVR && dev.CurNVRChannel == 0)
        return CDevTree::ImageRuleC(dev);
    if (dev.Online <= 1)
        return CDevTree::ImageRuleA(dev);
    // Carries just the fields that ImageRuleA reads. For Online 2 with bWatching set and no scheme
    // record, the result is IMG_CAM_SHOWN, where the record itself would give IMG_CAM_OFF.
    _DEV_INFO view;
    view.Online = 1;
    view.bWatching = dev.bWatching;
    view.bSchemeRec = dev.bSchemeRec;
    return CDevTree::ImageRuleA(view);
}
} // namespace

int CDevTree::UpdateDevStatusIcons(QTreeWidget* pTree)
{
    ASSERT_UI_THREAD();
    QTreeWidgetItem* pRoot = RootItem(pTree);
    if (!pRoot)
        return 0;
    pRoot->setExpanded(true);
    // On main page 3, video-server items keep their present picture unless sub-page 2 is open.
    const bool bSkipDvs = DevPage().MainPage() == 3 && DevPage().CfgSubPage() != 2;
    // Held for the whole walk, because worker threads change the record fields that are read for
    // each item.
    std::lock_guard lock(g_csDevInfo);
    ForEachBelow(pRoot, false, false, [&](QTreeWidgetItem* p) {
        _DEV_INFO* pDev = ItemDevInfo(p);
        if (pDev && !(bSkipDvs && pDev->DevType == DEV_TYPE_VIDEO_SERVER))
            SetItemImage(p, RefreshImage(*pDev));
        return false;
    });
    return 0;
}

int CDevTree::UpdateDevItemStatus(QTreeWidget* pTree, const _DEV_INFO* pDev)
{
    ASSERT_UI_THREAD();
    if (!pTree || !pDev)
        return 0;
    // Uses find() rather than Index(), so asking about a tree that no builder has filled does not
    // create an entry for it.
    auto it = m_mapIndex.find(pTree);
    if (it == m_mapIndex.end())
        return 0;
    // The key is the record's address, so pDev must be the list element itself; a copy with equal
    // fields finds no items.
    auto range = it->second.equal_range(pDev);
    int nImage = 0;
    {
        // The lock covers only the reading of the record; the items are changed after it is
        // released. pDev is read even when no item shows it, so it must point at a live record.
        std::lock_guard lock(g_csDevInfo);
        nImage = RefreshImage(*pDev);
    }
    for (auto i = range.first; i != range.second; ++i)
        SetItemImage(i->second, nImage);
    return 0;
}

int CDevTree::UpdateVssStatusIcons(QTreeWidget* pTree)
{
    ASSERT_UI_THREAD();
    // The platform branch is recognised by its text directly under the root. Without it pVss is
    // null and the walk does nothing.
    QTreeWidgetItem* pVss = FindChildByText(RootItem(pTree), QStringLiteral("VSS"));
    ForEachLeaf(pVss, [this](QTreeWidgetItem* p) {
        // Folders that happen to be empty are leaves too; their kind is not TD_VSS_ENTRY, so they
        // are passed over.
        if (const _WZ_DEVICE_ITEM* pEntry = ItemVssEntry(p)) {
            int nImage = ImageRuleP(pEntry->nState);
            if (nImage >= 0)
                SetItemImage(p, nImage);
        }
    });
    return 0;
}

int CDevTree::SetDevItemIcon(QTreeWidget* pTree, const std::string& strDevName, bool bAlarmPhase)
{
    ASSERT_UI_THREAD();
    QTreeWidgetItem* pRoot = RootItem(pTree);
    if (!pRoot)
        return -1;
    pRoot->setExpanded(true);
    // A tree with nothing under its root returns -1, whereas a name that matches no item still
    // returns 0.
    if (pRoot->childCount() == 0)
        return -1;
    const bool bVideoPages = DevPage().TreeVideoPages();
    ForEachBelow(pRoot, false, false, [&](QTreeWidgetItem* p) {
        _DEV_INFO* pDev = ItemDevInfo(p);
        // Outside the video pages only camera records blink. The walk goes on after a match, so
        // each item with that device name changes, and when the blink ends rule B picks the
        // picture.
        if (pDev && pDev->DevName == strDevName && (pDev->DevType == DEV_TYPE_CAMERA || bVideoPages))
            SetItemImage(p, bAlarmPhase ? IMG_BELL : ImageRuleB(*pDev));
        return false;
    });
    return 0;
}

int CDevTree::SetVssItemIcon(QTreeWidget* pTree, const std::string& strName, const std::string& strMac,
                             bool bAlarmPhase)
{
    ASSERT_UI_THREAD();
    QTreeWidgetItem* pVss = FindChildByText(RootItem(pTree), QStringLiteral("VSS"));
    // ForEachLeaf cannot stop early, so this flag limits the change to the first matching entry.
    bool bDone = false;
    ForEachLeaf(pVss, [&](QTreeWidgetItem* p) {
        const _WZ_DEVICE_ITEM* pEntry = ItemVssEntry(p);
        if (bDone || !pEntry)
            return;
        // Both the name and the MAC must match, so entries that share a name are kept apart.
        if (strName != pEntry->szName || strMac != pEntry->szMac)
            return;
        bDone = true;
        // Worked out before the bell is considered: an entry whose state has no picture does not
        // show the bell either.
        int nImage = ImageRuleP(pEntry->nState);
        if (nImage < 0)
            return;
        SetItemImage(p, bAlarmPhase ? IMG_BELL : nImage);
    });
    return 0;
}

int CDevTree::SetMapItemIcon(QTreeWidget* pTree, const std::string& strDevName, bool bAlarmPhase)
{
    ASSERT_UI_THREAD();
    if (!RootItem(pTree))
        return 0;
    // One device can be placed on several maps, so the loop does not stop at the first match.
    for (const CMapDevEntry& e : DevMap().MapDevices()) {
        if (e.strDevName != strDevName)
            continue;
        SetItemImage(FindItemByText(pTree, e.strMapName), bAlarmPhase ? IMG_BELL : IMG_BOX);
    }
    return 0;
}

int CDevTree::RefreshDevChannels(QTreeWidget* pTree, const std::string& strDevId)
{
    ASSERT_UI_THREAD();
    QTreeWidgetItem* pRoot = RootItem(pTree);
    if (!pRoot)
        return 0;
    pRoot->setExpanded(true);
    // Searches exactly two levels, groups and the items directly in them, and rebuilds the first
    // item whose record has this DevId.
    for (int g = 0; g < pRoot->childCount(); ++g) {
        QTreeWidgetItem* pGroup = pRoot->child(g);
        for (int d = 0; d < pGroup->childCount(); ++d) {
            QTreeWidgetItem* pOld = pGroup->child(d);
            _DEV_INFO* pOwn = ItemDevInfo(pOld);
            if (!pOwn || pOwn->DevId != strDevId)
                continue;
            // The item and its old channel items go, with their index entries.
            auto& index = Index(pTree);
            // Collects the item and everything below it. The vector grows while it is being read,
            // so it is walked by index; push_back would invalidate iterators.
            std::vector<QTreeWidgetItem*> vecGone{pOld};
            for (size_t i = 0; i < vecGone.size(); ++i)
                for (int c = 0; c < vecGone[i]->childCount(); ++c)
                    vecGone.push_back(vecGone[i]->child(c));
            // These entries must go before the items are deleted. Otherwise UpdateDevItemStatus
            // would later find a pointer to a freed item.
            for (auto it = index.begin(); it != index.end();)
                it = std::find(vecGone.begin(), vecGone.end(), it->second) != vecGone.end() ? index.erase(it)
                                                                                            : std::next(it);
            // Several records share the DevId; the name tells which of them becomes the parent
            // item again.
            const std::string strOwnName = pOwn->DevName;
            // takeChild only detaches the item; deleting it also frees its channel items.
            delete pGroup->takeChild(d);

            CTreeFiller fill(*this, pTree, false);
            QTreeWidgetItem* pDev = nullptr;
            // List order matters: the record named strOwnName becomes the parent, and records with
            // the same DevId become channels only when they come after it. Ones ahead of it are
            // not added.
            for (_DEV_INFO& r : g_lstDevInfo) {
                if (r.DevId != strDevId)
                    continue;
                if (r.DevName == strOwnName && !pDev) {
                    pDev = new QTreeWidgetItem(QStringList(QString::fromStdString(r.DevId)));
                    fill.Prepare(pDev, IMG_BOX, TD_DEVICE, &r);
                    // Put back at index d, so the recorder keeps its place in the group. It joins
                    // the tree before its channels are added and before it is expanded.
                    pGroup->insertChild(d, pDev);
                } else if (pDev) {
                    fill.Add(pDev, r.DevName, r.Online == 0 ? IMG_CAM_OFF : IMG_CAM_ON, TD_DEVICE, &r);
                }
            }
            if (pDev)
                pDev->setExpanded(true);
            // Ends the search after one rebuild, since the group's children have just been
            // changed.
            return 0;
        }
    }
    return 0;
}
