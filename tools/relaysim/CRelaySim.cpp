/*
 * Runs a relay platform inside the test process: one thread accepts connections, and each client
 * gets a thread that reads its frames, records them and then answers or forwards them. In routing
 * mode a frame is offered to Route first, and Answer takes what Route leaves. m_mtx guards the
 * client list, the received frames and the routing maps, while each client's mtxStreams guards its
 * running videos and replays. Threads are joined with those locks released, because the ending
 * thread takes them itself on its way out. Options are read without a lock, so they are set before
 * the accept thread starts.
 */
#include "tools/relaysim/CRelaySim.h"

#include <chrono>
#include <cstring>
#include <unistd.h>

using namespace wz;

namespace {

// Builds the audio block followed by the video block, each padded with zeros to its fixed length.
// The copies take 10 and 12 characters without a terminator, so the padding ends the text and the
// block lengths must not drop below those sizes.
std::string ParamBlocks()
{
    std::string strAudio(WZ_AUDIO_PARAM_LEN, '\0');
    std::string strVideo(WZ_VIDEO_PARAM_LEN, '\0');
    std::memcpy(strAudio.data(), "G711U 8000", 10);
    std::memcpy(strVideo.data(), "H264 352x288", 12);
    return strAudio + strVideo;
}

// Starts an answer that carries the request's key, stream and channel, which is how the client
// matches it to what it asked. Other fields, such as a replay's rid or a path, must be added by
// the caller.
CFrame Echo(const char* pszVerb, const CFrame& f)
{
    CFrame r(pszVerb);
    r.Set("key", f.Get("key")).Set("stream", f.GetInt("stream")).Set("ch", f.GetInt("ch"));
    return r;
}

} // namespace

CRelaySim::~CRelaySim()
{
    Stop();
}

bool CRelaySim::Start(const Options& options, int nPort)
{
    // Options and clip are filled in before any thread exists; the client and stream threads read
    // both without a lock.
    m_options = options;
    m_vecClip = SplitAccessUnits(options.strClip);
    m_fdListen = ListenTcp("127.0.0.1", nPort, &m_nPort);
    if (m_fdListen < 0)
        return false;
    // Cleared before the thread starts, since after an earlier Stop the flag is still set and
    // AcceptLoop would return at once.
    m_bStop = false;
    m_thAccept = std::thread(&CRelaySim::AcceptLoop, this);
    return true;
}

// Does nothing when not listening, so the destructor may follow an explicit Stop. The accept
// thread is joined before the socket it uses is closed and before DropClients, so no client can be
// added after the list has been emptied.
void CRelaySim::Stop()
{
    if (m_fdListen < 0)
        return;
    m_bStop = true;
    m_thAccept.join();
    ::close(m_fdListen);
    m_fdListen = -1;
    DropClients();
}

// Also serves as the timer for device list gathers: each pass, with or without a new connection,
// finishes those past their deadline. ExpireGathers takes m_mtx itself, so it runs before the lock
// here.
void CRelaySim::AcceptLoop()
{
    while (!m_bStop) {
        ExpireGathers();
        int fd = AcceptTcp(m_fdListen, 100);
        if (fd < 0)
            continue;
        std::lock_guard lock(m_mtx);
        auto pClient = std::make_unique<CClient>(fd, m_nNextClient++);
        CClient* p = pClient.get();
        m_vecClients.push_back(std::move(pClient));
        // Started while m_mtx is still held, so DropClients cannot take the client out of the list
        // before its thread is there to join.
        p->th = std::thread(&CRelaySim::ClientLoop, this, p);
    }
}

// Reads one client's frames in turn until Stop or a failed receive, then removes every trace of
// the client from the routing maps. The CClient object itself stays in m_vecClients until
// DropClients.
void CRelaySim::ClientLoop(CClient* pClient)
{
    while (!m_bStop) {
        CFrame f;
        int r = pClient->sock.Receive(f, 100);
        if (r == 0)
            continue;
        if (r < 0)
            break;
        Record(f);
        // Remembered before the frame is handled, so that only the frame that turns the client
        // from logged out to logged in triggers the REFRESH. A repeated login of a client already
        // in sends none.
        const bool bWasIn = pClient->bLoggedIn;
        if (!m_options.bRouting || !Route(*pClient, f))
            Answer(*pClient, f);
        if (m_options.bRouting && !bWasIn && pClient->bLoggedIn) {
            // A new node: the others ask for their lists again.
            std::lock_guard lock(m_mtx);
            for (auto& p : m_vecClients)
                if (p.get() != pClient && p->bLoggedIn)
                    p->sock.Send(CFrame("REFRESH"));
        }
    }
    // Cleared first, so broadcasts, counts and new gathers skip this client although it is still
    // listed. Its video and replay threads are then ended before the maps are cleaned.
    pClient->bLoggedIn = false;
    StopClipStreams(*pClient, nullptr);
    ControlReplays(*pClient, nullptr);
    std::lock_guard lock(m_mtx);
    // Nothing may point at a client that is gone.
    for (auto it = m_mapMacOwner.begin(); it != m_mapMacOwner.end();)
        it = it->second == pClient ? m_mapMacOwner.erase(it) : std::next(it);
    for (auto it = m_mapRoutes.begin(); it != m_mapRoutes.end();)
        it = it->second.pAsker == pClient ? m_mapRoutes.erase(it) : std::next(it);
    for (auto it = m_mapPresetAsker.begin(); it != m_mapPresetAsker.end();)
        it = it->second == pClient ? m_mapPresetAsker.erase(it) : std::next(it);
    for (auto it = m_mapGathers.begin(); it != m_mapGathers.end();) {
        // A gather that waited only for this client is not answered here; ExpireGathers sends it
        // at its deadline with the items collected so far. Gathers this client asked for are
        // dropped, as nobody is left to receive them.
        std::erase(it->second.vecWaiting, pClient);
        it = it->second.pAsker == pClient ? m_mapGathers.erase(it) : std::next(it);
    }
}

// Sends the announced 100 bytes as one "L" and 99 "x", with a pause before each. bLoggedIn is
// never set on this path, so later requests of the client get no answer.
void CRelaySim::DripLoginAnswer(CClient& c)
{
    // The explicit length is needed because the text starts with zero bytes, which would otherwise
    // end it at once.
    const std::string strAnnounce("\0\0\0\x64", 4); // 100 bytes to follow
    if (!c.sock.SendBytes(strAnnounce))
        return;
    for (int i = 0; i < 100 && !m_bStop; ++i) {
        // Sleeps in slices of 50 ms so that Stop is noticed quickly. The pause is therefore
        // rounded up: 120 ms takes three slices, 150 ms.
        for (int nWaited = 0; nWaited < m_options.nDripLoginMs && !m_bStop; nWaited += 50)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (m_bStop || !c.sock.SendBytes(i == 0 ? "L" : "x"))
            return;
    }
}

// Runs before the frame is answered, so WaitFor can return a request whose answer has not left
// yet. All waiters are woken because each may be looking for a different verb.
void CRelaySim::Record(const CFrame& f)
{
    std::lock_guard lock(m_mtx);
    m_queReceived.push_back(f);
    m_cv.notify_all();
}

// Picks the answer by verb, and the order of the tests matters: login comes before the check for
// being logged in, the record folder goes before the canned data, and a clip video is tested
// before the plain one. A verb that matches nothing is ignored, but it has been recorded.
void CRelaySim::Answer(CClient& c, const CFrame& f)
{
    const std::string& v = f.strVerb;
    if (v == "LOGIN" && m_options.nDripLoginMs > 0) {
        DripLoginAnswer(c);
        return;
    }
    if (v == "LOGIN") {
        bool bOk = f.Get("user") == m_options.strUser && f.Get("pass") == m_options.strPassword;
        CFrame r("LOGIN_RSP");
        r.Set("result", bOk ? 0 : 1).Set("inner", m_options.bInner ? 1 : 0);
        // In before the answer leaves: a client that has its answer is
        // reached by the next frame sent to every client.
        c.bLoggedIn = bOk;
        c.sock.Send(r);
        if (!bOk)
            c.sock.Shutdown();
        return;
    }
    if (!c.bLoggedIn)
        return;
    if (!m_options.strRecordFolder.empty() && AnswerFromRecords(c, f))
        return;
    if (v == "DEVLIST") {
        CFrame r("DEVLIST_RSP");
        r.strData.assign(reinterpret_cast<const char*>(m_options.vecDevices.data()),
                         m_options.vecDevices.size() * sizeof(_WZ_DEVICE_ITEM));
        c.sock.Send(r);
    } else if (v == "VIDEO_OPEN" && !m_vecClip.empty()) {
        CFrame r = Echo("VIDEO_OPEN_RSP", f);
        r.Set("result", 0);
        std::string strAudio(WZ_AUDIO_PARAM_LEN, '\0');
        std::string strVideo(WZ_VIDEO_PARAM_LEN, '\0');
        std::memcpy(strVideo.data(), "H264", 4);
        r.strData = strAudio + strVideo;
        c.sock.Send(r);
        // Started only after the answer was sent, because the stream thread sends its first frame
        // without waiting and that frame must not overtake the answer.
        StartClipStream(c, f);
    } else if (v == "VIDEO_CLOSE_INVITE") {
        StopClipStreams(c, &f);
    } else if (v == "VIDEO_OPEN") {
        CFrame r = Echo("VIDEO_OPEN_RSP", f);
        r.Set("result", 0);
        r.strData = ParamBlocks();
        c.sock.Send(r);
        for (int i = 1; i <= m_options.nFrames; ++i) {
            CFrame fr = Echo("FRAME", f);
            // Times run at 40 ms a frame, so three frames carry 40, 80 and 120, though they are
            // sent without pause. Only the first is marked as a keyframe.
            fr.Set("kind", 0).Set("keyframe", i == 1 ? 1 : 0).SetDouble("time", 40.0 * i).Set("seq", i);
            fr.strData = "frame-" + std::to_string(i);
            c.sock.Send(fr);
        }
    } else if (v == "PRESET_INVITE") {
        CFrame r = Echo("PRESET_LIST", f);
        r.strData = m_options.strPresetList;
        c.sock.Send(r);
    } else if (v == "SEARCH") {
        CFrame r = Echo("SEARCH_RSP", f);
        int nCount = 0;
        // Each item ends in a bar, so counting bars counts items: the default list gives 2 and
        // result 0. An empty list gives 0 and result 1.
        for (char ch : m_options.strSearchList)
            nCount += ch == '|' ? 1 : 0;
        r.Set("result", nCount ? 0 : 1).Set("count", nCount);
        r.strData = m_options.strSearchList;
        c.sock.Send(r);
    } else if (v == "SEARCH_DAY") {
        CFrame r = Echo("DAY_RSP", f);
        r.Set("year", f.GetInt("year")).Set("month", f.GetInt("month")).Set("day", f.GetInt("day"));
        // One letter per minute of the day: A for the 60 minutes from 00:00 to 00:59, C for the
        // rest, where A marks minutes with a recording.
        r.strData = std::string(60, 'A') + std::string(WZ_MINUTES_PER_DAY - 60, 'C');
        c.sock.Send(r);
    } else if (v == "REPLAY_START") {
        CFrame r = Echo("REPLAY_START_RSP", f);
        r.Set("rid", f.GetInt("rid")).Set("result", 0).Set("total", 60).Set("path", f.Get("path"));
        r.strData = ParamBlocks();
        c.sock.Send(r);
        for (int i = 1; i <= m_options.nFrames; ++i) {
            CFrame fr = Echo("REPLAY_DATA", f);
            fr.Set("rid", f.GetInt("rid")).Set("path", f.Get("path")).Set("kind", 0).Set("seq", i).SetDouble("time", 40.0 * i);
            fr.strData = "replay-" + std::to_string(i);
            c.sock.Send(fr);
        }
        CFrame end = Echo("REPLAY_STOPPED", f);
        end.Set("rid", f.GetInt("rid")).Set("path", f.Get("path"));
        c.sock.Send(end);
    } else if (v == "BYDATE_START") {
        for (int i = 1; i <= m_options.nFrames; ++i) {
            CFrame fr = Echo("BYDATE_DATA", f);
            fr.Set("kind", 0).Set("seq", i).Set("param", i == 1 ? 1 : 0).Set("total", 600).Set("start",
                                                                                              f.GetInt("second"));
            // Day replays have no start answer with parameters, so the first frame carries them
            // before its data, flagged by param. The order is video then audio, the reverse of
            // ParamBlocks, hence the two substr calls.
            fr.strData = i == 1 ? std::string(ParamBlocks().substr(WZ_AUDIO_PARAM_LEN)) +
                                      ParamBlocks().substr(0, WZ_AUDIO_PARAM_LEN)
                                : std::string();
            fr.strData += "day-" + std::to_string(i);
            c.sock.Send(fr);
        }
        c.sock.Send(Echo("BYDATE_STOPPED", f));
    } else if (v == "DLOAD_START") {
        const std::string& strFile = m_options.strDownload;
        CFrame r = Echo("DLOAD_START_RSP", f);
        r.Set("result", 0).Set("length", int64_t(strFile.size())).Set("path", f.Get("path"));
        c.sock.Send(r);
        // Pieces of 8 bytes: the default 20-byte file goes out at offsets 0, 8 and 16, the last
        // with 4 bytes. The length field is that of the whole file in every piece. An empty file
        // sends no piece, only the start answer and the stop.
        for (size_t n = 0; n < strFile.size(); n += 8) {
            CFrame d = Echo("DLOAD_DATA", f);
            d.Set("offset", int64_t(n)).Set("length", int64_t(strFile.size())).Set("path", f.Get("path"));
            d.strData = strFile.substr(n, 8);
            c.sock.Send(d);
        }
        CFrame end = Echo("DLOAD_STOPPED", f);
        end.Set("path", f.Get("path"));
        c.sock.Send(end);
    }
}

void CRelaySim::StartClipStream(CClient& c, const CFrame& f)
{
    std::lock_guard lock(c.mtxStreams);
    // Streams that ended by themselves go first.
    for (auto it = c.vecStreams.begin(); it != c.vecStreams.end();) {
        // An ended stream is recognised by bStop with a cleared key, which StreamLoop sets
        // together as its last step under this lock. Joining with the lock held therefore cannot
        // block: the thread needs it no more.
        if ((*it)->bStop && (*it)->th.joinable() && (*it)->strKey.empty()) {
            (*it)->th.join();
            it = c.vecStreams.erase(it);
        } else {
            ++it;
        }
    }
    auto p = std::make_unique<CStream>();
    p->strKey = f.Get("key");
    p->nStream = f.GetInt("stream");
    p->nChannel = f.GetInt("ch");
    // The key, stream and channel are set before the thread starts. The raw pointer stays valid
    // when the unique_ptr moves into the list, since only the owner moves, not the stream.
    p->th = std::thread(&CRelaySim::StreamLoop, this, &c, p.get(), Echo("FRAME", f));
    c.vecStreams.push_back(std::move(p));
}

// Sends the clip one access unit a frame until the count is reached, a send fails or someone sets
// bStop. The object outlives the thread because whoever removes it from the list joins the thread
// first.
void CRelaySim::StreamLoop(CClient* pClient, CStream* pStream, CFrame head)
{
    CClient& c = *pClient;
    const int nCount = m_options.nClipFrames > 0 ? m_options.nClipFrames : m_options.nFrames;
    // The schedule advances from this start by fixed steps of 40 ms, so time spent sending does
    // not add up to drift; after a slow send the next waits are shorter.
    auto tNext = std::chrono::steady_clock::now();
    for (int i = 1; i <= nCount && !m_bStop; ++i) {
        CFrame fr = head;
        // The clip repeats when more frames are asked for than it holds: with 3 units, frame 4
        // sends unit 0 again while seq and time go on rising.
        const std::string& au = m_vecClip[size_t(i - 1) % m_vecClip.size()];
        // A picture counts as a keyframe when it holds an IDR slice (0x65) or a sequence parameter
        // set (0x67) after a start code. The search also finds four-byte start codes, as these end
        // in the same three bytes. The lengths are explicit because of the zero bytes.
        const bool bKey = au.find(std::string("\0\0\1\x65", 4)) != std::string::npos ||
                          au.find(std::string("\0\0\1\x67", 4)) != std::string::npos;
        fr.Set("kind", 0).Set("keyframe", bKey ? 1 : 0).SetDouble("time", 40.0 * i).Set("seq", i);
        fr.strData = au;
        if (!c.sock.Send(fr))
            break;
        // The next picture when a camera would send it; a close or a drop
        // ends the wait at once.
        tNext += std::chrono::milliseconds(40);
        std::unique_lock lock(c.mtxStreams);
        if (c.cvStreams.wait_until(lock, tNext, [&] { return pStream->bStop; }))
            break;
    }
    std::lock_guard lock(c.mtxStreams);
    pStream->bStop = true;
    pStream->strKey.clear(); // ended: the next open reaps it
}

// Takes the matching streams, or all of them when pClose is null, out of the list under the lock
// and joins them after releasing it. StreamLoop needs the same lock to wake and to finish, so
// joining inside would deadlock. Streams that already ended, known by their empty key, are
// collected on the way.
void CRelaySim::StopClipStreams(CClient& c, const CFrame* pClose)
{
    std::vector<std::unique_ptr<CStream>> vecEnded;
    {
        std::lock_guard lock(c.mtxStreams);
        for (auto it = c.vecStreams.begin(); it != c.vecStreams.end();) {
            CStream& s = **it;
            const bool bMatch = !pClose || s.strKey.empty() ||
                                (s.strKey == pClose->Get("key") && s.nStream == pClose->GetInt("stream") &&
                                 s.nChannel == pClose->GetInt("ch"));
            if (bMatch) {
                s.bStop = true;
                vecEnded.push_back(std::move(*it));
                it = c.vecStreams.erase(it);
            } else {
                ++it;
            }
        }
    }
    c.cvStreams.notify_all();
    for (auto& p : vecEnded)
        p->th.join();
}

// Holds m_mtx for all the sends, so DropClients cannot take a client away in the middle. Only
// successful sends to logged-in clients are counted.
int CRelaySim::SendToClients(const CFrame& frame)
{
    std::lock_guard lock(m_mtx);
    int n = 0;
    for (auto& p : m_vecClients)
        if (p->bLoggedIn && p->sock.Send(frame))
            ++n;
    return n;
}

// Empties the list under the lock but joins outside it, because each ClientLoop takes m_mtx for
// its cleanup. The clients are destroyed when vec goes, after every thread has ended. The accept
// thread is not touched, so clients may connect again.
void CRelaySim::DropClients()
{
    std::vector<std::unique_ptr<CClient>> vec;
    {
        std::lock_guard lock(m_mtx);
        vec.swap(m_vecClients);
    }
    for (auto& p : vec) {
        p->sock.Shutdown();
        p->th.join();
    }
}

int CRelaySim::ClientCount()
{
    std::lock_guard lock(m_mtx);
    int n = 0;
    for (auto& p : m_vecClients)
        n += p->bLoggedIn ? 1 : 0;
    return n;
}

// Searches the queue before waiting, so a frame that arrived earlier is found at once. The match
// is removed even when pOut is null, and frames of other verbs stay for later calls. The deadline
// is fixed at the start, so unrelated frames do not prolong the wait.
bool CRelaySim::WaitFor(const std::string& strVerb, CFrame* pOut, int nTimeoutMs)
{
    std::unique_lock lock(m_mtx);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    for (;;) {
        for (auto it = m_queReceived.begin(); it != m_queReceived.end(); ++it) {
            if (it->strVerb == strVerb) {
                if (pOut)
                    *pOut = *it;
                m_queReceived.erase(it);
                return true;
            }
        }
        if (m_cv.wait_until(lock, deadline) == std::cv_status::timeout)
            return false;
    }
}

std::vector<std::string> CRelaySim::SplitAccessUnits(const std::string& s)
{
    // Each access unit starts at a delimiter NAL (type 9) with its start
    // code; anything before the first one belongs to the first unit.
    std::vector<size_t> vecStarts;
    for (size_t i = 0; i + 4 < s.size(); ++i) {
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1 && (s[i + 3] & 0x1F) == 9) {
            // A four-byte start code has one more zero in front, which belongs to this unit. For
            // 00 00 00 01 09 the match is at i = 1 and the unit starts at 0.
            const size_t nStart = (i > 0 && s[i - 1] == 0) ? i - 1 : i;
            vecStarts.push_back(nStart);
            i += 3;
        }
    }
    std::vector<std::string> vec;
    // Without a delimiter the whole stream is one unit. An empty stream gives no units, which
    // makes Answer use the short text frames.
    if (vecStarts.empty()) {
        if (!s.empty())
            vec.push_back(s);
        return vec;
    }
    vecStarts[0] = 0;
    for (size_t k = 0; k < vecStarts.size(); ++k) {
        // A unit ends where the next begins, the last at the end of the stream: starts 0 and 50 in
        // 120 bytes give units of 50 and 70 bytes.
        const size_t nEnd = k + 1 < vecStarts.size() ? vecStarts[k + 1] : s.size();
        vec.push_back(s.substr(vecStarts[k], nEnd - vecStarts[k]));
    }
    return vec;
}

// Returns false to let Answer reply from canned data, and true when the frame was forwarded or
// deliberately dropped. Forwarded requests get a number of the simulator's own, since two askers
// may use the same sid: an asker's sid 7 may reach the node as 100000, and the node's frames with
// 100000 go back as 7.
bool CRelaySim::Route(CClient& c, const CFrame& f)
{
    const std::string& v = f.strVerb;
    if (!c.bLoggedIn || v == "LOGIN")
        return false;
    if (v == "DEVLIST") {
        std::lock_guard lock(m_mtx);
        std::vector<CClient*> vecNodes;
        for (auto& p : m_vecClients)
            if (p.get() != &c && p->bLoggedIn)
                vecNodes.push_back(p.get());
        if (vecNodes.empty())
            return false;
        const int nSid = m_nNextSid++;
        // The gather is complete before any node is asked, and m_mtx is held until all are, so a
        // quick answer cannot find it half filled. The list starts with the canned devices.
        CListGather& g = m_mapGathers[nSid];
        g.pAsker = &c;
        g.nAskerSid = f.GetInt("sid");
        g.vecWaiting = vecNodes;
        g.strItems.assign(reinterpret_cast<const char*>(m_options.vecDevices.data()),
                          m_options.vecDevices.size() * sizeof(_WZ_DEVICE_ITEM));
        g.nDeadline = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now().time_since_epoch()).count() + 3000;
        CFrame ask("DEVLIST");
        ask.Set("sid", nSid);
        for (CClient* p : vecNodes)
            p->sock.Send(ask);
        return true;
    }
    if (v == "DEVLIST_RSP") {
        std::lock_guard lock(m_mtx);
        const int nSid = f.GetInt("sid");
        // An answer that comes after its gather was finished or expired is dropped, and its
        // devices are not learned.
        auto it = m_mapGathers.find(nSid);
        if (it == m_mapGathers.end())
            return true;
        // A node's own devices (its top level); the lists of the platforms
        // it is a client of are not its to offer here.
        const size_t nCount = f.strData.size() / sizeof(_WZ_DEVICE_ITEM);
        for (size_t i = 0; i < nCount; ++i) {
            _WZ_DEVICE_ITEM item;
            std::memcpy(&item, f.strData.data() + i * sizeof item, sizeof item);
            if (item.nType == 3 || item.nParent != 0)
                continue;
            // This is where later requests learn their node. When two nodes list the same MAC, the
            // one that answered last gets the requests.
            m_mapMacOwner[FieldText(item.szMac, sizeof item.szMac)] = &c;
            it->second.strItems.append(reinterpret_cast<const char*>(&item), sizeof item);
        }
        std::erase(it->second.vecWaiting, &c);
        if (it->second.vecWaiting.empty())
            FinishGather(nSid);
        return true;
    }
    if (v == "VIDEO_OPEN" || v == "VIDEO_CLOSE_INVITE" || v == "PTZ" || v == "PTZ_ADV" || v == "PRESET_INVITE" ||
        v == "PRESET_SET") {
        const std::string strKey = f.Get("key");
        // The MAC is the part of the key before the first colon; a key without a colon is used
        // whole.
        const std::string strMac = strKey.substr(0, strKey.find(':'));
        CClient* pOwner = nullptr;
        CFrame g = f;
        {
            std::lock_guard lock(m_mtx);
            auto it = m_mapMacOwner.find(strMac);
            if (it == m_mapMacOwner.end() || it->second == &c)
                return false;
            pOwner = it->second;
            const int nSid = m_nNextSid++;
            // The route is stored before the request is sent, so the node's first answer already
            // finds it.
            m_mapRoutes[nSid] = CRoute{&c, f.GetInt("sid")};
            if (v == "PRESET_INVITE")
                m_mapPresetAsker[strKey] = &c;
            g.Set("sid", nSid).Set("requester", c.nId);
        }
        pOwner->sock.Send(g);
        return true;
    }
    if (v == "VIDEO_OPEN_RSP" || v == "FRAME" || v == "VIDEO_CLOSED") {
        CClient* pAsker = nullptr;
        CFrame g = f;
        {
            std::lock_guard lock(m_mtx);
            auto it = m_mapRoutes.find(f.GetInt("sid"));
            // A frame without a route is dropped, not answered. VIDEO_CLOSED is passed on and
            // removes its route, so frames that still follow under that number end here.
            if (it == m_mapRoutes.end())
                return true;
            pAsker = it->second.pAsker;
            g.Set("sid", it->second.nAskerSid);
            if (v == "VIDEO_CLOSED")
                m_mapRoutes.erase(it);
        }
        if (pAsker->sock.Send(g) && v == "FRAME")
            ++m_nRoutedFrames;
        return true;
    }
    if (v == "PRESET_LIST") {
        CClient* pAsker = nullptr;
        {
            std::lock_guard lock(m_mtx);
            // Preset lists are matched by key, not by sid, so the client that last asked for the
            // key gets them. The entry stays, and a further list for the key goes to the same
            // client.
            auto it = m_mapPresetAsker.find(f.Get("key"));
            if (it == m_mapPresetAsker.end())
                return true;
            pAsker = it->second;
        }
        pAsker->sock.Send(f);
        return true;
    }
    if (v == "DEVICE_STATE" || v == "REFRESH" || v == "ALARM") {
        std::lock_guard lock(m_mtx);
        for (auto& p : m_vecClients)
            if (p.get() != &c && p->bLoggedIn)
                p->sock.Send(f);
        return true;
    }
    return false;
}

// Sends what has been collected under the asker's own sid and forgets the gather. The caller must
// hold m_mtx, which is not taken again here. An unknown number is ignored.
void CRelaySim::FinishGather(int nSid)
{
    auto it = m_mapGathers.find(nSid);
    if (it == m_mapGathers.end())
        return;
    CFrame r("DEVLIST_RSP");
    r.Set("result", 0).Set("sid", it->second.nAskerSid);
    r.strData = it->second.strItems;
    it->second.pAsker->sock.Send(r);
    m_mapGathers.erase(it);
}

// Answers gathers whose nodes did not all reply in time, so one silent node cannot hold back the
// list. It reads the same steady clock that set nDeadline; the two must stay alike.
void CRelaySim::ExpireGathers()
{
    const int64_t nNow =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    std::lock_guard lock(m_mtx);
    // Due numbers are collected first because FinishGather erases from the map, which would
    // invalidate the iterator of a loop running over it.
    std::vector<int> vecDue;
    for (auto& [nSid, g] : m_mapGathers)
        if (nNow >= g.nDeadline)
            vecDue.push_back(nSid);
    for (int nSid : vecDue)
        FinishGather(nSid);
}
