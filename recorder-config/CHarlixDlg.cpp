/*
 * Runs the configuration window: it logs in to a recorder, keeps records for it and its channels,
 * and asks for a page's settings when its tree leaf is selected. Library callbacks copy their data
 * and post it to the window, and event() passes it to OnStatusEvent or OnAuxReply on the UI
 * thread. A reply is routed by its code, pushed into the shared queue and announced to its page,
 * which drains the queue. One request is pending at a time, described by the m_nReq fields and
 * watched by a retry and a time-out timer. DestroyWindow must silence the callbacks before it
 * deletes the pages.
 */
#include "recorder-config/CHarlixDlg.h"

#include "recorder-config/CConfigPage.h"
#include "recorder-config/CGeneralConfigDlg.h"
#include "recorder-config/CMaintainConfigDlg.h"
#include "recorder-config/CNetworkLanConfigDlg.h"
#include "recorder-config/CRecordSettingConfigDlg.h"
#include "recorder-config/CStorageDevConfigDlg.h"
#include "recorder-config/CSystemInfoConfigDlg.h"
#include "recorder-config/CTimeConfigDlg.h"
#include "recorder-config/CUserConfigDlg.h"
#include "recorder-config/ZoltConfigApp.h"
#include "recorder-config/ZoltStrings.h"
#include "recorder-config/ZoltTrace.h"
#include "sdk/pondel/PondelNet.h"

#include "compat/UiThread.h"

#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QTreeWidget>

#include <chrono>
#include <cstdlib>

// Set by Create, not by the constructor, and cleared by the destructor if it still names that
// window.
CHarlixDlg* g_pHarlixDlg = nullptr;

namespace {

// The window whose callbacks the recorder library holds.
CHarlixDlg* s_pCallbackOwner = nullptr;

// The steady clock keeps a change of the system time from shortening or stretching a request's
// time-out.
int64_t NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Channel 3 of recorder X gets the key "X:Channel_03". The recorder itself is stored under the
// bare X, so one map holds both kinds.
std::string ChannelKey(const std::string& strIp, int nChannel)
{
    char sz[8];
    std::snprintf(sz, sizeof sz, "%02d", nChannel);
    return strIp + ":Channel_" + sz;
}

// The channel count of status 50: a plain decimal number, else -1.
int ParseChannelCount(const std::string& strText)
{
    // Nine digits give at most 999999999, which fits an int, so the loop below cannot overflow.
    if (strText.empty() || strText.size() > 9)
        return -1;
    int n = 0;
    for (char c : strText) {
        if (c < '0' || c > '9')
            return -1;
        // "16" becomes 0 * 10 + 1 = 1, then 1 * 10 + 6 = 16.
        n = n * 10 + (c - '0');
    }
    return n;
}

// The page message and target page of a routed reply code; false: dropped.
bool RouteOf(int nFullCode, int& nPage, unsigned& nMsg)
{
    if (ReplyCode(nFullCode) == 3501) { // a disk format's verdict, a failed one too
        nPage = PAGE_STORAGE;
        nMsg = WM_CFG_DISK_REPLY;
        return true;
    }
    // This switch sees the code with its failure mark, so a failed 3500 matches nothing here, nor
    // in the switch below, and ends as false.
    switch (nFullCode) { // exact codes first: their failed forms are dropped
    case 3500: nPage = PAGE_STORAGE; nMsg = WM_CFG_DISK_REPLY; return true;
    case 3020:
    case 3025: nPage = PAGE_MAINTAIN; nMsg = WM_CFG_MAINTAIN_REPLY; return true;
    default: break;
    }
    // Here the mark is masked off, so failed replies reach their page too and the page can report
    // them.
    switch (ReplyCode(nFullCode)) {
    case 2005:
    case 2025: nPage = PAGE_ETHERNET; nMsg = WM_CFG_LAN_REPLY; return true;
    case 2500:
    case 2520: nPage = PAGE_GENERAL; nMsg = WM_CFG_GENERAL_REPLY; return true;
    case 2505:
    case 2525: nPage = PAGE_TIME; nMsg = WM_CFG_TIME_REPLY; return true;
    case 2510:
    case 2530: nPage = PAGE_USERS; nMsg = WM_CFG_USER_REPLY; return true;
    case 3000: nPage = PAGE_SYSINFO; nMsg = WM_CFG_SYSINFO_REPLY; return true;
    case 3502:
    case 3503: nPage = PAGE_STORAGE; nMsg = WM_CFG_STORAGE_POLICY_REPLY; return true;
    case 3600:
    case 3601: nPage = PAGE_RECORD; nMsg = WM_CFG_RECORD_REPLY; return true;
    default: return false;
    }
}

} // namespace

// Makes the window ready for a login before any widget exists; the pages and the tree come with
// Create.
CHarlixDlg::CHarlixDlg()
    : QWidget(nullptr), m_timers(this, [this](unsigned nId) { OnTimer(nId); })
{
    setObjectName(QString::number(IDD));
    if (const char* psz = std::getenv("ZOLT_REQUEST_TICK_MS")) {
        // Text that is not a number reads as 0 and, like other values outside 10 to 60000, leaves
        // the tick at 1000 ms.
        const int n = std::atoi(psz);
        if (n >= 10 && n <= 60000)
            m_nTickMs = n;
    }
    // Done before the callbacks are set, since they post to this window from the library's
    // threads.
    RegisterPostTarget(this);
    IP_NET_DVR_Init();
    // Registered before any login: the channel events that follow a login
    // at once reach the window.
    IP_NET_DVR_SetStatusEventCallBack(&CHarlixDlg::SDKStatusEventCallback, this);
    IP_NET_DVR_SetAUXResponseCallBack(&CHarlixDlg::SDKAuxResponseCallback, this);
    // The callbacks belong to the window made last; DestroyWindow checks this so that an older
    // window does not unregister a newer one's.
    s_pCallbackOwner = this;
    IP_NET_DVR_SetAutoReconnect(0, 1);
}

CHarlixDlg::~CHarlixDlg()
{
    // Harmless after an explicit DestroyWindow: the handles are 0 and the pages and message box
    // null by then.
    DestroyWindow();
    if (g_pHarlixDlg == this)
        g_pHarlixDlg = nullptr;
}

// Tries the new login before it gives up the old one, so a failure leaves the current recorder,
// its records and its handle untouched. Status events that arrive meanwhile wait as posted
// messages and are handled after the new record is in the map.
int CHarlixDlg::LoginDevice(const char* pszAddress, int nPort, const char* pszUser, const char* pszPassword)
{
    ASSERT_UI_THREAD();
    const std::string strIp = pszAddress ? pszAddress : "";
    const std::string strUser = pszUser ? pszUser : "";
    const std::string strPassword = pszPassword ? pszPassword : "";
    ZoltTrace("LoginDevice " + strIp + ":" + std::to_string(nPort) + " user " + strUser + "\n");
    if (strIp.empty() || strIp.size() > CDevInfo::MAX_IP || strUser.size() > CDevInfo::MAX_USER ||
        strPassword.size() > CDevInfo::MAX_PASSWORD || nPort <= 0 || nPort > 65535) {
        ZoltTrace("LoginDevice: address, port, user or password out of range\n");
        return PONDEL_ERR_ARGUMENT;
    }
    const int nHandle = IP_NET_DVR_Login(strIp.c_str(), static_cast<unsigned short>(nPort), strUser.c_str(),
                                         strPassword.c_str(), nullptr);
    if (nHandle <= 0) {
        ZoltTrace("LoginDevice: failed " + std::to_string(nHandle) + "\n");
        // A handle of 0 carries no error code, so it is reported as PONDEL_ERR_REFUSED; negative
        // results pass through.
        return nHandle < 0 ? nHandle : PONDEL_ERR_REFUSED;
    }
    // The window shows one recorder: the one logged in before leaves.
    if (m_pCurDevInfo) {
        if (m_pCurDevInfo->nLoginHandle > 0)
            IP_NET_DVR_Logout(m_pCurDevInfo->nLoginHandle);
        // A copy is needed: ForgetRecorder destroys the record that holds this string while it
        // still builds channel keys from its argument.
        const std::string strOld = m_pCurDevInfo->szIp;
        m_pCurDevInfo = nullptr;
        ForgetRecorder(strOld);
    }
    // Clears what an earlier login left under this address, so the new record starts with no
    // channels and accepts the next status 50.
    ForgetRecorder(strIp);
    auto pInfo = std::make_unique<CDevInfo>();
    pInfo->szIp = strIp;
    pInfo->nPort = nPort;
    pInfo->szUser = strUser;
    pInfo->szPassword = strPassword;
    pInfo->nLoginHandle = nHandle;
    // The map owns the record; this plain pointer stays valid until the entry is erased or
    // replaced.
    m_pCurDevInfo = pInfo.get();
    m_mapDevInfo[strIp] = std::move(pInfo);
    m_nLoginHandle = nHandle;
    // The reply callback compares against this atomic copy, because it runs on another thread and
    // must not read m_nLoginHandle.
    m_nCallbackHandle = nHandle;
    return nHandle;
}

// Renews the login of an existing record with its stored address and account. The channel records
// keep their old handle until the next status 51 copies the new one to them.
int CHarlixDlg::Relogin(CDevInfo* pInfo)
{
    ASSERT_UI_THREAD();
    if (!pInfo)
        return -1;
    const int nHandle = IP_NET_DVR_Login(pInfo->szIp.c_str(), static_cast<unsigned short>(pInfo->nPort),
                                         pInfo->szUser.c_str(), pInfo->szPassword.c_str(), nullptr);
    if (nHandle <= 0) {
        pInfo->nLoginHandle = 0;
        return -2;
    }
    // The old session ends only once the new one stands, and not at all if the library returned
    // the same handle.
    if (m_nLoginHandle > 0 && m_nLoginHandle != nHandle)
        IP_NET_DVR_Logout(m_nLoginHandle);
    pInfo->nLoginHandle = nHandle;
    m_pCurDevInfo = pInfo;
    m_nLoginHandle = nHandle;
    m_nCallbackHandle = nHandle;
    return nHandle;
}

// Erases the recorder and every channel key it could have; keys that are absent do no harm.
// Pointers to these records dangle afterwards, so m_pCurDevInfo must be cleared first if it names
// one of them.
void CHarlixDlg::ForgetRecorder(const std::string& strIp)
{
    m_mapDevInfo.erase(strIp);
    for (int i = 0; i < MAX_CHANNELS; ++i)
        m_mapDevInfo.erase(ChannelKey(strIp, i));
}

CDevInfo* CHarlixDlg::FindDevice(int nHandle)
{
    // Channels carry their device's handle after status 51, so the kind must be checked too or a
    // channel could be returned.
    for (auto& [strKey, pInfo] : m_mapDevInfo)
        if (pInfo->nKind == 1 && pInfo->nLoginHandle == nHandle)
            return pInfo.get();
    return nullptr;
}

// Builds the pages and message box first and the tree selection last, because selecting a leaf
// immediately shows a page and sends its request. A second call changes nothing.
bool CHarlixDlg::Create(QWidget* pParent)
{
    ASSERT_UI_THREAD();
    if (m_bCreated)
        return true;
    setParent(pParent, Qt::Widget);
    resize(900, 610); // 600 x 375 dialog units
    g_pHarlixDlg = this;

    m_treePages = new QTreeWidget(this);
    m_treePages->setObjectName(QString::number(IDC_TREE));
    m_treePages->header()->hide();
    m_treePages->setRootIsDecorated(true);
    m_staticProgress = new QLabel(this);
    m_staticProgress->setObjectName(QString::number(IDC_PROGRESS));
    m_staticProgress->setAlignment(Qt::AlignCenter);
    m_staticProgress->hide();
    m_staticDesc = new QLabel(this);
    m_staticDesc->setObjectName(QString::number(IDC_DESC));
    m_staticDesc->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_staticDesc->setAlignment(Qt::AlignCenter);

    // The pages, then the message box.
    auto* pGeneral = new CGeneralConfigDlg(this);
    m_pPages[PAGE_GENERAL] = pGeneral;
    m_pPages[PAGE_USERS] = new CUserConfigDlg(this);
    m_pPages[PAGE_TIME] = new CTimeConfigDlg(this);
    m_pPages[PAGE_ETHERNET] = new CNetworkLanConfigDlg(this);
    m_pPages[PAGE_MAINTAIN] = new CMaintainConfigDlg(this);
    m_pPages[PAGE_SYSINFO] = new CSystemInfoConfigDlg(this);
    m_pPages[PAGE_STORAGE] = new CStorageDevConfigDlg(this);
    m_pPages[PAGE_RECORD] = new CRecordSettingConfigDlg(this);
    m_pMsgDlg = new CResMsgDlg(this, CResMsgDlg::EVariant::Plugin);
    m_pMsgDlg->hide();

    // The rectangles are given by two corners, both included. At 900 x 610 the right edge is 899
    // and the bottom 609, so the tree spans x 5 to 130 and the pages x 135 to 898, both y 15 to
    // 608.
    const QRect rc = rect();
    m_treePages->setGeometry(QRect(QPoint(rc.left() + 5, rc.top() + 15), QPoint(rc.left() + 130, rc.bottom() - 1)));
    m_treePages->show();
    m_staticDesc->setGeometry(QRect(QPoint(rc.left() + 145, rc.top() + 15), QPoint(rc.right() - 1, rc.top() + 40)));
    m_staticDesc->hide();
    for (CConfigPage* p : m_pPages) {
        if (!p)
            continue;
        p->setGeometry(QRect(QPoint(rc.left() + 135, rc.top() + 15), QPoint(rc.right() - 1, rc.bottom() - 1)));
        p->setVisible(p == pGeneral);
    }
    // No page is current yet, so the first selection has none to hide.
    m_nCurPage = -1;

    // The names are loaded before the first request, whose time-out message begins with the page
    // name.
    for (int i = 0; i < CONFIG_PAGE_COUNT; ++i)
        g_ConfigPages[i].strName = ZoltText(g_anPageNameIds[i]);

    // The tree: five groups and their leaves.
    struct SLeaf {
        unsigned nText;
        int nPage;
    };
    struct SGroup {
        unsigned nText;
        std::vector<SLeaf> vecLeaves;
    };
    const SGroup aGroups[] = {
        {1015, {{1031, PAGE_GENERAL}, {1032, PAGE_USERS}, {1033, PAGE_TIME}}},
        {1016, {{1041, PAGE_ETHERNET}}},
        {1018, {{1042, PAGE_RECORD}}},
        {1019, {{1051, PAGE_MAINTAIN}, {1052, PAGE_SYSINFO}}},
        {1020, {{1020, PAGE_STORAGE}}},
    };
    QTreeWidgetItem* pFirstLeaf = nullptr;
    for (const SGroup& g : aGroups) {
        auto* pGroup = new QTreeWidgetItem(m_treePages, QStringList(ZoltText(g.nText)));
        // Group 1015 gets 20 and group 1020 gets 25. OnTreeSelChanged returns for items with
        // children before it reads this role, so these are not taken for page numbers.
        pGroup->setData(0, Qt::UserRole, static_cast<int>(g.nText) - 995);
        for (const SLeaf& l : g.vecLeaves) {
            auto* pLeaf = new QTreeWidgetItem(pGroup, QStringList(ZoltText(l.nText)));
            pLeaf->setData(0, Qt::UserRole, l.nPage);
            if (!pFirstLeaf)
                pFirstLeaf = pLeaf;
        }
    }
    // Connected after the tree is filled, so the handler first runs for the selection made below.
    connect(m_treePages, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* pItem) { OnTreeSelChanged(pItem); });
    m_bCreated = true;
    // Without a login this shows message 1134 instead of sending a request.
    m_treePages->setCurrentItem(pFirstLeaf); // page 0, requested at once
    return true;
}

void CHarlixDlg::ShowAt(int left, int top, int right, int bottom)
{
    const int w = right - left;
    const int h = bottom - top;
    // A zero width or height keeps the present size.
    if (w != 0 && h != 0)
        setGeometry(left, top, w, h);
    // Inside a parent the given position is overridden by centring: 900 pixels in a parent of 1000
    // start at x = 50.
    if (QWidget* pParent = parentWidget())
        move((pParent->width() - width()) / 2, (pParent->height() - height()) / 2);
    show();
}

void CHarlixDlg::ResizeRecordPage(int nNarrow)
{
    // The slot is null before Create and after DestroyWindow; the resize is then skipped.
    if (auto* pRecord = static_cast<CRecordSettingConfigDlg*>(m_pPages[PAGE_RECORD]))
        pRecord->ResizeScheduleGrid(nNarrow);
}

void CHarlixDlg::OnTreeSelChanged(QTreeWidgetItem* pItem)
{
    if (!pItem)
        return;
    // A group only unfolds; the page shown before stays current and nothing is requested.
    if (pItem->childCount() > 0) {
        pItem->setExpanded(true);
        return;
    }
    if (m_nCurPage >= 0 && m_nCurPage < CONFIG_PAGE_COUNT && m_pPages[m_nCurPage])
        m_pPages[m_nCurPage]->hide();
    m_nCurPage = pItem->data(0, Qt::UserRole).toInt();
    if (m_nCurPage < 0 || m_nCurPage >= CONFIG_PAGE_COUNT)
        return;
    m_staticDesc->setText(ZoltText(g_anPageDescIds[m_nCurPage]));
    if (m_pPages[m_nCurPage])
        m_pPages[m_nCurPage]->show();
    switch (m_nCurPage) {
    case PAGE_GENERAL:
    case PAGE_USERS:
    case PAGE_TIME:
    case PAGE_ETHERNET:
    case PAGE_RECORD:
    case PAGE_MAINTAIN:
    case PAGE_SYSINFO:
    case PAGE_STORAGE: RequestPageConfig(m_nCurPage); break;
    default: break;
    }
    if (m_nCurPage == PAGE_RECORD && m_pPages[PAGE_RECORD])
        static_cast<CRecordSettingConfigDlg*>(m_pPages[PAGE_RECORD])->RefreshChannels();
}

// Chooses the library call by the page's get code. The caller must have checked nPage and set
// m_nReqHandle; first sends and retries both come through here, so a retry repeats the same kind
// of request on the same handle.
int CHarlixDlg::SendPageRequest(int nPage)
{
    const int nCode = g_ConfigPages[nPage].nGetCode;
    const int nHandle = m_nReqHandle;
    if (nCode == 3500) {
        const int rc = IP_NET_DVR_SystemControl(nHandle, 3500, 0, " ");
        // The second request follows only a first one that went out; after a failure the retry
        // timer runs this whole branch again. The pending code stays 3500 through both steps.
        if (rc == 0) {
            // The storage policy 50 ms after the disks, while the UI goes on;
            // not when the window has moved on to another request by then.
            QTimer::singleShot(50, this, [this, nHandle] {
                if (m_nReqCode == 3500 && m_nReqHandle == nHandle && m_nLoginHandle == nHandle)
                    IP_NET_DVR_GetDVRConfig(nHandle, 3502, 0, nullptr, 0, nullptr);
            });
        }
        return rc;
    }
    if (nCode == 3000 || nCode == 3020)
        return IP_NET_DVR_SystemControl(nHandle, nCode, 0, "RESPONSE_PARAM");
    return IP_NET_DVR_GetDVRConfig(nHandle, nCode, 0, nullptr, 0, nullptr);
}

// Replaces whatever request was pending with one for this page. The result of the first send
// decides whether the retry timer is needed; the time-out runs in either case.
void CHarlixDlg::RequestPageConfig(int nPage)
{
    ASSERT_UI_THREAD();
    if (nPage < 0 || nPage >= CONFIG_PAGE_COUNT)
        return;
    if (m_nLoginHandle <= 0) {
        m_pMsgDlg->ShowMessage(ZoltText(1134), 2);
        return;
    }
    // The earlier request's timers stop first, so the new request does not inherit its retries or
    // its deadline.
    KillRequestTimers();
    m_nReqPage = nPage;
    m_nReqCode = g_ConfigPages[nPage].nGetCode;
    m_nReqHandle = m_nLoginHandle;
    m_nRetryResult = SendPageRequest(nPage);
    // The answer is awaited for 15 ticks; a request the library could not
    // send is sent again every tick until it goes out.
    m_dwReqStart = NowMs();
    m_nReqElapsed = 0;
    m_timers.SetTimer(TIMER_CFG_REQUEST_TIMEOUT, m_nTickMs);
    // Retries do not move the start time, so a request that never goes out also ends with the
    // time-out.
    if (m_nRetryResult != 0)
        m_timers.SetTimer(TIMER_CFG_REQUEST_RETRY, m_nTickMs);
    ZoltTrace("RequestPageConfig " + std::to_string(nPage) + " code " + std::to_string(m_nReqCode) + ": " +
              std::to_string(m_nRetryResult) + "\n");
}

void CHarlixDlg::KillRequestTimers()
{
    m_timers.KillTimer(TIMER_CFG_REQUEST_RETRY);
    m_timers.KillTimer(TIMER_CFG_REQUEST_TIMEOUT);
}

void CHarlixDlg::OnTimer(unsigned nId)
{
    // Elapsed time is measured in whole ticks from the clock, not by counting timer events, so
    // delayed events do not lengthen the wait: 14200 ms at 1000 ms a tick is 14.
    m_nReqElapsed = static_cast<int>((NowMs() - m_dwReqStart) / m_nTickMs);
    if (nId == TIMER_CFG_REQUEST_RETRY) {
        // A retry belongs to the login it was started under; after a new login or a logout it
        // stops without sending.
        if (m_nReqPage < 0 || m_nReqHandle != m_nLoginHandle || m_nLoginHandle <= 0) {
            m_timers.KillTimer(TIMER_CFG_REQUEST_RETRY);
            return;
        }
        m_nRetryResult = SendPageRequest(m_nReqPage); // the same kind of request as the first
        if (m_nRetryResult == 0)
            m_timers.KillTimer(TIMER_CFG_REQUEST_RETRY); // sent: the time-out awaits the answer
        return;
    }
    // With 1000 ms ticks, an event at 13990 ms gives 13 and the wait goes on; the first event at
    // 14000 ms or later ends it.
    if (nId == TIMER_CFG_REQUEST_TIMEOUT && m_nReqElapsed >= REQUEST_TICKS - 1 &&
        NowMs() - m_dwReqStart >= int64_t(REQUEST_TICKS - 1) * m_nTickMs) {
        // Both timers stop, so a request that is still unsent is given up along with the wait.
        KillRequestTimers();
        const int nPage = m_nReqPage >= 0 ? m_nReqPage : m_nCurPage;
        m_nReqElapsed = 0;
        ZoltTrace("RequestPageConfig " + std::to_string(nPage) + ": no answer\n");
        if (nPage >= 0 && nPage < CONFIG_PAGE_COUNT)
            m_pMsgDlg->ShowMessage(g_ConfigPages[nPage].strName + ZoltText(1130), 2);
    }
}

// Runs on a library thread and touches no window state. Unlike the reply callback it does not
// filter by handle, since events can arrive before the login has returned one.
int CHarlixDlg::SDKStatusEventCallback(int nHandle, int nType, const char* pData, void* pUser)
{
    auto* pDlg = static_cast<CHarlixDlg*>(pUser);
    _STATUS_EVENT_INFO info;
    info.nHandle = nHandle;
    info.nType = nType;
    size_t nLen = 0;
    // These four types carry binary records of fixed size; measuring them as text would cut them
    // at the first zero byte. Other types are text, read up to 2047 bytes.
    switch (nType) {
    case 23: nLen = 168; break;
    case 24: nLen = 536; break;
    case 25: nLen = 276; break;
    case 30: nLen = 1360; break;
    default: nLen = pData ? strnlen(pData, 2047) : 0; break;
    }
    // Null data leaves the string empty, whatever length was chosen.
    if (pData)
        info.data.assign(pData, nLen);
    return PostToWindow(pDlg, WM_CFG_STATUS_EVENT, std::move(info)) ? 0 : -1;
}

int CHarlixDlg::SDKAuxResponseCallback(int nHandle, int nCode, const char* pszXml, void* pUser)
{
    auto* pDlg = static_cast<CHarlixDlg*>(pUser);
    // Replies of another login are dropped before anything is allocated. OnAuxReply checks the
    // handle again, as the login may change while the message waits.
    if (nHandle != pDlg->m_nCallbackHandle.load())
        return 0;
    if (nCode == 3005 || nCode == 3010)
        return 0;
    auto pEvent = std::make_unique<CSDKEvent>();
    pEvent->nHandle = nHandle;
    pEvent->nCode = nCode;
    pEvent->strData = pszXml ? pszXml : "";
    // Ownership moves into the posted message and from there to OnAuxReply.
    PostToWindow(pDlg, WM_CFG_AUX_REPLY, std::move(pEvent));
    return 0;
}

bool CHarlixDlg::event(QEvent* pEvent)
{
    if (pEvent->type() == CPostedEvent::EventType()) {
        auto* pPosted = static_cast<CPostedEvent*>(pEvent);
        if (pPosted->Message() == WM_CFG_STATUS_EVENT) {
            if (auto* pInfo = pPosted->Payload<_STATUS_EVENT_INFO>())
                OnStatusEvent(*pInfo);
        } else if (pPosted->Message() == WM_CFG_AUX_REPLY) {
            // The payload is taken out, not just read, because the reply must outlive this event
            // in the queue.
            if (auto pReply = pPosted->TakePayload<std::unique_ptr<CSDKEvent>>())
                OnAuxReply(std::move(*pReply));
        }
        return true;
    }
    // Timer events that the map does not recognise go on to QWidget.
    if (pEvent->type() == QEvent::Timer && m_timers.HandleTimerEvent(static_cast<QTimerEvent*>(pEvent)))
        return true;
    return QWidget::event(pEvent);
}

// Passes a reply from the window to its page. The reply itself travels through the shared queue,
// while the posted message only tells the page to drain it. Replies with an old handle, an
// unrouted code or no page are freed on return.
void CHarlixDlg::OnAuxReply(std::unique_ptr<CSDKEvent> pEvent)
{
    if (!pEvent || pEvent->nHandle != m_nLoginHandle)
        return;
    int nPage = -1;
    unsigned nMsg = 0;
    if (!RouteOf(pEvent->nCode, nPage, nMsg))
        return;
    CConfigPage* pPage = m_pPages[nPage];
    if (!pPage)
        return;
    // The maintenance page's upgrade check waits for the software version.
    if (nPage == PAGE_SYSINFO && !ReplyFailed(pEvent->nCode) && m_pPages[PAGE_MAINTAIN])
        static_cast<CMaintainConfigDlg*>(m_pPages[PAGE_MAINTAIN])->OnVersionReply(pEvent->strData);
    KillRequestTimers(); // an answer came: no retry, no time-out
    // Copied now, because the move below leaves pEvent null.
    const int nHandle = pEvent->nHandle;
    const int nCode = pEvent->nCode;
    // Pushed before the message is posted, so the page finds the reply when it drains.
    theApp.m_sdkEventQueue.Push(std::move(pEvent));
    PostToWindow(pPage, nMsg, static_cast<intptr_t>(nHandle), static_cast<intptr_t>(nCode));
}

void CHarlixDlg::OnStatusEvent(const _STATUS_EVENT_INFO& info)
{
    ASSERT_UI_THREAD();
    // The maintenance page hears of every status type, before the records below are changed.
    if (m_pPages[PAGE_MAINTAIN])
        static_cast<CMaintainConfigDlg*>(m_pPages[PAGE_MAINTAIN])->NotifyTransferStatus(info.nHandle, info.nType);
    switch (info.nType) {
    case 4:
    case 5:
        // The walk covers the whole map because channels share their device's handle. Type 4 sets
        // only the device to 1; type 5 sets the device and its channels to -1.
        for (auto& [strKey, pInfo] : m_mapDevInfo) {
            if (pInfo->nLoginHandle != info.nHandle)
                continue;
            // The device follows the login state; its channels go offline with
            // it and come back through their flags (status 51).
            if (pInfo->nKind == 1 || info.nType == 5)
                pInfo->nOnline = info.nType == 4 ? 1 : -1;
        }
        g_hEventLoginStatus.Set();
        break;
    case 14:
    case 15:
        // The transfer state is kept for the current recorder only; other handles are ignored.
        if (m_pCurDevInfo && m_pCurDevInfo->nLoginHandle == info.nHandle)
            m_pCurDevInfo->nTransferStatus = info.nType;
        break;
    case 28: g_hEventStopMedia.Set(); break;
    // Creates the channel records once per device record. A count of 4 makes channels 00 to 03 and
    // the flags "1111", then posts a status 51 to apply them.
    case 50: {
        CDevInfo* pDev = FindDevice(info.nHandle);
        if (!pDev || pDev->nChannelCount >= 1)
            break; // a device that has its channels keeps them
        int nCount = ParseChannelCount(info.data);
        if (nCount < 0) {
            ZoltTrace("status 50: not a channel count\n");
            break;
        }
        if (nCount > MAX_CHANNELS) {
            ZoltTrace("status 50: " + std::to_string(nCount) + " channels, " + std::to_string(MAX_CHANNELS) +
                      " kept\n");
            // 70 reported channels leave 63 records, numbered 0 to 62, the same range that
            // ForgetRecorder erases.
            nCount = MAX_CHANNELS;
        }
        pDev->nChannelCount = nCount;
        for (int i = 0; i < nCount; ++i) {
            auto pChannel = std::make_unique<CDevInfo>();
            pChannel->szIp = pDev->szIp;
            pChannel->nPort = pDev->nPort;
            pChannel->szUser = pDev->szUser;
            pChannel->szPassword = pDev->szPassword;
            // The channel's login handle stays 0 here; the status 51 posted below fills it in.
            pChannel->nKind = 2;
            pChannel->nChannelIndex = i;
            m_mapDevInfo[ChannelKey(pDev->szIp, i)] = std::move(pChannel);
        }
        pDev->szChannelOnline.assign(static_cast<size_t>(nCount), '1');
        pDev->nOnline = nCount > 0 ? 1 : 0;
        // Posting our own status 51 sends new channels through the same code as flags from the
        // recorder. With a count of 0 that event ends at its range check.
        _STATUS_EVENT_INFO flags;
        flags.nHandle = info.nHandle;
        flags.nType = 51;
        flags.data = pDev->szChannelOnline;
        PostToWindow(this, WM_CFG_STATUS_EVENT, std::move(flags));
        break;
    }
    case 51: {
        CDevInfo* pDev = FindDevice(info.nHandle);
        if (!pDev || pDev->nChannelCount < 1 || pDev->nChannelCount > MAX_CHANNELS)
            break;
        // Empty data keeps the stored flags, so the event then just applies them again; surplus
        // characters are cut off.
        if (!info.data.empty())
            pDev->szChannelOnline = info.data.substr(0, static_cast<size_t>(pDev->nChannelCount));
        for (int i = 0; i < pDev->nChannelCount; ++i) {
            auto it = m_mapDevInfo.find(ChannelKey(pDev->szIp, i));
            if (it == m_mapDevInfo.end())
                continue;
            // From here on the channels match their device's login and logout events by handle.
            it->second->nLoginHandle = pDev->nLoginHandle;
            // Flags shorter than the channel count mean offline for the rest: "101" with 4
            // channels puts 0 and 2 online, 1 and 3 offline.
            it->second->nOnline =
                static_cast<size_t>(i) < pDev->szChannelOnline.size() && pDev->szChannelOnline[i] == '1' ? 1 : 0;
        }
        g_hEventLoginStatus.Set();
        break;
    }
    default: break;
    }
}

// Takes the window down in dependency order: callbacks, login, timers, then the pages and the
// message box. Handles and pointers are reset on the way, so the destructor can run it again.
void CHarlixDlg::DestroyWindow()
{
    ASSERT_UI_THREAD();
    // No callback runs once these return: nothing reaches the pages after.
    if (s_pCallbackOwner == this) {
        IP_NET_DVR_SetAUXResponseCallBack(nullptr, nullptr);
        IP_NET_DVR_SetStatusEventCallBack(nullptr, nullptr);
        s_pCallbackOwner = nullptr;
    }
    if (m_pCurDevInfo && m_pCurDevInfo->nLoginHandle > 0)
        IP_NET_DVR_Logout(m_pCurDevInfo->nLoginHandle);
    if (m_pCurDevInfo)
        m_pCurDevInfo->nLoginHandle = 0;
    // With the handle at 0, replies already posted fail the check in OnAuxReply and are freed
    // there.
    m_nLoginHandle = 0;
    m_nCallbackHandle = 0;
    // OnTimer uses the message box, so the timers must end before it is deleted.
    m_timers.KillAll();
    // The loop takes each slot by reference so that it is really set to null; a status event still
    // waiting tests the maintenance slot before using it.
    for (CConfigPage*& p : m_pPages) {
        delete p;
        p = nullptr;
    }
    delete m_pMsgDlg;
    m_pMsgDlg = nullptr;
    hide();
}

void CHarlixDlg::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(230, 229, 227));
}
