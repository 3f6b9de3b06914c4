// Decodes one audio stream (G.711 mu-law and A-law, AAC) to 16-bit PCM and,
// while sound is on, plays it on the sound output of the setting
// (media/sound/SoundOutput.h: the sound card, the null output or a file).
//
// Decode() runs on the decoding thread; SetSound() on the UI thread, which
// owns the output. The PCM travels through the output's buffer of half a
// second: when the output falls behind, the oldest sound goes (live sound
// must not lag).
#pragma once

#include "media/AvPtr.h"
#include "media/MediaParam.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

extern "C" {
#include <libswresample/swresample.h>
}

class CSoundBuffer;
class CSoundOutput;

class CAudioDecoder {
public:
    CAudioDecoder();
    ~CAudioDecoder(); // UI thread (it owns the sink)

    bool Open(const _AUDIO_PARAM& param, std::string* pError);
    bool Open(const AVCodecParameters* pPar, std::string* pError);
    bool Decode(const unsigned char* pData, long nLen);
    bool Decode(const AVPacket* pPacket);
    bool IsOpen() const;
    // UI thread: sound off and the decoder closed.
    void Close();
    uint64_t DecodedSamples() const { return m_nSamples.load(); }

    // UI thread. Sound on opens the sound output of the setting (without a
    // sound device, the null output). False when the decoder is not open.
    bool SetSound(bool bOn);
    bool IsSoundOn() const { return m_bSound.load(); }

private:
    bool OpenCodec(AVCodecID id, int nRate, int nChannels, const unsigned char* pConfig, int nConfigLen,
                   std::string* pError);
    bool SendAndReceive(const AVPacket* pPacket);

    mutable std::mutex m_mtx;
    AVCodecContextPtr m_pCodec;
    AVFramePtr m_pFrame;
    SwrContext* m_pSwr = nullptr;
    std::vector<uint8_t> m_pcm;
    int m_nRate = 0;
    int m_nChannels = 0;
    std::atomic<uint64_t> m_nSamples{0};
    std::atomic<bool> m_bSound{false};
    // Made and destroyed on the UI thread; the buffer is fed under m_mtx.
    std::unique_ptr<CSoundOutput> m_pOutput;
    std::unique_ptr<CSoundBuffer> m_pBuffer;
};
