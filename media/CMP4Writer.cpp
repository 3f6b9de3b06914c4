/*
 * Writes coded frames into MP4 files without re-encoding the pictures, and measures recordings and
 * cuts clips from them. WriteOneFrame gathers frames in m_held from one video key frame to the
 * next; the next key frame sends the finished group through WriteHeld and WritePacket to the
 * muxer, with G.711 sound passing through EncodeAudio and DrainAudio. OpenWrite must succeed
 * before frames are taken, except after CloseFileForNext, which leaves the unfinished group in
 * m_held for the next OpenWrite. CloseFile writes what is held and ends the file. Reading uses its
 * own context; CutMp4Clip and ContainerFileSeconds share no state with the class.
 */
#include "media/CMP4Writer.h"

#include "foundation/Log.h"
#include "media/G711.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// MPEG-4 audio sampling-frequency index of a rate, 15 when it has none.
int AacRateIndex(int nRate)
{
    // The position in the table is the index, so the order must not change: 44100 gives 4, 8000
    // gives 11.
    static const int s_rates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};
    for (int i = 0; i < 13; ++i)
        if (s_rates[i] == nRate)
            return i;
    return 15;
}

// Length of an ADTS header at the start of an AAC frame, 0 when there is none.
int AdtsHeaderLen(const unsigned char* p, int nLen)
{
    // The mask 0xF6 tests the last four sync bits and the two layer bits, and lets the MPEG
    // version and protection bits vary. FF F1 and FF F9 both pass and give 7; FF F0 gives 9.
    if (nLen < 7 || p[0] != 0xFF || (p[1] & 0xF6) != 0xF0)
        return 0;
    return (p[1] & 0x01) ? 7 : 9; // protection_absent 0 adds a CRC
}

} // namespace

// G.711 in, AAC-LC out: the codes are expanded to samples, gathered into
// the encoder's frames (1,024 samples) and encoded by FFmpeg's own AAC
// encoder. Times count samples from the file's start.
struct CMP4Writer::SAudioTranscoder {
    AVCodecContext* pEnc = nullptr;
    AVFrame* pFrame = nullptr;
    AVPacket* pOut = nullptr;
    bool bALaw = false;
    int nFill = 0;                      // samples in pFrame
    int64_t nNextPts = AV_NOPTS_VALUE;  // time of pFrame's first sample

    // The free calls accept null, so an Open that stopped half way is cleaned up here too.
    ~SAudioTranscoder()
    {
        avcodec_free_context(&pEnc);
        av_frame_free(&pFrame);
        av_packet_free(&pOut);
    }
    // 0, or a negative FFmpeg error.
    int Open(int nRate, bool bIsALaw)
    {
        bALaw = bIsALaw;
        // Asked for by name, because a build of FFmpeg may offer other AAC encoders that take a
        // different sample format.
        const AVCodec* pCodec = avcodec_find_encoder_by_name("aac"); // FFmpeg's own encoder
        if (!pCodec)
            return AVERROR_ENCODER_NOT_FOUND;
        pEnc = avcodec_alloc_context3(pCodec);
        pFrame = av_frame_alloc();
        pOut = av_packet_alloc();
        if (!pEnc || !pFrame || !pOut)
            return AVERROR(ENOMEM);
        pEnc->sample_fmt = AV_SAMPLE_FMT_FLTP;
        pEnc->sample_rate = nRate;
        av_channel_layout_default(&pEnc->ch_layout, 1);
        pEnc->bit_rate = nRate <= 16000 ? 32000 : 64000;
        // One tick is one sample, so the pts values given to the encoder are plain sample counts.
        pEnc->time_base = AVRational{1, nRate};
        pEnc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER; // the configuration goes into the track
        int nErr = avcodec_open2(pEnc, pCodec, nullptr);
        if (nErr < 0)
            return nErr;
        pFrame->format = AV_SAMPLE_FMT_FLTP;
        pFrame->sample_rate = nRate;
        // The encoder states its frame size only after avcodec_open2, so the frame is laid out
        // after that call. Format, sample count and channel layout must all be set before
        // av_frame_get_buffer, which sizes the buffer from them.
        pFrame->nb_samples = pEnc->frame_size > 0 ? pEnc->frame_size : 1024;
        if ((nErr = av_channel_layout_copy(&pFrame->ch_layout, &pEnc->ch_layout)) < 0)
            return nErr;
        return av_frame_get_buffer(pFrame, 0);
    }
};

namespace {

// ITU-T G.711 A-law code to a 16-bit sample.
int16_t ALawExpand(uint8_t a)
{
    // A-law sends its codes with every other bit inverted; this turns them back. Code 0xD5 becomes
    // 0x80: segment 0, t = 8, result +8. Code 0xAA becomes 0xFF: segment 7, t = (240 + 264) << 6 =
    // 32256, the largest value, which still fits 16 bits.
    a ^= 0x55;
    int t = (a & 0x0F) << 4;
    const int nSeg = (a & 0x70) >> 4;
    if (nSeg == 0)
        t += 8;
    else
        t = (t + 0x108) << (nSeg - 1);
    return static_cast<int16_t>((a & 0x80) ? t : -t);
}

bool IsG711(AVCodecID id) { return id == AV_CODEC_ID_PCM_MULAW || id == AV_CODEC_ID_PCM_ALAW; }

// Held frames are at most this many bytes: a stream that sends no key
// frame for that long has its group written as it stands.
constexpr size_t MAX_HELD_BYTES = 32u << 20;

} // namespace

CMP4Writer::CMP4Writer() = default;

CMP4Writer::~CMP4Writer()
{
    // CloseFile returns before dropping held frames when only a reading context was open, so
    // DropHeld follows to free them in that case too.
    CloseFile();
    DropHeld();
    av_packet_free(&m_pPkt);
}

// Releases the output without writing a trailer; Finish calls it after the trailer, a failed
// OpenWrite without one. The I/O context is closed first because avformat_free_context does not do
// that.
void CMP4Writer::Abort()
{
    m_pAac.reset();
    if (!m_pCtx)
        return;
    if (m_pCtx->pb)
        avio_closep(&m_pCtx->pb);
    avformat_free_context(m_pCtx);
    m_pCtx = nullptr;
}

void CMP4Writer::DropHeld()
{
    // Entries WriteHeld has written have a null packet by now, so only pictures that never reached
    // a file are counted as dropped.
    for (SHeldFrame& f : m_held) {
        if (f.pPkt && f.nKind == 1)
            ++m_nVideoDropped;
        av_packet_free(&f.pPkt);
    }
    m_held.clear();
    m_nHeldBytes = 0;
}

// Returns 1 when the file is ready for frames and a negative value when it is not. A call refused
// before the file is created leaves the frames held by a rotation in place, so another OpenWrite
// can still take them; a failure after that point drops them.
int CMP4Writer::OpenWrite(const char* pszPath, const _VIDEO_PARAM* pVideo, const _AUDIO_PARAM* pAudio)
{
    // A rotation's held frames wait for this file; everything else closes.
    if (m_pCtx)
        CloseFile();
    if (m_pReadCtx)
        avformat_close_input(&m_pReadCtx);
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
    m_bWriteFailed = false;
    m_tFirst = 0;
    // Below zero, so that a first frame at time 0 counts as later than the last one in
    // WritePacket.
    m_tLastVideo = m_tLastAudio = -1;
    m_nVideoFrames = 0;

    // The file may be removed here because the exclusive create above proved that this call made
    // it. Abort comes first, so the file is closed before its name goes.
    auto fail = [&](int nResult) {
        Abort();
        ::unlink(pszPath);
        m_bCarry = false;
        DropHeld();
        return nResult;
    };
    if (avformat_alloc_output_context2(&m_pCtx, nullptr, "mp4", pszPath) < 0 || !m_pCtx) {
        m_pCtx = nullptr;
        return fail(-3);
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
            // A length outside the array is treated as no configuration at all, and the file is
            // then written without fragments.
            if (pVideo->nConfigLen > 0 && pVideo->nConfigLen <= static_cast<int>(sizeof(pVideo->config))) {
                // FFmpeg requires zeroed padding behind extradata, as its parsers may read past
                // the end. The block belongs to the stream and is freed with m_pCtx.
                pSt->codecpar->extradata =
                    static_cast<uint8_t*>(av_mallocz(pVideo->nConfigLen + AV_INPUT_BUFFER_PADDING_SIZE));
                if (pSt->codecpar->extradata) {
                    memcpy(pSt->codecpar->extradata, pVideo->config, pVideo->nConfigLen);
                    pSt->codecpar->extradata_size = pVideo->nConfigLen;
                }
            }
            // Only a wish: avformat_write_header may choose another time base, which is why
            // WritePacket reads it back from the stream for each packet.
            pSt->time_base = AVRational{1, 1000};
            if (pVideo->nFrameRate > 0)
                pSt->avg_frame_rate = AVRational{pVideo->nFrameRate, 1};
            m_nVideoIndex = pSt->index;
        }
    }
    const AVCodecID audioId = pAudio ? AudioCodecFromName(pAudio->szCodec) : AV_CODEC_ID_NONE;
    if (audioId == AV_CODEC_ID_AAC && pAudio->nSampleRate > 0) {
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
                // 5 bits of object type, 4 of rate index, 4 of channels. For 8000 Hz mono the
                // index is 11: (2 << 3) | 5 = 0x15, then 0x80 | 0x08 = 0x88. For 44100 Hz stereo
                // the bytes are 12 10.
                pSt->codecpar->extradata[0] = static_cast<uint8_t>((2 << 3) | (nIndex >> 1));
                pSt->codecpar->extradata[1] = static_cast<uint8_t>(((nIndex & 1) << 7) | (nChannels << 3));
                pSt->codecpar->extradata_size = 2;
            }
            pSt->time_base = AVRational{1, 1000};
            m_nAudioIndex = pSt->index;
        }
    } else if (IsG711(audioId)) {
        // G.711 becomes AAC: MP4 readers and players take that.
        const int nRate = pAudio->nSampleRate > 0 ? pAudio->nSampleRate : 8000;
        // Kept in a local until the track exists: m_pAac is what tells WritePacket to transcode,
        // so it must not be set for a file that has no such track. On failure the encoder is freed
        // here and the file goes on with its video.
        auto pAac = std::make_unique<SAudioTranscoder>();
        const int nErr = pAac->Open(nRate, audioId == AV_CODEC_ID_PCM_ALAW);
        AVStream* pSt = nErr >= 0 ? avformat_new_stream(m_pCtx, nullptr) : nullptr;
        if (pSt && avcodec_parameters_from_context(pSt->codecpar, pAac->pEnc) >= 0) {
            pSt->time_base = AVRational{1, nRate};
            m_nAudioIndex = pSt->index;
            m_pAac = std::move(pAac);
        } else {
            WriteLog(LOG_ERROR, "CMP4Writer::OpenWrite(): no AAC encoder for the sound (%s); %s has video only",
                     AvErrorText(nErr).c_str(), pszPath);
        }
    } else if (pAudio && pAudio->szCodec[0]) {
        WriteLog(LOG_TRACE, "CMP4Writer::OpenWrite(): audio %.32s is not carried in MP4 files; %s has video only",
                 pAudio->szCodec, pszPath);
    }
    // Reached with no track when, for instance, sound alone was asked for in a codec that is not
    // carried.
    if (m_nVideoIndex < 0 && m_nAudioIndex < 0)
        return fail(-3);
    if (avio_open(&m_pCtx->pb, pszPath, AVIO_FLAG_WRITE) < 0)
        return fail(-2);
    // With the codec configuration known up front the file is written in
    // fragments, one per group of pictures: a file whose writer is killed
    // keeps every whole fragment and still plays.
    AVDictionary* pOpts = nullptr;
    // The fragmented form writes its header before any frame, so it needs the codec configuration
    // now. Without it, and for files with sound alone, a plain MP4 is made whose index is written
    // only by av_write_trailer.
    const bool bFragments = m_nVideoIndex >= 0 && m_pCtx->streams[m_nVideoIndex]->codecpar->extradata_size > 0;
    if (bFragments)
        av_dict_set(&pOpts, "movflags", "frag_keyframe+empty_moov+default_base_moof", 0);
    const int nErr = avformat_write_header(m_pCtx, &pOpts);
    // Frees the options the muxer did not take; the dictionary is not released by
    // avformat_write_header.
    av_dict_free(&pOpts);
    if (nErr < 0) {
        WriteLog(LOG_ERROR, "CMP4Writer::OpenWrite(): %s: %s", pszPath, AvErrorText(nErr).c_str());
        return fail(-3);
    }
    m_bHeaderWritten = true;
    // The frames a rotation held start this file; a file without video
    // cannot take them.
    m_bCarry = false;
    if (m_nVideoIndex < 0)
        DropHeld();
    return 1;
}

// The bytes are copied, so the caller may reuse its buffer at once.
int CMP4Writer::WriteOneFrame(int nKind, const unsigned char* pFrame, int nLen, int64_t tTimeStamp, int nFlag)
{
    return WriteFrame(nKind, pFrame, nLen, tTimeStamp, nFlag, nullptr);
}

// Passing packet.buf lets the frame be held by reference instead of by copy. The caller must then
// leave the bytes unchanged until the frame is written or dropped. A packet without a buffer is
// copied.
int CMP4Writer::WriteOneFrame(int nKind, const AVPacket& packet, int64_t tTimeStamp, int nFlag)
{
    return WriteFrame(nKind, packet.data, packet.size, tTimeStamp, nFlag, packet.buf);
}

// Returns 1 when the frame was not taken (no file, no track for it, or no key frame yet), 0 when
// it was held or written, and a negative value on failure. An error can stem from earlier frames,
// as a key frame first writes the group before it.
int CMP4Writer::WriteFrame(int nKind, const unsigned char* pFrame, int nLen, int64_t tTimeStamp, int nFlag,
                           const AVBufferRef* pBuf)
{
    if ((!m_pCtx && !m_bCarry) || !pFrame || nLen <= 0)
        return 1;
    const bool bVideo = nKind == 1;
    if (m_pCtx) {
        if ((bVideo ? m_nVideoIndex : m_nAudioIndex) < 0)
            return 1;
        if (m_nVideoIndex < 0) {
            // Sound alone: nothing to wait for.
            if (!m_pPkt && !(m_pPkt = av_packet_alloc()))
                return -1;
            // m_pPkt is reused for each sound frame. av_write_frame leaves the packet with its
            // caller, so it is released after WritePacket on success and failure alike.
            if (pBuf) {
                if (!(m_pPkt->buf = av_buffer_ref(pBuf)))
                    return -1;
                m_pPkt->data = const_cast<uint8_t*>(pFrame);
                m_pPkt->size = nLen;
            } else {
                if (av_new_packet(m_pPkt, nLen) < 0)
                    return -1;
                memcpy(m_pPkt->data, pFrame, nLen);
            }
            const int nErr = WritePacket(nKind, m_pPkt, tTimeStamp, nFlag);
            av_packet_unref(m_pPkt);
            return nErr;
        }
    }
    const bool bKey = (static_cast<uint32_t>(nFlag) & FRAME_FLAG_KEY) != 0;
    // Writing comes before holding, so the new key frame becomes the first entry of an empty list.
    // With K1 P P K2, the arrival of K2 writes K1 P P and leaves K2 held; the file runs up to one
    // group behind the stream. Between two files nothing can be written, and several groups may
    // pile up.
    if (bVideo && bKey && m_pCtx) {
        // The group before this key frame is whole: into the file.
        const int nErr = WriteHeld();
        if (nErr < 0)
            return nErr;
    }
    // The list is empty at the start and after it was written or dropped for its size; in both
    // cases only a video key frame can start it again. Sound that comes earlier is left out as
    // well, but not counted.
    if (m_held.empty() && !(bVideo && bKey)) {
        m_nVideoDropped += bVideo ? 1 : 0;
        return 1; // waiting for a key frame
    }
    const int nErr = Hold(nKind, pFrame, nLen, tTimeStamp, nFlag, pBuf);
    if (nErr < 0)
        return nErr;
    // The limit counts the frame just added, so the list can pass it by that one frame. Both ways
    // out leave the list empty.
    if (m_nHeldBytes > MAX_HELD_BYTES) {
        if (m_pCtx)
            return WriteHeld();
        DropHeld(); // no next file came: the next one starts at a key frame
    }
    return 0;
}

int CMP4Writer::Hold(int nKind, const unsigned char* pFrame, int nLen, int64_t tTimeStamp, int nFlag,
                     const AVBufferRef* pBuf)
{
    // The list owns this packet until WriteHeld or DropHeld frees it; each failure below frees it
    // before returning.
    AVPacket* pPkt = av_packet_alloc();
    if (!pPkt)
        return AVERROR(ENOMEM);
    if (pBuf) {
        // A reference: the bytes stay where the caller has them.
        pPkt->buf = av_buffer_ref(pBuf);
        if (!pPkt->buf) {
            av_packet_free(&pPkt);
            return AVERROR(ENOMEM);
        }
        // Set by hand because the frame may start anywhere inside the shared buffer. The const is
        // cast away only to fit the field; WritePacket moves the data pointer and does not change
        // the bytes.
        pPkt->data = const_cast<uint8_t*>(pFrame);
        pPkt->size = nLen;
    } else if (av_new_packet(pPkt, nLen) < 0) {
        av_packet_free(&pPkt);
        return AVERROR(ENOMEM);
    } else {
        memcpy(pPkt->data, pFrame, nLen);
    }
    m_held.push_back(SHeldFrame{nKind, tTimeStamp, nFlag, pPkt});
    m_nHeldBytes += static_cast<size_t>(nLen);
    return 0;
}

// Writes the list in order of arrival and always leaves it empty. After the first error nothing
// more is written, since the pictures that follow depend on the lost one; the rest, with the
// failed frame, goes to DropHeld and is counted there.
int CMP4Writer::WriteHeld()
{
    int nResult = 0;
    for (SHeldFrame& f : m_held) {
        if (nResult >= 0 && m_pCtx) {
            const int nErr = WritePacket(f.nKind, f.pPkt, f.tTimeStamp, f.nFlag);
            if (nErr < 0)
                nResult = nErr;
            else
                av_packet_free(&f.pPkt); // in the file
        }
    }
    DropHeld();
    // Logged once for each file. The flag stays set until the next OpenWrite, so Finish reports
    // the failure even when later groups were written.
    if (nResult < 0 && !m_bWriteFailed) {
        m_bWriteFailed = true;
        WriteLog(LOG_ERROR, "CMP4Writer: writing %s failed: %s", m_strPath.c_str(), AvErrorText(nResult).c_str());
    }
    return nResult;
}

int CMP4Writer::WritePacket(int nKind, AVPacket* pPkt, int64_t tTimeStamp, int nFlag)
{
    const bool bVideo = nKind == 1;
    const int nIndex = bVideo ? m_nVideoIndex : m_nAudioIndex;
    // Sound held during a rotation may meet a new file that has no sound track; it is passed over
    // without an error.
    if (nIndex < 0)
        return 0;
    if (!m_bGotKey) {
        // The file's clock starts at its first frame.
        m_bGotKey = true;
        m_tFirst = tTimeStamp;
    }
    // With a first frame at 5000 ms, one at 5040 gets time 40. A frame stamped before the first,
    // such as sound at 4990, is set to 0.
    int64_t t = tTimeStamp - m_tFirst;
    if (t < 0)
        t = 0;
    // Leaves before the millisecond clock below: transcoded sound is timed in samples by
    // EncodeAudio.
    if (!bVideo && m_pAac)
        return EncodeAudio(pPkt, t);
    // The muxer needs strictly rising times per track; a camera that repeats
    // or steps back a time stamp gets the next millisecond.
    int64_t& tLast = bVideo ? m_tLastVideo : m_tLastAudio;
    // Two pictures at 40 ms are written at 40 and 41. Each track has its own last time, so a
    // correction in one does not move the other.
    if (t <= tLast)
        t = tLast + 1;
    tLast = t;

    if (!bVideo) {
        // MP4 keeps the AAC configuration in the track, so the ADTS header on each frame must go.
        // Only data and size change; buf still owns the whole block. A frame that is nothing but a
        // header is skipped.
        const int nSkip = AdtsHeaderLen(pPkt->data, pPkt->size);
        if (pPkt->size - nSkip <= 0)
            return 0;
        pPkt->data += nSkip;
        pPkt->size -= nSkip;
    }
    pPkt->stream_index = nIndex;
    AVStream* pSt = m_pCtx->streams[nIndex];
    // pts and dts are the same, so pictures must arrive in the order in which they are shown.
    pPkt->pts = pPkt->dts = av_rescale_q(t, AVRational{1, 1000}, pSt->time_base);
    const bool bKey = (static_cast<uint32_t>(nFlag) & FRAME_FLAG_KEY) != 0;
    // Each sound packet can be decoded from by itself, so all are marked as key.
    if (bKey || !bVideo)
        pPkt->flags |= AV_PKT_FLAG_KEY;
    const int nErr = av_write_frame(m_pCtx, pPkt);
    if (nErr < 0)
        return nErr;
    if (bVideo)
        ++m_nVideoFrames;
    return 0;
}

// Turns G.711 codes, one byte for each mono sample, into encoder frames; t is in milliseconds from
// the file's start. Samples that do not fill a frame stay in pFrame for the next call or for the
// final DrainAudio.
int CMP4Writer::EncodeAudio(AVPacket* pPkt, int64_t t)
{
    SAudioTranscoder& a = *m_pAac;
    const int nRate = a.pEnc->sample_rate;
    // A gap in the sound (or the first frame) sets the clock again; a
    // frame that overlaps what was encoded joins straight on.
    const int64_t nAt = av_rescale(t, nRate, 1000);
    const int64_t nExpected = a.nNextPts == AV_NOPTS_VALUE ? AV_NOPTS_VALUE : a.nNextPts + a.nFill;
    // The clock is set again only when sound comes more than half a second late. At 8000 Hz with
    // 8292 samples expected, a packet at 1500 ms (sample 12000) joins straight on, as the limit is
    // 12292; one at 1600 ms (sample 12800) moves the clock. Smaller jitter thus makes no holes.
    if (nExpected == AV_NOPTS_VALUE || nAt > nExpected + nRate / 2) {
        if (a.nFill > 0) {
            a.pFrame->nb_samples = a.nFill;
            a.pFrame->pts = a.nNextPts;
            const int nErr = avcodec_send_frame(a.pEnc, a.pFrame);
            if (nErr < 0)
                return nErr;
            a.pFrame->nb_samples = a.pEnc->frame_size > 0 ? a.pEnc->frame_size : 1024;
            a.nFill = 0;
            if (const int nDrain = DrainAudio(false); nDrain < 0)
                return nDrain;
        }
        a.nNextPts = nAt;
    }
    for (int i = 0; i < pPkt->size;) {
        if (a.nFill == 0) {
            // The encoder may still hold a reference to the samples sent last. Before a new frame
            // is filled this makes sure the buffer is ours alone, copying it if need be.
            const int nErr = av_frame_make_writable(a.pFrame);
            if (nErr < 0)
                return nErr;
        }
        float* pOut = reinterpret_cast<float*>(a.pFrame->data[0]);
        const int nRoom = a.pFrame->nb_samples - a.nFill;
        // A packet may end one frame and start the next: with 160-byte packets and 1024-sample
        // frames, six packets fill 960, and the seventh gives 64 to this frame and 96 to the next.
        const int n = std::min(nRoom, pPkt->size - i);
        for (int k = 0; k < n; ++k) {
            const uint8_t c = pPkt->data[i + k];
            const int16_t v = a.bALaw ? ALawExpand(c) : G711UlawExpand(c);
            // Float samples run from -1 to 1. The format is planar and there is one channel, so
            // data[0] holds them all.
            pOut[a.nFill + k] = static_cast<float>(v) / 32768.0f;
        }
        a.nFill += n;
        i += n;
        if (a.nFill == a.pFrame->nb_samples) {
            a.pFrame->pts = a.nNextPts;
            const int nErr = avcodec_send_frame(a.pEnc, a.pFrame);
            if (nErr < 0)
                return nErr;
            a.nNextPts += a.nFill;
            a.nFill = 0;
            if (const int nDrain = DrainAudio(false); nDrain < 0)
                return nDrain;
        }
    }
    return 0;
}

// Moves the packets the encoder has ready into the file. With bFlush it first sends the samples
// left over, then a null frame that ends the stream; the encoder accepts no more sound after that,
// so only Finish asks for it.
int CMP4Writer::DrainAudio(bool bFlush)
{
    SAudioTranscoder& a = *m_pAac;
    if (bFlush) {
        if (a.nFill > 0) {
            a.pFrame->nb_samples = a.nFill;
            a.pFrame->pts = a.nNextPts;
            a.nNextPts += a.nFill;
            a.nFill = 0;
            if (const int nErr = avcodec_send_frame(a.pEnc, a.pFrame); nErr < 0)
                return nErr;
        }
        if (const int nErr = avcodec_send_frame(a.pEnc, nullptr); nErr < 0 && nErr != AVERROR_EOF)
            return nErr;
    }
    AVStream* pSt = m_pCtx->streams[m_nAudioIndex];
    for (;;) {
        int nErr = avcodec_receive_packet(a.pEnc, a.pOut);
        // EAGAIN means the encoder wants more samples, EOF that a flush is complete; both are
        // normal ends of the loop.
        if (nErr == AVERROR(EAGAIN) || nErr == AVERROR_EOF)
            return 0;
        if (nErr < 0)
            return nErr;
        // The encoder's first packet starts a frame early (its priming):
        // before the file's first picture there is no time to put it at.
        if (a.pOut->pts != AV_NOPTS_VALUE && a.pOut->pts < 0) {
            av_packet_unref(a.pOut);
            continue;
        }
        av_packet_rescale_ts(a.pOut, a.pEnc->time_base, pSt->time_base);
        a.pOut->stream_index = m_nAudioIndex;
        nErr = av_write_frame(m_pCtx, a.pOut);
        av_packet_unref(a.pOut);
        if (nErr < 0)
            return nErr;
    }
}

// The order matters: held sound must reach the encoder before it is flushed, and the encoder's
// last packets must be in the file before the trailer closes it. Abort runs in every case, so the
// file is closed even after an error. Returns 0, or -2 when something was not written.
int CMP4Writer::Finish(bool bWriteHeld)
{
    int nResult = 0;
    if (bWriteHeld) {
        if (WriteHeld() < 0)
            nResult = -2;
    } else if (!m_held.empty() && !(m_held.front().nKind == 1 &&
                                    (static_cast<uint32_t>(m_held.front().nFlag) & FRAME_FLAG_KEY))) {
        // Held frames that do not start on a key frame cannot open the next
        // file: they end this one.
        if (WriteHeld() < 0)
            nResult = -2;
    }
    if (m_pAac && m_bHeaderWritten && DrainAudio(true) < 0)
        nResult = -2;
    if (m_bHeaderWritten) {
        const int nErr = av_write_trailer(m_pCtx);
        if (nErr < 0) {
            WriteLog(LOG_ERROR, "CMP4Writer::CloseFile(): %s: %s", m_strPath.c_str(), AvErrorText(nErr).c_str());
            nResult = -2;
        }
    }
    if (m_bWriteFailed)
        nResult = -2;
    Abort();
    return nResult;
}

// Ends a rotation as well: without an open output the waiting frames are dropped and the result is
// -1. Closing only a reading context gives 0.
int CMP4Writer::CloseFile()
{
    m_bCarry = false;
    if (m_pReadCtx) {
        avformat_close_input(&m_pReadCtx);
        m_nAllTime = 0;
        if (!m_pCtx)
            return 0;
    }
    if (!m_pCtx) {
        DropHeld();
        return -1;
    }
    return Finish(true);
}

// The group in progress is not written here, so the next file can open on its key frame and no
// picture is lost between the two. m_bCarry makes WriteFrame accept frames while no file is open.
int CMP4Writer::CloseFileForNext()
{
    if (!m_pCtx)
        return -1;
    const int nResult = Finish(false);
    // What is held (and what comes) waits for the next file.
    m_bCarry = true;
    return nResult;
}

namespace {

// The end of a stream in seconds from its start, by walking its packets
// without their data: for fragmented files, whose header carries no length.
double ScanEndSeconds(AVFormatContext* pCtx, int nVideo)
{
    // Reads to the end of the file and switches the other streams off, so a caller that wants
    // packets afterwards must seek and reset that.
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
                // The smallest and largest times are kept rather than the first and last read,
                // because pts need not rise from packet to packet. With ticks of 1 ms, a first
                // time of 40 and a last packet at 9960 lasting 40 give 10000 - 40, or 9.96
                // seconds.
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

// Returns 0 with the file kept open in m_pReadCtx, -1 without a path, -2 when the file cannot be
// opened or has no video. The first video and first sound stream count; without sound, pAudio is
// left as it was.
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
        // Whole frames only: 30000/1001 gives 29.
        pVideo->nFrameRate = r.den > 0 ? static_cast<int32_t>(r.num / r.den) : 0;
        pVideo->nBitRate = static_cast<int32_t>(par->bit_rate > INT32_MAX ? INT32_MAX : par->bit_rate);
        const int nCfg = par->extradata_size > 0 ? std::min(par->extradata_size, 256) : 0;
        // A configuration that does not fit is left out entirely, since a cut one would be no use
        // to a decoder; config and nConfigLen then keep the caller's values.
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
    // Written as a negation so that a NaN is caught as well. Lengths over 366 days are taken as
    // damaged headers and become 0.
    if (!(dSeconds >= 0) || dSeconds > 366.0 * 86400)
        dSeconds = 0;
    m_nAllTime = static_cast<int>(dSeconds);
    // The class takes the context only now; until this point each failure closes the local one.
    m_pReadCtx = pCtx;
    return 0;
}

// Copies packets without re-encoding. nStart and nEnd are whole seconds counted from the video's
// first time. The clip can only open on a key frame, so it may begin before nStart. Returns 0, -1
// for bad arguments or an unusable source, -2 when the clip could not be made.
int CutMp4Clip(const char* pszSource, const char* pszOutput, int nStart, int nEnd)
{
    if (!pszSource || !pszOutput || !*pszOutput || nStart < 0 || nEnd <= nStart)
        return -1;
    AVFormatContext* pIn = nullptr;
    if (avformat_open_input(&pIn, pszSource, av_find_input_format("mp4"), nullptr) < 0)
        return -1;
    // Closes the source on every way out, including the early returns below.
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> in(pIn, [](AVFormatContext* p) {
        avformat_close_input(&p);
    });
    if (avformat_find_stream_info(pIn, nullptr) < 0)
        return -1;
    const int nVideo = av_find_best_stream(pIn, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (nVideo < 0)
        return -1;
    // Negative when the source has no sound; the loops below then skip that track.
    const int nAudio = av_find_best_stream(pIn, AVMEDIA_TYPE_AUDIO, -1, nVideo, nullptr, 0);

    // The exclusive create also refuses an output path that names the source itself.
    int fd = ::open(pszOutput, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return -2;
    ::close(fd);
    AVFormatContext* pOut = nullptr;
    bool bOk = avformat_alloc_output_context2(&pOut, nullptr, "mp4", pszOutput) >= 0 && pOut;
    int aMap[2] = {nVideo, nAudio};
    int aOutIndex[2] = {-1, -1};
    for (int k = 0; bOk && k < 2; ++k) {
        if (aMap[k] < 0)
            continue;
        AVStream* pSt = avformat_new_stream(pOut, nullptr);
        bOk = pSt && avcodec_parameters_copy(pSt->codecpar, pIn->streams[aMap[k]]->codecpar) >= 0;
        if (bOk) {
            // The tag comes from the source container; 0 lets the MP4 muxer choose its own.
            pSt->codecpar->codec_tag = 0;
            pSt->time_base = pIn->streams[aMap[k]]->time_base;
            aOutIndex[k] = pSt->index;
        }
    }
    bOk = bOk && avio_open(&pOut->pb, pszOutput, AVIO_FLAG_WRITE) >= 0;
    bOk = bOk && avformat_write_header(pOut, nullptr) >= 0;

    AVStream* pV = pIn->streams[nVideo];
    // The key frame at or before the start: seek there, then read on.
    const int64_t tStart = av_rescale_q(nStart, AVRational{1, 1}, pV->time_base);
    const int64_t tEnd = av_rescale_q(nEnd, AVRational{1, 1}, pV->time_base);
    const int64_t tFirst = pV->start_time != AV_NOPTS_VALUE ? pV->start_time : 0;
    // tFirst is added because stream times need not start at 0: with a start time of 500 ms and
    // nStart 10, the target is 10500. The result is not checked, as the group logic below finds
    // its key frame from any earlier point.
    if (bOk)
        av_seek_frame(pIn, nVideo, tFirst + tStart, AVSEEK_FLAG_BACKWARD);
    AVPacket* pPkt = av_packet_alloc();
    bOk = bOk && pPkt;
    int64_t tBase = AV_NOPTS_VALUE; // the clip's first picture, in the video's time base
    bool bAny = false;
    auto write = [&](AVPacket* p) {
        AVStream* pSrc = pIn->streams[p->stream_index];
        const int k = p->stream_index == nVideo ? 0 : 1;
        // The shift is worked out in the video's time base and converted to that of the packet's
        // stream. With tBase 8000 and tFirst 500, sound at 8480 ms becomes -20 and is left out;
        // that returns true, because it is no failure.
        const int64_t nShift = av_rescale_q(tBase + tFirst, pV->time_base, pSrc->time_base);
        if (p->pts != AV_NOPTS_VALUE)
            p->pts -= nShift;
        if (p->dts != AV_NOPTS_VALUE)
            p->dts -= nShift;
        if ((p->dts != AV_NOPTS_VALUE && p->dts < 0) || (p->pts != AV_NOPTS_VALUE && p->pts < 0))
            return true; // sound from before the first picture
        AVStream* pDst = pOut->streams[aOutIndex[k]];
        av_packet_rescale_ts(p, pSrc->time_base, pDst->time_base);
        p->stream_index = aOutIndex[k];
        // The byte position belonged to the source file, so it is marked unknown.
        p->pos = -1;
        bAny = bAny || k == 0;
        // Takes over the packet's reference and leaves p blank, so the caller's later unref or
        // free has nothing left to release.
        return av_interleaved_write_frame(pOut, p) >= 0;
    };
    // The frames from the last key frame at or before the start (a seek
    // lands before it, or at the file's start when the file has no index):
    // held until a picture after the start shows that the group is the one.
    std::vector<AVPacket*> group;
    auto dropGroup = [&] {
        for (AVPacket*& p : group)
            av_packet_free(&p);
        group.clear();
    };
    auto writeGroup = [&] {
        if (!group.empty() && tBase == AV_NOPTS_VALUE) {
            // The list starts with a key frame, since only one can enter it while it is empty. Its
            // time becomes the clip's zero.
            AVPacket* p0 = group.front();
            tBase = av_rescale_q(p0->pts != AV_NOPTS_VALUE ? p0->pts : p0->dts, pIn->streams[nVideo]->time_base,
                                 pV->time_base) - tFirst;
        }
        for (AVPacket* p : group)
            bOk = bOk && write(p);
        dropGroup();
    };
    while (bOk && av_read_frame(pIn, pPkt) >= 0) {
        const int k = pPkt->stream_index == nVideo ? 0 : pPkt->stream_index == nAudio ? 1 : -1;
        const int64_t t = pPkt->pts != AV_NOPTS_VALUE ? pPkt->pts : pPkt->dts;
        if (k < 0 || t == AV_NOPTS_VALUE) {
            av_packet_unref(pPkt);
            continue;
        }
        const int64_t tIn = av_rescale_q(t, pIn->streams[pPkt->stream_index]->time_base, pV->time_base) - tFirst;
        const bool bKey = k == 0 && (pPkt->flags & AV_PKT_FLAG_KEY);
        // With key frames at 0, 4, 8 and 12 s and a start of 10 s, each of the first three
        // replaces the group before it. The first picture after 10 s writes the group from 8 s,
        // and the clip begins there. Once tBase is set, packets go straight to the file.
        if (tBase == AV_NOPTS_VALUE) {
            if (bKey && tIn <= tStart)
                dropGroup(); // a later group that still holds the start
            if (k == 0 && tIn > tStart && !group.empty())
                writeGroup();
        }
        // Tested after the group is written, so a picture that jumps from before the start to past
        // the end still leaves a clip. Only a picture ends the loop: sound may run ahead of the
        // video, and sound past the end is just skipped.
        if (k == 0 && tIn > tEnd) {
            av_packet_unref(pPkt);
            break;
        }
        if (tBase != AV_NOPTS_VALUE) {
            if (k == 0 || tIn <= tEnd)
                bOk = write(pPkt);
        } else if (!group.empty() || bKey) {
            // The clone has its own reference, so the group survives the unref of pPkt at the end
            // of each pass.
            AVPacket* pCopy = av_packet_clone(pPkt);
            bOk = pCopy != nullptr;
            if (pCopy)
                group.push_back(pCopy);
        }
        av_packet_unref(pPkt);
    }
    // No picture later than nStart was found, so the last group read becomes the clip.
    if (bOk && tBase == AV_NOPTS_VALUE)
        writeGroup(); // a clip at the file's very end
    dropGroup();
    av_packet_free(&pPkt);
    // bOk implies that the header was written, which the trailer needs. A clip without a single
    // picture counts as failed, and its file is removed below.
    if (pOut && pOut->pb && bOk)
        bOk = av_write_trailer(pOut) >= 0 && bAny;
    if (pOut) {
        if (pOut->pb)
            avio_closep(&pOut->pb);
        avformat_free_context(pOut);
    }
    if (!bOk) {
        ::unlink(pszOutput);
        return -2;
    }
    return 0;
}

// Returns whole seconds, rounded down. 0 stands for a file that cannot be opened, has no video or
// has no usable length, but also for one shorter than a second. With a null pszFormat FFmpeg
// detects the format itself.
int ContainerFileSeconds(const char* pszPath, const char* pszFormat)
{
    if (!pszPath || !*pszPath)
        return 0;
    AVFormatContext* pCtx = nullptr;
    if (avformat_open_input(&pCtx, pszPath, pszFormat ? av_find_input_format(pszFormat) : nullptr, nullptr) < 0)
        return 0;
    double dSeconds = 0;
    int nVideo = -1;
    for (unsigned i = 0; i < pCtx->nb_streams && nVideo < 0; ++i)
        if (pCtx->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
            nVideo = static_cast<int>(i);
    if (nVideo >= 0) {
        const AVStream* pSt = pCtx->streams[nVideo];
        const AVRational r = pSt->avg_frame_rate.num > 0 ? pSt->avg_frame_rate : pSt->r_frame_rate;
        // From cheapest to dearest: the stream's own length, then its frame count over the rate
        // (250 frames at 25 give 10 seconds), and only then a walk through the whole file.
        if (pSt->duration > 0 && pSt->duration != AV_NOPTS_VALUE)
            dSeconds = static_cast<double>(pSt->duration) * av_q2d(pSt->time_base);
        else if (pSt->nb_frames > 0 && r.num > 0 && r.den > 0)
            dSeconds = static_cast<double>(pSt->nb_frames) / av_q2d(r);
        else
            dSeconds = ScanEndSeconds(pCtx, nVideo);
    }
    avformat_close_input(&pCtx);
    if (!(dSeconds >= 0) || dSeconds > 366.0 * 86400)
        return 0;
    return static_cast<int>(dSeconds);
}
