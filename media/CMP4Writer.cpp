#include "media/CMP4Writer.h"

#include "foundation/Log.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

// MPEG-4 audio sampling-frequency index of a rate, 15 when it has none.
int AacRateIndex(int nRate)
{
    static const int s_rates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};
    for (int i = 0; i < 13; ++i)
        if (s_rates[i] == nRate)
            return i;
    return 15;
}

// Length of an ADTS header at the start of an AAC frame, 0 when there is none.
int AdtsHeaderLen(const unsigned char* p, int nLen)
{
    if (nLen < 7 || p[0] != 0xFF || (p[1] & 0xF6) != 0xF0)
        return 0;
    return (p[1] & 0x01) ? 7 : 9; // protection_absent 0 adds a CRC
}

} // namespace

CMP4Writer::CMP4Writer() = default;

CMP4Writer::~CMP4Writer()
{
    CloseFile();
    av_packet_free(&m_pPkt);
}

void CMP4Writer::Abort()
{
    if (!m_pCtx)
        return;
    if (m_pCtx->pb)
        avio_closep(&m_pCtx->pb);
    avformat_free_context(m_pCtx);
    m_pCtx = nullptr;
}

int CMP4Writer::OpenWrite(const char* pszPath, const _VIDEO_PARAM* pVideo, const _AUDIO_PARAM* pAudio)
{
    CloseFile();
    if (!pszPath || !*pszPath || (!pVideo && !pAudio))
        return -1;
    // Exclusive create: a name that is taken is never written over.
    int fd = ::open(pszPath, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        WriteLog(LOG_ERROR, "CMP4Writer::OpenWrite(): cannot create %s: %s", pszPath, strerror(errno));
        return errno == EEXIST ? -1 : -2;
    }
    ::close(fd);

    m_strPath = pszPath;
    m_nVideoIndex = m_nAudioIndex = -1;
    m_bHeaderWritten = m_bGotKey = false;
    m_tFirst = 0;
    m_tLastVideo = m_tLastAudio = -1;
    m_nVideoFrames = 0;

    if (avformat_alloc_output_context2(&m_pCtx, nullptr, "mp4", pszPath) < 0 || !m_pCtx) {
        m_pCtx = nullptr;
        ::unlink(pszPath);
        return -3;
    }
    if (pVideo) {
        AVCodecID id = VideoCodecFromName(pVideo->szCodec);
        if (id == AV_CODEC_ID_NONE)
            id = AV_CODEC_ID_H264; // the pull client's default
        AVStream* pSt = avformat_new_stream(m_pCtx, nullptr);
        if (pSt) {
            pSt->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
            pSt->codecpar->codec_id = id;
            pSt->codecpar->width = pVideo->nWidth;
            pSt->codecpar->height = pVideo->nHeight;
            if (pVideo->nConfigLen > 0 && pVideo->nConfigLen <= static_cast<int>(sizeof(pVideo->config))) {
                pSt->codecpar->extradata =
                    static_cast<uint8_t*>(av_mallocz(pVideo->nConfigLen + AV_INPUT_BUFFER_PADDING_SIZE));
                if (pSt->codecpar->extradata) {
                    memcpy(pSt->codecpar->extradata, pVideo->config, pVideo->nConfigLen);
                    pSt->codecpar->extradata_size = pVideo->nConfigLen;
                }
            }
            pSt->time_base = AVRational{1, 1000};
            if (pVideo->nFrameRate > 0)
                pSt->avg_frame_rate = AVRational{pVideo->nFrameRate, 1};
            m_nVideoIndex = pSt->index;
        }
    }
    if (pAudio && AudioCodecFromName(pAudio->szCodec) == AV_CODEC_ID_AAC && pAudio->nSampleRate > 0) {
        AVStream* pSt = avformat_new_stream(m_pCtx, nullptr);
        if (pSt) {
            const int nChannels = pAudio->nChannels > 0 ? pAudio->nChannels : 1;
            pSt->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
            pSt->codecpar->codec_id = AV_CODEC_ID_AAC;
            pSt->codecpar->sample_rate = pAudio->nSampleRate;
            av_channel_layout_default(&pSt->codecpar->ch_layout, nChannels);
            // AudioSpecificConfig of AAC-LC: object type 2, rate index, channels.
            const int nIndex = AacRateIndex(pAudio->nSampleRate);
            pSt->codecpar->extradata = static_cast<uint8_t*>(av_mallocz(2 + AV_INPUT_BUFFER_PADDING_SIZE));
            if (pSt->codecpar->extradata) {
                pSt->codecpar->extradata[0] = static_cast<uint8_t>((2 << 3) | (nIndex >> 1));
                pSt->codecpar->extradata[1] = static_cast<uint8_t>(((nIndex & 1) << 7) | (nChannels << 3));
                pSt->codecpar->extradata_size = 2;
            }
            pSt->time_base = AVRational{1, 1000};
            m_nAudioIndex = pSt->index;
        }
    } else if (pAudio && pAudio->szCodec[0]) {
        WriteLog(LOG_TRACE, "CMP4Writer::OpenWrite(): audio %.32s is not carried in MP4 files; %s has video only",
                 pAudio->szCodec, pszPath);
    }
    if (m_nVideoIndex < 0 && m_nAudioIndex < 0) {
        Abort();
        ::unlink(pszPath);
        return -3;
    }
    if (avio_open(&m_pCtx->pb, pszPath, AVIO_FLAG_WRITE) < 0) {
        Abort();
        ::unlink(pszPath);
        return -2;
    }
    // With the codec configuration known up front the file is written in
    // fragments, one per group of pictures: a file whose writer is killed
    // keeps every whole fragment and still plays.
    AVDictionary* pOpts = nullptr;
    const bool bFragments = m_nVideoIndex >= 0 && m_pCtx->streams[m_nVideoIndex]->codecpar->extradata_size > 0;
    if (bFragments)
        av_dict_set(&pOpts, "movflags", "frag_keyframe+empty_moov+default_base_moof", 0);
    const int nErr = avformat_write_header(m_pCtx, &pOpts);
    av_dict_free(&pOpts);
    if (nErr < 0) {
        WriteLog(LOG_ERROR, "CMP4Writer::OpenWrite(): %s: %s", pszPath, AvErrorText(nErr).c_str());
        Abort();
        ::unlink(pszPath);
        return -3;
    }
    m_bHeaderWritten = true;
    return 1;
}

int CMP4Writer::WriteOneFrame(int nKind, const unsigned char* pFrame, int nLen, int64_t tTimeStamp, int nFlag)
{
    return WriteFrame(nKind, pFrame, nLen, tTimeStamp, nFlag, nullptr);
}

int CMP4Writer::WriteOneFrame(int nKind, const AVPacket& packet, int64_t tTimeStamp, int nFlag)
{
    return WriteFrame(nKind, packet.data, packet.size, tTimeStamp, nFlag, packet.buf);
}

int CMP4Writer::WriteFrame(int nKind, const unsigned char* pFrame, int nLen, int64_t tTimeStamp, int nFlag,
                           const AVBufferRef* pBuf)
{
    if (!m_pCtx || !pFrame || nLen <= 0)
        return 1;
    const bool bVideo = nKind == 1;
    const int nIndex = bVideo ? m_nVideoIndex : m_nAudioIndex;
    if (nIndex < 0)
        return 1;
    const bool bKey = (static_cast<uint32_t>(nFlag) & FRAME_FLAG_KEY) != 0;
    if (bVideo && !m_bGotKey) {
        if (!bKey)
            return 1;
        m_bGotKey = true;
        m_tFirst = tTimeStamp;
    }
    if (!bVideo && m_nVideoIndex >= 0 && !m_bGotKey)
        return 1;
    if (m_nVideoIndex < 0 && m_tLastAudio < 0)
        m_tFirst = tTimeStamp;

    int64_t t = tTimeStamp - m_tFirst;
    if (t < 0)
        t = 0;
    // The muxer needs strictly rising times per track; a camera that repeats
    // or steps back a time stamp gets the next millisecond.
    int64_t& tLast = bVideo ? m_tLastVideo : m_tLastAudio;
    if (t <= tLast)
        t = tLast + 1;
    tLast = t;

    if (!bVideo) {
        const int nSkip = AdtsHeaderLen(pFrame, nLen);
        pFrame += nSkip;
        nLen -= nSkip;
        if (nLen <= 0)
            return 1;
    }
    // The writer's own packet, emptied after each frame: no packet is
    // allocated a frame.
    if (!m_pPkt && !(m_pPkt = av_packet_alloc()))
        return -1;
    AVPacket* pPkt = m_pPkt;
    if (pBuf) {
        // A reference: the muxer only reads the bytes.
        pPkt->buf = av_buffer_ref(pBuf);
        if (!pPkt->buf)
            return -1;
        pPkt->data = const_cast<uint8_t*>(pFrame);
        pPkt->size = nLen;
    } else {
        if (av_new_packet(pPkt, nLen) < 0)
            return -1;
        memcpy(pPkt->data, pFrame, nLen);
    }
    pPkt->stream_index = nIndex;
    AVStream* pSt = m_pCtx->streams[nIndex];
    pPkt->pts = pPkt->dts = av_rescale_q(t, AVRational{1, 1000}, pSt->time_base);
    if (bKey || !bVideo)
        pPkt->flags |= AV_PKT_FLAG_KEY;
    const int nErr = av_write_frame(m_pCtx, pPkt);
    av_packet_unref(pPkt);
    if (nErr < 0)
        return nErr;
    if (bVideo)
        ++m_nVideoFrames;
    return 0;
}

int CMP4Writer::CloseFile()
{
    if (m_pReadCtx) {
        avformat_close_input(&m_pReadCtx);
        m_nAllTime = 0;
        if (!m_pCtx)
            return 0;
    }
    if (!m_pCtx)
        return -1;
    if (m_bHeaderWritten) {
        const int nErr = av_write_trailer(m_pCtx);
        if (nErr < 0)
            WriteLog(LOG_ERROR, "CMP4Writer::CloseFile(): %s: %s", m_strPath.c_str(), AvErrorText(nErr).c_str());
    }
    Abort();
    return 0;
}

namespace {

// The end of a stream in seconds from its start, by walking its packets
// without their data: for fragmented files, whose header carries no length.
double ScanEndSeconds(AVFormatContext* pCtx, int nVideo)
{
    AVStream* pStream = pCtx->streams[nVideo];
    for (unsigned i = 0; i < pCtx->nb_streams; ++i)
        pCtx->streams[i]->discard = static_cast<int>(i) == nVideo ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    AVPacket* pPkt = av_packet_alloc();
    if (!pPkt)
        return 0;
    int64_t nFirst = AV_NOPTS_VALUE;
    int64_t nEnd = AV_NOPTS_VALUE;
    while (av_read_frame(pCtx, pPkt) >= 0) {
        if (pPkt->stream_index == nVideo) {
            const int64_t t = pPkt->pts != AV_NOPTS_VALUE ? pPkt->pts : pPkt->dts;
            if (t != AV_NOPTS_VALUE) {
                if (nFirst == AV_NOPTS_VALUE || t < nFirst)
                    nFirst = t;
                const int64_t e = t + (pPkt->duration > 0 ? pPkt->duration : 0);
                if (nEnd == AV_NOPTS_VALUE || e > nEnd)
                    nEnd = e;
            }
        }
        av_packet_unref(pPkt);
    }
    av_packet_free(&pPkt);
    if (nFirst == AV_NOPTS_VALUE || nEnd <= nFirst)
        return 0;
    return static_cast<double>(nEnd - nFirst) * av_q2d(pStream->time_base);
}

} // namespace

int CMP4Writer::OpenRead(const char* pszPath, _VIDEO_PARAM* pVideo, _AUDIO_PARAM* pAudio)
{
    if (m_pReadCtx)
        avformat_close_input(&m_pReadCtx);
    m_nAllTime = 0;
    if (!pszPath || !*pszPath)
        return -1;
    const AVInputFormat* pMp4 = av_find_input_format("mp4");
    AVFormatContext* pCtx = nullptr;
    if (avformat_open_input(&pCtx, pszPath, pMp4, nullptr) < 0)
        return -2;
    int nVideo = -1;
    int nAudio = -1;
    for (unsigned i = 0; i < pCtx->nb_streams; ++i) {
        const AVCodecParameters* par = pCtx->streams[i]->codecpar;
        if (par->codec_type == AVMEDIA_TYPE_VIDEO && nVideo < 0)
            nVideo = static_cast<int>(i);
        else if (par->codec_type == AVMEDIA_TYPE_AUDIO && nAudio < 0)
            nAudio = static_cast<int>(i);
    }
    if (nVideo < 0) {
        avformat_close_input(&pCtx);
        return -2;
    }
    AVStream* pStream = pCtx->streams[nVideo];
    if (pVideo) {
        const AVCodecParameters* par = pStream->codecpar;
        snprintf(pVideo->szCodec, sizeof(pVideo->szCodec), "%s", avcodec_get_name(par->codec_id));
        pVideo->nWidth = par->width;
        pVideo->nHeight = par->height;
        const AVRational r = pStream->avg_frame_rate.num > 0 ? pStream->avg_frame_rate : pStream->r_frame_rate;
        pVideo->nFrameRate = r.den > 0 ? static_cast<int32_t>(r.num / r.den) : 0;
        pVideo->nBitRate = static_cast<int32_t>(par->bit_rate > INT32_MAX ? INT32_MAX : par->bit_rate);
        const int nCfg = par->extradata_size > 0 ? std::min(par->extradata_size, 256) : 0;
        if (nCfg > 0 && par->extradata_size <= 256) {
            memcpy(pVideo->config, par->extradata, static_cast<size_t>(nCfg));
            pVideo->nConfigLen = nCfg;
        }
    }
    if (pAudio && nAudio >= 0) {
        const AVCodecParameters* par = pCtx->streams[nAudio]->codecpar;
        snprintf(pAudio->szCodec, sizeof(pAudio->szCodec), "%s", avcodec_get_name(par->codec_id));
        pAudio->nSampleRate = par->sample_rate;
        pAudio->nChannels = par->ch_layout.nb_channels;
        pAudio->nBitsPerSample = par->bits_per_coded_sample;
    }
    // A finished plain MP4 carries its length in the header; a fragmented
    // one (what the writer makes) does not, so its packets are walked.
    double dSeconds = 0;
    if (pStream->duration > 0 && pStream->duration != AV_NOPTS_VALUE)
        dSeconds = static_cast<double>(pStream->duration) * av_q2d(pStream->time_base);
    else if (pCtx->duration > 0 && pCtx->duration != AV_NOPTS_VALUE)
        dSeconds = static_cast<double>(pCtx->duration) / AV_TIME_BASE;
    else
        dSeconds = ScanEndSeconds(pCtx, nVideo);
    if (!(dSeconds >= 0) || dSeconds > 366.0 * 86400)
        dSeconds = 0;
    m_nAllTime = static_cast<int>(dSeconds);
    m_pReadCtx = pCtx;
    return 0;
}
