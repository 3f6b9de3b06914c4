/*
 * Decodes compressed audio packets to interleaved 16-bit PCM and feeds it to a sound buffer. Both
 * Open overloads end in OpenCodec and both Decode overloads in SendAndReceive, with the codec used
 * under m_mtx throughout. SetSound builds or tears down the output and swaps the buffer in or out
 * under the same lock, so packets are decoded whether or not anything is heard. The codec must be
 * open before sound goes on, because the output format comes from the rate and channel count that
 * OpenCodec stored.
 */
#include "sdk/fennick/CAudioDecoder.h"

#include "foundation/Log.h"

#include "media/sound/SoundOutput.h"

#include <cstring>

CAudioDecoder::CAudioDecoder() = default;

CAudioDecoder::~CAudioDecoder()
{
    SetSound(false);
    swr_free(&m_pSwr);
}

bool CAudioDecoder::Open(const _AUDIO_PARAM& param, std::string* pError)
{
    const AVCodecID id = AudioCodecFromName(param.szCodec);
    if (id == AV_CODEC_ID_NONE) {
        if (pError)
            *pError = "unknown audio codec";
        return false;
    }
    // Values out of range fall back to 8000 Hz and one channel, each on its own: rate 0 with 2
    // channels opens as 8000 Hz stereo.
    const int nRate = param.nSampleRate > 0 && param.nSampleRate <= 192000 ? param.nSampleRate : 8000;
    const int nChannels = param.nChannels >= 1 && param.nChannels <= 8 ? param.nChannels : 1;
    return OpenCodec(id, nRate, nChannels, nullptr, 0, pError);
}

bool CAudioDecoder::Open(const AVCodecParameters* pPar, std::string* pError)
{
    return OpenCodec(pPar->codec_id, pPar->sample_rate, pPar->ch_layout.nb_channels, pPar->extradata,
                     pPar->extradata_size, pError);
}

bool CAudioDecoder::OpenCodec(AVCodecID id, int nRate, int nChannels, const unsigned char* pConfig, int nConfigLen,
                              std::string* pError)
{
    std::lock_guard lock(m_mtx);
    // The old codec goes before the new one is tried, so a failed open leaves the decoder closed.
    // The resampler was built for the old stream's format and is rebuilt from the next frame
    // heard.
    m_pCodec.reset();
    swr_free(&m_pSwr);
    const AVCodec* pCodec = avcodec_find_decoder(id);
    AVCodecContextPtr pCtx(pCodec ? avcodec_alloc_context3(pCodec) : nullptr);
    if (!pCtx || nRate <= 0 || nChannels <= 0) {
        if (pError)
            *pError = "no decoder for the codec";
        return false;
    }
    pCtx->sample_rate = nRate;
    av_channel_layout_default(&pCtx->ch_layout, nChannels);
    if (pConfig && nConfigLen > 0) {
        // FFmpeg wants extradata from its own allocator, with zeroed padding behind it, because
        // its bit readers may run past the end; the context frees it.
        pCtx->extradata = static_cast<uint8_t*>(av_mallocz(nConfigLen + AV_INPUT_BUFFER_PADDING_SIZE));
        memcpy(pCtx->extradata, pConfig, nConfigLen);
        pCtx->extradata_size = nConfigLen;
    }
    const int nRet = avcodec_open2(pCtx.get(), pCodec, nullptr);
    if (nRet < 0) {
        if (pError)
            *pError = "decoder open failed: " + AvErrorText(nRet);
        return false;
    }
    m_nRate = nRate;
    // Describes the PCM, not the codec: a six-channel stream is decoded as six and mixed down to
    // two by the resampler.
    m_nChannels = std::min(nChannels, 2);
    m_pCodec = std::move(pCtx);
    m_pFrame = MakeFrame();
    return true;
}

void CAudioDecoder::Close()
{
    // Must come before the lock: SetSound takes m_mtx itself, and the mutex is not recursive.
    SetSound(false);
    std::lock_guard lock(m_mtx);
    m_pCodec.reset();
    swr_free(&m_pSwr);
}

bool CAudioDecoder::IsOpen() const
{
    std::lock_guard lock(m_mtx);
    return m_pCodec != nullptr;
}

bool CAudioDecoder::Decode(const unsigned char* pData, long nLen)
{
    if (!pData || nLen <= 0)
        return false;
    AVPacketPtr pPacket = MakePacket();
    if (!pPacket || av_new_packet(pPacket.get(), static_cast<int>(nLen)) < 0)
        return false;
    memcpy(pPacket->data, pData, nLen);
    return Decode(pPacket.get());
}

bool CAudioDecoder::Decode(const AVPacket* pPacket)
{
    std::lock_guard lock(m_mtx);
    if (!m_pCodec)
        return false;
    return SendAndReceive(pPacket);
}

// The caller holds m_mtx and has checked that m_pCodec is set.
bool CAudioDecoder::SendAndReceive(const AVPacket* pPacket)
{
    int nRet = avcodec_send_packet(m_pCodec.get(), pPacket);
    if (nRet < 0 && nRet != AVERROR(EAGAIN))
        return false;
    while (avcodec_receive_frame(m_pCodec.get(), m_pFrame.get()) == 0) {
        m_nSamples.fetch_add(m_pFrame->nb_samples);
        if (m_bSound) {
            // Built here because the true sample format, layout and rate are known only from a
            // decoded frame. After a failure m_pSwr is null again, so the next frame retries.
            if (!m_pSwr) {
                AVChannelLayout out{};
                av_channel_layout_default(&out, m_nChannels);
                if (swr_alloc_set_opts2(&m_pSwr, &out, AV_SAMPLE_FMT_S16, m_nRate, &m_pFrame->ch_layout,
                                        static_cast<AVSampleFormat>(m_pFrame->format), m_pFrame->sample_rate, 0,
                                        nullptr) < 0 ||
                    swr_init(m_pSwr) < 0)
                    swr_free(&m_pSwr);
            }
            if (m_pSwr) {
                const int nOut = swr_get_out_samples(m_pSwr, m_pFrame->nb_samples);
                // Two bytes per sample and channel: room for 1024 stereo samples takes 4096 bytes.
                // nOut is an upper bound, so only the nGot samples really written are appended.
                m_pcm.resize(static_cast<size_t>(std::max(nOut, 0)) * 2 * m_nChannels);
                uint8_t* pOut = m_pcm.data();
                const int nGot = swr_convert(m_pSwr, &pOut, nOut, const_cast<const uint8_t**>(m_pFrame->extended_data),
                                             m_pFrame->nb_samples);
                if (nGot > 0 && m_pBuffer)
                    m_pBuffer->Append(m_pcm.data(), static_cast<uint32_t>(nGot) * 2u * static_cast<uint32_t>(m_nChannels));
            }
        }
        av_frame_unref(m_pFrame.get());
    }
    return true;
}

bool CAudioDecoder::SetSound(bool bOn)
{
    if (!bOn) {
        m_bSound = false;
        std::unique_ptr<CSoundBuffer> pBuffer;
        {
            std::lock_guard lock(m_mtx);
            // Once moved out under the lock, the buffer is out of the decoding thread's reach.
            pBuffer = std::move(m_pBuffer);
        }
        pBuffer.reset(); // stops the sound card's sink, outside the lock
        m_pOutput.reset();
        return true;
    }
    int nRate = 0, nChannels = 0;
    {
        std::lock_guard lock(m_mtx);
        if (!m_pCodec)
            return false;
        nRate = m_nRate;
        nChannels = m_nChannels;
    }
    if (m_bSound)
        return true;
    m_pOutput = OpenSoundOutput();
    std::unique_ptr<CSoundBuffer> pBuffer;
    WaveFormat fmt;
    fmt.nChannels = nChannels;
    fmt.nSamplesPerSec = nRate;
    // For 8000 Hz mono a sample frame is 2 bytes and a second 16000, so the buffer holds 8000
    // bytes and the prebuffer is 1600.
    fmt.nBlockAlign = 2 * nChannels;
    fmt.nAvgBytesPerSec = nRate * fmt.nBlockAlign;
    if (m_pOutput) {
        // Half a second, whole sample frames.
        const auto nSize = static_cast<uint32_t>(fmt.nAvgBytesPerSec / 2 / fmt.nBlockAlign * fmt.nBlockAlign);
        pBuffer = m_pOutput->CreateBuffer(fmt, nSize);
    }
    if (!pBuffer) {
        WriteLog(LOG_TRACE, "CAudioDecoder: no sound output, sound is dropped");
    } else {
        // 100 ms of network jitter before the sound starts (and after it
        // ran dry), so it plays in one piece.
        pBuffer->SetPrebuffer(static_cast<uint32_t>(fmt.nAvgBytesPerSec / 10 / fmt.nBlockAlign * fmt.nBlockAlign));
        pBuffer->Play();
        std::lock_guard lock(m_mtx);
        m_pBuffer = std::move(pBuffer);
    }
    // Set even without an output: the switch succeeds and SendAndReceive drops the PCM.
    m_bSound = true;
    return true;
}
