// The relay library: connections, their reader threads, the client's calls
// and the library's life.
//
// Threads: one reader per connection (account sessions and cascaded
// clients) and one accept thread for the forwarding server. Readers turn
// incoming frames into posted records or data callbacks; they never block on
// the UI. Every thread is joined by WZ_LoginOut, WZ_StopWZ or WZ_Release, or,
// for a connection that died by itself, by the next public call that reaps.
#include "sdk/wz/WzInternal.h"

#include <cstring>
#include <unistd.h>

using namespace wz;

namespace wz::detail {

// The table lives in a function static, built on first use and independent of CLib, so a record
// the client still holds when WZ_Release runs can be released afterwards.
CRecords& Records()
{
    static CRecords s_records;
    return s_records;
}


// The extra byte stays zero because Alloc clears the block, and that zero ends the text. Null
// means no memory; otherwise the text is a record of its own and needs its own release.
char* NewText(const std::string& s)
{
    char* p = static_cast<char*>(Records().Alloc(s.size() + 1, nullptr));
    if (p)
        std::memcpy(p, s.data(), s.size());
    return p;
}

// Frees, when the event carrying them goes, the records its handler did not
// release.
struct CRecordHold final : IPayload {
    std::vector<std::pair<void*, uint64_t>> items;
    // The serial is read now, while the record is certainly still ours. Say a block gets serial 5,
    // its handler releases it, and the same address is handed out again as serial 9: the later
    // Free with 5 finds 9 and leaves the new record alone.
    void Add(void* p)
    {
        if (p)
            items.emplace_back(p, Records().SerialOf(p));
    }
    ~CRecordHold() override
    {
        for (auto& [p, nSerial] : items)
            Records().Free(p, nSerial);
    }
};

// Guards creation and deletion of the library object only. Lib() does not take it.
std::mutex g_mtxLife;
CLib* g_pLib = nullptr;

// Ends the wait for a verdict when the event carrying the question goes. A verdict already given
// is kept, since only a negative one is replaced. It locks m, so the last owner must not drop it
// while holding m.
CCascadeCheckHold::~CCascadeCheckHold()
{
    // The event may be dropped after WZ_Release, when nobody is left to wake.
    if (!g_pLib)
        return;
    std::lock_guard lock(g_pLib->m);
    if (p->nVerdict < 0)
        p->nVerdict = 1; // nobody answered: refuse
    g_pLib->cvCheck.notify_all();
}

// Null before WZ_Init and after WZ_Release. A pointer taken here is good only until WZ_Release
// deletes the object.
CLib* Lib()
{
    return g_pLib;
}

// Puts all records of one event into a single hold that travels with it, so a handler must copy
// what it wants to keep beyond the event. Takes m itself, hence callers must not hold it. False
// means that nothing was posted.
bool Post(unsigned nMsg, void* pRecord, intptr_t lParam, std::initializer_list<void*> inner, void* pLRecord)
{
    CLib* pLib = Lib();
    if (!pLib)
        return false;
    auto pHold = std::make_unique<CRecordHold>();
    for (void* p : inner)
        pHold->Add(p);
    // Null pointers are skipped by Add, so events without a record, or with an inner text that
    // could not be allocated, need no special case.
    pHold->Add(pRecord);
    pHold->Add(pLRecord);
    QObject* pWnd = nullptr;
    {
        std::lock_guard lock(pLib->m);
        pWnd = pLib->pWnd.data();
    }
    // A second record takes the place of the number in lParam; a caller that passes one loses the
    // lParam it gave.
    if (pLRecord)
        lParam = reinterpret_cast<intptr_t>(pLRecord);
    // Without a window the hold releases the records at once.
    return pWnd && PostRaw(pWnd, nMsg, reinterpret_cast<intptr_t>(pRecord), lParam, std::move(pHold));
}

void FillHead(_WZ_REPLAY_HEAD& head, const CFrame& f)
{
    CopyField(head.szKey, sizeof head.szKey, f.Get("key"));
    head.nStream = f.GetInt("stream");
    head.nChannel = f.GetInt("ch");
}

// Copies the whole block or nothing. When the data is too short the target keeps its content,
// which is zeros for a fresh record.
void CopyBlock(unsigned char* pDst, size_t nSize, const std::string& strData, size_t nOffset)
{
    if (strData.size() >= nOffset + nSize)
        std::memcpy(pDst, strData.data() + nOffset, nSize);
}

// Reads the same three fields that SetFrameInfo writes; the two must change together.
_WZ_REPLAY_FRAME_INFO FrameInfo(const CFrame& f)
{
    _WZ_REPLAY_FRAME_INFO info{};
    info.nKeyFrame = f.GetInt("keyframe");
    info.dTime = f.GetDouble("time");
    info.nSequence = f.GetInt("seq");
    return info;
}

// A missing block becomes n zero bytes instead of nothing, so blocks placed behind it keep the
// fixed offsets at which CopyBlock reads them.
std::string Block(const unsigned char* p, size_t n)
{
    return p ? std::string(reinterpret_cast<const char*>(p), n) : std::string(n, '\0');
}

// Returns the frame so that callers can chain further fields. A null key is sent as an empty one.
CFrame& SetHead(CFrame& f, const char* pszKey, int nStream, int nChannel)
{
    return f.Set("key", std::string(pszKey ? pszKey : "")).Set("stream", nStream).Set("ch", nChannel);
}

void SetFrameInfo(CFrame& f, const _WZ_REPLAY_FRAME_INFO* pInfo)
{
    if (!pInfo)
        return;
    f.Set("keyframe", pInfo->nKeyFrame).SetDouble("time", pInfo->dTime).Set("seq", pInfo->nSequence);
}

// Maps a local number to the asking connection and the number the asker used ("sid"). The
// connection is held weakly, so a session does not keep a closed peer alive; SendToSession then
// finds it gone and returns false.
int NewSession(CConn& c, const CFrame& f)
{
    CLib* pLib = Lib();
    std::lock_guard lock(pLib->m);
    int nSession = pLib->nNextSession++;
    pLib->mapSessions[nSession] = CSessionRef{c.self, f.GetInt("sid")};
    return nSession;
}

// Sends an answer to the peer that asked in session nSession.
bool SendToSession(int nSession, CFrame f)
{
    CLib* pLib = Lib();
    if (!pLib)
        return false;
    // The connection is looked up under m but used after the lock ends, so a slow peer cannot hold
    // up every other user of m.
    ConnPtr c;
    {
        std::lock_guard lock(pLib->m);
        auto it = pLib->mapSessions.find(nSession);
        if (it == pLib->mapSessions.end())
            return false;
        c = it->second.conn.lock();
        // The asker's number names the answer: its session, and for a
        // replay the replay id it chose.
        f.Set("sid", it->second.nRemote).Set("rid", it->second.nRemote);
    }
    return c && c->sock.Send(f);
}

// The returned pointer shares ownership, so the connection object stays valid for the caller even
// if WZ_LoginOut removes it from the map meanwhile.
ConnPtr Account(int nLoginId)
{
    CLib* pLib = Lib();
    if (!pLib)
        return nullptr;
    std::lock_guard lock(pLib->m);
    auto it = pLib->mapAccounts.find(nLoginId);
    return it == pLib->mapAccounts.end() ? nullptr : it->second;
}

bool SendToAccount(int nLoginId, const CFrame& f)
{
    ConnPtr c = Account(nLoginId);
    return c && c->sock.Send(f);
}

// Reports of the node go to every platform it serves.
int SendToPlatforms(const CFrame& f)
{
    CLib* pLib = Lib();
    if (!pLib)
        return 0;
    // The targets are copied under m and served after it is released. The shared pointers keep
    // them alive if one is closed during the loop.
    std::vector<ConnPtr> vec;
    {
        std::lock_guard lock(pLib->m);
        for (auto& [n, c] : pLib->mapAccounts)
            vec.push_back(c);
        // Cascaded clients count only once they are trusted; one still in its handshake gets no
        // reports.
        for (auto& [n, c] : pLib->mapCascades)
            if (c->bTrusted)
                vec.push_back(c);
    }
    int nSent = 0;
    for (auto& c : vec)
        nSent += c->sock.Send(f) ? 1 : 0;
    // The number of peers the frame was sent to; 0 if there are none or every send failed.
    return nSent;
}

// ------------------------------------------------------- incoming frames
void CallRealData(CConn& c, const CFrame& f)
{
    CLib* pLib = Lib();
    // The gate is always taken before m. It stays shared during the callback, so the registration
    // cannot change under it, while m is held only for the copy. The callback may therefore make
    // calls that need m, but not ones that change a callback: those would wait for the gate this
    // thread holds.
    std::shared_lock gate(pLib->mtxGate);
    CRealReg reg;
    {
        std::lock_guard lock(pLib->m);
        // Frames with no registration for their key, stream and channel are dropped here.
        auto it = pLib->mapReal.find(RealKey{f.Get("key"), f.GetInt("stream"), f.GetInt("ch")});
        if (it == pLib->mapReal.end())
            return;
        reg = it->second;
    }
    if (!reg.pfn)
        return;
    _WZ_REPLAY_FRAME_INFO info = FrameInfo(f);
    reg.pfn(c.nId, f.Get("key").c_str(), f.GetInt("ch"), f.GetInt("kind"),
            reinterpret_cast<const unsigned char*>(f.strData.data()), static_cast<int>(f.strData.size()), &info,
            reg.pUser);
}

// Turns one answer or event into a posted record or a direct callback. It runs on the account's
// reader thread, so a slow callback delays all later frames of that account. When a record cannot
// be allocated the event is dropped, and unknown verbs are ignored.
void OnAnswer(CConn& c, const CFrame& f)
{
    CLib* pLib = Lib();
    const std::string& v = f.strVerb;
    if (v == "DEVLIST_RSP") {
        // Only whole items count: data of two items and a few bytes more gives 2, and the rest is
        // ignored.
        size_t nCount = f.strData.size() / sizeof(_WZ_DEVICE_ITEM);
        auto* p = NewRecord<_WZ_DEVICE_LIST>();
        if (!p)
            return;
        // At least one item is allocated, so an empty list still has a valid pItems together with
        // nCount 0, and a null here can only mean no memory.
        p->pItems = static_cast<_WZ_DEVICE_ITEM*>(Records().Alloc(std::max<size_t>(nCount, 1) * sizeof(_WZ_DEVICE_ITEM), nullptr));
        if (!p->pItems) {
            // Not posted yet, so no hold owns the record and it must be released by hand.
            Records().Free(p, 0);
            return;
        }
        std::memcpy(p->pItems, f.strData.data(), nCount * sizeof(_WZ_DEVICE_ITEM));
        for (size_t i = 0; i < nCount; ++i) {
            // Texts from the peer are made terminated whatever it sent.
            _WZ_DEVICE_ITEM& it = p->pItems[i];
            it.szAddress[sizeof it.szAddress - 1] = it.szName[sizeof it.szName - 1] = 0;
            it.szSN[sizeof it.szSN - 1] = it.szMac[sizeof it.szMac - 1] = 0;
        }
        p->nCount = static_cast<int>(nCount);
        // The item array is a record of its own and is named as inner, so that the hold releases
        // it along with the list.
        Post(WM_WZ_DEVICE_LIST, p, c.nId, {p->pItems});
    } else if (v == "DEVICE_STATE") {
        auto* p = NewRecord<_WZ_DEVICE_STATE>();
        if (!p)
            return;
        FillHead(*p, f);
        Post(WM_WZ_DEVICE_STATE, p, f.GetInt("state"));
    } else if (v == "ALARM") {
        // An alarm is two separate records: the key text goes as the message's first value and the
        // alarm data takes the place of lParam.
        char* pKey = NewText(f.Get("key"));
        auto* pAlarm = NewRecord<_WZ_ALARM_INFO>();
        if (!pKey || !pAlarm) {
            // Either pointer may be null here. Null is never registered, so Free just returns
            // false for it.
            Records().Free(pKey, 0);
            Records().Free(pAlarm, 0);
            return;
        }
        pAlarm->nYear = f.GetInt("year");
        pAlarm->nMonth = f.GetInt("month");
        pAlarm->nDay = f.GetInt("day");
        pAlarm->nWeekday = f.GetInt("weekday");
        pAlarm->nHour = f.GetInt("hour");
        pAlarm->nMinute = f.GetInt("minute");
        pAlarm->nSecond = f.GetInt("second");
        pAlarm->nType = f.GetInt("type");
        pAlarm->nValue = f.GetInt("value");
        CopyField(pAlarm->szInfo, sizeof pAlarm->szInfo, f.Get("info"));
        Post(WM_WZ_ALARM, pKey, 0, {}, pAlarm);
    } else if (v == "REFRESH") {
        Post(WM_WZ_REFRESH_DEVICE_LIST, nullptr, c.nId);
    } else if (v == "VIDEO_OPEN_RSP") {
        // A missing result reads as 1, a failure. Failed opens post nothing, so the client gets no
        // message for them.
        if (f.GetInt("result", 1) != 0)
            return;
        auto* p = NewRecord<_WZ_OPEN_VIDEO>();
        if (!p)
            return;
        FillHead(p->head, f);
        // Audio block first, video block behind it. Data that holds just the audio block fills
        // that one and leaves video zero.
        CopyBlock(p->audio, sizeof p->audio, f.strData, 0);
        CopyBlock(p->video, sizeof p->video, f.strData, sizeof p->audio);
        Post(WM_WZ_OPEN_VIDEO, p, c.nId);
    } else if (v == "FRAME") {
        CallRealData(c, f);
    } else if (v == "PRESET_LIST") {
        auto* p = NewRecord<_WZ_PRESET_REQ>();
        if (!p)
            return;
        FillHead(p->head, f);
        CopyField(p->szText, sizeof p->szText, f.strData);
        Post(WM_WZ_PRESET_LIST, p, c.nId);
    } else if (v == "SEARCH_RSP") {
        auto* p = NewRecord<_WZ_REPLAY_SEARCH_RESULT>();
        if (!p)
            return;
        FillHead(p->head, f);
        // Unlike a refused video open, a failed search is posted, with its result in the record. A
        // missing result counts as failure.
        p->nResult = f.GetInt("result", 1);
        p->nFileCount = f.GetInt("count");
        // An empty answer leaves pszList null, so the handler has to test it before reading.
        if (!f.strData.empty())
            p->pszList = NewText(f.strData);
        Post(WM_WZ_REPLAY_SEARCH_RESULT, p, c.nId, {p->pszList});
    } else if (v == "DAY_RSP") {
        auto* p = NewRecord<_WZ_RECORD_DAY>();
        if (!p)
            return;
        CopyField(p->szKey, sizeof p->szKey, f.Get("key"));
        p->nChannel = f.GetInt("ch");
        p->nYear = f.GetInt("year");
        p->nMonth = f.GetInt("month");
        p->nDay = f.GetInt("day");
        std::string strMap = f.strData;
        // Brings the map to exactly WZ_MINUTES_PER_DAY characters whatever the peer sent. A map of
        // 10 characters gets 'C' in all places from index 10 on, and a longer one is cut.
        strMap.resize(WZ_MINUTES_PER_DAY, 'C');
        p->pMap = NewText(strMap);
        Post(WM_WZ_REPLAY_SEARCH_BY_DATE_RESULT, p, c.nId, {p->pMap});
    } else if (v == "REPLAY_START_RSP") {
        auto* p = NewRecord<_WZ_REPLAY_START_RESULT>();
        if (!p)
            return;
        FillHead(p->head, f);
        CopyBlock(p->audio, sizeof p->audio, f.strData, 0);
        CopyBlock(p->video, sizeof p->video, f.strData, sizeof p->audio);
        // Failed starts are posted too, so a handler must look at nResult before using the blocks.
        p->nResult = f.GetInt("result", 1);
        p->nTotalSeconds = f.GetInt("total");
        CopyField(p->szPath, sizeof p->szPath, f.Get("path"));
        // lParam carries the replay id here, not the login id. This is how the client learns the
        // id that the later replay controls take.
        Post(WM_WZ_REPLAY_START_RESULT, p, f.GetInt("rid"));
    } else if (v == "REPLAY_DATA") {
        // Same pattern as CallRealData: gate shared for the whole call, m only while function and
        // user pointer are copied as a pair.
        std::shared_lock gate(pLib->mtxGate);
        WZ_REALREPLAY_CB pfn;
        void* pUser;
        {
            std::lock_guard lock(pLib->m);
            pfn = pLib->pfnReplay;
            pUser = pLib->pReplayUser;
        }
        if (pfn) {
            _WZ_REPLAY_FRAME_INFO info = FrameInfo(f);
            pfn(f.GetInt("rid"), f.Get("key").c_str(), f.GetInt("stream"), f.GetInt("ch"), f.GetInt("kind"),
                reinterpret_cast<const unsigned char*>(f.strData.data()), static_cast<int>(f.strData.size()), &info,
                f.Get("path").c_str(), pUser);
        }
    } else if (v == "REPLAY_STOPPED" || v == "DLOAD_START_RSP" || v == "DLOAD_STOPPED") {
        // Three notices share one record type; the message number tells them apart. lParam is the
        // replay id for a stopped replay, but the login id for both download notices.
        auto* p = NewRecord<_WZ_FILE_NOTICE>();
        if (!p)
            return;
        FillHead(p->head, f);
        CopyField(p->szPath, sizeof p->szPath, f.Get("path"));
        p->nResult = f.GetInt("result");
        p->nFileLength = f.GetInt64("length");
        unsigned nMsg = v == "REPLAY_STOPPED" ? WM_WZ_REPLAY_STOPPED
                        : v == "DLOAD_STOPPED" ? WM_WZ_DLOAD_STOPPED
                                               : WM_WZ_DLOAD_START_RESULT;
        Post(nMsg, p, v == "REPLAY_STOPPED" ? f.GetInt("rid") : c.nId);
    } else if (v == "BYDATE_DATA") {
        std::shared_lock gate(pLib->mtxGate);
        WZ_REPLAYBYDATE_CB pfn;
        void* pUser;
        {
            std::lock_guard lock(pLib->m);
            pfn = pLib->pfnByDate;
            pUser = pLib->pByDateUser;
        }
        if (!pfn)
            return;
        // The parameter blocks travel in front of the first frame of a file.
        int nParam = f.GetInt("param");
        // With "param" set, the data starts with the video block, then the audio block, then the
        // frame. Without it the whole data is the frame, and the callback gets null for both
        // blocks.
        size_t nBlocks = nParam ? WZ_VIDEO_PARAM_LEN + WZ_AUDIO_PARAM_LEN : 0;
        // Keeps the subtraction below from wrapping around when the data is shorter than the
        // blocks it announces.
        if (f.strData.size() < nBlocks)
            return;
        auto* pData = reinterpret_cast<const unsigned char*>(f.strData.data());
        _WZ_REPLAY_FRAME_INFO info = FrameInfo(f);
        pfn(c.nId, f.Get("key").c_str(), f.GetInt("value"), f.GetInt("ch"), f.GetInt("kind"), pData + nBlocks,
            static_cast<int>(f.strData.size() - nBlocks), &info, nParam ? pData : nullptr,
            nParam ? pData + WZ_VIDEO_PARAM_LEN : nullptr, nParam, f.GetInt("total"), f.GetInt("start"), pUser);
    } else if (v == "BYDATE_STOPPED") {
        auto* p = NewRecord<_WZ_REPLAY_STOPPED_BY_DATE>();
        if (!p)
            return;
        FillHead(*p, f);
        Post(WM_WZ_REPLAY_STOPPED_BY_DATE, p, c.nId);
    } else if (v == "DLOAD_DATA") {
        std::shared_lock gate(pLib->mtxGate);
        WZ_DOWNLOAD_CB pfn;
        void* pUser;
        {
            std::lock_guard lock(pLib->m);
            pfn = pLib->pfnDload;
            pUser = pLib->pDloadUser;
        }
        if (pfn)
            pfn(c.nId, f.Get("key").c_str(), f.GetInt("stream"), f.GetInt("ch"), 1,
                reinterpret_cast<const unsigned char*>(f.strData.data()), static_cast<int>(f.strData.size()),
                f.GetInt64("offset"), f.GetInt64("length"), f.Get("path").c_str(), pUser);
    } else if (v == "WHO_SERVES") {
        // Stays 0 when no callback is set, so the peer gets an answer in either case.
        int nLogin = 0;
        {
            // This scope ends before the send, so a slow peer does not keep a callback change
            // waiting at the gate.
            std::shared_lock gate(pLib->mtxGate);
            WZ_GETUSERID_CB pfn;
            void* pUser;
            {
                std::lock_guard lock(pLib->m);
                pfn = pLib->pfnUserId;
                pUser = pLib->pUserIdUser;
            }
            if (pfn)
                nLogin = pfn(f.Get("key").c_str(), 0, 0, pUser);
        }
        CFrame r("WHO_SERVES_RSP");
        // The asker's own "sid" is returned unchanged so that it can match the answer to its
        // question.
        r.Set("key", f.Get("key")).Set("login", nLogin).Set("sid", f.GetInt("sid"));
        c.sock.Send(r);
    }
}

// Sorts a frame by verb. Node requests are served on any trusted connection, account or cascade,
// and dropped without an answer on others.
void Dispatch(CConn& c, const CFrame& f)
{
    if (IsNodeRequest(f.strVerb)) {
        if (c.bTrusted)
            OnNodeRequest(c, f);
        return;
    }
    // Answers and events belong to our own accounts only.
    if (c.bAccount)
        OnAnswer(c, f);
}

// Body of each connection's thread. The raw pointer stays valid because the connection is kept in
// a map, in vecDead or by its closer until the thread is joined. A cascaded client does its
// handshake here first, and a failed one goes straight to the clean-up.
void ReaderLoop(CConn* pConn)
{
    CConn& c = *pConn;
    bool bOk = c.bAccount || CascadeHandshake(c);
    while (bOk && !c.bClosing) {
        CFrame f;
        // Returns at least every READ_TICK_MS (200 ms) on a quiet line, so that bClosing is looked
        // at again. 0 means no frame yet, a negative value the end of the connection.
        int r = c.sock.Receive(f, READ_TICK_MS);
        if (r == 0)
            continue;
        if (r < 0)
            break;
        Dispatch(c, f);
    }
    if (c.bClosing)
        return; // the closer owns the clean-up
    c.sock.Shutdown(); // the peer sees the end at once, not when we are reaped
    CLib* pLib = Lib();
    bool bLost = false;
    {
        std::lock_guard lock(pLib->m);
        auto& map = c.bAccount ? pLib->mapAccounts : pLib->mapCascades;
        auto it = map.find(c.nId);
        // If WZ_LoginOut or WZ_Release has already taken the connection out of the map, it is
        // theirs to join. Then nothing is moved and no loss is reported.
        if (it != map.end() && it->second.get() == &c) {
            // A thread cannot join itself, so the connection is parked here until Reap does it.
            pLib->vecDead.push_back(it->second);
            map.erase(it);
            bLost = c.bAccount;
        }
    }
    // Outside the lock above because Post locks m again and std::mutex is not recursive. A lost
    // cascade is not reported by this message.
    if (bLost)
        Post(WM_WZ_ACCOUNT_LOST, nullptr, c.nId);
}

void StartReader(const ConnPtr& c)
{
    // Must be set before the thread starts: NewSession, running on that thread, copies it into the
    // session table.
    c->self = c;
    c->th = std::thread(ReaderLoop, c.get());
}

// Joins and frees connections whose reader ended by itself.
void Reap()
{
    CLib* pLib = Lib();
    if (!pLib)
        return;
    std::vector<ConnPtr> vec;
    {
        // The list is taken under m, but the joins below must run without it. A reader that has
        // just parked itself may still need m to post its loss, and joining it with m held would
        // never end.
        std::lock_guard lock(pLib->m);
        vec.swap(pLib->vecDead);
    }
    for (auto& c : vec)
        if (c->th.joinable() && c->th.get_id() != std::this_thread::get_id())
            c->th.join();
}

// Stops one connection and waits for its reader. The caller has already taken it out of its map,
// and must not hold m.
void CloseConn(const ConnPtr& c, bool bSayBye)
{
    // Set first, so that the reader takes the shutdown below for a wanted close and leaves the
    // clean-up to us.
    c->bClosing = true;
    if (CLib* pLib = Lib()) {
        // The lock covers only the notification and ends before the join, since the reader may
        // need m to finish.
        std::lock_guard lock(pLib->m); // a cascade login may wait for its verdict
        pLib->cvCheck.notify_all();
    }
    if (bSayBye)
        c->sock.TrySend(CFrame("LOGOUT")); // never waits behind a send to a slow peer
    // Ends a receive in progress, so that the join below need not wait for data from the peer.
    c->sock.Shutdown();
    // A call made from this connection's own reader thread, for instance out of a data callback,
    // skips the join, as a thread cannot wait for itself.
    if (c->th.joinable() && c->th.get_id() != std::this_thread::get_id())
        c->th.join();
}

} // namespace wz::detail

using namespace wz::detail;

namespace {

// Changes function and user pointer together. Once it returns, no thread is still inside the old
// function, so the client may free the old pUser. A data callback must not call it, for it would
// wait for its own end.
template <class PFN>
void SetCallback(PFN& pfnDst, void*& pUserDst, PFN pfn, void* pUser)
{
    CLib* pLib = Lib();
    if (!pLib)
        return;
    std::unique_lock gate(pLib->mtxGate); // waits for a call in progress
    std::lock_guard lock(pLib->m);
    pfnDst = pfn;
    pUserDst = pUser;
}

// A null time becomes an empty text; 5 March 2024, 7:08:09 becomes "2024-03-05 07:08:09".
std::string TimeText(const WZ_SYSTEMTIME* p)
{
    if (!p)
        return {};
    char sz[64];
    std::snprintf(sz, sizeof sz, "%04u-%02u-%02u %02u:%02u:%02u", p->wYear, p->wMonth, p->wDay, p->wHour, p->wMinute,
                  p->wSecond);
    return sz;
}

// Common path of all controls of a running file replay. The replay id alone selects the account,
// through the table WZ_InviteReplayStart fills; an unknown id or a null head returns 0 and sends
// nothing.
int FileControl(const char* pszOp, int nReplayId, const _WZ_REPLAY_HEAD* pHead, int nStream, int nChannel,
                int nValue, const char* pszPath)
{
    CLib* pLib = Lib();
    if (!pLib || !pHead)
        return 0;
    int nLogin = 0;
    {
        std::lock_guard lock(pLib->m);
        auto it = pLib->mapReplayLogin.find(nReplayId);
        if (it == pLib->mapReplayLogin.end())
            return 0;
        nLogin = it->second;
        // Stop forgets the id before sending, so any later control with this id, a second stop
        // included, returns 0.
        if (std::strcmp(pszOp, "stop") == 0)
            pLib->mapReplayLogin.erase(it);
    }
    CFrame f("REPLAY_CTRL");
    // The key sits in a fixed-size field, so it is read with the field's size and not as a plain C
    // string.
    SetHead(f, wz::FieldText(pHead->szKey, sizeof pHead->szKey).c_str(), nStream, nChannel);
    f.Set("rid", nReplayId).Set("op", std::string(pszOp)).Set("value", nValue).Set("path", std::string(pszPath ? pszPath : ""));
    return SendToAccount(nLogin, f) ? 1 : 0;
}

// By-date replays have no id: login, key and channel name them, and the stream is sent as 0.
// Operations without an argument send the value 0.
int DateControl(const char* pszOp, int nLoginId, const char* pszKey, int nChannel, int nValue = 0)
{
    CFrame f("BYDATE_CTRL");
    SetHead(f, pszKey, 0, nChannel).Set("op", std::string(pszOp)).Set("value", nValue);
    return SendToAccount(nLoginId, f) ? 1 : 0;
}

} // namespace

// ================================================================ the calls
int WZ_Init()
{
    // Repeated calls keep the existing object and are not counted, so a single WZ_Release ends the
    // library however often it was started.
    std::lock_guard life(g_mtxLife);
    if (!g_pLib)
        g_pLib = new CLib;
    return 1;
}

void WZ_Release()
{
    std::lock_guard life(g_mtxLife);
    if (!g_pLib)
        return;
    // Runs with g_mtxLife held, so WZ_StopWZ must not lock that mutex itself.
    WZ_StopWZ();
    std::map<int, ConnPtr> mapAccounts;
    {
        std::lock_guard lock(g_pLib->m);
        // Emptying the map first lets CloseConn run without m, and keeps readers that end just now
        // from reporting a lost account.
        mapAccounts.swap(g_pLib->mapAccounts);
    }
    for (auto& [n, c] : mapAccounts)
        CloseConn(c, true);
    // Also joins readers that died earlier. This must come before the delete, because an ending
    // reader still uses the library object.
    Reap();
    delete g_pLib;
    g_pLib = nullptr;
}

// The window is kept in a QPointer, which turns null when the object is destroyed. From then on,
// as after passing null here, Post releases the records instead of posting them.
void WZ_SetMsgWnd(QObject* pWnd)
{
    if (CLib* pLib = Lib()) {
        std::lock_guard lock(pLib->m);
        pLib->pWnd = pWnd;
    }
}

// The callback answers WHO_SERVES: its return value goes back to the platform as "login".
void WZ_SetGetUserIdCallback(WZ_GETUSERID_CB pfn, void* pUser)
{
    if (CLib* p = Lib())
        SetCallback(p->pfnUserId, p->pUserIdUser, pfn, pUser);
}

// Receives REPLAY_DATA frames. One function serves all file replays, which its first argument, the
// replay id, tells apart.
void WZ_SetRealReplayCallback(WZ_REALREPLAY_CB pfn, void* pUser)
{
    if (CLib* p = Lib())
        SetCallback(p->pfnReplay, p->pReplayUser, pfn, pUser);
}

// Receives DLOAD_DATA with offset and total length; its first argument is the login id.
void WZ_SetDownloadRealDataCallback(WZ_DOWNLOAD_CB pfn, void* pUser)
{
    if (CLib* p = Lib())
        SetCallback(p->pfnDload, p->pDloadUser, pfn, pUser);
}

// Receives BYDATE_DATA. The parameter blocks and the frame point into the received frame, so they
// must be copied to outlast the call.
void WZ_SetReplayByDateCallback(WZ_REPLAYBYDATE_CB pfn, void* pUser)
{
    if (CLib* p = Lib())
        SetCallback(p->pfnByDate, p->pByDateUser, pfn, pUser);
}

// Releases one record by address. nKind is only checked to be 1 or 2 and does not select anything.
// Texts or arrays hanging in the record are not freed with it; they go by their own WZ_Delete or
// with the event. A repeated release returns -1.
int WZ_Delete(void* p, int nKind)
{
    if (!p || (nKind != 1 && nKind != 2))
        return -1;
    return Records().Free(p, 0) ? 0 : -1;
}

void WZ_AnswerCheckCascade(const char* pszUser, int nVerdict)
{
    CLib* pLib = Lib();
    if (!pLib || !pszUser)
        return;
    std::lock_guard lock(pLib->m);
    // Only checks still open are answered, so the first verdict stands. 0 is kept as 0, and any
    // other value becomes 1, the same value an unanswered check gets.
    for (auto& p : pLib->vecChecks)
        if (p->strUser.c_str() == pszUser && p->nVerdict < 0)
            p->nVerdict = nVerdict == 0 ? 0 : 1;
    pLib->cvCheck.notify_all();
}

int WZ_Login(const char* pszHost, int nPort, const char* pszUser, const char* pszPassword)
{
    return WZ_LoginEx(pszHost, nPort, pszUser, pszPassword, nullptr, nullptr);
}

// Connects and logs in on the calling thread, and returns the new login id, which starts at 1, or
// 0 on any failure. The cancel function, if given, is handed to both the connect and the wait for
// the answer.
int WZ_LoginEx(const char* pszHost, int nPort, const char* pszUser, const char* pszPassword,
               int (*pfnCancelled)(void* pUser), void* pUser)
{
    CLib* pLib = Lib();
    if (!pLib || !pszHost || !pszUser || !pszPassword)
        return 0;
    // Uses the occasion to join readers of connections that have died since the last such call.
    Reap();
    CancelCheck fnCancelled;
    if (pfnCancelled)
        fnCancelled = [pfnCancelled, pUser] { return pfnCancelled(pUser) != 0; };
    int fd = ConnectTcp(pszHost, nPort, CONNECT_TIMEOUT_MS, fnCancelled);
    if (fd < 0)
        return 0;
    auto c = std::make_shared<CConn>(fd);
    c->bAccount = true;
    c->bTrusted = true; // the platform we logged in to may ask us as a node
    CFrame f("LOGIN");
    f.Set("user", std::string(pszUser)).Set("pass", std::string(pszPassword));
    CFrame r;
    // One deadline for the whole answer, however slowly its bytes come.
    const auto tDeadline = Clock::now() + std::chrono::milliseconds(LOGIN_TIMEOUT_MS);
    // The deadline was fixed before the send, so time spent sending counts too. An answer without
    // a result reads as 1 and is taken as a refusal.
    if (!c->sock.Send(f) || c->sock.ReceiveBy(r, tDeadline, fnCancelled) != 1 || r.strVerb != "LOGIN_RSP" ||
        r.GetInt("result", 1) != 0)
        return 0;
    c->bInner = r.GetInt("inner") != 0;
    {
        // Number and map entry must exist before the reader starts: it passes nId to handlers, and
        // looks itself up in the map when the connection ends.
        std::lock_guard lock(pLib->m);
        c->nId = pLib->nNextLogin++;
        pLib->mapAccounts[c->nId] = c;
    }
    StartReader(c);
    return c->nId;
}

int WZ_LoginOut(int nLoginId)
{
    CLib* pLib = Lib();
    if (!pLib)
        return 0;
    ConnPtr c;
    {
        // Find and erase happen under one lock, so of two simultaneous calls for the same id only
        // one closes the connection and the other returns 0.
        std::lock_guard lock(pLib->m);
        auto it = pLib->mapAccounts.find(nLoginId);
        if (it == pLib->mapAccounts.end())
            return 0;
        c = it->second;
        pLib->mapAccounts.erase(it);
    }
    CloseConn(c, true);
    Reap();
    return 1;
}

// 0 also stands for an unknown login, so it does not prove that the address is an outer one.
int WZ_IsInnerIp(int nLoginId)
{
    ConnPtr c = Account(nLoginId);
    return c && c->bInner ? 1 : 0;
}

// As with the other invite calls, 1 only says the request was sent. The list itself arrives later
// as WM_WZ_DEVICE_LIST.
int WZ_InviteDeviceList(int nLoginId)
{
    return SendToAccount(nLoginId, CFrame("DEVLIST")) ? 1 : 0;
}

int WZ_InviteDeviceVideo(int nLoginId, const char* pszKey, int nStream, int nChannel)
{
    CFrame f("VIDEO_OPEN");
    SetHead(f, pszKey, nStream, nChannel);
    return SendToAccount(nLoginId, f) ? 1 : 0;
}

int WZ_InviteCloseDeviceVideo(int nLoginId, const char* pszKey, int nStream, int nChannel)
{
    // The callback goes first, and this waits for a call in progress, so no frame reaches it after
    // this line even while the platform keeps sending. For the same reason this must not be called
    // from a data callback.
    WZ_SetRealDataCallback(nullptr, pszKey, nStream, nChannel, nullptr);
    CFrame f("VIDEO_CLOSE_INVITE");
    SetHead(f, pszKey, nStream, nChannel);
    return SendToAccount(nLoginId, f) ? 1 : 0;
}

// Registrations go by key, stream and channel without the login, so two accounts delivering the
// same channel share one callback, which can tell them apart by the login id it receives. A second
// call replaces the first, and a null function removes the entry.
int WZ_SetRealDataCallback(WZ_REALDATA_CB pfn, const char* pszKey, int nStream, int nChannel, void* pUser)
{
    CLib* pLib = Lib();
    if (!pLib || !pszKey)
        return 0;
    std::unique_lock gate(pLib->mtxGate);
    std::lock_guard lock(pLib->m);
    RealKey key{pszKey, nStream, nChannel};
    if (pfn)
        pLib->mapReal[key] = CRealReg{pfn, pUser};
    else
        pLib->mapReal.erase(key);
    return 1;
}

int WZ_SetPtzDirection(int nLoginId, const char* pszKey, int nStream, int nChannel, int nDirection, int nSpeed1,
                       int nSpeed2)
{
    CFrame f("PTZ");
    SetHead(f, pszKey, nStream, nChannel).Set("cmd", nDirection).Set("pan", nSpeed1).Set("tilt", nSpeed2);
    return SendToAccount(nLoginId, f) ? 1 : 0;
}

int WZ_SetPtzAdvance(int nLoginId, const char* pszKey, int nStream, int nChannel, int nCommand)
{
    CFrame f("PTZ_ADV");
    SetHead(f, pszKey, nStream, nChannel).Set("cmd", nCommand);
    return SendToAccount(nLoginId, f) ? 1 : 0;
}

int WZ_InvitePreset(int nLoginId, const char* pszKey, int nStream, int nChannel)
{
    CFrame f("PRESET_INVITE");
    SetHead(f, pszKey, nStream, nChannel);
    return SendToAccount(nLoginId, f) ? 1 : 0;
}

int WZ_SetPtzPreset(int nLoginId, const char* pszKey, int nStream, int nChannel, int nAction, const char* pszText)
{
    CFrame f("PRESET_SET");
    SetHead(f, pszKey, nStream, nChannel).Set("action", nAction);
    // The preset text travels as the frame's data, not as a field; null is sent as empty data.
    f.strData = pszText ? pszText : "";
    return SendToAccount(nLoginId, f) ? 1 : 0;
}

// The time limits are sent as text, with a null limit as an empty one. The result comes as
// WM_WZ_REPLAY_SEARCH_RESULT.
int WZ_InviteReplaySearch(int nLoginId, const char* pszKey, int nStream, int nChannel, int nMedia, int nRecordType,
                          int nFlag, int nPage, const WZ_SYSTEMTIME* pStart, const WZ_SYSTEMTIME* pEnd,
                          int64_t nMinSize, int64_t nMaxSize)
{
    CFrame f("SEARCH");
    SetHead(f, pszKey, nStream, nChannel)
        .Set("media", nMedia)
        .Set("kind", nRecordType)
        .Set("flag", nFlag)
        .Set("page", nPage)
        .Set("start", TimeText(pStart))
        .Set("end", TimeText(pEnd))
        .Set("min", nMinSize)
        .Set("max", nMaxSize);
    return SendToAccount(nLoginId, f) ? 1 : 0;
}

int WZ_InviteReplaySearchByDate(int nLoginId, const char* pszKey, int nChannel, const WZ_SYSTEMTIME* pDay)
{
    if (!pDay)
        return 0;
    CFrame f("SEARCH_DAY");
    SetHead(f, pszKey, 0, nChannel).Set("year", int(pDay->wYear)).Set("month", int(pDay->wMonth)).Set("day", int(pDay->wDay));
    return SendToAccount(nLoginId, f) ? 1 : 0;
}

// Chooses the replay id locally. The return value is only 1 or 0; the id reaches the client as
// lParam of WM_WZ_REPLAY_START_RESULT.
int WZ_InviteReplayStart(int nLoginId, const char* pszKey, int nStream, int nChannel, int nFlag, const char* pszPath)
{
    CLib* pLib = Lib();
    if (!pLib)
        return 0;
    int nReplayId;
    {
        // The id is entered before the request goes out, because the answer may arrive on the
        // reader thread, and a control call follow, before this function returns.
        std::lock_guard lock(pLib->m);
        nReplayId = pLib->nNextReplay++;
        pLib->mapReplayLogin[nReplayId] = nLoginId;
    }
    CFrame f("REPLAY_START");
    // The id is sent twice. A node of this library keeps "sid" in its session table and
    // SendToSession writes it back as both "sid" and "rid": replay 7 asks with sid 7, and its
    // answers come back with rid 7.
    SetHead(f, pszKey, nStream, nChannel).Set("rid", nReplayId).Set("sid", nReplayId).Set("flag", nFlag).Set("path", std::string(pszPath ? pszPath : ""));
    return SendToAccount(nLoginId, f) ? 1 : 0;
}

int WZ_InviteReplaySpeed(int nReplayId, const _WZ_REPLAY_HEAD* pHead, int nStream, int nChannel, int nLevel,
                         const char* pszPath)
{
    return FileControl("speed", nReplayId, pHead, nStream, nChannel, nLevel, pszPath);
}
int WZ_InviteReplaySeek(int nReplayId, const _WZ_REPLAY_HEAD* pHead, int nStream, int nChannel, int nSeconds,
                        const char* pszPath)
{
    return FileControl("seek", nReplayId, pHead, nStream, nChannel, nSeconds, pszPath);
}
int WZ_InvitePeplayContinue(int nReplayId, const _WZ_REPLAY_HEAD* pHead, int nStream, int nChannel,
                            const char* pszPath)
{
    return FileControl("continue", nReplayId, pHead, nStream, nChannel, 0, pszPath);
}
int WZ_InviteReplayPause(int nReplayId, const _WZ_REPLAY_HEAD* pHead, int nStream, int nChannel, const char* pszPath)
{
    return FileControl("pause", nReplayId, pHead, nStream, nChannel, 0, pszPath);
}
int WZ_InviteReplayStop(int nReplayId, const _WZ_REPLAY_HEAD* pHead, int nStream, int nChannel, const char* pszPath)
{
    // The one operation that also ends the id's validity; pause keeps it, so that continue can
    // follow.
    return FileControl("stop", nReplayId, pHead, nStream, nChannel, 0, pszPath);
}
int WZ_InviteModuleReplayPause(int nReplayId, const _WZ_REPLAY_HEAD* pHead, int nStream, int nChannel,
                               const char* pszPath)
{
    return FileControl("module_pause", nReplayId, pHead, nStream, nChannel, 0, pszPath);
}
int WZ_InviteModulePeplayContinue(int nReplayId, const _WZ_REPLAY_HEAD* pHead, int nStream, int nChannel,
                                  const char* pszPath)
{
    return FileControl("module_continue", nReplayId, pHead, nStream, nChannel, 0, pszPath);
}
int WZ_InviteReplayPre(int nReplayId, const _WZ_REPLAY_HEAD* pHead, int nStream, int nChannel, const char* pszPath)
{
    return FileControl("pre", nReplayId, pHead, nStream, nChannel, 0, pszPath);
}
int WZ_InviteReplayNext(int nReplayId, const _WZ_REPLAY_HEAD* pHead, int nStream, int nChannel, const char* pszPath)
{
    return FileControl("next", nReplayId, pHead, nStream, nChannel, 0, pszPath);
}

int WZ_InviteReplayStartByDate(int nLoginId, const char* pszKey, int nChannel, double dDay, int nSecond)
{
    int nYear, nMonth, nDay;
    DayOfDateValue(dDay, nYear, nMonth, nDay);
    // DayOfDateValue gives zeros for a day out of range, so such a day is refused here. Day 45292,
    // for example, is 1 January 2024.
    if (nYear == 0)
        return 0;
    CFrame f("BYDATE_START");
    SetHead(f, pszKey, 0, nChannel).Set("year", nYear).Set("month", nMonth).Set("day", nDay).Set("second", nSecond);
    return SendToAccount(nLoginId, f) ? 1 : 0;
}
int WZ_InviteReplaySpeedByDate(int nLoginId, const char* pszKey, int nChannel, int nLevel)
{
    return DateControl("speed", nLoginId, pszKey, nChannel, nLevel);
}
int WZ_InviteReplaySeekByDate(int nLoginId, const char* pszKey, int nChannel, int nSecond)
{
    return DateControl("seek", nLoginId, pszKey, nChannel, nSecond);
}
int WZ_InvitePeplayContinueByDate(int nLoginId, const char* pszKey, int nChannel)
{
    return DateControl("continue", nLoginId, pszKey, nChannel);
}
int WZ_InviteReplayPauseByDate(int nLoginId, const char* pszKey, int nChannel)
{
    return DateControl("pause", nLoginId, pszKey, nChannel);
}
int WZ_InviteReplayStopByDate(int nLoginId, const char* pszKey, int nChannel)
{
    // Nothing is forgotten locally, unlike with a file replay, so a repeated stop is simply sent
    // again.
    return DateControl("stop", nLoginId, pszKey, nChannel);
}
int WZ_InviteModuleReplayByDatePause(int nLoginId, const char* pszKey, int nChannel)
{
    return DateControl("module_pause", nLoginId, pszKey, nChannel);
}
int WZ_InviteModulePeplayByDateContinue(int nLoginId, const char* pszKey, int nChannel)
{
    return DateControl("module_continue", nLoginId, pszKey, nChannel);
}
int WZ_InviteReplayPreByDate(int nLoginId, const char* pszKey, int nChannel)
{
    return DateControl("pre", nLoginId, pszKey, nChannel);
}
int WZ_InviteReplayNextByDate(int nLoginId, const char* pszKey, int nChannel)
{
    return DateControl("next", nLoginId, pszKey, nChannel);
}

// Downloads have no id of their own. Their notices and data name them by key, stream, channel and
// path, so the client needs these to match them.
int WZ_InviteDloadStart(int nLoginId, const char* pszKey, int nStream, int nChannel, int nFlag, const char* pszPath)
{
    CFrame f("DLOAD_START");
    SetHead(f, pszKey, nStream, nChannel).Set("flag", nFlag).Set("path", std::string(pszPath ? pszPath : ""));
    return SendToAccount(nLoginId, f) ? 1 : 0;
}

// Leaves the download callback in place, so data already on its way can still arrive after this
// returns.
int WZ_InviteDloadStop(int nLoginId, const char* pszKey, int nStream, int nChannel, const char* pszPath)
{
    CFrame f("DLOAD_STOP");
    SetHead(f, pszKey, nStream, nChannel).Set("path", std::string(pszPath ? pszPath : ""));
    return SendToAccount(nLoginId, f) ? 1 : 0;
}

