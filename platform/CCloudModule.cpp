/*
 * Carries the program's cloud traffic: blocking requests to the cloud server, and the alarm server
 * login whose notices change the device list. Notices arrive as posted messages, and OnMessage
 * hands them on; status changes, address changes and removals are applied at once on the UI
 * thread, while an added device first needs a request on the job thread, whose reply is queued
 * back through m_pReceiver. The device list is shared under g_csDevInfo. Install must come before
 * any notice that adds a device, and Uninstall stops the job thread before the receiver goes.
 */
#include "platform/CCloudModule.h"

#include "compat/CodePage.h"
#include "compat/Post.h"
#include "compat/UiThread.h"
#include "devices/conn/CDevStatus.h"
#include "devices/tree/CDevTree.h"
#include "devices/conn/CSelvaneCtrl.h"
#include "devices/conn/DevConnections.h"
#include "devices/conn/DevRemoval.h"
#include "foundation/AppGlobals.h"
#include "foundation/DevInfo.h"
#include "foundation/Log.h"
#include "foundation/LoginSession.h"
#include "foundation/Messages.h"
#include "foundation/RecInfo.h"
#include "foundation/UserInfo.h"
#include "platform/CUdpLogin.h"
#include "platform/CloudClient.h"
#include "platform/CloudSettings.h"
#include "platform/UdpPacket.h"
#include "shell/CloudReply.h"
#include "shell/ConnectStatus.h"
#include "shell/MainWindowFace.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QWidget>

#include <arpa/inet.h>

#include <atomic>
#include <cinttypes>
#include <cstring>
#include <thread>

namespace {

// Runs a blocking cloud call. On the UI thread the call runs on a thread of
// its own while the UI keeps painting (operator input waits), so a slow
// service never freezes the window.
template <class Fn>
int RunBlocking(Fn fn)
{
    // Off the UI thread, or before an application object exists, there is no event loop to keep
    // alive, so the call simply blocks its caller.
    if (!IsUiThread() || !QCoreApplication::instance())
        return fn();
    // The thread writes nResult before it sets bDone, so the result is complete once the loop
    // below sees the flag.
    std::atomic<bool> bDone{false};
    int nResult = 0;
    // Created on the UI thread, so an event queued to it wakes that thread's processEvents. It is
    // declared before the thread and outlives it, as th is joined before the function returns.
    QObject wake;
    std::thread th([&] {
        nResult = fn();
        bDone = true;
        // Without this empty call the loop could sleep in WaitForMoreEvents after bDone is set,
        // until some unrelated event came.
        QMetaObject::invokeMethod(&wake, [] {}, Qt::QueuedConnection);
    });
    // Only user input is held back. Timers and posted messages still run here, so a cloud notice
    // can change the device list while a caller waits for its result.
    while (!bDone)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
    th.join();
    return nResult;
}

// nLen goes in as the capacity and is read back as the length of the reply. The bytes are taken by
// length, so a reply may contain zero bytes; any code but 0 leaves strOut empty.
int CallWithBuffer(unsigned nCapacity, std::string& strOut,
                   const std::function<int(char*, unsigned*)>& fn)
{
    std::unique_ptr<char[]> p(new char[nCapacity]);
    unsigned nLen = nCapacity;
    const int nCode = fn(p.get(), &nLen);
    strOut.assign(p.get(), nCode == 0 ? nLen : 0);
    return nCode;
}

bool ParsePort(const std::string& s, int& nOut)
{
    // Five digits at most keep atoi far from overflow, and the digit test refuses signs and
    // blanks. "00080" gives 80, while "70000" passes here and fails the range test below.
    if (s.empty() || s.size() > 5 || s.find_first_not_of("0123456789") != std::string::npos)
        return false;
    // nOut is written even when the range test then fails, so callers must look at the result
    // before they use it.
    nOut = atoi(s.c_str());
    return nOut > 0 && nOut < 65536;
}

std::string Trim(const std::string& s)
{
    // Strips blanks and tabs only. For " 80\t" the first kept index is 1 and the last is 2, so two
    // characters from index 1 are returned; a string of blanks gives an empty one.
    const size_t b = s.find_first_not_of(" \t");
    return b == std::string::npos ? std::string() : s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// Gives a new cloud record its connections, as the start-up wiring does.
void WireCloudRecord(_DEV_INFO& r, bool bRegister)
{
    // Callers hold g_csDevInfo and pass the record that already sits in g_lstDevInfo, not a copy
    // made before the insert, because the handles set here must end up in the list.
    r.pTravikCtrl = g_pTravikCtrl;
    r.pTravikEvents = g_pTravikEvents;
    CreateStreamSlots(r);
    // Only a record with channel 0 that uses P2P opens a login stream. An empty URL leaves
    // lLoginStreamId as it was.
    if (r.CurNVRChannel == 0 && r.UseP2P != 0 && g_pSelvaneCtrl) {
        const std::string strUrl = MakeP2pLoginUrl(r);
        if (!strUrl.empty())
            r.lLoginStreamId = g_pSelvaneCtrl->AddStream(strUrl, r.LoginName, r.LoginPsw, r.RtpOverRtsp);
    }
    if (bRegister && g_pTravikCtrl)
        RegisterDevice(r, g_nSyncTimeEnable != 0);
}

void RefreshTrees()
{
    ShellDevices().RefreshDevTrees();
}

} // namespace

CCloudModule::CCloudModule() = default;

CCloudModule::~CCloudModule()
{
    // A second Uninstall after an explicit one does no harm, as each member is tested or may be
    // reset while empty.
    Uninstall();
}

void CCloudModule::Install()
{
    // The settings come first and the module is published last, so whoever reaches it through
    // SetShellCloud or SetDevCloud finds the receiver and the job thread in place. The receiver
    // belongs to the thread that runs this, which must be the UI thread because ApplyAddedDevice
    // runs through it.
    SetCloudSettings(LoadCloudSettings());
    m_pReceiver = std::make_unique<QObject>();
    m_pJobsBreakOff = std::make_unique<CBreakOff>();
    m_pJobs = std::make_unique<CJobThread>();
    SetShellCloud(this);
    SetDevCloud(this);
}

void CCloudModule::Uninstall()
{
    // The order matters: first the module is withdrawn, then the running job is broken off, then
    // its thread is joined, and only then the receiver goes. Jobs hold the receiver as a bare
    // pointer, and destroying it also drops queued ApplyAddedDevice calls that would use this
    // object.
    SetShellCloud(nullptr);
    SetDevCloud(nullptr);
    if (m_pJobsBreakOff)
        m_pJobsBreakOff->Trigger(); // a device login under way gives up at once
    m_pJobs.reset(); // joins it
    m_pReceiver.reset();
}

std::vector<CMessageRange> CCloudModule::Messages() const
{
    return {{WM_UDP_LOGIN_STATUS, WM_UDP_ALARM_NOTIFY}};
}

void CCloudModule::OnMessage(CPostedEvent& ev)
{
    if (ev.Message() == WM_UDP_LOGIN_STATUS) {
        OnUdpLoginStatus(static_cast<int>(ev.WParam()));
    } else if (ev.Message() == WM_UDP_ALARM_NOTIFY) {
        // A message whose payload is not a byte vector is ignored.
        if (auto* p = ev.Payload<std::vector<unsigned char>>())
            OnUdpAlarmNotify(static_cast<int>(ev.WParam()), *p);
    }
}

std::vector<EShellWorker> CCloudModule::Workers() const
{
    return {EShellWorker::UdpLogin};
}

std::unique_ptr<CThread> CCloudModule::CreateWorker(EShellWorker eKind, QWidget* pMainWnd)
{
    // Null means no alarm server login is made: for another kind of worker, for login type 0, or,
    // below, when the session has no alarm key.
    if (eKind != EShellWorker::UdpLogin || g_nLoginType == 0)
        return nullptr;
    const std::string strKey = GetCloudSessionKey();
    if (strKey.empty()) {
        WriteLog(LOG_WARNING, "CCloudModule: the cloud login handed out no alarm key; no alarm server login");
        return nullptr;
    }
    const CCloudSettings s = GetCloudSettings();
    CUdpLoginTimes times;
    // The wait worked out by OnUdpLoginStatus after the last failure; the new login thread does
    // the waiting, not the UI thread.
    times.nStartDelayMs = m_nNextDelayMs;
    times.nKeepAliveMs = s.nKeepAliveMs;
    times.nReplyTimeoutMs = s.nReplyTimeoutMs;
    auto p = std::make_unique<CUdpLogin>(g_szCurUser, strKey, g_szCloudServer, static_cast<unsigned short>(s.nAlarmPort),
                                         times);
    p->SetMsgWnd(pMainWnd ? static_cast<QObject*>(pMainWnd) : MainWindowTarget());
    // The comparison matters after a restart: an old login that goes late must not clear the
    // pointer to its successor.
    p->SetGoneCallback([this](CUdpLogin* pGone) {
        if (m_pUdpLogin == pGone)
            m_pUdpLogin = nullptr;
    });
    // A borrowed pointer only. The caller owns the worker, and the callback above clears this one
    // when the worker goes.
    m_pUdpLogin = p.get();
    return p;
}

std::vector<ECloseStep> CCloudModule::CloseSteps() const
{
    return {ECloseStep::UdpLogout};
}

void CCloudModule::RunCloseStep(ECloseStep eStep, QWidget*)
{
    if (eStep == ECloseStep::UdpLogout && m_pUdpLogin)
        m_pUdpLogin->Logout(); // sent by the login thread
}

int CCloudModule::OnUdpLoginStatus(int nState)
{
    ASSERT_UI_THREAD();
    // Asked before the worker is ended or restarted below, as m_pUdpLogin may then be gone or
    // point to another login.
    const bool bHadSession = m_pUdpLogin && m_pUdpLogin->HadSession();
    // State 7 is final: the worker is ended, a notice is shown and no new login is scheduled. Any
    // other state leads to a retry.
    if (nState == 7) {
        MainWindow().EndWorker(EShellWorker::UdpLogin);
        MainWindow().ShowNotice(1433);
        return 0;
    }
    const CCloudSettings s = GetCloudSettings();
    // A login that had a session starts the count again at 1, so a long-lived connection that
    // drops is retried after the base delay, not after the wait earlier failures had built up.
    m_nFailures = bHadSession ? 1 : m_nFailures + 1;
    int nDelay = s.nRetryBaseMs;
    // Doubles once for each failure after the first. With a base of 1000 and a maximum of 5000 the
    // waits are 1000, 2000, 4000 and then 5000, since 8000 is cut below. Stopping at the maximum
    // keeps nDelay from growing with every further failure.
    for (int i = 1; i < m_nFailures && nDelay < s.nRetryMaxMs; ++i)
        nDelay *= 2;
    m_nNextDelayMs = std::min(nDelay, s.nRetryMaxMs);
    WriteLog(LOG_TRACE, "CCloudModule: the alarm server login ended with state %d; a new login in %d ms", nState,
             m_nNextDelayMs);
    // Must follow the assignment of m_nNextDelayMs, which CreateWorker reads for the new login.
    MainWindow().RestartWorker(EShellWorker::UdpLogin);
    return 0;
}

int CCloudModule::OnUdpAlarmNotify(int nKind, const std::vector<unsigned char>& notice)
{
    ASSERT_UI_THREAD();
    // The size test covers every fixed offset read below: the device id at 16, the type at 24 and
    // the text from 28 on.
    if (nKind != 2 || notice.size() < UDP_ALARM_NOTIFY_SIZE)
        return 0;
    const uint64_t nId = GetU64(notice.data() + 16);
    const int32_t nType = static_cast<int32_t>(GetU32(notice.data() + 24));
    // The text ends at its first zero byte or at the end of the notice, so text that fills its
    // whole field needs no terminator.
    std::string strText(reinterpret_cast<const char*>(notice.data() + 28),
                        strnlen(reinterpret_cast<const char*>(notice.data() + 28), UDP_ALARM_NOTIFY_SIZE - 28));
    const std::string strId = std::to_string(nId);
    WriteLog(LOG_TRACE, "CQuelvinDlg: recv CHSMSG_DEVALARM_NOTIFY devid=%s, AlarmType=%d.", strId.c_str(), nType);
    switch (nType) {
    case UDP_ALARM_DEV_ADD:
    case UDP_ALARM_DEV_ADD2:
        AddNotifiedDevice(strId);
        break;
    case UDP_ALARM_DEV_ONLINE:
    case UDP_ALARM_DEV_OFFLINE: {
        {
            std::lock_guard lock(g_csDevInfo);
            for (_DEV_INFO& d : g_lstDevInfo)
                if (d.DevId == strId) {
                    d.Online = nType == UDP_ALARM_DEV_ONLINE ? 1 : 0;
                    break;
                }
        }
        RefreshTrees();
        break;
    }
    case UDP_ALARM_DEV_READDRESS:
        ReaddressDevice(strId, strText);
        break;
    case UDP_ALARM_DEV_REMOVE: {
        bool bSchemes = false;
        int nErased = 0;
        {
            std::lock_guard lock(g_csDevInfo);
            for (auto it = g_lstDevInfo.begin(); it != g_lstDevInfo.end();) {
                // Records with the same id but nPltDev 0 stay. RemoveDeviceRecord returns the
                // iterator to go on with, so only the other branch advances it.
                if (it->DevId == strId && it->nPltDev != 0) {
                    it = RemoveDeviceRecord(it, &bSchemes);
                    ++nErased;
                } else {
                    ++it;
                }
            }
        }
        // Saved only when a removal reported a change to the recording schemes, and once for all
        // removed records, after the lock is released.
        if (bSchemes)
            SaveRecInfo();
        if (nErased > 0)
            RefreshTrees();
        break;
    }
    default:
        break;
    }
    return 0;
}

void CCloudModule::AddNotifiedDevice(const std::string& strDevId)
{
    if (!m_pJobs)
        return;
    // The server, user and password are copied here on the UI thread, so the job does not read the
    // globals from its own thread and keeps the values that held when the notice came.
    const std::string strServer = g_szCloudServer, strUser = g_szCurUser, strPassword = g_szCurPassword;
    const int nPort = GetCloudSettings().nPort;
    QObject* pReceiver = m_pReceiver.get();
    CBreakOff* pBreakOff = m_pJobsBreakOff.get();
    // The bare pointers stay valid because Uninstall joins the job thread before it resets the
    // receiver, and leaves the break-off object in place.
    m_pJobs->Post([this, strServer, strUser, strPassword, nPort, strDevId, pReceiver, pBreakOff] {
        SetThreadBreakOff(pBreakOff);
        std::string strReply;
        const int nCode = CallWithBuffer(CLOUD_RECV_AREA, strReply, [&](char* p, unsigned* pLen) {
            return CloudLoginForDevice(strServer.c_str(), static_cast<unsigned short>(nPort), strUser.c_str(),
                                       strPassword.c_str(), strDevId.c_str(), p, pLen);
        });
        if (nCode != 0) {
            WriteLog(LOG_WARNING, "CCloudModule: the device login for devid=%s failed with code %d", strDevId.c_str(),
                     nCode);
            return;
        }
        // The device list and the trees are changed on the UI thread, so the job only passes the
        // reply on, by value.
        QMetaObject::invokeMethod(
            pReceiver, [this, strDevId, strReply] { ApplyAddedDevice(strDevId, strReply); }, Qt::QueuedConnection);
    });
}

void CCloudModule::WaitNoticeJobs()
{
    // The jobs are waited for first, since each may still queue an ApplyAddedDevice; the queued
    // calls are then delivered at once instead of at the next turn of the event loop. Call it on
    // the receiver's thread.
    if (m_pJobs)
        m_pJobs->WaitIdle();
    QCoreApplication::sendPostedEvents(m_pReceiver.get());
}

void CCloudModule::ApplyAddedDevice(const std::string& strDevId, const std::string& strReply)
{
    ASSERT_UI_THREAD();
    // A reply can arrive while the window closes; devices are no longer added then.
    if (MainWindow().IsClosing())
        return;
    CloudDeviceReply reply;
    if (!ReadCloudDeviceReply(strReply, g_szPartnerNumber, reply)) {
        WriteLog(LOG_WARNING, "CCloudModule: unreadable device login reply for devid=%s", strDevId.c_str());
        return;
    }
    const std::string strDomain = GetCloudDeviceDomain();
    int nAdded = 0;
    std::vector<_DEV_INFO> vec;
    for (size_t i = 0; i < reply.nEntriesBeforeErr; ++i) {
        const CloudDeviceEntry& e = reply.vecEntries[i];
        if (e.dev.IPAddr.empty())
            continue;
        {
            std::lock_guard lock(g_csDevInfo);
            bool bKnown = false;
            for (const _DEV_INFO& d : g_lstDevInfo)
                if ((!e.dev.DevSN.empty() && d.DevSN == e.dev.DevSN) || d.DevId == e.dev.DevId) {
                    bKnown = true;
                    break;
                }
            if (bKnown)
                continue;
        }
        // One entry can give several records. The known test ran once for the whole entry, so
        // records that share a device id do not shut each other out.
        vec.clear();
        CloudEntryToRecords(reply, e, vec, MAX_CLOUD_CHANNELS);
        std::lock_guard lock(g_csDevInfo);
        for (_DEV_INFO& d : vec) {
            d.DevDomainName = CutToField(d.DevId + "." + strDomain, DevField::Text);
            g_lstDevInfo.push_back(d);
            // Wires the list's own copy, because push_back copied d and handles set on d would be
            // lost.
            WireCloudRecord(g_lstDevInfo.back(), false);
            WriteLog(LOG_TRACE, "CCloudModule: added a device channel, DevName=%s, ip=%s, port=%d, name=%s",
                     d.DevName.c_str(), d.IPAddr.c_str(), d.PtzPort, d.LoginName.c_str());
            ++nAdded;
        }
    }
    if (nAdded > 0)
        RefreshTrees();
}

void CCloudModule::ReaddressDevice(const std::string& strDevId, const std::string& strText)
{
    // The notice is checked whole before the device is touched.
    std::vector<std::string> vecLines;
    // Splits at CR LF and drops empty lines. "A:1\r\nB:2" gives "A:1" with b moving to 5, then
    // "B:2" with b at 10, past the size of 8, which ends the loop; a trailing line break adds no
    // line.
    size_t b = 0;
    while (b <= strText.size()) {
        size_t e = strText.find("\r\n", b);
        if (e == std::string::npos)
            e = strText.size();
        if (e > b)
            vecLines.push_back(strText.substr(b, e - b));
        b = e + 2;
    }
    auto value = [&](size_t i, std::string& strOut) {
        // Whatever precedes the first colon is not checked, so lines count by position: "Port:
        // 8000" yields "8000". Later colons stay in the value.
        const size_t c = vecLines[i].find(':');
        if (c == std::string::npos)
            return false;
        strOut = Trim(vecLines[i].substr(c + 1));
        return true;
    };
    std::string strIp, strPtz, strVideo;
    int nPtz = 0, nVideo = 0;
    in_addr a{};
    if (vecLines.size() != 5 || !value(0, strIp) || !value(1, strPtz) || !value(3, strVideo) ||
        inet_pton(AF_INET, strIp.c_str(), &a) != 1 || !ParsePort(strPtz, nPtz) || !ParsePort(strVideo, nVideo)) {
        WriteLog(LOG_WARNING, "CCloudModule: an address notice for devid=%s was malformed; the device stays",
                 strDevId.c_str());
        RefreshTrees();
        return;
    }
    // Every record of the device (a recorder's channels too) moves.
    std::vector<_DEV_INFO> vecCopies;
    {
        // Copies are taken before the removal below, which takes the originals out of the list.
        std::lock_guard lock(g_csDevInfo);
        for (const _DEV_INFO& d : g_lstDevInfo)
            if (d.DevId == strDevId && d.nPltDev != 0)
                vecCopies.push_back(d);
    }
    if (vecCopies.empty()) {
        RefreshTrees();
        return;
    }
    bool bSchemes = false;
    {
        std::lock_guard lock(g_csDevInfo);
        // Removal and re-adding happen under one lock, so other threads that take it never see the
        // device missing halfway. The moved records end up at the end of the list.
        for (auto it = g_lstDevInfo.begin(); it != g_lstDevInfo.end();)
            it = it->DevId == strDevId && it->nPltDev != 0 ? RemoveDeviceRecord(it, &bSchemes) : std::next(it);
        for (_DEV_INFO& c : vecCopies) {
            _DEV_INFO r = c;
            // A fresh record: the old one's connections went with it.
            r.bSchemeRec = r.bWatching = r.bAlarmFlash = r.nTalkState = 0;
            r.lTravikId = r.lStreamId1 = r.lStreamId2 = r.lLoginStreamId = 0;
            r.lOvfAlarmHandle = 0;
            r.pRtspEvent1 = r.pRtspEvent2 = nullptr;
            // Cleared with the other links of the old record; WireCloudRecord sets both pointers
            // again from the globals.
            r.pTravikCtrl = nullptr;
            r.pTravikEvents = nullptr;
            r.IPAddr = strIp;
            r.PtzPort = nPtz;
            r.VideoPort = nVideo;
            g_lstDevInfo.push_back(r);
            _DEV_INFO& n = g_lstDevInfo.back();
            // Registers only a channel 0 record without P2P that has both a name and a password.
            // P2P records get a login stream in WireCloudRecord instead, so no record gets both.
            const bool bRegister = n.CurNVRChannel == 0 && n.UseP2P == 0 && !n.LoginName.empty() &&
                                   !n.LoginPsw.empty();
            WireCloudRecord(n, bRegister);
            WriteLog(LOG_TRACE, "CCloudModule: added a device channel, DevName=%s, ip=%s, port=%d, name=%s",
                     n.DevName.c_str(), n.IPAddr.c_str(), n.PtzPort, n.LoginName.c_str());
        }
    }
    if (bSchemes)
        SaveRecInfo();
    RefreshTrees();
}

int CCloudModule::CloudLogin(const std::string& strServer, const std::string& strUser, const std::string& strDigest,
                             std::string& strReply)
{
    const CCloudSettings s = GetCloudSettings();
    // Checked before anything is sent: a key of the wrong length counts as not set, and
    // CloudErrorText has a message of its own for this code.
    if (s.strLoginKey.size() != CLOUD_LOGIN_KEY_LENGTH) {
        WriteLog(LOG_ERROR, "CloudLogin: the cloud login key is not set (registry Software\\VQ\\Cloud, LoginKey)");
        strReply.clear();
        return CLOUD_NO_LOGIN_KEY;
    }
    // Capturing by reference is sound here because RunBlocking does not return before the call has
    // finished.
    return RunBlocking([&] {
        return CallWithBuffer(CLOUD_RECV_AREA, strReply, [&](char* p, unsigned* pLen) {
            return ::CloudLogin(strServer.c_str(), static_cast<unsigned short>(s.nPort), strUser.c_str(),
                                strDigest.c_str(), p, pLen);
        });
    });
}

std::string CCloudModule::CloudErrorText(int nCode, const std::string& strServer) const
{
    const bool bZh = g_nLanguage == 0;
    // Built from the configured port, which CloudLogin uses too. Server "cloud" with port 443
    // replaces %s by "cloud:443"; the message for an unresolved name shows the server name alone.
    const std::string strWhere = strServer + ":" + std::to_string(GetCloudSettings().nPort);
    auto text = [&](const char* pszZh, const char* pszEn) {
        std::string s = bZh ? pszZh : pszEn;
        ReplaceAll(s, "%s", strWhere);
        return s;
    };
    switch (nCode) {
    case CLOUD_NO_LOGIN_KEY:
        return bZh ? "未设置云服务登录密钥（注册表 Software\\VQ\\Cloud 的 LoginKey），不能登录云服务。"
                   : "The cloud login key is not set (registry Software\\VQ\\Cloud, value LoginKey); no cloud login "
                     "is made.";
    case CLOUD_NO_HOST:
        return bZh ? "云服务器地址 " + strServer + " 无法解析。"
                   : "The cloud server name " + strServer + " cannot be resolved.";
    case CLOUD_NO_SOCKET:
    case CLOUD_NO_RCVBUF:
    case CLOUD_NO_CONNECT:
        return text("无法连接云服务器 %s（无应答或连接被拒绝）。请检查服务器地址和端口（registry.ini 中 "
                    "Software/VQ/Cloud 的 Port）。",
                    "Cannot reach the cloud server %s (no answer or connection refused). Check the server address "
                    "and the port (Port of Software/VQ/Cloud in registry.ini).");
    case CLOUD_SEND_FAILED:
    case CLOUD_NO_REPLY:
    case CLOUD_RECV_FAILED:
        return text("云服务器 %s 没有应答。", "The cloud server %s did not answer.");
    case CLOUD_CERT_REFUSED:
        return text("云服务器 %s 的证书未通过验证（证书不可信或与服务器名称不符）。",
                    "The certificate of the cloud server %s was refused (not trusted, or not issued for that name).");
    case CLOUD_TLS_FAILED:
        return text("与云服务器 %s 的加密连接失败。", "The secure connection to the cloud server %s failed.");
    case CLOUD_BAD_REPLY:
    case CLOUD_BODY_TOO_LONG:
    case CLOUD_NO_COOKIE:
    case -1:
        return text("云服务器 %s 的应答无法识别。", "The reply of the cloud server %s cannot be read.");
    default:
        // An empty text tells the caller that the code has no message here.
        return {};
    }
}

void CCloudModule::CloudPostPhonePv()
{
    // The result is dropped, but on the UI thread this still waits until the call is over.
    RunBlocking([] { return ::CloudPostPhonePv(); });
}

void CCloudModule::SendConnectReport(const _CONNECT_STATUS& item)
{
    // Unlike the requests around it, this goes out directly on the calling thread, without
    // RunBlocking.
    CloudPostReport(item.DevId.c_str(), item.nStatus, item.nP2PType);
}

int CCloudModule::CloudGetDevInfo(const std::string& strHost, int /*nPort*/, const std::string& strDevId,
                                  const std::string& strUser, const std::string& strPassword, std::string& strReply)
{
    // The caller's port is ignored; the request goes to the configured cloud port on the given
    // host.
    const int nPort = GetCloudSettings().nPort;
    return RunBlocking([&] {
        return CallWithBuffer(CLOUD_RECV_AREA, strReply, [&](char* p, unsigned* pLen) {
            return ::CloudGetDevInfo(strHost.c_str(), static_cast<unsigned short>(nPort), strDevId.c_str(),
                                     strUser.c_str(), strPassword.c_str(), p, pLen);
        });
    });
}

int CCloudModule::CloudSetDevName(const _DEV_INFO& dev, const std::string& strNewNameUtf8)
{
    // Copied because dev may refer to a list record, and notices handled while RunBlocking waits
    // can remove it.
    const std::string strId = dev.DevId, strUser = dev.LoginName;
    // The limit is 255 bytes, not characters; a Chinese character takes three bytes in UTF-8, so a
    // name of 100 of them is shortened.
    const std::string strName = CutToBytes(strNewNameUtf8, 255);
    return RunBlocking(
        [&] { return ::CloudSetDevName(strId.c_str(), strName.c_str(), strUser.c_str(), nullptr, 0); });
}
