/*
 * Buffers incoming talk packets in key order and plays them from a worker thread. InputData checks
 * a packet on the caller's thread and stores it in audiopack; DecodeAudioData keeps calling
 * DecodePass, which takes the smallest key, decodes it and writes the samples to the renderer.
 * m_mtx guards the queue and the sound objects between the two. Set the format members before
 * OpenDec, which sizes the sound buffer from them, and pair it with CloseDec, which the destructor
 * also calls.
 */
#include "video/CAudioCodec.h"

#include "foundation/Log.h"
#include "media/G711.h"

#include <chrono>
#include <cstring>

namespace {

// Packet fields are little-endian and are put together byte by byte, so neither alignment nor the
// host's byte order matters.
uint16_t Le16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t Le32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// A steady clock keeps the 125 ms wait in DecodePass unaffected by changes of the system time.
uint64_t TickMs()
{
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

} // namespace

CAudioCodec::~CAudioCodec()
{
    CloseDec();
}

WaveFormat CAudioCodec::OutputFormat(int nSampleRate, int nBitsPerSample, int nChannels)
{
    WaveFormat f;
    f.nFormatTag = 1;
    f.nChannels = nChannels;
    // The rate is per channel, whatever the channel count.
    f.nSamplesPerSec = nSampleRate;
    // For 8000 Hz, 16 bits, mono: 2 bytes per block and 16000 bytes per second.
    f.nBlockAlign = (nBitsPerSample / 8) * nChannels;
    f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
    f.nBitsPerSample = nBitsPerSample;
    return f;
}

int CAudioCodec::BufferSizeOf(int nAudioType)
{
    return nAudioType == 0 ? 10240 : nAudioType == 1 ? 20480 : 0;
}

int CAudioCodec::OpenDec(void* hWnd)
{
    if (m_bOpened) {
        WriteLog(LOG_TRACE, "CAudioCodec: decode have opened.");
        return 0;
    }
    m_pRender = std::make_unique<AudioRenderer>();
    if (m_nSampleRate <= 0 || m_nChannels <= 0 || m_nBitsPerSample != 16) {
        WriteLog(LOG_TRACE, "CAudioCodec: unplayable format %d Hz, %d bits, %d channels.", m_nSampleRate,
                 m_nBitsPerSample, m_nChannels);
        m_pRender.reset();
        return -1;
    }
    const WaveFormat fmt = OutputFormat(m_nSampleRate, m_nBitsPerSample, m_nChannels);
    if (!m_pRender->Init(hWnd)) {
        m_pRender->Release();
        m_pRender.reset();
        return -2;
    }
    // An audio type other than 0 or 1 gives size 0, so no buffer is allocated and opening fails
    // below.
    const int nSize = BufferSizeOf(m_nAudioType);
    if (nSize > 0)
        m_pDSBuffer = m_pRender->AllocDSoundBuffer(fmt, nSize);
    if (!m_pDSBuffer) {
        WriteLog(LOG_TRACE, "CAudioCodec: alloc dsound buffer failed.");
        m_pRender->Release();
        m_pRender.reset();
        return -1;
    }
    m_pRender->SetVolume(m_pDSBuffer.get(), 100);
    // Mu-law has one byte per sample, so the largest payload accepted for decoding fills exactly
    // MAX_PAYLOAD samples.
    m_samples.assign(MAX_PAYLOAD, 0);
    m_bPrebuffer = true;
    m_nLastDecode = 0;
    // Must be set before the thread starts, as its loop ends once it reads false.
    m_bOpened = true;
    if (!m_bManual)
        m_thread = std::thread([this] { DecodeAudioData(); });
    return 0;
}

int CAudioCodec::InputData(const uint8_t* pPacket, int32_t nLen)
{
    if (!m_bOpened) {
        WriteLog(LOG_TRACE, "CAudioCodec: decode hav't open,decode refuse.");
        return -1;
    }
    if (!pPacket || nLen < PACKET_HEAD || nLen > MAX_PACKET) {
        WriteLog(LOG_TRACE, "CAudioCodec: packet of %d bytes refused.", static_cast<int>(nLen));
        return -1;
    }
    const int nPayload = Le16(pPacket + 10);
    // A 180-byte packet can carry at most 180 - 20 = 160 payload bytes; a head that claims 161 is
    // refused.
    if (nPayload > nLen - PACKET_HEAD) {
        WriteLog(LOG_TRACE, "CAudioCodec: payload_size %d past the packet's %d bytes, refused.", nPayload,
                 static_cast<int>(nLen));
        return -1;
    }
    if (m_nAudioType != 0) {
        // Only G.711 is decoded: an AAC talk's packets would only pile up.
        return -1;
    }
    const uint32_t nKey = Le32(pPacket + 16);
    std::lock_guard lock(m_mtx);
    // A packet with a key already queued replaces the earlier one. Late packets fall into place
    // because the map sorts by key.
    auto& block = audiopack[nKey];
    block.assign(pPacket, pPacket + nLen);
    // If the new packet has the smallest key of a full queue, it is itself the one erased, and the
    // call still returns 0.
    while (audiopack.size() > MAX_QUEUE)
        audiopack.erase(audiopack.begin());
    return 0;
}

size_t CAudioCodec::QueuedPackets() const
{
    std::lock_guard lock(m_mtx);
    return audiopack.size();
}

// Runs one step under the lock: waits for packets or room, or consumes exactly one packet. Played
// and Dropped both use one up; the other results leave the queue alone.
CAudioCodec::EPass CAudioCodec::DecodePass(uint64_t nNowMs)
{
    std::lock_guard lock(m_mtx);
    if (!m_pRender || !m_pDSBuffer || m_nAudioType != 0)
        return EPass::Idle;
    CSoundBuffer* pBuf = m_pDSBuffer.get();
    const size_t n = audiopack.size();
    // Playback starts at ten packets and then runs down to the last one; an empty queue switches
    // prebuffering on again, so ten are needed once more.
    if (n == 0 || (n < PREBUFFER && m_bPrebuffer)) {
        m_bPrebuffer = true;
        m_pRender->Reset();
        // Turned down only once what was written has played out.
        if (m_pRender->GetQueuedBytes() == 0)
            m_pRender->SetVolume(pBuf, 0);
        return EPass::Prebuffer;
    }
    m_bPrebuffer = false;
    const int nRoom = m_pRender->HasRoom();
    if (nRoom == 0)
        return EPass::Full;
    if (nRoom == -1) {
        m_pRender->SetVolume(pBuf, 0);
        // Holds back after a gap unless 125 ms have passed or eight packets wait: last decode at
        // 1000, now 1100, five queued means Waiting; at 1125 it goes on.
        if (nNowMs - m_nLastDecode < 125 && n < 8) {
            WriteLog(LOG_TRACE, "pAudioCodec->audiopack.size() == %d", static_cast<int>(n));
            return EPass::Waiting;
        }
    }
    m_nLastDecode = nNowMs;
    auto it = audiopack.begin();
    // Data and key are taken out before erase, which invalidates the iterator.
    const std::vector<uint8_t> pack = std::move(it->second);
    const uint32_t nKey = it->first;
    audiopack.erase(it);
    const int nPayload = Le16(pack.data() + 10);
    const int nStreamType = pack[14];
    // InputData lets payloads of up to 1580 bytes through; this limit keeps the decoder inside
    // m_samples.
    if (nPayload > MAX_PAYLOAD || nStreamType == 0) {
        WriteLog(LOG_ERROR, "Decode audio data failed. payload_size=%d, streamtype=%d", nPayload, nStreamType);
        return EPass::Dropped;
    }
    const int nBytes = G711UlawDecode(m_samples.data(), pack.data() + PACKET_HEAD, nPayload);
    // Undoes the muting done while prebuffering or waiting.
    m_pRender->SetVolume(pBuf, 100);
    m_pRender->Write(pBuf, reinterpret_cast<const uint8_t*>(m_samples.data()), nBytes);
    m_nLastKey = nKey;
    return EPass::Played;
}

void CAudioCodec::DecodeAudioData()
{
    WriteLog(LOG_TRACE, "begin decode audio data.");
    while (m_bOpened) {
        const EPass e = DecodePass(TickMs());
        // After a played packet the next pass follows at once to fill the buffer; otherwise a
        // short sleep avoids spinning.
        if (e != EPass::Played)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

int CAudioCodec::CloseDec()
{
    if (!m_bOpened)
        return 0;
    m_bOpened = false;
    // Joined before the lock is taken: the worker needs m_mtx to finish its pass, so holding it
    // here would deadlock. Once it has ended, the sound objects can go, the buffer before its
    // renderer.
    if (m_thread.joinable())
        m_thread.join();
    std::lock_guard lock(m_mtx);
    audiopack.clear();
    if (m_pDSBuffer) {
        m_pDSBuffer->Stop();
        m_pDSBuffer.reset();
    }
    if (m_pRender) {
        m_pRender->Release();
        m_pRender.reset();
    }
    WriteLog(LOG_TRACE, "CAudioCodec: close decoder.");
    return 0;
}
