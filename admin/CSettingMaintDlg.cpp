/*
 * Runs the maintenance page for connected devices: restart, restore, clock setting and file
 * transfers for the checked list rows, and formatting or unmounting storage for the one device
 * last shown. Commands leave through Send, and the answers come back later as posted events that
 * event() hands to the matching handler. A version request is what brings a device into the list,
 * since its answer adds the row. Rows and the current device are held as a connection id plus a
 * DevId, and both are checked against the shared device list before use, because a connection id
 * can pass to another record. The busy flags and the storage wait id decide which commands may
 * start and which answers still count.
 */
#include "admin/CSettingMaintDlg.h"

#include "admin/MaintRules.h"
#include "compat/ModuleDir.h"
#include "compat/Post.h"
#include "compat/SafeXml.h"
#include "controls/CGdipButton.h"
#include "controls/CReportCtrl.h"
#include "controls/CResMsgDlg.h"
#include "controls/CTGroupBox.h"
#include "controls/CTransparentStatic.h"
#include "controls/StringTable.h"
#include "controls/TextFit.h"
#include "devices/tree/CDevTree.h"
#include "devices/conn/CTravikCtrl.h"
#include "devices/conn/CTravikEvents.h"
#include "devices/face/DevMessages.h"
#include "foundation/DevInfo.h"
#include "foundation/Log.h"
#include "foundation/UserInfo.h"
#include "shell/MainWindowFace.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QTimer>

#include <tinyxml.h>

#include <algorithm>
#include <ctime>
#include <initializer_list>
#include <utility>

namespace {

constexpr unsigned IMG_BUTTON = 190;
constexpr unsigned IMG_BUTTON_SMALL = 189;

// Strings of the page.
enum : unsigned {
    IDS_DEVICE_NAME_CAPTION = 521,
    IDS_SELECT_DEVICE_HINT = 522,
    IDS_ALL = 585,
    IDS_INVERT = 586,
    IDS_LIST_GROUP = 810,
    IDS_UPGRADE_GROUP = 811,
    IDS_UPGRADE_FILE = 812,
    IDS_BROWSE = 813,
    IDS_UPGRADE = 814,
    IDS_RESTART = 815,
    IDS_COL_NAME = 816,
    IDS_COL_IP = 817,
    IDS_COL_STATUS = 818,
    IDS_COL_VERSION = 819,
    IDS_OFFLINE = 821,
    IDS_RESET = 827,
    IDS_UPLOAD = 828,
    IDS_DOWNLOAD = 829,
    IDS_CFG_GROUP = 841,
    IDS_CFG_FILE = 842,
    IDS_SAVE_PATH = 843,
    IDS_RESTART_GROUP = 844,
    IDS_SD1_GROUP = 845,
    IDS_SD2_GROUP = 846,
    IDS_USB_GROUP = 847,
    IDS_TOTAL = 848,
    IDS_USED = 849,
    IDS_FREE = 852,
    IDS_FORMAT = 853,
    IDS_UNMOUNT = 854,
    IDS_NO_ROW = 922,
    IDS_NOT_MOUNTED = 924,
    IDS_PERCENT = 925,
    IDS_ASK_UNMOUNT = 927,
    IDS_ASK_FORMAT = 928,
    IDS_FORMAT_OK = 929,
    IDS_UPGRADED = 1591,
    IDS_UPGRADED_VERSION = 1592,
    IDS_UNMOUNT_OK = 930,
    IDS_FORMAT_FAILED = 931,
    IDS_UNMOUNT_FAILED = 932,
    IDS_FORMATTING = 933,
    IDS_UNMOUNTING = 934,
    IDS_SET_TIME = 966,
    IDS_TIME_SYNCED = 967,
    IDS_ASK_SET_TIME = 968,
    IDS_NO_ADVANCED_RIGHT = 1580,
    IDS_ASK_RESTART = 1581,
    IDS_ASK_RESET = 1582,
};

// Joins a caption and a value with a bare colon, so a caption "Device" and the value "Cam1" give
// "Device:Cam1".
QString Fmt2(unsigned nCaption, const QString& strValue)
{
    return ResText(nCaption) + ":" + strValue;
}

} // namespace

// The fields are positional: group, total, used, free and percent labels, format button, unmount
// button, then the name sent in the storage command. The index is also the box number given to
// FormatOrUnmount and the position of the element in a storage answer, so the order of the three
// entries must not change.
const std::array<CSettingMaintDlg::SBoxIds, 3> CSettingMaintDlg::BOXES = {{
    {IDC_GROUP_SD1, 1332, 1333, 1334, 1342, IDC_BTN_SD1_FORMAT, IDC_BTN_SD1_UNMOUNT, "sd1"},
    {IDC_GROUP_SD2, 1335, 1336, 1337, 1347, IDC_BTN_SD2_FORMAT, IDC_BTN_SD2_UNMOUNT, "sd2"},
    {IDC_GROUP_USB, 1338, 1339, 1340, 1348, IDC_BTN_USB_FORMAT, IDC_BTN_USB_UNMOUNT, "usb"},
}};

CSettingMaintDlg::CSettingMaintDlg(QWidget* pParent)
    : QDialog(pParent), m_timers(this, [this](unsigned nId) { OnTimer(nId); })
{
    setObjectName(QString::number(IDD));
    setWindowFlags(Qt::Widget);
    RegisterPostTarget(this);
    // The controls and the message box must exist before SetDevMaint publishes the page, because
    // the entry points use them without a null check.
    OnInitDialog();
    SetDevMaint(this);
    // The auxiliary sink may come later (the device tree is built after
    // the pages); it then asks DevMaint() for this window.
    if (g_pTravikEvents)
        g_pTravikEvents->m_pMaintWnd = this;
}

CSettingMaintDlg::~CSettingMaintDlg()
{
    // Timers stop first, so no tick can reach a page that is being taken down.
    m_timers.KillAll();
    if (&DevMaint() == this)
        SetDevMaint(nullptr);
    // The global pointers are cleared only when they still name this page; if another page has
    // registered since, its registration stays.
    if (g_pTravikEvents && g_pTravikEvents->m_pMaintWnd == this)
        g_pTravikEvents->m_pMaintWnd = nullptr;
}

// Gives null for an id that was never put in the map. LayoutControls tests for that, while the
// storage and check box code uses the result directly and so relies on CreateControls having made
// those ids.
QWidget* CSettingMaintDlg::Ctrl(int nId) const
{
    auto it = m_mapCtrl.find(nId);
    return it == m_mapCtrl.end() ? nullptr : it->second;
}

// ---- set-up -------------------------------------------------------------------

bool CSettingMaintDlg::OnInitDialog()
{
    m_pMsgDlg = new CResMsgDlg(this);
    CreateControls();
    // LayoutControls returns at once until this is set. A resize arriving earlier would otherwise
    // reach m_pList before CreateControls has made it.
    m_bInited = 1;
    LayoutControls();
    return true;
}

void CSettingMaintDlg::CreateControls()
{
    // Each control is registered under its numeric id, which also becomes its object name; Ctrl()
    // finds it by that id from then on.
    auto put = [this](QWidget* p, int nId) {
        p->setObjectName(QString::number(nId));
        m_mapCtrl[nId] = p;
        return p;
    };
    auto group = [&](int nId, unsigned nText) {
        auto* p = new CTGroupBox(ResText(nText), this);
        put(p, nId);
    };
    auto label = [&](int nId, const QString& strText) {
        auto* p = new CTransparentStatic(this);
        p->SetTextW(strText);
        put(p, nId);
    };
    // The handler is passed as a member pointer and connected here, so a button cannot be made
    // without its action.
    auto button = [&](int nId, unsigned nText, unsigned nImage, void (CSettingMaintDlg::*pfn)()) {
        auto* p = new CGdipButton(this);
        put(p, nId);
        p->SetFitFace(true);
        p->LoadImage(nImage, "PNG");
        p->SetCaption(ResText(nText));
        connect(p, &QPushButton::clicked, this, pfn);
        return p;
    };
    auto edit = [&](int nId) { put(new QLineEdit(this), nId); };

    group(IDC_GROUP_LIST, IDS_LIST_GROUP);
    group(IDC_GROUP_UPGRADE, IDS_UPGRADE_GROUP);
    group(IDC_GROUP_CONFIG, IDS_CFG_GROUP);
    group(IDC_GROUP_RESTART, IDS_RESTART_GROUP);
    group(IDC_GROUP_SD1, IDS_SD1_GROUP);
    group(IDC_GROUP_SD2, IDS_SD2_GROUP);
    group(IDC_GROUP_USB, IDS_USB_GROUP);

    auto* pAll = new QCheckBox(ResText(IDS_ALL), this);
    put(pAll, IDC_CHECK_ALL);
    // The clicked signal is used rather than toggled because setChecked does not emit it. The two
    // check boxes clear each other in their handlers, and with toggled each clearing would run the
    // other handler as well.
    connect(pAll, &QCheckBox::clicked, this, &CSettingMaintDlg::OnBnClickedBtnSelectAll);
    auto* pInvert = new QCheckBox(ResText(IDS_INVERT), this);
    put(pInvert, IDC_CHECK_INVERT);
    connect(pInvert, &QCheckBox::clicked, this, &CSettingMaintDlg::OnBnClickedBtnInvert);

    m_pList = new CReportCtrl(this);
    put(m_pList, IDC_LIST);
    m_pList->SetExtendedStyle(LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT | LVS_EX_CHECKBOXES);
    m_pList->SetGridLines(true);
    m_pList->SetCheckboxes(1);

    label(IDC_LABEL_FIRMWARE, ResText(IDS_UPGRADE_FILE));
    edit(IDC_EDIT_FIRMWARE);
    button(IDC_BTN_BROWSE_FIRMWARE, IDS_BROWSE, IMG_BUTTON, &CSettingMaintDlg::OnBnClickedBtnBrowseFirmware);
    button(IDC_BTN_UPGRADE, IDS_UPGRADE, IMG_BUTTON, &CSettingMaintDlg::OnBnClickedBtnUpgrade);
    label(IDC_LABEL_CONFIG, ResText(IDS_CFG_FILE));
    edit(IDC_EDIT_CONFIG);
    button(IDC_BTN_BROWSE_CONFIG, IDS_BROWSE, IMG_BUTTON, &CSettingMaintDlg::OnBnClickedBtnBrowseConfig);
    button(IDC_BTN_UPLOAD, IDS_UPLOAD, IMG_BUTTON, &CSettingMaintDlg::OnBnClickedBtnUploadCnf);
    label(IDC_LABEL_FOLDER, ResText(IDS_SAVE_PATH));
    edit(IDC_EDIT_FOLDER);
    button(IDC_BTN_BROWSE_FOLDER, IDS_BROWSE, IMG_BUTTON, &CSettingMaintDlg::OnBnClickedBtnBrowseFolder);
    button(IDC_BTN_DOWNLOAD, IDS_DOWNLOAD, IMG_BUTTON, &CSettingMaintDlg::OnBnClickedBtnDownload);
    button(IDC_BTN_RESTART, IDS_RESTART, IMG_BUTTON_SMALL, &CSettingMaintDlg::OnBnClickedBtnRestart);
    button(IDC_BTN_RESET, IDS_RESET, IMG_BUTTON, &CSettingMaintDlg::OnBnClickedBtnReset);
    button(IDC_BTN_SET_TIME, IDS_SET_TIME, IMG_BUTTON, &CSettingMaintDlg::OnBnClickedBtnSetTime);
    label(IDC_STATUS, ResText(IDS_SELECT_DEVICE_HINT));

    using Fn = void (CSettingMaintDlg::*)();
    // Both handler tables run parallel to BOXES: entry i must belong to box i, so the Sd3 handlers
    // serve the USB box.
    const Fn aFormat[3] = {&CSettingMaintDlg::OnBnClickedBtnSd1Format, &CSettingMaintDlg::OnBnClickedBtnSd2Format,
                           &CSettingMaintDlg::OnBnClickedBtnSd3Format};
    const Fn aUnmount[3] = {&CSettingMaintDlg::OnBnClickedBtnSd1Uninstall,
                            &CSettingMaintDlg::OnBnClickedBtnSd2Uninstall,
                            &CSettingMaintDlg::OnBnClickedBtnSd3Uninstall};
    for (size_t i = 0; i < BOXES.size(); ++i) {
        const SBoxIds& b = BOXES[i];
        label(b.nTotal, {});
        label(b.nUsed, {});
        label(b.nFree, {});
        label(b.nPercent, {});
        button(b.nFormat, IDS_FORMAT, IMG_BUTTON, aFormat[i]);
        button(b.nUnmount, IDS_UNMOUNT, IMG_BUTTON, aUnmount[i]);
    }
    // This needs the labels and buttons made in the loop above; it gives them their captions and
    // turns the buttons off until a storage answer arrives.
    ResetStorageBoxes();
}

// Places everything from the page's current width with fixed vertical positions. It runs once
// after creation and again on every resize, so it must stay repeatable: it moves controls and
// creates nothing except the list columns on the first pass.
void CSettingMaintDlg::LayoutControls()
{
    if (!m_bInited)
        return;
    const int W = width();
    auto at = [this](int nId, int x, int y, int w, int h) {
        if (QWidget* p = Ctrl(nId))
            p->setGeometry(x, y, w, h);
    };
    // Widths follow the texts in the current font and language: a control
    // is never narrower than its text, and the rows of the upgrade and
    // configuration groups end inside their boxes on any page width.
    auto need = [this](std::initializer_list<int> ids, int nMin) {
        // Takes the widest text among the given controls, but at least nMin, so controls that
        // share a column get one common width.
        int w = nMin;
        for (int nId : ids)
            if (const QWidget* p = Ctrl(nId))
                w = std::max(w, WidthForText(p));
        return w;
    };
    at(IDC_GROUP_LIST, 5, 10, W - 10, 480);
    const int nAllW = need({IDC_CHECK_ALL}, 50);
    at(IDC_CHECK_ALL, 20, 23, nAllW, 30);
    at(IDC_CHECK_INVERT, 25 + nAllW, 23, need({IDC_CHECK_INVERT}, 60), 30);
    at(IDC_LIST, 20, 60, W - 40, 200);
    at(IDC_GROUP_UPGRADE, 10, 270, W - 20, 60);
    const int aRow[3][4] = {{IDC_LABEL_FIRMWARE, IDC_EDIT_FIRMWARE, IDC_BTN_BROWSE_FIRMWARE, IDC_BTN_UPGRADE},
                            {IDC_LABEL_CONFIG, IDC_EDIT_CONFIG, IDC_BTN_BROWSE_CONFIG, IDC_BTN_UPLOAD},
                            {IDC_LABEL_FOLDER, IDC_EDIT_FOLDER, IDC_BTN_BROWSE_FOLDER, IDC_BTN_DOWNLOAD}};
    const int nLabelW = need({IDC_LABEL_FIRMWARE, IDC_LABEL_CONFIG, IDC_LABEL_FOLDER}, 90);
    const int nBrowseW = need({IDC_BTN_BROWSE_FIRMWARE, IDC_BTN_BROWSE_CONFIG, IDC_BTN_BROWSE_FOLDER}, 77);
    const int nActionW = need({IDC_BTN_UPGRADE, IDC_BTN_UPLOAD, IDC_BTN_DOWNLOAD}, 77);
    // The edit takes up to 500 pixels and gives way when the boxes (10
    // pixels in from the page's sides) leave less room for the buttons.
    const int xEdit = 20 + nLabelW + 5;
    // Worked example with minimum widths and W = 790: xEdit is 20 + 90 + 5 = 115, and 790 - 20 -
    // 77 - 2 - 77 - 3 - 115 leaves 496 for the edit. The action button then starts at 693 and ends
    // at 770, which is W - 20. With these widths a page narrower than 354 hits the lower limit of
    // 60.
    const int nEditW = std::clamp(W - 20 - nActionW - 2 - nBrowseW - 3 - xEdit, 60, 500);
    // Gaps are 5 pixels after the label, 3 after the edit and 2 between the buttons; the same gaps
    // are subtracted in nEditW, so both lines must change together.
    const int aX[4] = {20, xEdit, xEdit + nEditW + 3, xEdit + nEditW + 3 + nBrowseW + 2};
    const int aW[4] = {nLabelW, nEditW, nBrowseW, nActionW};
    const int aY[3] = {290, 360, 390};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            at(aRow[r][c], aX[c], aY[r], aW[c], 23);
    at(IDC_GROUP_CONFIG, 10, 340, W - 20, 80);
    at(IDC_GROUP_RESTART, 10, 430, W - 20, 50);
    // These buttons are chained: each starts 2 pixels after the end of the one before, so a longer
    // translation pushes the later ones to the right instead of overlapping them.
    int xRestart = 20;
    const std::pair<int, int> aRestart[] = {{IDC_BTN_RESTART, 48}, {IDC_BTN_RESET, 80}, {IDC_BTN_SET_TIME, 80}};
    for (const auto& [nId, nMin] : aRestart) {
        const int w = need({nId}, nMin);
        at(nId, xRestart, 445, w, 28);
        xRestart += w + 2;
    }
    at(IDC_STATUS, 10, 495, std::max(500, W - 20), 20);
    for (size_t i = 0; i < BOXES.size(); ++i) {
        const SBoxIds& b = BOXES[i];
        // Boxes are 200 wide on a pitch of 210, so they start at x = 10, 220 and 430 and the last
        // one ends at 630.
        const int dx = 210 * static_cast<int>(i);
        at(b.nGroup, 10 + dx, 515, 200, 150);
        at(b.nTotal, 15 + dx, 530, 180, 22);
        at(b.nUsed, 15 + dx, 555, 120, 22);
        at(b.nFree, 15 + dx, 580, 120, 22);
        at(b.nPercent, 15 + dx, 605, 120, 22);
        at(b.nFormat, 30 + dx, 630, 77, 22);
        at(b.nUnmount, 127 + dx, 630, 77, 22);
    }
    // Columns: a quarter of the list each, the version 150 wider; they
    // follow the list's width as the page is laid out.
    const int Q = m_pList->width() / 4;
    // The columns are inserted on the first layout only; later layouts just set widths, which
    // keeps the columns and the texts of existing rows. With a list 800 wide the widths are 200,
    // 200, 200 and 350, wider than the list itself.
    if (m_pList->GetColumnCount() == 0) {
        m_pList->InsertColumn(0, ResText(IDS_COL_NAME), LVCFMT_LEFT, Q);
        m_pList->InsertColumn(1, ResText(IDS_COL_IP), LVCFMT_LEFT, Q);
        m_pList->InsertColumn(2, ResText(IDS_COL_STATUS), LVCFMT_LEFT, Q);
        m_pList->InsertColumn(3, ResText(IDS_COL_VERSION), LVCFMT_LEFT, Q + 150);
    } else {
        for (int i = 0; i < 4; ++i)
            m_pList->setColumnWidth(i, i == 3 ? Q + 150 : Q);
    }
}

void CSettingMaintDlg::resizeEvent(QResizeEvent* pEvent)
{
    QDialog::resizeEvent(pEvent);
    LayoutControls();
}

void CSettingMaintDlg::paintEvent(QPaintEvent*)
{
    QPainter dc(this);
    // The flat colour goes down first, so any part the picture does not cover still has a
    // background.
    dc.fillRect(rect(), QColor(230, 229, 227));
    m_gdi.DrawImageFile(GetModuleDir() + "Images/Pagebk.jpg", rect(), &dc);
}

void CSettingMaintDlg::keyPressEvent(QKeyEvent* pEvent)
{
    const int nKey = pEvent->key();
    // QDialog would close itself on Escape and press a default button on Enter. This dialog is
    // embedded as a page, so these keys are swallowed here and the page stays in place.
    if (nKey == Qt::Key_Escape || nKey == Qt::Key_Return || nKey == Qt::Key_Enter) {
        pEvent->accept();
        return;
    }
    QDialog::keyPressEvent(pEvent);
}

bool CSettingMaintDlg::event(QEvent* pEvent)
{
    // Everything that is not a posted message goes the normal Qt way. Posted messages end here
    // even when their number is unknown, because the method then returns true.
    if (pEvent->type() != CPostedEvent::EventType())
        return QDialog::event(pEvent);
    auto& ev = *static_cast<CPostedEvent*>(pEvent);
    switch (ev.Message()) {
    case WM_AUX_MAINT_RESPONSE: OnAuxMaintResponse(ev); break;
    // For format and unmount answers the first parameter is the result flag and the second the
    // connection id; the handlers need both to match the answer to the running wait.
    case WM_AUX_FORMAT_RESPONSE: OnFormatResponse(static_cast<int>(ev.WParam()), static_cast<long>(ev.LParam())); break;
    case WM_AUX_UNMOUNT_RESPONSE: OnUnmountResponse(static_cast<int>(ev.WParam()), static_cast<long>(ev.LParam())); break;
    case WM_AUX_FILE_STATUS: OnFileStatus(static_cast<long>(ev.WParam()), static_cast<long>(ev.LParam())); break;
    default: break;
    }
    return true;
}

void CSettingMaintDlg::timerEvent(QTimerEvent* pEvent)
{
    // Ticks of the page's own timers end in OnTimer through the callback given in the constructor;
    // ticks that m_timers does not recognise are left to QDialog.
    if (!m_timers.HandleTimerEvent(pEvent))
        QDialog::timerEvent(pEvent);
}

// ---- helpers ------------------------------------------------------------------

void CSettingMaintDlg::ShowMsg(unsigned nStringId)
{
    ShowMsgText(ResText(nStringId));
}

void CSettingMaintDlg::ShowMsgText(const QString& strText)
{
    m_pMsgDlg->ShowMessage(strText, CResMsgDlg::MSG_NOTICE);
}

// Looks a connection up in the shared device list and returns a copy of the fields the page needs.
// The copy is taken under g_csDevInfo, so callers can go on using it after the lock is released
// and never hold a pointer into the list. With bOnlineOnly, records that are offline are passed
// over.
CSettingMaintDlg::SDevRef CSettingMaintDlg::DevOfTravikId(long lTravikId, bool bOnlineOnly)
{
    SDevRef ref;
    // Zero and negative ids mean no connection. Without this test a caller's 0 could match a
    // record that has no connection either.
    if (lTravikId <= 0)
        return ref;
    std::lock_guard lock(g_csDevInfo);
    // The device itself before a recorder's channel records of the same
    // connection.
    const _DEV_INFO* pFound = nullptr;
    for (const _DEV_INFO& d : g_lstDevInfo) {
        if (d.lTravikId != lTravikId || (bOnlineOnly && d.Online == 0))
            continue;
        // The first match is kept and replaced only when it is a channel record and the new one is
        // not. If the list holds channel 3 and then channel 0 of one connection, the result is
        // channel 0; if it holds only channels, the first of them is returned.
        if (!pFound || (pFound->CurNVRChannel != 0 && d.CurNVRChannel == 0))
            pFound = &d;
    }
    if (pFound) {
        ref.bFound = true;
        ref.strDevId = pFound->DevId;
        ref.strDevName = pFound->DevName;
        ref.strIPAddr = pFound->IPAddr;
        ref.nOnline = pFound->Online;
        ref.lTravikId = pFound->lTravikId;
        // A record without a connection object of its own falls back to the shared one, so pCtrl
        // is null only when both are.
        ref.pCtrl = pFound->pTravikCtrl ? pFound->pTravikCtrl : g_pTravikCtrl;
    }
    return ref;
}

// Resolves a row to its device afresh on each call. An empty reference comes back for an index out
// of range, for a device that has left the list and for a connection id that now belongs to
// another DevId.
CSettingMaintDlg::SDevRef CSettingMaintDlg::DevOfRow(int nRow) const
{
    const int32_t lId = RowTravikId(nRow);
    auto it = m_mapRows.find(lId);
    SDevRef ref = DevOfTravikId(lId, false);
    // The connection must still belong to the device the row was made for.
    if (ref.bFound && it != m_mapRows.end() && ref.strDevId != it->second.strDevId)
        return {};
    return ref;
}

// The device last chosen in ShowDevice, or an empty reference once it is gone. Comparing the DevId
// as well keeps a reused connection id from sending a format or unmount to a different device.
CSettingMaintDlg::SDevRef CSettingMaintDlg::CurrentDev() const
{
    SDevRef ref = DevOfTravikId(m_lCurTravikId, false);
    if (!ref.bFound || ref.strDevId != m_strCurDevId)
        return {};
    return ref;
}

// The single way out for this page's system commands. It gives -1 without sending when the device
// was not found or has no connection object, so callers may pass an empty reference.
long CSettingMaintDlg::Send(const SDevRef& dev, long lCode, const std::string& strBody)
{
    if (!dev.bFound || !dev.pCtrl)
        return -1;
    return dev.pCtrl->WriteAUXStringEx(dev.lTravikId, AUX_TYPE_SYSTEM, lCode, 0, strBody);
}

std::vector<int> CSettingMaintDlg::CheckedRows() const
{
    std::vector<int> v;
    for (int i = 0; i < m_pList->GetItemCount(); ++i)
        if (m_pList->GetCheck(i))
            v.push_back(i);
    return v;
}

// The connection id is stored as the item data by AddRow. An index out of range gives 0, which the
// lookups treat as no device, so a row number of -1 can be passed on without a test.
int32_t CSettingMaintDlg::RowTravikId(int nRow) const
{
    if (nRow < 0 || nRow >= m_pList->GetItemCount())
        return 0;
    return static_cast<int32_t>(m_pList->GetItemData(nRow));
}

// A row without an entry in m_mapRows counts as Idle.
CSettingMaintDlg::ERowState CSettingMaintDlg::RowState(int nRow) const
{
    auto it = m_mapRows.find(RowTravikId(nRow));
    return it == m_mapRows.end() ? ERowState::Idle : it->second.eState;
}

// Text for the status column. The percentage matters for the three progress states only: the
// caption "Sending" with 42 gives "Sending(42%)".
QString CSettingMaintDlg::StateText(ERowState e, int nPercent)
{
    auto progress = [nPercent](unsigned nId) { return QStringLiteral("%1(%2%)").arg(ResText(nId)).arg(nPercent); };
    switch (e) {
    case ERowState::Idle: return {};
    case ERowState::Rebooting: return ResText(923);
    case ERowState::FirmwareStarted: return ResText(823);
    case ERowState::FirmwareProgress: return progress(824);
    case ERowState::Upgrading: return ResText(825);
    case ERowState::UploadFailed: return ResText(826);
    case ERowState::UpgradeFailed: return ResText(868);
    case ERowState::ConfigUploadStarted: return ResText(832);
    case ERowState::ConfigUploadProgress: return progress(833);
    case ERowState::ConfigUploaded: return ResText(834);
    case ERowState::ConfigUploadFailed: return ResText(835);
    case ERowState::DownloadStarted: return ResText(836);
    case ERowState::DownloadProgress: return progress(837);
    case ERowState::Downloaded: return ResText(838);
    case ERowState::DownloadFailed: return ResText(839);
    case ERowState::Upgraded: return ResText(IDS_UPGRADED);
    }
    return {};
}

// Keeps the stored state and the visible status text in step, so state changes should go through
// here. A row that is not in m_mapRows is left alone.
void CSettingMaintDlg::SetRowState(int nRow, ERowState eState, int nPercent)
{
    auto it = m_mapRows.find(RowTravikId(nRow));
    if (it == m_mapRows.end())
        return;
    it->second.eState = eState;
    it->second.nPercent = nPercent;
    m_pList->SetItemText(nRow, 2, StateText(eState, nPercent));
}

// Row numbers shift when rows are added or deleted, so asynchronous answers carry the connection
// id and find their row again here; -1 means there is none.
int CSettingMaintDlg::FindRowByTravikId(int32_t lTravikId) const
{
    if (lTravikId <= 0)
        return -1;
    for (int i = 0; i < m_pList->GetItemCount(); ++i)
        if (RowTravikId(i) == lTravikId)
            return i;
    return -1;
}

// Compares with the address text that AddRow put in column 1 and returns the first match, or -1.
int CSettingMaintDlg::FindRowByIp(const std::string& strIp) const
{
    const QString str = QString::fromStdString(strIp);
    for (int i = 0; i < m_pList->GetItemCount(); ++i)
        if (m_pList->GetItemText(i, 1) == str)
            return i;
    return -1;
}

// New rows go in at the top, which moves all others down by one. The version column stays empty
// until OnDispDevInfo fills it. Writing the map entry replaces an older one for the same
// connection, so the state starts at Idle for the new DevId.
int CSettingMaintDlg::AddRow(const SDevRef& dev)
{
    const int nRow = m_pList->InsertItem(0, QString::fromStdString(dev.strDevName));
    m_pList->SetItemText(nRow, 1, QString::fromStdString(dev.strIPAddr));
    m_pList->SetItemText(nRow, 2, QString());
    m_pList->SetItemData(nRow, static_cast<uintptr_t>(dev.lTravikId));
    m_mapRows[dev.lTravikId] = SRow{dev.strDevId, ERowState::Idle, 0};
    return nRow;
}

// Shows the refusal itself, so a caller simply returns on false.
bool CSettingMaintDlg::HasAdvancedRight()
{
    if (g_stUserRights.HighLeve)
        return true;
    WriteLog(LOG_TRACE, "CSettingMaintDlg: user %s has no advanced-operation right, command refused.",
             g_szCurUser.c_str());
    ShowMsg(IDS_NO_ADVANCED_RIGHT);
    return false;
}

// True means a transfer is running and the operator has been told; the caller must then stop. One
// message is shown even if several transfers run, with firmware first, then configuration upload,
// then download. The argument changes the wording for the firmware case alone.
bool CSettingMaintDlg::BusyGuard(bool bTransferTexts)
{
    if (m_bUpgrading)
        ShowMsg(bTransferTexts ? 825 : 823);
    else if (m_bUploadingCfg)
        ShowMsg(832);
    else if (m_bDownloadingCfg)
        ShowMsg(836);
    else
        return false;
    return true;
}

// ---- entry points -------------------------------------------------------------

void CSettingMaintDlg::ShowDevice(const _DEV_INFO* pDev)
{
    if (!pDev)
        return;
    // An offline device is refused before anything is stored, so the device shown earlier stays
    // current.
    if (pDev->Online == 0) {
        ShowMsg(IDS_OFFLINE);
        return;
    }
    // Kept by identity, never by pointer: the record may go at any time.
    m_strCurDevId = pDev->DevId;
    m_lCurTravikId = pDev->lTravikId;
    // The reference is read back from the list rather than built from pDev, which also supplies
    // the connection object that Send needs.
    const SDevRef dev = CurrentDev();
    // The answer to this request is what adds the device to the list or refreshes its version.
    Send(dev, AUX_CODE_VERSION, "");
    // While a format or unmount is pending, the status line and the boxes keep showing the wait.
    // The new device is already current, so EndStorageWait asks for its storage when the wait is
    // over.
    if (m_bFormatting || m_bUnmounting)
        return;
    // Clearing the boxes after the request loses nothing: the answer arrives as a posted event,
    // which this page handles after the method has returned.
    AskStorage(dev);
    SetStatusLine(Fmt2(IDS_DEVICE_NAME_CAPTION, QString::fromStdString(pDev->DevName)));
    ResetStorageBoxes();
    update();
}

void CSettingMaintDlg::RenameDevice(const _DEV_INFO* pDev)
{
    if (!pDev)
        return;
    const int nRow = FindRowByTravikId(pDev->lTravikId);
    if (nRow < 0)
        return;
    // The row is renamed only for the record it was made for. A recorder's channel shares the
    // connection, and without the channel test its name could replace the recorder's.
    auto it = m_mapRows.find(pDev->lTravikId);
    if (it == m_mapRows.end() || it->second.strDevId != pDev->DevId || pDev->CurNVRChannel != 0)
        return;
    m_pList->SetItemText(nRow, 0, QString::fromStdString(pDev->DevName));
}

// Drops the row of a device that goes away, or turns it into a failed row if a transfer was under
// way. The busy flags are then recounted from the remaining rows, so that the loss of the last
// active device does not leave the page blocked.
void CSettingMaintDlg::RemoveDevice(const _DEV_INFO* pDev)
{
    // A recorder's channel record going does not take the recorder's row.
    if (!pDev || pDev->CurNVRChannel != 0)
        return;
    int nRow = FindRowByTravikId(pDev->lTravikId);
    if (nRow < 0) {
        // A record that lost its connection id: look for its DevId.
        for (int i = 0; i < m_pList->GetItemCount() && nRow < 0; ++i) {
            auto it = m_mapRows.find(RowTravikId(i));
            if (it != m_mapRows.end() && it->second.strDevId == pDev->DevId)
                nRow = i;
        }
    }
    if (nRow < 0)
        return;
    // The id and state are read before anything changes, because after DeleteItem the row number
    // refers to a different row.
    const int32_t lId = RowTravikId(nRow);
    const ERowState e = RowState(nRow);
    // A transfer that the device's going ends is a failure the operator must
    // see: the row stays with it, without tracking.
    ERowState eFailed = ERowState::Idle;
    if (e == ERowState::FirmwareStarted || e == ERowState::FirmwareProgress)
        eFailed = ERowState::UploadFailed;
    else if (e == ERowState::ConfigUploadStarted || e == ERowState::ConfigUploadProgress)
        eFailed = ERowState::ConfigUploadFailed;
    else if (e == ERowState::DownloadStarted || e == ERowState::DownloadProgress)
        eFailed = ERowState::DownloadFailed;
    if (eFailed != ERowState::Idle) {
        WriteLog(LOG_TRACE, "CSettingMaintDlg::RemoveDevice: DevName=%s went away during a transfer.",
                 pDev->DevName.c_str());
        // The failed state also takes the row out of the active states, so the recount below no
        // longer includes it.
        SetRowState(nRow, eFailed);
        // A deleted device takes the row with it once the list has dropped it.
        const std::string strDevId = pDev->DevId;
        // The check is put off to the next turn of the event loop, when the caller has finished
        // with the list. Id and DevId are captured by value because pDev may be gone by then.
        QPointer<CSettingMaintDlg> pSelf(this);
        QTimer::singleShot(0, this, [pSelf, lId, strDevId] {
            if (!pSelf)
                return;
            // Offline records count here as well: a device that merely lost its connection but is
            // still listed keeps its failed row.
            const SDevRef ref = DevOfTravikId(lId, false);
            if (ref.bFound && ref.strDevId == strDevId)
                return;
            // The row is searched again because other rows may have been added or removed in the
            // meantime.
            const int n = pSelf->FindRowByTravikId(lId);
            if (n >= 0) {
                pSelf->m_pList->DeleteItem(n, false);
                pSelf->m_mapRows.erase(lId);
            }
        });
    } else {
        m_pList->DeleteItem(nRow, false);
        m_mapRows.erase(lId);
    }
    // The busy flags follow what is left at once.
    m_bUpgrading = RowsActive(ETransfer::Firmware) > 0;
    // Each flag is true while at least one row is still in that kind of transfer; BusyGuard reads
    // them.
    m_bUploadingCfg = RowsActive(ETransfer::ConfigUpload) > 0;
    m_bDownloadingCfg = RowsActive(ETransfer::ConfigDownload) > 0;
    StopIdleTimers();
}

// ---- commands on checked rows ---------------------------------------------------

void CSettingMaintDlg::OnBnClickedBtnRestart()
{
    // The checks run from right to running transfer to selection, and the question comes last, so
    // the operator is not asked to confirm something that would be refused anyway.
    if (!HasAdvancedRight() || BusyGuard(false))
        return;
    const std::vector<int> rows = CheckedRows();
    if (rows.empty())
        return ShowMsg(IDS_NO_ROW);
    if (!DevPage().AskYesNo(this, LoadResString(IDS_ASK_RESTART)))
        return;
    bool bAny = false;
    for (int nRow : rows) {
        // Devices are looked up after the question has been answered, so one that disappeared
        // while the box was open is skipped.
        const SDevRef dev = DevOfRow(nRow);
        if (!dev.bFound)
            continue;
        Send(dev, AUX_CODE_REBOOT, "");
        WriteLog(LOG_TRACE, "CSettingMaintDlg::OnBnClickedBtnRestart: DevName=%s, begin restart device.",
                 dev.strDevName.c_str());
        // The row leaves this state when the device answers a version request again, in
        // OnDispDevInfo.
        SetRowState(nRow, ERowState::Rebooting);
        bAny = true;
    }
    // Rows were checked, but none of them still had a device, so nothing was sent.
    if (!bAny)
        ShowMsg(IDS_NO_ROW);
}

// Sends the restore command and leaves the row's state alone. The restart that must follow is
// started by the device's answer, which OnAuxMaintResponse passes to OnRestartDev.
void CSettingMaintDlg::OnBnClickedBtnReset()
{
    if (!HasAdvancedRight() || BusyGuard(false))
        return;
    const std::vector<int> rows = CheckedRows();
    if (rows.empty())
        return ShowMsg(IDS_NO_ROW);
    if (!DevPage().AskYesNo(this, LoadResString(IDS_ASK_RESET)))
        return;
    bool bAny = false;
    for (int nRow : rows) {
        const SDevRef dev = DevOfRow(nRow);
        if (!dev.bFound)
            continue;
        Send(dev, AUX_CODE_RESTORE, "");
        WriteLog(LOG_TRACE, "CSettingMaintDlg::OnBnClickedBtnReset: DevName=%s, begin restore device.",
                 dev.strDevName.c_str());
        bAny = true;
    }
    if (!bAny)
        ShowMsg(IDS_NO_ROW);
}

// Second half of a reset, run once per restore answer. It asks no question and checks no right,
// since OnBnClickedBtnReset did both before the command went out.
void CSettingMaintDlg::OnRestartDev(long lTravikId)
{
    // A restored device is restarted by the client.
    const int nRow = FindRowByTravikId(static_cast<int32_t>(lTravikId));
    // With nRow at -1 this yields an empty reference, so the order of the lookup and the test
    // below does no harm.
    const SDevRef dev = DevOfRow(nRow);
    if (nRow < 0 || !dev.bFound)
        return;
    WriteLog(LOG_TRACE, "CSettingMaintDlg::OnRestartDev: DevName=%s, begin restart device.", dev.strDevName.c_str());
    Send(dev, AUX_CODE_REBOOT, "");
    SetRowState(nRow, ERowState::Rebooting);
}

void CSettingMaintDlg::OnBnClickedBtnSetTime()
{
    // The main window may have begun to close while the question was open; in that case nothing
    // more is started.
    if (!DevPage().AskYesNo(this, LoadResString(IDS_ASK_SET_TIME)) || MainWindow().IsClosing())
        return;
    WriteLog(LOG_TRACE, "CSettingMaintDlg::OnBnClickedBtnSetTime(): Begin...");
    const std::vector<int> rows = CheckedRows();
    if (rows.empty())
        return ShowMsg(IDS_NO_ROW);
    if (BusyGuard(false))
        return;
    // Zone and local time are read once before the loop, so every checked device receives exactly
    // the same body.
    const long nZone = maint::TimeZoneValue();
    const time_t now = time(nullptr);
    std::tm t{};
    // localtime_r writes into the local struct, whereas localtime would use a buffer shared by the
    // whole process.
    localtime_r(&now, &t);
    const std::string strBody = maint::SetTimeBody(t, nZone);
    WriteLog(LOG_TRACE, "CSettingMaintDlg::OnBnClickedBtnSetTime() strTime = %s.", strBody.c_str());
    bool bAny = false;
    for (int nRow : rows) {
        const SDevRef dev = DevOfRow(nRow);
        if (!dev.bFound)
            continue;
        Send(dev, AUX_CODE_SET_TIME, strBody);
        WriteLog(LOG_TRACE, "CSettingMaintDlg::OnBnClickedBtnSetTime(): DevName=%s, Time=%s", dev.strDevName.c_str(),
                 strBody.c_str());
        bAny = true;
    }
    // The message depends on whether a device was found to send to; OnAuxMaintResponse has no case
    // for an answer to the time command.
    ShowMsg(bAny ? IDS_TIME_SYNCED : IDS_NO_ROW);
    WriteLog(LOG_TRACE, "CSettingMaintDlg::OnBnClickedBtnSetTime(): End.");
}

// Gives all rows the state of the check box, so clearing it clears every row. The invert box is
// reset because its mark no longer describes the list.
void CSettingMaintDlg::OnBnClickedBtnSelectAll()
{
    auto* pAll = static_cast<QCheckBox*>(Ctrl(IDC_CHECK_ALL));
    static_cast<QCheckBox*>(Ctrl(IDC_CHECK_INVERT))->setChecked(false);
    for (int i = 0; i < m_pList->GetItemCount(); ++i)
        m_pList->SetCheck(i, pAll->isChecked());
}

void CSettingMaintDlg::OnBnClickedBtnInvert()
{
    auto* pInvert = static_cast<QCheckBox*>(Ctrl(IDC_CHECK_INVERT));
    static_cast<QCheckBox*>(Ctrl(IDC_CHECK_ALL))->setChecked(false);
    // Only setting the mark inverts; removing it leaves the rows as they are. With rows on, off,
    // on, the first click gives off, on, off, and it takes a third click to invert again.
    if (!pInvert->isChecked())
        return;
    for (int i = 0; i < m_pList->GetItemCount(); ++i)
        m_pList->SetCheck(i, !m_pList->GetCheck(i));
}

// ---- answers --------------------------------------------------------------------

int CSettingMaintDlg::OnAuxMaintResponse(CPostedEvent& ev)
{
    // Restore and upgrade results carry just the connection id in LParam; version and storage
    // answers bring the id and their text in the payload.
    const long lTravikId = static_cast<long>(ev.LParam());
    switch (ev.WParam()) {
    case AUX_CODE_RESTORE: OnRestartDev(lTravikId); break;
    case AUX_CODE_VERSION:
    case AUX_CODE_STORAGE:
        // An event without a payload of this type is dropped.
        if (auto p = ev.TakePayload<CAuxAnswer>()) {
            if (ev.WParam() == AUX_CODE_VERSION)
                OnDispDevInfo(p->lTravikId, p->strBody);
            else
                OnStorageInfo(p->lTravikId, p->strBody);
        }
        break;
    case AUX_UPGRADE_OK: UpgradeResult(lTravikId, true); break;
    case AUX_UPGRADE_FAILED: UpgradeResult(lTravikId, false); break;
    default: break;
    }
    return 0;
}

// Schedules another version request for a device whose answer was unreadable or empty, up to
// VERSION_RETRIES times per connection. If the limit were 3, calls one to three each start a
// timer, the fourth writes the log line and sets the count to 4, and later calls return silently.
// A usable version erases the count in OnDispDevInfo.
void CSettingMaintDlg::AskVersionAgain(const SDevRef& dev)
{
    int& nTries = m_mapVersionRetries[dev.lTravikId];
    if (nTries >= VERSION_RETRIES) {
        if (nTries == VERSION_RETRIES)
            WriteLog(LOG_TRACE, "CSettingMaintDlg::OnDispDevInfo(): DevName=%s, no usable version after %d tries.",
                     dev.strDevName.c_str(), VERSION_RETRIES);
        nTries = VERSION_RETRIES + 1;
        return;
    }
    ++nTries;
    WriteLog(LOG_TRACE, "CSettingMaintDlg::OnDispDevInfo(): DevName=%s, get the file system version is empty, try again.",
             dev.strDevName.c_str());
    const int32_t lId = dev.lTravikId;
    const std::string strDevId = dev.strDevId;
    // The lambda holds values, not the device reference, and looks the device up again when the
    // timer fires. With the page as context object, Qt drops the call if the page is destroyed
    // first.
    QTimer::singleShot(VERSION_RETRY_MS, this, [lId, strDevId] {
        const SDevRef d = DevOfTravikId(lId, true);
        if (d.bFound && d.strDevId == strDevId)
            Send(d, AUX_CODE_VERSION, "");
    });
}

// Handles a version answer: it makes sure the device has a row, fills in the version, asks again
// if there is none, and closes a pending upgrade. The row is made before the text is parsed, so a
// device with an unreadable answer still appears and can be checked for a restart.
void CSettingMaintDlg::OnDispDevInfo(long lTravikId, const std::string& strBody)
{
    const SDevRef dev = DevOfTravikId(lTravikId, true);
    if (!dev.bFound)
        return;
    int nRow = FindRowByTravikId(dev.lTravikId);
    if (nRow >= 0 && m_mapRows[dev.lTravikId].strDevId != dev.strDevId) {
        // The connection now belongs to another record: a fresh row.
        m_pList->DeleteItem(nRow, false);
        // Setting -1 sends the code on to AddRow, which also overwrites the old map entry for this
        // connection.
        nRow = -1;
    }
    // Any version answer proves that the device is talking again, so a row waiting for a restart
    // goes back to Idle here, even if the answer turns out to be unreadable.
    if (nRow < 0)
        nRow = AddRow(dev);
    else if (RowState(nRow) == ERowState::Rebooting)
        SetRowState(nRow, ERowState::Idle);

    TiXmlDocument doc;
    const TiXmlElement* pRoot = ParseSafeXml(strBody, doc) ? doc.RootElement() : nullptr;
    if (!pRoot) {
        // The text comes from the device and may be long, so the log takes at most 256 characters
        // of it.
        WriteLog(LOG_TRACE, "CSettingMaintDlg::OnDispDevInfo: Parse system version info file failed. ResStr=%.256s",
                 strBody.c_str());
        AskVersionAgain(dev);
        return;
    }
    // A well-formed document with another root element is not a version answer; it is ignored
    // without a retry.
    if (strcmp(pRoot->Value(), "RESPONSE_PARAM") != 0)
        return;
    const char* psz = pRoot->Attribute("FileSystemVersion");
    // A missing attribute is treated as an empty version, which leads to the retry below.
    const std::string strVersion = maint::BoundedValue(psz ? psz : "");
    m_pList->SetItemText(nRow, 3, QString::fromStdString(strVersion));
    if (strVersion.empty()) {
        AskVersionAgain(dev);
        return;
    }
    m_mapVersionRetries.erase(dev.lTravikId);
    // An entry here marks a connection whose upgrade awaits this version answer. It is erased
    // whether or not the DevId matches, so the result is announced at most once and never for a
    // different device that took over the connection.
    if (auto it = m_mapUpgradeAccepted.find(dev.lTravikId); it != m_mapUpgradeAccepted.end()) {
        const bool bSame = it->second == dev.strDevId;
        m_mapUpgradeAccepted.erase(it);
        if (bSame) {
            // The device is back with its new firmware: the row and a box say so.
            SetRowState(nRow, ERowState::Upgraded);
            ShowMsgText(ResText(IDS_UPGRADED_VERSION)
                            .arg(QString::fromStdString(dev.strDevName), QString::fromStdString(strVersion)));
        }
    }
    // The flag is set on every record of this connection with the same DevId, under the list's
    // lock because other code shares the records. This method never clears it.
    if (maint::IsFileSysV4(strVersion)) {
        std::lock_guard lock(g_csDevInfo);
        for (_DEV_INFO& d : g_lstDevInfo)
            if (d.lTravikId == dev.lTravikId && d.DevId == dev.strDevId)
                d.nFileSysV4 = 1;
    }
}

// The answer comes back as AUX_CODE_STORAGE and ends in OnStorageInfo.
void CSettingMaintDlg::AskStorage(const SDevRef& dev)
{
    Send(dev, AUX_CODE_STORAGE, "");
}

void CSettingMaintDlg::SetStatusLine(const QString& strText)
{
    static_cast<CTransparentStatic*>(Ctrl(IDC_STATUS))->SetTextW(strText);
}

void CSettingMaintDlg::SetStorageButtonsEnabled(bool bEnabled)
{
    for (const SBoxIds& b : BOXES) {
        Ctrl(b.nFormat)->setEnabled(bEnabled);
        Ctrl(b.nUnmount)->setEnabled(bEnabled);
    }
}

// Puts bare captions into the boxes and turns their buttons off, so figures of the previous device
// cannot be mistaken for those of the new one. OnStorageInfo turns the buttons on again according
// to the answer.
void CSettingMaintDlg::ResetStorageBoxes()
{
    for (const SBoxIds& b : BOXES) {
        const std::pair<int, unsigned> aLabels[4] = {
            {b.nTotal, IDS_TOTAL}, {b.nUsed, IDS_USED}, {b.nFree, IDS_FREE}, {b.nPercent, IDS_PERCENT}};
        for (auto [nId, nText] : aLabels)
            static_cast<CTransparentStatic*>(Ctrl(nId))->SetTextW(ResText(nText) + " :");
    }
    SetStorageButtonsEnabled(false);
}

void CSettingMaintDlg::OnStorageInfo(long lTravikId, const std::string& strBody)
{
    // Only the device shown may fill the boxes.
    const SDevRef cur = CurrentDev();
    // An answer can arrive after the operator has moved to another device; its figures are then
    // dropped.
    if (!cur.bFound || cur.lTravikId != lTravikId)
        return;
    TiXmlDocument doc;
    const TiXmlElement* pRoot = ParseSafeXml(strBody, doc) ? doc.RootElement() : nullptr;
    if (!pRoot) {
        WriteLog(LOG_TRACE, "Parse remote rec file failed.");
        return;
    }
    if (strcmp(pRoot->Value(), "RESPONSE_PARAM") != 0)
        return;
    // Boxes are filled by position, not by the DevName attribute: the first child element goes to
    // SD1, the second to SD2, the third to USB. Further elements are ignored, and with fewer the
    // remaining boxes keep what they show.
    size_t nBox = 0;
    for (const TiXmlElement* p = pRoot->FirstChildElement(); p && nBox < BOXES.size();
         p = p->NextSiblingElement(), ++nBox) {
        auto attr = [p](const char* pszName) {
            const char* psz = p->Attribute(pszName);
            return maint::BoundedValue(psz ? psz : "");
        };
        // The order must follow the members of SStorageBox, since the values are matched by
        // position.
        maint::SStorageBox s{attr("DevName"), attr("Mounted"), attr("Total"),
                             attr("Used"),    attr("Free"),    attr("Percent")};
        const SBoxIds& b = BOXES[nBox];
        auto text = [this](int nId, const QString& str) {
            auto* pLabel = static_cast<CTransparentStatic*>(Ctrl(nId));
            pLabel->SetTextW(str);
            pLabel->PaintText();
        };
        // A total of 7580 reads "Total : 7580(MB)" if the caption is "Total", with the not-mounted
        // text added for an unmounted card. Both values go into one arg() call, so a percent sign
        // in the device's text is not taken for a placeholder.
        const QString strTotal = QStringLiteral("%1 : %2(MB)").arg(ResText(IDS_TOTAL), QString::fromStdString(s.strTotal));
        text(b.nTotal, s.IsUnmounted() ? strTotal + ResText(IDS_NOT_MOUNTED) : strTotal);
        text(b.nUsed, QStringLiteral("%1 : %2(MB)").arg(ResText(IDS_USED), QString::fromStdString(s.strUsed)));
        text(b.nFree, QStringLiteral("%1 : %2(MB)").arg(ResText(IDS_FREE), QString::fromStdString(s.strFree)));
        text(b.nPercent, QStringLiteral("%1 : %2%").arg(ResText(IDS_PERCENT), QString::fromStdString(s.strPercent)));
        // While a format or unmount waits, its buttons stay off.
        const bool bWaiting = m_bFormatting || m_bUnmounting;
        Ctrl(b.nFormat)->setEnabled(!bWaiting && s.FormatEnabled());
        Ctrl(b.nUnmount)->setEnabled(!bWaiting && s.UnmountEnabled());
    }
    update();
}

// ---- format and unmount -------------------------------------------------------------

void CSettingMaintDlg::FormatOrUnmount(int nBox, bool bFormat)
{
    // The device is fixed at the click. The command below goes to this copy even if another device
    // becomes current while the question is open.
    const SDevRef dev = CurrentDev();
    if (!dev.bFound)
        return;
    if (!HasAdvancedRight())
        return;
    if (!DevPage().AskYesNo(this, LoadResString(bFormat ? IDS_ASK_FORMAT : IDS_ASK_UNMOUNT)))
        return;
    const SBoxIds& b = BOXES[static_cast<size_t>(nBox)];
    // These two names serve the log only. The name the device receives comes from the BOXES entry,
    // so box 2 is logged as sd3 but sent as usb.
    const char* pszSd = nBox == 0 ? "Sd1" : (nBox == 1 ? "Sd2" : "Sd3");
    const char* pszName = nBox == 0 ? "sd1" : (nBox == 1 ? "sd2" : "sd3");
    if (bFormat)
        WriteLog(LOG_TRACE, "CSettingMaintDlg::OnBnClickedBtn%sFormat: DevName=%s, begin format %s card.", pszSd,
                 dev.strDevName.c_str(), pszName);
    else
        WriteLog(LOG_TRACE, "CSettingMaintDlg::OnBnClickedBtn%sUninstall: DevName=%s, begin unmount %s card.", pszSd,
                 dev.strDevName.c_str(), pszName);
    Send(dev, bFormat ? AUX_CODE_FORMAT : AUX_CODE_UNMOUNT, maint::StorageCommandBody(b.pszDevName));
    SetStatusLine(QStringLiteral("%1:%2   %3")
                      .arg(ResText(IDS_DEVICE_NAME_CAPTION), QString::fromStdString(dev.strDevName),
                           ResText(bFormat ? IDS_FORMATTING : IDS_UNMOUNTING)));
    (bFormat ? m_bFormatting : m_bUnmounting) = 1;
    // The answer handlers compare against this id, because the operator may show another device
    // before the answer arrives.
    m_lStorageWaitId = dev.lTravikId;
    // The buttons of all three boxes go off, so a second format or unmount cannot be started while
    // one is pending.
    SetStorageButtonsEnabled(false);
    // Ends the wait if no answer comes; otherwise the buttons would stay off for good.
    m_timers.SetTimer(TIMER_STORAGE_WAIT, STORAGE_WAIT_MS);
}

// Common end of a format or unmount, whether answered or timed out. The flag is cleared before
// storage is asked for, so that OnStorageInfo can enable the buttons again when the answer
// arrives. The device asked is the one shown now, which need not be the one that was formatted.
void CSettingMaintDlg::EndStorageWait(bool bFormat, int nFlag)
{
    m_timers.KillTimer(TIMER_STORAGE_WAIT);
    m_lStorageWaitId = 0;
    (bFormat ? m_bFormatting : m_bUnmounting) = 0;
    const SDevRef dev = CurrentDev();
    if (dev.bFound) {
        AskStorage(dev);
        SetStatusLine(Fmt2(IDS_DEVICE_NAME_CAPTION, QString::fromStdString(dev.strDevName)));
    }
    // A flag of 0 reports success and any other value from -255 up reports failure. Values below
    // that show no box; OnTimer passes -1000 to get this.
    if (nFlag >= -255)
        ShowMsg(bFormat ? (nFlag == 0 ? IDS_FORMAT_OK : IDS_FORMAT_FAILED)
                        : (nFlag == 0 ? IDS_UNMOUNT_OK : IDS_UNMOUNT_FAILED));
}

int CSettingMaintDlg::OnFormatResponse(int nFlag, long lTravikId)
{
    // Both the flag and the id must fit. An answer that comes after the timeout finds the flag
    // cleared, and one from another device fails on the id; neither may end the current wait.
    if (!m_bFormatting || lTravikId != m_lStorageWaitId) {
        WriteLog(LOG_TRACE, "CSettingMaintDlg::OnFormatResponse: answer of TravikId=%ld not waited for, ignored.",
                 lTravikId);
        return 0;
    }
    EndStorageWait(true, nFlag);
    return 0;
}

int CSettingMaintDlg::OnUnmountResponse(int nFlag, long lTravikId)
{
    // Same test as for a format, but on the unmount flag, so a format answer cannot end an
    // unmount.
    if (!m_bUnmounting || lTravikId != m_lStorageWaitId) {
        WriteLog(LOG_TRACE, "CSettingMaintDlg::OnUnmountResponse: answer of TravikId=%ld not waited for, ignored.",
                 lTravikId);
        return 0;
    }
    EndStorageWait(false, nFlag);
    return 0;
}

// The three transfer timers share TickTransfer and differ only in the kind of transfer they pass.
void CSettingMaintDlg::OnTimer(unsigned nId)
{
    switch (nId) {
    case TIMER_FIRMWARE: TickTransfer(ETransfer::Firmware); break;
    case TIMER_CFG_UPLOAD: TickTransfer(ETransfer::ConfigUpload); break;
    case TIMER_CFG_DOWNLOAD: TickTransfer(ETransfer::ConfigDownload); break;
    case TIMER_STORAGE_WAIT: {
        // The device never answered: the wait ends silently.
        const bool bFormat = m_bFormatting != 0;
        // EndStorageWait clears just the flag of the kind it is given, so the unmount flag is
        // cleared here and no wait can remain whichever kind was pending. The kind had to be read
        // before that.
        m_bUnmounting = 0;
        EndStorageWait(bFormat, -1000);
        break;
    }
    default: break;
    }
}
