#include "alarms/AlarmSound.h"

#include "compat/AtomicFile.h"
#include "foundation/Log.h"
#include "media/sound/SoundOutput.h"

#include <QSoundEffect>
#include <QUrl>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

namespace {

class CQtAlarmSoundSink : public IAlarmSoundSink {
public:
    void Play(const std::string& strPath) override
    {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(strPath, ec)) {
            m_effect.stop();
            return;
        }
        const QUrl url = QUrl::fromLocalFile(QString::fromStdString(strPath));
        if (m_effect.source() != url) {
            m_effect.stop();
            m_effect.setSource(url);
        }
        m_effect.setLoopCount(QSoundEffect::Infinite);
        m_effect.play();
    }
    void Stop() override { m_effect.stop(); }

private:
    QSoundEffect m_effect;
};

// The alarm tone through the program's own sound output (the setting
// VQ_AUDIO_SINK: a silent output, or one that writes what it plays into WAV
// files). A feeder thread keeps the buffer about half full with the file's
// samples, looping, until Stop or the next Play.
class COutputAlarmSoundSink : public IAlarmSoundSink {
public:
    COutputAlarmSoundSink() : m_pOutput(OpenSoundOutput()) {}
    ~COutputAlarmSoundSink() override { Stop(); }

    void Play(const std::string& strPath) override
    {
        // The same tone asked again goes on where it is.
        if (m_pBuffer && strPath == m_strPlaying)
            return;
        Stop();
        std::vector<int16_t> samples;
        int nRate = 0;
        int nChannels = 0;
        if (!ReadWavFile(strPath, &samples, &nRate, &nChannels) || samples.empty() || nChannels < 1)
            return;
        if (!m_pOutput)
            return;
        WaveFormat fmt;
        fmt.nChannels = nChannels;
        fmt.nSamplesPerSec = nRate;
        fmt.nBlockAlign = 2 * nChannels;
        fmt.nAvgBytesPerSec = nRate * fmt.nBlockAlign;
        // Half a second of sound in the buffer, whole sample frames.
        const uint32_t nSize = static_cast<uint32_t>(fmt.nAvgBytesPerSec / 2 / fmt.nBlockAlign * fmt.nBlockAlign);
        if (nSize < 64u * static_cast<uint32_t>(fmt.nBlockAlign))
            return;
        m_pBuffer = m_pOutput->CreateBuffer(fmt, nSize);
        if (!m_pBuffer) {
            WriteLog(LOG_TRACE, "Alarm sound: the output cannot play %s.", strPath.c_str());
            return;
        }
        m_pBuffer->Play();
        m_strPlaying = strPath;
        m_bStop = false;
        const uint32_t nChunk = nSize / 4 / fmt.nBlockAlign * fmt.nBlockAlign;
        m_thread = std::thread([this, pcm = std::move(samples), nSize, nChunk] { Feed(pcm, nSize, nChunk); });
    }

    void Stop() override
    {
        {
            std::lock_guard lock(m_mtx);
            m_bStop = true;
        }
        m_cv.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        if (m_pBuffer)
            m_pBuffer->Stop();
        m_pBuffer.reset();
        m_strPlaying.clear();
    }

private:
    void Feed(const std::vector<int16_t>& pcm, uint32_t nSize, uint32_t nChunkMax)
    {
        const auto* pBytes = reinterpret_cast<const uint8_t*>(pcm.data());
        const size_t nTotal = pcm.size() * sizeof(int16_t);
        size_t nPos = 0;
        std::unique_lock lock(m_mtx);
        while (!m_bStop) {
            // Top the buffer up to about half; the rest is room for the
            // output's clock to run between two wakes.
            while (m_pBuffer->Pending() < nSize / 2) {
                const uint32_t nChunk = static_cast<uint32_t>(std::min<size_t>(nTotal - nPos, nChunkMax));
                m_pBuffer->Append(pBytes + nPos, nChunk);
                nPos = (nPos + nChunk) % nTotal;
            }
            m_cv.wait_for(lock, std::chrono::milliseconds(40), [this] { return m_bStop; });
        }
    }

    std::unique_ptr<CSoundOutput> m_pOutput;
    std::unique_ptr<CSoundBuffer> m_pBuffer;
    std::string m_strPlaying;
    std::mutex m_mtx;
    std::condition_variable m_cv;
    bool m_bStop = false;
    std::thread m_thread;
};

void PutLe(std::string& s, uint32_t v, int nBytes)
{
    for (int i = 0; i < nBytes; ++i)
        s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A tone pattern: beeps of a frequency with pauses, half a second long.
std::string ToneWav(double dFreq, int nBeeps)
{
    const int nRate = 16000;
    const int nSamples = nRate / 2;
    std::string data;
    data.reserve(nSamples * 2);
    const int nSlot = nSamples / (2 * nBeeps);
    for (int i = 0; i < nSamples; ++i) {
        const bool bOn = (i / nSlot) % 2 == 0;
        const double v = bOn ? 0.4 * std::sin(2 * M_PI * dFreq * i / nRate) : 0.0;
        PutLe(data, static_cast<uint16_t>(static_cast<int16_t>(v * 32767)), 2);
    }
    std::string s = "RIFF";
    PutLe(s, static_cast<uint32_t>(36 + data.size()), 4);
    s += "WAVEfmt ";
    PutLe(s, 16, 4);
    PutLe(s, 1, 2); // PCM
    PutLe(s, 1, 2); // mono
    PutLe(s, nRate, 4);
    PutLe(s, nRate * 2, 4);
    PutLe(s, 2, 2);
    PutLe(s, 16, 2);
    s += "data";
    PutLe(s, static_cast<uint32_t>(data.size()), 4);
    return s + data;
}

} // namespace

std::unique_ptr<IAlarmSoundSink> CreateQtAlarmSoundSink()
{
    const ESoundSink sink = SoundSinkSetting();
    if (sink == ESoundSink::Null || sink == ESoundSink::File)
        return std::make_unique<COutputAlarmSoundSink>();
    return std::make_unique<CQtAlarmSoundSink>();
}

void WriteAlarmTones(const std::string& strDirIn)
{
    std::string strDir = strDirIn;
    if (!strDir.empty() && strDir.back() != '/')
        strDir += '/';
    // Alarm1 is the most urgent: the highest, quickest beeps.
    const struct {
        double dFreq;
        int nBeeps;
    } tones[5] = {{1320, 5}, {1050, 4}, {880, 3}, {660, 2}, {520, 1}};
    for (int i = 0; i < 5; ++i) {
        const std::string strPath = strDir + "Alarm" + std::to_string(i + 1) + ".wav";
        std::error_code ec;
        if (std::filesystem::exists(strPath, ec))
            continue;
        WriteFileAtomic(strPath, ToneWav(tones[i].dFreq, tones[i].nBeeps));
    }
}
