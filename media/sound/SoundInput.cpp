/*
 * Captures the default microphone and hands it out as 16-bit mono at the rate the caller chose. On
 * the capture thread Qt writes raw blocks into CCaptureDevice, which runs them through
 * CCaptureConverter and passes the result to CSoundInput::Push; Read takes samples from the same
 * queue on the caller's thread. The queue is what the two sides share, under m_mtx. Start creates
 * the Qt source and device on the capture thread, and the destructor takes them down there before
 * that thread ends.
 */
#include "media/sound/SoundInput.h"

#include "foundation/Log.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QIODevice>
#include <QMediaDevices>
#include <QMetaObject>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstring>

// m_fStep is 6.0 for 48000 to 8000 Hz and 0.5 for 8000 to 16000 Hz. m_nFrameBytes is computed from
// two other members, so those must stay declared before it.
CCaptureConverter::CCaptureConverter(int nInRate, int nChannels, ESample eSample, int nOutRate)
    : m_nChannels(std::max(nChannels, 1)), m_eSample(eSample),
      m_nSampleBytes(eSample == ESample::Int16 ? 2 : eSample == ESample::UInt8 ? 1 : 4),
      m_nFrameBytes(m_nSampleBytes * m_nChannels),
      m_fStep(nOutRate > 0 && nInRate > 0 ? static_cast<double>(nInRate) / nOutRate : 1.0)
{
}

// Brings each format to the 16-bit range: Int32 0x40000000 gives 16384, UInt8 255 gives 32512. The
// bytes are copied out because p need not be aligned.
double CCaptureConverter::Sample(const uint8_t* p) const
{
    switch (m_eSample) {
    case ESample::Int16: {
        int16_t s;
        memcpy(&s, p, 2);
        return s;
    }
    case ESample::Int32: {
        int32_t s;
        memcpy(&s, p, 4);
        return s / 65536.0;
    }
    case ESample::Float: {
        float f;
        memcpy(&f, p, 4);
        // One NaN or infinity would spoil the mean of its whole period, so it counts as silence.
        return std::isfinite(f) ? static_cast<double>(f) * 32767.0 : 0.0;
    }
    case ESample::UInt8:
        return (p[0] - 128) * 256.0;
    }
    return 0;
}

// m_fPos, m_fSum and m_nCount carry over between calls, so a period may span blocks. From 44100 to
// 8000 Hz the step is 5.5125: the first outputs come after 6, 6 and 5 input frames, as the
// remainder stays in m_fPos.
void CCaptureConverter::Convert(const uint8_t* pData, size_t nLen, std::vector<int16_t>* pOut)
{
    auto frame = [&](const uint8_t* p) {
        double f = 0;
        for (int c = 0; c < m_nChannels; ++c)
            f += Sample(p + c * m_nSampleBytes);
        m_fSum += f / m_nChannels;
        ++m_nCount;
        m_fPos += 1;
        if (m_fPos < m_fStep)
            return;
        // One period ends (several when the input rate is the lower one).
        const double fMean = m_fSum / m_nCount;
        // With a step of 0.5 each input frame passes here twice and is written as two equal
        // samples.
        while (m_fPos >= m_fStep) {
            pOut->push_back(static_cast<int16_t>(std::clamp(std::lround(fMean), -32768L, 32767L)));
            m_fPos -= m_fStep;
        }
        m_fSum = 0;
        m_nCount = 0;
    };
    size_t nPos = 0;
    if (!m_partial.empty()) {
        const size_t nNeed = static_cast<size_t>(m_nFrameBytes) - m_partial.size();
        const size_t nTake = std::min(nNeed, nLen);
        m_partial.insert(m_partial.end(), pData, pData + nTake);
        nPos = nTake;
        // Still no whole frame: the bytes stay in m_partial, and returning here keeps the assign
        // at the end from replacing them.
        if (m_partial.size() < static_cast<size_t>(m_nFrameBytes))
            return;
        frame(m_partial.data());
        m_partial.clear();
    }
    for (; nPos + static_cast<size_t>(m_nFrameBytes) <= nLen; nPos += static_cast<size_t>(m_nFrameBytes))
        frame(pData + nPos);
    m_partial.assign(pData + nPos, pData + nLen);
}

// What the sound input writes into: converts and queues.
class CCaptureDevice final : public QIODevice {
public:
    CCaptureDevice(CSoundInput& input, const CCaptureConverter& conv) : m_input(input), m_conv(conv) {}

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* pData, qint64 nLen) override
    {
        if (nLen <= 0)
            return 0;
        // Convert appends, so the reused vector must be emptied first.
        m_pcm.clear();
        m_conv.Convert(reinterpret_cast<const uint8_t*>(pData), static_cast<size_t>(nLen), &m_pcm);
        m_input.Push(m_pcm);
        return nLen;
    }

private:
    CSoundInput& m_input;
    CCaptureConverter m_conv;
    std::vector<int16_t> m_pcm;
};

CSoundInput::CSoundInput(int nRate) : m_nRate(nRate) {}

std::unique_ptr<CSoundInput> CSoundInput::OpenDefault(int nRate)
{
    if (nRate < 1000 || nRate > 192000)
        return nullptr;
    std::unique_ptr<CSoundInput> p(new CSoundInput(nRate));
    if (!p->Start())
        return nullptr;
    return p;
}

bool CSoundInput::Start()
{
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull())
        return false;
    QAudioFormat format;
    format.setSampleRate(m_nRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    // The device's own format may differ in rate, channels and sample type; the converter below is
    // built from whichever format was chosen.
    if (!device.isFormatSupported(format))
        format = device.preferredFormat();
    CCaptureConverter::ESample eSample = CCaptureConverter::ESample::Int16;
    switch (format.sampleFormat()) {
    case QAudioFormat::Int16:
        break;
    case QAudioFormat::Int32:
        eSample = CCaptureConverter::ESample::Int32;
        break;
    case QAudioFormat::Float:
        eSample = CCaptureConverter::ESample::Float;
        break;
    case QAudioFormat::UInt8:
        eSample = CCaptureConverter::ESample::UInt8;
        break;
    default:
        WriteLog(LOG_TRACE, "Sound input: the device gives no sample format we read.");
        return false;
    }
    const CCaptureConverter conv(format.sampleRate(), format.channelCount(), eSample, m_nRate);
    m_pThread = std::make_unique<QThread>();
    m_pThread->setObjectName("SoundInput");
    m_pThread->start();
    bool bStarted = false;
    m_pContext = new QObject;
    m_pContext->moveToThread(m_pThread.get());
    // The source and device must belong to the thread whose event loop serves them. The blocking
    // call also keeps the locals captured by reference alive until the lambda is done.
    QMetaObject::invokeMethod(
        m_pContext,
        [&] {
            m_pDevice = new CCaptureDevice(*this, conv);
            m_pDevice->open(QIODevice::WriteOnly);
            m_pSource = new QAudioSource(device, format);
            m_pSource->setBufferSize(format.bytesForDuration(40000));
            m_pSource->start(m_pDevice);
            bStarted = m_pSource->error() == QAudio::NoError;
        },
        Qt::BlockingQueuedConnection);
    if (!bStarted)
        WriteLog(LOG_TRACE, "Sound input: the device did not start.");
    else
        WriteLog(LOG_TRACE, "Sound input: %s, %d Hz, %d channels.", device.description().toUtf8().constData(),
                 format.sampleRate(), format.channelCount());
    // On false the objects made so far stay in place; OpenDefault drops the instance and its
    // destructor removes them.
    return bStarted;
}

CSoundInput::~CSoundInput()
{
    if (!m_pThread)
        return;
    if (m_pContext) {
        QMetaObject::invokeMethod(
            m_pContext,
            [this] {
                // The source writes into m_pDevice, so it is stopped and deleted first.
                if (m_pSource)
                    m_pSource->stop();
                delete m_pSource;
                m_pSource = nullptr;
                delete m_pDevice;
                m_pDevice = nullptr;
            },
            Qt::BlockingQueuedConnection);
    }
    m_pThread->quit();
    m_pThread->wait();
    delete m_pContext; // its thread has ended
}

void CSoundInput::Push(const std::vector<int16_t>& pcm)
{
    std::lock_guard lock(m_mtx);
    m_queue.insert(m_queue.end(), pcm.begin(), pcm.end());
    // At 8000 Hz this is 1600 samples: 1500 waiting plus 320 new ones drop the oldest 220.
    const size_t nMax = static_cast<size_t>(m_nRate) / 5;
    if (m_queue.size() > nMax)
        m_queue.erase(m_queue.begin(), m_queue.begin() + static_cast<std::ptrdiff_t>(m_queue.size() - nMax));
}

// Does not wait for sound: asked for 320 samples with 100 queued, it copies 100, adds 220 zeros
// and returns 100.
int CSoundInput::Read(int16_t* pOut, int nSamples)
{
    if (nSamples <= 0)
        return 0;
    std::lock_guard lock(m_mtx);
    const int nReal = static_cast<int>(std::min(m_queue.size(), static_cast<size_t>(nSamples)));
    std::copy_n(m_queue.begin(), nReal, pOut);
    m_queue.erase(m_queue.begin(), m_queue.begin() + nReal);
    std::fill(pOut + nReal, pOut + nSamples, int16_t{0});
    return nReal;
}
