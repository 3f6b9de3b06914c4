/*
 * Builds and runs the page on which record schemes are edited. ShowScheme copies a listed scheme
 * into the controls, ReadForm collects the controls into a form, and the add and modify buttons
 * hand that form to the edit functions and rebuild the scheme views on success. m_strCurScheme
 * names the scheme that Modify and Delete act on, whatever the name field says by then. The trees
 * keep only device keys, which are looked up again in g_lstDevInfo under g_csDevInfo when a record
 * is needed. OnInitDialog must run before the page is used, because it creates the controls the
 * other methods follow.
 */
#include "recording/CSettingRecordDlg.h"

#include "compat/Clock.h"
#include "compat/ModuleDir.h"
#include "compat/TimerMap.h"
#include "controls/CGdipButton.h"
#include "controls/CResMsgDlg.h"
#include "controls/CTGroupBox.h"
#include "controls/CTransparentStatic.h"
#include "controls/StringTable.h"
#include "controls/TextFit.h"
#include "devices/tree/CDevTree.h"
#include "devices/tree/CDeviceListDlg.h"
#include "foundation/Log.h"
#include "foundation/UserInfo.h"
#include "recording/CRecContext.h"
#include "shell/CConfigPage.h"
#include "shell/MainWindowFace.h"
#include "video/CVideoToolbarDlg.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QTimeEdit>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr unsigned IMG_BROWSE = 189;
constexpr unsigned IMG_SCHEME_BUTTON = 329;
constexpr unsigned IDS_DEVICE_LIST = 766;
constexpr unsigned IDS_SELECT_PATH = 776;
constexpr unsigned IDS_SPACE_LOW = 777;
constexpr unsigned IDS_PATH_EXISTS = 796;
constexpr unsigned IDS_DET_TIME = 746;
constexpr unsigned IDS_IO_TIME = 1421;
// The device key is kept beside the item's text, because the text of a recorder joins id and name
// and could not be split again reliably.
constexpr int ROLE_NAME = Qt::UserRole;
constexpr int ROLE_ID = Qt::UserRole + 1;
constexpr int ROLE_IMAGE = Qt::UserRole + 2; // the image index shown, plus one

// An item's icon, set only when it changes: every set makes the tree
// measure the item again, and a refresh of 2,000 devices where a few
// changed cost the UI thread a second.
void SetItemImage(QTreeWidgetItem* pItem, int nImage)
{
    // A new item has no image data, which toInt reads as 0. With the index stored plus one, image
    // 0 is stored as 1, so the first request for it still sets the icon.
    if (pItem->data(0, ROLE_IMAGE).toInt() == nImage + 1)
        return;
    pItem->setData(0, ROLE_IMAGE, nImage + 1);
    pItem->setIcon(0, CDevTree::GetInstance()->Image(nImage));
}

// Dialog units of the template ("MS Shell Dlg" 8) to pixels.
QRect Dlu(int x, int y, int w, int h)
{
    // Each value is rounded down by itself: Dlu(9, 4, 505, 162) gives x 13, y 6, width 757 and
    // height 263. A right edge worked out from x and width can therefore differ by a pixel from
    // the same edge converted directly.
    return QRect(x * 3 / 2, y * 13 / 8, w * 3 / 2, h * 13 / 8);
}

template <class T>
T* Make(QWidget* pParent, int nId, const QRect& rc)
{
    auto* p = new T(pParent);
    // The template's control id survives as the object name, in decimal. The parent owns the
    // control, so the member pointers to controls are never deleted here.
    p->setObjectName(QString::number(nId));
    p->setGeometry(rc);
    return p;
}

QLabel* Label(QWidget* pParent, int nId, const QString& strText, const QRect& rc)
{
    auto* p = Make<CTransparentStatic>(pParent, nId, rc);
    p->setText(strText);
    return p;
}

QComboBox* Combo(QWidget* pParent, int nId, const QRect& rc, const QStringList& items)
{
    auto* p = Make<QComboBox>(pParent, nId, rc);
    for (int i = 0; i < items.size(); ++i)
        p->insertItem(i, items[i]);
    return p;
}

QStringList Texts(std::initializer_list<unsigned> ids)
{
    QStringList l;
    for (unsigned n : ids)
        l << ResText(n);
    return l;
}

int SecondsOf(const QTime& t)
{
    return t.hour() * 3600 + t.minute() * 60 + t.second();
}

QTime TimeOf(const _DATE_TIME& t)
{
    // 3661 seconds, for example, become 01:01:01.
    const int n = TimeOfDaySeconds(t);
    return QTime(n / 3600, n / 60 % 60, n % 60);
}

// The folder as the file system names it, for comparing two choices.
std::string Canonical(const std::string& strPath)
{
    std::error_code ec;
    // Links and ".." are resolved for the part of the path that exists, and the rest is only
    // tidied as text. If the file system reports an error, the whole path is tidied as text, so a
    // comparison is still possible.
    std::filesystem::path p = std::filesystem::weakly_canonical(strPath, ec);
    if (ec)
        p = std::filesystem::path(strPath).lexically_normal();
    std::string s = p.string();
    // Chosen folders are kept with a trailing slash, so "/rec/" and "/rec" must come out alike.
    // The size test leaves the root "/" whole.
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}

// One text per (DevName, DevId) key: the name's length first, so no two
// keys meet.
std::string KeyText(const std::string& strName, const std::string& strId)
{
    // The name "ab" with id "c" gives "2:abc", while "a" with "bc" gives "1:abc".
    return std::to_string(strName.size()) + ':' + strName + strId;
}

// The recordable records of g_lstDevInfo by key, the first of each (under
// g_csDevInfo): the trees resolve thousands of items, one look-up each.
std::unordered_map<std::string, const _DEV_INFO*> RecordableByKey()
{
    // The values point into g_lstDevInfo, so the map may be used only while the caller still holds
    // the lock it was built under.
    std::unordered_map<std::string, const _DEV_INFO*> map;
    map.reserve(g_lstDevInfo.size());
    for (const _DEV_INFO& r : g_lstDevInfo)
        if (IsRecordableDevice(r))
            map.emplace(KeyText(r.DevName, r.DevId), &r);
    return map;
}

} // namespace

CSettingRecordDlg::CSettingRecordDlg(CRecContext& ctx, QWidget* pParent) : QDialog(pParent), m_ctx(ctx)
{
    setObjectName(QString::number(IDD));
    // A QDialog is a window of its own even with a parent; this flag makes it a plain child that
    // lies inside the parent.
    setWindowFlags(Qt::Widget);
    RegisterPostTarget(this);
    m_pTimers = std::make_unique<CTimerMap>(this, [this](unsigned nId) {
        if (nId != TIMER_REFRESH)
            return;
        // Killed on its first tick, so that the timer set after a modify gives a single delayed
        // refresh.
        m_pTimers->KillTimer(TIMER_REFRESH);
        if (isVisible())
            PostToWindow(this, WM_RECSET_REFRESH);
    });
    // Kept as a function object so that the folder choice can be replaced. The Qt dialog returns
    // an empty string when it is cancelled, which OnBnClickedBtnBrowse handles.
    m_fnChooseFolder = [](QWidget* pOwner, const QString& strTitle) {
        return QFileDialog::getExistingDirectory(pOwner, strTitle);
    };
}

CSettingRecordDlg::~CSettingRecordDlg()
{
    // Needed besides hideEvent: when a visible page is destroyed, the base destructor hides it
    // after this class's part is gone, so the override above would no longer be called.
    m_ctx.env.SetRecordPage(this, false);
}

void CSettingRecordDlg::showEvent(QShowEvent* pEvent)
{
    QDialog::showEvent(pEvent);
    // The environment is told of the page only from here until hideEvent or the destructor.
    m_ctx.env.SetRecordPage(this, true);
}

void CSettingRecordDlg::hideEvent(QHideEvent* pEvent)
{
    m_ctx.env.SetRecordPage(this, false);
    QDialog::hideEvent(pEvent);
}

void CSettingRecordDlg::PostRefreshIfVisible()
{
    // The images are not read here. The posted message reaches event(), which merges a burst of
    // them into few refreshes.
    if (isVisible())
        PostToWindow(this, WM_RECSET_REFRESH);
}

// The order of the combo entries is part of the scheme data: ShowScheme and ReadForm pass the
// storage policy, trigger, on/off, stream and record type as plain indexes. Reordering a list
// would change the meaning of stored schemes.
void CSettingRecordDlg::BuildControls()
{
    auto* pBasic = Make<CTGroupBox>(this, 1257, Dlu(9, 4, 505, 162));
    pBasic->setTitle(ResText(731));
    Label(this, 1173, ResText(732), Dlu(20, 15, 46, 14));
    m_pName = Make<QLineEdit>(this, IDC_EDIT_NAME, Dlu(67, 15, 98, 14));
    Label(this, 1175, ResText(734), Dlu(20, 33, 46, 14));
    m_pStorage = Combo(this, IDC_COMBO_STORAGE, Dlu(67, 33, 98, 14), Texts({756, 757}));
    // The longer policy text is read whole: the combo reaches towards the
    // scheme's device list as far as the text needs, its list is as wide as
    // the longest text, a smaller font where it would still be cut, and the
    // text as a tooltip.
    {
        QFont f = m_pStorage->font();
        int nLongest = 0;
        for (int i = 0; i < m_pStorage->count(); ++i)
            nLongest = std::max(nLongest, QFontMetrics(f).horizontalAdvance(m_pStorage->itemText(i)));
        // The left edge of the device list label is 319, so with the combo at x 100 there is room
        // for 319 - 8 - 100 = 211 pixels. The combo starts 147 wide, which keeps the lower bound
        // of the clamp below the upper one.
        const int nRoom = Dlu(213, 13, 122, 12).left() - 8 - m_pStorage->x();
        m_pStorage->resize(std::clamp(nLongest + 24, m_pStorage->width(), nRoom), m_pStorage->height());
        m_pStorage->view()->setMinimumWidth(nLongest + 24);
        // The 24 pixels leave space for the arrow and the frame. At the full width of 211 the text
        // must fit in 187; the font shrinks by half points until it does or is no longer above 7
        // points. A font sized in pixels reports -1 here and is left as it is.
        while (f.pointSizeF() > 7.0 && nLongest > m_pStorage->width() - 24) {
            f.setPointSizeF(f.pointSizeF() - 0.5);
            nLongest = 0;
            for (int i = 0; i < m_pStorage->count(); ++i)
                nLongest = std::max(nLongest, QFontMetrics(f).horizontalAdvance(m_pStorage->itemText(i)));
        }
        m_pStorage->setFont(f);
        for (int i = 0; i < m_pStorage->count(); ++i)
            m_pStorage->setItemData(i, m_pStorage->itemText(i), Qt::ToolTipRole);
    }
    Label(this, 1241, ResText(735), Dlu(20, 53, 46, 14));
    m_pTrigger = Combo(this, IDC_COMBO_TRIGGER, Dlu(67, 53, 98, 14), Texts({758, 759, 798}));
    const int aLabels[3] = {1176, 1177, 1178};
    const int aButtons[3] = {IDC_BTN_BROWSE1, IDC_BTN_BROWSE2, IDC_BTN_BROWSE3};
    const int aEdits[3] = {IDC_EDIT_PATH1, IDC_EDIT_PATH2, IDC_EDIT_PATH3};
    // The index i ties together the label, the field and the button of one path, and is the number
    // OnBnClickedBtnBrowse gets. The rows lie at 72, 91 and 110 dialog units.
    for (int i = 0; i < 3; ++i) {
        const int y = 72 + 19 * i;
        Label(this, aLabels[i], ResText(736) + QString::number(i + 1), Dlu(20, y, 46, 14));
        m_aPaths[static_cast<size_t>(i)] = Make<QLineEdit>(this, aEdits[i], Dlu(67, y, 98, 14));
        // Paths change only through the browse button or a shown scheme, so typing cannot get
        // round the space and duplicate checks of OnBnClickedBtnBrowse.
        m_aPaths[static_cast<size_t>(i)]->setReadOnly(true);
        m_aPaths[static_cast<size_t>(i)]->setMaxLength(1024);
        // The field shows a long path's end; the whole path is its tooltip.
        connect(m_aPaths[static_cast<size_t>(i)], &QLineEdit::textChanged, m_aPaths[static_cast<size_t>(i)],
                &QWidget::setToolTip);
        auto* pBtn = Make<CGdipButton>(this, aButtons[i], Dlu(171, y, 36, 14));
        pBtn->SetFitFace(true);
        pBtn->LoadImage(IMG_BROWSE, "PNG");
        pBtn->SetCaption(ResText(737));
        connect(pBtn, &QPushButton::clicked, this, [this, i] { OnBnClickedBtnBrowse(i); });
    }
    auto* pNote = Label(this, IDC_NOTE, ResText(799), Dlu(19, 135, 187, 25));
    pNote->setWordWrap(true);
    Label(this, 1259, ResText(738), Dlu(213, 13, 122, 12));
    m_pSchemeTree = Make<QTreeWidget>(this, IDC_TREE_SCHEME_DEV, Dlu(213, 26, 122, 130));
    auto* pAdd = Make<CGdipButton>(this, IDC_BTN_ADD_DEV, Dlu(338, 58, 36, 14));
    auto* pRemove = Make<CGdipButton>(this, IDC_BTN_REMOVE_DEV, Dlu(338, 87, 36, 14));
    Label(this, 1260, ResText(739), Dlu(386, 13, 116, 12));
    m_pAllTree = Make<QTreeWidget>(this, IDC_TREE_ALL_DEV, Dlu(380, 26, 122, 130));
    for (QTreeWidget* pTree : {m_pSchemeTree, m_pAllTree}) {
        pTree->setHeaderHidden(true);
        pTree->setStyleSheet(QStringLiteral("QTreeView::item { height: 20px; }"));
        connect(pTree, &QTreeWidget::itemClicked, this,
                [this, pTree](QTreeWidgetItem* pItem, int) { OnNMClickTree(pTree, pItem); });
    }
    for (auto [pBtn, nCaption] : {std::pair{pAdd, 764u}, std::pair{pRemove, 765u}}) {
        pBtn->SetFitFace(true);
        pBtn->LoadImage(IMG_BROWSE, "PNG");
        pBtn->SetCaption(ResText(nCaption));
    }
    connect(pAdd, &QPushButton::clicked, this, [this] { OnBnClickedBtnAddDev(); });
    connect(pRemove, &QPushButton::clicked, this, [this] { OnBnClickedBtnRemoveDev(); });

    // Kept for the template; never shown.
    Label(this, 1174, ResText(733), Dlu(560, 15, 40, 14))->hide();
    // ShowScheme still writes the scheme's SaveDate here, but ReadForm does not read it back.
    m_pSaveDays = Make<QLineEdit>(this, IDC_EDIT_SAVEDAYS, Dlu(600, 15, 40, 14));
    m_pSaveDays->hide();
    auto* pHidden = Make<CTGroupBox>(this, 1256, Dlu(560, 40, 100, 40));
    pHidden->setTitle(ResText(730));
    pHidden->hide();

    auto* pRec = Make<CTGroupBox>(this, 1258, Dlu(9, 169, 506, 187));
    pRec->setTitle(ResText(740));
    Label(this, 1181, ResText(745), Dlu(15, 182, 56, 12));
    m_pOnOff = Combo(this, IDC_COMBO_ONOFF, Dlu(71, 180, 48, 14), Texts({760, 761}));
    Label(this, 1180, ResText(743), Dlu(135, 182, 78, 12));
    // ShowFileTime counts on exactly these six entries in steps of ten minutes; its CHOICES must
    // change with them.
    m_pFileTime = Combo(this, IDC_COMBO_FILETIME, Dlu(214, 180, 32, 14), {"10", "20", "30", "40", "50", "60"});
    Label(this, 1183, ResText(744), Dlu(251, 182, 40, 12));
    Label(this, 1179, ResText(748), Dlu(320, 182, 45, 12));
    // The same four values, in the same order, stand in aPre in ShowScheme, which turns seconds
    // into an index.
    m_pPreRec = Combo(this, IDC_COMBO_PREREC, Dlu(365, 180, 38, 14), {"3", "5", "8", "10"});
    Label(this, 1182, ResText(749), Dlu(406, 182, 30, 12));
    m_pAudio = Make<QCheckBox>(this, IDC_CHECK_AUDIO, Dlu(442, 181, 70, 12));
    m_pAudio->setText(ResText(742));
    Label(this, 1203, ResText(741), Dlu(15, 200, 56, 12));
    m_pStream = Combo(this, IDC_COMBO_STREAM, Dlu(71, 198, 48, 14), Texts({762, 763}));
    m_pDetLabel = Label(this, IDC_LABEL_DETTIME, ResText(IDS_DET_TIME), Dlu(135, 200, 78, 12));
    m_pDetTime = Make<QLineEdit>(this, IDC_EDIT_DETTIME, Dlu(214, 198, 32, 12));
    m_pDetTime->setMaxLength(4);
    Label(this, 1189, ResText(747), Dlu(251, 200, 60, 12));
    Label(this, 1503, ResText(453), Dlu(320, 200, 45, 12));
    m_pRecType = Combo(this, IDC_COMBO_RECTYPE, Dlu(365, 198, 38, 14), {"AVI", "MP4"});
    // Row i stands for the segment with TimeDuration i + 1, so there can be no more rows than the
    // seven numbers ShowScheme accepts.
    for (int i = 0; i < 7; ++i) {
        const size_t k = static_cast<size_t>(i);
        const int y = 223 + 19 * i;
        m_aSpanCheck[k] = Make<QCheckBox>(this, SPAN_CHECKS[k], Dlu(15, y, 52, 12));
        m_aSpanCheck[k]->setText(ResText(750) + QString::number(i + 1));
        m_aSpanDay[k] = Make<QComboBox>(this, SPAN_DAYS[k], Dlu(71, y - 1, 49, 14));
        // The start labels take the ids 1261 to 1267 and the end labels 1268 to 1274. The two
        // ranges adjoin, so an eighth row would give two labels the same id.
        Label(this, 1261 + i, ResText(751), Dlu(135, y, 24, 12));
        m_aSpanStart[k] = Make<QTimeEdit>(this, SPAN_STARTS[k], Dlu(161, y, 49, 12));
        Label(this, 1268 + i, ResText(752), Dlu(226, y, 24, 12));
        m_aSpanEnd[k] = Make<QTimeEdit>(this, SPAN_ENDS[k], Dlu(252, y, 49, 12));
        // The whole time in the field: without the step buttons (the arrow
        // keys and the wheel still step it) "HH:mm:ss" fits the rectangle.
        for (QTimeEdit* p : {m_aSpanStart[k], m_aSpanEnd[k]}) {
            p->setDisplayFormat(QStringLiteral("HH:mm:ss"));
            p->setButtonSymbols(QAbstractSpinBox::NoButtons);
        }
    }
    const std::pair<int, unsigned> aSchemeButtons[] = {
        {IDC_BTN_ADD_SCHEME, 753}, {IDC_BTN_DEL_SCHEME, 754}, {IDC_BTN_MODIFY, 755}};
    int x = 9;
    for (auto [nId, nCaption] : aSchemeButtons) {
        auto* pBtn = Make<CGdipButton>(this, nId, Dlu(x, 362, 61, 14));
        pBtn->SetFitFace(true);
        pBtn->LoadImage(IMG_SCHEME_BUTTON, "PNG");
        pBtn->SetCaption(ResText(nCaption));
        x += 67;
        // Only this button is kept, because its enabled state follows the scheme the page stands
        // for.
        if (nId == IDC_BTN_DEL_SCHEME)
            m_pBtnDel = pBtn;
        connect(pBtn, &QPushButton::clicked, this, [this, nId] {
            if (nId == IDC_BTN_ADD_SCHEME)
                OnBnClickedBtnAddScheme();
            else if (nId == IDC_BTN_DEL_SCHEME)
                OnBnClickedBtnDelScheme();
            else
                OnBnClickedBtnModify();
        });
    }
    // The activated signal comes only when the operator picks an entry, not from setCurrentIndex.
    // Showing a scheme therefore does not run the handler, which would overwrite the scheme's
    // pre-record time and record type.
    connect(m_pTrigger, &QComboBox::activated, this, [this](int) { OnCbnSelchangeComboTrigger(); });
}

bool CSettingRecordDlg::OnInitDialog()
{
    m_pMsgDlg = new CResMsgDlg(this);
    // Comes before everything that sets a value, since the control pointers are used without a
    // test from here on.
    BuildControls();
    // The rectangles were made for the Chinese texts: a longer text gets a
    // smaller font rather than being cut.
    FitTexts(this);
    // The indexes below stand for 5 seconds of pre-record, files of 30 minutes and AVI.
    m_pStorage->setCurrentIndex(1);
    m_pTrigger->setCurrentIndex(0);
    m_pOnOff->setCurrentIndex(0);
    m_pStream->setCurrentIndex(0);
    m_pPreRec->setCurrentIndex(1);
    m_pFileTime->setCurrentIndex(2);
    m_pRecType->setCurrentIndex(0);
    m_pDetTime->setText(QStringLiteral("60"));
    m_pDetTime->setEnabled(false);
    if (g_nLoginType != 0) {
        // Records of a cloud login take the sub stream.
        m_pStream->setCurrentIndex(0);
        m_pStream->setEnabled(false);
    }
    FillDeviceTree();
    m_pSchemeTree->clear();
    // The root is needed even without devices: adding a device to the scheme does nothing when the
    // tree has no top-level item.
    m_pSchemeTree->addTopLevelItem(new QTreeWidgetItem(QStringList(ResText(IDS_DEVICE_LIST))));
    // The day lists are filled here because CreateDefaultScheme may end without showing a scheme,
    // and the rows must be usable then too.
    ResetTimeControls();
    CreateDefaultScheme();
    m_pName->setMaxLength(256);
    m_pSaveDays->setMaxLength(256);
    m_bInit = true;
    m_pPreRec->setEnabled(false);
    return true;
}

void CSettingRecordDlg::ResetTimeControls()
{
    for (size_t k = 0; k < 7; ++k) {
        m_aSpanCheck[k]->setChecked(false);
        // The method runs again for every scheme shown, so the old entries go first; otherwise
        // each call would add eight more.
        m_aSpanDay[k]->clear();
        // Entry n stands for DayOfWeek n + 1, so the eight entries cover the values 1 to 8 that
        // ShowScheme accepts.
        for (unsigned n = 0; n < 8; ++n)
            m_aSpanDay[k]->insertItem(static_cast<int>(n), ResText(767 + n));
        m_aSpanDay[k]->setCurrentIndex(0);
        m_aSpanStart[k]->setTime(QTime(0, 0, 0));
        m_aSpanEnd[k]->setTime(QTime(23, 59, 59));
    }
}

// ---- trees --------------------------------------------------------------------------

SRecDevKey CSettingRecordDlg::ItemKey(const QTreeWidgetItem* pItem)
{
    // No item gives an empty key instead of a crash.
    if (!pItem)
        return {};
    return {pItem->data(0, ROLE_NAME).toString().toStdString(), pItem->data(0, ROLE_ID).toString().toStdString()};
}

QTreeWidgetItem* CSettingRecordDlg::AddDevItem(QTreeWidgetItem* pRoot, const _DEV_INFO& dev)
{
    // Only the shown text differs for a recorder. Look-ups go by the key stored below, so the text
    // can change without breaking them.
    const std::string strText = dev.DevType == DEV_TYPE_NVR ? dev.DevId + "-" + dev.DevName : dev.DevName;
    auto* p = new QTreeWidgetItem(pRoot, QStringList(QString::fromStdString(strText)));
    p->setFlags(p->flags() | Qt::ItemIsUserCheckable);
    p->setCheckState(0, Qt::Unchecked);
    p->setToolTip(0, p->text(0)); // the trees are narrow: a long name shows whole as a tooltip
    p->setData(0, ROLE_NAME, QString::fromStdString(dev.DevName));
    p->setData(0, ROLE_ID, QString::fromStdString(dev.DevId));
    SetItemImage(p, CDevTree::ImageRuleB(dev));
    return p;
}

void CSettingRecordDlg::FillDeviceTree()
{
    // The new root is filled while it belongs to no tree, so adding thousands of items causes no
    // work in the view. The lock is held only for reading the records, and the finished root is
    // swapped in afterwards. Check marks set in the old tree are lost with it.
    auto* pRoot = new QTreeWidgetItem(QStringList(ResText(IDS_DEVICE_LIST)));
    pRoot->setFlags(pRoot->flags() | Qt::ItemIsUserCheckable);
    pRoot->setCheckState(0, Qt::Unchecked);
    pRoot->setIcon(0, CDevTree::GetInstance()->Image(CDevTree::IMG_BOX));
    {
        std::lock_guard lock(g_csDevInfo);
        for (const _DEV_INFO& r : g_lstDevInfo)
            if (IsRecordableDevice(r))
                AddDevItem(pRoot, r);
    }
    m_pAllTree->setUpdatesEnabled(false);
    m_pAllTree->clear();
    m_pAllTree->addTopLevelItem(pRoot);
    m_pAllTree->expandAll();
    m_pAllTree->setUpdatesEnabled(true);
}

void CSettingRecordDlg::OnBnClickedBtnAddDev()
{
    QTreeWidgetItem* pAllRoot = m_pAllTree->topLevelItem(0);
    QTreeWidgetItem* pRoot = m_pSchemeTree->topLevelItem(0);
    if (!pAllRoot || !pRoot)
        return;
    // Held for the whole loop, because AddDevItem reads the record found in g_lstDevInfo. Only the
    // page's tree changes here; the scheme gets the devices when Add or Modify reads the form.
    std::lock_guard lock(g_csDevInfo);
    for (int i = 0; i < pAllRoot->childCount(); ++i) {
        QTreeWidgetItem* pItem = pAllRoot->child(i);
        if (pItem->checkState(0) != Qt::Checked)
            continue;
        const SRecDevKey key = ItemKey(pItem);
        bool bHave = false;
        // A device already in the scheme's tree is passed over, so adding the same selection twice
        // changes nothing.
        for (int j = 0; j < pRoot->childCount() && !bHave; ++j)
            bHave = ItemKey(pRoot->child(j)) == key;
        if (bHave)
            continue;
        // The record is looked up again because the tree may be older than the list. A device that
        // has left the list since then is not added.
        for (const _DEV_INFO& r : g_lstDevInfo)
            if (IsRecordableDevice(r) && r.DevName == key.DevName && r.DevId == key.DevId) {
                AddDevItem(pRoot, r);
                break;
            }
    }
    m_pSchemeTree->expandAll();
}

void CSettingRecordDlg::OnBnClickedBtnRemoveDev()
{
    QTreeWidgetItem* pRoot = m_pSchemeTree->topLevelItem(0);
    if (!pRoot)
        return;
    // Counted from the end, so that taking a child out does not shift those still to be looked at.
    // takeChild only detaches the item, hence the delete.
    for (int i = pRoot->childCount() - 1; i >= 0; --i)
        if (pRoot->child(i)->checkState(0) == Qt::Checked)
            delete pRoot->takeChild(i);
}

void CSettingRecordDlg::OnNMClickTree(QTreeWidget* pTree, QTreeWidgetItem* pItem)
{
    if (!pItem)
        return;
    // A parent's box checks or clears its children with it.
    if (pItem->childCount() > 0) {
        // The click signal also comes for a click on the text, in which case the children simply
        // take the state the parent already has. setCheckState sends no click, so the handler does
        // not call itself.
        const Qt::CheckState st = pItem->checkState(0);
        for (int i = 0; i < pItem->childCount(); ++i)
            pItem->child(i)->setCheckState(0, st);
    }
    pTree->setCurrentItem(pItem);
}

void CSettingRecordDlg::RefreshTreeImages(QTreeWidget* pTree)
{
    // Only the children are refreshed; the root keeps its box image.
    QTreeWidgetItem* pRoot = pTree->topLevelItem(0);
    if (!pRoot)
        return;
    // The images are read under the lock and shown after it.
    std::vector<int> vecImages(static_cast<size_t>(pRoot->childCount()), CDevTree::IMG_CAM_OFF);
    {
        std::lock_guard lock(g_csDevInfo);
        const auto byKey = RecordableByKey();
        for (int i = 0; i < pRoot->childCount(); ++i) {
            const SRecDevKey key = ItemKey(pRoot->child(i));
            const auto it = byKey.find(KeyText(key.DevName, key.DevId));
            // An item whose device is no longer in the list, or no longer recordable, keeps the
            // camera-off image the vector was filled with.
            if (it != byKey.end())
                vecImages[static_cast<size_t>(i)] = CDevTree::ImageRuleB(*it->second);
        }
    }
    for (int i = 0; i < pRoot->childCount(); ++i)
        SetItemImage(pRoot->child(i), vecImages[static_cast<size_t>(i)]);
}

int CSettingRecordDlg::OnRecSetRefresh()
{
    RefreshTreeImages(m_pAllTree);
    RefreshTreeImages(m_pSchemeTree);
    return 0;
}

void CSettingRecordDlg::RebuildSchemeViews()
{
    for (CDeviceListDlg* p : CDeviceListDlg::AllPanels())
        if (p->IsRecSchemeView())
            p->ShowRecSchemeTree();
}

// ---- showing a scheme ------------------------------------------------------------------

void CSettingRecordDlg::ShowSchemeByName(const std::string& strName)
{
    // Held across ShowScheme, which takes the lock again; it is re-entrant. The scheme found can
    // therefore not be removed before it is shown.
    std::lock_guard lock(g_csDevInfo);
    for (const auto& p : g_lstRecSchemeInfo)
        if (p && p->SchemeName == strName) {
            ShowScheme(p.get());
            return;
        }
}

void CSettingRecordDlg::ShowScheme(const _REC_SCHEME_INFO* pScheme)
{
    if (!pScheme)
        return;
    std::lock_guard lock(g_csDevInfo);
    // Only a scheme still in the list is read.
    bool bListed = false;
    // The caller's pointer may have outlived its scheme, so it is only compared here and not
    // followed until it is found. Empty entries cannot match, as a null pointer was turned away
    // above.
    for (const auto& p : g_lstRecSchemeInfo)
        bListed = bListed || p.get() == pScheme;
    if (!bListed)
        return;
    const _REC_SCHEME_INFO& s = *pScheme;
    // The default scheme cannot be deleted from this page. It is recognised by its name in the
    // current language's texts.
    m_pBtnDel->setEnabled(s.SchemeName != LoadResString(IDS_REC_DEFAULT_STRATEGY));
    // Modify and Delete find the scheme by this name even after the operator has typed another one
    // into the name field.
    m_strCurScheme = s.SchemeName;
    m_pName->setText(QString::fromStdString(s.SchemeName));
    m_pSaveDays->setText(QString::number(s.SaveDate));
    m_aPaths[0]->setText(QString::fromStdString(s.StoragePath1));
    m_aPaths[1]->setText(QString::fromStdString(s.StoragePath2));
    m_aPaths[2]->setText(QString::fromStdString(s.StoragePath3));
    const int aPre[] = {3, 5, 8, 10};
    // A stored time that is not among the four shows as the second, 5. A stored 7 is thus shown as
    // 5, and ReadForm then passes 5 on.
    int nPre = 1;
    for (int i = 0; i < 4; ++i)
        if (s.PreRecTime == aPre[i])
            nPre = i;
    m_pPreRec->setCurrentIndex(nPre);
    ShowFileTime(s.RecFileTime);
    m_pStorage->setCurrentIndex(s.StorageScheme);
    m_pTrigger->setCurrentIndex(s.StartType);
    // The trigger's handler does not run for setCurrentIndex, so the fields that depend on the
    // trigger are switched here. With StartType 0 the alarm time keeps its earlier text and is
    // only disabled.
    if (s.StartType != 0) {
        m_pFileTime->setEnabled(false);
        m_pDetTime->setEnabled(true);
        m_pDetTime->setText(QString::number(s.DetRecTime));
    } else {
        m_pFileTime->setEnabled(true);
        m_pDetTime->setEnabled(false);
    }
    m_pOnOff->setCurrentIndex(s.OnOff);
    m_pStream->setCurrentIndex(s.RecStreamType);
    m_pAudio->setChecked(s.RecAudio != 0);
    m_pRecType->setCurrentIndex(s.ReccordType);

    m_pSchemeTree->setUpdatesEnabled(false);
    m_pSchemeTree->clear();
    auto* pRoot = new QTreeWidgetItem(QStringList(ResText(IDS_DEVICE_LIST)));
    pRoot->setFlags(pRoot->flags() | Qt::ItemIsUserCheckable);
    pRoot->setCheckState(0, Qt::Unchecked);
    pRoot->setIcon(0, CDevTree::GetInstance()->Image(CDevTree::IMG_BOX));
    const auto byKey = RecordableByKey();
    // The scheme's entries serve only as keys; text and image come from the live record. An entry
    // without a recordable live record is not shown, and so is also missing from the device list
    // ReadForm returns.
    for (const _DEV_INFO& d : s.lstDevInfo)
        if (auto it = byKey.find(KeyText(d.DevName, d.DevId)); it != byKey.end())
            AddDevItem(pRoot, *it->second);
    m_pSchemeTree->addTopLevelItem(pRoot);
    m_pSchemeTree->expandAll();
    m_pSchemeTree->setUpdatesEnabled(true);

    // Clears the rows of the scheme shown before, since the loop below touches only rows that have
    // a segment.
    ResetTimeControls();
    for (const _REC_TIME_INFO& t : s.lstRecTime) {
        // Both numbers become indexes, so values outside the rows and the day list are skipped.
        // TimeDuration 3 with DayOfWeek 8 fills the third row and picks the last day entry. If two
        // segments share a number, the later one is shown.
        if (t.TimeDuration < 1 || t.TimeDuration > 7 || t.DayOfWeek < 1 || t.DayOfWeek > 8)
            continue;
        const size_t k = static_cast<size_t>(t.TimeDuration - 1);
        m_aSpanCheck[k]->setChecked(true);
        m_aSpanDay[k]->setCurrentIndex(t.DayOfWeek - 1);
        m_aSpanStart[k]->setTime(TimeOf(t.StartTime));
        m_aSpanEnd[k]->setTime(TimeOf(t.EndTime));
    }
}

void CSettingRecordDlg::ShowFileTime(int nSeconds)
{
    // The six choices of 10 to 60 minutes, and at most one more: a stored
    // length none of them holds (a file written by hand or another client,
    // a minute-long demo scheme) is shown as it is and saved back unchanged
    // unless the operator picks a choice.
    constexpr int CHOICES = 6;
    // Drops the entry an earlier scheme may have added, so that such lengths do not pile up.
    while (m_pFileTime->count() > CHOICES)
        m_pFileTime->removeItem(m_pFileTime->count() - 1);
    // 1800 seconds pick index 2, the entry "30". 4200 seconds also divide by 600 but lie above
    // 3600, so they go on to be added as "70".
    if (nSeconds % 600 == 0 && nSeconds >= 600 && nSeconds <= 600 * CHOICES) {
        m_pFileTime->setCurrentIndex(nSeconds / 600 - 1);
        return;
    }
    if (nSeconds <= 0)
        return; // nothing sensible stored: the form keeps its choice
    const QString strMinutes =
        nSeconds % 60 == 0 ? QString::number(nSeconds / 60) : QString::number(nSeconds / 60.0, 'f', 2);
    // The exact seconds travel as item data because the text may be rounded: 100 seconds show as
    // "1.67", yet ReadForm gets 100 back.
    m_pFileTime->addItem(strMinutes, nSeconds);
    // The added entry follows the six fixed ones, so its index equals their number.
    m_pFileTime->setCurrentIndex(CHOICES);
}

void CSettingRecordDlg::OnCbnSelchangeComboTrigger()
{
    const int n = m_pTrigger->currentIndex();
    // Trigger 0 leaves file length and record type free and switches the alarm fields off. The
    // other triggers do the reverse: the file length is locked, pre-record goes to index 3, which
    // is 10 seconds, and the type is held at AVI.
    if (n == 0) {
        m_pDetTime->setEnabled(false);
        m_pFileTime->setEnabled(true);
        m_pPreRec->setEnabled(false);
        m_pRecType->setCurrentIndex(0);
        m_pRecType->setEnabled(true);
        return;
    }
    m_pFileTime->setEnabled(false);
    m_pDetTime->setEnabled(true);
    m_pPreRec->setCurrentIndex(3);
    m_pPreRec->setEnabled(true);
    // Triggers 1 and 2 share one time field and one DetRecTime value; only the label tells them
    // apart.
    m_pDetLabel->setText(ResText(n == 2 ? IDS_IO_TIME : IDS_DET_TIME));
    m_pDetLabel->update();
    m_pRecType->setCurrentIndex(0);
    m_pRecType->setEnabled(false);
}

// ---- storage folders -----------------------------------------------------------------

void CSettingRecordDlg::OnBnClickedBtnBrowse(int nPath)
{
    // The number is used as an index into the three path fields.
    if (nPath < 0 || nPath > 2)
        return;
    const QString strChosen = m_fnChooseFolder(this, ResText(IDS_SELECT_PATH));
    QLineEdit* pEdit = m_aPaths[static_cast<size_t>(nPath)];
    // Cancelling the folder dialog empties the field. As the field is read-only, this is also how
    // the operator removes a path.
    if (strChosen.isEmpty()) {
        pEdit->clear();
        return;
    }
    std::string strPath = strChosen.toStdString();
    // The text is not empty here, so back() is valid. The slash is added only when missing, which
    // keeps the root folder from becoming "//".
    if (strPath.back() != '/')
        strPath += '/';
    SDiskSpace space;
    // A failed query and too little free space give the same message, and the field keeps its
    // former path.
    if (!m_ctx.env.QuerySpace(strPath, space) || space.nAvailable < REC_PATH_MIN_FREE) {
        ShowMessage(LoadResString(IDS_SPACE_LOW));
        return;
    }
    // The same folder under another spelling (a link, "..", a trailing
    // separator) is the same folder.
    const std::string strCanon = Canonical(strPath);
    for (int i = 0; i < 3; ++i) {
        const std::string strOther = m_aPaths[static_cast<size_t>(i)]->text().toStdString();
        // The field's own path is left out, so choosing the same folder again is allowed. The
        // canonical form serves only for comparing; the field gets the path as it was chosen.
        if (i != nPath && !strOther.empty() && Canonical(strOther) == strCanon) {
            ShowMessage(LoadResString(IDS_PATH_EXISTS));
            return;
        }
    }
    pEdit->setText(QString::fromStdString(strPath));
}

// ---- the scheme buttons ----------------------------------------------------------------

SRecSchemeForm CSettingRecordDlg::ReadForm() const
{
    // Nothing is checked or refused here: typed numbers go on as text, and combo choices mostly as
    // indexes.
    SRecSchemeForm f;
    f.strName = m_pName->text().toStdString();
    for (size_t i = 0; i < 3; ++i)
        f.aPaths[i] = m_aPaths[i]->text().toStdString();
    f.nStorageScheme = m_pStorage->currentIndex();
    f.nStartType = m_pTrigger->currentIndex();
    f.nOnOff = m_pOnOff->currentIndex();
    f.nRecStreamType = m_pStream->currentIndex();
    f.nRecAudio = m_pAudio->isChecked() ? 1 : 0;
    f.strFileMinutes = m_pFileTime->currentText().toStdString();
    // Only the entry added by ShowFileTime carries data. For the six fixed choices nFileSeconds
    // keeps its initial value and the length is in the minutes text alone.
    if (const QVariant v = m_pFileTime->currentData(); v.isValid())
        f.nFileSeconds = v.toInt();
    f.strPreRec = m_pPreRec->currentText().toStdString();
    f.strDetRecTime = m_pDetTime->text().toStdString();
    f.nReccordType = m_pRecType->currentIndex();
    // All seven rows are passed on, ticked or not, and bChecked tells them apart. Times become
    // seconds of the day, so 08:30:00 gives 30600.
    for (size_t k = 0; k < 7; ++k) {
        f.aSpans[k].bChecked = m_aSpanCheck[k]->isChecked();
        f.aSpans[k].nDayIndex = m_aSpanDay[k]->currentIndex();
        f.aSpans[k].nStart = SecondsOf(m_aSpanStart[k]->time());
        f.aSpans[k].nEnd = SecondsOf(m_aSpanEnd[k]->time());
    }
    // Every device in the tree belongs to the scheme, whatever its box says; the boxes only select
    // devices for removal.
    if (QTreeWidgetItem* pRoot = m_pSchemeTree->topLevelItem(0))
        for (int i = 0; i < pRoot->childCount(); ++i)
            f.vecDevs.push_back(ItemKey(pRoot->child(i)));
    return f;
}

bool CSettingRecordDlg::MayEdit()
{
    // The refusal is reported here, so the three button handlers just return.
    if (g_stUserRights.Record)
        return true;
    ShowMessage(LoadResString(IDS_REC_NO_RIGHT));
    return false;
}

void CSettingRecordDlg::ShowMessage(const std::string& strText)
{
    m_pMsgDlg->ShowMessageA(strText, CResMsgDlg::MSG_NOTICE);
}

void CSettingRecordDlg::OnBnClickedBtnAddScheme()
{
    if (!MayEdit())
        return;
    const SRecSchemeForm f = ReadForm();
    const SRecEditResult r = AddScheme(f, g_nLoginType, SaveFailedReport());
    if (r.bOk) {
        // The new scheme is now the one the page stands for, and it is not
        // the default one: Delete applies to it.
        m_strCurScheme = f.strName;
        m_pBtnDel->setEnabled(true);
        RebuildSchemeViews();
    }
    // Shown for success and failure alike. After a failure the controls keep what was entered, so
    // the operator can correct it and try again.
    ShowMessage(r.strText);
}

void CSettingRecordDlg::FollowDefaultScheme(const std::string& strName, int nOnOff)
{
    // The button on the configuration page follows the default scheme only. When the parent is
    // some other widget, the cast gives null and the step is left out.
    if (strName == LoadResString(IDS_REC_DEFAULT_STRATEGY))
        if (auto* pCfg = qobject_cast<CConfigPage*>(parentWidget()))
            pCfg->SetRecordButtonOn(nOnOff == 1);
    // Switching any scheme off ends record-all and clears the toolbar's image, even when it is not
    // the default scheme. Switching on sets the image for the default scheme alone and does not
    // turn record-all back on.
    if (nOnOff == 0) {
        MainWindow().SetRecordAll(false);
        if (CVideoToolbarDlg* pBar = CVideoToolbarDlg::Main())
            pBar->SetDefaultRecImage(false);
    } else if (strName == LoadResString(IDS_REC_DEFAULT_STRATEGY)) {
        if (CVideoToolbarDlg* pBar = CVideoToolbarDlg::Main())
            pBar->SetDefaultRecImage(true);
    }
}

void CSettingRecordDlg::OnBnClickedBtnModify()
{
    if (!MayEdit())
        return;
    const SRecSchemeForm f = ReadForm();
    // The scheme is found by the name it was shown under, while the form may carry a new one.
    // m_strCurScheme takes the new name only after success, so a failed rename leaves the page
    // tied to the old scheme.
    const SRecEditResult r = ModifyScheme(m_ctx, m_strCurScheme, f, g_nLoginType, SaveFailedReport());
    if (r.bOk) {
        m_strCurScheme = f.strName;
        FollowDefaultScheme(f.strName, f.nOnOff);
        RebuildSchemeViews();
        // The images are read again a second later, by when the scheme thread, with a pass every
        // 200 ms, has had time to act on the change.
        m_pTimers->SetTimer(TIMER_REFRESH, 1000);
    }
    ShowMessage(r.strText);
}

void CSettingRecordDlg::OnBnClickedBtnDelScheme()
{
    if (!MayEdit())
        return;
    const SRecEditResult r = DeleteScheme(m_ctx, m_strCurScheme, SaveFailedReport());
    // A scheme that was already missing leaves the page in the same state as one deleted now. The
    // controls keep their contents, so Add can still make a scheme from them.
    if (r.bOk || r.nMsgId == IDS_REC_DEL_MISSING) {
        // The page no longer stands for a scheme.
        m_strCurScheme.clear();
        m_pBtnDel->setEnabled(false);
        RebuildSchemeViews();
    }
    ShowMessage(r.strText);
}

// ---- default scheme ---------------------------------------------------------------------

int CSettingRecordDlg::CreateDefaultScheme()
{
    // The leading :: picks the free function, which the method of the same name hides.
    const EDefaultScheme e = ::CreateDefaultScheme(m_ctx.env, m_bDefaultCreated, g_nLoginType);
    // A default scheme that was there already is shown too. With another result the form stays as
    // it is.
    if (e == EDefaultScheme::Exists || e == EDefaultScheme::Created)
        ShowSchemeByName(LoadResString(IDS_REC_DEFAULT_STRATEGY));
    if (e == EDefaultScheme::Created) {
        m_bDefaultCreated = true;
        RebuildSchemeViews();
    }
    return 0;
}

// Without the :: the method would call itself without end. The page's own trees are not updated
// here.
void CSettingRecordDlg::AddDevToDefaultScheme(const _DEV_INFO& dev)
{
    ::AddDevToDefaultScheme(dev);
}

// ---- window ----------------------------------------------------------------------------------

FnRecSaveFailed CSettingRecordDlg::SaveFailedReport()
{
    // The file is written on the writer thread while the page goes on; a
    // page closed meanwhile is no longer posted to.
    return [this] { PostToWindow(this, WM_RECINFO_SAVE_FAILED); };
}

bool CSettingRecordDlg::event(QEvent* pEvent)
{
    if (pEvent->type() == CPostedEvent::EventType()) {
        const unsigned nMsg = static_cast<CPostedEvent*>(pEvent)->Message();
        if (nMsg == WM_RECSET_REFRESH) {
            // At most one refresh each REFRESH_GAP_MS: the first at once,
            // the rest of a burst in one at the end of the gap.
            constexpr int64_t REFRESH_GAP_MS = 200;
            const int64_t nNow = SteadyMs();
            // A negative time means that no refresh has run yet. After a refresh at 1000 ms, a
            // message at 1050 sets a timer for 150 ms, one at 1100 finds m_bRefreshDue set and is
            // dropped, and the refresh at 1200 covers both.
            if (m_nLastRefreshMs < 0 || nNow - m_nLastRefreshMs >= REFRESH_GAP_MS) {
                m_nLastRefreshMs = nNow;
                OnRecSetRefresh();
            } else if (!m_bRefreshDue) {
                m_bRefreshDue = true;
                // The page is the timer's context object, so Qt drops the call if the page is
                // destroyed first.
                QTimer::singleShot(static_cast<int>(m_nLastRefreshMs + REFRESH_GAP_MS - nNow), this, [this] {
                    // Cleared before the refresh, so that a message arriving afterwards can set
                    // the next timer.
                    m_bRefreshDue = false;
                    m_nLastRefreshMs = SteadyMs();
                    OnRecSetRefresh();
                });
            }
            return true;
        }
        if (nMsg == WM_RECINFO_SAVE_FAILED) {
            ShowMessage(LoadResString(IDS_REC_SAVE_FAILED));
            return true;
        }
    }
    return QDialog::event(pEvent);
}

void CSettingRecordDlg::timerEvent(QTimerEvent* pEvent)
{
    // Timers that are not in the map belong to Qt's base classes and must reach them.
    if (!m_pTimers->HandleTimerEvent(pEvent))
        QDialog::timerEvent(pEvent);
}

void CSettingRecordDlg::paintEvent(QPaintEvent*)
{
    QPainter dc(this);
    // The window colour goes down first, so the page has a clean background wherever the image
    // does not paint.
    dc.fillRect(rect(), palette().window());
    m_GdiManager.DrawImageFile(GetModuleDir() + "Images/Pagebk.jpg", rect(), &dc);
}

void CSettingRecordDlg::keyPressEvent(QKeyEvent* pEvent)
{
    const int k = pEvent->key();
    // QDialog would close on Escape and press a default button on Enter, either of which is wrong
    // for a page inside another window. Accepting the event also keeps the key from going on to
    // the parent.
    if (k == Qt::Key_Escape || k == Qt::Key_Return || k == Qt::Key_Enter ||
        (k == Qt::Key_F4 && (pEvent->modifiers() & Qt::AltModifier))) {
        pEvent->accept();
        return;
    }
    QDialog::keyPressEvent(pEvent);
}
