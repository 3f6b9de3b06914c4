// CDeviceListDlg: construction, layout, views, clicks, drag and drop, find
// and selection. The context menus and list commands are in
// DevListCommands.cpp.
#include "devices/tree/CDeviceListDlg.h"

#include "compat/ModuleDir.h"
#include "controls/CGdipButton.h"
#include "controls/CResMsgDlg.h"
#include "controls/ControlTypes.h"
#include "controls/StringTable.h"
#include "controls/TextFit.h"
#include "devices/tree/CDevTree.h"
#include "devices/face/DevFaces.h"
#include "foundation/DevInfo.h"

#include "sdk/wz/WZ.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QThread>

#include <cstring>

namespace {

// String table ids of the captions and notices. IDS_MAP_LIST is also the root caption InitMapTree
// uses.
enum : unsigned {
    IDS_ORIGINAL = 320,
    IDS_PROPERTIES = 321,
    IDS_MAP_LIST = 329,
    IDS_SEARCH_NULL = 330,
    IDS_SEARCH_DEVICE = 331,
    IDS_DEVICE_OFFLINE = 821,
    IDS_MEMORY_OVER = 1424,
    IDS_NEED_LOGIN = 1432,
};

// Picture resource numbers for LoadImage; the view buttons swap between the first two.
enum : unsigned { IMG_VIEW_PRESSED = 155, IMG_VIEW_NORMAL = 156, IMG_FIND = 172 };

// The registry behind the static methods that address all panels. Being local to the function, it
// is built on first use and does not depend on the order of static initialisation. It holds plain
// pointers: a panel enters at the end of its constructor and leaves in its destructor.
std::vector<CDeviceListDlg*>& Panels()
{
    static std::vector<CDeviceListDlg*> vec;
    return vec;
}

// Reads at most nMax bytes, so a field without an ending zero is not read past its end.
std::string EntryText(const char* psz, size_t nMax)
{
    return std::string(psz, strnlen(psz, nMax));
}

// Compares identity, not condition: state, type and parent are ignored, so an entry still matches
// after its state changed. The name is needed because the channels of one device can share MAC and
// address.
bool SameEntry(const _WZ_DEVICE_ITEM& a, const _WZ_DEVICE_ITEM& b)
{
    return EntryText(a.szMac, sizeof a.szMac) == EntryText(b.szMac, sizeof b.szMac) &&
           EntryText(a.szAddress, sizeof a.szAddress) == EntryText(b.szAddress, sizeof b.szAddress) &&
           EntryText(a.szName, sizeof a.szName) == EntryText(b.szName, sizeof b.szName);
}

} // namespace

// ---- tree control ----------------------------------------------------------

CDevTreeCtrl::CDevTreeCtrl(QWidget* pParent) : QTreeWidget(pParent)
{
    setHeaderHidden(true);
    setColumnCount(1);
    // Lets Qt measure one row instead of each of thousands. It relies on equal heights, which the
    // style sheet in OnInitDialog sets to 20 pixels.
    setUniformRowHeights(true);
    setDragEnabled(false); // the panel runs its own drag
    // A double click plays a device, so it should not fold rows as well.
    setExpandsOnDoubleClick(false);
    setIconSize(QSize(16, 16));
}

// A persistent index follows its row when others are inserted and becomes invalid when the row is
// removed. Unlike an item pointer it can be kept across a rebuild. A null item gives an invalid
// index.
QPersistentModelIndex CDevTreeCtrl::PersistentIndex(QTreeWidgetItem* pItem) const
{
    return pItem ? QPersistentModelIndex(indexFromItem(pItem)) : QPersistentModelIndex();
}

// The way back from PersistentIndex; an invalid index gives null.
QTreeWidgetItem* CDevTreeCtrl::ItemFromIndex(const QModelIndex& index) const
{
    return index.isValid() ? itemFromIndex(index) : nullptr;
}

// ---- construction -------------------------------------------------------------

CDeviceListDlg::CDeviceListDlg(QWidget* pParent) : QDialog(pParent)
{
    // Object names are the control ids written as numbers. SetViewLook turns them back into
    // numbers, so they must stay numeric.
    setObjectName(QString::number(IDD));
    // With a parent the panel is embedded as a plain child widget; without one it is a window of
    // its own.
    setWindowFlags(pParent ? Qt::Widget : Qt::Dialog);
    m_pEditFind = new QLineEdit(this);
    m_pEditFind->setObjectName(QString::number(IDC_EDIT_FIND));
    m_pBtnFind = new CGdipButton(this);
    m_pBtnFind->setObjectName(QString::number(IDC_BTN_FIND));
    m_pBtnFind->setText(ResText(IDS_SEARCH_DEVICE)); // it shows a magnifier; the text is for accessibility
    m_pTree = new CDevTreeCtrl(this);
    m_pTree->setObjectName(QString::number(IDC_TREE));
    m_pBtnOriginal = new CGdipButton(this);
    m_pBtnOriginal->setObjectName(QString::number(IDC_BTN_ORIGINAL));
    m_pBtnOnline = new CGdipButton(this);
    m_pBtnOnline->setObjectName(QString::number(IDC_BTN_ONLINE));
    m_pBtnMapList = new CGdipButton(this);
    m_pBtnMapList->setObjectName(QString::number(IDC_BTN_MAPLIST));
    for (QPushButton* p : {static_cast<QPushButton*>(m_pBtnFind), static_cast<QPushButton*>(m_pBtnOriginal),
                           static_cast<QPushButton*>(m_pBtnOnline), static_cast<QPushButton*>(m_pBtnMapList)}) {
        // Push buttons in a QDialog are auto-default, so without this Enter could click one of
        // them.
        p->setAutoDefault(false);
        p->setDefault(false);
    }

    connect(m_pBtnFind, &QPushButton::clicked, this, &CDeviceListDlg::OnFind);
    connect(m_pBtnOriginal, &QPushButton::clicked, this, &CDeviceListDlg::OnBnClickedBtnOriginal);
    connect(m_pBtnOnline, &QPushButton::clicked, this, &CDeviceListDlg::OnBnClickedBtnOnline);
    connect(m_pBtnMapList, &QPushButton::clicked, this, &CDeviceListDlg::OnBnClickedBtnMapList);
    m_pEditFind->installEventFilter(this);
    // An item view gets its mouse events on the viewport, so a filter on the tree itself would
    // miss them.
    m_pTree->viewport()->installEventFilter(this);
    m_pTree->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_pTree, &QWidget::customContextMenuRequested, this, [this](const QPoint& pt) {
        // The point arrives in viewport coordinates, so itemAt takes it as it is and the mapping
        // to the screen must go through the viewport.
        OnRclickDevTree(m_pTree->itemAt(pt), m_pTree->viewport()->mapToGlobal(pt));
    });
    // Qt has no such hook, so it is called by hand, after the controls it loads pictures into
    // exist. Registration comes last, so the static methods meet a finished panel.
    OnInitDialog();
    Panels().push_back(this);
}

CDeviceListDlg::~CDeviceListDlg()
{
    // Without this the static methods would go on using a destroyed panel.
    std::erase(Panels(), this);
}

const std::vector<CDeviceListDlg*>& CDeviceListDlg::AllPanels()
{
    return Panels();
}

// Rebuilds the panels that show devices. Map lists do not depend on the device list, and
// RefreshTree would throw a panel out of its record scheme view.
void CDeviceListDlg::RefreshAllTrees()
{
    for (CDeviceListDlg* p : Panels())
        if (!p->m_bRecSchemeView && p->m_nTreeMode != MODE_MAPLIST)
            p->RefreshTree();
}

// Unlike RefreshAllTrees this goes to each panel, whatever view it shows.
void CDeviceListDlg::UpdateDevStatusAll()
{
    for (CDeviceListDlg* p : Panels()) {
        CDevTree::GetInstance()->UpdateDevStatusIcons(p->m_pTree);
        CDevTree::GetInstance()->UpdateVssStatusIcons(p->m_pTree);
    }
}

void CDeviceListDlg::UpdateDevStatus(const _DEV_INFO* pDev)
{
    for (CDeviceListDlg* p : Panels())
        CDevTree::GetInstance()->UpdateDevItemStatus(p->m_pTree, pDev);
}

// Map rows are named after maps, not devices, so a panel in the map view needs a different lookup
// for the same device name.
void CDeviceListDlg::SetDevAlarmIcon(const std::string& strDevName, bool bAlarmPhase)
{
    for (CDeviceListDlg* p : Panels()) {
        if (p->m_nTreeMode == MODE_MAPLIST)
            CDevTree::GetInstance()->SetMapItemIcon(p->m_pTree, strDevName, bAlarmPhase);
        else
            CDevTree::GetInstance()->SetDevItemIcon(p->m_pTree, strDevName, bAlarmPhase);
    }
}

// The map and record scheme trees hold no platform entries, so those panels are skipped.
void CDeviceListDlg::SetVssAlarmIcon(const std::string& strName, const std::string& strMac, bool bAlarmPhase)
{
    for (CDeviceListDlg* p : Panels())
        if (p->m_nTreeMode != MODE_MAPLIST && !p->m_bRecSchemeView)
            CDevTree::GetInstance()->SetVssItemIcon(p->m_pTree, strName, strMac, bAlarmPhase);
}

// Returns the first panel marked as the main one, or null when there is none, so callers must test
// the result.
CDeviceListDlg* CDeviceListDlg::MainPanel()
{
    for (CDeviceListDlg* p : Panels())
        if (p->m_bMainPanel)
            return p;
    return nullptr;
}

bool CDeviceListDlg::OnInitDialog()
{
    m_pMsgDlg = new CResMsgDlg(this);
    m_imgBk = QImage(QString::fromStdString(GetModuleDir() + "Images/DevlistBk.png"), "PNG");

    m_pBtnFind->LoadImage(IMG_FIND, "PNG");
    m_pBtnFind->SetToolTipText(LoadResString(IDS_SEARCH_DEVICE));
    // Just the look of the pressed button is set here. The tree stays empty until one of the view
    // methods builds it.
    m_pBtnOriginal->LoadImage(IMG_VIEW_PRESSED, "PNG");
    m_pBtnOriginal->SetCaptionA(LoadResString(IDS_ORIGINAL));
    m_pBtnOriginal->SetTextColor(CAPTION_HIGHLIGHT);
    m_pBtnOnline->LoadImage(IMG_VIEW_NORMAL, "PNG");
    m_pBtnOnline->SetCaptionA(LoadResString(IDS_PROPERTIES));
    m_pBtnMapList->LoadImage(IMG_VIEW_NORMAL, "PNG");
    m_pBtnMapList->SetCaptionA(LoadResString(IDS_MAP_LIST));

    m_pTree->setStyleSheet(QStringLiteral("QTreeView::item { height: 20px; }"));
    // Opens the gate in resizeEvent, which lays nothing out before this point.
    m_bInitialized = true;
    m_pBtnMapList->show();
    return true;
}

void CDeviceListDlg::resizeEvent(QResizeEvent* pEvent)
{
    QDialog::resizeEvent(pEvent);
    if (!m_bInitialized)
        return;
    // The view buttons sit at the bottom, the find row at the top and the tree fills the rest. At
    // 220 by 500 the find box is 196 wide, its button starts at 198, the tree covers 24 to 475 and
    // the buttons start at 477. The three buttons together end at 220 and do not grow with the
    // panel.
    const int W = width(), H = height();
    m_pBtnOriginal->setGeometry(1, H - 23, 73, 23);
    m_pBtnOnline->setGeometry(74, H - 23, 73, 23);
    m_pBtnMapList->setGeometry(147, H - 23, 73, 23);
    m_pEditFind->setGeometry(1, 1, W - 24, 22);
    m_pBtnFind->setGeometry(W - 22, 1, 22, 22);
    m_pTree->setGeometry(1, 24, W - 2, H - 49);
    FitTexts(this);
}

void CDeviceListDlg::paintEvent(QPaintEvent* pEvent)
{
    // Falls back to the normal background when the picture could not be loaded.
    if (m_imgBk.isNull()) {
        QDialog::paintEvent(pEvent);
        return;
    }
    QPainter p(this);
    p.drawImage(rect(), m_imgBk);
}

void CDeviceListDlg::keyPressEvent(QKeyEvent* pEvent)
{
    // Esc and Enter never close the panel or its host.
    const int nKey = pEvent->key();
    if (nKey == Qt::Key_Escape || nKey == Qt::Key_Return || nKey == Qt::Key_Enter) {
        pEvent->accept();
        return;
    }
    QDialog::keyPressEvent(pEvent);
}

// Turns raw mouse events into clicks, double clicks and the panel's own drag. A left press is
// remembered, a move past the drag distance starts the drag, and the release ends the drag or
// counts as a click. Returning true keeps an event from the watched widget.
bool CDeviceListDlg::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    if (pWatched == m_pEditFind && pEvent->type() == QEvent::KeyPress) {
        const int nKey = static_cast<QKeyEvent*>(pEvent)->key();
        if (nKey == Qt::Key_Return || nKey == Qt::Key_Enter) {
            OnFind();
            return true;
        }
        // Swallowed here, so Esc in the find box goes no further.
        if (nKey == Qt::Key_Escape)
            return true;
        return false;
    }
    if (pWatched != m_pTree->viewport())
        return QDialog::eventFilter(pWatched, pEvent);

    switch (pEvent->type()) {
    case QEvent::MouseButtonPress: {
        auto* pMouse = static_cast<QMouseEvent*>(pEvent);
        if (pMouse->button() == Qt::LeftButton) {
            m_bPressed = true;
            m_ptPress = pMouse->position().toPoint();
        }
        break;
    }
    case QEvent::MouseMove: {
        auto* pMouse = static_cast<QMouseEvent*>(pEvent);
        // The tree must not see these moves: it could change the selection, and OnLButtonUp takes
        // the dragged item from there.
        if (m_bDragging) {
            OnMouseMove(pMouse->globalPosition().toPoint());
            return true;
        }
        if (m_bPressed && (pMouse->buttons() & Qt::LeftButton) &&
            (pMouse->position().toPoint() - m_ptPress).manhattanLength() >= QApplication::startDragDistance()) {
            // Cleared before the attempt, so a refused drag is not tried again on each further
            // move. The item is the one under the press point, not under the present pointer.
            m_bPressed = false;
            if (OnBeginDragDevTree(m_pTree->itemAt(m_ptPress)))
                return true;
        }
        break;
    }
    case QEvent::MouseButtonRelease: {
        auto* pMouse = static_cast<QMouseEvent*>(pEvent);
        if (pMouse->button() != Qt::LeftButton)
            break;
        m_bPressed = false;
        if (m_bDragging) {
            const QPoint pt = pMouse->globalPosition().toPoint();
            // The label lies under the pointer, so it must be hidden before widgetAt looks for the
            // drop target, which would otherwise find the label.
            if (m_pDragImage)
                m_pDragImage->hide();
            OnLButtonUp(pt, QApplication::widgetAt(pt));
            return true;
        }
        // A click takes effect on release, once a drag is ruled out. The release that ends a
        // double click comes through here too, so OnClickDevTree runs again after OnDblclkDevTree.
        QTreeWidgetItem* h = m_pTree->itemAt(pMouse->position().toPoint());
        // Clicks on the expand arrow only expand.
        QDialog::eventFilter(pWatched, pEvent);
        OnClickDevTree(h);
        break;
    }
    case QEvent::MouseButtonDblClick: {
        auto* pMouse = static_cast<QMouseEvent*>(pEvent);
        if (pMouse->button() == Qt::LeftButton) {
            // Kept from the tree, so that it adds no reaction of its own.
            OnDblclkDevTree(m_pTree->itemAt(pMouse->position().toPoint()));
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QDialog::eventFilter(pWatched, pEvent);
}

// ---- views ---------------------------------------------------------------------

void CDeviceListDlg::SetViewLook(int nPressedId)
{
    // Exactly the button whose id matches gets the pressed picture and the highlight colour; the
    // others are set back, so no earlier state needs to be known.
    for (CGdipButton* p : {m_pBtnOriginal, m_pBtnOnline, m_pBtnMapList}) {
        const bool bPressed = p->objectName().toInt() == nPressedId;
        p->LoadImage(bPressed ? IMG_VIEW_PRESSED : IMG_VIEW_NORMAL, "PNG");
        p->SetTextColor(bPressed ? CAPTION_HIGHLIGHT : 0);
    }
}

void CDeviceListDlg::OnBnClickedBtnOriginal()
{
    SetViewLook(IDC_BTN_ORIGINAL);
    // Set before RefreshTree, which picks the builder by this mode.
    m_nTreeMode = MODE_ORIGINAL;
    RefreshTree();
}

void CDeviceListDlg::OnBnClickedBtnOnline()
{
    SetViewLook(IDC_BTN_ONLINE);
    m_nTreeMode = MODE_ONLINE;
    RefreshTree();
}

void CDeviceListDlg::OnBnClickedBtnMapList()
{
    SetViewLook(IDC_BTN_MAPLIST);
    m_nTreeMode = MODE_MAPLIST;
    // Built directly, since RefreshTree has no branch for the map view.
    CDevTree::GetInstance()->InitMapTree(m_pTree);
    const auto vecMaps = DevMap().Maps();
    if (vecMaps.empty())
        return;
    std::string strCurrent = DevMap().CurrentMapName();
    // With no map shown yet, the first one listed is opened, so that the selected row and the
    // shown map agree.
    if (strCurrent.empty()) {
        strCurrent = vecMaps.front().strName;
        DevMap().ShowMap(strCurrent);
    }
    SelectMapItem(strCurrent);
}

// Switches to the map list like the button does, but neither opens a map nor selects a row.
void CDeviceListDlg::ShowMapList()
{
    SetViewLook(IDC_BTN_MAPLIST);
    m_nTreeMode = MODE_MAPLIST;
    CDevTree::GetInstance()->InitMapTree(m_pTree);
}

int CDeviceListDlg::AddMapItem(const std::string& strName, const std::string& strParent)
{
    if (m_nTreeMode != MODE_MAPLIST)
        return -1; // the map list is built afresh when it is chosen
    return CDevTree::GetInstance()->InsertChildItem(m_pTree, strName, strParent);
}

void CDeviceListDlg::EnableMapListButton(bool bEnable)
{
    m_pBtnMapList->setEnabled(bEnable);
}

bool CDeviceListDlg::IsMapListButtonEnabled() const
{
    return m_pBtnMapList->isEnabled();
}

// Leaves the record scheme view and rebuilds the tree for the present mode. In map mode no builder
// runs, so the tree keeps its content.
void CDeviceListDlg::RefreshTree()
{
    m_pBtnOriginal->show();
    m_pBtnOnline->show();
    m_pBtnMapList->show();
    m_bRecSchemeView = false;
    // A TV wall takes decoders as well, so its panel asks for the other device types whatever page
    // is open.
    const bool bAll = m_nHostKind == HOST_TVWALL;
    if (m_nTreeMode == MODE_ORIGINAL)
        CDevTree::GetInstance()->InitDevTree(m_pTree, bAll);
    else if (m_nTreeMode == MODE_ONLINE)
        CDevTree::GetInstance()->InitOnlineTree(m_pTree, bAll);
}

// The view buttons are hidden while schemes are shown. m_nTreeMode is left alone, so a later
// RefreshTree brings back the device view that was open before.
void CDeviceListDlg::ShowRecSchemeTree()
{
    CDevTree::GetInstance()->InitRecSchemeTree(m_pTree);
    m_pBtnOriginal->hide();
    m_pBtnOnline->hide();
    m_pBtnMapList->hide();
    m_bRecSchemeView = true;
}

// ---- tree tests ------------------------------------------------------------------

QTreeWidgetItem* CDeviceListDlg::Root() const
{
    return CDevTree::RootItem(m_pTree);
}

// Starts at the parent, so the platform branch itself does not count as being under it. The
// caption compared is the one CDevTree gives that branch.
bool CDeviceListDlg::IsUnderVss(QTreeWidgetItem* h) const
{
    for (QTreeWidgetItem* p = h ? h->parent() : nullptr; p; p = p->parent())
        if (p->text(0) == QLatin1String("VSS"))
            return true;
    return false;
}

// An account without entries also passes, being a childless row under the branch. Such a row has
// no entry data, so callers that use ItemVssEntry must test for null.
bool CDeviceListDlg::IsVssChannelItem(QTreeWidgetItem* h) const
{
    return h && h->childCount() == 0 && IsUnderVss(h);
}

// True for the account rows, the direct children of the platform branch.
bool CDeviceListDlg::IsParentVss(QTreeWidgetItem* h) const
{
    return h && h->parent() && h->parent()->text(0) == QLatin1String("VSS");
}

QTreeWidgetItem* CDeviceListDlg::SelectedItem() const
{
    return m_pTree->currentItem();
}

// Null once the remembered row has been removed, for example by a rebuild.
QTreeWidgetItem* CDeviceListDlg::CurGroupItem() const
{
    return m_pTree->ItemFromIndex(m_hCurGroupItem);
}

void CDeviceListDlg::ShowNotice(unsigned nStringId)
{
    m_pMsgDlg->ShowMessage(ResText(nStringId), CResMsgDlg::MSG_NOTICE);
}

// ---- clicks ------------------------------------------------------------------------

void CDeviceListDlg::OnClickDevTree(QTreeWidgetItem* h)
{
    // The order of the cases below matters. Map and scheme views go first, as their rows mean
    // something else. Then the row's place decides: root or empty area, child of the root, row
    // with children, row two levels down, and last anything deeper.
    QTreeWidgetItem* pRoot = Root();
    if (h)
        m_pTree->setCurrentItem(h);
    QTreeWidgetItem* pParent = h ? h->parent() : nullptr;
    const bool bParentIsRoot = h && pParent == pRoot && pRoot;
    const bool bCfgShown = DevPage().MainPage() == 3 || DevPage().IsPageOnExtScreen(3);

    // The root is just a caption; any other row is passed on as a map name.
    if (m_nTreeMode == MODE_MAPLIST) {
        if (h && h != pRoot)
            DevMap().ShowMap(CDevTree::ItemText(h));
        return;
    }
    if (m_bRecSchemeView) {
        // The cast is valid just for scheme rows, so the data kind is tested first; other rows
        // pass null.
        if (bParentIsRoot)
            DevPage().ShowRecordScheme(static_cast<_REC_SCHEME_INFO*>(CDevTree::ItemDataKind(h) == CDevTree::TD_SCHEME
                                                                      ? CDevTree::ItemData(h)
                                                                      : nullptr));
        else {
            DevPage().OnTreeGroupClick(nullptr);
            DevPage().OnTreeDeviceClick(nullptr);
        }
        return;
    }
    if (!h || h == pRoot) {
        // A click on empty space or on the root clears both the group and the device on the pages.
        DevPage().OnTreeGroupClick(nullptr);
        DevPage().OnTreeDeviceClick(nullptr);
        return;
    }
    _DEV_INFO* pDev = CDevTree::ItemDevInfo(h);
    // Rows right under the root are groups or fixed branches.
    if (bParentIsRoot) {
        DevPage().OnTreeGroupClick(CDevTree::ItemGroupInfo(h));
        DevPage().OnTreeDeviceClick(nullptr);
        return;
    }
    // A row with children is a recorder, a server, or an account or folder of the platform; for
    // the last two pDev is not a device record.
    if (h->childCount() > 0) {
        DevPage().OnTreeDeviceClick(pDev);
        DevPage().OnTreeGroupClick(nullptr);
        if (pDev) {
            // The record is copied under the lock because other threads write to it:
            // CloudStatusThread sets Online.
            std::lock_guard lock(g_csDevInfo);
            g_stSelDevInfo = *pDev;
        }
        if (IsUnderVss(h) && bCfgShown && DevPage().CfgSubPage() == 0)
            DevPage().DisplayVssInfo(CDevTree::ItemText(h));
        return;
    }
    // A childless row two levels down, such as a camera in a group. A platform account without
    // entries has the same place, hence the platform test below.
    if (pParent && pParent->parent() == pRoot) {
        if (pDev) {
            std::lock_guard lock(g_csDevInfo);
            g_stSelDevInfo = *pDev;
        }
        DevPage().OnTreeDeviceClick(pDev);
        // For a record with nPltDev set, the group selection is left as it was.
        if (pDev && pDev->nPltDev == 0)
            DevPage().OnTreeGroupClick(nullptr);
        if (IsUnderVss(h) && bCfgShown && DevPage().CfgSubPage() == 0)
            DevPage().DisplayVssInfo(CDevTree::ItemText(h));
        return;
    }
    if (IsVssChannelItem(h)) {
        DevPage().OnTreePlatformDevClick(CDevTree::ItemVssEntry(h));
        return;
    }
    // A recorder channel or a further video-server stream.
    if (DevPage().MainPage() == 1 || DevPage().IsPageOnExtScreen(1))
        DevPage().SetSearchDevInfo(pDev);
    // On page 0 a recorder channel is reported like a device; a further video-server stream is
    // not.
    if (DevPage().MainPage() == 0 && pDev && pDev->DevType == DEV_TYPE_NVR && pDev->CurNVRChannel > 0)
        DevPage().OnTreeDeviceClick(pDev);
}

// Shows the notice itself, so callers simply give up on false. Records with nPltDev set skip the
// offline test, and login type 1 needs both a login name and a password.
bool CDeviceListDlg::CheckPlayable(_DEV_INFO& q)
{
    if (q.Online == 0 && q.nPltDev == 0) {
        ShowNotice(IDS_DEVICE_OFFLINE);
        return false;
    }
    if (g_nLoginType == 1 && (q.LoginName.empty() || q.LoginPsw.empty())) {
        ShowNotice(IDS_NEED_LOGIN);
        return false;
    }
    return true;
}

// Gives 0 for types other than 0 and 4, whose names are not read as channel names.
int CDeviceListDlg::VssChannelNumber(const _WZ_DEVICE_ITEM& entry)
{
    // The one channel rule of the program: the number after the last '-'
    // of the name ("IPC-12" is channel 12).
    if (entry.nType != 0 && entry.nType != 4)
        return 0;
    return ChannelFromName(EntryText(entry.szName, sizeof entry.szName));
}

// Finds the account an entry belongs to by address and MAC. The name is not compared, as channels
// of one device share the account. The first account that lists the device wins, and -1 means none
// does.
int CDeviceListDlg::GetVssLoginId(const _WZ_DEVICE_ITEM* pEntry)
{
    if (!pEntry)
        return -1;
    for (const CVssTreeAccount& acc : DevPlatform().VssAccounts()) {
        if (!acc.pItems)
            continue;
        for (const _WZ_DEVICE_ITEM& e : *acc.pItems)
            if (EntryText(e.szAddress, sizeof e.szAddress) == EntryText(pEntry->szAddress, sizeof pEntry->szAddress) &&
                EntryText(e.szMac, sizeof e.szMac) == EntryText(pEntry->szMac, sizeof pEntry->szMac))
                return acc.nLoginId;
    }
    return -1;
}

// Starts a platform entry's video for both the double click and the drop; bToExt is passed on from
// the drop.
void CDeviceListDlg::InvitePlatformEntry(const _WZ_DEVICE_ITEM& e, int nChannel, bool bToExt)
{
    // Entries in state 2 or 4 are stopped before they are invited again. The pause blocks the
    // calling thread, so the window does not react for those 50 ms.
    if (e.nState == 2 || e.nState == 4) {
        DevPlatform().StopPlatformPane(e);
        QThread::msleep(50);
    }
    const std::string strKey = EntryText(e.szMac, sizeof e.szMac) + ":" + EntryText(e.szAddress, sizeof e.szAddress);
    // Stream 1 replaces the entry's own nMain while automatic stream switching applies.
    const int nStream = DevPlatform().AutoSwitchStreamApplies() ? 1 : e.nMain;
    DevPlatform().InviteDeviceVideo(GetVssLoginId(&e), strKey, nStream, nChannel, bToExt);
}

void CDeviceListDlg::OnDblclkDevTree(QTreeWidgetItem* h)
{
    // Double clicks play on page 0 and do nothing elsewhere.
    if (DevPage().MainPage() != 0)
        return;
    if (h)
        m_pTree->setCurrentItem(h);
    if (DevPage().IsMemoryOverLimit()) {
        ShowNotice(IDS_MEMORY_OVER);
        return;
    }
    if (IsVssChannelItem(h)) {
        // A platform row without entry data falls through to the device path below, which ends
        // when no device record is found.
        if (const _WZ_DEVICE_ITEM* e = CDevTree::ItemVssEntry(h)) {
            if (e->nState == 0)
                ShowNotice(IDS_DEVICE_OFFLINE);
            else
                InvitePlatformEntry(*e, VssChannelNumber(*e), false);
            return;
        }
    }
    if (!h || h->childCount() > 0)
        return;
    _DEV_INFO* q = CDevTree::ItemDevInfo(h);
    if (!q || !CheckPlayable(*q))
        return;
    {
        // Fields of the shared record are written here. The block ends before the grid is called,
        // so playing starts without this lock.
        std::lock_guard lock(g_csDevInfo);
        const std::string strText = CDevTree::ItemText(h);
        // The channel is read back from the row text. "Channel-3" on a recorder with 8 channels
        // sets CurNVRChannel to 3. Whole texts are compared, so "Channel-12" is not taken for
        // channel 1, and a name of another form leaves the number as it was.
        if (q->DevType == DEV_TYPE_NVR && strText.find("Channel") != std::string::npos) {
            for (int n = 1; n <= q->NVRChannels; ++n)
                if (strText == "Channel-" + std::to_string(n)) {
                    q->CurNVRChannel = n;
                    break;
                }
        }
        if (q->DevType == DEV_TYPE_CAMERA)
            q->Resolution = q->DefRes;
    }
    DevGrid().PlayInSelectedWnd(q);
}

// ---- drag and drop ----------------------------------------------------------------

bool CDeviceListDlg::OnBeginDragDevTree(QTreeWidgetItem* h)
{
    // Draggable rows are childless and at least two levels below the root, which leaves out
    // groups, recorders with channels and the fixed branches.
    if (m_bRecSchemeView || !h || h->childCount() > 0 || !h->parent() || h->parent() == Root())
        return false;
    // OnLButtonUp has no item argument and takes the dragged row from the selection, so it must be
    // set here.
    m_pTree->setCurrentItem(h);
    if (!m_pDragImage) {
        // Made once and reused for later drags; the panel owns it as its parent. As a tool tip
        // window it can leave the panel's area.
        m_pDragImage = new QLabel(this, Qt::ToolTip | Qt::FramelessWindowHint);
        m_pDragImage->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    m_pDragImage->setText(h->text(0));
    m_pDragImage->adjustSize();
    m_bDragging = true;
    return true;
}

void CDeviceListDlg::OnMouseMove(const QPoint& ptScreen)
{
    if (m_bRecSchemeView || !m_bDragging)
        return;
    if (m_pDragImage) {
        // The pointer stays 10 pixels inside the label's top left corner.
        m_pDragImage->move(ptScreen - QPoint(10, 10));
        m_pDragImage->show();
    }
}

void CDeviceListDlg::OnLButtonUp(const QPoint& ptScreen, QWidget* pTarget)
{
    if (m_bRecSchemeView || !m_bDragging)
        return;
    // Reset before the tests below, so a refused drop still ends the drag.
    m_bDragging = false;
    if (m_pDragImage)
        m_pDragImage->hide();

    QTreeWidgetItem* d = SelectedItem();
    if (!d)
        return;
    if (DevPage().IsMemoryOverLimit()) {
        ShowNotice(IDS_MEMORY_OVER);
        return;
    }
    if (IsVssChannelItem(d)) {
        // Platform entries can be dropped just from an ordinary host and on page 0, not on a TV
        // wall or a map.
        if (m_nHostKind != HOST_ORDINARY || DevPage().MainPage() != 0)
            return;
        // Stays false unless PreparePlatformDrop sets it.
        bool bExt = false;
        // A drop on a top-level window is no drop on a pane.
        if (pTarget && (!pTarget->parentWidget() || !DevPlatform().PreparePlatformDrop(pTarget, &bExt)))
            return;
        const _WZ_DEVICE_ITEM* e = CDevTree::ItemVssEntry(d);
        if (!e)
            return;
        if (e->nState == 0) {
            ShowNotice(IDS_DEVICE_OFFLINE);
            return;
        }
        InvitePlatformEntry(*e, VssChannelNumber(*e), bExt);
        return;
    }
    _DEV_INFO* q = CDevTree::ItemDevInfo(d);
    if (!q || !CheckPlayable(*q))
        return;
    if (q->DevType == DEV_TYPE_CAMERA) {
        std::lock_guard lock(g_csDevInfo);
        q->Resolution = q->DefRes;
    }
    // Shared by the TV wall host and by page 4: a decoder is assigned to the wall, any other
    // device has its stream decoded there.
    auto toTvWall = [&] {
        if (q->DevType == DEV_TYPE_DECODER || q->DevType == DEV_TYPE_DECODER2)
            DevTvWall().TvWallAssignDecoder(ptScreen, q);
        else
            DevTvWall().TvWallDecodeStreaming(ptScreen, q);
    };
    // The panel's host decides first and the open page second, so a TV wall panel feeds the wall
    // on any page. An ordinary host on pages other than 0, 4 and 5 ignores the drop.
    if (m_nHostKind == HOST_TVWALL)
        toTvWall();
    else if (m_nHostKind == HOST_MAP)
        DevMap().MapPlaceDevice(ptScreen, q);
    else if (DevPage().MainPage() == 0)
        DevGrid().PlayInDroppedWnd(pTarget, q);
    else if (DevPage().MainPage() == 4)
        toTvWall();
    else if (DevPage().MainPage() == 5)
        DevMap().MapPlaceDevice(ptScreen, q);
}

// ---- find and selection ---------------------------------------------------------------

void CDeviceListDlg::OnFind()
{
    const std::string strText = m_pEditFind->text().toStdString();
    if (strText.empty())
        return;
    // A non-zero result means that nothing matched.
    if (CDevTree::GetInstance()->FindNextMatch(m_pTree, strText) != 0)
        ShowNotice(IDS_SEARCH_NULL);
}

// Shows each visible row to fnVisit, root included, until it returns true. Just the root and its
// direct children are opened, so rows below a deeper collapsed item are not visited.
void CDeviceListDlg::ExpandAndWalk(const std::function<bool(QTreeWidgetItem*)>& fnVisit)
{
    QTreeWidgetItem* pRoot = Root();
    if (!pRoot)
        return;
    pRoot->setExpanded(true);
    for (int i = 0; i < pRoot->childCount(); ++i)
        pRoot->child(i)->setExpanded(true);
    m_pTree->scrollToTop();
    // The visible items, top to bottom.
    std::vector<QTreeWidgetItem*> vecStack{pRoot};
    while (!vecStack.empty()) {
        QTreeWidgetItem* p = vecStack.back();
        vecStack.pop_back();
        if (fnVisit(p))
            return;
        // Children are pushed last first, so for A, B, C the next one popped is A, and its whole
        // subtree comes before B.
        if (p->isExpanded())
            for (int i = p->childCount() - 1; i >= 0; --i)
                vecStack.push_back(p->child(i));
    }
}

// Selects the first row whose whole text equals strText; without a match the selection stays as it
// is.
void CDeviceListDlg::SelectItemByName(const std::string& strText)
{
    const QString strWanted = QString::fromStdString(strText);
    ExpandAndWalk([&](QTreeWidgetItem* p) {
        if (p->text(0) != strWanted)
            return false;
        CDevTree::SelectItem(m_pTree, p);
        return true;
    });
}

// Both name and id are compared, since the channels of a recorder share its id and their names can
// repeat under another recorder.
void CDeviceListDlg::SelectDevice(const _DEV_INFO& dev)
{
    ExpandAndWalk([&](QTreeWidgetItem* p) {
        // Rows with children are passed over, so a recorder's parent row is not taken for one of
        // its channels.
        if (p->childCount() > 0 || p == Root())
            return false;
        if (CDevTree::ItemDataKind(p) == CDevTree::TD_NONE)
            return true; // the devices end here
        const _DEV_INFO* pDev = CDevTree::ItemDevInfo(p);
        if (!pDev || pDev->DevName != dev.DevName || pDev->DevId != dev.DevId)
            return false;
        CDevTree::SelectItem(m_pTree, p);
        return true;
    });
}

// Walks the platform branch whether its rows are open or not, unlike ExpandAndWalk, which stops at
// collapsed rows.
void CDeviceListDlg::SelectVssChannel(const _WZ_DEVICE_ITEM& entry)
{
    QTreeWidgetItem* pRoot = Root();
    QTreeWidgetItem* pVss = nullptr;
    // The loop runs to the end and keeps the last match, which fits the builders adding this
    // branch after the others.
    for (int i = 0; pRoot && i < pRoot->childCount(); ++i)
        if (pRoot->child(i)->text(0) == QLatin1String("VSS"))
            pVss = pRoot->child(i);
    if (!pVss)
        return;
    std::vector<QTreeWidgetItem*> vecStack{pVss};
    while (!vecStack.empty()) {
        QTreeWidgetItem* p = vecStack.back();
        vecStack.pop_back();
        const _WZ_DEVICE_ITEM* e = CDevTree::ItemVssEntry(p);
        // The childless test matters because a device row carries the same entry as its first
        // stream row; without it the parent would be selected.
        if (p->childCount() == 0 && e && SameEntry(*e, entry)) {
            CDevTree::SelectItem(m_pTree, p);
            return;
        }
        for (int i = p->childCount() - 1; i >= 0; --i)
            vecStack.push_back(p->child(i));
    }
}

void CDeviceListDlg::SelectMapItem(const std::string& strText)
{
    CDevTree::SelectItem(m_pTree, CDevTree::GetInstance()->FindItemByText(m_pTree, strText));
}

// Looks just at the direct children of the root. A match is also remembered for CurGroupItem();
// without one both the selection and the remembered group stay unchanged.
bool CDeviceListDlg::SelectGroup(const std::string& strName)
{
    QTreeWidgetItem* pRoot = Root();
    const QString strWanted = QString::fromStdString(strName);
    for (int i = 0; pRoot && i < pRoot->childCount(); ++i) {
        QTreeWidgetItem* p = pRoot->child(i);
        if (p->text(0) == strWanted) {
            m_pTree->setCurrentItem(p);
            m_hCurGroupItem = m_pTree->PersistentIndex(p);
            return true;
        }
    }
    return false;
}
