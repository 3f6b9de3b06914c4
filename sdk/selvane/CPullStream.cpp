#include "sdk/selvane/CPullStream.h"

#include "compat/Clock.h"
#include "foundation/Log.h"
#include "sdk/selvane/CSelvaneClient.h"
#include "sdk/selvane/ISelvaneEvents.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <chrono>
#include <cstring>
#include <iterator>

extern "C" {
#include <libavutil/dict.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include <mutex>

namespace {
int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The RTSP reader reports a camera's refusal ("method SETUP failed: 461
// Unsupported Transport") only through the library's log. While a worker
// opens a stream, the error lines of its thread are kept, so that the
// camera's own answer reaches our log and the pane instead of a bare error
// code.
thread_local std::string* t_pOpenErrors = nullptr;

constexpr size_t MAX_LIBRARY_ALLOC = 48 * 1024 * 1024;

void AvLogHook(void* pAvcl, int nLevel, const char* pszFormat, va_list vl)
{
    if (t_pOpenErrors && nLevel <= AV_LOG_ERROR && t_pOpenErrors->size() < 1024) {
        va_list vlCopy;
        va_copy(vlCopy, vl);
        char szLine[512];
        int nPrefix = 0;
        av_log_format_line2(pAvcl, nLevel, pszFormat, vlCopy, szLine, sizeof szLine, &nPrefix);
        va_end(vlCopy);
        std::string strLine = szLine;
        // the text without the "[rtsp @ 0x...] " prefix and the line end
        if (size_t n = strLine.find("] "); strLine.rfind('[', 0) == 0 && n != std::string::npos)
            strLine.erase(0, n + 2);
        while (!strLine.empty() && (strLine.back() == '\n' || strLine.back() == '\r'))
            strLine.pop_back();
        // A refusal from the camera ("method ... failed: ...") is kept over
        // the library's own lines that follow it.
        if (!strLine.empty() && t_pOpenErrors->rfind("method ", 0) != 0)
            *t_pOpenErrors = strLine;
    }
    av_log_default_callback(pAvcl, nLevel, pszFormat, vl);
}

// Collects the library's error lines of this thread while it lives.
class COpenErrors {
public:
    COpenErrors()
    {
        static std::once_flag s_once;
        std::call_once(s_once, [] {
            av_log_set_callback(AvLogHook);
            // No single buffer the library takes may exceed this: a camera
            // that announces a description of 2 GB (and sends it) or a
            // packet without end is refused instead of filling memory. An
            // 8K picture's plane still fits.
            av_max_alloc(MAX_LIBRARY_ALLOC);
        });
        t_pOpenErrors = &m_strLast;
    }
    ~COpenErrors() { t_pOpenErrors = nullptr; }
    COpenErrors(const COpenErrors&) = delete;
    COpenErrors& operator=(const COpenErrors&) = delete;
    const std::string& Last() const { return m_strLast; }

private:
    std::string m_strLast;
};

void CopyText(char* pDst, size_t nSize, const char* pSrc)
{
    strncpy(pDst, pSrc, nSize - 1);
    pDst[nSize - 1] = '\0';
}

} // namespace

std::string UrlWithoutCredentials(const std::string& strUrl)
{
    const size_t nHost = strUrl.find("://");
    if (nHost == std::string::npos)
        return strUrl;
    const size_t nEnd = strUrl.find_first_of("/?#", nHost + 3);
    const size_t nAt = strUrl.rfind('@', nEnd == std::string::npos ? std::string::npos : nEnd);
    if (nAt == std::string::npos || nAt < nHost + 3)
        return strUrl;
    return strUrl.substr(0, nHost + 3) + strUrl.substr(nAt + 1);
}

namespace {

void FillVideo(const AVStream* pStream, _VIDEO_PARAM& v)
{
    const AVCodecParameters* par = pStream->codecpar;
    CopyText(v.szCodec, sizeof(v.szCodec), NameOfVideoCodec(par->codec_id));
    v.nWidth = par->width;
    v.nHeight = par->height;
    AVRational fps = pStream->avg_frame_rate.num ? pStream->avg_frame_rate : pStream->r_frame_rate;
    v.nFrameRate = fps.num && fps.den ? static_cast<int32_t>(av_q2d(fps) + 0.5) : 0;
    if (v.nFrameRate > 1000)
        v.nFrameRate = 0; // a time base, not a rate
    v.nBitRate = static_cast<int32_t>(std::min<int64_t>(par->bit_rate, INT32_MAX));
    if (par->extradata && par->extradata_size > 0 && par->extradata_size <= static_cast<int>(sizeof(v.config))) {
        memcpy(v.config, par->extradata, par->extradata_size);
        v.nConfigLen = par->extradata_size;
    }
}

void FillAudio(const AVStream* pStream, _AUDIO_PARAM& a)
{
    const AVCodecParameters* par = pStream->codecpar;
    CopyText(a.szCodec, sizeof(a.szCodec), NameOfAudioCodec(par->codec_id));
    a.nSampleRate = par->sample_rate;
    a.nBitsPerSample = par->bits_per_coded_sample ? par->bits_per_coded_sample : 16;
    a.nChannels = par->ch_layout.nb_channels;
    a.nParam = 8;
    a.nBitRate = static_cast<int32_t>(std::min<int64_t>(par->bit_rate, INT32_MAX));
}
} // namespace

CPullStream::CPullStream(long lStreamId, std::string strUrl, bool bTcp, const CPullTimeouts& timeouts,
                         IPullStreamOwner& owner, std::string strFailure)
    : m_lStreamId(lStreamId), m_strUrl(std::move(strUrl)), m_bTcp(bTcp), m_timeouts(timeouts), m_owner(owner),
      m_strFailure(std::move(strFailure)), m_bUseTcp(bTcp), m_strOpenUrl(m_strUrl),
      m_strLogUrl(UrlWithoutCredentials(m_strUrl))
{
}

void CPullStream::SetP2p(const CP2pAddress& addr, const std::string& strUser, const std::string& strPassword)
{
    m_p2p = addr;
    m_strUser = strUser;
    m_strPassword = strPassword;
    m_strLogUrl = "p2p://" + addr.strDevId + "@" + addr.strServer + ":" + std::to_string(addr.nServerPort) + addr.strPath;
}

CPullStream::~CPullStream()
{
    Stop();
}

void CPullStream::Start()
{
    m_thread = std::thread(&CPullStream::Run, this);
}

void CPullStream::RequestStop()
{
    {
        std::lock_guard lock(m_mtxWake);
        m_bStop = true;
    }
    m_cvWake.notify_all();
}

void CPullStream::Stop()
{
    RequestStop();
    if (m_thread.joinable())
        m_thread.join();
}

int64_t CPullDeadline::ThreadQueuedNs()
{
    // "time on a core, time in the run queue, time slices", in nanoseconds.
    FILE* f = fopen("/proc/thread-self/schedstat", "re");
    if (!f)
        return -1;
    unsigned long long nRun = 0, nQueued = 0;
    const bool bRead = fscanf(f, "%llu %llu", &nRun, &nQueued) == 2;
    fclose(f);
    return bRead ? static_cast<int64_t>(nQueued) : -1;
}

void CPullDeadline::Arm(int64_t nNowNs, int nMs)
{
    m_nArmed = m_nLastAsk = nNowNs;
    m_nDeadline = nNowNs + int64_t(nMs) * 1000000;
    m_nQueuedBase = -1;
}

bool CPullDeadline::Passed(int64_t nNowNs)
{
    const int64_t nSilent = nNowNs - m_nLastAsk;
    m_nLastAsk = nNowNs;
    if (nSilent > STARVED_NS) {
        m_nDeadline += nSilent;
        m_nQueuedBase = -1; // what the thread did in the gap is counted already
    }
    // A packet comes every few tens of milliseconds: the run-queue time is
    // read only for a wait that has grown long, and when it ends one.
    if (m_nQueuedBase < 0 && nNowNs - m_nArmed >= BASELINE_NS)
        m_nQueuedBase = m_fnQueued();
    if (nNowNs <= m_nDeadline)
        return false;
    if (m_nQueuedBase >= 0) {
        const int64_t nQueued = m_fnQueued();
        if (nQueued > m_nQueuedBase) {
            m_nDeadline += nQueued - m_nQueuedBase;
            m_nQueuedBase = nQueued;
        }
    }
    return nNowNs > m_nDeadline;
}

// The library asks at every read of the socket, several times a packet:
// the coarse clock keeps that check from costing a clock read each time.
int CPullStream::OnInterrupt(void* pOpaque)
{
    auto* p = static_cast<CPullStream*>(pOpaque);
    return p->m_bStop.load() || p->m_deadline.Passed(SteadyCoarseNs());
}

void CPullStream::Arm(int nMs)
{
    m_deadline.Arm(SteadyCoarseNs(), nMs);
}

void CPullStream::Run()
{
    if (!m_strFailure.empty()) {
        ReportOffline(m_strFailure);
        return;
    }
    if (m_p2p && m_p2p->bLoginOnly) {
        RunLoginOnly();
        return;
    }
    int nDelay = m_timeouts.nFirstRetryMs;
    while (!m_bStop) {
        const bool bDelivered = (!m_p2p || Locate(true)) && Session();
        if (m_bStop)
            break;
        // 2, 4, 8 ... 30 s between failed attempts; a session that
        // delivered frames starts the series again.
        if (bDelivered)
            nDelay = m_timeouts.nFirstRetryMs;
        WriteLog(LOG_TRACE, "CPullStream: StreamId=%ld retry in %d ms", m_lStreamId, nDelay);
        WaitRetry(nDelay);
        nDelay = std::min(nDelay * 2, m_timeouts.nMaxRetryMs);
    }
    WriteLog(LOG_TRACE, "CPullStream: StreamId=%ld worker ends", m_lStreamId);
}

void CPullStream::RunLoginOnly()
{
    int nDelay = m_timeouts.nFirstRetryMs;
    while (!m_bStop) {
        if (Locate(false)) {
            if (!m_bOnline)
                ReportOnline();
            nDelay = m_timeouts.nFirstRetryMs;
            WaitRetry(m_timeouts.nLoginCheckMs);
            continue;
        }
        if (m_bStop)
            break;
        WaitRetry(nDelay);
        nDelay = std::min(nDelay * 2, m_timeouts.nMaxRetryMs);
    }
    WriteLog(LOG_TRACE, "CPullStream: StreamId=%ld worker ends", m_lStreamId);
}

bool CPullStream::Locate(bool bPlay)
{
    CP2pAnswer answer;
    std::string strWhy;
    std::string strUrl;
    bool bOk = P2pLocate(*m_p2p, m_timeouts.nOpenMs, m_bStop, answer, &strWhy);
    if (bOk && bPlay)
        bOk = P2pRtspUrl(*m_p2p, answer, strUrl, &strWhy);
    if (m_bStop)
        return false;
    if (!bOk) {
        WriteLog(LOG_TRACE, "CPullStream: StreamId=%ld DevId=%s via %s:%u: %s", m_lStreamId, m_p2p->strDevId.c_str(),
                 m_p2p->strServer.c_str(), unsigned(m_p2p->nServerPort), strWhy.c_str());
        ReportOffline("P2P: " + strWhy);
        return false;
    }
    if (!bPlay)
        return true;
    m_strLogUrl = strUrl;
    m_strOpenUrl = CSelvaneClient::InsertCredentials(strUrl, m_strUser, m_strPassword);
    WriteLog(LOG_TRACE, "CPullStream: StreamId=%ld DevId=%s found at %s", m_lStreamId, m_p2p->strDevId.c_str(),
             strUrl.c_str());
    return true;
}

void CPullStream::WaitRetry(int nMs)
{
    std::unique_lock lock(m_mtxWake);
    m_cvWake.wait_for(lock, std::chrono::milliseconds(nMs), [this] { return m_bStop.load(); });
}

bool CPullStream::Session()
{
    AVFormatContext* pRaw = avformat_alloc_context();
    if (!pRaw) {
        ReportOffline("out of memory");
        return false;
    }
    pRaw->interrupt_callback.callback = &CPullStream::OnInterrupt;
    pRaw->interrupt_callback.opaque = this;

    AVDictionary* pOpts = nullptr;
    av_dict_set(&pOpts, "rtsp_transport", m_bUseTcp ? "tcp" : "udp", 0);
    av_dict_set(&pOpts, "analyzeduration", "1000000", 0);
    av_dict_set(&pOpts, "probesize", "1000000", 0);
    if (!m_bUseTcp) {
        // Room for a burst of large key-frame packets; and a short wait for
        // reordering, since a live picture must not lag.
        av_dict_set(&pOpts, "buffer_size", "4194304", 0);
        av_dict_set(&pOpts, "max_delay", "200000", 0);
    }
    Arm(m_timeouts.nOpenMs);
    COpenErrors errors;
    int nRet = avformat_open_input(&pRaw, m_strOpenUrl.c_str(), nullptr, &pOpts); // frees pRaw on failure
    av_dict_free(&pOpts);
    if (nRet < 0) {
        if (m_bStop)
            return false;
        // What the camera said, when it said something, tells more than
        // the library's error code.
        const std::string strWhy = errors.Last().empty() ? AvErrorText(nRet) : errors.Last();
        if (!m_bUseTcp && nRet == AVERROR(EPROTONOSUPPORT)) {
            // The camera refuses RTP over UDP (461): TCP from now on, at once.
            WriteLog(LOG_WARNING, "CPullStream: StreamId=%ld %s refused RTP over UDP (%s); playing over TCP",
                     m_lStreamId, m_strLogUrl.c_str(), strWhy.c_str());
            m_bUseTcp = true;
            return Session();
        }
        WriteLog(LOG_TRACE, "CPullStream: StreamId=%ld open %s failed: %s", m_lStreamId, m_strLogUrl.c_str(),
                 strWhy.c_str());
        ReportOffline("open failed: " + strWhy);
        return false;
    }
    AVFormatContextPtr pInput(pRaw);

    Arm(m_timeouts.nOpenMs); // the first packets are probed on a deadline of their own
    nRet = avformat_find_stream_info(pInput.get(), nullptr);
    if (nRet < 0 && !m_bStop) {
        ReportOffline("no stream description: " + AvErrorText(nRet));
        return false;
    }
    int nVideo = av_find_best_stream(pInput.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    int nAudio = av_find_best_stream(pInput.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (nVideo >= 0 && !*NameOfVideoCodec(pInput->streams[nVideo]->codecpar->codec_id))
        nVideo = -1;
    if (nAudio >= 0 && !*NameOfAudioCodec(pInput->streams[nAudio]->codecpar->codec_id))
        nAudio = -1;
    if (m_bStop)
        return false;
    if (nVideo < 0) {
        ReportOffline("no video stream of a known codec");
        return false;
    }

    _MEDIA_INFO info{};
    CopyText(info.szFormat, sizeof(info.szFormat), MEDIA_FORMAT_NAME);
    info.hasVideo = 1;
    FillVideo(pInput->streams[nVideo], info.video);
    if (nAudio >= 0) {
        info.hasAudio = 1;
        FillAudio(pInput->streams[nAudio], info.audio);
    }
    WriteLog(LOG_TRACE, "CPullStream: StreamId=%ld video=%s %dx%d@%d audio=%s %d Hz", m_lStreamId,
             info.video.szCodec, info.video.nWidth, info.video.nHeight, info.video.nFrameRate,
             info.hasAudio ? info.audio.szCodec : "none", info.audio.nSampleRate);
    ResetReaders();
    m_owner.FireMedia(m_lStreamId, info);
    ReportOnline();

    const AVRational tbVideo = pInput->streams[nVideo]->time_base;
    const AVRational tbAudio = nAudio >= 0 ? pInput->streams[nAudio]->time_base : AVRational{1, 1000};
    const int64_t nStartNs = NowNs();
    bool bDelivered = false;
    std::string strWhy;
    while (!m_bStop) {
        AVPacketPtr pPacket = MakePacket();
        Arm(m_timeouts.nReadMs);
        nRet = av_read_frame(pInput.get(), pPacket.get());
        if (nRet < 0) {
            strWhy = nRet == AVERROR_EXIT ? "no data for " + std::to_string(m_timeouts.nReadMs) + " ms"
                                          : "read failed: " + AvErrorText(nRet);
            break;
        }
        const bool bVideo = pPacket->stream_index == nVideo;
        if (!bVideo && pPacket->stream_index != nAudio)
            continue;
        auto pFrame = std::make_shared<CPullFrame>();
        const AVRational tb = bVideo ? tbVideo : tbAudio;
        const int64_t nPts = pPacket->pts != AV_NOPTS_VALUE ? pPacket->pts : pPacket->dts;
        pFrame->header.dTimeStamp =
            nPts != AV_NOPTS_VALUE ? nPts * av_q2d(tb) * 1000.0 : (NowNs() - nStartNs) / 1e6;
        pFrame->header.nFlag = (!bVideo || (pPacket->flags & AV_PKT_FLAG_KEY)) ? FRAME_FLAG_KEY : 0;
        // The packet goes to decoders as it is: its time in the header's
        // unit, and no decoding order of its own (as a frame read through a
        // buffer has none).
        pPacket->pts = static_cast<int64_t>(pFrame->header.dTimeStamp);
        pPacket->dts = AV_NOPTS_VALUE;
        pPacket->time_base = AVRational{1, 1000};
        pFrame->pPacket = std::move(pPacket);
        Deliver(std::move(pFrame), bVideo);
        bDelivered = true;
    }
    if (!m_bStop) {
        WriteLog(LOG_TRACE, "CPullStream: StreamId=%ld lost: %s", m_lStreamId, strWhy.c_str());
        ReportOffline(strWhy);
    }
    return bDelivered;
}

void CPullStream::ReportOnline()
{
    m_bOnline = true;
    m_bOfflineReported = false;
    m_owner.FireStatus(m_lStreamId, SELVANE_STATUS_ONLINE, "online");
}

void CPullStream::ReportOffline(const std::string& strText)
{
    // Once per loss: the retries that follow stay silent until the stream
    // has been online again.
    if (m_bOfflineReported)
        return;
    m_bOnline = false;
    m_bOfflineReported = true;
    m_owner.FireStatus(m_lStreamId, SELVANE_STATUS_OFFLINE, strText);
}

void CPullStream::ResetReaders()
{
    std::lock_guard lock(m_mtxReaders);
    for (auto& [id, r] : m_readers) {
        r.video.clear();
        r.audio.clear();
        r.bWaitKey = true;
        r.bOverflowed = false;
    }
}

void CPullStream::Deliver(FramePtr pFrame, bool bVideo)
{
    // The readers that got the frame are woken after the lock is let go, so
    // a woken reader does not wait for it at once (a stream has a reader or
    // two; beyond the array's room they are woken under the lock).
    // A reader whose queue is half full is woken even when it takes its
    // frames in bunches (CFrameSignal's lazy mode).
    std::shared_ptr<CFrameSignal> aRaise[4];
    bool aUrgent[4] = {};
    size_t nRaise = 0;
    auto raise = [&](const std::shared_ptr<CFrameSignal>& p, bool bUrgent) {
        if (!p)
            return;
        if (nRaise < std::size(aRaise)) {
            aUrgent[nRaise] = bUrgent;
            aRaise[nRaise++] = p;
        } else {
            p->Raise(bUrgent);
        }
    };
    {
        std::lock_guard lock(m_mtxReaders);
        for (auto& [id, r] : m_readers) {
            if (!bVideo) {
                if (r.audio.size() >= MAX_AUDIO_QUEUE) {
                    r.audio.pop_front();
                    ++r.nAudioDropped;
                }
                r.audio.push_back(pFrame);
                raise(r.pSignal, r.audio.size() >= MAX_AUDIO_QUEUE / 2);
                continue;
            }
            const bool bKey = pFrame->header.nFlag & FRAME_FLAG_KEY;
            if (r.video.size() >= MAX_VIDEO_QUEUE) {
                r.nDropped += r.video.size();
                r.video.clear();
                r.bWaitKey = true;
                r.bOverflowed = true;
                WriteLog(LOG_TRACE, "CPullStream: StreamId=%ld reader %ld too slow, frames dropped=%llu", m_lStreamId,
                         id, static_cast<unsigned long long>(r.nDropped));
            }
            if (r.bWaitKey && !bKey) {
                if (r.bOverflowed)
                    ++r.nDropped; // depends on a dropped frame
                continue;
            }
            r.bWaitKey = false;
            r.bOverflowed = false;
            r.video.push_back(pFrame);
            raise(r.pSignal, r.video.size() >= MAX_VIDEO_QUEUE / 2);
        }
    }
    for (size_t i = 0; i < nRaise; ++i)
        aRaise[i]->Raise(aUrgent[i]);
}

long CPullStream::RegisterReader(long lReaderId, std::shared_ptr<CFrameSignal> pSignal)
{
    std::lock_guard lock(m_mtxReaders);
    CReader reader;
    reader.pSignal = std::move(pSignal);
    m_readers[lReaderId] = std::move(reader);
    return 0;
}

long CPullStream::TakeFrame(bool bVideo, long lReaderId, PullFramePtr* pFrame)
{
    if (!pFrame)
        return PULL_READ_BAD_ARG;
    std::lock_guard lock(m_mtxReaders);
    auto it = m_readers.find(lReaderId);
    if (it == m_readers.end())
        return PULL_READ_NO_READER;
    auto& queue = bVideo ? it->second.video : it->second.audio;
    if (queue.empty())
        return PULL_READ_EMPTY;
    *pFrame = std::move(queue.front());
    queue.pop_front();
    return PULL_READ_OK;
}

long CPullStream::ReaderDropped(long lReaderId, uint64_t* pCount)
{
    std::lock_guard lock(m_mtxReaders);
    auto it = m_readers.find(lReaderId);
    if (it == m_readers.end())
        return PULL_READ_NO_READER;
    if (pCount)
        *pCount = it->second.nDropped;
    return PULL_READ_OK;
}

long CPullStream::UnregisterReader(long lReaderId)
{
    std::lock_guard lock(m_mtxReaders);
    return m_readers.erase(lReaderId) ? long(PULL_READ_OK) : long(PULL_READ_NO_READER);
}

long CPullStream::ReadFrame(bool bVideo, long lReaderId, unsigned char* pBuffer, long* pLen, unsigned char* pHeader,
                            long* pHeaderLen)
{
    if (!pBuffer || !pLen || *pLen <= 0 || !pHeader || !pHeaderLen || *pHeaderLen < FRAME_HEADER_LEN)
        return PULL_READ_BAD_ARG;
    FramePtr pFrame;
    {
        std::lock_guard lock(m_mtxReaders);
        auto it = m_readers.find(lReaderId);
        if (it == m_readers.end())
            return PULL_READ_NO_READER;
        auto& queue = bVideo ? it->second.video : it->second.audio;
        if (queue.empty()) {
            *pLen = 0;
            return PULL_READ_EMPTY;
        }
        pFrame = std::move(queue.front());
        queue.pop_front();
        if (bVideo && pFrame->pPacket->size > *pLen)
            it->second.bWaitKey = true; // what follows depends on the frame that is lost
    }
    const long nSize = pFrame->pPacket->size;
    if (nSize > *pLen) {
        WriteLog(LOG_ERROR, "CPullStream: StreamId=%ld frame of %ld bytes exceeds the buffer of %ld", m_lStreamId,
                 nSize, *pLen);
        *pLen = nSize;
        return PULL_READ_TOO_BIG;
    }
    memcpy(pBuffer, pFrame->pPacket->data, nSize);
    memcpy(pHeader, &pFrame->header, FRAME_HEADER_LEN);
    *pLen = nSize;
    *pHeaderLen = FRAME_HEADER_LEN;
    return PULL_READ_OK;
}
