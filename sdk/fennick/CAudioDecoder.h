// Decodes one audio stream (G.711 mu-law and A-law, AAC) to 16-bit PCM and,
// while sound is on, feeds it to the sound card through Qt Multimedia.
//
// Decode() runs on the decoding thread; SetSound() on the UI thread, which
// owns the audio sink. The PCM travels through a bounded buffer: when the
// sink falls behind, the oldest sound goes (live sound must not lag).
#pragma once

#include "media/AvPtr.h"
#include "media/MediaParam.h"

#include <QIODevice>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

extern "C" {
#include <libswresample/swresample.h>
}

class QAudioSink;

// PCM queued between the decoding thread and the audio sink.
class CPcmBuffer final : public QIODevice {
public:
    explicit CPcmBuffer(size_t nMaxBytes) : m_nMaxBytes(nMaxBytes) {}
    void Push(const char* pData, size_t nBytes); // any thread
    void Clear();
    qint64 bytesAvailable() const override;
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* pData, qint64 nMax) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    const size_t m_nMaxBytes;
    mutable std::mutex m_mtx;
    std::deque<char> m_data;
};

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

    // UI thread. Sound on starts a sink on the default output when there is
    // one; without a sound device the PCM is dropped. False when the
    // decoder is not open.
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
    CPcmBuffer m_buffer;
    std::unique_ptr<QAudioSink> m_pSink; // UI thread only
};
