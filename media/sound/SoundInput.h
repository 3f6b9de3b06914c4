// The workstation's sound input (the microphone) for talk and broadcast.
//
// The default input of Qt Multimedia is read on a thread of its own (with
// its own event loop, so any thread may open, read and close the input),
// taken down to mono at the rate asked for, and queued for Read. The queue
// holds at most 200 ms: a reader that falls behind loses the oldest sound
// instead of making the talk lag.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

class QObject;
class QThread;
class QAudioSource;
class CCaptureDevice;

// Takes captured blocks of any rate, channel count and sample format down
// to 16-bit mono at one rate: the channels are averaged, and each output
// sample is the mean of the input samples of its period (which also keeps
// tones above the new rate's half from folding back loudly).
class CCaptureConverter {
public:
    enum class ESample { Int16, Int32, Float, UInt8 };
    CCaptureConverter(int nInRate, int nChannels, ESample eSample, int nOutRate);
    // Converts a block of whole sample frames; a partial frame at its end
    // waits for the next block.
    void Convert(const uint8_t* pData, size_t nLen, std::vector<int16_t>* pOut);
    int BytesPerFrame() const { return m_nFrameBytes; }

private:
    double Sample(const uint8_t* p) const;
    const int m_nChannels;
    const ESample m_eSample;
    const int m_nSampleBytes;
    const int m_nFrameBytes;
    const double m_fStep; // input frames per output sample
    std::vector<uint8_t> m_partial;
    double m_fPos = 0;
    double m_fSum = 0;
    int m_nCount = 0;
};

class CSoundInput {
public:
    // Opens the default input at nRate Hz mono; null when there is none or
    // it cannot be started.
    static std::unique_ptr<CSoundInput> OpenDefault(int nRate);
    ~CSoundInput();
    CSoundInput(const CSoundInput&) = delete;
    CSoundInput& operator=(const CSoundInput&) = delete;

    // Any thread. Fills nSamples samples; silence where nothing waits.
    // Returns the samples of real sound.
    int Read(int16_t* pOut, int nSamples);

    // The capture thread: queues converted sound.
    void Push(const std::vector<int16_t>& pcm);

private:
    explicit CSoundInput(int nRate);
    bool Start();

    const int m_nRate;
    std::mutex m_mtx;
    std::deque<int16_t> m_queue;
    std::unique_ptr<QThread> m_pThread;
    // Live on m_pThread; made and destroyed there.
    QObject* m_pContext = nullptr;
    QAudioSource* m_pSource = nullptr;
    CCaptureDevice* m_pDevice = nullptr;
};
