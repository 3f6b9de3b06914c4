// The talk-audio decoder: plays the audio a recorder sends back during a
// talk. Packets (a 20-byte head and G.711 mu-law payload) are queued by
// their order key; once ten have gathered a thread of its own decodes one
// packet per pass into the renderer's looping buffer while it has room.
//
// OpenDec, InputData, CloseDec and the destructor run on the UI thread.
#pragma once

#include "video/AudioRenderer.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CAudioCodec {
public:
    static constexpr int PACKET_HEAD = 20;
    static constexpr int MAX_PACKET = 1600;
    static constexpr int MAX_PAYLOAD = 1360;
    static constexpr int PREBUFFER = 10;
    // About 5 s of 20 ms packets; beyond it the smallest key goes.
    static constexpr size_t MAX_QUEUE = 256;

    CAudioCodec() = default;
    virtual ~CAudioCodec();
    CAudioCodec(const CAudioCodec&) = delete;
    CAudioCodec& operator=(const CAudioCodec&) = delete;

    // 0 opened (or already open); -1 no renderer or sound buffer; -2 no
    // sound output.
    int OpenDec(void* hWnd = nullptr);
    // 0 queued; -1 not open, or a packet refused (too short, too long, a
    // payload past its end, or an AAC talk, which is not decoded).
    int InputData(const uint8_t* pPacket, int32_t nLen);
    int CloseDec();

    int m_nAudioType = 0; // 0 G.711 mu-law, 1 AAC
    int m_nSampleRate = 8000;
    int m_nBitsPerSample = 16;
    int m_nChannels = 1;

    static WaveFormat OutputFormat(int nSampleRate, int nBitsPerSample, int nChannels);
    static int BufferSizeOf(int nAudioType);

    // Tests drive the passes themselves: call before OpenDec; no thread is
    // started, DecodePass runs one pass with the given tick count (ms).
    enum class EPass { Idle, Prebuffer, Full, Waiting, Played, Dropped };
    void SetManualDecode(bool b) { m_bManual = b; }
    EPass DecodePass(uint64_t nNowMs);
    bool IsOpen() const { return m_bOpened.load(); }
    size_t QueuedPackets() const;
    const AudioRenderer* Renderer() const { return m_pRender.get(); }
    CSoundBuffer* SoundBuffer() const { return m_pDSBuffer.get(); }
    // The key of the packet last played.
    uint32_t LastKey() const { return m_nLastKey.load(); }

private:
    void DecodeAudioData();

    std::atomic<bool> m_bOpened{false};
    bool m_bManual = false;
    mutable std::mutex m_mtx; // the queue and the sound objects
    std::map<uint32_t, std::vector<uint8_t>> audiopack;
    std::unique_ptr<AudioRenderer> m_pRender;
    std::unique_ptr<CSoundBuffer> m_pDSBuffer;
    std::thread m_thread;
    bool m_bPrebuffer = true;
    uint64_t m_nLastDecode = 0;
    std::atomic<uint32_t> m_nLastKey{0};
    std::vector<int16_t> m_samples;
};
