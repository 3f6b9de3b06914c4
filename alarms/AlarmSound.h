// The one sound channel of the alarm list. Playing a file replaces what
// plays; Stop silences it. Tests install a sink that records the calls.
//
// UI thread only.
#pragma once

#include <memory>
#include <string>

class IAlarmSoundSink {
public:
    virtual ~IAlarmSoundSink() = default;
    // Plays a WAV file in a loop until Stop or the next Play; a missing
    // file plays nothing.
    virtual void Play(const std::string& strPath) = 0;
    virtual void Stop() = 0;
};

// The program's sink: Qt Multimedia's sound effect player, or, when the
// sound setting (VQ_AUDIO_SINK) names the silent or the file output, that
// output, so the alarm tone lands where the rest of the program's sound
// does.
std::unique_ptr<IAlarmSoundSink> CreateQtAlarmSoundSink();

// Writes the program's own alarm tones (Alarm1.wav to Alarm5.wav) into a
// folder where they are missing. Each is a short mono 16-bit tone pattern.
void WriteAlarmTones(const std::string& strDir);
