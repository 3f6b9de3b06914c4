/*
 * Plays 16-bit PCM from ring buffers that callers fill with Write or Append. Sound leaves a ring
 * through Consume, called either by a Qt audio sink reading from CBufferDevice or by
 * CNullSoundBuffer::Advance, which can run on a clock thread and record to a WAV file. The read
 * cursor, the count of waiting bytes and the playing state are shared by both sides under m_mtx.
 * OpenSoundOutput chooses the kind of output, and its CreateBuffer makes the rings.
 */
#include "media/sound/SoundOutput.h"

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
#include <filesystem>
#include <string>

CSoundBuffer::CSoundBuffer(const WaveFormat& fmt, uint32_t nSize) : m_fmt(fmt), m_nSize(nSize), m_data(nSize, 0) {}

uint32_t CSoundBuffer::PlayCursor() const
{
    std::lock_guard lock(m_mtx);
    return m_nCursor;
}

// Moves the cursor and forgets all waiting sound, so Consume gives silence until a new Write or
// Append. Positions wrap: 5000 in a 4000-byte ring becomes 1000.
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

// Cursor and waiting bytes are kept, so a later Play goes on where the sound stopped.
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

// Writes at a place the caller picks and leaves the cursor alone; a block longer than the ring is
// refused whole. In a 1000-byte ring, 300 bytes at 900 go as 100 at the end and 200 at the start.
bool CSoundBuffer::Write(uint32_t nPos, const uint8_t* pData, uint32_t nLen)
{
    if (nLen > m_nSize || m_nSize == 0)
        return false;
    std::lock_guard lock(m_mtx);
    nPos %= m_nSize;
    const uint32_t nFirst = std::min(nLen, m_nSize - nPos);
    memcpy(m_data.data() + nPos, pData, nFirst);
    memcpy(m_data.data(), pData + nFirst, nLen - nFirst);
    // What waits now runs from the cursor to the end of this block.
    const uint32_t nEnd = (nPos + nLen) % m_nSize;
    const uint32_t nAhead = (nEnd + m_nSize - m_nCursor) % m_nSize;
    // A block ending exactly at the cursor gives a distance of 0, which here means a full ring,
    // not an empty one. With the end at 200, a cursor at 700 leaves 500 bytes waiting and a cursor
    // at 200 leaves all 1000.
    m_nPending = (nAhead == 0 && nLen > 0) ? m_nSize : nAhead;
    m_nWritten += nLen;
    return true;
}

// Adds behind the sound already waiting, wherever the cursor is. It never refuses for lack of
// room: older sound gives way to the new.
void CSoundBuffer::Append(const uint8_t* pData, uint32_t nLen)
{
    if (m_nSize == 0 || nLen == 0)
        return;
    const auto nAlign = static_cast<uint32_t>(std::max(m_fmt.nBlockAlign, 1));
    std::lock_guard lock(m_mtx);
    if (nLen > m_nSize) {
        // Only the newest buffer's worth can wait.
        const uint32_t nSkip = nLen - m_nSize;
        pData += nSkip;
        nLen = m_nSize;
    }
    const uint32_t nFree = m_nSize - m_nPending;
    if (nLen > nFree) {
        // The oldest waiting sound goes, whole sample frames of it.
        uint32_t nDrop = nLen - nFree;
        // Rounded up so the cursor stays on a frame boundary: with 4-byte frames, 102 bytes too
        // many drop 104. The cap at m_nPending keeps the subtraction below from wrapping; if it
        // applies, the ring is empty and the block fits.
        nDrop = std::min(m_nPending, (nDrop + nAlign - 1) / nAlign * nAlign);
        m_nCursor = (m_nCursor + nDrop) % m_nSize;
        m_nPending -= nDrop;
    }
    const uint32_t nPos = (m_nCursor + m_nPending) % m_nSize;
    const uint32_t nFirst = std::min(nLen, m_nSize - nPos);
    memcpy(m_data.data() + nPos, pData, nFirst);
    memcpy(m_data.data(), pData + nFirst, nLen - nFirst);
    m_nPending += nLen;
    m_nWritten += nLen;
}

void CSoundBuffer::SetPrebuffer(uint32_t nBytes)
{
    std::lock_guard lock(m_mtx);
    // No more than m_nSize bytes can wait, so a larger threshold would never be reached and the
    // buffer would stay silent.
    m_nPrebuffer = std::min(nBytes, m_nSize);
    m_bPrimed = false;
}

uint32_t CSoundBuffer::Pending() const
{
    std::lock_guard lock(m_mtx);
    return m_nPending;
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

// Fills all of pOut (nLen rounded down to even), with silence where no sound may be played, and
// returns only the bytes of real sound. The cursor moves by that count alone, so silence uses up
// nothing.
uint32_t CSoundBuffer::Consume(uint8_t* pOut, uint32_t nLen)
{
    nLen &= ~1u;
    if (nLen == 0)
        return 0;
    std::lock_guard lock(m_mtx);
    // With a prebuffer of 1600, 1200 waiting bytes still give silence and 1600 start the sound. It
    // then plays on below that level until the ring is empty.
    if (!m_bPrimed && m_nPending >= m_nPrebuffer)
        m_bPrimed = true;
    const uint32_t nReal = m_bPlaying && m_bPrimed ? std::min(nLen, m_nPending) & ~1u : 0;
    for (uint32_t i = 0; i < nReal; i += 2) {
        // Each byte is wrapped separately, since in a ring of odd size a sample can lie across the
        // end.
        const uint8_t b[2] = {m_data[(m_nCursor + i) % m_nSize], m_data[(m_nCursor + i + 1) % m_nSize]};
        int16_t s;
        memcpy(&s, b, 2);
        // The clamp keeps loud samples from wrapping round: 20000 at gain 2.0 becomes 32767, not a
        // negative value.
        if (m_fGain != 1.0)
            s = static_cast<int16_t>(std::clamp(std::lround(s * m_fGain), -32768L, 32767L));
        memcpy(pOut + i, &s, 2);
    }
    memset(pOut + nReal, 0, nLen - nReal);
    if (nReal) {
        m_nCursor = (m_nCursor + nReal) % m_nSize;
        m_nPending -= nReal;
    }
    // Once run dry, the buffer collects a full prebuffer again before it sounds. Without a
    // prebuffer it stays primed and new sound plays at once.
    if (m_nPending == 0 && m_nPrebuffer > 0)
        m_bPrimed = false;
    return nReal;
}

namespace {

// Low byte first, as WAV fields are stored, whatever the byte order of the machine.
void Put16(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void Put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t Get32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// The 44-byte head of a 16-bit PCM WAV file holding nData bytes.
void WavHead(uint8_t* p, const WaveFormat& fmt, uint32_t nData)
{
    memcpy(p, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes, hence 44 - 8 = 36 plus the data: 3200 bytes
    // of sound give 3236.
    Put32(p + 4, 36 + nData);
    memcpy(p + 8, "WAVEfmt ", 8);
    Put32(p + 16, 16);
    Put16(p + 20, 1);
    Put16(p + 22, static_cast<uint32_t>(fmt.nChannels));
    Put32(p + 24, static_cast<uint32_t>(fmt.nSamplesPerSec));
    Put32(p + 28, static_cast<uint32_t>(fmt.nSamplesPerSec * fmt.nChannels * 2));
    Put16(p + 32, static_cast<uint32_t>(fmt.nChannels * 2));
    Put16(p + 34, 16);
    memcpy(p + 36, "data", 4);
    Put32(p + 40, nData);
}

} // namespace

CNullSoundBuffer::CNullSoundBuffer(const WaveFormat& fmt, uint32_t nSize, bool bClock, bool bKeep,
                                   const std::string& strWavPath)
    : CSoundBuffer(fmt, nSize), m_bKeep(bKeep), m_strWavPath(strWavPath)
{
    if (!m_strWavPath.empty()) {
        m_pWav = fopen(m_strWavPath.c_str(), "wb");
        if (m_pWav) {
            // A head for zero bytes goes out at once, so the file is a complete, empty WAV file
            // even if nothing is played.
            uint8_t head[44];
            WavHead(head, fmt, 0);
            fwrite(head, 1, sizeof(head), m_pWav);
            fflush(m_pWav);
        } else {
            WriteLog(LOG_TRACE, "Sound file output: %s cannot be written, the sound is dropped.", m_strWavPath.c_str());
        }
    }
    // Started last, because Run may reach m_pWav through Advance at once. Without the clock, sound
    // moves only when Advance is called from elsewhere.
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
    // Joined before the file is closed, as the clock thread may still be inside WriteWav.
    if (m_thread.joinable())
        m_thread.join();
    if (m_pWav)
        fclose(m_pWav);
}

// Adds a block and then rewrites the head, so the sizes match the data after each successful call.
// Advance calls it with m_mtxPlayed held.
void CNullSoundBuffer::WriteWav(const uint8_t* pData, size_t nLen)
{
    // At most 2 GB of sound: the head's sizes are 32-bit.
    if (!m_pWav || nLen == 0 || nLen > 0x7FFF0000u - m_nWavData)
        return;
    // The previous call left the file position just behind the head, so writing without this seek
    // would overwrite the first samples.
    fseek(m_pWav, 0, SEEK_END);
    if (fwrite(pData, 1, nLen, m_pWav) != nLen)
        return;
    m_nWavData += static_cast<uint32_t>(nLen);
    uint8_t head[44];
    WavHead(head, Format(), m_nWavData);
    fseek(m_pWav, 0, SEEK_SET);
    fwrite(head, 1, sizeof(head), m_pWav);
    fflush(m_pWav);
}

// The clock thread keeps running; while IsPlaying is false, nothing is consumed or recorded.
void CNullSoundBuffer::Stop()
{
    CSoundBuffer::Stop();
}

// Plays nBytes of time. The silence Consume fills in is recorded too, so gaps keep their length in
// the WAV file and in m_played, while m_nSound counts real sound only.
void CNullSoundBuffer::Advance(uint32_t nBytes)
{
    if (!IsPlaying() || nBytes < 2)
        return;
    std::vector<uint8_t> out(nBytes & ~1u);
    const uint32_t nReal = Consume(out.data(), static_cast<uint32_t>(out.size()));
    m_nSound += nReal;
    std::lock_guard lock(m_mtxPlayed);
    WriteWav(out.data(), out.size());
    if (!m_bKeep)
        return;
    const size_t nOld = m_played.size();
    m_played.resize(nOld + out.size() / 2);
    memcpy(m_played.data() + nOld, out.data(), out.size());
}

std::vector<int16_t> CNullSoundBuffer::Played() const
{
    std::lock_guard lock(m_mtxPlayed);
    return m_played;
}

// Stands in for a sound card by consuming as many bytes as the time really passed calls for, so
// late or early wake-ups do not change the speed.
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
        fCarry += std::chrono::duration<double, std::micro>(tNow - tLast).count() * fBytesPerUs;
        tLast = tNow;
        // Only whole samples are taken and the rest is carried on. At 16000 bytes per second, 5.1
        // ms give 81.6 bytes: 80 are played and 1.6 wait for the next round.
        const auto nBytes = static_cast<uint32_t>(fCarry) & ~1u;
        fCarry -= nBytes;
        // The time spent stopped has already been taken off fCarry, so Play does not begin with a
        // burst to catch up.
        if (!IsPlaying())
            continue;
        // Advance may write to a file; the destructor can set m_bQuit meanwhile, and the loop
        // tests it after locking again.
        lock.unlock();
        Advance(nBytes);
        lock.lock();
    }
}

std::unique_ptr<CSoundBuffer> CNullSoundOutput::CreateBuffer(const WaveFormat& fmt, uint32_t nSize)
{
    // Consume works on 2-byte samples, so other sample sizes are turned away here.
    if (fmt.nBitsPerSample != 16 || fmt.nChannels < 1 || fmt.nSamplesPerSec <= 0 || nSize == 0)
        return nullptr;
    auto p = std::make_unique<CNullSoundBuffer>(fmt, nSize, m_bClock, m_bKeep);
    // The callback gets a plain pointer; the caller owns the buffer, and the pointer ends with it.
    if (m_pfnCreated)
        m_pfnCreated(p.get());
    return p;
}

std::unique_ptr<CSoundBuffer> CFileSoundOutput::CreateBuffer(const WaveFormat& fmt, uint32_t nSize)
{
    if (fmt.nBitsPerSample != 16 || fmt.nChannels < 1 || fmt.nSamplesPerSec <= 0 || nSize == 0)
        return nullptr;
    // Shared by all file outputs of the process, so two buffers never get the same number.
    // Numbering starts again at 1 in each run, and files of those names in the folder are
    // overwritten.
    static std::atomic<int> s_nFiles{0};
    std::error_code ec;
    // An error here is not reported on its own: opening the file then fails, and the buffer logs
    // that and drops the sound.
    std::filesystem::create_directories(m_strFolder, ec);
    const std::string strPath = m_strFolder + "/sound-" + std::to_string(++s_nFiles) + ".wav";
    return std::make_unique<CNullSoundBuffer>(fmt, nSize, true, false, strPath);
}

// Reads the plain layout WavHead writes, with "data" at byte 36; a file with other chunks before
// it is refused. The outputs are set only on success, and samples of several channels stay
// interleaved.
bool ReadWavFile(const std::string& strPath, std::vector<int16_t>* pSamples, int* pRate, int* pChannels)
{
    FILE* f = fopen(strPath.c_str(), "rb");
    if (!f)
        return false;
    std::vector<uint8_t> file;
    uint8_t chunk[65536];
    for (size_t n; (n = fread(chunk, 1, sizeof(chunk), f)) > 0;)
        file.insert(file.end(), chunk, chunk + n);
    fclose(f);
    if (file.size() < 44 || memcmp(file.data(), "RIFF", 4) != 0 || memcmp(file.data() + 8, "WAVEfmt ", 8) != 0 ||
        memcmp(file.data() + 36, "data", 4) != 0 || file[20] != 1 || file[34] != 16)
        return false;
    // A cut-off file yields what is there: a head claiming 4000 bytes with 3000 behind it gives
    // 3000, or 1500 samples.
    const uint32_t nData = std::min<uint32_t>(Get32(file.data() + 40), static_cast<uint32_t>(file.size() - 44));
    *pChannels = file[22] | (file[23] << 8);
    *pRate = static_cast<int>(Get32(file.data() + 24));
    pSamples->resize(nData / 2);
    if (!pSamples->empty())
        memcpy(pSamples->data(), file.data() + 44, pSamples->size() * 2);
    return true;
}

namespace {

// Feeds the sound card from a looping buffer.
class CBufferDevice final : public QIODevice {
public:
    explicit CBufferDevice(CSoundBuffer& buf) : m_buf(buf) {}
    bool isSequential() const override { return true; }
    // Never zero, so the sink keeps asking even when no sound waits; Consume then supplies
    // silence.
    qint64 bytesAvailable() const override { return 4096 + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char* pData, qint64 nMax) override
    {
        const auto n = static_cast<uint32_t>(std::min<qint64>(nMax, 1 << 16)) & ~1u;
        m_buf.Consume(reinterpret_cast<uint8_t*>(pData), n);
        // The full count is returned, silence included, so a quiet stretch does not look like the
        // end of the data.
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    CSoundBuffer& m_buf;
};

// The sink runs from construction to destruction; Play and Stop only decide whether Consume hands
// it sound or silence.
class CQtSoundBuffer final : public CSoundBuffer {
public:
    CQtSoundBuffer(const QAudioDevice& device, const WaveFormat& fmt, uint32_t nSize)
        : CSoundBuffer(fmt, nSize), m_dev(*this)
    {
        QAudioFormat format;
        format.setSampleRate(fmt.nSamplesPerSec);
        format.setChannelCount(fmt.nChannels);
        format.setSampleFormat(QAudioFormat::Int16);
        m_dev.open(QIODevice::ReadOnly);
        m_pSink = std::make_unique<QAudioSink>(device, format);
        // A tenth of a second: 1600 bytes for 8000 Hz mono.
        m_pSink->setBufferSize(fmt.nAvgBytesPerSec / 10);
        m_pSink->start(&m_dev);
    }
    ~CQtSoundBuffer() override
    {
        // The sink reads through m_dev from the ring in the base class, so it must be gone before
        // either is destroyed.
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

// An unset or unknown value means Auto, and so does "file:" with no folder behind it.
// "file:/tmp/a" gives File and the folder "/tmp/a"; pFolder may be null and is left alone for the
// other results.
ESoundSink SoundSinkSetting(std::string* pFolder)
{
    const char* psz = getenv("VQ_AUDIO_SINK");
    const std::string str = psz ? psz : "";
    if (str == "null")
        return ESoundSink::Null;
    if (str.rfind("file:", 0) == 0 && str.size() > 5) {
        if (pFolder)
            *pFolder = str.substr(5);
        return ESoundSink::File;
    }
    if (str == "qt")
        return ESoundSink::Qt;
    return ESoundSink::Auto;
}

// A factory that has been set comes before the environment setting. Without a sound device, the Qt
// setting returns null, while Auto falls back to the null output.
std::unique_ptr<CSoundOutput> OpenSoundOutput()
{
    if (Factory())
        return Factory()();
    std::string strFolder;
    const ESoundSink sink = SoundSinkSetting(&strFolder);
    if (sink == ESoundSink::Null)
        return std::make_unique<CNullSoundOutput>(true, nullptr, false);
    if (sink == ESoundSink::File)
        return std::make_unique<CFileSoundOutput>(strFolder);
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (!device.isNull())
        return std::make_unique<CQtSoundOutput>(device);
    if (sink == ESoundSink::Qt)
        return nullptr;
    WriteLog(LOG_TRACE, "No sound device: the sound goes to the null output.");
    return std::make_unique<CNullSoundOutput>(true, nullptr, false);
}

// Affects later OpenSoundOutput calls only; an empty function brings back the normal choice.
void SetSoundOutputFactory(std::function<std::unique_ptr<CSoundOutput>()> pfn)
{
    Factory() = std::move(pfn);
}
