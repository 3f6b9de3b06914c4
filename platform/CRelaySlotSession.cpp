/*
 * Serves several peers from one stream. A peer enters the list unanswered, Answer obtains its
 * stream handle, and from then on each reported frame is queued once, together with a snapshot of
 * the peers that are to receive it. The sender thread takes the entries off the queue and calls
 * the platform with no lock held. m_mtx guards the peer list and the sent counter, m_mtxQueue the
 * queue and the stop flag; the two are not held together. The sender is started only in the
 * constructor, so Close is final.
 */
#include "platform/CRelaySlotSession.h"

#include "foundation/Log.h"
#include "media/ParamBlocks.h"

#include <algorithm>
#include <cstring>

namespace {
std::mutex g_mtxLive;
std::vector<const CRelaySlotSession*> g_vecLive;
} // namespace

CRelaySlotSession::CRelaySlotSession()
{
    {
        std::lock_guard lock(g_mtxLive);
        g_vecLive.push_back(this);
    }
    m_thSender = std::thread(&CRelaySlotSession::SenderLoop, this);
}

CRelaySlotSession::~CRelaySlotSession()
{
    // The sender must be joined before the members it uses are destroyed. After an earlier Close
    // the thread is no longer joinable, and this call does nothing more.
    StopSender();
    std::lock_guard lock(g_mtxLive);
    std::erase(g_vecLive, this);
}

bool CRelaySlotSession::IsLive(const CRelaySlotSession* p)
{
    // The pointer is only compared, not dereferenced, so a caller may ask about a session that has
    // already been deleted.
    std::lock_guard lock(g_mtxLive);
    return std::find(g_vecLive.begin(), g_vecLive.end(), p) != g_vecLive.end();
}

void CRelaySlotSession::StopSender()
{
    {
        // The flag is set under the queue lock; otherwise the sender could test its condition,
        // miss the notification and sleep on, and the join would hang.
        std::lock_guard lock(m_mtxQueue);
        m_bStopSender = true;
    }
    m_cvQueue.notify_all();
    if (m_thSender.joinable())
        m_thSender.join();
}

void CRelaySlotSession::SenderLoop()
{
    for (;;) {
        CQueued q;
        {
            std::unique_lock lock(m_mtxQueue);
            m_cvQueue.wait(lock, [&] { return m_bStopSender || !m_queue.empty(); });
            // Stop is tested before the queue, so frames still queued at that moment are discarded
            // and the join waits for at most the entry in progress.
            if (m_bStopSender)
                return;
            q = std::move(m_queue.front());
            m_queue.pop_front();
        }
        for (const CQueued::CTo& to : q.vecTo)
            if (WZ_ReportAVData(to.hStream, to.strKey.c_str(), to.nStream, to.nChannel, q.nKind,
                                reinterpret_cast<const unsigned char*>(q.strData.data()),
                                static_cast<int>(q.strData.size()), &to.info)) {
                // The lock is taken for the counter alone, after the platform call. The count is
                // per peer: one frame accepted for two peers adds 2.
                std::lock_guard lock(m_mtx);
                ++m_nFramesSent;
            }
    }
}

void AnswerVideoFailure(const char* pszKey, int nStream, int nChannel, int nRequester, int nSession)
{
    WZ_RspDeviceVideo(1, pszKey, nStream, nChannel, nRequester, nSession, nullptr, nullptr);
}

void CRelaySlotSession::AddPeer(CPeer peer)
{
    if (peer.strKey.size() > 259)
        peer.strKey.resize(259);
    std::lock_guard lock(m_mtx);
    m_vecPeers.push_back(std::move(peer));
}

int CRelaySlotSession::ClosePeers(int nPeer, int nRequester)
{
    // Matching peers are moved out under the lock and ended after it is released, so a slow
    // platform call does not block the poll thread on the peer list.
    std::vector<CPeer> vecGone;
    {
        std::lock_guard lock(m_mtx);
        for (auto it = m_vecPeers.begin(); it != m_vecPeers.end();) {
            if (it->nPeer == nPeer && it->nRequester == nRequester) {
                vecGone.push_back(std::move(*it));
                it = m_vecPeers.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (CPeer& p : vecGone) {
        if (p.hStream)
            WZ_CloseDeviceVideo(p.hStream);
        else
            AnswerVideoFailure(p.strKey.c_str(), p.nStream, p.nChannel, p.nRequester, p.nSession);
    }
    return static_cast<int>(vecGone.size());
}

bool CRelaySlotSession::FailUnanswered(int nSession)
{
    CPeer gone;
    {
        std::lock_guard lock(m_mtx);
        auto it = std::find_if(m_vecPeers.begin(), m_vecPeers.end(),
                               [&](const CPeer& p) { return p.nSession == nSession && !p.bAnswered; });
        if (it == m_vecPeers.end())
            return false;
        // Removing the peer under the lock settles who answers: Answer can no longer find it, so
        // the request gets this failure and not a success as well.
        gone = std::move(*it);
        m_vecPeers.erase(it);
    }
    WriteLog(LOG_ERROR, "relay: stream of %s gave no media parameters in time, request refused", gone.strKey.c_str());
    AnswerVideoFailure(gone.strKey.c_str(), gone.nStream, gone.nChannel, gone.nRequester, gone.nSession);
    return true;
}

bool CRelaySlotSession::IsAnswered(int nSession) const
{
    std::lock_guard lock(m_mtx);
    for (const CPeer& p : m_vecPeers)
        if (p.nSession == nSession)
            return p.bAnswered;
    return true; // gone: nothing waits for it
}

size_t CRelaySlotSession::PeerCount() const
{
    std::lock_guard lock(m_mtx);
    return m_vecPeers.size();
}

uint64_t CRelaySlotSession::FramesSent() const
{
    std::lock_guard lock(m_mtx);
    return m_nFramesSent;
}

bool CRelaySlotSession::HasAnswered() const
{
    // An empty list counts as answered. A peer added later turns the result false again until
    // Answer has run for it.
    std::lock_guard lock(m_mtx);
    for (const CPeer& p : m_vecPeers)
        if (!p.bAnswered)
            return false;
    return true;
}

void CRelaySlotSession::Answer(const _VIDEO_PARAM* pVideo, const _AUDIO_PARAM* pAudio)
{
    // An empty codec name means that this kind of media is absent, even when the pointer is given.
    const bool bVideo = pVideo && pVideo->szCodec[0] != 0;
    const bool bAudio = pAudio && pAudio->szCodec[0] != 0;
    // Without any parameters the stream has not described itself yet: the
    // request waits (the bridge's time-out answers a stream that stays
    // silent).
    if (!bVideo && !bAudio)
        return;
    // The lock is held across the platform call, so a concurrent close sees a peer either still
    // unanswered or already with its handle, not in between.
    std::lock_guard lock(m_mtx);
    for (CPeer& p : m_vecPeers) {
        if (p.bAnswered)
            continue;
        p.hStream = WZ_RspDeviceVideo(0, p.strKey.c_str(), p.nStream, p.nChannel, p.nRequester, p.nSession,
                                      bVideo ? reinterpret_cast<const unsigned char*>(pVideo) : nullptr,
                                      bAudio ? reinterpret_cast<const unsigned char*>(pAudio) : nullptr);
        // Set even when no handle came back. Such a peer is not asked for again, and Report passes
        // it over.
        p.bAnswered = true;
    }
}

void CRelaySlotSession::Report(int nKind, const unsigned char* pFrame, long nLen, const unsigned char* pHeader)
{
    if (!pFrame || nLen <= 0)
        return;
    CQueued q;
    q.nKind = nKind;
    {
        std::lock_guard lock(m_mtx);
        for (CPeer& p : m_vecPeers) {
            if (!p.bAnswered || !p.hStream)
                continue;
            // Each peer keeps its own record for video and for audio. A frame without a header
            // sends the last record again, with the same time and sequence number.
            _WZ_REPLAY_FRAME_INFO& info = nKind == 0 ? p.videoInfo : p.audioInfo;
            if (pHeader) {
                std::memcpy(&info.nKeyFrame, pHeader, 4);
                std::memcpy(&info.dTime, pHeader + 8, 8);
                // Numbers are given out before the queue limit is tested. If frame 3 is dropped,
                // the peer receives 1, 2, 4.
                info.nSequence = nKind == 0 ? p.nNextVideo++ : p.nNextAudio++;
            }
            q.vecTo.push_back({p.hStream, p.strKey, p.nStream, p.nChannel, info});
        }
    }
    if (q.vecTo.empty())
        return;
    // The bytes are copied because the sender uses them after this call has returned; one copy
    // serves all the peers of the entry.
    q.strData.assign(reinterpret_cast<const char*>(pFrame), size_t(nLen));
    {
        std::lock_guard lock(m_mtxQueue);
        if (m_queue.size() >= MAX_QUEUED) {
            // The platform does not keep up: this frame is not sent.
            if (m_nDropped++ % 100 == 0)
                WriteLog(LOG_ERROR, "relay: platform connection too slow, %llu frame(s) of %s dropped",
                         static_cast<unsigned long long>(m_nDropped.load()), q.vecTo.front().strKey.c_str());
            return;
        }
        m_queue.push_back(std::move(q));
    }
    m_cvQueue.notify_one();
}

void CRelaySlotSession::ReportVideo(const unsigned char* pFrame, long nLen, const unsigned char* pHeader)
{
    Report(0, pFrame, nLen, pHeader);
}

void CRelaySlotSession::ReportAudio(const unsigned char* pFrame, long nLen, const unsigned char* pHeader)
{
    Report(1, pFrame, nLen, pHeader);
}

void CRelaySlotSession::Close()
{
    // The sender goes first: once it is joined, no frame can be sent on a handle that is closed
    // below.
    StopSender();
    std::vector<CPeer> vec;
    {
        std::lock_guard lock(m_mtx);
        vec.swap(m_vecPeers);
    }
    for (CPeer& p : vec) {
        if (p.hStream)
            WZ_CloseDeviceVideo(p.hStream);
        else if (!p.bAnswered)
            AnswerVideoFailure(p.strKey.c_str(), p.nStream, p.nChannel, p.nRequester, p.nSession);
    }
}
