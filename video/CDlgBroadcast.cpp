/*
 * Edits which devices take part in a broadcast and whether it uses G711 or AAC. The left tree
 * holds the chosen devices, the right one the devices to choose from, and ticks mark what Add
 * copies over or Remove takes out. Items carry only id and name; whatever needs the device looks
 * it up again with FindDev. OK alone writes the tree and the format back to BroadcastChoice() and
 * saves them. OnInitDialog must run before the buttons are used, since it makes m_hBroadcastRoot;
 * the saved choice is read later by a timer, and the device tree is filled at the first show.
 */
#include "video/CDlgBroadcast.h"

#include "controls/CResMsgDlg.h"
#include "controls/StringTable.h"
#include "devices/tree/CDevTree.h"
#include "foundation/DevInfo.h"
#include "foundation/Log.h"
#include "shell/CQuelvinDlg.h"
#include "video/VideoHost.h"

#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QHeaderView>
#include <QTreeWidget>

namespace {

// The identity is stored beside the text, because the shown text may be id and name run together
// and cannot be split again reliably.
constexpr int ROLE_ID = Qt::UserRole;
constexpr int ROLE_NAME = Qt::UserRole + 1;

// Dialog units of the template to pixels (the font's 8-point metrics).
QRect Dlu(int x, int y, int w, int h)
{
    // Integer division rounds down: the Add button's (148, 89, 36, 14) becomes (222, 144, 54, 22).
    return {x * 3 / 2, y * 13 / 8, w * 3 / 2, h * 13 / 8};
}

QTreeWidget* MakeTree(QWidget* pParent, int nId, const QRect& rc)
{
    auto* p = new QTreeWidget(pParent);
    p->setObjectName(QString::number(nId));
    p->setGeometry(rc);
    p->setHeaderHidden(true);
    // Names are never cut: the column is as wide as its longest name and
    // the tree scrolls sideways.
    p->header()->setStretchLastSection(false);
    p->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    p->setRootIsDecorated(true);
    p->setStyleSheet("QTreeView::item { height: 20px; }");
    return p;
}

QIcon Picture(int n)
{
    // Without a device tree there are no pictures, and the items show their text alone.
    CDevTree* p = CDevTree::GetInstance();
    return p ? p->Image(n) : QIcon();
}

const _DEV_INFO* FindDev(const std::string& strId, const std::string& strName)
{
    // Id and name must both match. The result is null when the device has left the list, and
    // callers skip it; otherwise it points into g_lstDevInfo, so do not keep it across changes of
    // that list.
    for (const _DEV_INFO& d : g_lstDevInfo)
        if (d.DevId == strId && d.DevName == strName)
            return &d;
    return nullptr;
}

} // namespace

CDlgBroadcast::CDlgBroadcast(QWidget* pParent) : QDialog(pParent)
{
    setObjectName(QString::number(IDD));
    // Makes the dialog a child inside its parent instead of a window of its own.
    setWindowFlags(Qt::Widget);

    auto* pGroup = new QGroupBox(this);
    pGroup->setObjectName(QString::number(IDC_GROUP_AUDIO));
    pGroup->setGeometry(Dlu(17, 2, 294, 26));
    auto label = [this](int nId, const QRect& rc, bool bVisible) {
        auto* p = new QLabel(this);
        p->setObjectName(QString::number(nId));
        p->setGeometry(rc);
        p->setVisible(bVisible);
        return p;
    };
    label(IDC_LABEL_FORMAT, Dlu(32, 12, 72, 8), true); // room for the English title
    // Each group of radios is its own exclusive group.
    auto radio = [this](QWidget* pOwner, int nId, const QString& strText, const QRect& rc, bool bVisible) {
        auto* p = new QRadioButton(strText, pOwner);
        p->setObjectName(QString::number(nId));
        p->setGeometry(rc);
        p->setVisible(bVisible);
        return p;
    };
    m_pG711 = radio(this, IDC_RADIO_G711, "G711", Dlu(106, 12, 36, 9), true);
    m_pAac = radio(this, IDC_RADIO_AAC, "AAC", Dlu(171, 12, 31, 8), true);
    label(IDC_LABEL_BROADCAST, Dlu(20, 35, 115, 8), true);
    label(IDC_LABEL_DEVICE, Dlu(193, 34, 119, 8), true);
    m_treeBroadcast = MakeTree(this, IDC_TREE_BROADCAST, Dlu(20, 50, 120, 131));
    m_treeDevice = MakeTree(this, IDC_TREE_DEVICE, Dlu(193, 49, 120, 132));
    // A ticked or cleared item with children takes its children along.
    connect(m_treeBroadcast, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* p) { OnClickTreeItem(p); });
    connect(m_treeDevice, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* p) { OnClickTreeItem(p); });

    const std::tuple<int, QRect, void (CDlgBroadcast::*)()> aButtons[] = {
        {IDC_BTN_ADD, Dlu(148, 89, 36, 14), &CDlgBroadcast::OnBnClickedBtnAdd},
        {IDC_BTN_REMOVE, Dlu(148, 118, 36, 14), &CDlgBroadcast::OnBnClickedBtnRemove},
        {IDC_BTN_OK, Dlu(194, 183, 49, 17), &CDlgBroadcast::OnBnClickedBtnOk},
    };
    for (const auto& [nId, rc, pfn] : aButtons) {
        auto* p = new QPushButton(this);
        p->setObjectName(QString::number(nId));
        p->setAutoDefault(false);
        p->setGeometry(rc);
        connect(p, &QPushButton::clicked, this, [this, pfn = pfn] { (this->*pfn)(); });
    }
    // Held but unused: the broadcast takes channels and rate from the codec.
    label(IDC_LABEL_CHANNEL, Dlu(30, 145, 55, 8), false);
    // Radio buttons exclude each other within one parent. Placed directly on the page, ticking
    // 8000 would clear G711; hence a holder for each group, without size so that nothing shows.
    auto* pChannels = new QWidget(this);
    pChannels->setGeometry(0, 0, 0, 0);
    radio(pChannels, IDC_RADIO_MONO, "", Dlu(96, 145, 44, 9), false);
    radio(pChannels, IDC_RADIO_STEREO, "", Dlu(170, 145, 53, 8), false);
    label(IDC_LABEL_RATE, Dlu(31, 158, 55, 8), false);
    auto* pRates = new QWidget(this);
    pRates->setGeometry(0, 0, 0, 0);
    radio(pRates, IDC_RADIO_8000, "8000", Dlu(97, 158, 44, 9), false);
    radio(pRates, IDC_RADIO_16000, "16000", Dlu(171, 158, 53, 8), false);
    radio(pRates, IDC_RADIO_48000, "48000", Dlu(242, 158, 53, 8), false);

    m_pLoadTimer = new QTimer(this);
    m_pLoadTimer->setSingleShot(true);
    connect(m_pLoadTimer, &QTimer::timeout, this, [this] { OnTimer(TIMER_LOAD); });
    resize(Dlu(0, 0, 330, 205).size());
}

bool CDlgBroadcast::OnInitDialog(int nLoadDelayMs)
{
    // Finds a control by its number, kept as object name, and sets the text in the way its class
    // needs; a number without a control is passed over. Fixed captions such as "G711" were given
    // in the constructor.
    auto text = [this](int nId, unsigned nText) {
        if (auto* p = findChild<QWidget*>(QString::number(nId))) {
            if (auto* pLabel = qobject_cast<QLabel*>(p))
                pLabel->setText(ResText(nText));
            else if (auto* pButton = qobject_cast<QAbstractButton*>(p))
                pButton->setText(ResText(nText));
            else if (auto* pGroup = qobject_cast<QGroupBox*>(p))
                pGroup->setTitle(ResText(nText));
        }
    };
    text(IDC_GROUP_AUDIO, 1070);
    text(IDC_LABEL_FORMAT, 1071);
    text(IDC_LABEL_CHANNEL, 1072);
    text(IDC_RADIO_MONO, 1073);
    text(IDC_RADIO_STEREO, 1074);
    text(IDC_LABEL_RATE, 1075);
    text(IDC_LABEL_BROADCAST, 1076);
    text(IDC_LABEL_DEVICE, 1077);
    text(IDC_BTN_ADD, 764);
    text(IDC_BTN_REMOVE, 765);
    text(IDC_BTN_OK, 1065);
    // clear() destroys the old root too, so m_hBroadcastRoot must be made anew before anything
    // uses it again.
    m_treeBroadcast->clear();
    m_hBroadcastRoot = new QTreeWidgetItem(m_treeBroadcast, QStringList(ResText(766)));
    m_hBroadcastRoot->setIcon(0, Picture(0));
    m_hBroadcastRoot->setCheckState(0, Qt::Unchecked);
    // The device tree is filled when the page is first shown: the page is
    // made at start-up, and a tree of thousands of devices no operator has
    // asked for yet would hold up the main window.
    m_treeDevice->clear();
    m_bDeviceTreeFilled = false;
    const bool bG711 = BroadcastChoice().nAudioFormat == BROADCAST_G711;
    m_pG711->setChecked(bG711);
    m_pAac->setChecked(!bG711);
    for (int nId : {IDC_RADIO_MONO, IDC_RADIO_8000})
        if (auto* p = findChild<QRadioButton*>(QString::number(nId)))
            p->setChecked(true);
    // Until the timer fires the radios show the choice held in memory; OnTimer sets them again
    // after the load.
    m_pLoadTimer->start(nLoadDelayMs);
    return true;
}

bool CDlgBroadcast::IsLoadPending() const
{
    return m_pLoadTimer->isActive();
}

void CDlgBroadcast::OnTimer(int nId)
{
    if (nId != TIMER_LOAD)
        return;
    m_pLoadTimer->stop();
    SBroadcastChoice& choice = BroadcastChoice();
    LoadBroadcastInfo(choice);
    const bool bG711 = choice.nAudioFormat == BROADCAST_G711;
    // Any format other than G711 shows as AAC, the same rule as in OnInitDialog.
    m_pG711->setChecked(bG711);
    m_pAac->setChecked(!bG711);
}

QString CDlgBroadcast::ItemText(const SBroadcastDev& dev)
{
    // A recorder channel with id 7 and name Gate reads "7-Gate", any other device just "Gate".
    if (dev.DevType == DEV_TYPE_NVR)
        return QString::fromStdString(dev.DevId + "-" + dev.DevName);
    return QString::fromStdString(dev.DevName);
}

int CDlgBroadcast::ItemImage(int nOnline, int bWatched, int bRecording)
{
    // Only an online value of exactly 1 with both flags 0 or 1 gets a live picture: 3 for neither
    // flag, 6 for recording, 7 for watched, 10 for both. Everything else gets 2.
    if (nOnline != 1 || (bWatched != 0 && bWatched != 1) || (bRecording != 0 && bRecording != 1))
        return 2;
    if (bWatched)
        return bRecording ? 10 : 7;
    return bRecording ? 6 : 3;
}

QTreeWidgetItem* CDlgBroadcast::AddDeviceItem(QTreeWidgetItem* pRoot, const _DEV_INFO& dev)
{
    auto* p = new QTreeWidgetItem(pRoot, QStringList(ItemText(BroadcastDevOf(dev))));
    p->setIcon(0, Picture(ItemImage(dev.Online, dev.bWatching, dev.bSchemeRec)));
    p->setData(0, ROLE_ID, QString::fromStdString(dev.DevId));
    p->setData(0, ROLE_NAME, QString::fromStdString(dev.DevName));
    p->setToolTip(0, p->text(0));
    // An item has a tick box only once its check state is set. These setters may fire itemChanged,
    // which OnClickTreeItem ignores for an item without children.
    p->setCheckState(0, Qt::Unchecked);
    return p;
}

void CDlgBroadcast::FillDeviceTree()
{
    // Set here and not in showEvent, so that any fill counts. Devices that come later appear only
    // after another fill; OnInitDialog clears the flag to ask for one.
    m_bDeviceTreeFilled = true;
    m_treeDevice->clear();
    auto* pRoot = new QTreeWidgetItem(m_treeDevice, QStringList(ResText(766)));
    pRoot->setIcon(0, Picture(0));
    pRoot->setCheckState(0, Qt::Unchecked);
    for (const _DEV_INFO& d : g_lstDevInfo) {
        // Decoders are not offered, nor are recorder records whose channel number is 0.
        if (d.DevType == DEV_TYPE_DECODER || d.DevType == DEV_TYPE_DECODER2)
            continue;
        if (d.DevType == DEV_TYPE_NVR && d.CurNVRChannel == 0)
            continue;
        AddDeviceItem(pRoot, d);
    }
    m_treeDevice->expandAll();
}

void CDlgBroadcast::FillBroadcastTree()
{
    // takeChildren() hands the items over to the caller, so they must be deleted here. The root
    // itself stays, and with it m_hBroadcastRoot. An entry whose device is no longer in the list
    // gets no item.
    qDeleteAll(m_hBroadcastRoot->takeChildren());
    for (const SBroadcastDev& b : BroadcastChoice().lstBroadcast)
        if (const _DEV_INFO* p = FindDev(b.DevId, b.DevName))
            AddDeviceItem(m_hBroadcastRoot, *p);
    m_hBroadcastRoot->setExpanded(true);
}

void CDlgBroadcast::OnBnClickedBtnAdd()
{
    // There is no root until the device tree has been filled for the first time.
    QTreeWidgetItem* pSrcRoot = m_treeDevice->topLevelItem(0);
    if (!pSrcRoot)
        return;
    for (int i = 0; i < pSrcRoot->childCount(); ++i) {
        QTreeWidgetItem* pSrc = pSrcRoot->child(i);
        if (pSrc->checkState(0) != Qt::Checked)
            continue;
        const QString strId = pSrc->data(0, ROLE_ID).toString();
        const QString strName = pSrc->data(0, ROLE_NAME).toString();
        // Ticks stay in the device tree after adding, so a second press meets the same items
        // again; comparing id and name keeps each device in the list once.
        bool bThere = false;
        for (int k = 0; k < m_hBroadcastRoot->childCount() && !bThere; ++k) {
            const QTreeWidgetItem* p = m_hBroadcastRoot->child(k);
            bThere = p->data(0, ROLE_ID).toString() == strId && p->data(0, ROLE_NAME).toString() == strName;
        }
        if (bThere)
            continue;
        if (const _DEV_INFO* pDev = FindDev(strId.toStdString(), strName.toStdString()))
            AddDeviceItem(m_hBroadcastRoot, *pDev);
    }
    m_treeBroadcast->expandAll();
}

void CDlgBroadcast::OnBnClickedBtnRemove()
{
    // Runs from the end because taking a child moves the later ones up. With 1 and 2 ticked, 2
    // goes first and 1 keeps its place; going forwards, 2 would slip into place 1 and be passed
    // over.
    for (int k = m_hBroadcastRoot->childCount() - 1; k >= 0; --k)
        if (m_hBroadcastRoot->child(k)->checkState(0) == Qt::Checked)
            delete m_hBroadcastRoot->takeChild(k);
}

void CDlgBroadcast::OnClickTreeItem(QTreeWidgetItem* pItem)
{
    // Setting a child's state calls this handler again for the child, which ends here as it has no
    // children. A tick passes downwards only: clearing one child leaves the root ticked.
    // itemChanged also fires for text and icon, so give the root those before it has children, or
    // its tick would overwrite theirs.
    if (!pItem || pItem->childCount() == 0)
        return;
    const Qt::CheckState state = pItem->checkState(0);
    for (int i = 0; i < pItem->childCount(); ++i)
        if (pItem->child(i)->checkState(0) != state)
            pItem->child(i)->setCheckState(0, state);
}

void CDlgBroadcast::OnBnClickedBtnOk()
{
    SBroadcastChoice& choice = BroadcastChoice();
    // A new choice while a broadcast runs: the broadcast ends first, the
    // same way the toolbar's button ends it.
    if (AudioHost().IsBroadcasting())
        AudioHost().StopBroadcast();
    // Must come after StopBroadcast, which goes through this same list to find the devices to
    // reset.
    choice.lstBroadcast.clear();
    for (int k = 0; k < m_hBroadcastRoot->childCount(); ++k) {
        const QTreeWidgetItem* p = m_hBroadcastRoot->child(k);
        // Looked up afresh, so the entry is made from the device as it is now, and one that has
        // left g_lstDevInfo is dropped from the choice.
        if (const _DEV_INFO* pDev =
                FindDev(p->data(0, ROLE_ID).toString().toStdString(), p->data(0, ROLE_NAME).toString().toStdString()))
            choice.lstBroadcast.push_back(BroadcastDevOf(*pDev));
    }
    choice.nAudioFormat = m_pG711->isChecked() ? BROADCAST_G711 : BROADCAST_AAC;
    // The choice in memory is already changed at this point and stays so even when saving fails;
    // only the message differs.
    Tell(SaveBroadcastInfo() == 0 ? 1080 : 1702);
}

int CDlgBroadcast::SaveBroadcastInfo()
{
    // The leading :: is needed: inside the class the bare name finds this method, which takes no
    // argument, and hides the free function.
    return ::SaveBroadcastInfo(BroadcastChoice());
}

void CDlgBroadcast::Tell(unsigned nMsg)
{
    // Kept even when there is no main window to show the message.
    m_nLastMsg = nMsg;
    if (g_pMainDlg && g_pMainDlg->MessageBox())
        g_pMainDlg->MessageBox()->ShowMessage(ResText(nMsg), CResMsgDlg::MSG_NOTICE);
}

void CDlgBroadcast::showEvent(QShowEvent* pEvent)
{
    // Filled at the first show only, so ticks survive when the page is hidden and shown again.
    if (!m_bDeviceTreeFilled)
        FillDeviceTree();
    QDialog::showEvent(pEvent);
}

void CDlgBroadcast::keyPressEvent(QKeyEvent* pEvent)
{
    // Enter and Escape never close the page.
    if (pEvent->key() == Qt::Key_Return || pEvent->key() == Qt::Key_Enter || pEvent->key() == Qt::Key_Escape) {
        // Accepting the key also stops it from travelling on to the dialog that holds the page.
        pEvent->accept();
        return;
    }
    QDialog::keyPressEvent(pEvent);
}
