// The relay library as a node: requests of the platform (and of cascaded
// clients) to this client, the answers to them, the node's reports, and the
// forwarding server that cascaded clients log in to.
#include "sdk/wz/WzInternal.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <unistd.h>

using namespace wz;

namespace wz::detail {

// Control words of the replay invitations and the numbers the node's
// replay threads take (back and forward 20 s, pause, continue, stop, and
// the pause and continue of the player module).
struct CControlOp {
    // Matched whole and case-sensitively against the "op" field of REPLAY_CTRL and BYDATE_CTRL
    // frames.
    const char* pszOp;
    int nCode; // 0: the message carries the frame's value instead
    // bSeek and bSpeed pick the message a word is posted as; with both false it goes out as the
    // plain control message.
    bool bSeek;
    bool bSpeed;
};
// Two worked cases: "pause" posts the control message with value 3, whatever the frame's "value"
// says; "seek" has code 0, so a frame with value 120 posts the seek message with 120. A new word
// with a fixed number needs a nonzero code, since 0 makes OnNodeRequest fall back to the frame.
constexpr CControlOp kControlOps[] = {
    {"pre", 1, false, false},          {"next", 2, false, false},         {"pause", 3, false, false},
    {"continue", 4, false, false},     {"stop", 5, false, false},         {"module_pause", 6, false, false},
    {"module_continue", 7, false, false}, {"seek", 0, true, false},       {"speed", 0, false, true},
};

// Returns a pointer into the static table, so nothing has to be freed and it stays valid for the
// life of the program. Null means an unknown word.
const CControlOp* FindControlOp(const std::string& strOp)
{
    for (const auto& op : kControlOps)
        if (strOp == op.pszOp)
            return &op;
    return nullptr;
}

// Year, month and day of a date value (days since 1899-12-30).
void DayOfDateValue(double dDay, int& nYear, int& nMonth, int& nDay)
{
    using namespace std::chrono;
    // A value outside the accepted range leaves all three at zero, which callers can tell from a
    // real date because no month or day is 0.
    nYear = nMonth = nDay = 0;
    // The range test has to come before the cast below: converting a NaN, an infinity or a double
    // too large for int is undefined behaviour.
    if (!std::isfinite(dDay) || dDay < 0 || dDay > 2958465) // up to 9999-12-31
        return;
    // The cast drops the time of day, so 45292.0 and 45292.75 both give 2024-01-01, and 0 gives
    // 1899-12-30 itself.
    year_month_day ymd{sys_days{1899y / December / 30} + days{static_cast<int>(dDay)}};
    nYear = int(ymd.year());
    nMonth = int(unsigned(ymd.month()));
    nDay = int(unsigned(ymd.day()));
}

// True when the forwarding server serves as many videos to cascaded
// clients as its channel count allows.
bool ForwardedVideosFull()
{
    CLib* pLib = Lib();
    std::lock_guard lock(pLib->m);
    // An entry gets into mapServed when WZ_RspDeviceVideo accepts an open, so an open still
    // waiting for the client's answer is not counted here.
    int nServed = 0;
    for (const auto& [h, p] : pLib->mapServed) {
        ConnPtr c = p->conn.lock();
        // Videos whose connection is gone, and those served over an account connection, take no
        // channel. With four entries, one on an account connection and one on a dead one, nServed
        // is 2.
        nServed += c && !c->bAccount ? 1 : 0;
    }
    // A channel count of 0 makes this true even with nothing served, so every cascaded open is
    // refused. The user limit in CascadeHandshake differs: there 0 means no limit.
    return nServed >= pLib->nChannels;
}

// A request to this client as a node: the same verbs a client sends to its
// platform. Each becomes a message with a new session number; the answer
// calls send the platform's answer verbs back in that session.
void OnNodeRequest(CConn& c, const CFrame& f)
{
    const std::string& v = f.strVerb;
    // Unknown control words are dropped before a session is made for them. This check is also what
    // lets the control branches below use the result of FindControlOp without a null test.
    if (v == "REPLAY_CTRL" || v == "BYDATE_CTRL") {
        if (!FindControlOp(f.Get("op")))
            return;
    }
    if (v == "VIDEO_OPEN" && !c.bAccount && ForwardedVideosFull()) {
        // The forwarding server's channel count is reached: refused here,
        // the client never hears of it.
        CFrame r("VIDEO_OPEN_RSP");
        // Key, stream, channel, requester and sid are echoed from the request, because no session
        // exists yet that could tie this answer to it. Result 1 is a refusal; WZ_RspDeviceVideo
        // likewise treats anything but 0 as one.
        r.Set("key", f.Get("key")).Set("stream", f.GetInt("stream")).Set("ch", f.GetInt("ch"));
        r.Set("result", 1).Set("requester", f.GetInt("requester")).Set("sid", f.GetInt("sid")).Set("rid", f.GetInt("sid"));
        c.sock.Send(r);
        return;
    }
    // The session keeps the connection and the other side's number for the request. The client
    // gets only nSession and hands it back to the WZ_Rsp, WZ_Report and WZ_Notify calls that take
    // a session, which find the way back through it.
    int nSession = NewSession(c, f);
    if (v == "DEVLIST") {
        // A device list request has no parameters, so the message carries no record and the
        // session number is all the client gets.
        Post(WM_WZ_GET_DEVICE_LIST, nullptr, nSession);
    } else if (v == "VIDEO_OPEN" || v == "VIDEO_CLOSE_INVITE") {
        // Opening and closing share one record type; only the message number tells the client
        // which of the two is meant.
        auto* p = NewRecord<_WZ_VIDEO_REQ>();
        if (!p)
            return;
        FillHead(p->head, f);
        p->nRequester = f.GetInt("requester");
        Post(v == "VIDEO_OPEN" ? WM_WZ_VIDEO_REQUEST : WM_WZ_CLOSE_VIDEO, p, nSession);
    } else if (v == "PTZ") {
        auto* p = NewRecord<_WZ_PTZ_REQ>();
        if (!p)
            return;
        FillHead(p->head, f);
        p->nPanSpeed = f.GetInt("pan");
        p->nTiltSpeed = f.GetInt("tilt");
        p->nCommand = f.GetInt("cmd");
        Post(WM_WZ_PTZ_DIRECTION, p, nSession);
    } else if (v == "PTZ_ADV") {
        auto* p = NewRecord<_WZ_PTZ_ADVANCE_REQ>();
        if (!p)
            return;
        FillHead(p->head, f);
        p->nCommand = f.GetInt("cmd");
        Post(WM_WZ_PTZ_ADVANCE, p, nSession);
    } else if (v == "PRESET_INVITE" || v == "PRESET_SET") {
        auto* p = NewRecord<_WZ_PRESET_REQ>();
        if (!p)
            return;
        FillHead(p->head, f);
        // The preset text travels as the frame's data, not as a named field.
        CopyField(p->szText, sizeof p->szText, f.strData);
        Post(v == "PRESET_INVITE" ? WM_WZ_GET_PRESETS : WM_WZ_PRESET_COMMAND, p, nSession);
    } else if (v == "SEARCH") {
        auto* p = NewRecord<_WZ_REPLAY_SEARCH_REQ>();
        if (!p)
            return;
        FillHead(p->head, f);
        p->nMedia = f.GetInt("media");
        p->nRecordKind = f.GetInt("kind");
        p->nSource = f.GetInt("flag");
        p->nPage = f.GetInt("page");
        // The size limits fall back to -1 when the frame does not give them, which keeps a missing
        // limit distinct from a limit of 0.
        p->nMinSize = f.GetInt64("min", -1);
        p->nMaxSize = f.GetInt64("max", -1);
        CopyField(p->szStart, sizeof p->szStart, f.Get("start"));
        CopyField(p->szEnd, sizeof p->szEnd, f.Get("end"));
        p->nRequester = f.GetInt("requester");
        Post(WM_WZ_REPLAY_SEARCH, p, nSession);
    } else if (v == "SEARCH_DAY" || v == "BYDATE_START") {
        // Searching a day and starting a replay by date share this record, start second included,
        // and differ in the message posted.
        auto* p = NewRecord<_WZ_REPLAY_BYDATE_REQ>();
        if (!p)
            return;
        FillHead(p->head, f);
        p->nRequester = f.GetInt("requester");
        p->nYear = f.GetInt("year");
        p->nMonth = f.GetInt("month");
        p->nDay = f.GetInt("day");
        p->nStartSecond = f.GetInt("second");
        Post(v == "BYDATE_START" ? WM_WZ_REPLAY_START_BY_DATE : WM_WZ_REPLAY_SEARCH_BY_DATE, p, nSession);
    } else if (v == "REPLAY_START" || v == "DLOAD_START") {
        auto* p = NewRecord<_WZ_REPLAY_REQ>();
        if (!p)
            return;
        FillHead(p->head, f);
        CopyField(p->szPath, sizeof p->szPath, f.Get("path"));
        p->nRequester = f.GetInt("requester");
        Post(v == "REPLAY_START" ? WM_WZ_REPLAY_START : WM_WZ_DLOAD_START, p, nSession);
    } else if (v == "REPLAY_CTRL" || v == "DLOAD_STOP") {
        // DLOAD_STOP keeps this message number and the frame's own value; only REPLAY_CTRL
        // replaces them below.
        unsigned nMsg = WM_WZ_DLOAD_STOP;
        int nValue = f.GetInt("value");
        if (v == "REPLAY_CTRL") {
            // Cannot be null here, since the check at the top of the function has already returned
            // for unknown words.
            const CControlOp* pOp = FindControlOp(f.Get("op"));
            nMsg = pOp->bSeek ? WM_WZ_REPLAY_SEEK : pOp->bSpeed ? WM_WZ_REPLAY_SPEED : WM_WZ_REPLAY_CONTROL;
            // A word with a fixed code overrides the frame's value; seek and speed have code 0 and
            // keep it.
            if (pOp->nCode)
                nValue = pOp->nCode;
        }
        auto* p = NewRecord<_WZ_REPLAY_CONTROL>();
        if (!p)
            return;
        FillHead(p->head, f);
        p->nValue = nValue;
        CopyField(p->szPath, sizeof p->szPath, f.Get("path"));
        Post(nMsg, p, nSession);
    } else if (v == "BYDATE_CTRL") {
        // Same choice as for REPLAY_CTRL, with the by-date messages and record. The pointer is
        // again covered by the check at the top.
        const CControlOp* pOp = FindControlOp(f.Get("op"));
        auto* p = NewRecord<_WZ_REPLAY_CONTROL_BY_DATE>();
        if (!p)
            return;
        FillHead(p->head, f);
        p->nValue = pOp->nCode ? pOp->nCode : f.GetInt("value");
        Post(pOp->bSeek    ? WM_WZ_REPLAY_SEEK_BY_DATE
             : pOp->bSpeed ? WM_WZ_REPLAY_SPEED_BY_DATE
                           : WM_WZ_REPLAY_CONTROL_BY_DATE,
             p, nSession);
    }
}

// Tells whether OnNodeRequest has a branch for the verb. The list and those branches must be
// changed together: a verb listed here without a branch would get a session but no message, so the
// client could never answer it.
bool IsNodeRequest(const std::string& v)
{
    static const char* kVerbs[] = {"DEVLIST",    "VIDEO_OPEN", "VIDEO_CLOSE_INVITE", "PTZ",          "PTZ_ADV",
                                   "PRESET_INVITE", "PRESET_SET", "SEARCH",          "SEARCH_DAY",   "REPLAY_START",
                                   "REPLAY_CTRL", "BYDATE_START", "BYDATE_CTRL",     "DLOAD_START",  "DLOAD_STOP"};
    for (const char* p : kVerbs)
        if (v == p)
            return true;
    return false;
}

// A cascaded client must log in first; its login is put to the client.
bool CascadeHandshake(CConn& c)
{
    CLib* pLib = Lib();
    CFrame f;
    // One deadline for the whole login; a closing server breaks it off.
    const auto tDeadline = Clock::now() + std::chrono::milliseconds(CASCADE_LOGIN_TIMEOUT_MS);
    // Anything but a LOGIN frame as the first one, a timeout or a closing connection ends the
    // handshake without a reply.
    if (c.sock.ReceiveBy(f, tDeadline, [&c] { return c.bClosing.load(); }) != 1 || f.strVerb != "LOGIN")
        return false;
    // Shared ownership, because the list of pending checks, the posted message and this thread
    // each hold the check and may let go of it in any order.
    auto pCheck = std::make_shared<CPendingCheck>();
    pCheck->strUser = f.Get("user");
    pCheck->strPassword = f.Get("pass");
    bool bFull = false;
    {
        std::lock_guard lock(pLib->m);
        int nTrusted = 0;
        // Only cascades that have passed their login count. This connection is not trusted yet, so
        // it does not count itself: with a limit of 2 and one trusted cascade, a second may still
        // log in.
        for (auto& [n, pc] : pLib->mapCascades)
            nTrusted += pc->bTrusted ? 1 : 0;
        // A user limit of 0 or less switches the limit off.
        bFull = pLib->nUsers > 0 && nTrusted >= pLib->nUsers;
        pLib->vecChecks.push_back(pCheck);
    }
    // Refusal is the starting point, so every path without an explicit acceptance ends as one.
    int nVerdict = 1;
    if (!bFull) {
        // The message below carries bare pointers into the check's strings. The hold travels with
        // it and keeps the check alive, even if this thread has timed out and left before the
        // client reads them.
        auto pHold = std::make_unique<CCascadeCheckHold>();
        pHold->p = pCheck;
        QObject* pWnd;
        {
            std::lock_guard lock(pLib->m);
            pWnd = pLib->pWnd.data();
        }
        // Without a window nothing is posted, but the wait below still runs until a verdict, the
        // closing of the connection or the timeout.
        if (pWnd)
            PostRaw(pWnd, WM_WZ_CHECK_CASCADE, reinterpret_cast<intptr_t>(pCheck->strUser.c_str()),
                    reinterpret_cast<intptr_t>(pCheck->strPassword.c_str()), std::move(pHold));
        std::unique_lock lock(pLib->m);
        // Waiting releases the library lock, so other threads can go on and set the verdict under
        // it. A value of 0 or more counts as a verdict; a negative one means still undecided.
        pLib->cvCheck.wait_for(lock, std::chrono::milliseconds(CASCADE_VERDICT_TIMEOUT_MS),
                               [&] { return pCheck->nVerdict >= 0 || c.bClosing; });
        // Only 0 accepts. A timeout or a closing connection leaves the verdict negative, which
        // becomes 1 here.
        nVerdict = pCheck->nVerdict == 0 ? 0 : 1;
    }
    {
        std::lock_guard lock(pLib->m);
        // Once the check is off the list, a verdict that comes too late no longer finds it there.
        std::erase(pLib->vecChecks, pCheck);
    }
    CFrame r("LOGIN_RSP");
    // The cascaded client sees 0 for accepted, 1 for refused or unanswered, and 2 when the user
    // limit is reached, in which case the client application was never asked.
    r.Set("result", bFull ? 2 : nVerdict);
    c.sock.Send(r);
    if (nVerdict != 0 || bFull)
        return false;
    // From here on this connection counts towards the user limit for later logins.
    c.bTrusted = true;
    return true;
}

// Runs on thAccept until WZ_StopWZ sets bStopAccept. AcceptTcp gets a time limit so that the flag
// is looked at again even when nobody connects.
void AcceptLoop()
{
    CLib* pLib = Lib();
    while (!pLib->bStopAccept) {
        int fd = AcceptTcp(pLib->fdListen, READ_TICK_MS);
        if (fd < 0)
            continue;
        auto c = std::make_shared<CConn>(fd);
        {
            // The connection gets its number and its place in the map before its reader starts, so
            // the reader never runs on an unregistered connection and WZ_StopWZ can find it.
            std::lock_guard lock(pLib->m);
            c->nId = pLib->nNextCascade++;
            pLib->mapCascades[c->nId] = c;
        }
        StartReader(c);
        Reap();
    }
}

} // namespace wz::detail

using namespace wz::detail;

// ------------------------------------------------------------- node role
int WZ_ReportDeviceState(const char* pszKey, int nChannel, int nState)
{
    CFrame f("DEVICE_STATE");
    SetHead(f, pszKey, 0, nChannel).Set("state", nState);
    // Reports belong to no session and go to the platforms; 1 means at least one of them was sent
    // to.
    return SendToPlatforms(f) > 0 ? 1 : 0;
}

int WZ_NotifyUpdateDeviceList()
{
    return SendToPlatforms(CFrame("REFRESH")) > 0 ? 1 : 0;
}

int WZ_ReportAlarmInfo(const char* pszKey, int nChannel, const _WZ_ALARM_INFO* pAlarm)
{
    if (!pAlarm)
        return 0;
    CFrame f("ALARM");
    SetHead(f, pszKey, 0, nChannel)
        .Set("year", pAlarm->nYear)
        .Set("month", pAlarm->nMonth)
        .Set("day", pAlarm->nDay)
        .Set("weekday", pAlarm->nWeekday)
        .Set("hour", pAlarm->nHour)
        .Set("minute", pAlarm->nMinute)
        .Set("second", pAlarm->nSecond)
        .Set("type", pAlarm->nType)
        .Set("value", pAlarm->nValue)
        .Set("info", FieldText(pAlarm->szInfo, sizeof pAlarm->szInfo));
    return SendToPlatforms(f) > 0 ? 1 : 0;
}

// The items are copied as raw structs, so the memory layout of _WZ_DEVICE_ITEM is part of the wire
// format. A null list or a count of 0 or less is sent as count 0 with no data, keeping the two in
// agreement.
int WZ_RspDeviceList(int nResult, int nSession, const _WZ_DEVICE_ITEM* pItems, int nCount)
{
    CFrame f("DEVLIST_RSP");
    f.Set("result", nResult).Set("count", pItems && nCount > 0 ? nCount : 0);
    if (pItems && nCount > 0)
        f.strData.assign(reinterpret_cast<const char*>(pItems), size_t(nCount) * sizeof(_WZ_DEVICE_ITEM));
    return SendToSession(nSession, f) ? 1 : 0;
}

// Answers an open request and, on success, returns the handle that WZ_ReportAVData and
// WZ_CloseDeviceVideo take. Null means a refusal, a failed send or a session that is gone.
void* WZ_RspDeviceVideo(int nResult, const char* pszKey, int nStream, int nChannel, int nRequester, int nSession,
                        const unsigned char* pVideo, const unsigned char* pAudio)
{
    CLib* pLib = Lib();
    if (!pLib)
        return nullptr;
    CFrame f("VIDEO_OPEN_RSP");
    SetHead(f, pszKey, nStream, nChannel).Set("result", nResult).Set("requester", nRequester);
    f.strData = Block(pAudio, WZ_AUDIO_PARAM_LEN) + Block(pVideo, WZ_VIDEO_PARAM_LEN);
    // A refusal is sent to the requester too, but it creates no served video and so takes no
    // channel.
    if (!SendToSession(nSession, f) || nResult != 0)
        return nullptr;
    auto pServed = std::make_unique<CServed>();
    std::lock_guard lock(pLib->m);
    // Looked up after sending, as the lock was not held meanwhile and the session may have
    // disappeared.
    auto it = pLib->mapSessions.find(nSession);
    if (it == pLib->mapSessions.end())
        return nullptr;
    pServed->conn = it->second.conn;
    pServed->nRemote = it->second.nRemote;
    // The handle is the address of the record, used purely as a map key. The map owns the record,
    // so the caller must not free or dereference the handle.
    void* h = pServed.get();
    pLib->mapServed[h] = std::move(pServed);
    return h;
}

int WZ_ReportAVData(void* hStream, const char* pszKey, int nStream, int nChannel, int nKind,
                    const unsigned char* pData, int nLen, const _WZ_REPLAY_FRAME_INFO* pInfo)
{
    CLib* pLib = Lib();
    if (!pLib || !hStream || !pData || nLen <= 0)
        return 0;
    ConnPtr c;
    int nRemote = 0;
    {
        // Connection and remote number are copied out under the lock, and the frame is sent after
        // it is released, so a slow receiver does not hold up the rest of the library.
        std::lock_guard lock(pLib->m);
        auto it = pLib->mapServed.find(hStream);
        if (it == pLib->mapServed.end())
            return 0;
        c = it->second->conn.lock();
        nRemote = it->second->nRemote;
    }
    if (!c)
        return 0;
    CFrame f("FRAME");
    SetHead(f, pszKey, nStream, nChannel).Set("sid", nRemote).Set("kind", nKind);
    SetFrameInfo(f, pInfo);
    f.strData.assign(reinterpret_cast<const char*>(pData), size_t(nLen));
    return c->sock.Send(f) ? 1 : 0;
}

int WZ_GetSessionPeer(int nSession)
{
    CLib* pLib = Lib();
    if (!pLib)
        return 0;
    std::lock_guard lock(pLib->m);
    auto it = pLib->mapSessions.find(nSession);
    if (it == pLib->mapSessions.end())
        return 0;
    ConnPtr c = it->second.conn.lock();
    if (!c)
        return 0;
    // The sign tells the two kinds of peer apart: account 3 gives 3, cascade 3 gives -3. 0 means
    // an unknown session or a lost connection.
    return c->bAccount ? c->nId : -c->nId;
}

int WZ_CloseDeviceVideo(void* hStream)
{
    CLib* pLib = Lib();
    if (!pLib || !hStream)
        return 0;
    std::unique_ptr<CServed> p;
    {
        std::lock_guard lock(pLib->m);
        auto it = pLib->mapServed.find(hStream);
        if (it == pLib->mapServed.end())
            return 0;
        // Taking the record out of the map under the lock lets only one of two simultaneous closes
        // succeed; the other finds nothing and returns 0. The notice is then sent without the
        // lock.
        p = std::move(it->second);
        pLib->mapServed.erase(it);
    }
    // If the peer is already gone there is no one to tell, and the close still counts as done.
    if (ConnPtr c = p->conn.lock()) {
        CFrame f("VIDEO_CLOSED");
        f.Set("sid", p->nRemote);
        c->sock.Send(f);
    }
    return 1;
}

// Unlike the other answers this one takes no session: the list goes to the platforms, identified
// only by key, stream and channel.
int WZ_RspInvitePreset(const char* pszKey, int nStream, int nChannel, const char* pszList)
{
    CFrame f("PRESET_LIST");
    SetHead(f, pszKey, nStream, nChannel);
    f.strData = pszList ? pszList : "";
    return SendToPlatforms(f) > 0 ? 1 : 0;
}

int WZ_RspReplaySearch(int nResult, int nRequester, int nSession, const _WZ_REPLAY_SEARCH_REQ* pReq, int nMedia,
                       int nSource, int nFileCount, const char* pszList)
{
    CFrame f("SEARCH_RSP");
    // Without the original request the answer carries no key, stream or channel, and the requester
    // number and session have to identify it.
    if (pReq)
        SetHead(f, FieldText(pReq->head.szKey, sizeof pReq->head.szKey).c_str(), pReq->head.nStream,
                pReq->head.nChannel);
    f.Set("result", nResult).Set("requester", nRequester).Set("media", nMedia).Set("source", nSource).Set("count",
                                                                                                        nFileCount);
    f.strData = pszList ? pszList : "";
    return SendToSession(nSession, f) ? 1 : 0;
}

int WZ_RspReplaySearchByDate(int nResult, int nRequester, int nSession, const _WZ_REPLAY_BYDATE_REQ* pReq,
                             int nChannel, const char* pMap, double dDay)
{
    CFrame f("DAY_RSP");
    int nYear, nMonth, nDay;
    // The date is first worked out from dDay; when the request is at hand, its own year, month and
    // day replace it below.
    DayOfDateValue(dDay, nYear, nMonth, nDay);
    if (pReq) {
        SetHead(f, FieldText(pReq->head.szKey, sizeof pReq->head.szKey).c_str(), 0, nChannel);
        nYear = pReq->nYear;
        nMonth = pReq->nMonth;
        nDay = pReq->nDay;
    }
    f.Set("year", nYear).Set("month", nMonth).Set("day", nDay);
    f.Set("result", nResult).Set("requester", nRequester).SetDouble("day", dDay);
    // The map is a block of exactly WZ_MINUTES_PER_DAY bytes, not a string. Zero bytes inside it
    // are copied like any other, and a shorter buffer would be read past its end.
    if (pMap)
        f.strData.assign(pMap, WZ_MINUTES_PER_DAY);
    return SendToSession(nSession, f) ? 1 : 0;
}

int WZ_RspReplayStart(int nResult, int nRequester, int nSession, const char* pszKey, int nA, int nB,
                      const unsigned char* pVideo, const unsigned char* pAudio, const char* pszPath,
                      int nTotalSeconds)
{
    CFrame f("REPLAY_START_RSP");
    SetHead(f, pszKey, nA, nB)
        .Set("result", nResult)
        .Set("requester", nRequester)
        .Set("path", std::string(pszPath ? pszPath : ""))
        .Set("total", nTotalSeconds);
    f.strData = Block(pAudio, WZ_AUDIO_PARAM_LEN) + Block(pVideo, WZ_VIDEO_PARAM_LEN);
    return SendToSession(nSession, f) ? 1 : 0;
}

int WZ_ReportReplayData(int nRequester, int nSession, const char* pszKey, int nA, int nB, int nKind,
                        const unsigned char* pData, int nLen, const _WZ_REPLAY_FRAME_INFO* pInfo,
                        const char* pszPath)
{
    // Empty blocks are not sent, so the end of a replay has to be announced with
    // WZ_NotifyReplayStop.
    if (!pData || nLen <= 0)
        return 0;
    CFrame f("REPLAY_DATA");
    SetHead(f, pszKey, nA, nB).Set("requester", nRequester).Set("kind", nKind).Set("path", std::string(pszPath ? pszPath : ""));
    SetFrameInfo(f, pInfo);
    f.strData.assign(reinterpret_cast<const char*>(pData), size_t(nLen));
    return SendToSession(nSession, f) ? 1 : 0;
}

int WZ_NotifyReplayStop(int nRequester, int nSession, const char* pszKey, int nA, int nB, const char* pszPath)
{
    CFrame f("REPLAY_STOPPED");
    SetHead(f, pszKey, nA, nB).Set("requester", nRequester).Set("path", std::string(pszPath ? pszPath : ""));
    return SendToSession(nSession, f) ? 1 : 0;
}

int WZ_ReportReplayDataByDate(int nRequester, int nSession, const char* pszKey, int nChannel, int nKind,
                              const unsigned char* pData, int nLen, const _WZ_REPLAY_FRAME_INFO* pInfo,
                              const unsigned char* pVideo, const unsigned char* pAudio, int nFirstFrame,
                              int nTotalSeconds, int nStartSecond)
{
    if (!pData || nLen <= 0)
        return 0;
    CFrame f("BYDATE_DATA");
    SetHead(f, pszKey, 0, nChannel)
        .Set("requester", nRequester)
        .Set("kind", nKind)
        .Set("first", nFirstFrame)
        .Set("total", nTotalSeconds)
        .Set("start", nStartSecond)
        .Set("param", pVideo || pAudio ? 1 : 0);
    SetFrameInfo(f, pInfo);
    // When either parameter block is given, both are placed in front of the media data, video
    // first, and "param" is 1 to say so. The stream and replay start answers put the audio block
    // first instead.
    if (pVideo || pAudio)
        f.strData = Block(pVideo, WZ_VIDEO_PARAM_LEN) + Block(pAudio, WZ_AUDIO_PARAM_LEN);
    // Appended, not assigned, so that the parameter blocks already in the frame are kept.
    f.strData.append(reinterpret_cast<const char*>(pData), size_t(nLen));
    return SendToSession(nSession, f) ? 1 : 0;
}

int WZ_NotifyReplayStopByDate(int nRequester, int nSession, const char* pszKey, int nChannel)
{
    CFrame f("BYDATE_STOPPED");
    SetHead(f, pszKey, 0, nChannel).Set("requester", nRequester);
    return SendToSession(nSession, f) ? 1 : 0;
}

int WZ_RspDloadStart(int nResult, int nRequester, int nSession, const char* pszKey, int nA, int nB, int nFlag,
                     int64_t nFileLength, const char* pszPath)
{
    CFrame f("DLOAD_START_RSP");
    SetHead(f, pszKey, nA, nB)
        .Set("result", nResult)
        .Set("requester", nRequester)
        .Set("flag", nFlag)
        .Set("length", nFileLength)
        .Set("path", std::string(pszPath ? pszPath : ""));
    return SendToSession(nSession, f) ? 1 : 0;
}

int WZ_ReportDloadData(int nRequester, int nSession, const char* pszKey, int nA, int nB, int nFlag,
                       const unsigned char* pData, int nLen, int64_t nOffset, int64_t nFileLength,
                       const char* pszPath)
{
    // A block of length 0 is rejected, so it cannot mark the end of a file; WZ_NotifyDloadStop
    // does that.
    if (!pData || nLen <= 0)
        return 0;
    CFrame f("DLOAD_DATA");
    SetHead(f, pszKey, nA, nB)
        .Set("requester", nRequester)
        .Set("flag", nFlag)
        .Set("offset", nOffset)
        .Set("length", nFileLength)
        .Set("path", std::string(pszPath ? pszPath : ""));
    f.strData.assign(reinterpret_cast<const char*>(pData), size_t(nLen));
    return SendToSession(nSession, f) ? 1 : 0;
}

int WZ_NotifyDloadStop(int nRequester, int nSession, const char* pszKey, int nA, int nB, const char* pszPath)
{
    CFrame f("DLOAD_STOPPED");
    SetHead(f, pszKey, nA, nB).Set("requester", nRequester).Set("path", std::string(pszPath ? pszPath : ""));
    return SendToSession(nSession, f) ? 1 : 0;
}

int WZ_StartWZ(const char* pszAddress, int nPort, int nChannels, int nUsers)
{
    CLib* pLib = Lib();
    if (!pLib || !pszAddress)
        return 0;
    // A running server counts as success, but the address, port and limits passed in are ignored.
    // WZ_ModifyChannelCount changes the limits while it runs.
    if (pLib->fdListen >= 0)
        return 1;
    int nActual = 0;
    int fd = ListenTcp(pszAddress, nPort, &nActual);
    if (fd < 0)
        return 0;
    {
        // Limits and port are in place before the accept thread starts, so the first cascaded
        // client is already checked against them.
        std::lock_guard lock(pLib->m);
        pLib->nChannels = nChannels;
        pLib->nUsers = nUsers;
        pLib->nServerPort = nActual;
    }
    // AcceptLoop reads the socket and the stop flag as soon as it runs, so both must be set before
    // the thread is created. Clearing the flag is what makes a restart after WZ_StopWZ possible.
    pLib->fdListen = fd;
    pLib->bStopAccept = false;
    pLib->thAccept = std::thread(AcceptLoop);
    return 1;
}

void WZ_StopWZ()
{
    CLib* pLib = Lib();
    if (!pLib || pLib->fdListen < 0)
        return;
    // The order matters: set the flag, join the thread, then close the socket. The accept thread
    // thus never works on a closed descriptor, and once it is joined no new cascade can enter the
    // map.
    pLib->bStopAccept = true;
    if (pLib->thAccept.joinable())
        pLib->thAccept.join();
    ::close(pLib->fdListen);
    pLib->fdListen = -1;
    // The connections are swapped into a local map so that CloseConn runs without the library
    // lock, while no one else can find them in mapCascades any more.
    std::map<int, ConnPtr> map;
    {
        std::lock_guard lock(pLib->m);
        map.swap(pLib->mapCascades);
        pLib->nServerPort = 0;
        pLib->cvCheck.notify_all();
    }
    for (auto& [n, c] : map)
        CloseConn(c, false);
    Reap();
}

// Takes effect at the next open or login; videos and cascades over a lowered limit are not cut
// off. Zero channels refuses all cascaded opens, zero users lifts the login limit.
int WZ_ModifyChannelCount(int nChannels, int nUsers)
{
    CLib* pLib = Lib();
    if (!pLib || nChannels < 0 || nUsers < 0)
        return 0;
    std::lock_guard lock(pLib->m);
    pLib->nChannels = nChannels;
    pLib->nUsers = nUsers;
    return 1;
}

int WZ_GetServerPort()
{
    CLib* pLib = Lib();
    if (!pLib)
        return 0;
    std::lock_guard lock(pLib->m);
    // The port ListenTcp reported as bound, or 0 again after WZ_StopWZ.
    return pLib->nServerPort;
}
