// The workstation's side of talk and broadcast audio: where the sound comes
// from, and the packets that carry it to the devices.
//
// Sound is taken at 8000 Hz mono in blocks of 20 ms (160 samples), encoded
// G.711 mu-law and sent as AUDIO_DATA_MESSAGE frames (README.md).
//
// The source is a setting, VQ_TALK_SOURCE: "mic" (the sound input, which
// the program installs with SetMicSourceFactory), "tone:HZ" (a sine tone),
// "wav:PATH" (a 16-bit PCM WAV file, played in a loop), "silence". Without
// the setting the sound input is used when the program installed one, else
// silence.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace travik {

inline constexpr const char* MSG_AUDIO_DATA = "AUDIO_DATA_MESSAGE";
inline constexpr int TALK_RATE = 8000;
inline constexpr int TALK_BLOCK = 160; // samples in one 20 ms packet

class IAudioSource {
public:
    virtual ~IAudioSource() = default;
    // Fills nSamples samples of 8000 Hz mono; silence where there is none.
    virtual void Read(int16_t* pOut, int nSamples) = 0;
};

std::unique_ptr<IAudioSource> MakeToneSource(double fHz, double fAmplitude = 12000);
// Null when the file is not a 16-bit PCM WAV file; other rates are taken
// to 8000 Hz by picking the nearest sample, channels are mixed down.
std::unique_ptr<IAudioSource> MakeWavSource(const std::string& strPath);
std::unique_ptr<IAudioSource> MakeSilenceSource();

// The program's sound input (empty: none).
void SetMicSourceFactory(std::function<std::unique_ptr<IAudioSource>()> fn);
// Tests: the source every later OpenTalkSource gives (empty: the setting).
void SetTalkSourceFactory(std::function<std::unique_ptr<IAudioSource>()> fn);
// The source the setting names; never null (silence at worst).
std::unique_ptr<IAudioSource> OpenTalkSource();

// One packet's body: <AUDIO_DATA Seq="n">base64 of the mu-law codes</AUDIO_DATA>.
std::string BuildAudioBody(uint32_t nSeq, const std::vector<uint8_t>& codes);
// False when the body does not hold a packet.
bool ParseAudioBody(const std::string& strBody, uint32_t* pSeq, std::vector<uint8_t>* pCodes);

} // namespace travik
