// Talk and broadcast audio as live video provides them: the one talk-audio
// decoder of the process (m_pAudioCodec), which the device code opens at a
// recorder's talk start and feeds with its packets, and the toolbar's
// broadcast button.
//
// UI thread only.
#pragma once

#include "devices/face/DevFaces.h"
#include "video/CAudioCodec.h"
#include "video/VideoHost.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

class CAudioHost : public CAudioHostFace, public CDevTalkAudioFace {
public:
    ~CAudioHost() override;

    // CAudioHostFace
    void OnBroadcast(CVideoToolbarDlg& bar) override;
    void FreeNvrSpeakCodec() override;

    // CDevTalkAudioFace
    int OpenTalkDecoder(int nCodec, int nRate, int nBits, int nChannels) override;
    int InputTalkAudio(const unsigned char* pData, long nLen) override;
    void FreeTalkDecoder() override { FreeNvrSpeakCodec(); }

    const CAudioCodec* TalkDecoder() const { return m_pAudioCodec.get(); }

    // Ends a running broadcast: the devices' stream slots leave the
    // broadcast state, their talk state returns to 0, the control stops,
    // the main toolbar's flag and picture go off. The toolbar's button and
    // the broadcast page's OK both end it here.
    void StopBroadcast() override;
    bool IsBroadcasting() const override;

private:
    std::unique_ptr<CAudioCodec> m_pAudioCodec;
    // The devices that joined the running broadcast (DevId, DevName).
    std::vector<std::pair<std::string, std::string>> m_vecJoined;
};
