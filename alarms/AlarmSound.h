// The one sound channel of the alarm list. Playing a file replaces what
// plays; Stop silences it. The program plays through Qt Multimedia; tests
// install a sink that records the calls.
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

// Qt Multimedia's sound effect player.
std::unique_ptr<IAlarmSoundSink> CreateQtAlarmSoundSink();

// Writes the program's own alarm tones (Alarm1.wav to Alarm5.wav) into a
// folder where they are missing. Each is a short mono 16-bit tone pattern.
void WriteAlarmTones(const std::string& strDir);
