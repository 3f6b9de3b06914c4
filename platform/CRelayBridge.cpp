// The relay bridge as a module, and its device-list side: the node's
// answer, the cascade check, the merge of an account's list, device states,
// lost accounts, alarms and the platform server logins.
#include "platform/CRelayBridge.h"

#include "compat/Clock.h"
#include "compat/Post.h"
#include "controls/CResMsgDlg.h"
#include "devices/tree/CDeviceListDlg.h"
#include "devices/conn/CRtspEvents.h"
#include "foundation/AlarmInfo.h"
#include "foundation/DevInfo.h"
#include "controls/StringTable.h"
#include "foundation/Log.h"
#include "foundation/LoginSession.h"
#include "foundation/Messages.h"
#include "foundation/RemoteDevInfoFile.h"
#include "foundation/UserInfo.h"
#include "platform/CPlatformStreamRender.h"
#include "platform/CVq2Login.h"
#include "platform/RelayRules.h"
#include "shell/MainWindowFace.h"
#include "video/CVideoManagerDlg.h"
#include "video/CVideoWnd.h"

#include <QObject>

#include <algorithm>
#include <cstring>
#include <sodium.h>

// Handles the client and node sides of the relay's device lists on the UI thread: OnMessage turns
// a posted message into a handler call, and the handlers work on the accounts in g_lstVssInfo and
// on m_mapLists, which owns one device list per login id. A finished login enters through
// OnVq2LoginResult, which asks for the list; OnWzDeviceList merges what arrives, and
// OnWzAccountLost takes the account out and queues it for a new login. After such a change
// RefreshTrees publishes a new user-id snapshot and then rebuilds the trees. The snapshot is what
// the relay library's thread reads in OnWzGetUserId, so it has to follow the lists. Payload blocks
// the library allocated are given back with WZ_Delete by the handler that receives them.
CRelayBridge* CRelayBridge::s_pInstance = nullptr;

namespace {
// The cast to unsigned char matters: toupper is undefined for negative values, which a signed char
// gives for bytes above 127. Works on its own copy of the text.
std::string Upper(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Equal texts, compared in a time that does not depend on where they
// differ.
bool SameSecret(const std::string& a, const std::string& b)
{
    // sodium_memcmp needs two blocks of one length, so unequal sizes end here. Two empty texts
    // count as different, so a user without a stored digest is not matched by an empty password.
    if (a.size() != b.size() || a.empty())
        return false;
    return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}
} // namespace

CRelayBridge::CRelayBridge() : m_pTimerHost(std::make_unique<QObject>())
{
    m_fnRetryClock = [] { return SteadyMs(); };
}

CRelayBridge::~CRelayBridge()
{
    Uninstall();
}

// Registers this object with the four faces and as the instance; Uninstall takes the same
// registrations back in reverse order.
void CRelayBridge::Install()
{
    s_pInstance = this;
    SetShellPlatform(this);
    SetDevPlatform(this);
    SetPlatformPaneHost(this);
    SetPtzPlatformHost(this);
}

void CRelayBridge::Uninstall()
{
    // Makes a second call harmless, such as the destructor's after an explicit Uninstall, and
    // keeps a bridge that is not the installed one from clearing another's registrations.
    if (s_pInstance != this)
        return;
    SetPtzPlatformHost(nullptr);
    SetPlatformPaneHost(nullptr);
    SetDevPlatform(nullptr);
    SetShellPlatform(nullptr);
    // The faces are withdrawn before this, so no pane or tree call made through them meets a
    // renderer that is being deleted.
    for (auto& [p, st] : m_mapPanes)
        DestroyPaneRenderer(*st);
    m_mapPanes.clear();
    s_pInstance = nullptr;
}

std::vector<CMessageRange> CRelayBridge::Messages() const
{
    std::vector<CMessageRange> v;
    // One range per message, with the same number as first and last. A message handled in
    // OnMessage has to be listed here too.
    for (unsigned n : {WM_WZ_ACCOUNT_LOST, WM_WZ_CHECK_CASCADE, WM_WZ_GET_DEVICE_LIST, WM_WZ_DEVICE_LIST,
                       WM_WZ_DEVICE_STATE, WM_WZ_ALARM, WM_WZ_REFRESH_DEVICE_LIST, WM_WZ_VIDEO_REQUEST,
                       WM_WZ_OPEN_VIDEO, WM_WZ_CLOSE_VIDEO, WM_WZ_PTZ_DIRECTION, WM_WZ_GET_PRESETS,
                       WM_WZ_PRESET_LIST, WM_WZ_PRESET_COMMAND, WM_WZ_PTZ_ADVANCE, WM_VQ2_LOGIN_OK,
                       WM_VQ2_LOGIN_FAILED})
        v.push_back({n, n});
    return v;
}

void CRelayBridge::OnMessage(CPostedEvent& ev)
{
    const intptr_t w = ev.WParam();
    // The narrowed value suits handlers that take a login id, session or state. Where LParam
    // carries a pointer, as for the cascade check and the alarm, the case reads ev.LParam() again
    // at full width, since an int would cut off a 64-bit pointer.
    const int l = static_cast<int>(ev.LParam());
    switch (ev.Message()) {
    case WM_WZ_ACCOUNT_LOST:
        OnWzAccountLost(l);
        break;
    case WM_WZ_CHECK_CASCADE: {
        const char* pszUser = reinterpret_cast<const char*>(w);
        const int nVerdict = OnWzCheckCascadeLogin(pszUser, reinterpret_cast<const char*>(ev.LParam()));
        // The verdict goes back under the user name the request came with: 0 accepts, 1 refuses. A
        // refusal is answered as well.
        WZ_AnswerCheckCascade(pszUser, nVerdict);
        break;
    }
    case WM_WZ_GET_DEVICE_LIST:
        OnWzGetDeviceList(l);
        break;
    case WM_WZ_DEVICE_LIST:
        OnWzDeviceList(reinterpret_cast<_WZ_DEVICE_LIST*>(w), l);
        break;
    case WM_WZ_DEVICE_STATE:
        OnWzDeviceState(reinterpret_cast<_WZ_DEVICE_STATE*>(w), l);
        break;
    case WM_WZ_ALARM:
        OnWzAlarm(reinterpret_cast<char*>(w), reinterpret_cast<_WZ_ALARM_INFO*>(ev.LParam()));
        break;
    case WM_WZ_REFRESH_DEVICE_LIST:
        OnWzRefreshDeviceList(l);
        break;
    case WM_WZ_VIDEO_REQUEST:
        OnWzVideoRequest(reinterpret_cast<_WZ_VIDEO_REQ*>(w), l);
        break;
    case WM_WZ_OPEN_VIDEO:
        OnWzOpenVideo(reinterpret_cast<_WZ_OPEN_VIDEO*>(w));
        break;
    case WM_WZ_CLOSE_VIDEO:
        OnWzCloseVideo(reinterpret_cast<_WZ_VIDEO_REQ*>(w), l);
        break;
    case WM_WZ_PTZ_DIRECTION:
        OnWzPtzDirection(reinterpret_cast<_WZ_PTZ_REQ*>(w));
        break;
    case WM_WZ_GET_PRESETS:
        OnWzGetPresets(reinterpret_cast<_WZ_PRESET_REQ*>(w));
        break;
    case WM_WZ_PRESET_LIST:
        OnWzPresetList(reinterpret_cast<_WZ_PRESET_REQ*>(w));
        break;
    case WM_WZ_PRESET_COMMAND:
        OnWzPresetCommand(reinterpret_cast<_WZ_PRESET_REQ*>(w));
        break;
    case WM_WZ_PTZ_ADVANCE:
        OnWzPtzAdvance(reinterpret_cast<_WZ_PTZ_ADVANCE_REQ*>(w));
        break;
    case WM_VQ2_LOGIN_OK:
        // TakePayload moves the account record out of the event, so the handler owns it and it is
        // freed on every return path.
        OnVq2LoginResult(ev.TakePayload<_VSS_INFO>(), l);
        break;
    case WM_VQ2_LOGIN_FAILED:
        OnVq2LoginFailed(ev.TakePayload<_VSS_INFO>());
        break;
    default:
        break;
    }
}

std::vector<EShellWorker> CRelayBridge::Workers() const
{
    return {EShellWorker::PlatformLogin, EShellWorker::RelayLoginRetry};
}

// Gives null for a kind that Workers does not name. The retry worker works on the bridge's own
// relogin queue, which the UI thread fills through AddRelogin.
std::unique_ptr<CThread> CRelayBridge::CreateWorker(EShellWorker eKind, QWidget* pMainWnd)
{
    if (eKind == EShellWorker::PlatformLogin)
        return std::make_unique<CVq2Login>(pMainWnd);
    if (eKind == EShellWorker::RelayLoginRetry)
        return std::make_unique<CRelayLoginRetry>(pMainWnd, m_relogin, m_fnRetryClock, m_nRetryPeriodMs);
    return nullptr;
}

void CRelayBridge::SetRetryClock(std::function<int64_t()> fnClock, int nPeriodMs)
{
    m_fnRetryClock = std::move(fnClock);
    m_nRetryPeriodMs = nPeriodMs;
}

std::vector<ECloseStep> CRelayBridge::CloseSteps() const
{
    return {ECloseStep::SaveRemoteDevInfo, ECloseStep::CloseRelaySessions, ECloseStep::LogoutPlatformAccounts};
}

// SaveRemoteDevInfo has to run before LogoutPlatformAccounts: it finds the device lists by login
// id, and the logout sets those ids to 0, after which nothing would be found to save.
void CRelayBridge::RunCloseStep(ECloseStep eStep, QWidget*)
{
    switch (eStep) {
    case ECloseStep::SaveRemoteDevInfo:
        SaveRemoteDevInfo();
        break;
    case ECloseStep::CloseRelaySessions:
        CloseAllRelaySessions();
        break;
    case ECloseStep::LogoutPlatformAccounts:
        // Renderers go first, while their accounts are still logged in, so the stream
        // registrations end before the sessions that carry them.
        for (auto& [p, st] : m_mapPanes)
            DestroyPaneRenderer(*st);
        m_mapPanes.clear();
        for (_VSS_INFO& v : g_lstVssInfo)
            if (v.nLoginId != 0) {
                WZ_LoginOut(v.nLoginId);
                // Marks the account as logged out; a repeated run of the step then skips it.
                v.nLoginId = 0;
            }
        break;
    default:
        break;
    }
}

// The bridge's own address travels as the callback's user pointer, so the bridge must outlive the
// registration that DetachMainWindow ends.
void CRelayBridge::AttachMainWindow(QWidget* pMainWnd)
{
    WZ_SetMsgWnd(pMainWnd);
    WZ_SetGetUserIdCallback(&CRelayBridge::OnWzGetUserId, this);
}

void CRelayBridge::DetachMainWindow(QWidget*)
{
    // The callback is withdrawn before the message window, in the reverse order of
    // AttachMainWindow.
    WZ_SetGetUserIdCallback(nullptr, nullptr);
    WZ_SetMsgWnd(nullptr);
}

std::string CRelayBridge::LocalMac() const
{
    return m_strLocalMac.empty() ? MainWindow().LocalMac() : m_strLocalMac;
}

// The returned pointer belongs to m_mapLists and dies when OnWzDeviceList replaces the list or
// EmptyAccountList erases it; do not keep it across either.
CPlatformDevList* CRelayBridge::ListOf(int nLoginId) const
{
    auto it = m_mapLists.find(nLoginId);
    return it == m_mapLists.end() ? nullptr : it->second.get();
}

// An id of 0 stands for an account without a session. Several records may hold it at once, so it
// is refused instead of matching the first of them.
_VSS_INFO* CRelayBridge::Account(int nLoginId)
{
    if (nLoginId == 0)
        return nullptr;
    for (_VSS_INFO& v : g_lstVssInfo)
        if (v.nLoginId == nLoginId)
            return &v;
    return nullptr;
}

void CRelayBridge::RefreshTrees()
{
    // The snapshot comes first, so the library's thread can already look up the new entries by the
    // time the trees show them.
    PublishUserIdSnapshot();
    DevPage().RefreshDevTrees();
}

std::vector<std::pair<std::string, int>> CRelayBridge::TopLevelMacs() const
{
    std::vector<std::pair<std::string, int>> v;
    for (const _VSS_INFO& a : g_lstVssInfo) {
        const CPlatformDevList* pList = ListOf(a.nLoginId);
        if (!pList)
            continue;
        // Entries below another entry are left out; the snapshot maps just the MAC of a top-level
        // entry to its account's login id.
        for (const _WZ_DEVICE_ITEM& e : pList->vecItems)
            if (e.nParent == 0)
                v.emplace_back(EntryField(e.szMac, sizeof e.szMac), a.nLoginId);
    }
    return v;
}

void CRelayBridge::PublishUserIdSnapshot()
{
    // The vector is built before the lock is taken, so the library's thread waits no longer than a
    // pointer swap. A reader that already holds the old vector goes on with it, as its shared_ptr
    // keeps it alive.
    auto p = std::make_shared<const std::vector<std::pair<std::string, int>>>(TopLevelMacs());
    std::lock_guard lock(m_mtxSnapshot);
    m_pSnapshot = std::move(p);
}

// ------------------------------------------------------------ node side
int CRelayBridge::OnWzCheckCascadeLogin(const char* pszUser, const char* pszPassword)
{
    // Trees never grow beyond two levels of nodes.
    for (const _VSS_INFO& a : g_lstVssInfo)
        if (const CPlatformDevList* pList = ListOf(a.nLoginId))
            for (const _WZ_DEVICE_ITEM& e : pList->vecItems)
                if (e.nType == 3 && e.nParent == 0)
                    return 1;
    // A request without a name or password is refused, with the same answer as a wrong one.
    if (!pszUser || !pszPassword)
        return 1;
    // A cascading client logs in as one of the local users (its name in
    // any letter case and the digest of its password); the operator's own
    // session credential is not handed out for it.
    const std::string strUser = Upper(pszUser);
    // Both sides of the digest comparison are put in upper case, so the letter case of its text
    // does not decide the result.
    const std::string strPass = Upper(pszPassword);
    bool bOk = false;
    // The loop does not stop at a match, and the comparison stands left of the ||, so it is made
    // for each user of that name even after one has succeeded. Names that differ in letter case
    // alone count as the same user, and one matching digest among them is enough.
    for (const _USER_INFO& u : g_lstUserInfo)
        if (Upper(u.UserName) == strUser)
            bOk = SameSecret(Upper(StoredPasswordDigest(u)), strPass) || bOk;
    WriteLog(LOG_TRACE, "relay: cascade login of user %s %s", pszUser, bOk ? "accepted" : "refused");
    return bOk ? 0 : 1;
}

// An account whose list has not arrived yet still goes into the tree, with a null item pointer.
int CRelayBridge::OnWzGetDeviceList(int nSession)
{
    std::vector<CAccountTree> vecAcc;
    for (const _VSS_INFO& a : g_lstVssInfo) {
        const CPlatformDevList* pList = ListOf(a.nLoginId);
        vecAcc.push_back({a.DevName, a.IPAddr, pList ? &pList->vecItems : nullptr});
    }
    std::vector<_WZ_DEVICE_ITEM> items;
    {
        // The lock covers the building alone; the answer is sent after it is released, from the
        // copied items, so the library is not called with g_csDevInfo held.
        std::lock_guard lock(g_csDevInfo);
        items = BuildNodeDeviceList(g_lstDevInfo, vecAcc, LocalMac());
    }
    WZ_RspDeviceList(0, nSession, items.data(), static_cast<int>(items.size()));
    return 0;
}

bool CRelayBridge::IsKnownPlatformEntry(const std::string& strAddress, const std::string& strMac, int nExcludeLogin,
                                        bool bInner) const
{
    // Without both values an entry cannot be identified, so it counts as unknown and the merge
    // keeps it.
    if (strAddress.empty() || strMac.empty())
        return false;
    // An entry with this workstation's MAC is its own device coming back through a platform;
    // listing it would show the device twice.
    if (strMac == LocalMac())
        return true;
    // A device another account already lists is left out, so it stays with the account that
    // brought it first. Address and MAC must both agree, as one MAC can stand before several
    // device addresses.
    for (const auto& [nLogin, pList] : m_mapLists) {
        if (nLogin == nExcludeLogin)
            continue;
        for (const _WZ_DEVICE_ITEM& e : pList->vecItems)
            if (EntryField(e.szAddress, sizeof e.szAddress) == strAddress &&
                EntryField(e.szMac, sizeof e.szMac) == strMac)
                return true;
    }
    // For an account on the inner network the address alone is enough to recognise a device of the
    // local list. For other accounts an equal address in the local list does not filter the entry.
    if (bInner) {
        std::lock_guard lock(g_csDevInfo);
        for (const _DEV_INFO& d : g_lstDevInfo)
            if (d.IPAddr == strAddress)
                return true;
    }
    return false;
}

// Replaces the account's list with the delivered one, leaving out known entries and carrying over
// what the client itself tracks for entries that stay. If the account has gone in the meantime,
// nothing is merged, but the payload is still freed.
int CRelayBridge::OnWzDeviceList(_WZ_DEVICE_LIST* pPayload, int nLoginId)
{
    const bool bInner = WZ_IsInnerIp(nLoginId) != 0;
    _VSS_INFO* pAcc = Account(nLoginId);
    bool bNew = false;
    if (pAcc && pPayload) {
        // A negative count is treated as an empty list, which still replaces the old one.
        const int nCount = std::max(0, pPayload->nCount);
        auto pNew = std::make_unique<CPlatformDevList>();
        CPlatformDevList* pOld = ListOf(nLoginId);
        bNew = pOld == nullptr;
        for (int i = 0; i < nCount; ++i) {
            const _WZ_DEVICE_ITEM& it = pPayload->pItems[i];
            // The account's own list is excluded from the check; otherwise, on a second delivery,
            // each device would be found in the old list and dropped. On a first delivery there is
            // no such list, and 0 matches no key.
            if (IsKnownPlatformEntry(EntryField(it.szAddress, sizeof it.szAddress), EntryField(it.szMac, sizeof it.szMac),
                                     bNew ? 0 : nLoginId, bInner))
                continue;
            CPlatformDevList::CExtra x;
            _WZ_DEVICE_ITEM n = it;
            if (pOld)
                for (size_t k = 0; k < pOld->vecItems.size(); ++k)
                    if (SameListedDevice(pOld->vecItems[k], n)) {
                        // The delivered state is overwritten with the one tracked here, so a
                        // refresh does not make an entry that is being watched look idle. The
                        // renderer pointer moves along for the same reason.
                        n.nState = pOld->vecItems[k].nState;
                        x.pRender = pOld->vecExtra[k].pRender;
                        break;
                    }
            pNew->vecItems.push_back(n);
            pNew->vecExtra.push_back(x);
        }
        if (pOld) {
            // An entry with a renderer that is missing from the new list is no longer offered, so
            // its panes are stopped. For example, if the old list has watched devices A and B and
            // the new one has A, B is stopped and A plays on.
            for (size_t k = 0; k < pOld->vecItems.size(); ++k) {
                if (!pOld->vecExtra[k].pRender)
                    continue;
                const bool bKept = std::any_of(pNew->vecItems.begin(), pNew->vecItems.end(),
                                               [&](const _WZ_DEVICE_ITEM& n) { return SameListedDevice(pOld->vecItems[k], n); });
                if (!bKept)
                    StopVq2Watch(pOld->vecItems[k]);
            }
        }
        // The panes keep the pointer of their entry's renderer; the list
        // itself is replaced whole.
        pAcc->pDevList = pNew.get();
        // Deletes the old list, so pOld must not be used after this. The address stored in
        // pDevList stays right, because moving a unique_ptr does not move the list it owns.
        m_mapLists[nLoginId] = std::move(pNew);
    }
    if (pPayload) {
        // The item array goes first, as its pointer is read from the block freed next.
        WZ_Delete(pPayload->pItems, 2);
        WZ_Delete(pPayload, 1);
    }
    RefreshTrees();
    if (bNew && pAcc)
        WriteLog(LOG_TRACE, "relay: %s (%s)", LoadResString(1067).c_str(), pAcc->DevName.c_str());
    return 0;
}

int CRelayBridge::OnWzDeviceState(_WZ_DEVICE_STATE* pState, int nState)
{
    std::string strMac, strAddr;
    if (pState) {
        // The key is copied out and the payload freed at once, so the early returns below need no
        // cleanup.
        SplitDeviceKey(EntryField(pState->szKey, sizeof pState->szKey), strMac, strAddr);
        WZ_Delete(pState, 1);
    }
    if (MainWindow().IsClosing() || strMac.empty())
        return 0;
    for (auto& [nLogin, pList] : m_mapLists) {
        for (size_t i = 0; i < pList->vecItems.size(); ++i) {
            _WZ_DEVICE_ITEM& e = pList->vecItems[i];
            if (EntryField(e.szMac, sizeof e.szMac) != strMac || EntryField(e.szAddress, sizeof e.szAddress) != strAddr)
                continue;
            // Going offline matters to panes if the entry is in state 2 or 4, the same two states
            // that SaveRemoteDevInfo stores. Panes are matched by address and MAC, and the search
            // does not stop at the first one.
            if (nState == 0 && (e.nState == 2 || e.nState == 4)) {
                // Every pane that shows it, on every screen.
                for (CVideoManagerDlg* pMgr : Screens())
                    for (int n = 0; n < CVideoManagerDlg::WND_COUNT; ++n) {
                        CVideoWnd* pWnd = pMgr->Wnd(n);
                        const _WZ_DEVICE_ITEM* pShown = pWnd ? PaneEntry(pWnd) : nullptr;
                        if (pShown && EntryField(pShown->szMac, sizeof pShown->szMac) == strMac &&
                            EntryField(pShown->szAddress, sizeof pShown->szAddress) == strAddr)
                            StopPlatformWatch(pWnd);
                    }
            }
            // Set after the panes have stopped, because the next state is derived from the entry's
            // current one as well as from the reported one.
            e.nState = NextEntryState(e.nState, nState);
            RefreshTrees();
            return 0;
        }
    }
    return 0;
}

// Drops the account's device list together with the panes that show its channels. It needs
// v.nLoginId still set to find the list, and leaves the account record and its session alone;
// without a list it does nothing.
void CRelayBridge::EmptyAccountList(_VSS_INFO& v, bool bReportOffline)
{
    CPlatformDevList* pList = ListOf(v.nLoginId);
    if (!pList)
        return;
    // The panes of its channels forget them (the streams are gone with the
    // account); collected first, as the reset drops their entries.
    std::vector<CVideoWnd*> vecPanes;
    for (auto& [pWnd, st] : m_mapPanes) {
        if (!st->pWnd)
            continue;
        for (const _WZ_DEVICE_ITEM& e : pList->vecItems)
            if (EntryKey(e) == EntryKey(st->stPltChannel)) {
                // Destroys the renderer but leaves the map entry in place, as the loop is still
                // walking m_mapPanes. The break below keeps a pane from being collected twice.
                DestroyPaneRenderer(*st);
                vecPanes.push_back(st->pWnd);
                break;
            }
    }
    for (CVideoWnd* pWnd : vecPanes) {
        ResetPlatformWatchInfo(pWnd);
        pWnd->Surface()->update();
    }
    // Tells clients further down that the entries are gone. Type 1 is reported with channel 0;
    // type 0, and type 4 with a name beginning with "Channel", with the channel number taken from
    // the name. Other entries are not reported.
    if (bReportOffline)
        for (const _WZ_DEVICE_ITEM& e : pList->vecItems) {
            const std::string strKey = EntryKey(e);
            const std::string strName = EntryField(e.szName, sizeof e.szName);
            if (e.nType == 1)
                WZ_ReportDeviceState(strKey.c_str(), 0, 0);
            else if (e.nType == 0 || (e.nType == 4 && strName.rfind("Channel", 0) == 0))
                WZ_ReportDeviceState(strKey.c_str(), ChannelFromName(strName), 0);
        }
    // Cleared before the erase, which deletes the list it points to.
    v.pDevList = nullptr;
    m_mapLists.erase(v.nLoginId);
}

int CRelayBridge::OnWzAccountLost(int nLoginId)
{
    if (MainWindow().IsClosing())
        return 0;
    // Id 0 is excluded, since records without a session carry it and one of them would be removed
    // by mistake.
    auto it = std::find_if(g_lstVssInfo.begin(), g_lstVssInfo.end(),
                           [&](const _VSS_INFO& v) { return v.nLoginId == nLoginId && nLoginId != 0; });
    if (it == g_lstVssInfo.end())
        return 0;
    WriteLog(LOG_ERROR, "relay: platform account %s:%d lost, queued for a new login", it->IPAddr.c_str(), it->nPort);
    // The queueing, the emptying and the log text all read the record, so they have to come before
    // its erase.
    AddRelogin(&*it);
    EmptyAccountList(*it, true);
    std::string strText = LoadResString(1068);
    const size_t nPos = strText.find("%s");
    // The name is put in by hand instead of using the resource text as a format string; a text
    // without %s is logged as it stands.
    if (nPos != std::string::npos)
        strText.replace(nPos, 2, it->DevName);
    WriteLog(LOG_ERROR, "relay: %s", strText.c_str());
    g_lstVssInfo.erase(it);
    // EmptyAccountList has normally erased this key already; erasing a missing key does nothing.
    // The id comes from the parameter, because the iterator is no longer valid here.
    m_mapLists.erase(nLoginId);
    RefreshTrees();
    return 0;
}

int CRelayBridge::OnWzAlarm(char* pszKey, _WZ_ALARM_INFO* pAlarm)
{
    if (pszKey && pAlarm) {
        _ALARM_INFO a;
        a.year = pAlarm->nYear;
        a.month = pAlarm->nMonth;
        a.day = pAlarm->nDay;
        a.weekday = pAlarm->nWeekday;
        a.hour = pAlarm->nHour;
        a.minute = pAlarm->nMinute;
        a.second = pAlarm->nSecond;
        a.type = pAlarm->nType;
        a.value = pAlarm->nValue;
        a.reserved = pAlarm->nReserved;
        // Copies as many bytes as the target holds, so szInfo must be at least that long. The last
        // byte is then set to zero, which ends the text even when it fills the field.
        std::memcpy(a.info, pAlarm->szInfo, sizeof a.info);
        a.info[sizeof a.info - 1] = 0;
        const std::string strKey(pszKey);
        // The alarm list decides whether the entry flashes (alarm linkage).
        ShellAlarms().DisplayPlatformAlarm(strKey, &a);
    }
    // Each block is freed on its own test, so one is not leaked when the other is null and the
    // alarm is not shown.
    if (pszKey)
        WZ_Delete(pszKey, 1);
    if (pAlarm)
        WZ_Delete(pAlarm, 1);
    return 0;
}

int CRelayBridge::OnWzRefreshDeviceList(int nLoginId)
{
    // Only asks; a list that arrives is merged by OnWzDeviceList.
    WZ_InviteDeviceList(nLoginId);
    return 0;
}

// Runs on the relay library's thread, so it stays away from g_lstVssInfo and m_mapLists, which the
// UI thread changes without a lock. Returns the login id of the first snapshot entry with the
// key's MAC, or 0 for a bad key, an unknown MAC or a snapshot not yet published.
int CRelayBridge::OnWzGetUserId(const char* pszKey, int, int, void* pUser)
{
    auto* pThis = static_cast<CRelayBridge*>(pUser);
    if (!pThis || !pszKey)
        return 0;
    std::string strMac, strAddr;
    if (!SplitDeviceKey(pszKey, strMac, strAddr))
        return 0;
    std::shared_ptr<const std::vector<std::pair<std::string, int>>> p;
    std::string strLocal;
    {
        std::lock_guard lock(pThis->m_mtxSnapshot);
        // Copies the pointer alone under the lock; the search below runs without it on a vector
        // that is not modified after publishing.
        p = pThis->m_pSnapshot;
    }
    if (!p)
        return 0;
    for (const auto& [mac, nLogin] : *p)
        if (mac == strMac)
            return nLogin;
    return 0;
}

// Stops the pane that shows the entry, at most one per screen: the break leaves the pane loop and
// the search goes on with the next screen. It compares name and MAC, whereas OnWzDeviceState
// compares address and MAC.
int CRelayBridge::StopVq2Watch(const _WZ_DEVICE_ITEM& entry)
{
    WriteLog(LOG_TRACE, "CQuelvinDlg::StopVq2Watch(): Begin...");
    const std::string strName = EntryField(entry.szName, sizeof entry.szName);
    const std::string strMac = EntryField(entry.szMac, sizeof entry.szMac);
    for (CVideoManagerDlg* pMgr : Screens()) {
        for (int n = 0; n < CVideoManagerDlg::WND_COUNT; ++n) {
            CVideoWnd* pWnd = pMgr->Wnd(n);
            const _WZ_DEVICE_ITEM* p = pWnd && pWnd->m_bPltWatching ? PaneEntry(pWnd) : nullptr;
            if (p && EntryField(p->szName, sizeof p->szName) == strName && EntryField(p->szMac, sizeof p->szMac) == strMac) {
                StopPlatformWatch(pWnd);
                break;
            }
        }
    }
    WriteLog(LOG_TRACE, "CQuelvinDlg::StopVq2Watch(): End.");
    return 1;
}

std::vector<CVideoManagerDlg*> CRelayBridge::Screens() const
{
    std::vector<CVideoManagerDlg*> v;
    for (CVideoManagerDlg* p : CVideoManagerDlg::s_aScreens)
        if (p)
            v.push_back(p);
    return v;
}

// ------------------------------------------------------------- accounts
int CRelayBridge::OnVq2LoginResult(std::unique_ptr<_VSS_INFO> pInfo, int nFlag)
{
    if (nFlag == 1) {
        MainWindow().EndWorker(EShellWorker::PlatformLogin);
        return 0;
    }
    if (nFlag != 0 || !pInfo)
        return 0;
    if (MainWindow().IsClosing()) {
        WZ_LoginOut(pInfo->nLoginId);
        return 0;
    }
    // An account already kept (the device page logged it in meanwhile)
    // keeps its session.
    for (const _VSS_INFO& v : g_lstVssInfo)
        if (v.IPAddr == pInfo->IPAddr && v.nPort == pInfo->nPort && v.nLoginId != 0) {
            WZ_LoginOut(pInfo->nLoginId);
            return 0;
        }
    // The account is kept only if its list could be asked for, as without one it would have no
    // entries to show.
    if (WZ_InviteDeviceList(pInfo->nLoginId) == 1) {
        _VSS_INFO v = *pInfo;
        v.pDevList = nullptr;
        // Removes an older record of the same server, which can have no session at this point
        // since the check above would have returned. For example, a record with login id 0 gives
        // way to the new one with id 7, while one with the same address and another port stays.
        g_lstVssInfo.remove_if([&](const _VSS_INFO& o) { return o.IPAddr == v.IPAddr && o.nPort == v.nPort; });
        g_lstVssInfo.push_back(std::move(v));
        RefreshTrees();
    } else {
        // The session would stay open unused: it ends, and the account is
        // tried again later.
        WriteLog(LOG_ERROR, "relay: the device list of %s:%d could not be asked for, account queued",
                 pInfo->IPAddr.c_str(), pInfo->nPort);
        WZ_LoginOut(pInfo->nLoginId);
        AddRelogin(pInfo.get());
    }
    return 0;
}

int CRelayBridge::OnVq2LoginFailed(std::unique_ptr<_VSS_INFO> pInfo)
{
    if (!pInfo)
        return -1;
    AddRelogin(pInfo.get());
    return 0;
}

// Each saved record holds the five values by which InviteRemoteDevice finds an entry again: the
// platform's address and port, then the entry's address, MAC and name.
int CRelayBridge::SaveRemoteDevInfo()
{
    std::vector<SRemoteDevInfo> vec;
    for (const _VSS_INFO& a : g_lstVssInfo) {
        const CPlatformDevList* pList = ListOf(a.nLoginId);
        if (!pList)
            continue;
        for (const _WZ_DEVICE_ITEM& e : pList->vecItems)
            if (e.nState == 2 || e.nState == 4)
                vec.push_back({a.IPAddr, a.nPort, EntryField(e.szAddress, sizeof e.szAddress),
                               EntryField(e.szMac, sizeof e.szMac), EntryField(e.szName, sizeof e.szName)});
    }
    ::SaveRemoteDevInfo(vec);
    return 1;
}

void CRelayBridge::InviteRemoteDevice(const std::string& strParentIp, int nParentPort, const std::string& strMyIp,
                                      const std::string& strMac, const std::string& strDevName)
{
    for (const _VSS_INFO& a : g_lstVssInfo) {
        if (a.IPAddr != strParentIp || a.nPort != nParentPort)
            continue;
        const CPlatformDevList* pList = ListOf(a.nLoginId);
        // An account without a list is passed over, not treated as a failure, so another record
        // with the same address and port can still serve.
        if (!pList)
            continue;
        for (const _WZ_DEVICE_ITEM& e : pList->vecItems) {
            if (EntryField(e.szMac, sizeof e.szMac) != strMac || EntryField(e.szAddress, sizeof e.szAddress) != strMyIp ||
                EntryField(e.szName, sizeof e.szName) != strDevName)
                continue;
            // Invites from state 1 alone; in another state the entry is left as it is and the
            // search ends.
            if (e.nState != 1)
                return;
            int nStream = e.nMain;
            CVideoManagerDlg* pMain = CVideoManagerDlg::s_aScreens[0];
            const int nShown = pMain ? pMain->ShownWnds() : 0;
            // With automatic switching on and 1, 4 or 6 panes shown on the first screen, stream 1
            // replaces the entry's own nMain. With 9 panes, or without that screen, which counts
            // as 0, nMain is used. AutoSwitchStreamApplies tests the same rule, so change both
            // together.
            if ((nShown == 1 || nShown == 4 || nShown == 6) && g_nAutoSwitchStream)
                nStream = 1;
            WZ_InviteDeviceVideo(a.nLoginId, EntryKey(e).c_str(), nStream, PlatformChannelOf(e));
            return;
        }
    }
}

// Marks the first matching entry; the drawing is left to the ticks of FlashPlatformAlarms. A new
// alarm during a run sets the count back to 0, so the run starts over.
void CRelayBridge::StartPlatformAlarmFlash(const std::string& strMac, const std::string& strAddress)
{
    for (const _VSS_INFO& a : g_lstVssInfo) {
        CPlatformDevList* pList = ListOf(a.nLoginId);
        if (!pList)
            continue;
        for (size_t i = 0; i < pList->vecItems.size() && i < pList->vecExtra.size(); ++i) {
            const _WZ_DEVICE_ITEM& e = pList->vecItems[i];
            if (EntryField(e.szMac, sizeof e.szMac) != strMac ||
                EntryField(e.szAddress, sizeof e.szAddress) != strAddress)
                continue;
            pList->vecExtra[i].nAlarm = 1;
            pList->vecExtra[i].nBlink = 0;
            return;
        }
    }
}

void CRelayBridge::FlashPlatformAlarms()
{
    // Each flashing entry: ten phase changes, one a tick; the eleventh tick
    // puts its own picture back. Only its items are touched.
    for (auto& [n, pList] : m_mapLists) {
        for (size_t i = 0; i < pList->vecItems.size() && i < pList->vecExtra.size(); ++i) {
            CPlatformDevList::CExtra& x = pList->vecExtra[i];
            if (!x.nAlarm)
                continue;
            const _WZ_DEVICE_ITEM& e = pList->vecItems[i];
            const std::string strName = EntryField(e.szName, sizeof e.szName);
            const std::string strMac = EntryField(e.szMac, sizeof e.szMac);
            // The count goes from 0 to 10. Starting in phase 0, tick 1 shows the alarm picture,
            // tick 2 the entry's own, and so on to tick 10; tick 11 finds 10 here and ends the
            // run. The phase is reset explicitly, because a run restarted halfway may end in phase
            // 1.
            if (x.nBlink > 9) {
                x.nAlarm = 0;
                x.nBlink = 0;
                x.nBlinkState = 0;
                CDeviceListDlg::SetVssAlarmIcon(strName, strMac, false);
            } else {
                x.nBlinkState = x.nBlinkState ? 0 : 1;
                CDeviceListDlg::SetVssAlarmIcon(strName, strMac, x.nBlinkState != 0);
                ++x.nBlink;
            }
        }
    }
}

// ---------------------------------------------------- the device tree face
std::vector<CVssTreeAccount> CRelayBridge::VssAccounts() const
{
    std::vector<CVssTreeAccount> v;
    for (const _VSS_INFO& a : g_lstVssInfo) {
        const CPlatformDevList* pList = ListOf(a.nLoginId);
        v.push_back({a.nLoginId, a.DevName, pList ? &pList->vecItems : nullptr});
    }
    return v;
}

void CRelayBridge::StopPlatformPane(const _WZ_DEVICE_ITEM& e)
{
    StopVq2Watch(e);
}

void CRelayBridge::InviteDeviceVideo(int nLoginId, const std::string& strKey, int nStreamKind, int nChannel, bool bToExt)
{
    // A refused call leaves the target flag of an earlier invitation unchanged.
    if (nLoginId <= 0) {
        WriteLog(LOG_ERROR, "relay: no account serves %s, nothing invited", strKey.c_str());
        return;
    }
    // Set before the invitation goes out, so it is in place when the video opens. There is one
    // flag for the whole bridge, so a later invitation overwrites it.
    m_bInviteForExtScreen = bToExt;
    WZ_InviteDeviceVideo(nLoginId, strKey.c_str(), nStreamKind, nChannel);
}

bool CRelayBridge::AutoSwitchStreamApplies() const
{
    CVideoManagerDlg* pMain = CVideoManagerDlg::s_aScreens[0];
    const int nShown = pMain ? pMain->ShownWnds() : 0;
    return g_nAutoSwitchStream && (nShown == 1 || nShown == 4 || nShown == 6);
}

void CRelayBridge::NotifyDeviceListChanged()
{
    WZ_NotifyUpdateDeviceList();
}

// Builds the key as MAC, colon, device address. The channel is the current one for an NVR, is read
// from the name for a video server, and is 0 for other devices.
void CRelayBridge::ReportDeviceOffline(const _DEV_INFO& dev)
{
    const std::string strKey = LocalMac() + ":" + dev.IPAddr;
    const int nChannel = dev.DevType == DEV_TYPE_NVR    ? dev.CurNVRChannel
                         : dev.DevType == DEV_TYPE_VIDEO_SERVER ? ChannelFromName(dev.DevName)
                                                             : 0;
    WZ_ReportDeviceState(strKey.c_str(), nChannel, 0);
}

void CRelayBridge::ForgetAccount(const _VSS_INFO& v)
{
    // Leaves the retry queue first, so the retry worker does not log the forgotten account in
    // again.
    RemoveRelogin(&v);
    // Only records with a session can have a list. Its entries go without offline reports, and the
    // record stays in g_lstVssInfo.
    for (_VSS_INFO& a : g_lstVssInfo)
        if (a.IPAddr == v.IPAddr && a.nPort == v.nPort && a.nLoginId != 0)
            EmptyAccountList(a, false);
    RefreshTrees();
}
