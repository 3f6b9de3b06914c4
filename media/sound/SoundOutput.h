// The sound output behind the talk-audio renderer: a looping buffer of
// 16-bit PCM with a play cursor, as the renderer expects of a sound card.
//
// Three outputs exist: the sound card through Qt Multimedia; a null output
// that "plays" on its own clock (or on a cursor a test moves) and, for
// tests, keeps every sample it played; and a file output, a null output
// that writes what it plays, in real time, to a 16-bit PCM WAV file (one
// file per buffer, "sound-N.wav" in a folder). Which one the program uses
// (talk audio and the live panes' sound alike) is a setting, the
// environment variable VQ_AUDIO_SINK: "qt" the sound card, "null",
// "file:FOLDER"; without it the sound card is used when there is one, else
// the null output.
//
// Unlike a bare looping buffer, the cursor never runs past the written
// data: when everything written has been played the output plays silence
// and waits at the write end, so a dry buffer never replays stale sound.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct WaveFormat {
    int nFormatTag = 1; // PCM
    int nChannels = 1;
    int nSamplesPerSec = 8000; // per channel
    int nBlockAlign = 2;
    int nAvgBytesPerSec = 16000;
    int nBitsPerSample = 16;
};

// One looping buffer. All operations may come from any thread.
class CSoundBuffer {
public:
    CSoundBuffer(const WaveFormat& fmt, uint32_t nSize);
    virtual ~CSoundBuffer() = default;
    CSoundBuffer(const CSoundBuffer&) = delete;
    CSoundBuffer& operator=(const CSoundBuffer&) = delete;

    uint32_t Size() const { return m_nSize; }
    const WaveFormat& Format() const { return m_fmt; }
    uint32_t PlayCursor() const;
    // Moves both the play cursor and the write end; what was waiting is
    // dropped.
    void SetPosition(uint32_t nPos);
    void Play();
    virtual void Stop();
    bool IsPlaying() const;
    int PlayCalls() const { return m_nPlayCalls.load(); }
    // Copies nLen bytes at nPos, wrapping at the end; false when nLen is
    // larger than the buffer.
    bool Write(uint32_t nPos, const uint8_t* pData, uint32_t nLen);
    // Streams nLen bytes in at the write end (a live source's use). When
    // they do not fit the oldest waiting sound goes, so a sink that falls
    // behind never makes live sound lag by more than the buffer.
    void Append(const uint8_t* pData, uint32_t nLen);
    // Bytes written and not yet played.
    uint32_t Pending() const;
    // A live source's jitter: after the buffer ran dry, silence plays until
    // nBytes wait again, so sound resumes in one piece instead of in
    // scraps (0, the default: play whatever waits).
    void SetPrebuffer(uint32_t nBytes);
    void SetGain(double fGain);
    double Gain() const;
    uint64_t BytesWritten() const { return m_nWritten.load(); }

    // Takes nLen bytes out at the play cursor, with the gain applied, into
    // pOut (silence once nothing waits). Returns the bytes of real sound.
    uint32_t Consume(uint8_t* pOut, uint32_t nLen);

private:
    const WaveFormat m_fmt;
    const uint32_t m_nSize;
    mutable std::mutex m_mtx;
    std::vector<uint8_t> m_data;
    uint32_t m_nCursor = 0;
    uint32_t m_nPending = 0;
    uint32_t m_nPrebuffer = 0;
    bool m_bPrimed = false;
    bool m_bPlaying = false;
    double m_fGain = 1.0;
    std::atomic<int> m_nPlayCalls{0};
    std::atomic<uint64_t> m_nWritten{0};
};

// The null output's buffer. With a clock it plays in real time on a thread
// of its own; without one a test moves the cursor with Advance. With bKeep
// it keeps every sample it played; with a file path it writes them to that
// WAV file (whose header is kept up to date after every write, so the file
// can be read while it grows).
class CNullSoundBuffer final : public CSoundBuffer {
public:
    CNullSoundBuffer(const WaveFormat& fmt, uint32_t nSize, bool bClock, bool bKeep = true,
                     const std::string& strWavPath = {});
    ~CNullSoundBuffer() override;
    void Stop() override;
    // Plays nBytes (only while playing).
    void Advance(uint32_t nBytes);
    std::vector<int16_t> Played() const;
    uint64_t PlayedSoundBytes() const { return m_nSound.load(); }
    const std::string& WavPath() const { return m_strWavPath; }

private:
    void Run();
    void WriteWav(const uint8_t* pData, size_t nLen);
    const bool m_bKeep;
    const std::string m_strWavPath;
    FILE* m_pWav = nullptr;
    uint32_t m_nWavData = 0;
    mutable std::mutex m_mtxPlayed;
    std::vector<int16_t> m_played;
    std::atomic<uint64_t> m_nSound{0};
    std::mutex m_mtxRun;
    std::condition_variable m_cv;
    bool m_bQuit = false;
    std::thread m_thread;
};

class CSoundOutput {
public:
    virtual ~CSoundOutput() = default;
    // UI thread. Null when the format cannot be played.
    virtual std::unique_ptr<CSoundBuffer> CreateBuffer(const WaveFormat& fmt, uint32_t nSize) = 0;
};

// The null output. Each buffer it creates is handed to pfnCreated (tests
// keep them to look at what was played); bKeep: its buffers keep what they
// played.
class CNullSoundOutput final : public CSoundOutput {
public:
    explicit CNullSoundOutput(bool bClock, std::function<void(CNullSoundBuffer*)> pfnCreated = {}, bool bKeep = true)
        : m_bClock(bClock), m_bKeep(bKeep), m_pfnCreated(std::move(pfnCreated))
    {
    }
    std::unique_ptr<CSoundBuffer> CreateBuffer(const WaveFormat& fmt, uint32_t nSize) override;

private:
    bool m_bClock;
    bool m_bKeep;
    std::function<void(CNullSoundBuffer*)> m_pfnCreated;
};

// The file output: every buffer plays in real time into its own WAV file,
// FOLDER/sound-N.wav (N counts the process's file buffers from 1). Null
// buffers when the folder cannot be made.
class CFileSoundOutput final : public CSoundOutput {
public:
    explicit CFileSoundOutput(std::string strFolder) : m_strFolder(std::move(strFolder)) {}
    std::unique_ptr<CSoundBuffer> CreateBuffer(const WaveFormat& fmt, uint32_t nSize) override;

private:
    std::string m_strFolder;
};

// Reads a 16-bit PCM WAV file as the file output writes it: its samples
// (channels interleaved) and format; false when it is not one.
bool ReadWavFile(const std::string& strPath, std::vector<int16_t>* pSamples, int* pRate, int* pChannels);

enum class ESoundSink { Auto, Qt, Null, File };
// The sink the setting names (VQ_AUDIO_SINK); pFolder gets a file sink's
// folder.
ESoundSink SoundSinkSetting(std::string* pFolder = nullptr);
// Opens the output of the setting; null when the sound card is asked for
// and there is none.
std::unique_ptr<CSoundOutput> OpenSoundOutput();
// Tests: every later OpenSoundOutput calls this instead (empty restores).
void SetSoundOutputFactory(std::function<std::unique_ptr<CSoundOutput>()> pfn);
