/*
 * Drives the PTZ panel: it turns mouse presses into move and stop commands for the device or
 * platform channel of the selected pane, and shows the presets and tasks that come back. Mouse
 * events of the child widgets pass through eventFilter to OnMousePTZ, which finds the button and
 * calls Press or Release. SelectedTarget copies what a command needs from the shared device list,
 * and the command then leaves as an ONVIF job on a worker, as command text or as a platform call.
 * Press records button and target, so that the matching stop reaches the same place. Answers
 * return as posted events.
 */
#include "ptz/CPTZDlg.h"

#include "ptz/CPTZTaskPages.h"

#include "compat/ModuleDir.h"
#include "compat/Post.h"
#include "compat/UiThread.h"
#include "controls/CGdipButton.h"
#include "controls/CResMsgDlg.h"
#include "controls/StringTable.h"
#include "controls/TextFit.h"
#include "devices/tree/CDevTree.h"
#include "devices/conn/CRtspEvents.h"
#include "devices/conn/CTravikEvents.h"
#include "devices/face/DevMessages.h"
#include "foundation/Log.h"
#include "sdk/onvif/Onvif.h"
#include "sdk/wz/WZ.h"
#include "shell/MainWindowFace.h"
#include "video/CVideoManagerDlg.h"
#include "video/CVideoWnd.h"
#include "video/VideoHost.h"

#include <QChildEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QTabWidget>

#include <algorithm>
#include <cstring>

namespace {

// One button's object name, string ids and picture, with its place in the dialog's own pixels. The
// caption is UTF-8 text.
struct SButtonPlace {
    int nId;
    unsigned nTip;
    unsigned nImage;
    const char* pszText; // resource caption, shown only without a picture
    int x, y, cx, cy;
};

// The 19 skinned buttons: the 15 PTZ buttons, then add, call, delete, run.
const SButtonPlace g_aButtons[] = {
    {1034, 340, 160, "上", 57, 21, 15, 15},    {1037, 341, 157, "下", 57, 92, 15, 15},
    {1035, 342, 158, "左", 20, 56, 15, 15},    {1036, 343, 159, "右", 94, 59, 15, 15},
    {1060, 1468, 348, "左上", 33, 33, 15, 15}, {1061, 1469, 350, "右上", 84, 35, 15, 15},
    {1062, 1470, 351, "左下", 33, 80, 15, 15}, {1063, 1471, 352, "右下", 81, 80, 15, 15},
    {1424, 1472, 353, "自动", 50, 49, 31, 31}, {1038, 344, 166, "亮度+", 140, 20, 22, 22},
    {1039, 345, 167, "亮度-", 175, 20, 22, 22}, {1040, 346, 170, "聚焦+", 140, 55, 22, 22},
    {1042, 347, 165, "聚焦-", 175, 55, 22, 22}, {1041, 348, 168, "范围+", 140, 90, 22, 22},
    {1043, 349, 169, "范围-", 175, 90, 22, 22}, {1049, 356, 174, "添加", 193, 169, 23, 23},
    {1051, 359, 173, "查询", 193, 178, 23, 23}, {1053, 358, 171, "删除", 193, 239, 23, 23},
    {1055, 359, 173, "执行", 193, 213, 23, 23},
};

// How often a running press checks whether the selected pane has changed.
constexpr int PANE_CHECK_MS = 100;

std::string Cut(const std::string& s, size_t n) { return s.size() > n ? s.substr(0, n) : s; }

} // namespace

CPTZDlg::CPTZDlg(QWidget* pParent) : QDialog(pParent, Qt::Tool | Qt::WindowStaysOnTopHint)
{
    setObjectName(QString::number(IDD));
    setWindowTitle(ResText(250));
    // Registered before AttachPosters hands out the pointer, so that the panel can already receive
    // posts when a poster knows it.
    RegisterPostTarget(this);
    InitControls();
    AttachPosters();
}

CPTZDlg::~CPTZDlg()
{
    // A move still running gets its stop before the workers go.
    StopMousePTZ();
    // Jobs hold this panel's pointer for their posts. Close joins the workers, so no job still
    // uses it afterwards.
    m_workers.Close();
    // Cleared only when it names this panel, since AttachPosters leaves a pointer that is already
    // set alone.
    if (g_pTravikEvents && g_pTravikEvents->m_pPtzWnd == this)
        g_pTravikEvents->m_pPtzWnd = nullptr;
    if (CRtspEvents::s_pPtzWnd == this)
        CRtspEvents::s_pPtzWnd = nullptr;
}

// Takes only empty places. It is called again on showing and before a preset query, because the
// event object may not exist yet when the panel is made.
void CPTZDlg::AttachPosters()
{
    if (g_pTravikEvents && !g_pTravikEvents->m_pPtzWnd)
        g_pTravikEvents->m_pPtzWnd = this;
    if (!CRtspEvents::s_pPtzWnd)
        CRtspEvents::s_pPtzWnd = this;
}

void CPTZDlg::InitControls()
{
    resize(640, 275);
    for (const SButtonPlace& p : g_aButtons) {
        auto* pBtn = new CGdipButton(this);
        pBtn->setObjectName(QString::number(p.nId));
        pBtn->setFocusPolicy(Qt::NoFocus);
        // The text caption stands in when the picture cannot be loaded.
        if (!pBtn->LoadImage(p.nImage))
            pBtn->SetCaption(QString::fromUtf8(p.pszText));
        pBtn->setGeometry(p.x, p.y, p.cx, p.cy);
        pBtn->SetToolTipTextW(ResText(p.nTip));
        m_vecButtons.push_back(pBtn);
    }
    auto label = [this](int nId, unsigned nText, int x, int y, int cx, int cy) {
        auto* p = new QLabel(ResText(nText), this);
        p->setObjectName(QString::number(nId));
        p->setGeometry(x, y, cx, cy);
        return p;
    };
    auto combo = [this](int nId, bool bEditable, int x, int y, int cx) {
        auto* p = new QComboBox(this);
        p->setObjectName(QString::number(nId));
        p->setEditable(bEditable);
        p->setGeometry(x, y, cx, 23);
        return p;
    };
    label(IDC_ST_PAN, 350, 6, 143, 54, 25);
    label(IDC_ST_TILT, 351, 110, 143, 54, 23);
    QLabel* pAdd = label(IDC_ST_ADD, 352, 6, 169, 54, 25);
    label(IDC_ST_CALL, 353, 6, 180, 54, 25);
    QLabel* pDel = label(IDC_ST_DELETE, 354, 6, 238, 54, 26);
    label(IDC_ST_ADVANCE, 355, 6, 215, 54, 25);
    m_pPanSpeed = combo(IDC_PAN_SPEED, false, 60, 140, 50);
    m_pTiltSpeed = combo(IDC_TILT_SPEED, false, 164, 140, 50);
    for (int i = 1; i <= 10; ++i) {
        m_pPanSpeed->addItem(QString::number(i));
        m_pTiltSpeed->addItem(QString::number(i));
    }
    // Row 4 is speed 5, because Speed adds one to the index; ONVIF moves then get 5 / 10 = 0.5.
    m_pPanSpeed->setCurrentIndex(4);
    m_pTiltSpeed->setCurrentIndex(4);
    m_pAddEdit = new QLineEdit(this);
    m_pAddEdit->setObjectName(QString::number(IDC_ADD_EDIT));
    m_pAddEdit->setGeometry(60, 169, 128, 23);
    m_pCallList = combo(IDC_CALL_LIST, true, 60, 178, 128);
    // Enter on a typed text must not add a row: the rows are those FillCombos put in, and the last
    // called index refers to them.
    m_pCallList->setInsertPolicy(QComboBox::NoInsert);
    m_pDeleteList = combo(IDC_DELETE_LIST, true, 60, 239, 128);
    m_pAdvance = combo(IDC_ADVANCE_LIST, false, 60, 213, 128);
    // The add and delete rows stay hidden: presets and tasks are added and
    // deleted on the task pages.
    for (QWidget* p : std::initializer_list<QWidget*>{pAdd, m_pAddEdit, findChild<QWidget*>("1049"), pDel,
                                                      m_pDeleteList, findChild<QWidget*>("1053")})
        if (p)
            p->hide();
    FillAdvanceCombo();
    // The labels' rectangles were made for the Chinese texts: a longer text
    // gets a smaller font and, where one line is still too narrow, two.
    FitTexts(this);
    for (QLabel* p : findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
        // Measured after FitTexts, with the font it may have made smaller; labels that fit on one
        // line keep their alignment.
        if (QFontMetrics(p->font()).horizontalAdvance(p->text()) <= TextRoom(p))
            continue;
        p->setWordWrap(true);
        p->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }

    m_pTab = new QTabWidget(this);
    m_pTab->setObjectName(QString::number(IDC_TAB));
    m_pTab->setGeometry(243, 3, 384, 240);
    m_pPresetPage = new CPTZPresetDlg(this);
    m_pHomingPage = new CPTZHomingDlg(this);
    m_pPatrolPage = new CPTZPatrolDlg(this);
    m_pScanPage = new CPTZScanDlg(this);
    const std::pair<QWidget*, unsigned> aPages[] = {
        {m_pPresetPage, 1487}, {m_pHomingPage, 1488}, {m_pPatrolPage, 1489}, {m_pScanPage, 1490}};
    for (const auto& [pPage, nTitle] : aPages)
        m_pTab->addTab(pPage, ResText(nTitle));
    m_pTab->setCurrentIndex(0);

    // Call and advance act on a full click. The movement buttons have no such connection, because
    // they need press and release apart, which eventFilter supplies.
    connect(findChild<QAbstractButton*>(QString::number(IDC_CALL_BTN)), &QAbstractButton::clicked, this,
            &CPTZDlg::OnBnClickedBtnCallPreset);
    connect(findChild<QAbstractButton*>(QString::number(IDC_ADVANCE_BTN)), &QAbstractButton::clicked, this,
            &CPTZDlg::OnBnClickedBtnAdvancePtz);
    // Done last, when the rows, buttons and pages exist, so the recursion reaches them all.
    WatchChildren(this);
}

// Goes down the whole tree because an event filter sees the events of its own widget, not those of
// the widget's children.
void CPTZDlg::WatchChildren(QObject* p)
{
    for (QObject* c : p->children()) {
        if (c->isWidgetType()) {
            c->installEventFilter(this);
            WatchChildren(c);
        }
    }
}

// Qt does not call a filter twice when it is installed twice on the same object, so an overlap
// with WatchChildren does no harm.
void CPTZDlg::childEvent(QChildEvent* pEvent)
{
    // Children made later (a combo's popup, the pages) are watched as well.
    if (pEvent->added() && pEvent->child()->isWidgetType())
        pEvent->child()->installEventFilter(this);
    QDialog::childEvent(pEvent);
}

// The row number is also the command index OnBnClickedBtnAdvancePtz uses. An entry without a
// translated text therefore falls back to English rather than being left out, which would shift
// the rows after it.
void CPTZDlg::FillAdvanceCombo()
{
    m_pAdvance->clear();
    for (int i = 0; i < ptz::ADVANCED_STANDARD; ++i) {
        const ptz::SAdvanced& a = ptz::AdvancedTable()[size_t(i)];
        QString strText = ResText(a.nStringId);
        if (strText.isEmpty())
            strText = QString::fromUtf8(a.pszEnglish);
        m_pAdvance->addItem(strText);
    }
    m_pAdvance->setCurrentIndex(0);
}

void CPTZDlg::AddProtocolEntries()
{
    // Once: the list holds the standard entries only, or already the 18.
    if (m_pAdvance->count() != ptz::ADVANCED_STANDARD)
        return;
    // Two rows per digit, 18 in all, behind the standard ones: digit d is at ADVANCED_STANDARD + 2
    // * (d - 1) and the row after it. AdvancedLibWord is asked by the same index, so this order
    // has to stay.
    for (int d = 1; d <= 9; ++d) {
        const QString strDigit = QString::number(d);
        m_pAdvance->addItem(ResText(1021) + strDigit + ResText(1022));
        m_pAdvance->addItem(ResText(1021) + strDigit + ResText(1023));
    }
}

int CPTZDlg::AdvanceCount() const { return m_pAdvance->count(); }

QString CPTZDlg::AdvanceText(int nIndex) const { return m_pAdvance->itemText(nIndex); }

void CPTZDlg::RefillPages()
{
    m_pPresetPage->SetPresetList(m_lstPreset);
    m_pHomingPage->SetHomingList(m_lstHomingTask);
    m_pPatrolPage->SetPatrolList(m_lstOrbitTask);
    m_pScanPage->SetScanList(m_lstScanTask);
}

// Runs a preset call on the device's worker and, when asked to, reads the list again right after
// it in the same job, so no other job of that device comes between. The new list is posted when
// the call returned 0, or after any result with bAlways.
void CPTZDlg::OnvifPresetJob(const STarget& t, OnvifPresetCall fnCall, bool bRefresh, bool bAlways)
{
    const std::string strKey = t.OnvifKey();
    // Address, user and password are captured as copies, so the worker needs neither the device
    // list nor its lock.
    m_workers.Post(strKey, COnvifPtzWorkers::EJob::Query,
                   [this, info = t.stOvf, u = t.strUser, p = t.strPsw, strKey, fnCall = std::move(fnCall), bRefresh,
                    bAlways] {
                       const int nResult = fnCall(info, u.c_str(), p.c_str());
                       if (!bRefresh || (nResult != 0 && !bAlways))
                           return;
                       PostToWindow(this, WM_PTZ_ONVIF_PRESETS, ReadOnvifPresets(info, u, p, strKey));
                   });
}

// Runs on a worker and touches no panel member. The first element of the result is the device key
// and the preset names follow, so that event() can tell whose list it is.
std::vector<std::string> CPTZDlg::ReadOnvifPresets(const _OVF_DEV_INFO& info, const std::string& strUser,
                                                   const std::string& strPsw, const std::string& strKey)
{
    std::vector<char> buf(size_t(OVF_MAX_PRESETS) * OVF_PRESET_NAME_LEN, '\0');
    int nCount = OVF_MAX_PRESETS;
    OVF_PTZ_GetPresets(&info, strUser.c_str(), strPsw.c_str(), buf.data(), &nCount);
    // The count may have been changed by the library, so it is held to the number of slots in the
    // buffer before it is used as an index.
    nCount = std::clamp(nCount, 0, OVF_MAX_PRESETS);
    std::vector<std::string> vec{strKey};
    for (int i = 0; i < nCount; ++i) {
        const char* pName = buf.data() + size_t(i) * OVF_PRESET_NAME_LEN;
        // Each name has a fixed slot; the length limit keeps the reading inside it even when the
        // slot has no terminator.
        vec.emplace_back(pName, strnlen(pName, OVF_PRESET_NAME_LEN - 1));
    }
    return vec;
}

CResMsgDlg* CPTZDlg::MsgBox()
{
    if (!m_pMsg)
        m_pMsg = new CResMsgDlg(this);
    return m_pMsg;
}

void CPTZDlg::ShowMsg(unsigned nId) { MsgBox()->ShowMessage(ResText(nId), CResMsgDlg::MSG_NOTICE); }

// From 1 to 10. A combo without a selection has index -1, which is clamped to 0 and gives speed 1.
int CPTZDlg::Speed(QComboBox* p) const { return std::clamp(p->currentIndex(), 0, 9) + 1; }

// ---------------------------------------------------------------- target

CVideoManagerDlg* CPTZDlg::ActiveManager()
{
    // With no active screen the first one is used; SelectedTarget copes with that one being null
    // as well.
    return CVideoManagerDlg::s_pActive ? CVideoManagerDlg::s_pActive : CVideoManagerDlg::s_aScreens[0];
}

// Describes where a command would go now. Three results are possible for a caller to check: no
// pane, a pane with nothing to steer (bDevice and bPlatform false), or a device or platform
// channel. The device fields are filled only while the pane is watching and its record is still in
// the list.
CPTZDlg::STarget CPTZDlg::SelectedTarget()
{
    STarget t;
    CVideoManagerDlg* pMgr = ActiveManager();
    CVideoWnd* pWnd = pMgr ? pMgr->Wnd(pMgr->SelectedWnd()) : nullptr;
    if (!pWnd)
        return t;
    t.pMgr = pMgr;
    t.pWnd = pWnd;
    t.bPlatform = pWnd->m_bPltWatching != 0;
    if (!pWnd->m_bWatching)
        return t;
    // The record is looked up again under the lock and copied; the panel
    // keeps no pointer into the device list.
    std::lock_guard lock(g_csDevInfo);
    for (const _DEV_INFO& d : g_lstDevInfo) {
        // Id and name are compared together because several records can share an id; OnPtzResponse
        // reports to each of those.
        if (d.DevId == pWnd->m_stDevInfo.DevId && d.DevName == pWnd->m_stDevInfo.DevName) {
            t.bDevice = true;
            t.strDevId = d.DevId;
            t.strDevName = d.DevName;
            t.nOnvif = d.OnvifDev;
            t.nPtzAddr = d.PtzAddr;
            t.stOvf = d.stOvfDevInfo;
            t.strUser = d.LoginName;
            t.strPsw = d.LoginPsw;
            break;
        }
    }
    return t;
}

// Reads the auto flag of the device's record and, when nNew is 0 or more, sets it first. It works
// on the list itself because an STarget is a copy, and a flag set there would be lost. A record
// that is gone counts as 0.
int CPTZDlg::DeviceAuto(const STarget& t, int nNew)
{
    std::lock_guard lock(g_csDevInfo);
    for (_DEV_INFO& d : g_lstDevInfo) {
        if (d.DevId == t.strDevId && d.DevName == t.strDevName) {
            if (nNew >= 0)
                d.nPtzAuto = nNew;
            return d.nPtzAuto;
        }
    }
    return 0;
}

// Asks the loaded protocol library for a command text. The result is empty when the function is
// not there or when it wrote nothing.
std::string CPTZDlg::LibraryText(int nPtzAddr, const std::string& strWord, int n1, int n2,
                                 const char* pszWhere) const
{
    if (!m_pfnProtocol) {
        WriteLog(LOG_TRACE, "%s: g_pMainDlg->PTZ_GetPtzProtocolData address is null.", pszWhere);
        return {};
    }
    char szBuf[ptz::CMD_BUFFER] = {};
    m_pfnProtocol(nPtzAddr, strWord.c_str(), n1, n2, szBuf);
    // Ends the text inside the buffer even if the library filled it to the last byte.
    szBuf[sizeof(szBuf) - 1] = '\0';
    return szBuf;
}

// ---------------------------------------------------------------- ONVIF

void CPTZDlg::OnvifMove(const STarget& t, int nCode, float fPan, float fTilt)
{
    m_workers.Post(t.OnvifKey(), COnvifPtzWorkers::EJob::Move,
                   [info = t.stOvf, u = t.strUser, p = t.strPsw, nCode, fPan, fTilt] {
                       // Zoom has one speed and takes it from the pan value; the tilt speed is not
                       // used for it.
                       if (nCode == OVF_PTZ_ZOOM_IN || nCode == OVF_PTZ_ZOOM_OUT)
                           OVF_PTZ_Zoom(&info, nCode, fPan, u.c_str(), p.c_str());
                       else
                           OVF_PTZ_ContinuousMove(&info, nCode, fPan, fTilt, u.c_str(), p.c_str());
                   });
}

// Pan-tilt and zoom have separate stop calls, hence separate tags: a waiting stop of one kind must
// not stand in for a stop of the other.
void CPTZDlg::OnvifStop(const STarget& t, bool bZoom)
{
    m_workers.Post(t.OnvifKey(), COnvifPtzWorkers::EJob::Stop, [info = t.stOvf, u = t.strUser, p = t.strPsw, bZoom] {
        if (bZoom)
            OVF_PTZ_StopZoom(&info, u.c_str(), p.c_str());
        else
            OVF_PTZ_StopMove(&info, u.c_str(), p.c_str());
    }, bZoom ? 2 : 1);
}

// The caller's record serves only to name the device. Address and login are copied from the list
// under the lock, and nothing is asked when the record is no longer there.
void CPTZDlg::GetOnvifPresets(const _DEV_INFO& dev)
{
    AttachPosters();
    STarget t;
    {
        std::lock_guard lock(g_csDevInfo);
        for (const _DEV_INFO& d : g_lstDevInfo) {
            if (d.DevId == dev.DevId && d.DevName == dev.DevName) {
                t.strDevId = d.DevId;
                t.strDevName = d.DevName;
                t.stOvf = d.stOvfDevInfo;
                t.strUser = d.LoginName;
                t.strPsw = d.LoginPsw;
                t.bDevice = true;
            }
        }
    }
    if (!t.bDevice)
        return;
    // The same key as SelectedTarget would give, since event() compares the two before it shows
    // the list.
    const std::string strKey = t.OnvifKey();
    m_workers.Post(strKey, COnvifPtzWorkers::EJob::Query,
                   [this, info = t.stOvf, u = t.strUser, p = t.strPsw, strKey] {
                       // The panel is registered; a post to it after it went
                       // is dropped.
                       PostToWindow(this, WM_PTZ_ONVIF_PRESETS, ReadOnvifPresets(info, u, p, strKey));
                   });
}

// ---------------------------------------------------------------- press and release

int CPTZDlg::OnMousePTZ(int bDown, const QPoint& ptGlobal)
{
    ASSERT_UI_THREAD();
    const ptz::SPtzButton* pHit = nullptr;
    for (const ptz::SPtzButton& b : ptz::PtzButtonTable()) {
        auto* pBtn = findChild<QWidget*>(QString::number(b.nId));
        if (pBtn && pBtn->isVisible() && QRect(pBtn->mapToGlobal(QPoint(0, 0)), pBtn->size()).contains(ptGlobal)) {
            pHit = &b;
            break;
        }
    }
    if (!bDown) {
        // The release always ends the press that runs, wherever it lands.
        if (m_pPressed) {
            Release(*m_pPressed, Speed(m_pPanSpeed), Speed(m_pTiltSpeed));
            return 0;
        }
        return pHit ? 0 : -1;
    }
    if (!pHit)
        return -1;
    if (m_pPressed) // a second press before the release: the first ends
        Release(*m_pPressed, Speed(m_pPanSpeed), Speed(m_pTiltSpeed));
    Press(*pHit, Speed(m_pPanSpeed), Speed(m_pTiltSpeed));
    return 0;
}

// Starts a movement or toggles the automatic one. The auto button is not recorded as pressed, so
// letting go of it leaves the movement running and its next press ends it. Every other button is
// recorded with a copy of its target before its command goes out.
void CPTZDlg::Press(const ptz::SPtzButton& b, int nPan, int nTilt)
{
    const STarget t = SelectedTarget();
    if (!t.bDevice && !t.bPlatform)
        return;
    const bool bAuto = b.eForm == ptz::EPtzForm::Auto;

    // ONVIF device: moves and zoom by ONVIF; iris and focus by command text.
    if (t.bDevice && t.nOnvif && b.nOnvif >= 0) {
        if (bAuto) {
            if (DeviceAuto(t) == 0) {
                OnvifMove(t, ptz::ONVIF_AUTO_DIRECTION, float(nPan) / 10.0f, float(nTilt) / 10.0f);
                DeviceAuto(t, 1);
            } else {
                OnvifStop(t, false);
                DeviceAuto(t, 0);
            }
            return;
        }
        OnvifMove(t, b.nOnvif, float(nPan) / 10.0f, float(nTilt) / 10.0f);
        m_bMoving = 1;
        m_pPressed = &b;
        // A copy, so the release still finds the device after another pane was selected or the
        // list changed.
        m_pressTarget = t;
        m_nPressPan = nPan;
        m_nPressTilt = nTilt;
        // Timer id 0 stands for none; the check keeps a second timer from starting while one runs.
        if (!m_nPaneTimer)
            m_nPaneTimer = startTimer(PANE_CHECK_MS);
        return;
    }

    bool bAutoRunning = false;
    if (bAuto) {
        if (t.bDevice) {
            // The old state decides what is sent and the flag is flipped at once. First press:
            // flag 0, so "auto" goes out and the flag becomes 1; second press: flag 1, so "stop"
            // goes out and it returns to 0. A platform channel has no device record, so its flag
            // is kept on the pane.
            bAutoRunning = DeviceAuto(t) != 0;
            DeviceAuto(t, bAutoRunning ? 0 : 1);
        } else if (t.pWnd) {
            bAutoRunning = t.pWnd->m_nPlatformPtzAuto != 0;
            t.pWnd->m_nPlatformPtzAuto = bAutoRunning ? 0 : 1;
        }
    }
    std::string strText;
    const std::string strWord = bAuto ? (bAutoRunning ? "stop" : "auto") : b.pszLibWord;
    if (m_hPtzDllInst)
        strText = LibraryText(t.nPtzAddr, strWord, nPan, nTilt, "CPTZDlg::OnMousePTZ");
    else
        strText = ptz::PressText(b, nPan, nTilt, bAutoRunning);
    if (bAuto)
        WriteLog(LOG_TRACE, "Action: PTZ %s, %s", strWord.c_str(), strText.c_str());
    else
        WriteLog(LOG_TRACE, "%s%s", b.pszPressLog, strText.c_str());
    // Set for auto too, without a recorded button; StopMousePTZ recognises a running auto movement
    // by that.
    m_bMoving = 1;
    if (!bAuto) {
        m_pPressed = &b;
        m_pressTarget = t;
        m_nPressPan = nPan;
        m_nPressTilt = nTilt;
        if (!m_nPaneTimer)
            m_nPaneTimer = startTimer(PANE_CHECK_MS);
    }
    if (strText.empty())
        return; // the protocol library made no text: nothing goes out
    if (t.bDevice) {
        // The notice is for an ONVIF device whose button has to go as command text, when that text
        // could not be delivered.
        if (CVideoWnd::PtzActionOn(t.strDevId, t.strDevName, strText) != 0 && t.nOnvif)
            ShowMsg(IDS_NO_COMMAND_PATH);
    } else if (t.pWnd && !t.bPlatform)
        t.pWnd->PtzAction(strText); // refused: the pane shows no local device
    if (t.bPlatform && t.pMgr)
        t.pMgr->PlatformPtzDirection(bAuto && bAutoRunning ? ptz::PLATFORM_STOP : b.nPlatform, nPan, nTilt);
    // This press ended the automatic movement, so there is nothing left for StopMousePTZ to stop.
    if (bAuto && bAutoRunning)
        m_bMoving = 0;
}

void CPTZDlg::Release(const ptz::SPtzButton& b, int nPan, int nTilt)
{
    // Copied before the member is reset below. The press is cleared before anything is sent, so a
    // StopMousePTZ that follows finds m_bMoving at 0 and sends no second stop.
    const STarget t = m_pressTarget;
    m_pPressed = nullptr;
    m_pressTarget = STarget();
    m_bMoving = 0;
    if (m_nPaneTimer) {
        killTimer(m_nPaneTimer);
        m_nPaneTimer = 0;
    }
    if (b.eForm == ptz::EPtzForm::Auto)
        return;
    if (t.bDevice && t.nOnvif && b.nOnvif >= 0) {
        // The stop must be of the same kind as the move: a zoom button needs the zoom stop, the
        // others the pan-tilt stop.
        OnvifStop(t, b.nOnvif == OVF_PTZ_ZOOM_IN || b.nOnvif == OVF_PTZ_ZOOM_OUT);
        return;
    }
    std::string strText = m_hPtzDllInst ? LibraryText(t.nPtzAddr, "stop", nPan, nTilt, "CPTZDlg::OnMousePTZ")
                                        : ptz::ReleaseText(b);
    WriteLog(LOG_TRACE, "%s%s", b.pszReleaseLog, strText.c_str());
    if (!strText.empty()) {
        if (t.bDevice)
            CVideoWnd::PtzActionOn(t.strDevId, t.strDevName, strText);
        else if (t.pWnd && !t.bPlatform)
            t.pWnd->PtzAction(strText);
    }
    // The stop goes to the pane the press went to, even when another pane
    // is selected by now.
    if (t.bPlatform && t.pWnd)
        PlatformPaneHost().PlatformPtzDirection(*t.pWnd, ptz::PLATFORM_STOP, nPan, nTilt);
}

// Sends a stop that does not come from letting go of the button, with speeds of 0. Without a
// button, or with one that has no ONVIF code, the stop goes as command text; a platform channel
// gets its stop through the pane host.
void CPTZDlg::SendStop(const STarget& t, const ptz::SPtzButton* pButton)
{
    if (t.bDevice && t.nOnvif && pButton && pButton->nOnvif >= 0) {
        OnvifStop(t, pButton->nOnvif == OVF_PTZ_ZOOM_IN || pButton->nOnvif == OVF_PTZ_ZOOM_OUT);
        return;
    }
    const std::string strText = m_hPtzDllInst ? LibraryText(t.nPtzAddr, "stop", 0, 0, "CPTZDlg::OnMousePTZ")
                                              : ptz::Form6();
    if (t.bDevice)
        CVideoWnd::PtzActionOn(t.strDevId, t.strDevName, strText);
    else if (t.pWnd && !t.bPlatform)
        t.pWnd->PtzAction(strText);
    if (t.bPlatform && t.pWnd)
        PlatformPaneHost().PlatformPtzDirection(*t.pWnd, ptz::PLATFORM_STOP, 0, 0);
}

// Ends whatever runs when no release can be counted on: on Esc, on hiding, on losing the active
// window, on a change of pane and in the destructor. It can be called at any time, since it
// returns at once when nothing moves.
void CPTZDlg::StopMousePTZ()
{
    if (!m_bMoving)
        return;
    // The device the press went to; without a recorded press (auto
    // started), the selected pane's device or platform channel.
    const STarget t = m_pPressed ? m_pressTarget : SelectedTarget();
    const ptz::SPtzButton* pButton = m_pPressed;
    m_pPressed = nullptr;
    m_pressTarget = STarget();
    m_bMoving = 0;
    if (m_nPaneTimer) {
        killTimer(m_nPaneTimer);
        m_nPaneTimer = 0;
    }
    if (!t.bDevice && !t.bPlatform)
        return;
    if (!pButton) {
        // The auto movement was what ran: its toggle starts again.
        if (t.bDevice)
            DeviceAuto(t, 0);
        else if (t.pWnd)
            t.pWnd->m_nPlatformPtzAuto = 0;
    }
    SendStop(t, pButton);
}

void CPTZDlg::timerEvent(QTimerEvent* pEvent)
{
    if (pEvent->timerId() == m_nPaneTimer)
        OnSelectedPaneChanged();
    QDialog::timerEvent(pEvent);
}

void CPTZDlg::OnSelectedPaneChanged()
{
    if (!m_bMoving || !m_pPressed)
        return;
    const STarget t = SelectedTarget();
    // The pane alone is not enough, because the same pane can show another device by now. A device
    // removed from the list makes bDevice false and so counts as a change too; the stop then uses
    // the copy taken at the press.
    const bool bSame = t.pWnd == m_pressTarget.pWnd && t.bDevice == m_pressTarget.bDevice &&
                       t.bPlatform == m_pressTarget.bPlatform && t.strDevId == m_pressTarget.strDevId &&
                       t.strDevName == m_pressTarget.strDevName;
    if (!bSame) {
        WriteLog(LOG_TRACE, "CPTZDlg: the selected pane changed during a move, stop sent.");
        StopMousePTZ();
    }
}

// ---------------------------------------------------------------- call and advanced rows

int CPTZDlg::CheckPresetString(const std::string& strText) const
{
    std::vector<std::string> vecListed;
    for (int i = 0; i < m_pDeleteList->count(); ++i)
        vecListed.push_back(m_pDeleteList->itemText(i).toStdString());
    return ptz::CheckPresetString(strText, vecListed, m_hPtzDllInst != nullptr);
}

void CPTZDlg::OnBnClickedBtnCallPreset()
{
    const std::string strText = Cut(m_pCallList->currentText().toStdString(), 260);
    if (strText.empty())
        return;
    const STarget t = SelectedTarget();
    // A platform channel is served completely in this branch; the device path below is not reached
    // for it.
    if (t.bPlatform && t.pWnd) {
        // The platform receives only texts of the preset grammar.
        if (!ptz::IsPresetItem(strText)) {
            ShowMsg(384);
            return;
        }
        PtzPlatformHost().PlatformPtzPreset(*t.pWnd, ptz::PLATFORM_PRESET_CALL, strText);
        m_nLastCallIndex = m_pCallList->currentIndex();
        return;
    }
    std::string strCmd;
    const int nCheck = CheckPresetString(strText);
    if (nCheck == 0) {
        // A value of 0 is refused with a message of its own, before any command text is made.
        const int nValue = ptz::PresetValue(strText);
        if (nValue == 0) {
            ShowMsg(388);
            return;
        }
        strCmd = m_hPtzDllInst ? LibraryText(t.nPtzAddr, "PreCall", 0, nValue, "CPTZDlg::OnMousePTZ")
                               : ptz::Form7(strText);
    } else if (nCheck == 2) {
        // Accepts 's', a digit from 0 to 7, one more character, then "act" or "stop". The length
        // is tested first because substr(3) throws on a text shorter than three characters. The
        // digit is passed on as a number: '3' - '0' is 3.
        const bool bOk = strText.size() >= 4 && strText[0] == 's' && strText[1] >= '0' && strText[1] <= '7' &&
                         (strText.substr(3) == "act" || strText.substr(3) == "stop");
        if (!bOk) {
            ShowMsg(384);
            return;
        }
        strCmd = LibraryText(t.nPtzAddr, strText.substr(3) == "act" ? "ActScan" : "StopScan", strText[1] - '0', 0,
                             "CPTZDlg::OnMousePTZ");
    } else {
        // Timed entries and malformed texts are no preset call.
        ShowMsg(384);
        return;
    }
    if (strCmd.empty())
        return;
    WriteLog(LOG_TRACE, "Action: call preset number, PtzCmd=%s", strCmd.c_str());
    if (t.bDevice)
        CVideoWnd::PtzActionOn(t.strDevId, t.strDevName, strCmd);
    else if (t.pWnd)
        t.pWnd->PtzAction(strCmd);
    // Kept so FillCombos can select the same row again after the next answer refills the list.
    m_nLastCallIndex = m_pCallList->currentIndex();
}

void CPTZDlg::OnBnClickedBtnAdvancePtz()
{
    const STarget t = SelectedTarget();
    const int nIndex = m_pAdvance->currentIndex();
    std::string strCmd;
    // These two entries take their text from the library while one is loaded; without it they go
    // through the range tests below.
    if ((nIndex == 27 || nIndex == 28) && m_hPtzDllInst) {
        strCmd = LibraryText(t.nPtzAddr, ptz::AdvancedLibWord(nIndex), 0, 0, "CPTZDlg::OnBnClickedBtnAdvancePtz()");
    } else if (nIndex >= 0 && nIndex < ptz::ADVANCED_STANDARD) {
        strCmd = ptz::AdvancedText(nIndex);
    } else if (nIndex >= ptz::ADVANCED_STANDARD && nIndex < ptz::ADVANCED_ALL) {
        // The protocol entries have no built-in text, so without a library nothing can be sent for
        // them.
        if (!m_hPtzDllInst) {
            WriteLog(LOG_TRACE, "CPTZDlg::OnBnClickedBtnAdvancePtz(): g_pMainDlg->m_hPtzDllInst address is null.");
            return;
        }
        strCmd = LibraryText(t.nPtzAddr, ptz::AdvancedLibWord(nIndex), 0, 0, "CPTZDlg::OnBnClickedBtnAdvancePtz()");
    }
    // Ends the call for the platform as well, so an entry without text is not reported there.
    if (strCmd.empty())
        return;
    WriteLog(LOG_TRACE, "Action: advance ptz, PtzCmd=%s", strCmd.c_str());
    if (t.bDevice)
        CVideoWnd::PtzActionOn(t.strDevId, t.strDevName, strCmd);
    else if (t.pWnd)
        t.pWnd->PtzAction(strCmd);
    // The platform counts the entries from 1: row 0 is sent as 1.
    if (t.pMgr)
        t.pMgr->PlatformPtzAdvance(nIndex + 1);
}

// ---------------------------------------------------------------- answers

void CPTZDlg::FillCombos(const std::vector<std::string>& vecItems)
{
    m_pCallList->clear();
    m_pDeleteList->clear();
    for (const std::string& s : vecItems) {
        // Items with '#' are not offered for calling. They stay in the delete list, which
        // CheckPresetString uses as the full list.
        if (s.find('#') == std::string::npos)
            m_pCallList->addItem(QString::fromStdString(s));
        m_pDeleteList->addItem(QString::fromStdString(s));
    }
    // A remembered row beyond the new list is not selected: row 4 with three items left gives -1,
    // no selection.
    m_pCallList->setCurrentIndex(m_nLastCallIndex >= 0 && m_nLastCallIndex < m_pCallList->count() ? m_nLastCallIndex
                                                                                                  : -1);
    m_pDeleteList->setCurrentIndex(m_pDeleteList->count() > 0 ? 0 : -1);
}

// Takes over a device's or the platform's preset answer: it fills the four lists, then the combos
// and task pages, and passes a device's list on to the platform. An answer that cannot be parsed
// stops at the first test and leaves combos and pages as they are.
void CPTZDlg::OnPtzResponse(const CPtzResponseMsg& msg)
{
    WriteLog(LOG_TRACE, "CPTZDlg: recv ptz response,begin parse...");
    if (ptz::ParsePtzResponse(msg.strText.c_str(), m_lstPreset, m_lstHomingTask, m_lstOrbitTask, m_lstScanTask) != 0)
        return;
    // One parse for the lists and the combos.
    std::vector<std::string> vecItems;
    ptz::ResponseItems(msg.strText.c_str(), vecItems);
    FillCombos(vecItems);
    RefillPages();

    if (msg.lTravikId == 0 && msg.strDevId.empty())
        return; // the platform's own list
    // The list as it was kept (only items of the grammar) goes to the
    // platform for every record the identity names.
    std::string strClean = std::to_string(vecItems.size()) + "^";
    for (const std::string& s : vecItems)
        strClean += s + "^";
    // Collected under the lock and sent after it, so the device list is not held during the
    // platform calls.
    std::vector<std::pair<std::string, int>> vecReports;
    const std::string strMac = MainWindow().LocalMac();
    {
        std::lock_guard lock(g_csDevInfo);
        for (const _DEV_INFO& d : g_lstDevInfo) {
            // A nonzero lTravikId decides alone; otherwise the device id does, and it may match
            // several records.
            const bool bMatch = msg.lTravikId != 0 ? d.lTravikId == msg.lTravikId : d.DevId == msg.strDevId;
            if (!bMatch)
                continue;
            // Only a video server's records carry a channel in their name; other devices report
            // channel 0.
            const int nChannel = d.DevType == DEV_TYPE_VIDEO_SERVER ? ChannelFromName(d.DevName) : 0;
            vecReports.emplace_back(Cut(strMac + ":" + d.IPAddr, 259), nChannel);
        }
    }
    for (const auto& [strKey, nChannel] : vecReports)
        WZ_RspInvitePreset(strKey.c_str(), 0, nChannel, strClean.c_str());
}

// Empties the rows of the panel only; the lists behind the task pages stay.
void CPTZDlg::ClearPresetList()
{
    m_pCallList->clear();
    m_pDeleteList->clear();
    m_pAddEdit->clear();
}

bool CPTZDlg::event(QEvent* pEvent)
{
    if (pEvent->type() == CPostedEvent::EventType()) {
        auto* p = static_cast<CPostedEvent*>(pEvent);
        if (p->Message() == WM_PTZ_RESPONSE) {
            if (const CPtzResponseMsg* pMsg = p->Payload<CPtzResponseMsg>())
                OnPtzResponse(*pMsg);
        } else if (p->Message() == WM_PTZ_ONVIF_PRESETS) {
            // The first element is the device key and the rest are names, so the list must not be
            // empty before front() is read and the names start at begin() + 1.
            const auto* pVec = p->Payload<std::vector<std::string>>();
            const STarget t = SelectedTarget();
            // Only while the pane still shows the device that was asked.
            if (pVec && !pVec->empty() && t.bDevice && t.OnvifKey() == pVec->front()) {
                m_lstPreset.assign(pVec->begin() + 1, pVec->end());
                m_pPresetPage->SetPresetList(m_lstPreset);
            }
        }
        return true;
    }
    return QDialog::event(pEvent);
}

// ---------------------------------------------------------------- input and showing

bool CPTZDlg::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    switch (pEvent->type()) {
    case QEvent::MouseButtonPress:
    // Qt reports the second press of a quick pair as a double click and not as a press, so without
    // this case fast tapping would lose every other movement.
    case QEvent::MouseButtonDblClick: {
        auto* pMouse = static_cast<QMouseEvent*>(pEvent);
        if (pMouse->button() == Qt::LeftButton) {
            WriteLog(LOG_TRACE, "PTZDlg: Left button down...");
            OnMousePTZ(1, pMouse->globalPosition().toPoint());
        }
        break;
    }
    case QEvent::MouseButtonRelease: {
        auto* pMouse = static_cast<QMouseEvent*>(pEvent);
        if (pMouse->button() == Qt::LeftButton) {
            WriteLog(LOG_TRACE, "PTZDlg: Left button up...");
            OnMousePTZ(0, pMouse->globalPosition().toPoint());
        }
        break;
    }
    case QEvent::KeyPress: {
        const int nKey = static_cast<QKeyEvent*>(pEvent)->key();
        if (nKey == Qt::Key_Escape || nKey == Qt::Key_Return || nKey == Qt::Key_Enter) {
            // Never closed or confirmed by the keyboard; Esc ends a move.
            if (nKey == Qt::Key_Escape)
                StopMousePTZ();
            // Swallowed here, so a combo or edit field does not see these keys either.
            return true;
        }
        break;
    }
    default:
        break;
    }
    // Mouse events go on to their widget, so the buttons still draw their pressed state and emit
    // clicked.
    return QDialog::eventFilter(pWatched, pEvent);
}

// The filter watches the children but not the dialog itself, so keys that arrive here need the
// same treatment.
void CPTZDlg::keyPressEvent(QKeyEvent* pEvent)
{
    const int nKey = pEvent->key();
    if (nKey == Qt::Key_Escape || nKey == Qt::Key_Return || nKey == Qt::Key_Enter) {
        if (nKey == Qt::Key_Escape)
            StopMousePTZ();
        pEvent->accept();
        return;
    }
    QDialog::keyPressEvent(pEvent);
}

void CPTZDlg::changeEvent(QEvent* pEvent)
{
    // Once another window is active the release may not arrive here, so the movement ends now.
    if (pEvent->type() == QEvent::ActivationChange && !isActiveWindow())
        StopMousePTZ();
    QDialog::changeEvent(pEvent);
}

void CPTZDlg::showEvent(QShowEvent* pEvent)
{
    AttachPosters();
    // A spontaneous show comes from the window system, such as restoring a minimised window, and
    // does not set the flag itself.
    if (!pEvent->spontaneous())
        m_bShowTop = 1;
    if (m_bShowTop && parentWidget()) {
        const QRect rcOwner(parentWidget()->mapToGlobal(QPoint(0, 0)), parentWidget()->size());
        // Puts the panel's centre on the parent's centre: at 640 by 275 the corner lies 320 left
        // of it and 137 above.
        move(rcOwner.center() - QPoint(width() / 2, height() / 2));
        raise();
    }
    QDialog::showEvent(pEvent);
}

void CPTZDlg::hideEvent(QHideEvent* pEvent)
{
    // Every way of hiding passes here, including reject(), so a movement does not outlast the
    // visible panel.
    StopMousePTZ();
    QDialog::hideEvent(pEvent);
}

// Hides the panel without ending it as a dialog, so its lists and selections are still there at
// the next show. With the flag at 0, a show by the window system does not centre it again.
void CPTZDlg::reject()
{
    m_bShowTop = 0;
    hide();
}

void CPTZDlg::paintEvent(QPaintEvent* pEvent)
{
    const QImage img(QString::fromStdString(GetModuleDir() + "Images/Ptzbk.png"));
    // Without the picture the plain background stays. It covers the button area, 225 wide and left
    // of the tabs at 243; of its height of 300, what exceeds the window is cut off.
    if (!img.isNull()) {
        QPainter painter(this);
        painter.drawImage(QRect(0, 0, 225, 300), img);
    }
    QDialog::paintEvent(pEvent);
}
