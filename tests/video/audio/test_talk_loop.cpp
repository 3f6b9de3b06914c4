// A recorder's talk audio on loopback: the simulator's 1 kHz tone goes
// through the auxiliary control to the talk-audio decoder and plays on
// the null output at 1 kHz.
#include "devices/CTravikCtrl.h"
#include "sdk/travik/TravikControl.h"
#include "devices/ITravikEvents.h"
#include "support/PumpUntil.h"
#include "tools/devsim/DevSim.h"
#include "video/CAudioHost.h"
#include "video/SoundOutput.h"

#include <gtest/gtest.h>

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
    int nOpen = -100;
    int nInput = 0;

private:
    CAudioHost& m_host;
};

double Frequency(const std::vector<int16_t>& pcm)
{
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

} // namespace

TEST(TalkLoop, RecorderToneReachesTheNullOutput)
{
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
    {
        CAudioHost host;
        CTalkEvents events(host);
        CTravikCtrl ctrl;
        ctrl.Control().SetRetryInterval(100);
        ctrl.Advise(&events);
        const long lId = ctrl.AddDevice(sim.IpAddr(0), sim.XmlPort(0), "admin", "admin");
        ASSERT_TRUE(PumpUntil([&] { return events.bLoggedIn; }, 10000));
        ASSERT_EQ(ctrl.SetSpeak(lId, 1), 0);
        ASSERT_TRUE(PumpUntil([&] { return events.nOpen == 0 && !buffers.empty(); }, 10000));
        // Two seconds of sound played.
        ASSERT_TRUE(PumpUntil([&] { return buffers.back()->PlayedSoundBytes() >= 32000; }, 20000));
        ctrl.SetSpeak(lId, 0);
        const auto played = buffers.back()->Played();
        std::vector<int16_t> sound;
        for (int16_t s : played)
            if (s != 0 || !sound.empty())
                sound.push_back(s);
        EXPECT_NEAR(Frequency(sound), 1000.0, 10.0);
        EXPECT_GE(events.nInput, 100);
        // The pane stops the talk: the decoder goes.
        host.FreeNvrSpeakCodec();
        EXPECT_EQ(host.TalkDecoder(), nullptr);
        EXPECT_EQ(host.InputTalkAudio(played.empty() ? nullptr : reinterpret_cast<const unsigned char*>(played.data()), 40),
                  -1);
        ctrl.Unadvise(&events);
    }
    SetSoundOutputFactory({});
}
