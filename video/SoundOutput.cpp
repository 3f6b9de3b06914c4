/*
 * Plays 16-bit sound out of a looping buffer: the producer calls Write, and a reader pulls with
 * Consume, which pads with silence when too little is waiting. The reader is either a Qt audio
 * sink, through a small QIODevice, or the null buffer, whose clock thread takes bytes at playing
 * speed and keeps them for Played. Cursor, waiting count, gain and play state are shared between
 * both sides under one mutex. OpenSoundOutput chooses the kind of output.
 */
#include "video/SoundOutput.h"

#include "foundation/Log.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

CSoundBuffer::CSoundBuffer(const WaveFormat& fmt, uint32_t nSize) : m_fmt(fmt), m_nSize(nSize), m_data(nSize, 0) {}

uint32_t CSoundBuffer::PlayCursor() const
{
    std::lock_guard lock(m_mtx);
    return m_nCursor;
}

// Also forgets what was waiting, so only silence comes out until the next Write.
void CSoundBuffer::SetPosition(uint32_t nPos)
{
    std::lock_guard lock(m_mtx);
    m_nCursor = m_nSize ? nPos % m_nSize : 0;
    m_nPending = 0;
}

void CSoundBuffer::Play()
{
    ++m_nPlayCalls;
    std::lock_guard lock(m_mtx);
    m_bPlaying = true;
}

// Cursor and waiting bytes stay, so Play goes on where the sound stopped.
void CSoundBuffer::Stop()
{
    std::lock_guard lock(m_mtx);
    m_bPlaying = false;
}

bool CSoundBuffer::IsPlaying() const
{
    std::lock_guard lock(m_mtx);
    return m_bPlaying;
}

bool CSoundBuffer::Write(uint32_t nPos, const uint8_t* pData, uint32_t nLen)
{
    if (nLen > m_nSize || m_nSize == 0)
        return false;
    std::lock_guard lock(m_mtx);
    nPos %= m_nSize;
    // A block that passes the end continues at the start: with size 1000, position 900 and length
    // 200, 100 bytes go to 900 and 100 to 0.
    const uint32_t nFirst = std::min(nLen, m_nSize - nPos);
    memcpy(m_data.data() + nPos, pData, nFirst);
    memcpy(m_data.data(), pData + nFirst, nLen - nFirst);
    // What waits now runs from the cursor to the end of this block.
    const uint32_t nEnd = (nPos + nLen) % m_nSize;
    // In that example the end is 100; with the cursor at 800, 300 bytes wait. The count is set and
    // not added to, so writing over the same place does not count twice.
    const uint32_t nAhead = (nEnd + m_nSize - m_nCursor) % m_nSize;
    // When the end meets the cursor, the remainder 0 stands for a full buffer, unless nothing was
    // written.
    m_nPending = (nAhead == 0 && nLen > 0) ? m_nSize : nAhead;
    m_nWritten += nLen;
    return true;
}

void CSoundBuffer::SetGain(double fGain)
{
    std::lock_guard lock(m_mtx);
    m_fGain = fGain;
}

double CSoundBuffer::Gain() const
{
    std::lock_guard lock(m_mtx);
    return m_fGain;
}

// Fills the whole even-sized request but returns only the bytes of real sound. The cursor moves by
// that amount alone, so silence never skips data written later.
uint32_t CSoundBuffer::Consume(uint8_t* pOut, uint32_t nLen)
{
    nLen &= ~1u;
    if (nLen == 0)
        return 0;
    std::lock_guard lock(m_mtx);
    const uint32_t nReal = m_bPlaying ? std::min(nLen, m_nPending) & ~1u : 0;
    for (uint32_t i = 0; i < nReal; i += 2) {
        // Each byte wraps on its own, so a sample may straddle the end of a buffer with an odd
        // size.
        const uint8_t b[2] = {m_data[(m_nCursor + i) % m_nSize], m_data[(m_nCursor + i + 1) % m_nSize]};
        int16_t s;
        memcpy(&s, b, 2);
        // Clamped so that loud sound saturates instead of wrapping: 20000 at gain 2.0 gives 32767,
        // not a negative sample.
        if (m_fGain != 1.0)
            s = static_cast<int16_t>(std::clamp(std::lround(s * m_fGain), -32768L, 32767L));
        memcpy(pOut + i, &s, 2);
    }
    memset(pOut + nReal, 0, nLen - nReal);
    if (nReal) {
        m_nCursor = (m_nCursor + nReal) % m_nSize;
        m_nPending -= nReal;
    }
    return nReal;
}

CNullSoundBuffer::CNullSoundBuffer(const WaveFormat& fmt, uint32_t nSize, bool bClock) : CSoundBuffer(fmt, nSize)
{
    // Without the clock no thread starts, and sound moves only when Advance is called.
    if (bClock)
        m_thread = std::thread([this] { Run(); });
}

CNullSoundBuffer::~CNullSoundBuffer()
{
    {
        std::lock_guard lock(m_mtxRun);
        m_bQuit = true;
    }
    m_cv.notify_all();
    // Joined here, while the members that Run uses still exist.
    if (m_thread.joinable())
        m_thread.join();
}

void CNullSoundBuffer::Stop()
{
    CSoundBuffer::Stop();
}

void CNullSoundBuffer::Advance(uint32_t nBytes)
{
    if (!IsPlaying() || nBytes < 2)
        return;
    std::vector<uint8_t> out(nBytes & ~1u);
    const uint32_t nReal = Consume(out.data(), static_cast<uint32_t>(out.size()));
    // Counts real sound only, whereas m_played also receives the silence, so its length follows
    // the time played.
    m_nSound += nReal;
    std::lock_guard lock(m_mtxPlayed);
    const size_t nOld = m_played.size();
    m_played.resize(nOld + out.size() / 2);
    memcpy(m_played.data() + nOld, out.data(), out.size());
}

std::vector<int16_t> CNullSoundBuffer::Played() const
{
    std::lock_guard lock(m_mtxPlayed);
    return m_played;
}

void CNullSoundBuffer::Run()
{
    using Clock = std::chrono::steady_clock;
    const double fBytesPerUs = Format().nAvgBytesPerSec / 1e6;
    auto tLast = Clock::now();
    double fCarry = 0;
    std::unique_lock lock(m_mtxRun);
    while (!m_bQuit) {
        m_cv.wait_for(lock, std::chrono::milliseconds(5));
        const auto tNow = Clock::now();
        // Uses the time really passed, since a wait can run late, and carries the rest over. At
        // 16000 bytes per second, 5.1 ms make 81.6 bytes: 80 are taken and 1.6 stay.
        fCarry += std::chrono::duration<double, std::micro>(tNow - tLast).count() * fBytesPerUs;
        tLast = tNow;
        const auto nBytes = static_cast<uint32_t>(fCarry) & ~1u;
        fCarry -= nBytes;
        // The bytes of a stopped stretch are already off the carry, so Play does not begin with a
        // burst.
        if (!IsPlaying())
            continue;
        // Released so the destructor can set m_bQuit during Advance; the loop condition reads it
        // after relocking.
        lock.unlock();
        Advance(nBytes);
        lock.lock();
    }
}

std::unique_ptr<CSoundBuffer> CNullSoundOutput::CreateBuffer(const WaveFormat& fmt, uint32_t nSize)
{
    if (fmt.nBitsPerSample != 16 || fmt.nChannels < 1 || fmt.nSamplesPerSec <= 0 || nSize == 0)
        return nullptr;
    auto p = std::make_unique<CNullSoundBuffer>(fmt, nSize, m_bClock);
    // The callback gets a bare pointer; the caller owns the buffer, so the pointer is good only as
    // long as that lives.
    if (m_pfnCreated)
        m_pfnCreated(p.get());
    return p;
}

namespace {

// Feeds the sound card from a looping buffer.
class CBufferDevice final : public QIODevice {
public:
    explicit CBufferDevice(CSoundBuffer& buf) : m_buf(buf) {}
    bool isSequential() const override { return true; }
    // Never reports zero, so the sink keeps pulling while nothing waits.
    qint64 bytesAvailable() const override { return 4096 + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char* pData, qint64 nMax) override
    {
        const auto n = static_cast<uint32_t>(std::min<qint64>(nMax, 1 << 16)) & ~1u;
        m_buf.Consume(reinterpret_cast<uint8_t*>(pData), n);
        // Returns the full size, silence included; a shorter count would look like an underrun to
        // the sink.
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    CSoundBuffer& m_buf;
};

class CQtSoundBuffer final : public CSoundBuffer {
public:
    CQtSoundBuffer(const QAudioDevice& device, const WaveFormat& fmt, uint32_t nSize)
        : CSoundBuffer(fmt, nSize), m_dev(*this)
    {
        QAudioFormat format;
        format.setSampleRate(fmt.nSamplesPerSec);
        format.setChannelCount(fmt.nChannels);
        format.setSampleFormat(QAudioFormat::Int16);
        // The device must be open before the sink starts reading. The sink then runs for the
        // buffer's whole life and gets silence until Play.
        m_dev.open(QIODevice::ReadOnly);
        m_pSink = std::make_unique<QAudioSink>(device, format);
        m_pSink->setBufferSize(fmt.nAvgBytesPerSec / 10);
        m_pSink->start(&m_dev);
    }
    ~CQtSoundBuffer() override
    {
        // The sink goes first because it reads through m_dev, which in turn reads this buffer.
        m_pSink->stop();
        m_pSink.reset();
    }

private:
    CBufferDevice m_dev;
    std::unique_ptr<QAudioSink> m_pSink;
};

class CQtSoundOutput final : public CSoundOutput {
public:
    explicit CQtSoundOutput(const QAudioDevice& device) : m_device(device) {}
    std::unique_ptr<CSoundBuffer> CreateBuffer(const WaveFormat& fmt, uint32_t nSize) override
    {
        if (fmt.nBitsPerSample != 16 || fmt.nChannels < 1 || fmt.nSamplesPerSec <= 0 || nSize == 0)
            return nullptr;
        return std::make_unique<CQtSoundBuffer>(m_device, fmt, nSize);
    }

private:
    QAudioDevice m_device;
};

std::function<std::unique_ptr<CSoundOutput>()>& Factory()
{
    static std::function<std::unique_ptr<CSoundOutput>()> s_pfn;
    return s_pfn;
}

} // namespace

ESoundSink SoundSinkSetting()
{
    const char* psz = getenv("VQ_AUDIO_SINK");
    const std::string str = psz ? psz : "";
    if (str == "null")
        return ESoundSink::Null;
    if (str == "qt")
        return ESoundSink::Qt;
    return ESoundSink::Auto;
}

// An installed factory overrides everything, and its result is returned as it is. With "qt" a
// missing device gives null, while the automatic choice falls back to the null output, whose clock
// still drains the buffer.
std::unique_ptr<CSoundOutput> OpenSoundOutput()
{
    if (Factory())
        return Factory()();
    const ESoundSink sink = SoundSinkSetting();
    if (sink == ESoundSink::Null)
        return std::make_unique<CNullSoundOutput>(true);
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (!device.isNull())
        return std::make_unique<CQtSoundOutput>(device);
    if (sink == ESoundSink::Qt)
        return nullptr;
    WriteLog(LOG_TRACE, "No sound device: talk audio goes to the null output.");
    return std::make_unique<CNullSoundOutput>(true);
}

// An empty function brings back the normal choice.
void SetSoundOutputFactory(std::function<std::unique_ptr<CSoundOutput>()> pfn)
{
    Factory() = std::move(pfn);
}
