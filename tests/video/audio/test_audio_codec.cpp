// Talk audio: G.711 expansion, the looping renderer over the null output
// with a cursor the test moves, and the decoder's queue, prebuffering and
// pacing, pass by pass; then a tone through the running decoder thread.
#include "media/G711.h"
#include "support/PumpUntil.h"
#include "video/AudioRenderer.h"
#include "video/CAudioCodec.h"
#include "media/sound/SoundOutput.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <thread>
#include <vector>

namespace {

// Every buffer the null output makes, for the test to move and read.
class NullOutputFixture : public ::testing::Test {
protected:
    // The factory lambda captures this fixture, and the callback records a plain pointer to each
    // buffer made. m_bClock is read when the factory runs, so a test that wants another value has
    // to set it before a renderer or decoder asks for output.
    void SetUp() override
    {
        SetSoundOutputFactory([this] {
            return std::make_unique<CNullSoundOutput>(m_bClock, [this](CNullSoundBuffer* p) { m_buffers.push_back(p); });
        });
    }
    // An empty function replaces the factory, since the lambda set in SetUp captured this and must
    // not be called once the fixture is gone.
    void TearDown() override { SetSoundOutputFactory({}); }
    // The pointer is not owned here, so it may be used only while the buffer's owner lives. With
    // several decoders open it is the newest one's buffer.
    CNullSoundBuffer* Last() const { return m_buffers.empty() ? nullptr : m_buffers.back(); }

    bool m_bClock = false;
    std::vector<CNullSoundBuffer*> m_buffers;
};

// Builds a packet as InputData expects it: a zeroed head, then the payload. Byte 8 holds the key's
// low byte, bytes 10 and 11 the payload size with the low byte first, byte 14 the stream type, and
// bytes 16 to 19 the whole key, low byte first. A payload of 1361 (0x551) bytes gives 0x51 and
// 0x05.
std::vector<uint8_t> Packet(uint32_t nKey, const std::vector<uint8_t>& payload, uint8_t nStreamType = 1)
{
    std::vector<uint8_t> p(CAudioCodec::PACKET_HEAD + payload.size(), 0);
    p[8] = static_cast<uint8_t>(nKey);
    p[10] = static_cast<uint8_t>(payload.size());
    p[11] = static_cast<uint8_t>(payload.size() >> 8);
    p[14] = nStreamType;
    for (int i = 0; i < 4; ++i)
        p[16 + i] = static_cast<uint8_t>(nKey >> (8 * i));
    // An empty vector's data() may be null, and memcpy must not be given a null pointer even for
    // zero bytes.
    if (!payload.empty())
        memcpy(p.data() + CAudioCodec::PACKET_HEAD, payload.data(), payload.size());
    return p;
}

// 160 codes (20 ms at 8000 Hz) that all expand to one value.
std::vector<uint8_t> Codes(uint8_t nCode, size_t n = 160)
{
    // Each code becomes one 16-bit sample, so the default 160 codes make 320 bytes of output; the
    // byte counts in the decoder tests build on that. Code 0x80 gives 32124 and 0x00 gives -32124.
    return std::vector<uint8_t>(n, nCode);
}

int Input(CAudioCodec& dec, const std::vector<uint8_t>& p)
{
    return dec.InputData(p.data(), static_cast<int32_t>(p.size()));
}

// Frequency from the rising zero crossings of the sound part of pcm.
double Frequency(const std::vector<int16_t>& pcm, int nRate)
{
    // The first crossing only starts the measurement, and each later one closes a period.
    // Crossings at samples 8, 16 and 24 at 8000 Hz give nCount 2 over 16 samples: 2 * 8000 / 16 =
    // 1000 Hz.
    int nFirst = -1, nLast = -1, nCount = 0;
    for (size_t i = 1; i < pcm.size(); ++i) {
        if (pcm[i - 1] < 0 && pcm[i] >= 0) {
            if (nFirst < 0)
                nFirst = static_cast<int>(i);
            else
                ++nCount;
            nLast = static_cast<int>(i);
        }
    }
    // Fewer than two whole periods count as no tone. This also keeps the division below from a
    // zero distance when there was one crossing or none.
    if (nCount < 2)
        return 0;
    return nCount * static_cast<double>(nRate) / (nLast - nFirst);
}

} // namespace

TEST(G711, ExpansionAndRoundTrip)
{
    // The ends of both signs, both zeros and the smallest steps. The top bit set means a positive
    // sample, so 0x00 is the most negative value and 0x80 the most positive.
    const std::vector<std::pair<uint8_t, int16_t>> table = {{0x00, -32124}, {0x80, 32124}, {0x7F, 0}, {0xFF, 0},
                                                             {0x7E, -8}, {0xFE, 8}};
    for (const auto& [code, sample] : table)
        EXPECT_EQ(G711UlawExpand(code), sample) << int(code);
    for (int c = 0; c < 256; ++c) {
        if (c == 0x7F) // -0 and +0 both come back as +0
            continue;
        EXPECT_EQ(G711UlawCompress(G711UlawExpand(static_cast<uint8_t>(c))), c) << c;
    }
    // Samples beyond the largest expandable value of 32124 are clipped to the outermost code of
    // their sign instead of wrapping round.
    EXPECT_EQ(G711UlawCompress(32767), 0x80);
    EXPECT_EQ(G711UlawCompress(-32768), 0x00);
    const uint8_t codes[3] = {0x00, 0xFF, 0x80};
    int16_t out[3];
    // The return value counts bytes of PCM, not samples: three codes make three 16-bit samples, 6
    // bytes.
    EXPECT_EQ(G711UlawDecode(out, codes, 3), 6);
    EXPECT_EQ(out[0], -32124);
    EXPECT_EQ(out[2], 32124);
}

using RendererTest = NullOutputFixture;

TEST_F(RendererTest, WritesWrapQueueAndRoom)
{
    AudioRenderer r;
    // Before Init there is no buffer to ask, so both calls answer -1. That differs from 0, which
    // means a buffer with nothing queued.
    EXPECT_EQ(r.GetQueuedBytes(), -1);
    EXPECT_EQ(r.Reset(), -1);
    ASSERT_TRUE(r.Init());
    auto pBuf = r.AllocDSoundBuffer(CAudioCodec::OutputFormat(8000, 16, 1), 10240);
    ASSERT_TRUE(pBuf);
    CNullSoundBuffer* pNull = Last();

    // Longer than the buffer: refused, nothing touched, play not started.
    std::vector<uint8_t> big(10241, 1);
    EXPECT_FALSE(r.Write(pBuf.get(), big.data(), 10241));
    EXPECT_EQ(pNull->BytesWritten(), 0u);
    EXPECT_FALSE(pNull->IsPlaying());

    // First write starts looping play at 0; queued = block length.
    std::vector<uint8_t> block(10001);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<uint8_t>(i);
    EXPECT_TRUE(r.Write(pBuf.get(), block.data(), 10001));
    EXPECT_EQ(pNull->PlayCalls(), 1);
    EXPECT_EQ(r.GetQueuedBytes(), 10001);
    EXPECT_EQ(r.HasRoom(), 0);

    // Room by queued bytes: 2047 room, 2048 full, 0 nothing queued.
    pNull->Advance(7954);
    // 10001 bytes written less 7954 played leaves 2047, one below the limit. The single byte
    // written next reaches 2048, and HasRoom turns from 1 to 0.
    EXPECT_EQ(r.GetQueuedBytes(), 2047);
    EXPECT_EQ(r.HasRoom(), 1);
    r.Write(pBuf.get(), block.data(), 1);
    EXPECT_EQ(r.GetQueuedBytes(), 2048);
    EXPECT_EQ(r.HasRoom(), 0);
    pNull->Advance(2048);
    EXPECT_EQ(r.GetQueuedBytes(), 0);
    EXPECT_EQ(r.HasRoom(), -1);
    // 10001 + 1 bytes were written from position 0, so 238 bytes are left before the end of the
    // 10240-byte buffer. The block below needs that remainder to be split.
    EXPECT_EQ(r.WritePos(), 10002u);

    // A block past the end is split: the rest goes to the start.
    std::vector<uint8_t> wrap(400);
    for (size_t i = 0; i < wrap.size(); ++i)
        wrap[i] = static_cast<uint8_t>(200 - i / 2);
    EXPECT_TRUE(r.Write(pBuf.get(), wrap.data(), 400));
    // 238 of the 400 bytes fill the buffer up to its end and the other 162 go to the start, which
    // is where the next write continues.
    EXPECT_EQ(r.WritePos(), 162u);
    const size_t nBefore = pNull->Played().size();
    pNull->Advance(400);
    const auto played = pNull->Played();
    ASSERT_EQ(played.size(), nBefore + 200);
    // Played() holds 16-bit samples, so 400 bytes are 200 entries. They are copied back to bytes
    // to compare both halves of the split block, in order, with what was written.
    std::vector<uint8_t> back(400);
    memcpy(back.data(), played.data() + nBefore, 400);
    EXPECT_EQ(back, wrap);

    // Reset of a dry buffer starts at 0 again; play is never started twice.
    EXPECT_EQ(r.Reset(), 0);
    EXPECT_EQ(r.WritePos(), 0u);
    EXPECT_TRUE(r.Write(pBuf.get(), block.data(), 320));
    EXPECT_EQ(pNull->PlayCalls(), 1);
    EXPECT_EQ(r.GetQueuedBytes(), 320);
}

TEST_F(RendererTest, DryBufferPlaysSilenceNotStaleSound)
{
    AudioRenderer r;
    ASSERT_TRUE(r.Init());
    auto pBuf = r.AllocDSoundBuffer(CAudioCodec::OutputFormat(8000, 16, 1), 10240);
    std::vector<uint8_t> block(640, 0x40);
    r.Write(pBuf.get(), block.data(), 640);
    // The cursor goes past the 640 bytes of sound and then twice round the whole 10240-byte
    // buffer. Had the played bytes been left in place, the looping buffer would repeat them on
    // each round.
    Last()->Advance(640 + 20480);
    const auto played = Last()->Played();
    ASSERT_EQ(played.size(), (640u + 20480u) / 2);
    // Sample 320 is the first one after the sound (640 / 2); from there on each sample has to be
    // 0.
    for (size_t i = 320; i < played.size(); ++i)
        ASSERT_EQ(played[i], 0) << i;
    EXPECT_EQ(Last()->PlayedSoundBytes(), 640u);
}

TEST_F(RendererTest, VolumeBecomesGain)
{
    AudioRenderer r;
    ASSERT_TRUE(r.Init());
    auto pBuf = r.AllocDSoundBuffer(CAudioCodec::OutputFormat(8000, 16, 1), 10240);
    struct Case {
        int nVolume, nAttenuation;
        double fGain;
    };
    // The attenuation is in hundredths of a decibel, and the gain is 10 to the power of
    // attenuation / 2000: -700 gives 10^-0.35 = 0.4467. Volume 0 still leaves a tiny gain rather
    // than exactly zero. The tolerance is a thousandth of each gain.
    for (const Case c : {Case{100, -70, 0.9226}, Case{50, -700, 0.4467}, Case{0, -7000, 0.000316}}) {
        r.SetVolume(pBuf.get(), c.nVolume);
        EXPECT_EQ(r.LastAttenuation(), c.nAttenuation) << c.nVolume;
        EXPECT_NEAR(pBuf->Gain(), c.fGain, c.fGain * 1e-3) << c.nVolume;
    }
    // The gain is applied to what plays.
    r.SetVolume(pBuf.get(), 50);
    const int16_t s[2] = {10000, -10000};
    r.Write(pBuf.get(), reinterpret_cast<const uint8_t*>(s), 4);
    Last()->Advance(4);
    EXPECT_EQ(Last()->Played(), (std::vector<int16_t>{4467, -4467}));
}

TEST(AudioCodecFormat, RateIsPerChannelAndBufferByType)
{
    struct Case {
        int nRate, nBits, nChannels, nPerSec, nAlign, nAvg;
    };
    // The block size is channels times bytes per sample, and the byte rate is that times the
    // sample rate. Two channels at 8000 Hz keep 8000 samples per second but use 4-byte blocks,
    // 32000 bytes per second.
    for (const Case c : {Case{8000, 16, 1, 8000, 2, 16000}, Case{8000, 16, 2, 8000, 4, 32000},
                         Case{48000, 16, 2, 48000, 4, 192000}}) {
        const WaveFormat f = CAudioCodec::OutputFormat(c.nRate, c.nBits, c.nChannels);
        EXPECT_EQ(f.nSamplesPerSec, c.nPerSec);
        EXPECT_EQ(f.nBlockAlign, c.nAlign);
        EXPECT_EQ(f.nAvgBytesPerSec, c.nAvg);
    }
    EXPECT_EQ(CAudioCodec::BufferSizeOf(0), 10240);
    EXPECT_EQ(CAudioCodec::BufferSizeOf(1), 20480);
    EXPECT_EQ(CAudioCodec::BufferSizeOf(2), 0);
    CAudioCodec never;
    // A decoder that was never opened can be closed without an error, but it refuses a well-formed
    // packet with -1.
    EXPECT_EQ(never.CloseDec(), 0);
    const auto p = Packet(1, Codes(0x80));
    EXPECT_EQ(Input(never, p), -1);
}

class AudioCodecTest : public NullOutputFixture {
protected:
    // Manual decoding is switched on before OpenDec, so the test itself runs the passes through
    // DecodePass and gives each one its time. The outcomes then do not depend on a thread's
    // timing.
    void Open(int nType = 0)
    {
        m_dec.m_nAudioType = nType;
        m_dec.SetManualDecode(true);
        ASSERT_EQ(m_dec.OpenDec(), 0);
    }
    // Plays out everything written so far.
    void Drain() { Last()->Advance(static_cast<uint32_t>(m_dec.Renderer()->GetQueuedBytes())); }

    CAudioCodec m_dec;
    // The time in milliseconds handed to DecodePass. It moves only when a test adds to it.
    uint64_t m_nNow = 1000;
};

TEST_F(AudioCodecTest, PrebuffersTenThenPlaysInKeyOrder)
{
    Open();
    EXPECT_EQ(Last()->Size(), 10240u);
    EXPECT_EQ(m_dec.DecodePass(m_nNow), CAudioCodec::EPass::Prebuffer);
    // Keys 7, 3, 5 first, then six more: nine gather, nothing plays.
    for (uint32_t k : {7u, 3u, 5u, 10u, 11u, 12u, 13u, 14u, 15u})
        ASSERT_EQ(Input(m_dec, Packet(k, Codes(0x80))), 0);
    EXPECT_EQ(m_dec.DecodePass(m_nNow), CAudioCodec::EPass::Prebuffer);
    EXPECT_EQ(Last()->BytesWritten(), 0u);
    // While packets gather, the output is held at the attenuation of volume 0. It rises to -70
    // once playing starts.
    EXPECT_EQ(m_dec.Renderer()->LastAttenuation(), -7000);
    ASSERT_EQ(Input(m_dec, Packet(16, Codes(0x80))), 0);
    std::vector<uint32_t> order;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(m_dec.DecodePass(m_nNow), CAudioCodec::EPass::Played);
        order.push_back(m_dec.LastKey());
    }
    EXPECT_EQ(order, (std::vector<uint32_t>{3, 5, 7}));
    EXPECT_EQ(m_dec.Renderer()->LastAttenuation(), -70);
    // Three packets of 160 codes were written, each 320 bytes of 16-bit sound.
    EXPECT_EQ(Last()->BytesWritten(), 960u);
    Last()->Advance(4);
    EXPECT_EQ(Last()->Played()[0], static_cast<int16_t>(32124 * AudioRenderer::GainOf(-70) + 0.5));

    // Played until the sound buffer is full (2048 bytes waiting or more).
    while (m_dec.DecodePass(m_nNow) == CAudioCodec::EPass::Played) {
    }
    // 956 bytes were still waiting after the three packets and the 4 bytes played. Four more
    // packets raise that to 1276, 1596, 1916 and 2236, and at 2236 there is no room. Seven of the
    // ten packets are written by now and three stay queued.
    EXPECT_EQ(m_dec.DecodePass(m_nNow), CAudioCodec::EPass::Full);
    // Drained and emptied: back to prebuffering, nine more play nothing.
    for (int i = 0; i < 20 && m_dec.QueuedPackets() > 0; ++i) {
        // The loop is limited to 20 rounds, so a decoder that stops taking packets fails the
        // assertion after it instead of hanging the test.
        Drain();
        // Each pass moves the time on by 200 ms. A dry buffer with fewer than eight packets queued
        // waits 125 ms, so smaller steps could end the loop with Waiting.
        while (m_dec.DecodePass(m_nNow += 200) == CAudioCodec::EPass::Played) {
        }
    }
    ASSERT_EQ(m_dec.QueuedPackets(), 0u);
    Drain();
    EXPECT_EQ(m_dec.DecodePass(m_nNow), CAudioCodec::EPass::Prebuffer);
    const uint64_t nWritten = Last()->BytesWritten();
    for (uint32_t k = 100; k < 109; ++k)
        Input(m_dec, Packet(k, Codes(0x80)));
    EXPECT_EQ(m_dec.DecodePass(m_nNow), CAudioCodec::EPass::Prebuffer);
    EXPECT_EQ(Last()->BytesWritten(), nWritten);
    Input(m_dec, Packet(109, Codes(0x80)));
    EXPECT_EQ(m_dec.DecodePass(m_nNow), CAudioCodec::EPass::Played);
}

TEST_F(AudioCodecTest, ReplacementAndPayloadLimits)
{
    Open();
    // The same key replaces the queued packet.
    Input(m_dec, Packet(1, Codes(0x00)));
    // The two codes expand to opposite signs, so the sign of the first played sample shows which
    // of the packets survived.
    Input(m_dec, Packet(1, Codes(0x80)));
    EXPECT_EQ(m_dec.QueuedPackets(), 1u);
    // 1,361 codes are dropped, 1,360 play.
    Input(m_dec, Packet(2, Codes(0x80, 1361)));
    // Stream type 0 is not played.
    Input(m_dec, Packet(3, Codes(0x80), 0));
    Input(m_dec, Packet(4, Codes(0x80, 1360)));
    for (uint32_t k = 5; k < 10; ++k)
        Input(m_dec, Packet(k, Codes(0x80)));
    // The overlong packet and the one of stream type 0 are queued like the others and count
    // towards the ten. They are sorted out only when a pass reaches them.
    ASSERT_EQ(m_dec.QueuedPackets(), 9u);
    Input(m_dec, Packet(10, Codes(0x80)));
    using P = CAudioCodec::EPass;
    // Passes take keys 1, 2, 3 and 4 in turn. A dropped packet uses up a whole pass and writes
    // nothing, so the byte count below is 160 * 2 plus 1360 * 2.
    std::vector<P> passes;
    for (int i = 0; i < 4; ++i)
        passes.push_back(m_dec.DecodePass(m_nNow));
    EXPECT_EQ(passes, (std::vector<P>{P::Played, P::Dropped, P::Dropped, P::Played}));
    EXPECT_EQ(Last()->BytesWritten(), 320u + 2720u);
    Last()->Advance(2);
    EXPECT_GT(Last()->Played()[0], 0); // the replacing packet's sound
}

TEST_F(AudioCodecTest, RefusesBrokenPacketsAndAacAndBoundsTheQueue)
{
    Open();
    // The head is 20 bytes long, so 19 bytes cannot hold one.
    auto tooShort = Packet(1, {});
    tooShort.resize(19);
    auto past = Packet(2, Codes(0x80, 100));
    past[10] = 101; // payload_size one past the end
    auto tooLong = Packet(3, Codes(0x80, 1581));
    struct Case {
        const char* pszWhat;
        std::vector<uint8_t> p;
    };
    for (const Case& c : {Case{"19 bytes", tooShort}, Case{"payload past the end", past}, Case{"1601 bytes", tooLong}})
        EXPECT_EQ(Input(m_dec, c.p), -1) << c.pszWhat;
    EXPECT_EQ(m_dec.InputData(nullptr, 40), -1);
    EXPECT_EQ(m_dec.QueuedPackets(), 0u);
    // 1580 payload bytes and the 20-byte head make 1600, the longest packet taken; the 1601-byte
    // one above was refused.
    EXPECT_EQ(Input(m_dec, Packet(4, Codes(0x80, 1580))), 0);

    for (uint32_t k = 10; k < 10 + 300; ++k)
        Input(m_dec, Packet(k, Codes(0x80)));
    // With key 4 from above, 301 packets went in. The queue stays at its limit by discarding the
    // lowest keys, so what is left are the last MAX_QUEUE keys up to 309.
    EXPECT_EQ(m_dec.QueuedPackets(), CAudioCodec::MAX_QUEUE);
    EXPECT_EQ(m_dec.DecodePass(m_nNow), CAudioCodec::EPass::Played);
    EXPECT_EQ(m_dec.LastKey(), 10u + 300u - CAudioCodec::MAX_QUEUE); // the oldest went

    CAudioCodec aac;
    aac.m_nAudioType = 1;
    aac.SetManualDecode(true);
    // Opening for type 1 succeeds and makes the larger buffer, yet each packet given to it is
    // refused and a pass reports Idle.
    ASSERT_EQ(aac.OpenDec(), 0);
    EXPECT_EQ(Last()->Size(), 20480u);
    EXPECT_EQ(Input(aac, Packet(1, Codes(0x80))), -1);
    EXPECT_EQ(aac.QueuedPackets(), 0u);
    EXPECT_EQ(aac.DecodePass(m_nNow), CAudioCodec::EPass::Idle);
}

TEST_F(AudioCodecTest, DryBufferWaits125MsOrEightPackets)
{
    Open();
    for (uint32_t k = 0; k < 10; ++k)
        Input(m_dec, Packet(k, Codes(0x80)));
    // Five packets are played and five stay queued. At 1600 bytes the buffer is still below the
    // 2048-byte limit, so none of these passes can report Full.
    while (m_dec.QueuedPackets() > 5)
        ASSERT_EQ(m_dec.DecodePass(m_nNow), CAudioCodec::EPass::Played);
    Drain();
    using P = CAudioCodec::EPass;
    // The wait is counted from the last pass that played, at m_nNow: 124 ms is still too early and
    // 125 ms is enough.
    EXPECT_EQ(m_dec.DecodePass(m_nNow + 124), P::Waiting);
    EXPECT_EQ(m_dec.DecodePass(m_nNow + 125), P::Played);
    Drain();
    const uint64_t nAt = m_nNow + 125;
    EXPECT_EQ(m_dec.DecodePass(nAt + 10), P::Waiting);
    for (uint32_t k = 20; k < 24; ++k)
        Input(m_dec, Packet(k, Codes(0x80)));
    EXPECT_EQ(m_dec.QueuedPackets(), 8u);
    // The time is the same as in the pass that waited. Only the queue has grown, from four packets
    // to eight, and that alone ends the wait.
    EXPECT_EQ(m_dec.DecodePass(nAt + 10), P::Played);
}

TEST_F(AudioCodecTest, ToneThroughTheDecoderThread)
{
    // Set before OpenDec, because the factory passes the flag on when the output is made. This
    // test never moves the cursor itself.
    m_bClock = true;
    ASSERT_EQ(m_dec.OpenDec(), 0);
    // Two seconds of 1 kHz in 20 ms packets, sent as a device sends them.
    const int nRate = 8000;
    uint32_t nKey = 0;
    int nSample = 0;
    const auto tStart = std::chrono::steady_clock::now();
    for (int nPack = 0; nPack < 100; ++nPack) {
        std::vector<int16_t> pcm(160);
        for (auto& s : pcm) {
            s = static_cast<int16_t>(12000 * std::sin(2 * std::numbers::pi * 1000 * nSample / nRate));
            ++nSample;
        }
        std::vector<uint8_t> codes(160);
        G711UlawEncode(codes.data(), pcm.data(), 160);
        ASSERT_EQ(Input(m_dec, Packet(nKey++, codes)), 0);
        // Each packet has a fixed time counted from the start, so a late wake-up does not add to
        // the delay of the packets after it.
        std::this_thread::sleep_until(tStart + std::chrono::milliseconds(20 * (nPack + 1)));
    }
    ASSERT_TRUE(PumpUntil([&] { return m_dec.QueuedPackets() == 0 && Last()->PlayedSoundBytes() == Last()->BytesWritten(); },
                          10000));
    const auto played = Last()->Played();
    // Silence ahead of the tone is cut off, while zeros inside it are kept, because removing them
    // would shorten the periods and raise the measured frequency.
    std::vector<int16_t> sound;
    for (int16_t s : played)
        if (s != 0 || !sound.empty())
            sound.push_back(s);
    ASSERT_GT(sound.size(), 8000u);
    EXPECT_NEAR(Frequency(sound, nRate), 1000.0, 10.0);
    // At least 90 of the 100 packets must have been heard, at 320 bytes each; a few lost ones are
    // tolerated.
    EXPECT_GE(Last()->PlayedSoundBytes(), 90u * 320u);
    EXPECT_EQ(m_dec.CloseDec(), 0);
    EXPECT_FALSE(m_dec.IsOpen());
}
