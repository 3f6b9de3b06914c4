/*
 * Builds a device settings page from widgets held in a map by control id, then shows a group, a
 * device record or a platform account in its fields. The constructor creates, fills and connects
 * the controls in one pass, and the other methods look them up by id, so none of them can work
 * before that. The display methods copy a record into m_stDevInfo or m_stGroupInfo, write its
 * values into the fields and enable what suits the record. The source, type and visit-mode
 * handlers change the same fields when the user picks an entry, and the display methods call the
 * source handlers too. Layout is absolute and is redone on each resize.
 */
#include "devices/settings/CSettingDevInfoDlg.h"
#include "compat/JobThread.h"

#include "controls/CGdipButton.h"
#include "controls/CReportCtrl.h"
#include "controls/CResMsgDlg.h"
#include "controls/StringTable.h"
#include "controls/TextFit.h"
#include "devices/conn/COstrelCtrl.h"
#include "devices/face/CSettingDevInfoDlgHost.h"
#include "devices/settings/VssInfoFile.h"
#include "foundation/Log.h"
#include "foundation/Registry.h"
#include "foundation/UserInfo.h"
#include "foundation/LoginSession.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpressionValidator>

#include <algorithm>
#include <tuple>

namespace {
constexpr const char* DEFAULT_DEVICE_PASSWORD = "907182";
constexpr int MAX_TEXT_INPUT = 64;
// Five digits hold the largest port, 65535, but 70000 can be typed as well: the field limits
// length, not value, so a reader of the text still has to check the range.
constexpr int MAX_PORT_INPUT = 5;
// The button pictures: the ordinary command button and the small one of
// the device row's add, remove and modify.
constexpr unsigned IMG_BUTTON = 190;
constexpr unsigned IMG_BUTTON_SMALL = 189;

} // namespace

// The registry is read anew on each call, so a changed setting applies the next time the password
// is prefilled. A key that cannot be opened, a missing value and an empty value all lead to the
// built-in default.
std::string GetDefaultDevicePassword()
{
    CRegistry reg(HKEY_LOCAL_MACHINE);
    std::string strValue;
    if (reg.OpenForRead(HKEY_LOCAL_MACHINE, REG_KEY_SETTINGS) && reg.Read("DefaultDevicePassword", strValue) &&
        !strValue.empty())
        return strValue;
    return DEFAULT_DEVICE_PASSWORD;
}

CSettingDevInfoDlg::CSettingDevInfoDlg(QWidget* pParent) : QDialog(pParent)
{
    setObjectName(QString::number(IDD));
    // A QDialog is a window of its own by default, even with a parent. Qt::Widget takes that flag
    // away, so the page is embedded in its parent.
    setWindowFlags(Qt::Widget);
    OnInitDialog();
}

// The order matters: the search is stopped first, then the rows' records are freed, and the search
// control goes last. The list widget is a Qt child of the page and still exists here, because
// children are deleted after this body. The search control has no Qt parent and must be deleted by
// hand.
CSettingDevInfoDlg::~CSettingDevInfoDlg()
{
    m_pVssLoginCancel->store(true); // before the login thread is joined
    if (m_nReopenTimer)
        killTimer(m_nReopenTimer);
    if (m_bSearching)
        OnStopSearch();
    if (m_pSearchList)
        ClearSearchResult(); // frees the rows' records
    delete m_pSearchCtrl;
}

// An unknown id gives nullptr. Enable, Text and SetText tolerate that, but the places that
// static_cast the result and use it at once rely on the id having been registered by OnInitDialog.
QWidget* CSettingDevInfoDlg::Ctrl(int nId) const
{
    auto it = m_mapCtrl.find(nId);
    return it == m_mapCtrl.end() ? nullptr : it->second;
}

void CSettingDevInfoDlg::Enable(std::initializer_list<int> ids, bool bEnable)
{
    for (int nId : ids)
        if (QWidget* p = Ctrl(nId))
            p->setEnabled(bEnable);
}

// Edits, combos and labels are understood; another kind of widget, or an id without one, gives an
// empty string. An empty result therefore does not prove that the field exists.
QString CSettingDevInfoDlg::Text(int nId) const
{
    QWidget* p = Ctrl(nId);
    if (auto* pEdit = qobject_cast<QLineEdit*>(p))
        return pEdit->text();
    if (auto* pCombo = qobject_cast<QComboBox*>(p))
        return pCombo->currentText();
    if (auto* pLabel = qobject_cast<QLabel*>(p))
        return pLabel->text();
    return {};
}

// Combos are not handled and the call does nothing for them; their selection is set through the
// index instead. A label is fitted again after each change, since the new text may be longer than
// the one it was laid out for.
void CSettingDevInfoDlg::SetText(int nId, const QString& strText)
{
    QWidget* p = Ctrl(nId);
    if (auto* pEdit = qobject_cast<QLineEdit*>(p))
        pEdit->setText(strText);
    else if (auto* pLabel = qobject_cast<QLabel*>(p)) {
        pLabel->setText(strText);
        FitText(pLabel);
    }
}

// The page owns the widget as its Qt parent, and the map merely points at it. An nMaxLen of 0 sets
// no limit and leaves Qt's own. A second widget under the same id would take over the map entry
// while the first stayed on the page, so ids must be unique.
QLineEdit* CSettingDevInfoDlg::AddEdit(int nId, int nMaxLen)
{
    auto* p = new QLineEdit(this);
    p->setObjectName(QString::number(nId));
    if (nMaxLen > 0)
        p->setMaxLength(nMaxLen);
    m_mapCtrl[nId] = p;
    return p;
}

QComboBox* CSettingDevInfoDlg::AddCombo(int nId)
{
    auto* p = new QComboBox(this);
    p->setObjectName(QString::number(nId));
    m_mapCtrl[nId] = p;
    return p;
}

// A string id of 0 makes an empty label whose text comes later, as for the two DNS labels and the
// count.
QLabel* CSettingDevInfoDlg::AddLabel(int nId, unsigned nStringId)
{
    auto* p = new QLabel(nStringId ? ResText(nStringId) : QString(), this);
    p->setObjectName(QString::number(nId));
    m_mapCtrl[nId] = p;
    return p;
}

CGdipButton* CSettingDevInfoDlg::AddButton(int nId, unsigned nStringId, unsigned nImage)
{
    auto* p = new CGdipButton(this);
    p->setObjectName(QString::number(nId));
    if (nImage != 0) {
        // One picture serves buttons of several widths: fitted, its frame
        // stays whole.
        p->SetFitFace(true);
        p->LoadImage(nImage, "PNG");
    }
    p->SetCaption(ResText(nStringId));
    p->setText(ResText(nStringId));
    m_mapCtrl[nId] = p;
    return p;
}

// The steps build on each other: the controls come first, then the lists and default values that
// need them, then the search list, and the signal connections last. The source radio is preset to
// local without running its handler, which matches the initial value of m_nDevSource.
bool CSettingDevInfoDlg::OnInitDialog()
{
    for (int nId : {IDC_FRAME_DEV, IDC_FRAME_SEARCH}) {
        auto* p = new QFrame(this);
        p->setObjectName(QString::number(nId));
        p->setFrameShape(QFrame::StyledPanel);
        // The frames span the area where the other controls lie, so they go to the bottom of the
        // stacking order and do not cover them or take their clicks.
        p->lower();
        m_mapCtrl[nId] = p;
    }
    AddLabel(IDC_ST_GROUP_TITLE, 561);
    AddLabel(IDC_ST_GROUP_NAME, 562);
    AddEdit(IDC_EDIT_GROUP_NAME, MAX_TEXT_INPUT);
    AddLabel(IDC_ST_DEV_TITLE, 566);
    AddLabel(IDC_ST_SOURCE, 1435);
    AddLabel(IDC_ST_GROUP, 567);
    AddCombo(IDC_COMBO_GROUP);
    AddLabel(IDC_ST_DEVNAME, 568);
    AddEdit(IDC_EDIT_DEVNAME, MAX_TEXT_INPUT);
    AddLabel(IDC_ST_PROTOCOL, 569);
    AddCombo(IDC_COMBO_PROTOCOL);
    AddLabel(IDC_ST_DEVTYPE, 570);
    AddCombo(IDC_COMBO_DEVTYPE);
    AddLabel(IDC_ST_STREAM, 571);
    AddCombo(IDC_COMBO_STREAM);
    AddLabel(IDC_ST_VISITMOD, 627);
    AddCombo(IDC_COMBO_VISITMOD);
    AddLabel(IDC_ST_ADDR, 572);
    AddEdit(IDC_EDIT_ADDR, MAX_TEXT_INPUT);
    AddLabel(IDC_ST_VIDEOPORT, 573);
    // One validator serves three fields. The page is its parent because setValidator does not take
    // ownership. The pattern also accepts an empty text, so a reader must expect a field with no
    // digits at all.
    const auto* pDigits = new QRegularExpressionValidator(QRegularExpression("[0-9]*"), this);
    AddEdit(IDC_EDIT_VIDEOPORT, MAX_PORT_INPUT)->setValidator(pDigits);
    AddLabel(IDC_ST_PTZPORT, 574);
    AddEdit(IDC_EDIT_PTZPORT, MAX_PORT_INPUT)->setValidator(pDigits);
    AddLabel(IDC_ST_LOGIN, 575);
    AddEdit(IDC_EDIT_LOGIN, MAX_TEXT_INPUT);
    AddLabel(IDC_ST_PASSWORD, 576);
    AddEdit(IDC_EDIT_PASSWORD, MAX_TEXT_INPUT)->setEchoMode(QLineEdit::Password);
    AddLabel(IDC_ST_PTZADDR, 636);
    AddEdit(IDC_EDIT_PTZADDR, 0)->setValidator(pDigits);
    AddLabel(IDC_ST_NOTE, 577)->setEnabled(false);

    for (auto [nId, nText] : {std::pair{IDC_RADIO_LOCAL, 1436u}, {IDC_RADIO_P2P, 1437u}, {IDC_RADIO_ONVIF, 1543u}}) {
        auto* p = new QRadioButton(ResText(nText), this);
        p->setObjectName(QString::number(nId));
        m_mapCtrl[nId] = p;
    }
    for (auto [nId, nText] : {std::pair{IDC_CHECK_ALL, 585u}, {IDC_CHECK_INVERT, 586u}, {IDC_CHECK_PRIVATE, 1540u},
                              {IDC_CHECK_ONVIF, 1541u}}) {
        auto* p = new QCheckBox(ResText(nText), this);
        p->setObjectName(QString::number(nId));
        m_mapCtrl[nId] = p;
    }

    struct SButtonDef {
        int nId;
        unsigned nText, nImage;
    };
    const SButtonDef buttons[] = {
        {IDC_BTN_GROUP_ADD, 563, IMG_BUTTON},        {IDC_BTN_GROUP_DEL, 564, IMG_BUTTON},
        {IDC_BTN_GROUP_MODIFY, 565, IMG_BUTTON},     {IDC_BTN_DEV_ADD, 563, IMG_BUTTON_SMALL},
        {IDC_BTN_DEV_DEL, 564, IMG_BUTTON_SMALL},    {IDC_BTN_DEV_MODIFY, 565, IMG_BUTTON_SMALL},
        {IDC_BTN_IPC_SEARCH, 582, IMG_BUTTON},       {IDC_BTN_IPC_ADD, 583, IMG_BUTTON},
        {IDC_BTN_ONEKEY_ADD, 1542, IMG_BUTTON},      {IDC_BTN_BATCH_IP, 1498, IMG_BUTTON},
        {IDC_BTN_IPC_MODIFY, 581, IMG_BUTTON},       {IDC_BTN_RESTORE, 827, IMG_BUTTON},
        {IDC_BTN_AUTO_ADDR, 631, IMG_BUTTON},        {IDC_BTN_ONVIF_SEARCH, 0, 0},
        {IDC_BTN_CLOUD_ADD, 563, IMG_BUTTON_SMALL},
    };
    for (const SButtonDef& b : buttons)
        AddButton(b.nId, b.nText, b.nImage);
    for (auto [nId, nText] : {std::pair{1135, 578u}, {1136, 579u}, {1137, 580u}, {1138, 0u}, {1139, 0u}})
        AddLabel(nId, nText);
    SetText(1138, "DNS1");
    SetText(1139, "DNS2");
    // Fifteen characters is the length of the longest dotted IPv4 address, 255.255.255.255.
    for (int nId : {1141, 1142, 1144, 1143, 1145})
        AddEdit(nId, 15);
    AddLabel(IDC_ST_COUNT_LABEL, 584);
    AddLabel(IDC_ST_COUNT, 0);
    AddLabel(IDC_ST_SEARCH_PROTO, 1539);
    // The row for adding a device through the cloud platform (kept hidden).
    AddLabel(1389, 1431);
    AddLabel(1390, 1430);
    AddEdit(1048, 0);
    AddLabel(1393, 575);
    AddEdit(1058, MAX_TEXT_INPUT);
    AddLabel(1394, 576);
    AddEdit(1059, MAX_TEXT_INPUT)->setEchoMode(QLineEdit::Password);
    {
        auto* p = new QFrame(this);
        p->setObjectName(QString::number(IDC_SEPARATOR_CLOUD));
        p->setFrameShape(QFrame::HLine);
        m_mapCtrl[IDC_SEPARATOR_CLOUD] = p;
    }
    for (int nId : {1277, 1278}) {
        auto* p = new QFrame(this);
        p->setObjectName(QString::number(nId));
        p->setFrameShape(QFrame::HLine);
        m_mapCtrl[nId] = p;
    }

    RefreshGroupCombo();
    auto* pType = static_cast<QComboBox*>(Ctrl(IDC_COMBO_DEVTYPE));
    // The order is fixed by the TYPE_ constants, because the code uses the index as the type: the
    // third entry, "Decoder", is TYPE_DECODER = 2, and the resource text after it is TYPE_VSS = 3.
    // New entries belong at the end, with a constant of their own.
    pType->addItems({"DVS", "IPC", "Decoder", ResText(1082), "NVR/DVR", "NVR-GXL"});
    pType->setCurrentIndex(TYPE_IPC);
    auto* pStream = static_cast<QComboBox*>(Ctrl(IDC_COMBO_STREAM));
    pStream->addItems({ResText(594), ResText(598)});
    pStream->setEnabled(true);
    pStream->setCurrentIndex(0);
    FillTransport(false, "TCP");
    SetText(IDC_EDIT_VIDEOPORT, "554");
    SetText(IDC_EDIT_PTZPORT, "8091");
    auto* pVisit = static_cast<QComboBox*>(Ctrl(IDC_COMBO_VISITMOD));
    // DisplayDevInfo uses a record's VisitMod directly as an index into this list, so the order
    // counts. Without a server login there are two entries, and a record with VisitMod 2 then
    // falls back to entry 0.
    pVisit->addItems({"RTSP", "GXL"});
    if (g_bLoginServer)
        pVisit->addItem("NAT");
    pVisit->setCurrentIndex(0);
    Enable({IDC_BTN_IPC_MODIFY, IDC_BTN_RESTORE, IDC_BTN_AUTO_ADDR, IDC_BTN_BATCH_IP}, false);

    m_pMsgDlg = new CResMsgDlg(this);
    // Unlike the widgets, this object gets no Qt parent, so the destructor deletes it.
    m_pSearchCtrl = new COstrelCtrl();
    m_bInitDone = 1;
    InitSearchList();
    ConnectSearchHalf();
    ConnectNetworkButtons();
    if (g_nLoginType == 1)
        Enable({IDC_BTN_IPC_SEARCH, IDC_BTN_DEV_ADD, IDC_BTN_GROUP_ADD, IDC_BTN_GROUP_MODIFY, IDC_BTN_CLOUD_ADD,
                IDC_BTN_ONEKEY_ADD},
               false);
    static_cast<QRadioButton*>(Ctrl(IDC_RADIO_LOCAL))->setChecked(true);
    // The int casts give the braced list a single element type; a mix of plain numbers and enum
    // values would not compile in a range for. The controls stay in the map although hidden, so
    // code that sets or enables them still works.
    for (int nId : {1390, 1048, 1393, 1058, 1394, 1059, int(IDC_BTN_CLOUD_ADD), int(IDC_SEPARATOR_CLOUD), 1389,
                    int(IDC_BTN_ONVIF_SEARCH)})
        Ctrl(nId)->hide();
    static_cast<QCheckBox*>(Ctrl(IDC_CHECK_PRIVATE))->setChecked(true);

    connect(static_cast<QPushButton*>(Ctrl(IDC_BTN_GROUP_ADD)), &QPushButton::clicked, this,
            &CSettingDevInfoDlg::OnBnClickedBtnGroupAdd);
    connect(static_cast<QPushButton*>(Ctrl(IDC_BTN_GROUP_DEL)), &QPushButton::clicked, this,
            &CSettingDevInfoDlg::OnBnClickedBtnGroupDel);
    connect(static_cast<QPushButton*>(Ctrl(IDC_BTN_GROUP_MODIFY)), &QPushButton::clicked, this,
            &CSettingDevInfoDlg::OnBnClickedBtnGroupModify);
    connect(static_cast<QPushButton*>(Ctrl(IDC_BTN_DEV_ADD)), &QPushButton::clicked, this,
            &CSettingDevInfoDlg::OnBnClickedBtnDevAdd);
    connect(static_cast<QPushButton*>(Ctrl(IDC_BTN_DEV_DEL)), &QPushButton::clicked, this,
            &CSettingDevInfoDlg::OnBnClickedBtnDevDel);
    connect(static_cast<QPushButton*>(Ctrl(IDC_BTN_DEV_MODIFY)), &QPushButton::clicked, this,
            &CSettingDevInfoDlg::OnBnClickedBtnDevModify);
    connect(static_cast<QRadioButton*>(Ctrl(IDC_RADIO_LOCAL)), &QRadioButton::clicked, this,
            &CSettingDevInfoDlg::OnBnClickedRadioLocal);
    connect(static_cast<QRadioButton*>(Ctrl(IDC_RADIO_P2P)), &QRadioButton::clicked, this,
            &CSettingDevInfoDlg::OnBnClickedRadioP2p);
    connect(static_cast<QRadioButton*>(Ctrl(IDC_RADIO_ONVIF)), &QRadioButton::clicked, this,
            &CSettingDevInfoDlg::OnBnClickedRadioOnvif);
    // The activated signal comes from a choice by the user, not from setCurrentIndex. Showing a
    // record can therefore set both lists without the handlers overwriting its values with
    // defaults, but code that sets an index must make the dependent changes itself.
    connect(pType, qOverload<int>(&QComboBox::activated), this, &CSettingDevInfoDlg::OnCbnSelchangeComboDevType);
    connect(pVisit, qOverload<int>(&QComboBox::activated), this, &CSettingDevInfoDlg::OnCbnSelchangeComboVisitMode);
    resize(800, 600);
    return true;
}

std::array<int, CSettingDevInfoDlg::SEARCH_COLUMNS> CSettingDevInfoDlg::SearchColumnWidths(int w)
{
    // All eight columns share the list's width, so that a device's model,
    // serial number and MAC are read beside its address without scrolling
    // (the quarter-width columns of the Windows client ran to twice the list).
    const int n = std::max(w - 20, 0); // the vertical scroll bar's room
    // The shares add up to 100 percent. For a list 767 pixels wide n is 747, which gives 112, 97,
    // 97, 82, 82, 89, 89 and 97, or 745 in all; integer division drops the last two pixels. A list
    // of 20 pixels or less gives zero widths.
    return {n * 15 / 100, n * 13 / 100, n * 13 / 100, n * 11 / 100, n * 11 / 100, n * 12 / 100, n * 12 / 100,
            n * 13 / 100};
}

void CSettingDevInfoDlg::InitSearchList()
{
    m_pSearchList = new CReportCtrl(this);
    m_pSearchList->setObjectName(QString::number(IDC_LIST_SEARCH));
    m_mapCtrl[IDC_LIST_SEARCH] = m_pSearchList;
    const auto w = SearchColumnWidths(m_pSearchList->width());
    // Each arg() fills the lowest marker still open, so the calls must follow the numbering. The
    // DNS1, DNS2 and MAC columns have fixed titles and take a width alone: w[3], w[4] and w[7].
    // These widths are provisional, as resizeEvent sets them again once the list has its real
    // size.
    const QString strSpec = QString("%1,%2; %3,%4; %5,%6; DNS1,%7; DNS2,%8;%9,%10;%11,%12;MAC,%13")
                                .arg(ResText(578)).arg(w[0])
                                .arg(ResText(579)).arg(w[1])
                                .arg(ResText(580)).arg(w[2])
                                .arg(w[3]).arg(w[4])
                                .arg(ResText(570)).arg(w[5])
                                .arg(ResText(593)).arg(w[6])
                                .arg(w[7]);
    m_pSearchList->SetColumnHeader(strSpec);
    m_pSearchList->SetCheckboxes(1);
    m_pSearchList->SetEditable(true);
    m_pSearchList->SetGridLines(true);
    m_pSearchList->m_sortOnHeaderClick = true;
}

void CSettingDevInfoDlg::ShowMsg(unsigned nStringId)
{
    m_pMsgDlg->ShowMessage(ResText(nStringId), CResMsgDlg::MSG_NOTICE);
}

// Clearing the list loses the previous choice and the first group becomes selected, so a caller
// that wants another group calls SelectGroup afterwards. With no groups the combo stays empty with
// no selection.
void CSettingDevInfoDlg::RefreshGroupCombo()
{
    auto* p = static_cast<QComboBox*>(Ctrl(IDC_COMBO_GROUP));
    p->clear();
    for (const _DEV_GROUP_INFO& g : g_lstDevGroupInfo)
        p->addItem(QString::fromStdString(g.GroupName));
    if (p->count() > 0)
        p->setCurrentIndex(0);
}

// The match is exact and case-sensitive, and the first hit wins. An unknown name leaves the
// selection as it was.
void CSettingDevInfoDlg::SelectGroup(const std::string& strName)
{
    auto* p = static_cast<QComboBox*>(Ctrl(IDC_COMBO_GROUP));
    const int n = p->findText(QString::fromStdString(strName), Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (n >= 0)
        p->setCurrentIndex(n);
}

// A null group counts as an empty one. The fields are enabled first and locked afterwards, since
// the last Enable call on a field wins: login type 1 locks most of them, and an ONVIF device its
// type and video port. That last test reads the device shown most recently, so DisplayDevInfo has
// to run before this. A group with nType 1 cannot be deleted from here.
void CSettingDevInfoDlg::PrepareAddDevice(const _DEV_GROUP_INFO* pGroup)
{
    Enable({IDC_EDIT_ADDR, IDC_EDIT_VIDEOPORT, IDC_EDIT_LOGIN, IDC_EDIT_PASSWORD, IDC_COMBO_DEVTYPE, IDC_COMBO_GROUP},
           true);
    m_stGroupInfo = pGroup ? *pGroup : _DEV_GROUP_INFO();
    SetText(IDC_EDIT_GROUP_NAME, QString::fromStdString(m_stGroupInfo.GroupName));
    SelectGroup(m_stGroupInfo.GroupName);
    Enable({IDC_BTN_GROUP_DEL}, m_stGroupInfo.nType != 1);
    Enable({IDC_BTN_GROUP_MODIFY}, true);
    if (g_nLoginType == 1)
        Enable({IDC_EDIT_VIDEOPORT, IDC_EDIT_PTZPORT, IDC_EDIT_ADDR, IDC_COMBO_GROUP, IDC_COMBO_PROTOCOL,
                IDC_COMBO_DEVTYPE},
               false);
    if (m_stDevInfo.OnvifDev == 1)
        Enable({IDC_COMBO_DEVTYPE, IDC_EDIT_VIDEOPORT}, false);
}

// Empties and unlocks the device fields but keeps m_stDevInfo, the source radio and the list
// selections. The group list is locked until a later call such as PrepareAddDevice opens it.
void CSettingDevInfoDlg::ClearDevInfo()
{
    Enable({IDC_EDIT_ADDR, IDC_EDIT_VIDEOPORT, IDC_EDIT_LOGIN, IDC_EDIT_PASSWORD, IDC_COMBO_DEVTYPE}, true);
    Enable({IDC_COMBO_GROUP}, false);
    for (int nId : {IDC_EDIT_DEVNAME, IDC_EDIT_ADDR, IDC_EDIT_VIDEOPORT, IDC_EDIT_LOGIN, IDC_EDIT_PASSWORD})
        SetText(nId, {});
}

// Setting the index does not run the type handler, so the fields that have no meaning for a
// platform account are disabled here by hand. This happens before the account is looked up by
// name, and the first account of that name is shown.
void CSettingDevInfoDlg::DisplayVssInfo(const std::string& strName)
{
    static_cast<QComboBox*>(Ctrl(IDC_COMBO_DEVTYPE))->setCurrentIndex(TYPE_VSS);
    Enable({IDC_COMBO_VISITMOD, IDC_EDIT_PTZPORT, IDC_EDIT_PTZADDR, IDC_COMBO_STREAM, IDC_COMBO_GROUP}, false);
    for (const _VSS_INFO& v : g_lstVssInfo) {
        if (v.DevName != strName)
            continue;
        SetText(IDC_EDIT_DEVNAME, QString::fromStdString(v.DevName));
        SetText(IDC_EDIT_ADDR, QString::fromStdString(v.IPAddr));
        SetText(IDC_EDIT_VIDEOPORT, QString::number(v.nPort));
        SetText(IDC_EDIT_LOGIN, QString::fromStdString(v.LoginName));
        // The stored credential is a digest, not the password: the field
        // stays empty so that it is never taken for a typed password.
        SetText(IDC_EDIT_PASSWORD, {});
        // The fields of a shown account are locked, including the type; ClearDevInfo,
        // PrepareAddDevice and DisplayDevInfo unlock them again.
        Enable({IDC_EDIT_ADDR, IDC_EDIT_VIDEOPORT, IDC_EDIT_LOGIN, IDC_EDIT_PASSWORD, IDC_COMBO_DEVTYPE}, false);
        return;
    }
}

void CSettingDevInfoDlg::SetAddrLabel(unsigned nStringId)
{
    if (Text(IDC_ST_ADDR) != ResText(nStringId)) {
        SetText(IDC_ST_ADDR, ResText(nStringId));
        Ctrl(IDC_ST_ADDR)->update();
    }
}

// TCP is the last entry of both lists, so count() - 1 finds it at index 2 for GXL and at index 1
// otherwise. Another or an empty strKeep selects the first entry, because the remaining entries
// differ between the two lists.
void CSettingDevInfoDlg::FillTransport(bool bGxl, const QString& strKeep)
{
    auto* p = static_cast<QComboBox*>(Ctrl(IDC_COMBO_PROTOCOL));
    p->clear();
    if (bGxl)
        p->addItems({ResText(632), ResText(633), "TCP"});
    else
        p->addItems({"UDP", "TCP"});
    p->setCurrentIndex(strKeep == "TCP" ? p->count() - 1 : 0);
}

// Shows a copy of the record, or the defaults for a new device when pDev is null; the source radio
// then stays as it is. A platform device is tested first, then ONVIF, and the rest counts as
// local. pDev must not point at m_stDevInfo, which is reset before the copy is taken.
void CSettingDevInfoDlg::DisplayDevInfo(const _DEV_INFO* pDev)
{
    WriteLog(LOG_TRACE, "CSettingDevInfoDlg::DisplayDevInfo(): Begin...");
    Enable({IDC_EDIT_ADDR, IDC_EDIT_VIDEOPORT, IDC_EDIT_LOGIN, IDC_EDIT_PASSWORD, IDC_COMBO_VISITMOD,
            IDC_EDIT_PTZADDR, IDC_COMBO_DEVTYPE, IDC_COMBO_GROUP},
           true);
    m_stDevInfo = _DEV_INFO();
    auto* pType = static_cast<QComboBox*>(Ctrl(IDC_COMBO_DEVTYPE));
    auto* pVisit = static_cast<QComboBox*>(Ctrl(IDC_COMBO_VISITMOD));
    auto* pStream = static_cast<QComboBox*>(Ctrl(IDC_COMBO_STREAM));
    if (!pDev) {
        SetText(IDC_EDIT_ADDR, {});
        pVisit->setCurrentIndex(0);
        FillTransport(false, "TCP");
        pType->setCurrentIndex(TYPE_IPC);
        SetText(IDC_EDIT_VIDEOPORT, "554");
        SetText(IDC_EDIT_PTZPORT, "8091");
        for (int nId : {IDC_EDIT_DEVNAME, IDC_EDIT_LOGIN, IDC_EDIT_PASSWORD})
            SetText(nId, {});
        Enable({IDC_COMBO_STREAM, IDC_EDIT_VIDEOPORT, IDC_EDIT_PTZPORT}, true);
        return;
    }
    m_stDevInfo = *pDev;
    const _DEV_INFO& r = m_stDevInfo;
    // The three radios share a parent and are exclusive, so Qt ignores the attempt to uncheck the
    // current one and the selection moves when nOn is checked. setChecked sends no clicked signal,
    // which is why each branch calls its handler itself.
    auto check = [&](int nOn) {
        for (int nId : {IDC_RADIO_LOCAL, IDC_RADIO_P2P, IDC_RADIO_ONVIF})
            static_cast<QRadioButton*>(Ctrl(nId))->setChecked(nId == nOn);
    };
    if (r.nPltDev != 0) {
        // The handler prefills login and password, so it has to run before the record's own values
        // are written; in the reverse order they would be lost. The ONVIF branch depends on the
        // same order.
        OnBnClickedRadioP2p();
        check(IDC_RADIO_P2P);
        Enable({IDC_BTN_DEV_MODIFY}, true);
        SetText(IDC_EDIT_ADDR, QString::fromStdString(r.DevDomainName));
        SetText(IDC_EDIT_LOGIN, QString::fromStdString(r.LoginName));
        // The stored password, not the default: a modify must not replace
        // the device's real credential with the prefilled one.
        SetText(IDC_EDIT_PASSWORD, QString::fromStdString(r.LoginPsw));
        SelectGroup(r.GroupName);
        return;
    }
    if (r.OnvifDev == 1) {
        OnBnClickedRadioOnvif();
        check(IDC_RADIO_ONVIF);
        Enable({IDC_COMBO_DEVTYPE, IDC_EDIT_VIDEOPORT}, false);
        SetText(IDC_EDIT_LOGIN, QString::fromStdString(r.LoginName));
        SetText(IDC_EDIT_PASSWORD, QString::fromStdString(r.LoginPsw));
        SetText(IDC_EDIT_DEVNAME, QString::fromStdString(r.DevName));
        SetText(IDC_EDIT_ADDR, QString::fromStdString(r.IPAddr));
        SelectGroup(r.GroupName);
        return;
    }
    OnBnClickedRadioLocal();
    check(IDC_RADIO_LOCAL);
    Enable({IDC_BTN_DEV_MODIFY}, true);
    pVisit->setCurrentIndex(r.VisitMod >= 0 && r.VisitMod < pVisit->count() ? r.VisitMod : 0);
    if (r.VisitMod == VISIT_NAT) {
        SetAddrLabel(628);
        SetText(IDC_EDIT_ADDR, QString::fromStdString(r.DevSN));
    } else {
        SetAddrLabel(572);
        SetText(IDC_EDIT_ADDR, QString::fromStdString(r.IPAddr));
    }
    // The list must be refilled for the record's visit mode before the index is applied.
    // RtpOverRtsp is that index: 1 means TCP in the plain list, while 2 exists in the GXL list
    // alone and otherwise leaves the first entry selected.
    FillTransport(r.VisitMod == VISIT_GXL, {});
    auto* pProto = static_cast<QComboBox*>(Ctrl(IDC_COMBO_PROTOCOL));
    if (r.RtpOverRtsp >= 0 && r.RtpOverRtsp < pProto->count())
        pProto->setCurrentIndex(r.RtpOverRtsp);
    SelectGroup(r.GroupName);
    SetText(IDC_EDIT_DEVNAME, QString::fromStdString(r.DevName));
    SetText(IDC_EDIT_VIDEOPORT, r.VideoPort == 0 ? QString("554") : QString::number(r.VideoPort));
    if (r.PtzPort == 0)
        SetText(IDC_EDIT_PTZPORT, "8091");
    else
        SetText(IDC_EDIT_PTZPORT, QString::number(r.DevType == DEV_TYPE_NVR ? r.CfgPort : r.PtzPort));
    SetText(IDC_EDIT_PTZADDR, QString::number(r.PtzAddr));
    SetText(IDC_EDIT_LOGIN, QString::fromStdString(r.LoginName));
    SetText(IDC_EDIT_PASSWORD, QString::fromStdString(r.LoginPsw));
    pStream->clear();
    // Both NVR entries share one DevType, and GxlNvr tells them apart: with 1 the list shows entry
    // 5, otherwise the entry of the DevType itself. A type outside the list is shown as IPC.
    const int nTypeIndex = (r.DevType == DEV_TYPE_NVR && r.GxlNvr == 1) ? TYPE_NVR_GXL : r.DevType;
    pType->setCurrentIndex(nTypeIndex >= 0 && nTypeIndex < pType->count() ? nTypeIndex : TYPE_IPC);
    if (r.DevType == DEV_TYPE_NVR) {
        pVisit->setEnabled(false);
        SetText(IDC_ST_PTZPORT, ResText(1445));
    } else {
        pVisit->setEnabled(true);
        SetText(IDC_ST_PTZPORT, ResText(574));
    }
    Ctrl(IDC_ST_PTZPORT)->update();
    if (r.DevType != DEV_TYPE_VIDEO_SERVER) {
        pStream->addItems({ResText(594), ResText(598)});
        // The exact text "cif" selects the first stream; other values, an empty one included,
        // select the second.
        pStream->setCurrentIndex(r.DefRes == "cif" ? 0 : 1);
        pStream->setEnabled(true);
        if (r.DevType == DEV_TYPE_DECODER || r.DevType == DEV_TYPE_DECODER2) {
            // The port was filled in above for all types, so it is emptied again for decoders,
            // which use neither a video port nor a stream choice here.
            SetText(IDC_EDIT_VIDEOPORT, {});
            Enable({IDC_EDIT_VIDEOPORT, IDC_COMBO_STREAM}, false);
        } else {
            Enable({IDC_COMBO_STREAM, IDC_EDIT_VIDEOPORT, IDC_EDIT_PTZPORT}, true);
        }
    } else {
        pStream->addItems({ResText(587), ResText(588), ResText(589), ResText(590), ResText(591), ResText(592)});
        pStream->setCurrentIndex(0);
        pStream->setEnabled(false);
        Enable({IDC_EDIT_VIDEOPORT, IDC_EDIT_PTZPORT}, true);
    }
    WriteLog(LOG_TRACE, "CSettingDevInfoDlg::DisplayDevInfo(): End.");
}

// Undoes the locks of the other two sources and restores the plain address caption. Login and
// password keep their text, including values prefilled by the P2P handler.
void CSettingDevInfoDlg::OnBnClickedRadioLocal()
{
    m_nDevSource = SOURCE_LOCAL;
    Enable({IDC_EDIT_VIDEOPORT, IDC_EDIT_PTZPORT, IDC_COMBO_GROUP, IDC_COMBO_PROTOCOL, IDC_COMBO_DEVTYPE,
            IDC_COMBO_VISITMOD, IDC_EDIT_PTZADDR, IDC_EDIT_DEVNAME, IDC_COMBO_STREAM},
           true);
    SetAddrLabel(572);
}

// Locks what is not entered for this source and overwrites login and password, even if something
// was typed there. The group list is left as it is.
void CSettingDevInfoDlg::OnBnClickedRadioP2p()
{
    m_nDevSource = SOURCE_P2P;
    Enable({IDC_EDIT_VIDEOPORT, IDC_EDIT_PTZPORT, IDC_COMBO_PROTOCOL, IDC_COMBO_DEVTYPE, IDC_COMBO_VISITMOD,
            IDC_EDIT_PTZADDR, IDC_EDIT_DEVNAME, IDC_COMBO_STREAM},
           false);
    SetAddrLabel(1430);
    SetText(IDC_EDIT_LOGIN, "admin");
    SetText(IDC_EDIT_PASSWORD, QString::fromStdString(GetDefaultDevicePassword()));
}

// ONVIF takes over the P2P locks and prefilled values, then differs in two points. The source has
// to be set after the call, which would otherwise leave it at SOURCE_P2P, and the device name is
// unlocked again.
void CSettingDevInfoDlg::OnBnClickedRadioOnvif()
{
    OnBnClickedRadioP2p();
    m_nDevSource = SOURCE_ONVIF;
    Enable({IDC_EDIT_DEVNAME}, true);
}

// Resets ports and streams to the defaults of the type the user picked. A platform server leaves
// early with an empty stream list. For the other types the fields it locks are enabled first, and
// each case then locks its own, so the common Enable call must stay ahead of the switch.
void CSettingDevInfoDlg::OnCbnSelchangeComboDevType()
{
    const int t = static_cast<QComboBox*>(Ctrl(IDC_COMBO_DEVTYPE))->currentIndex();
    auto* pStream = static_cast<QComboBox*>(Ctrl(IDC_COMBO_STREAM));
    pStream->clear();
    SetText(IDC_ST_PTZPORT, ResText(t == TYPE_NVR || t == TYPE_NVR_GXL ? 1445 : 574));
    Ctrl(IDC_ST_PTZPORT)->update();
    if (t == TYPE_VSS) {
        Enable({IDC_COMBO_VISITMOD, IDC_EDIT_PTZPORT, IDC_EDIT_PTZADDR, IDC_COMBO_STREAM, IDC_COMBO_GROUP}, false);
        Enable({IDC_EDIT_VIDEOPORT}, true);
        SetText(IDC_EDIT_VIDEOPORT, "8899");
        return;
    }
    Enable({IDC_COMBO_PROTOCOL, IDC_EDIT_PTZADDR, IDC_COMBO_VISITMOD, IDC_EDIT_PTZPORT, IDC_COMBO_STREAM,
            IDC_COMBO_GROUP},
           true);
    SetText(IDC_EDIT_VIDEOPORT, "554");
    switch (t) {
    case TYPE_DVS:
        pStream->addItems({ResText(587), ResText(588), ResText(589), ResText(590), ResText(591), ResText(592)});
        pStream->setCurrentIndex(0);
        pStream->setEnabled(false);
        Enable({IDC_EDIT_VIDEOPORT, IDC_EDIT_PTZPORT}, true);
        SetText(IDC_EDIT_PTZPORT, "8091");
        break;
    case TYPE_IPC:
        pStream->addItems({ResText(594), ResText(598)});
        pStream->setCurrentIndex(1);
        Enable({IDC_EDIT_VIDEOPORT, IDC_EDIT_PTZPORT, IDC_COMBO_STREAM}, true);
        SetText(IDC_EDIT_PTZPORT, "8091");
        break;
    case TYPE_DECODER:
        pStream->addItems({ResText(594), ResText(598)});
        pStream->setCurrentIndex(1);
        pStream->setEnabled(false);
        SetText(IDC_EDIT_VIDEOPORT, {});
        Enable({IDC_EDIT_VIDEOPORT}, false);
        SetText(IDC_EDIT_PTZPORT, "8091");
        break;
    case TYPE_NVR:
    case TYPE_NVR_GXL: {
        pStream->addItems({ResText(594), ResText(598)});
        pStream->setCurrentIndex(1);
        auto* pVisit = static_cast<QComboBox*>(Ctrl(IDC_COMBO_VISITMOD));
        // An NVR is tied to GXL with TCP. The visit-mode handler does not run for an index set in
        // code, so the transport list is refilled here, which puts TCP at index 2. Picking another
        // type later unlocks both lists but keeps these selections.
        pVisit->setCurrentIndex(VISIT_GXL);
        pVisit->setEnabled(false);
        FillTransport(true, "TCP");
        Enable({IDC_COMBO_PROTOCOL}, false);
        // The video port default depends on the source: 555 for a local device, 556 for P2P and
        // ONVIF.
        SetText(IDC_EDIT_VIDEOPORT, m_nDevSource != SOURCE_LOCAL ? "556" : "555");
        SetText(IDC_EDIT_PTZPORT, "556");
        Enable({IDC_EDIT_VIDEOPORT, IDC_EDIT_PTZPORT, IDC_COMBO_STREAM}, true);
        break;
    }
    default:
        break;
    }
}

void CSettingDevInfoDlg::OnCbnSelchangeComboVisitMode()
{
    // The text is read before FillTransport clears the list. TCP thus survives a change of mode
    // although its index moves, for example from 2 under GXL to 1 under RTSP.
    const QString strKeep = Text(IDC_COMBO_PROTOCOL);
    FillTransport(static_cast<QComboBox*>(Ctrl(IDC_COMBO_VISITMOD))->currentIndex() == VISIT_GXL, strKeep);
}

void CSettingDevInfoDlg::timerEvent(QTimerEvent* pEvent)
{
    if (pEvent->timerId() == m_nReopenTimer) {
        // Qt timers repeat, so this one is stopped to fire once. The id is cleared before the
        // call, so that a timer started from ReopenWatches would not have its new id wiped. The
        // search timer below is left running.
        killTimer(m_nReopenTimer);
        m_nReopenTimer = 0;
        ReopenWatches();
        return;
    }
    if (pEvent->timerId() == m_nSearchTimer) {
        OnSearchTimer();
        return;
    }
    QDialog::timerEvent(pEvent);
}

// Returning without ignore() leaves the event accepted, so the parent widget does not get the key
// either.
void CSettingDevInfoDlg::keyPressEvent(QKeyEvent* pEvent)
{
    // Esc and Enter would close or "accept" the embedded page.
    if (pEvent->key() == Qt::Key_Escape || pEvent->key() == Qt::Key_Return || pEvent->key() == Qt::Key_Enter)
        return;
    QDialog::keyPressEvent(pEvent);
}

void CSettingDevInfoDlg::resizeEvent(QResizeEvent* pEvent)
{
    QDialog::resizeEvent(pEvent);
    // Until the controls exist there is nothing to place.
    if (!m_bInitDone)
        return;
    const int W = width();
    const int H = height();
    // The height of each of the two frames. For a page 800 by 600 it is 287: the lower frame
    // starts at 302 and ends at 589. The found list starts at B + 125 = 412 with a height of 600 -
    // 287 - 142 = 171, so it ends at 583, inside that frame.
    const int B = (H - 25) / 2;
    struct SRect {
        int nId, x, y, w, h;
    };
    // The Windows client's rectangles, with the labels of the second and
    // third column and of the network rows, and the buttons whose English
    // captions are longer, made wider (the fields beside them narrower), so
    // that the English texts fit at the client's font size.
    const SRect rects[] = {
        {IDC_FRAME_DEV, 3, 0, W - 14, B}, {IDC_FRAME_SEARCH, 3, B + 15, W - 14, B},
        {1275, 14, 20, 150, 23}, {1276, 14, 84, 200, 23},
        {1280, 184, 259, W - 159, 2},
        {1097, 30, 40, 100, 23}, {1099, 130, 38, 150, 23},
        {1082, 285, 36, 100, 28}, {1081, 385, 36, 100, 28}, {1080, 485, 36, 100, 28},
        {1396, 30, 109, 105, 23}, {1397, 135, 104, 150, 25}, {1398, 297, 102, 150, 25}, {1399, 459, 102, 150, 25},
        {1125, 30, 134, 105, 23}, {1114, 135, 134, 150, 23}, {1126, 292, 134, 86, 23}, {1054, 380, 134, 135, 23},
        {1127, 522, 134, 88, 23}, {1117, 612, 134, 150, 23},
        {1285, 30, 162, 105, 23}, {1286, 135, 162, 150, 23}, {1128, 292, 162, 86, 23}, {1115, 380, 162, 135, 23},
        {1129, 522, 162, 88, 23}, {1116, 612, 162, 150, 23},
        {1130, 30, 190, 105, 23}, {1049, 135, 190, 150, 23}, {1131, 292, 190, 86, 23}, {1051, 380, 190, 135, 23},
        {1132, 522, 190, 88, 23}, {1053, 612, 190, 150, 23},
        {1133, 30, 218, 105, 23}, {1050, 135, 218, 150, 23}, {1134, 292, 218, 86, 23}, {1052, 380, 218, 135, 23},
        {1147, 522, 218, 88, 23}, {1055, 612, 218, 150, 23},
        {1140, 130, 265, 150, 23}, {1121, 289, 256, 57, 28}, {1119, 346, 256, 57, 28}, {1120, 403, 256, 57, 28},
        {1389, 15, 280, 220, 23}, {1390, 30, 285, 105, 28}, {1048, 135, 282, 150, 23}, {1393, 292, 285, 86, 28},
        {1058, 380, 282, 135, 23}, {1394, 522, 285, 88, 28}, {1059, 612, 282, 150, 23}, {1380, 770, 281, 57, 28},
        {1135, 14, B + 35, 70, 23}, {1141, 86, B + 35, 116, 23}, {1136, 210, B + 35, 82, 23},
        {1142, 294, B + 35, 116, 23}, {1137, 418, B + 35, 108, 23}, {1144, 528, B + 35, 116, 23},
        {1138, 14, B + 63, 70, 23}, {1143, 86, B + 63, 116, 23}, {1139, 210, B + 63, 82, 23},
        {1145, 294, B + 63, 116, 23},
        {1146, 418, B + 63, 58, 28}, {1118, 478, B + 63, 80, 28}, {1148, 560, B + 63, 92, 28},
        {1468, 654, B + 63, 112, 28},
        {1279, 14, B + 92, 110, 28}, {1301, 124, B + 92, 25, 28}, {1506, 159, B + 92, 60, 28},
        {1507, 224, B + 92, 66, 28}, {1508, 292, B + 92, 62, 28},
        {1509, W - 420, B + 92, 80, 28}, {1300, W - 336, B + 92, 66, 28}, {1299, W - 266, B + 92, 56, 28},
        {1122, W - 206, B + 92, 104, 28}, {1123, W - 100, B + 92, 80, 28},
        {1124, 14, B + 125, W - 33, H - B - 142},
    };
    // Ids without a widget are skipped. On a small page the computed sizes can turn negative and
    // are held at 0.
    for (const SRect& r : rects)
        if (QWidget* p = Ctrl(r.nId))
            p->setGeometry(r.x, r.y, std::max(r.w, 0), std::max(r.h, 0));
    // The columns follow the list's width as the Windows client's did at
    // its creation (the list here gets its size only now).
    if (m_pSearchList->columnCount() == SEARCH_COLUMNS) {
        // This reads the width the loop above has just given the list, so it must come after it.
        const auto w = SearchColumnWidths(m_pSearchList->width());
        for (int i = 0; i < SEARCH_COLUMNS; ++i)
            m_pSearchList->setColumnWidth(i, std::max(w[static_cast<size_t>(i)], 0));
    }
    FitTexts(this);
    // The lines beside the two titles start after the title's text (the
    // Windows client moved them for its longer Russian titles only).
    const int nRight = std::max(W - 15, 0);
    for (auto [nLine, nTitle, y] : {std::tuple{1277, 1275, 25}, std::tuple{1278, 1276, 89}}) {
        const QWidget* pTitle = Ctrl(nTitle);
        // Both titles start at x = 14, and 8 pixels are left after the text. A title 120 pixels
        // wide puts the line at 142; one of 80 would give 102, so the minimum of 114 applies. The
        // line runs to nRight and shrinks to nothing if the title reaches that far.
        const int x = std::max(114, 14 + pTitle->fontMetrics().horizontalAdvance(Text(nTitle)) + 8);
        Ctrl(nLine)->setGeometry(x, y, std::max(nRight - x, 0), 2);
    }
}
