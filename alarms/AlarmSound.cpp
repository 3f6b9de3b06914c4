#include "alarms/AlarmSound.h"

#include "compat/AtomicFile.h"

#include <QSoundEffect>
#include <QUrl>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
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
