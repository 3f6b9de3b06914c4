// The sound outputs and the sound input's conversion: a live stream's
// sound streamed into a buffer that drops its oldest sound, the file output
// writing what it plays, the sink setting, and captured blocks of any
// format taken to 8 kHz mono.
#include "media/sound/SoundInput.h"
#include "media/sound/SoundOutput.h"
#include "support/TestSupport.h"
#include "support/ToneMeasure.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <thread>
#include <vector>

namespace {

WaveFormat Mono8k()
{
    return WaveFormat{};
}

std::vector<int16_t> Ramp(int nFrom, int nCount)
{
    std::vector<int16_t> v(static_cast<size_t>(nCount));
    for (int i = 0; i < nCount; ++i)
        v[static_cast<size_t>(i)] = static_cast<int16_t>(nFrom + i);
    return v;
}

const uint8_t* Bytes(const std::vector<int16_t>& v)
{
    return reinterpret_cast<const uint8_t*>(v.data());
}


bool WaitFor(const std::function<bool()>& pred)
{
    for (int i = 0; i < 3000; ++i) {
        if (pred())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return pred();
}

} // namespace

// A live source streams in at the write end; what does not fit pushes out
// the oldest waiting sound, never the newest.
TEST(SoundBuffer, StreamedSoundKeepsTheNewest)
{
    struct Case {
        const char* pszName;
        std::vector<int> blocks; // samples per Append, a ramp continuing across blocks
        int nPlayedBetween;      // samples played after the first block
        int nFirstKept;          // the ramp value played next
        int nKept;               // samples waiting at the end
    } kCases[] = {
        {"fits", {100, 100}, 0, 0, 200},
        {"fills the buffer exactly", {300, 100}, 0, 0, 400},
        {"overflow drops the oldest", {300, 200}, 0, 100, 400},
        {"one block larger than the buffer", {500}, 0, 100, 400},
        {"played room is reused", {300, 150}, 50, 50, 400},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszName);
        CNullSoundBuffer buf(Mono8k(), 800, false); // 400 samples
        buf.Play();
        int nNext = 0;
        for (size_t i = 0; i < c.blocks.size(); ++i) {
            const auto pcm = Ramp(nNext, c.blocks[i]);
            nNext += c.blocks[i];
            buf.Append(Bytes(pcm), static_cast<uint32_t>(pcm.size() * 2));
            if (i == 0 && c.nPlayedBetween)
                buf.Advance(static_cast<uint32_t>(c.nPlayedBetween * 2));
        }
        ASSERT_EQ(buf.Pending(), static_cast<uint32_t>(c.nKept * 2));
        const size_t nBefore = buf.Played().size();
        buf.Advance(static_cast<uint32_t>(c.nKept * 2 + 8));
        const auto played = buf.Played();
        ASSERT_EQ(played.size(), nBefore + static_cast<size_t>(c.nKept) + 4);
        // The kept sound is the ramp without a break, then silence.
        for (int i = 0; i < c.nKept; ++i)
            ASSERT_EQ(played[nBefore + static_cast<size_t>(i)], c.nFirstKept + i) << i;
        for (size_t i = nBefore + static_cast<size_t>(c.nKept); i < played.size(); ++i)
            ASSERT_EQ(played[i], 0);
    }
}

// Stereo: dropping never splits a sample frame (the channels would swap).
TEST(SoundBuffer, OverflowDropsWholeFrames)
{
    WaveFormat fmt;
    fmt.nChannels = 2;
    fmt.nBlockAlign = 4;
    fmt.nAvgBytesPerSec = 32000;
    CNullSoundBuffer buf(fmt, 400, false); // 100 frames
    buf.Play();
    std::vector<int16_t> frames;
    for (int i = 0; i < 130; ++i) {
        frames.push_back(static_cast<int16_t>(i));      // left
        frames.push_back(static_cast<int16_t>(-1 - i)); // right
    }
    buf.Append(Bytes(frames), 2 * 2 * 70);
    buf.Append(Bytes(frames) + 2 * 2 * 70, 2 * 2 * 60);
    buf.Advance(400);
    const auto played = buf.Played();
    ASSERT_EQ(played.size(), 200u);
    for (size_t i = 0; i < played.size(); i += 2) {
        EXPECT_GE(played[i], 0) << i;
        EXPECT_EQ(played[i + 1], -1 - played[i]) << i;
    }
    EXPECT_EQ(played[0], 30);
}

// The file output plays in real time into a WAV file that holds exactly
// what was played, readable while it grows and whole after the end.
TEST(SoundFileOutput, WritesWhatItPlays)
{
    CTempDir dir;
    CFileSoundOutput out(dir.File("sound"));
    std::vector<int16_t> tone(4000);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<int16_t>(std::lround(10000 * std::sin(2 * std::numbers::pi * 440 * static_cast<double>(i) / 8000)));
    std::string strPath;
    {
        auto pBuf = out.CreateBuffer(Mono8k(), 16000);
        ASSERT_TRUE(pBuf);
        auto* pNull = dynamic_cast<CNullSoundBuffer*>(pBuf.get());
        ASSERT_TRUE(pNull);
        strPath = pNull->WavPath();
        pBuf->Append(Bytes(tone), static_cast<uint32_t>(tone.size() * 2));
        pBuf->Play();
        ASSERT_TRUE(WaitFor([&] { return pNull->PlayedSoundBytes() >= 2000; }));
        // Part of it is in the file already, with a head that says so.
        std::vector<int16_t> partial;
        int nRate = 0, nChannels = 0;
        ASSERT_TRUE(ReadWavFile(strPath, &partial, &nRate, &nChannels));
        EXPECT_GE(partial.size(), 1000u);
        ASSERT_TRUE(WaitFor([&] { return pNull->PlayedSoundBytes() == 8000; }));
    }
    EXPECT_EQ(strPath.rfind(dir.File("sound") + "/sound-", 0), 0u) << strPath;
    std::vector<int16_t> samples;
    int nRate = 0, nChannels = 0;
    ASSERT_TRUE(ReadWavFile(strPath, &samples, &nRate, &nChannels));
    EXPECT_EQ(nRate, 8000);
    EXPECT_EQ(nChannels, 1);
    ASSERT_GE(samples.size(), tone.size());
    EXPECT_TRUE(std::equal(tone.begin(), tone.end(), samples.begin()));
    for (size_t i = tone.size(); i < samples.size(); ++i)
        ASSERT_EQ(samples[i], 0) << "after the sound only silence, at " << i;
    EXPECT_NEAR(ToneFrequency(tone, 8000), 440.0, 4.4);

    // A second buffer gets a file of its own; a bad folder gives none.
    auto pSecond = out.CreateBuffer(Mono8k(), 1600);
    ASSERT_TRUE(pSecond);
    EXPECT_NE(dynamic_cast<CNullSoundBuffer*>(pSecond.get())->WavPath(), strPath);
    EXPECT_FALSE(ReadWavFile(dir.File("missing.wav"), &samples, &nRate, &nChannels));
}

TEST(SoundSink, Setting)
{
    struct Case {
        const char* pszValue; // null: unset
        ESoundSink eSink;
        const char* pszFolder;
    } kCases[] = {
        {nullptr, ESoundSink::Auto, ""},       {"", ESoundSink::Auto, ""},
        {"null", ESoundSink::Null, ""},        {"qt", ESoundSink::Qt, ""},
        {"file:/tmp/x", ESoundSink::File, "/tmp/x"}, {"file:", ESoundSink::Auto, ""},
        {"speaker", ESoundSink::Auto, ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszValue ? c.pszValue : "(unset)");
        if (c.pszValue)
            setenv("VQ_AUDIO_SINK", c.pszValue, 1);
        else
            unsetenv("VQ_AUDIO_SINK");
        std::string strFolder;
        EXPECT_EQ(SoundSinkSetting(&strFolder), c.eSink);
        EXPECT_EQ(strFolder, c.pszFolder);
    }
    // The program's outputs follow the setting.
    setenv("VQ_AUDIO_SINK", "null", 1);
    auto pNull = OpenSoundOutput();
    EXPECT_TRUE(dynamic_cast<CNullSoundOutput*>(pNull.get()));
    CTempDir dir;
    setenv("VQ_AUDIO_SINK", ("file:" + dir.File("out")).c_str(), 1);
    auto pFile = OpenSoundOutput();
    EXPECT_TRUE(dynamic_cast<CFileSoundOutput*>(pFile.get()));
    unsetenv("VQ_AUDIO_SINK");
}

// Captured sound of any rate, channel count and sample format becomes
// 8 kHz mono at the same pitch and loudness, whatever the block sizes.
TEST(CaptureConverter, TakesAnyFormatTo8kMono)
{
    using S = CCaptureConverter::ESample;
    struct Case {
        const char* pszName;
        int nRate;
        int nChannels;
        S eSample;
    } kCases[] = {
        {"8 kHz mono 16-bit", 8000, 1, S::Int16},    {"48 kHz stereo float", 48000, 2, S::Float},
        {"44.1 kHz mono 16-bit", 44100, 1, S::Int16}, {"16 kHz stereo 32-bit", 16000, 2, S::Int32},
        {"22.05 kHz mono 8-bit", 22050, 1, S::UInt8}, {"4 kHz mono 16-bit", 4000, 1, S::Int16},
    };
    constexpr double kHz = 600, kAmp = 0.3;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszName);
        const int nFrames = c.nRate * 2; // two seconds
        const int nBytes = c.eSample == S::Int16 ? 2 : c.eSample == S::UInt8 ? 1 : 4;
        std::vector<uint8_t> data(static_cast<size_t>(nFrames * c.nChannels * nBytes));
        for (int i = 0; i < nFrames; ++i) {
            // (A phase offset: no sample of the tone is exactly zero.)
            const double f = kAmp * std::sin(2 * std::numbers::pi * kHz * i / c.nRate + 0.1);
            for (int ch = 0; ch < c.nChannels; ++ch) {
                uint8_t* p = data.data() + (static_cast<size_t>(i) * c.nChannels + ch) * nBytes;
                if (c.eSample == S::Int16) {
                    const auto s = static_cast<int16_t>(std::lround(f * 32767));
                    memcpy(p, &s, 2);
                } else if (c.eSample == S::Int32) {
                    const auto s = static_cast<int32_t>(std::lround(f * 2147483647.0));
                    memcpy(p, &s, 4);
                } else if (c.eSample == S::Float) {
                    const auto s = static_cast<float>(f);
                    memcpy(p, &s, 4);
                } else {
                    *p = static_cast<uint8_t>(std::lround(128 + f * 127));
                }
            }
        }
        CCaptureConverter conv(c.nRate, c.nChannels, c.eSample, 8000);
        std::vector<int16_t> out;
        // Odd block sizes: frames are cut across blocks.
        for (size_t nPos = 0, nStep = 777; nPos < data.size(); nPos += nStep)
            conv.Convert(data.data() + nPos, std::min(nStep, data.size() - nPos), &out);
        EXPECT_NEAR(static_cast<double>(out.size()), 16000.0, 2.0);
        EXPECT_NEAR(ToneFrequency(out, 8000), kHz, kHz / 100);
        int nPeak = 0;
        for (int16_t s : out)
            nPeak = std::max(nPeak, std::abs(static_cast<int>(s)));
        // A mean over a period lowers a 600 Hz tone's peak a little at most.
        EXPECT_NEAR(nPeak, kAmp * 32767, kAmp * 32767 * 0.1);
    }
}
