// A recorder's talk audio on loopback: the simulator's tone goes through
// the auxiliary control to the talk-audio decoder and plays on the null
// output at its frequency, while the workstation's tone reaches the device.
#include "devices/conn/CTravikCtrl.h"
#include "sdk/travik/TravikControl.h"
#include "devices/conn/ITravikEvents.h"
#include "foundation/Base64.h"
#include "sdk/travik/TravikProtocol.h"
#include "media/G711.h"
#include "sdk/travik/TalkAudio.h"
#include "support/PumpUntil.h"
#include "support/ToneMeasure.h"
#include "tools/devsim/DevSim.h"
#include "video/CAudioHost.h"
#include "media/sound/SoundOutput.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

namespace {

// Hands the recorder's talk answer and audio to the decoder, as the main
// window's event handler does.
class CTalkEvents final : public ITravikEvents {
public:
    explicit CTalkEvents(CAudioHost& host) : m_host(host) {}
    long OnStatus(long, long lType, const std::string&) override
    {
        bLoggedIn = bLoggedIn || lType == 4;
        nTalkStopped += lType == 8 ? 1 : 0;
        return 0;
    }
    long PTZResponse(long, long, const std::string&) override { return 0; }
    long AUXResponse(long, long, const std::string&) override { return 0; }
    long OnAlarm(long, const _ALARM_INFO*, long) override { return 0; }
    long OnMediaData(long, const unsigned char* p, long n, const unsigned char*, long lKind) override
    {
        if (lKind == 3)
            nInput += m_host.InputTalkAudio(p, n) == 0 ? 1 : 0;
        return 0;
    }
    long MediaParamRecv(long, const std::string& strParam, long lKind) override
    {
        if (lKind == 3 && strParam.find("G711") != std::string::npos)
            nOpen = m_host.OpenTalkDecoder(0, 8000, 16, 1);
        return 0;
    }
    long OnReplayEvent(long, long, long) override { return 0; }
    long OnDownloadPos(long, long) override { return 0; }

    bool bLoggedIn = false;
    int nTalkStopped = 0;
    int nOpen = -100;
    int nInput = 0;

private:
    CAudioHost& m_host;
};

// The largest step between packet numbers (1: none missing).
uint32_t LargestStep(const std::vector<uint32_t>& seqs)
{
    uint32_t n = 0;
    for (size_t i = 1; i < seqs.size(); ++i)
        n = std::max(n, seqs[i] - seqs[i - 1]);
    return n;
}

} // namespace

// Talk both ways with a recorder: the workstation's tone goes out to the
// device as mu-law, the device's tone comes back and plays on the null
// output, each at its own frequency.
TEST(TalkLoop, TonesGoBothWays)
{
    struct Case {
        double fOut;    // the workstation's talk source
        double fDevice; // the recorder's talk audio
    } kCases[] = {{440, 440}, {600, 1000}};
    std::vector<CNullSoundBuffer*> buffers;
    SetSoundOutputFactory(
        [&] { return std::make_unique<CNullSoundOutput>(true, [&](CNullSoundBuffer* p) { buffers.push_back(p); }); });
    SDevSimOptions opt;
    opt.nCameras = 0;
    opt.nRecorders = 1;
    opt.nSearchPort = -1;
    CDevSim sim(opt);
    std::string strError;
    ASSERT_TRUE(sim.Start(&strError)) << strError;
    CAudioHost host;
    CTalkEvents events(host);
    CTravikCtrl ctrl;
    ctrl.Control().SetRetryInterval(100);
    ctrl.Advise(&events);
    const long lId = ctrl.AddDevice(sim.IpAddr(0), sim.XmlPort(0), "admin", "admin");
    ASSERT_TRUE(PumpUntil([&] { return events.bLoggedIn; }));
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.fOut);
        travik::SetTalkSourceFactory([&] { return travik::MakeToneSource(c.fOut); });
        ASSERT_TRUE(sim.SetTalkTone(0, c.fDevice));
        sim.ClearReceivedAudio(0);
        buffers.clear();
        events.nOpen = -100;
        ASSERT_EQ(ctrl.SetSpeak(lId, 1), 0);
        ASSERT_TRUE(PumpUntil([&] { return events.nOpen == 0 && !buffers.empty(); }));
        // Two seconds each way.
        ASSERT_TRUE(PumpUntil([&] { return buffers.back()->PlayedSoundBytes() >= 32000; }, 20000));
        ASSERT_TRUE(PumpUntil([&] { return sim.ReceivedAudioSeqs(0).size() >= 100; }, 20000));
        const int nStopped = events.nTalkStopped;
        ASSERT_EQ(ctrl.SetSpeak(lId, 0), 0);
        const auto played = buffers.back()->Played();
        host.FreeNvrSpeakCodec(); // the buffer goes with the decoder
        // The device's answer to the stop follows every packet sent before it.
        ASSERT_TRUE(PumpUntil([&] { return events.nTalkStopped > nStopped; }));
        EXPECT_NEAR(ToneFrequency(played, 8000), c.fDevice, c.fDevice / 100);
        std::vector<uint32_t> seqs;
        const std::vector<uint8_t> codes = sim.ReceivedAudio(0, &seqs);
        ASSERT_EQ(codes.size(), seqs.size() * 160);
        std::vector<int16_t> pcm(codes.size());
        G711UlawDecode(pcm.data(), codes.data(), static_cast<int>(codes.size()));
        EXPECT_NEAR(ToneFrequency(pcm, 8000), c.fOut, c.fOut / 100);
        EXPECT_EQ(LargestStep(seqs), 1u) << "a packet is missing";
    }
    travik::SetTalkSourceFactory({});
    ctrl.Unadvise(&events);
    SetSoundOutputFactory({});
}

namespace {

// A recorder on loopback in a talk with the workstation: its tone comes
// through the control to the talk decoder and plays on the null output.
struct SRecorderTalk {
    std::vector<CNullSoundBuffer*> buffers;
    std::unique_ptr<CDevSim> pSim;
    std::unique_ptr<CAudioHost> pHost;
    std::unique_ptr<CTalkEvents> pEvents;
    std::unique_ptr<CTravikCtrl> pCtrl;
    long lId = 0;

    // Logs in and starts the talk; true once the recorder's sound plays.
    bool Start()
    {
        SetSoundOutputFactory([this] {
            return std::make_unique<CNullSoundOutput>(true, [this](CNullSoundBuffer* p) { buffers.push_back(p); });
        });
        SDevSimOptions opt;
        opt.nCameras = 0;
        opt.nRecorders = 1;
        opt.nSearchPort = -1;
        pSim = std::make_unique<CDevSim>(opt);
        if (!pSim->Start())
            return false;
        pHost = std::make_unique<CAudioHost>();
        pEvents = std::make_unique<CTalkEvents>(*pHost);
        pCtrl = std::make_unique<CTravikCtrl>();
        pCtrl->Control().SetRetryInterval(100);
        pCtrl->Advise(pEvents.get());
        lId = pCtrl->AddDevice(pSim->IpAddr(0), pSim->XmlPort(0), "admin", "admin");
        return PumpUntil([&] { return pEvents->bLoggedIn; }, 20000) && pCtrl->SetSpeak(lId, 1) == 0 &&
               PumpUntil([&] { return pEvents->nOpen == 0 && !buffers.empty(); }, 20000);
    }
    ~SRecorderTalk()
    {
        if (pCtrl)
            pCtrl->Unadvise(pEvents.get());
        pCtrl.reset();
        pEvents.reset();
        pHost.reset();
        pSim.reset();
        SetSoundOutputFactory({});
    }
};

// A recorder's talk packet: the 20-byte head (packet number, payload size,
// stream type, order key) and the payload, as base64 in its message.
std::string TalkPacketBody(uint16_t nNumber, uint16_t nSizeField, uint8_t nStreamType, const std::string& strPayload,
                           bool bHeader = true)
{
    std::string head(20, '\0');
    head[8] = static_cast<char>(nNumber & 0xFF);
    head[9] = static_cast<char>(nNumber >> 8);
    head[10] = static_cast<char>(nSizeField & 0xFF);
    head[11] = static_cast<char>(nSizeField >> 8);
    head[14] = static_cast<char>(nStreamType);
    return std::string("<MEDIA_DATA") + (bHeader ? " Header=\"AAAAAA==\"" : "") + ">" +
           Base64EncodeText(head + strPayload) + "</MEDIA_DATA>";
}

} // namespace

TEST(TalkLoop, RecorderToneReachesTheNullOutput)
{
    SRecorderTalk talk;
    ASSERT_TRUE(talk.Start());
    // Two seconds of sound played.
    ASSERT_TRUE(PumpUntil([&] { return talk.buffers.back()->PlayedSoundBytes() >= 32000; }, 20000));
    talk.pCtrl->SetSpeak(talk.lId, 0);
    const auto played = talk.buffers.back()->Played();
    std::vector<int16_t> sound;
    for (int16_t s : played)
        if (s != 0 || !sound.empty())
            sound.push_back(s);
    EXPECT_NEAR(ToneFrequency(sound, 8000), 1000.0, 10.0);
    EXPECT_GE(talk.pEvents->nInput, 100);
    // The pane stops the talk: the decoder goes.
    talk.pHost->FreeNvrSpeakCodec();
    EXPECT_EQ(talk.pHost->TalkDecoder(), nullptr);
    EXPECT_EQ(talk.pHost->InputTalkAudio(
                  played.empty() ? nullptr : reinterpret_cast<const unsigned char*>(played.data()), 40),
              -1);
}

// Malformed talk packets from a recorder in the middle of a talk: each is
// refused or played as far as it is whole, and the recorder's tone goes on
// playing after them.
TEST(TalkLoop, MalformedTalkPacketsFromTheRecorderLeaveTheTalkPlaying)
{
    SRecorderTalk talk;
    ASSERT_TRUE(talk.Start());
    ASSERT_TRUE(PumpUntil([&] { return talk.buffers.back()->PlayedSoundBytes() >= 8000; }, 20000));
    std::string strDeep;
    for (int i = 0; i < 10000; ++i)
        strDeep += "<a>";
    const std::string strCodes(160, '\x7F');
    const std::vector<std::string> bodies = {
        "<MEDIA_DATA Header=\"AAAAAA==\">" + Base64EncodeText("short") + "</MEDIA_DATA>", // less than a head
        TalkPacketBody(1, 60000, 1, strCodes),                                             // size beyond the data
        TalkPacketBody(2, 0, 1, strCodes),                                                 // no payload
        TalkPacketBody(3, 160, 0, strCodes),                                               // no stream type
        TalkPacketBody(4, 65535, 1, std::string(65535, '\x11')),                           // the largest there is
        TalkPacketBody(5, 160, 1, strCodes, false),                                        // no Header
        "<MEDIA_DATA Header=\"@@@\">### not base64 ###</MEDIA_DATA>",
        "<MEDIA_DATA>" + strDeep + "</MEDIA_DATA>",
        "",
    };
    std::vector<uint8_t> bytes;
    for (const std::string& strBody : bodies) {
        auto f = travik::EncodeFrame({travik::MSG_MEDIA_DATA, 3, 0, strBody});
        bytes.insert(bytes.end(), f.begin(), f.end());
    }
    ASSERT_TRUE(talk.pSim->SendRawBytes(0, bytes));
    // Two more seconds of the recorder's own packets play after them.
    CNullSoundBuffer* pBuffer = talk.buffers.back();
    const uint64_t nAfter = pBuffer->PlayedSoundBytes();
    const size_t nPlayedBefore = pBuffer->Played().size();
    ASSERT_TRUE(PumpUntil([&] { return pBuffer->PlayedSoundBytes() >= nAfter + 32000; }, 20000));
    talk.pCtrl->SetSpeak(talk.lId, 0);
    const auto played = pBuffer->Played();
    const std::vector<int16_t> tail(played.begin() + static_cast<std::ptrdiff_t>(nPlayedBefore) + 4000, played.end());
    EXPECT_NEAR(ToneFrequency(tail, 8000), 1000.0, 10.0);
    talk.pHost->FreeNvrSpeakCodec();
}
