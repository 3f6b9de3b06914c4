/*
 * Streams PCM into a looping buffer and judges the backlog from the distance between its own write
 * position and the buffer's play cursor. Init must succeed before AllocDSoundBuffer, whose size
 * then governs all the ring arithmetic. The first Write starts playback, and later ones append
 * where the last ended.
 */
#include "video/AudioRenderer.h"

#include "foundation/Log.h"

#include <cmath>

bool AudioRenderer::Init(void*)
{
    lpds = OpenSoundOutput();
    if (!lpds) {
        WriteLog(LOG_TRACE, "Initialize sound output failed! Please check the sound device.");
        return false;
    }
    return true;
}

std::unique_ptr<CSoundBuffer> AudioRenderer::AllocDSoundBuffer(const WaveFormat& fmt, int nBufferSize)
{
    m_nBufferSize = nBufferSize;
    m_nWritePos = 0;
    if (!lpds) {
        WriteLog(LOG_TRACE, "AudioRenderer::AllocDSoundBuffer lpds is NULL");
        return nullptr;
    }
    if (nBufferSize <= 0)
        return nullptr;
    auto p = lpds->CreateBuffer(fmt, static_cast<uint32_t>(nBufferSize));
    if (!p) {
        WriteLog(LOG_TRACE, "AudioRenderer::AllocDSoundBuffer CreateSoundBuffer return NULL");
        return nullptr;
    }
    // Only a borrowed pointer for the cursor queries, so the caller must keep the buffer alive
    // while they are used.
    lpdsb = p.get();
    return p;
}

int AudioRenderer::GetQueuedBytes() const
{
    if (!lpdsb)
        return -1;
    const uint32_t nPlay = lpdsb->PlayCursor();
    if (nPlay <= m_nWritePos)
        return static_cast<int>(m_nWritePos - nPlay);
    // The write position has wrapped past the end: with size 8000, write 1000 and play 7000, 2000
    // bytes wait.
    return static_cast<int>(m_nWritePos) - static_cast<int>(nPlay) + m_nBufferSize;
}

int AudioRenderer::HasRoom() const
{
    const int q = GetQueuedBytes();
    if (q <= 0)
        return -1;
    // Keeps more than 8192 bytes free: of 32000, 23807 queued gives 1 and 23808 gives 0.
    return q + 8192 < m_nBufferSize ? 1 : 0;
}

int AudioRenderer::Reset()
{
    if (!lpdsb)
        return -1;
    // Sound still waiting plays on, and the next block follows it without
    // a gap. A dry buffer's cursor waits at the write end: both start again
    // at 0.
    if (GetQueuedBytes() > 0)
        return 0;
    m_nWritePos = 0;
    lpdsb->SetPosition(0);
    return 0;
}

bool AudioRenderer::Write(CSoundBuffer* pBuffer, const uint8_t* pData, int nLen)
{
    if (!pBuffer || nLen < 0 || nLen > m_nBufferSize)
        return false;
    if (!m_bPlaying) {
        m_nWritePos = 0;
        m_bPlaying = true;
        pBuffer->SetPosition(0);
        pBuffer->Play();
    }
    if (!pBuffer->Write(m_nWritePos, pData, static_cast<uint32_t>(nLen)))
        return false;
    // Moves only after a successful write and wraps: 31000 plus 2000 in 32000 gives 1000.
    m_nWritePos = (m_nWritePos + static_cast<uint32_t>(nLen)) % static_cast<uint32_t>(m_nBufferSize);
    return true;
}

int AudioRenderer::Attenuation(int nVolume)
{
    // Volume 100 gives -70, 50 gives -700 and 0 gives -7000.
    return static_cast<int>(-70.0 * std::pow(10.0, (100 - nVolume) * 2 / 100.0));
}

double AudioRenderer::GainOf(int nAttenuation)
{
    return std::pow(10.0, nAttenuation / 2000.0);
}

void AudioRenderer::SetVolume(CSoundBuffer* pBuffer, int nVolume)
{
    if (!pBuffer)
        return;
    m_nLastAttenuation = Attenuation(nVolume);
    pBuffer->SetGain(GainOf(m_nLastAttenuation));
}

void AudioRenderer::Release()
{
    lpds.reset();
    lpdsb = nullptr;
}
