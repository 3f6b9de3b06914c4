// Talk and broadcast audio on the wire, against the device simulator on
// loopback: a test tone from the control reaches the talking device and
// every broadcast member as G.711 packets in unbroken order, and stopping
// ends it everywhere.
#include "AuxTestSupport.h"

#include "devices/conn/CTravikCtrl.h"
#include "media/G711.h"
#include "sdk/travik/TalkAudio.h"
#include "sdk/travik/TravikControl.h"
#include "tools/devsim/DevSim.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Frequency of mu-law codes from their rising zero crossings.
double ToneOf(const std::vector<uint8_t>& codes)
{
    // The first rising crossing only sets the start and each later one adds a whole period, so the
    // count matches the span from first to last. Crossings at samples 10, 90 and 170 give 2 * 8000
    // / 160 = 100 Hz. Fewer than two periods give 0, which also keeps the division away from a
    // zero span.
    std::vector<int16_t> pcm(codes.size());
    G711UlawDecode(pcm.data(), codes.data(), static_cast<int>(codes.size()));
    int nFirst = -1, nLast = -1, nCount = 0;
    for (size_t i = 1; i < pcm.size(); ++i)
        if (pcm[i - 1] < 0 && pcm[i] >= 0) {
            if (nFirst < 0)
                nFirst = static_cast<int>(i);
            else
                ++nCount;
            nLast = static_cast<int>(i);
        }
    return nCount < 2 ? 0 : nCount * 8000.0 / (nLast - nFirst);
}

// The largest step between packet numbers (1: none missing).
uint32_t LargestStep(const std::vector<uint32_t>& seqs)
{
    // The subtraction is unsigned, so a number lower than the one before it wraps to a huge step
    // and fails a check for 1. Fewer than two packets give 0, which fails it too.
    uint32_t n = 0;
    for (size_t i = 1; i < seqs.size(); ++i)
        n = std::max(n, seqs[i] - seqs[i - 1]);
    return n;
}

// Runs a control against a simulator with three cameras and one recorder. Position i in m_ids
// belongs to simulator device i, and index 3 is the recorder.
class TalkAudioTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The factory is process-wide and has to be in place before a test starts talking.
        // TearDown clears it, so the 600 Hz tone does not carry over into later tests.
        travik::SetTalkSourceFactory([] { return travik::MakeToneSource(600); });
        SDevSimOptions opt;
        opt.nCameras = 3;
        opt.nRecorders = 1;
        opt.nSearchPort = -1;
        m_pSim = std::make_unique<CDevSim>(opt);
        std::string strError;
        ASSERT_TRUE(m_pSim->Start(&strError)) << strError;
        m_pCtrl = std::make_unique<CTravikCtrl>();
        m_pCtrl->Control().SetRetryInterval(100);
        m_pCtrl->Advise(&m_sink);
        for (int i = 0; i < 4; ++i) {
            m_ids.push_back(m_pCtrl->AddDevice(m_pSim->IpAddr(i), m_pSim->XmlPort(i), "admin", "admin"));
            // Each device must report status 4 before the next is added, so a test body starts
            // with all four in that state.
            ASSERT_TRUE(PumpUntil([&] { return m_sink.HasStatus(m_ids.back(), 4); })) << i;
        }
    }
    void TearDown() override
    {
        // TearDown also runs after a failed assertion in SetUp, when the control may not exist
        // yet.
        if (m_pCtrl)
            m_pCtrl->Unadvise(&m_sink);
        // The control goes before the simulator it is connected to. Left to the destructor, m_sink
        // would be destroyed before the control, because it is declared after it.
        m_pCtrl.reset();
        m_pSim.reset();
        travik::SetTalkSourceFactory({});
    }
    bool WaitPackets(int nDev, size_t n)
    {
        return PumpUntil([&] { return m_pSim->ReceivedAudioSeqs(nDev).size() >= n; }, 20000);
    }

    std::unique_ptr<CDevSim> m_pSim;
    std::unique_ptr<CTravikCtrl> m_pCtrl;
    CRecordingSink m_sink;
    std::vector<long> m_ids;
};

} // namespace

TEST_F(TalkAudioTest, ToneReachesTheTalkingDeviceAndEveryBroadcastMember)
{
    ASSERT_EQ(m_pCtrl->SetSpeak(m_ids[0], 1), 0);
    ASSERT_TRUE(WaitPackets(0, 50));
    ASSERT_EQ(m_pCtrl->StartBroadcast(0, 8000, 16, 1), 0);
    for (int i = 1; i < 4; ++i)
        ASSERT_EQ(m_pCtrl->AddBroadcastDevice(m_ids[static_cast<size_t>(i)]), 0);
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(WaitPackets(i, 50)) << i;

    for (int i = 0; i < 4; ++i) {
        std::vector<uint32_t> seqs;
        const auto codes = m_pSim->ReceivedAudio(i, &seqs);
        // One packet carries 160 mu-law bytes, which is 20 ms at 8000 samples a second.
        EXPECT_EQ(codes.size(), seqs.size() * 160) << i;
        EXPECT_NEAR(ToneOf(codes), 600.0, 6.0) << i;
        EXPECT_EQ(LargestStep(seqs), 1u) << "a packet is missing at device " << i;
    }

    // Stopping ends it everywhere: after the devices' answers at most the
    // packet already on its way arrives.
    m_sink.events.clear();
    ASSERT_EQ(m_pCtrl->SetSpeak(m_ids[0], 0), 0);
    ASSERT_EQ(m_pCtrl->StopBroadcast(), 0);
    // The events were cleared before the stop calls, so a status 8 found here cannot be left from
    // earlier.
    for (long lId : m_ids)
        ASSERT_TRUE(PumpUntil([&] { return m_sink.HasStatus(lId, 8); })) << lId;
    std::vector<size_t> after;
    for (int i = 0; i < 4; ++i)
        after.push_back(m_pSim->ReceivedAudioSeqs(i).size());
    // At 20 ms a packet, a stream still running would deliver about 15 more in this time, well
    // over the one allowed below.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (int i = 0; i < 4; ++i)
        EXPECT_LE(m_pSim->ReceivedAudioSeqs(i).size(), after[static_cast<size_t>(i)] + 1) << i;
}

TEST_F(TalkAudioTest, TalkingRecorderSendsItsToneWithTheTalkHead)
{
    ASSERT_TRUE(m_pSim->SetTalkTone(3, 1000));
    // A tone of 0 is refused and must leave the 1000 Hz set above in force, as the frequency check
    // further down shows.
    EXPECT_FALSE(m_pSim->SetTalkTone(3, 0));
    ASSERT_EQ(m_pCtrl->SetSpeak(m_ids[3], 1), 0);
    ASSERT_TRUE(PumpUntil([&] { return m_sink.Of(ITravikEvents::DISPID_OnMediaData, m_ids[3]).size() >= 50; }, 20000));
    ASSERT_EQ(m_pCtrl->SetSpeak(m_ids[3], 0), 0);
    std::vector<uint8_t> codes;
    uint32_t nKey = 0;
    for (const auto& e : m_sink.Of(ITravikEvents::DISPID_OnMediaData, m_ids[3])) {
        EXPECT_EQ(e.lArg1, 3); // talk audio
        // A 20-byte head followed by 160 mu-law codes.
        ASSERT_EQ(e.data.size(), 180u);
        EXPECT_EQ(e.data[10] | (e.data[11] << 8), 160); // payload_size
        EXPECT_EQ(e.data[14], 1); // stream type
        // Little-endian. The top byte is widened first, since shifting it as a signed int could
        // reach the sign bit.
        const uint32_t nThis = e.data[16] | (e.data[17] << 8) | (e.data[18] << 16) | (uint32_t(e.data[19]) << 24);
        EXPECT_EQ(nThis, nKey++); // order keys follow each other
        codes.insert(codes.end(), e.data.begin() + 20, e.data.end());
    }
    EXPECT_NEAR(ToneOf(codes), 1000.0, 10.0);
    // A camera that talks sends nothing back.
    ASSERT_EQ(m_pCtrl->SetSpeak(m_ids[0], 1), 0);
    ASSERT_TRUE(PumpUntil([&] { return m_sink.HasStatus(m_ids[0], 6); }));
    EXPECT_TRUE(m_sink.Of(ITravikEvents::DISPID_OnMediaData, m_ids[0]).empty());
}

TEST(TalkSource, WavFileAndSetting)
{
    // A 16 kHz stereo WAV of 1 kHz is taken to 8 kHz mono.
    std::vector<uint8_t> wav(44 + 16000 * 4);
    // RIFF numbers are stored low byte first: 16000 = 0x3E80 becomes 80 3E 00 00.
    auto put32 = [&](size_t n, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            wav[n + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    };
    memcpy(wav.data(), "RIFF", 4);
    put32(4, static_cast<uint32_t>(wav.size() - 8));
    memcpy(wav.data() + 8, "WAVEfmt ", 8);
    put32(16, 16);
    // The 16-bit header fields get only their low byte, the high one being zero already: PCM, 2
    // channels, 4 bytes a frame, 16 bits a sample.
    wav[20] = 1;
    wav[22] = 2;
    put32(24, 16000);
    put32(28, 64000);
    wav[32] = 4;
    wav[34] = 16;
    memcpy(wav.data() + 36, "data", 4);
    put32(40, 16000 * 4);
    for (int i = 0; i < 16000; ++i) {
        const auto s = static_cast<int16_t>(10000 * std::sin(2 * 3.141592653589793 * 1000 * i / 16000));
        // Both channels hold the same sample, so the tone is the same however they are brought
        // down to one.
        memcpy(wav.data() + 44 + i * 4, &s, 2);
        memcpy(wav.data() + 46 + i * 4, &s, 2);
    }
    const std::string strPath = ::testing::TempDir() + "/talk_tone.wav";
    FILE* f = fopen(strPath.c_str(), "wb");
    ASSERT_TRUE(f);
    fwrite(wav.data(), 1, wav.size(), f);
    fclose(f);
    auto pSrc = travik::MakeWavSource(strPath);
    ASSERT_TRUE(pSrc);
    std::vector<int16_t> pcm(8000);
    // One second at 8 kHz, the length of the whole file. Without the rate conversion a period
    // would still span 16 samples and measure as 8000 / 16 = 500 Hz.
    pSrc->Read(pcm.data(), 8000);
    std::vector<uint8_t> codes(8000);
    G711UlawEncode(codes.data(), pcm.data(), 8000);
    EXPECT_NEAR(ToneOf(codes), 1000.0, 10.0);

    // Not a WAV file, or truncated: no source.
    wav.resize(30);
    // Thirty bytes end inside the format chunk, before any data chunk.
    f = fopen(strPath.c_str(), "wb");
    fwrite(wav.data(), 1, wav.size(), f);
    fclose(f);
    EXPECT_FALSE(travik::MakeWavSource(strPath));
    EXPECT_FALSE(travik::MakeWavSource(strPath + ".missing"));

    setenv("VQ_TALK_SOURCE", "tone:440", 1);
    auto pTone = travik::OpenTalkSource();
    pTone->Read(pcm.data(), 8000);
    G711UlawEncode(codes.data(), pcm.data(), 8000);
    EXPECT_NEAR(ToneOf(codes), 440.0, 4.4);
    unsetenv("VQ_TALK_SOURCE");
}
