// Puts 16-bit linear PCM on the sound output through one looping buffer,
// at the renderer's own write position. The renderer creates the buffer;
// its user (the talk-audio decoder) owns it and passes it back to Write
// and SetVolume.
//
// No lock of its own: its one user calls it under its own lock.
#pragma once

#include "media/sound/SoundOutput.h"

#include <cstdint>
#include <memory>

class AudioRenderer {
public:
    AudioRenderer() = default;
    ~AudioRenderer() { Release(); }
    AudioRenderer(const AudioRenderer&) = delete;
    AudioRenderer& operator=(const AudioRenderer&) = delete;

    // Opens the sound output of the setting (the window is not needed here).
    bool Init(void* hWnd = nullptr);
    std::unique_ptr<CSoundBuffer> AllocDSoundBuffer(const WaveFormat& fmt, int nBufferSize);
    // Bytes written and not yet played; -1 without a buffer.
    int GetQueuedBytes() const;
    // -1 nothing queued, 1 room for more, 0 full.
    int HasRoom() const;
    // Write position back to 0 once nothing waits (sound still waiting
    // plays on); 0, or -1 without a buffer.
    int Reset();
    bool Write(CSoundBuffer* pBuffer, const uint8_t* pData, int nLen);
    void SetVolume(CSoundBuffer* pBuffer, int nVolume);
    void Release();

    // Attenuation in hundredths of a decibel for a volume of 0 to 100, and
    // the linear gain it gives.
    static int Attenuation(int nVolume);
    static double GainOf(int nAttenuation);

    bool IsPlaying() const { return m_bPlaying; }
    uint32_t WritePos() const { return m_nWritePos; }
    int LastAttenuation() const { return m_nLastAttenuation; }

private:
    std::unique_ptr<CSoundOutput> lpds;
    bool m_bPlaying = false;
    uint32_t m_nWritePos = 0;
    int m_nBufferSize = 0;
    CSoundBuffer* lpdsb = nullptr;
    int m_nLastAttenuation = 0;
};
