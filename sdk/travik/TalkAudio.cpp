/*
 * Produces the sound for talk and wraps encoded blocks for sending. OpenTalkSource picks one
 * IAudioSource from an installed factory or the environment setting and falls back to silence, so
 * its caller can read without a null check. The sources keep their position between reads, so
 * consecutive blocks join up. The two factories are process-wide and guarded by one mutex.
 * BuildAudioBody and ParseAudioBody are the two directions of the packet format.
 */
#include "sdk/travik/TalkAudio.h"

#include "foundation/Log.h"
#include "sdk/travik/TravikProtocol.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <numbers>

namespace travik {

namespace {

// m_fStep is the phase advance per sample: 1000 Hz at 8000 samples a second gives pi/4, or eight
// samples a cycle. The amplitude must not exceed 32767, because the cast to 16 bits does not
// clamp.
class CToneSource final : public IAudioSource {
public:
    CToneSource(double fHz, double fAmp) : m_fStep(2 * std::numbers::pi * fHz / TALK_RATE), m_fAmp(fAmp) {}
    void Read(int16_t* pOut, int nSamples) override
    {
        for (int i = 0; i < nSamples; ++i) {
            pOut[i] = static_cast<int16_t>(std::lround(m_fAmp * std::sin(m_fPhase)));
            m_fPhase += m_fStep;
            // Keeps the phase small so precision does not fade in a long call. One subtraction is
            // enough while the frequency is below TALK_RATE.
            if (m_fPhase > 2 * std::numbers::pi)
                m_fPhase -= 2 * std::numbers::pi;
        }
    }

private:
    double m_fStep, m_fAmp;
    double m_fPhase = 0;
};

class CSilenceSource final : public IAudioSource {
public:
    void Read(int16_t* pOut, int nSamples) override { memset(pOut, 0, sizeof(int16_t) * static_cast<size_t>(nSamples)); }
};

// The samples must not be empty: Read indexes them and takes a remainder by their count.
// MakeWavSource ensures this by refusing files that would give no output.
class CLoopSource final : public IAudioSource {
public:
    explicit CLoopSource(std::vector<int16_t> pcm) : m_pcm(std::move(pcm)) {}
    void Read(int16_t* pOut, int nSamples) override
    {
        for (int i = 0; i < nSamples; ++i) {
            pOut[i] = m_pcm[m_nPos];
            m_nPos = (m_nPos + 1) % m_pcm.size();
        }
    }

private:
    std::vector<int16_t> m_pcm;
    size_t m_nPos = 0;
};

// Assembles the value byte by byte, so neither alignment nor the host's byte order matters.
uint32_t Le32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// Function-local statics are built on first use, so a factory can be installed even during static
// initialisation. Hold this mutex while using the references from Mic() and Forced().
std::mutex& Mtx()
{
    static std::mutex s;
    return s;
}
std::function<std::unique_ptr<IAudioSource>()>& Mic()
{
    static std::function<std::unique_ptr<IAudioSource>()> s;
    return s;
}
std::function<std::unique_ptr<IAudioSource>()>& Forced()
{
    static std::function<std::unique_ptr<IAudioSource>()> s;
    return s;
}

} // namespace

std::unique_ptr<IAudioSource> MakeToneSource(double fHz, double fAmplitude)
{
    return std::make_unique<CToneSource>(fHz, fAmplitude);
}

std::unique_ptr<IAudioSource> MakeSilenceSource()
{
    return std::make_unique<CSilenceSource>();
}

// A file that cannot be opened reads as empty and is refused by the size check.
std::unique_ptr<IAudioSource> MakeWavSource(const std::string& strPath)
{
    std::ifstream in(strPath, std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (file.size() < 12 || memcmp(file.data(), "RIFF", 4) != 0 || memcmp(file.data() + 8, "WAVE", 4) != 0)
        return nullptr;
    int nChannels = 0, nRate = 0, nBits = 0, nTag = 0;
    const uint8_t* pData = nullptr;
    size_t nData = 0;
    // Walks the chunks in whatever order they come and skips unknown ones; the format is judged
    // only after the walk.
    for (size_t nPos = 12; nPos + 8 <= file.size();) {
        const uint32_t nSize = Le32(file.data() + nPos + 4);
        const size_t nBody = nPos + 8;
        // Compared by subtraction so that a huge size cannot overflow. A chunk running past the
        // end stops the walk and is not used.
        if (nSize > file.size() - nBody)
            break;
        if (memcmp(file.data() + nPos, "fmt ", 4) == 0 && nSize >= 16) {
            nTag = file[nBody] | (file[nBody + 1] << 8);
            nChannels = file[nBody + 2] | (file[nBody + 3] << 8);
            nRate = static_cast<int>(Le32(file.data() + nBody + 4));
            nBits = file[nBody + 14] | (file[nBody + 15] << 8);
        } else if (memcmp(file.data() + nPos, "data", 4) == 0) {
            pData = file.data() + nBody;
            nData = nSize;
        }
        // Chunks are padded to even length: a size of 5 takes up 6 bytes.
        nPos = nBody + nSize + (nSize & 1);
    }
    // The limits also protect the arithmetic below, with no division by zero and a channel sum
    // that fits an int.
    if (nTag != 1 || nBits != 16 || nChannels < 1 || nChannels > 8 || nRate < 1000 || nRate > 192000 || !pData)
        return nullptr;
    // An incomplete frame at the end is dropped by the division.
    const size_t nFrames = nData / (2 * static_cast<size_t>(nChannels));
    if (nFrames == 0)
        return nullptr;
    const size_t nOut = static_cast<size_t>(static_cast<double>(nFrames) * TALK_RATE / nRate);
    if (nOut == 0)
        return nullptr;
    std::vector<int16_t> pcm(nOut);
    for (size_t i = 0; i < nOut; ++i) {
        // At 16000 Hz, output sample 3 takes frame 6. The position is rounded down, without
        // interpolation or filtering, and the min keeps floating-point rounding from reaching past
        // the last frame.
        const size_t nFrame = std::min(nFrames - 1, static_cast<size_t>(static_cast<double>(i) * nRate / TALK_RATE));
        int nSum = 0;
        for (int c = 0; c < nChannels; ++c) {
            int16_t s;
            memcpy(&s, pData + (nFrame * static_cast<size_t>(nChannels) + static_cast<size_t>(c)) * 2, 2);
            nSum += s;
        }
        pcm[i] = static_cast<int16_t>(nSum / nChannels);
    }
    return std::make_unique<CLoopSource>(std::move(pcm));
}

void SetMicSourceFactory(std::function<std::unique_ptr<IAudioSource>()> fn)
{
    std::lock_guard lock(Mtx());
    Mic() = std::move(fn);
}

void SetTalkSourceFactory(std::function<std::unique_ptr<IAudioSource>()> fn)
{
    std::lock_guard lock(Mtx());
    Forced() = std::move(fn);
}

// Order of choice: the forced factory, then the setting, then silence. A forced factory that
// returns null falls through to the setting.
std::unique_ptr<IAudioSource> OpenTalkSource()
{
    std::function<std::unique_ptr<IAudioSource>()> forced, mic;
    {
        // The factories are copied under the lock and called outside it, so one that is slow or
        // sets a factory itself cannot block or deadlock here.
        std::lock_guard lock(Mtx());
        forced = Forced();
        mic = Mic();
    }
    std::unique_ptr<IAudioSource> p;
    if (forced)
        p = forced();
    const char* psz = getenv("VQ_TALK_SOURCE");
    const std::string str = psz ? psz : "";
    if (!p && str.rfind("tone:", 0) == 0) {
        const double fHz = atof(str.c_str() + 5);
        // Tones must lie below half the sample rate, 4000 Hz. Text that is not a number reads as 0
        // and ends in silence like any other value out of range.
        if (fHz > 0 && fHz < TALK_RATE / 2)
            p = MakeToneSource(fHz);
    } else if (!p && str.rfind("wav:", 0) == 0) {
        p = MakeWavSource(str.substr(4));
        if (!p)
            WriteLog(LOG_TRACE, "Talk source: not a 16-bit PCM WAV file, silence is sent.");
    } else if (!p && (str.empty() || str == "mic")) {
        if (mic)
            p = mic();
        if (!p)
            WriteLog(LOG_TRACE, "Talk source: no sound input, silence is sent.");
    }
    // Also reached by "silence" and by any setting that is not recognised.
    return p ? std::move(p) : MakeSilenceSource();
}

std::string BuildAudioBody(uint32_t nSeq, const std::vector<uint8_t>& codes)
{
    return "<AUDIO_DATA Seq=\"" + std::to_string(nSeq) + "\">" + Base64Encode(codes.data(), codes.size()) +
           "</AUDIO_DATA>";
}

// Refuses an empty block and one of more than 4096 codes. The outputs are written only when the
// whole body is accepted.
bool ParseAudioBody(const std::string& strBody, uint32_t* pSeq, std::vector<uint8_t>* pCodes)
{
    auto attr = ParseParamElement(strBody);
    if (!attr || !attr->count("Seq"))
        return false;
    auto data = Base64Decode(ParseElementText(strBody));
    if (!data || data->empty() || data->size() > 4096)
        return false;
    *pSeq = static_cast<uint32_t>(strtoul(attr->at("Seq").c_str(), nullptr, 10));
    *pCodes = std::move(*data);
    return true;
}

} // namespace travik
