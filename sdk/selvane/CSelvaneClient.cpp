/*
 * Keeps a table of pull streams by id and turns calls on an id into calls on its CPullStream.
 * Adding a stream checks and rewrites the address, enters the stream in the table and posts its
 * start to m_keeper; an address that cannot be served still gets an id, and its worker reports the
 * reason. Workers report back through FireStatus and FireMedia, which pass events on to the sinks
 * while the id is in the table. Two locks are involved: m_mtxSinks is taken before m_mtxStreams
 * when an event is delivered, so nothing here may wait for m_mtxSinks while holding m_mtxStreams.
 */
#include "sdk/selvane/CSelvaneClient.h"

#include "foundation/Log.h"

#include <algorithm>
#include <strings.h>

namespace {
// "rtsp://" and the maker's "gxl://" with something after the scheme, as
// one line of printable text.
bool IsServedUrl(const std::string& strUrl, bool* pbGxl)
{
    *pbGxl = strncasecmp(strUrl.c_str(), "gxl://", 6) == 0 && strUrl.size() > 6;
    if (!*pbGxl && (strncasecmp(strUrl.c_str(), "rtsp://", 7) != 0 || strUrl.size() <= 7))
        return false;
    // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative there and
    // count as a control character.
    return std::none_of(strUrl.begin(), strUrl.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

// Works byte by byte, so '@' (0x40) becomes "%40" and a two-byte UTF-8 letter becomes two escapes.
// Without it a ':', '@' or '/' in a password would cut the address in the wrong place.
std::string PercentEscape(const std::string& strText)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string strOut;
    // Unsigned, because isalnum must not get a negative value and c >> 4 has to stay within 0 to
    // 15 as an index.
    for (unsigned char c : strText) {
        if (isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            strOut += static_cast<char>(c);
        } else {
            strOut += '%';
            strOut += kHex[c >> 4];
            strOut += kHex[c & 15];
        }
    }
    return strOut;
}
} // namespace

CSelvaneClient::CSelvaneClient() = default;

CSelvaneClient::~CSelvaneClient()
{
    // The workers hold a reference to this object as their owner, so they have to be joined before
    // its members go.
    StopAll();
}

// The job holds its own reference, so the stream lives until the job has run even when the table
// has let it go.
void CSelvaneClient::Keep(std::shared_ptr<CPullStream> pStream, bool bStart)
{
    // In the order asked: a stream deleted before its worker started is
    // started, finds its stop flag and ends. Every worker to join was asked
    // to end already, so the waits overlap.
    m_keeper.Post([pStream = std::move(pStream), bStart] {
        if (bStart)
            pStream->Start();
        else
            pStream->Stop();
    });
}

// Events are delivered with m_mtxSinks held, so getting the lock once means that an event under
// way has finished. Call it after taking the stream out of the table: later events then fail their
// lookup.
void CSelvaneClient::WaitForEvents()
{
    std::lock_guard lock(m_mtxSinks);
}

std::string CSelvaneClient::InsertCredentials(const std::string& strUrl, const std::string& strUser,
                                              const std::string& strPassword)
{
    const size_t nScheme = strUrl.find("://");
    if (strUser.empty() || nScheme == std::string::npos)
        return strUrl;
    const size_t nHost = nScheme + 3;
    const size_t nEnd = strUrl.find_first_of("/?#", nHost);
    const std::string strAuthority = strUrl.substr(nHost, nEnd == std::string::npos ? std::string::npos : nEnd - nHost);
    if (strAuthority.find('@') != std::string::npos)
        return strUrl; // the address names its own user
    return strUrl.substr(0, nHost) + PercentEscape(strUser) + ":" + PercentEscape(strPassword) + "@" +
           strUrl.substr(nHost);
}

long CSelvaneClient::AddWorker(const std::string& strUrl, bool bTcp, const std::string& strFailure,
                               const CP2pStart* pP2p)
{
    // Held until the start is posted. DelStream and StopAll need this lock to get at the stream,
    // so their stop cannot come ahead of its start.
    std::lock_guard lock(m_mtxStreams);
    const long lId = m_lNextId++;
    IPullStreamOwner& owner = *this;
    auto pStream = std::make_shared<CPullStream>(lId, strUrl, bTcp, m_timeouts, owner, strFailure);
    if (pP2p)
        pStream->SetP2p(pP2p->addr, pP2p->strUser, pP2p->strPassword);
    // Entered before the start is posted: the worker's first event would be dropped if its id were
    // not found.
    m_streams[lId] = pStream;
    Keep(std::move(pStream), true);
    return lId;
}

long CSelvaneClient::AddStream(const std::string& strUrl, const std::string& strUser, const std::string& strPassword,
                               long lRtpOverRtsp)
{
    bool bTcp = lRtpOverRtsp != 0;
    if (strncasecmp(strUrl.c_str(), "p2p://", 6) == 0)
        return AddP2pStream(strUrl, strUser, strPassword);
    bool bGxl = false;
    if (!IsServedUrl(strUrl, &bGxl)) {
        // Only the scheme goes to the log: the rest may carry credentials.
        const std::string strScheme = strUrl.substr(0, std::min(strUrl.find("://"), size_t(16)));
        WriteLog(LOG_TRACE, "CSelvaneClient: AddStream scheme \"%s\" not supported", strScheme.c_str());
        // The empty address is not opened; the text makes the worker report the stream offline
        // once.
        return AddWorker({}, bTcp, "address scheme not supported: " + strScheme);
    }
    // The maker's scheme is RTSP interleaved in the TCP connection, at the
    // same host, port and path.
    std::string strOpen = bGxl ? "rtsp://" + strUrl.substr(6) : strUrl;
    bTcp = bTcp || bGxl;
    const long lId = AddWorker(InsertCredentials(strOpen, strUser, strPassword), bTcp, {});
    WriteLog(LOG_TRACE, "CSelvaneClient: AddStream StreamId=%ld url=%s transport=%s", lId,
             UrlWithoutCredentials(strUrl).c_str(),
             bTcp ? "tcp" : "udp");
    return lId;
}

long CSelvaneClient::AddP2pStream(const std::string& strUrl, const std::string& strUser,
                                  const std::string& strPassword)
{
    CP2pStart start;
    std::string strWhy;
    if (!ParseP2pUrl(strUrl, start.addr, &strWhy)) {
        WriteLog(LOG_TRACE, "CSelvaneClient: AddStream refused a P2P address: %s", strWhy.c_str());
        return AddWorker({}, true, strWhy);
    }
    start.strUser = strUser;
    start.strPassword = strPassword;
    // What the device's relay would carry: RTP inside the RTSP connection.
    const long lId = AddWorker({}, true, {}, &start);
    WriteLog(LOG_TRACE, "CSelvaneClient: AddStream StreamId=%ld P2P DevId=%s server=%s:%u path=%s%s", lId,
             start.addr.strDevId.c_str(), start.addr.strServer.c_str(), unsigned(start.addr.nServerPort),
             start.addr.strPath.c_str(), start.addr.bLoginOnly ? " login only" : "");
    return lId;
}

long CSelvaneClient::AddNatStream(const std::string& strDevSN, uint16_t nVideoPort, const std::string& strStreamName,
                                  const std::string& strUser, const std::string& strPassword, long lRtpOverRtsp)
{
    WriteLog(LOG_TRACE, "CSelvaneClient: AddNatStream DevSN=%s not supported", strDevSN.c_str());
    return AddWorker({}, lRtpOverRtsp != 0, "relay streams by serial number are not supported");
}

// Once this returns, the sinks get no more events for the id, though the worker may still be
// ending. Ids count upwards, so a new stream does not take over the old number.
long CSelvaneClient::DelStream(long lStreamId)
{
    std::shared_ptr<CPullStream> pStream;
    {
        std::lock_guard lock(m_mtxStreams);
        auto it = m_streams.find(lStreamId);
        if (it == m_streams.end())
            return SELVANE_NO_STREAM;
        pStream = std::move(it->second);
        m_streams.erase(it);
    }
    // The worker may be inside a connect or a read that gives up only at
    // its next check of the stop flag; the keeper waits for that, not the
    // caller.
    pStream->RequestStop();
    // m_mtxStreams is released by now. A worker delivering an event holds m_mtxSinks and wants
    // m_mtxStreams for its lookup, so waiting here with that lock held would deadlock.
    WaitForEvents();
    Keep(std::move(pStream), false);
    WriteLog(LOG_TRACE, "CSelvaneClient: DelStream StreamId=%ld", lStreamId);
    return SELVANE_OK;
}

long CSelvaneClient::StopAll()
{
    std::map<long, std::shared_ptr<CPullStream>> streams;
    {
        std::lock_guard lock(m_mtxStreams);
        // The swap empties the table in one step, so lookups fail from here on and the streams can
        // be stopped without the lock.
        streams.swap(m_streams);
    }
    // Flag every worker first, then join: the waits overlap.
    for (auto& [id, p] : streams)
        p->RequestStop();
    WaitForEvents();
    // Every start asked for has run, and the workers DelStream let go are
    // joined.
    m_keeper.WaitIdle();
    // Joins in the calling thread. Only after WaitIdle, since a start still queued could otherwise
    // run after its stream's Stop.
    for (auto& [id, p] : streams)
        p->Stop();
    return SELVANE_OK;
}

// Returns a shared reference, so a reader call can go on without the lock while another thread
// deletes the stream.
std::shared_ptr<CPullStream> CSelvaneClient::Find(long lStreamId)
{
    std::lock_guard lock(m_mtxStreams);
    auto it = m_streams.find(lStreamId);
    return it == m_streams.end() ? nullptr : it->second;
}

long CSelvaneClient::RegisterReader(long lStreamId, long lReaderId, std::shared_ptr<CFrameSignal> pSignal)
{
    auto p = Find(lStreamId);
    // The result is either the stream's own code or SELVANE_NO_STREAM when the id is unknown; the
    // other reader calls below work the same way.
    return p ? p->RegisterReader(lReaderId, std::move(pSignal)) : SELVANE_NO_STREAM;
}

long CSelvaneClient::UnregisterReader(long lStreamId, long lReaderId)
{
    auto p = Find(lStreamId);
    return p ? p->UnregisterReader(lReaderId) : SELVANE_NO_STREAM;
}

long CSelvaneClient::ReadVideoFrame(long lStreamId, long lReaderId, unsigned char* pBuffer, long* pLen,
                                    unsigned char* pHeader, long* pHeaderLen)
{
    auto p = Find(lStreamId);
    return p ? p->ReadFrame(true, lReaderId, pBuffer, pLen, pHeader, pHeaderLen) : SELVANE_NO_STREAM;
}

long CSelvaneClient::ReadAudioFrame(long lStreamId, long lReaderId, unsigned char* pBuffer, long* pLen,
                                    unsigned char* pHeader, long* pHeaderLen)
{
    auto p = Find(lStreamId);
    return p ? p->ReadFrame(false, lReaderId, pBuffer, pLen, pHeader, pHeaderLen) : SELVANE_NO_STREAM;
}

long CSelvaneClient::TakeVideoFrame(long lStreamId, long lReaderId, PullFramePtr* pFrame)
{
    auto p = Find(lStreamId);
    return p ? p->TakeFrame(true, lReaderId, pFrame) : SELVANE_NO_STREAM;
}

long CSelvaneClient::TakeAudioFrame(long lStreamId, long lReaderId, PullFramePtr* pFrame)
{
    auto p = Find(lStreamId);
    return p ? p->TakeFrame(false, lReaderId, pFrame) : SELVANE_NO_STREAM;
}

long CSelvaneClient::ReaderDropped(long lStreamId, long lReaderId, uint64_t* pCount)
{
    auto p = Find(lStreamId);
    return p ? p->ReaderDropped(lReaderId, pCount) : SELVANE_NO_STREAM;
}

long CSelvaneClient::SendStreamCommand(long lStreamId, const std::string& strXml)
{
    // The lookup only chooses the error: an unknown id is told apart from a command that is not
    // supported.
    return Find(lStreamId) ? SELVANE_NOT_SUPPORTED : SELVANE_NO_STREAM;
}

long CSelvaneClient::SetSpeak(long lStreamId, long lOn)
{
    return Find(lStreamId) ? SELVANE_NOT_SUPPORTED : SELVANE_NO_STREAM;
}

// A null or already listed sink is ignored, so each sink gets an event once however often it was
// advised.
void CSelvaneClient::Advise(ISelvaneEvents* pSink)
{
    std::lock_guard lock(m_mtxSinks);
    if (pSink && std::find(m_sinks.begin(), m_sinks.end(), pSink) == m_sinks.end())
        m_sinks.push_back(pSink);
}

// Waits for an event being delivered in another thread; after that the sink is not called again
// and may be destroyed.
void CSelvaneClient::Unadvise(ISelvaneEvents* pSink)
{
    std::lock_guard lock(m_mtxSinks);
    std::erase(m_sinks, pSink);
}

// AddWorker reads m_timeouts under the same lock. Each stream keeps its own copy, so a change
// reaches only streams added later.
void CSelvaneClient::SetTimeouts(const CPullTimeouts& timeouts)
{
    std::lock_guard lock(m_mtxStreams);
    m_timeouts = timeouts;
}

// Runs in the stream's worker thread. The lookup is made under m_mtxSinks, so a stream deleted
// after it passes makes DelStream wait until the sinks have returned.
void CSelvaneClient::FireStatus(long lStreamId, long lCode, const std::string& strText)
{
    std::lock_guard lock(m_mtxSinks);
    if (!Find(lStreamId))
        return; // deleted: its worker is on its way out
    for (ISelvaneEvents* pSink : m_sinks)
        pSink->OnStatus(lStreamId, lCode, strText.c_str(), nullptr);
}

void CSelvaneClient::FireMedia(long lStreamId, const _MEDIA_INFO& info)
{
    std::lock_guard lock(m_mtxSinks);
    if (!Find(lStreamId))
        return;
    // The sinks get a pointer to the caller's info, so one that needs it after returning should
    // copy it.
    for (ISelvaneEvents* pSink : m_sinks)
        pSink->MediaRecv(lStreamId, MEDIA_TYPE_AV, &info);
}
