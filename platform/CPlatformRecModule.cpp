/*
 * Turns the relay library's posted requests into searches and worker threads, and sends the
 * refusals. OnMessage hands each request to a handler, which answers it directly, passes it to the
 * search page or gives a new worker to m_ReplayManager, and then releases the record as its last
 * act. Control messages find their worker through the manager by path, or by key and channel,
 * along with the session; a worker's end message removes it there. The WZ_Rsp calls take 0 for
 * success or 1 for refusal as their first argument.
 */
#include "platform/CPlatformRecModule.h"

#include "compat/Post.h"
#include "foundation/Log.h"
#include "foundation/Messages.h"
#include "platform/PlatformRecSearch.h"
#include "platform/RelayRules.h"
#include "playback/CSearchRecDlg.h"
#include "shell/MainWindowFace.h"

#include <chrono>

namespace {

// The day as the relay library's date value (days since 1899-12-30).
double DateValue(int nYear, int nMonth, int nDay)
{
    using namespace std::chrono;
    // A date that does not exist, such as 30 February, gives 0. Otherwise the days since the base
    // date are counted: 1899-12-31 gives 1, 1900-01-01 gives 2 and 2000-01-01 gives 36526.
    const year_month_day ymd{year{nYear}, month{unsigned(nMonth)}, day{unsigned(nDay)}};
    if (!ymd.ok())
        return 0;
    return static_cast<double>((sys_days{ymd} - sys_days{1899y / December / 30}).count());
}

} // namespace

// Also stops the workers when the module goes without its close step having run.
CPlatformRecModule::~CPlatformRecModule() { m_ReplayManager.StopAll(); }

std::vector<CMessageRange> CPlatformRecModule::Messages() const
{
    std::vector<CMessageRange> v;
    // Each message gets a range of its own, first and last equal, so the numbers need not be
    // adjacent.
    for (unsigned n : {WM_WZ_REPLAY_SEARCH, WM_WZ_REPLAY_SEARCH_BY_DATE, WM_WZ_REPLAY_START, WM_WZ_REPLAY_CONTROL,
                       WM_WZ_REPLAY_SEEK, WM_WZ_REPLAY_SPEED, WM_WZ_DLOAD_START, WM_WZ_DLOAD_STOP,
                       WM_WZ_REPLAY_START_BY_DATE, WM_WZ_REPLAY_CONTROL_BY_DATE, WM_WZ_REPLAY_SEEK_BY_DATE,
                       WM_WZ_REPLAY_SPEED_BY_DATE, WM_REPLAY_THREAD_END, WM_DOWNLOAD_THREAD_END,
                       WM_REPLAY_BYDATE_THREAD_END})
        v.push_back({n, n});
    return v;
}

// WParam is a record pointer for the requests and controls but a plain worker number for the three
// end messages; LParam is the session. Once a handler returns, the record behind w has been
// released and must not be read.
void CPlatformRecModule::OnMessage(CPostedEvent& ev)
{
    const intptr_t w = ev.WParam();
    const int l = static_cast<int>(ev.LParam());
    const unsigned nMsg = ev.Message();
    switch (nMsg) {
    case WM_WZ_REPLAY_SEARCH:
        OnWzReplaySearch(reinterpret_cast<_WZ_REPLAY_SEARCH_REQ*>(w), l);
        break;
    case WM_WZ_REPLAY_SEARCH_BY_DATE:
        OnWzReplaySearchByDate(reinterpret_cast<_WZ_REPLAY_BYDATE_REQ*>(w), l);
        break;
    case WM_WZ_REPLAY_START:
        OnWzReplayStart(reinterpret_cast<_WZ_REPLAY_REQ*>(w), l);
        break;
    case WM_WZ_DLOAD_START:
        OnWzDloadStart(reinterpret_cast<_WZ_REPLAY_REQ*>(w), l);
        break;
    case WM_WZ_REPLAY_START_BY_DATE:
        OnWzReplayStartByDate(reinterpret_cast<_WZ_REPLAY_BYDATE_REQ*>(w), l);
        break;
    case WM_WZ_REPLAY_CONTROL:
    case WM_WZ_REPLAY_SEEK:
    case WM_WZ_REPLAY_SPEED:
    case WM_WZ_DLOAD_STOP:
        OnWzFileControl(nMsg, reinterpret_cast<_WZ_REPLAY_CONTROL*>(w), l);
        break;
    case WM_WZ_REPLAY_CONTROL_BY_DATE:
    case WM_WZ_REPLAY_SEEK_BY_DATE:
    case WM_WZ_REPLAY_SPEED_BY_DATE:
        OnWzDateControl(nMsg, reinterpret_cast<_WZ_REPLAY_CONTROL_BY_DATE*>(w), l);
        break;
    case WM_REPLAY_THREAD_END:
        m_ReplayManager.RemoveReplay(static_cast<int>(w));
        break;
    case WM_DOWNLOAD_THREAD_END:
        m_ReplayManager.RemoveDownload(static_cast<int>(w));
        break;
    case WM_REPLAY_BYDATE_THREAD_END:
        m_ReplayManager.RemoveReplayByDate(static_cast<int>(w));
        break;
    default:
        break;
    }
}

std::vector<ECloseStep> CPlatformRecModule::CloseSteps() const { return {ECloseStep::StopReplayManager}; }

void CPlatformRecModule::RunCloseStep(ECloseStep eStep, QWidget*)
{
    if (eStep == ECloseStep::StopReplayManager)
        m_ReplayManager.StopAll();
}

std::string CPlatformRecModule::LocalMac() const
{
    return m_strLocalMac.empty() ? MainWindow().LocalMac() : m_strLocalMac;
}

int CPlatformRecModule::OnWzReplaySearch(_WZ_REPLAY_SEARCH_REQ* pReq, int nSession)
{
    if (!pReq)
        return 0;
    // Only logs and answers; the answer still needs the record, which is released once, at the end
    // of the handler, whichever branch ran.
    auto refuse = [&](const char* pszWhy) {
        WriteLog(LOG_WARNING, "OnWzReplaySearch: refused (%s)", pszWhy);
        WZ_RspReplaySearch(1, pReq->nRequester, nSession, pReq, pReq->nMedia, pReq->nSource, 0, nullptr);
    };
    CPlatformSearch s;
    if (!ConvertSearchRequest(*pReq, &s)) {
        refuse("no device key or a time that does not parse");
    } else if (pReq->nSource == 1) {
        // Source 1 is searched here and answered at once. If the answer text cannot be built, the
        // platform gets result 1 and no files.
        std::vector<_REC_FILE_INFO> files;
        SearchLocalRecords(s.strAddress, s.nStream, s.nMedia, s.nRecordKind, s.tStart, s.tEnd, s.nMinSize, s.nMaxSize,
                           &files);
        std::string strText;
        if (BuildLocalAnswer(files, &strText))
            WZ_RspReplaySearch(0, pReq->nRequester, nSession, pReq, pReq->nMedia, pReq->nSource,
                               static_cast<int>(files.size()), strText.c_str());
        else
            WZ_RspReplaySearch(1, pReq->nRequester, nSession, pReq, pReq->nMedia, pReq->nSource, 0, nullptr);
    } else {
        long lTravikId = 0;
        CSearchRecDlg* pPage = m_fnPage ? m_fnPage() : nullptr;
        // Without a page nothing is sent to the device, since nobody would take its results. On
        // success no answer leaves from here: the page is given the search number from lTravikId
        // with the request, the requester and the session.
        const bool bSent = pPage && SearchFrontEndRecords(s.strAddress, s.nStream, s.nMedia, s.nRecordKind, s.tStart,
                                                          s.tEnd, s.nMinSize, s.nMaxSize, pReq->nPage, &lTravikId);
        if (bSent)
            pPage->AddPlatformSearchReq(lTravikId, *pReq, pReq->nRequester, nSession);
        else
            refuse("no device with a command channel at that address");
    }
    WZ_Delete(pReq, 1);
    return 0;
}

// Date, channel and device address go into one day record for the search, and its szMap is sent
// back together with the date as a day number.
int CPlatformRecModule::OnWzReplaySearchByDate(_WZ_REPLAY_BYDATE_REQ* pReq, int nSession)
{
    if (!pReq)
        return 0;
    _REC_DAY_INFO day;
    day.year = static_cast<uint16_t>(pReq->nYear);
    day.month = static_cast<uint16_t>(pReq->nMonth);
    day.day = static_cast<uint8_t>(pReq->nDay);
    day.nChannel = pReq->head.nChannel;
    std::string strMac;
    SplitDeviceKey(FixedText(pReq->head.szKey, sizeof pReq->head.szKey), strMac, day.IPAddr);
    SearchLocalRecByDate(&day);
    WZ_RspReplaySearchByDate(0, pReq->nRequester, nSession, pReq, pReq->head.nChannel, day.szMap.data(),
                             DateValue(pReq->nYear, pReq->nMonth, pReq->nDay));
    WZ_Delete(pReq, 1);
    return 0;
}

// Starts a worker only if the path check succeeds. The worker opens strResolved, the path the
// check returned, instead of the one in the request. On success no start answer is sent from here.
int CPlatformRecModule::OnWzReplayStart(_WZ_REPLAY_REQ* pReq, int nSession)
{
    if (!pReq)
        return 0;
    std::string strResolved, strWhy;
    if (CheckPlatformRecPath(pReq->head, pReq->szPath, LocalMac(), &strResolved, &strWhy)) {
        auto p = std::make_unique<CReplayThread>();
        p->SetOpenPath(strResolved);
        p->SetRequest(*pReq);
        p->SetSession(nSession);
        // Taken before the move, which leaves p empty; the manager is handed the thread before it
        // starts.
        CReplayThread* pThread = p.get();
        m_ReplayManager.AddReplay(std::move(p));
        pThread->Start();
    } else {
        WriteLog(LOG_WARNING, "OnWzReplayStart: refused (%s)", strWhy.c_str());
        // szPath goes out as a C string, so its last byte is forced to zero in case the sender
        // filled the whole field.
        pReq->szPath[WZ_PATH_LEN - 1] = 0;
        WZ_RspReplayStart(1, pReq->nRequester, nSession, pReq->head.szKey, pReq->head.nStream, pReq->head.nChannel,
                          nullptr, nullptr, pReq->szPath, 0);
    }
    WZ_Delete(pReq, 1);
    return 0;
}

// Follows the steps of OnWzReplayStart with a download worker; a refusal goes out through the
// download answer, and WM_WZ_DLOAD_STOP later names the worker by path and session.
int CPlatformRecModule::OnWzDloadStart(_WZ_REPLAY_REQ* pReq, int nSession)
{
    if (!pReq)
        return 0;
    std::string strResolved, strWhy;
    if (CheckPlatformRecPath(pReq->head, pReq->szPath, LocalMac(), &strResolved, &strWhy)) {
        auto p = std::make_unique<CDownloadThread>();
        p->SetOpenPath(strResolved);
        p->SetRequest(*pReq);
        p->SetSession(nSession);
        CDownloadThread* pThread = p.get();
        m_ReplayManager.AddDownload(std::move(p));
        pThread->Start();
    } else {
        WriteLog(LOG_WARNING, "OnWzDloadStart: refused (%s)", strWhy.c_str());
        pReq->szPath[WZ_PATH_LEN - 1] = 0;
        WZ_RspDloadStart(1, pReq->nRequester, nSession, pReq->head.szKey, pReq->head.nStream, pReq->head.nChannel, 1,
                         0, pReq->szPath);
    }
    WZ_Delete(pReq, 1);
    return 0;
}

int CPlatformRecModule::OnWzReplayStartByDate(_WZ_REPLAY_BYDATE_REQ* pReq, int nSession)
{
    if (!pReq)
        return 0;
    std::string strMac, strAddress;
    const std::string strKey = FixedText(pReq->head.szKey, sizeof pReq->head.szKey);
    const std::string strLocal = LocalMac();
    // An unknown local MAC refuses everything. The sizes are compared first because this form of
    // std::equal reads as many characters from the second text as the first has. Case is ignored,
    // so "1a" matches "1A"; the casts keep negative char values away from toupper.
    if (SplitDeviceKey(strKey, strMac, strAddress) && !strLocal.empty() && strMac.size() == strLocal.size() &&
        std::equal(strMac.begin(), strMac.end(), strLocal.begin(),
                   [](char a, char b) { return toupper(static_cast<unsigned char>(a)) == toupper(static_cast<unsigned char>(b)); })) {
        auto p = std::make_unique<CReplayByDateThread>();
        p->SetRequest(*pReq);
        p->SetSession(nSession);
        CReplayByDateThread* pThread = p.get();
        m_ReplayManager.AddReplayByDate(std::move(p));
        pThread->Start();
    } else {
        WriteLog(LOG_WARNING, "OnWzReplayStartByDate: refused (the key names another workstation)");
        pReq->head.szKey[WZ_KEY_LEN - 1] = 0;
        // A refused day replay is answered with a stop notice, not with a start result.
        WZ_NotifyReplayStopByDate(pReq->nRequester, nSession, pReq->head.szKey, pReq->head.nChannel);
    }
    WZ_Delete(pReq, 1);
    return 0;
}

// nValue is passed on unread, as its meaning depends on nMsg; stopping a download does not use it.
// The record is released even if nMsg fits no branch.
int CPlatformRecModule::OnWzFileControl(unsigned nMsg, _WZ_REPLAY_CONTROL* pCtrl, int nSession)
{
    if (!pCtrl)
        return 0;
    const std::string strPath = FixedText(pCtrl->szPath, sizeof pCtrl->szPath);
    if (nMsg == WM_WZ_REPLAY_CONTROL)
        m_ReplayManager.ControlReplay(strPath, pCtrl->nValue, nSession);
    else if (nMsg == WM_WZ_REPLAY_SEEK)
        m_ReplayManager.SeekReplay(strPath, pCtrl->nValue, nSession);
    else if (nMsg == WM_WZ_REPLAY_SPEED)
        m_ReplayManager.SetReplaySpeed(strPath, pCtrl->nValue, nSession);
    else if (nMsg == WM_WZ_DLOAD_STOP)
        m_ReplayManager.StopDownload(strPath, nSession);
    WZ_Delete(pCtrl, 1);
    return 0;
}

// Day replays are named by device key and channel instead of a path. The last branch takes any
// other message as a speed change, which holds because OnMessage sends only the three by-date
// controls here.
int CPlatformRecModule::OnWzDateControl(unsigned nMsg, _WZ_REPLAY_CONTROL_BY_DATE* pCtrl, int nSession)
{
    if (!pCtrl)
        return 0;
    const std::string strKey = FixedText(pCtrl->head.szKey, sizeof pCtrl->head.szKey);
    const int nChannel = pCtrl->head.nChannel;
    if (nMsg == WM_WZ_REPLAY_CONTROL_BY_DATE)
        m_ReplayManager.ControlReplayByDate(strKey, nChannel, pCtrl->nValue, nSession);
    else if (nMsg == WM_WZ_REPLAY_SEEK_BY_DATE)
        m_ReplayManager.SeekReplayByDate(strKey, nChannel, pCtrl->nValue, nSession);
    else
        m_ReplayManager.SetReplaySpeedByDate(strKey, nChannel, pCtrl->nValue, nSession);
    WZ_Delete(pCtrl, 1);
    return 0;
}
