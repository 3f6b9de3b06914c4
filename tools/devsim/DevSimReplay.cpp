/*
 * Turns AVI files into timed packets that the caller collects by polling. Opening picks a file and
 * ties one media time to one clock time; each frame is then read ahead into a single pending slot
 * and handed out once the clock reaches its time. Resuming, speed changes and seeks set that tie
 * anew, so the pace continues from the current position. In recorder mode the end of one file
 * leads on to the day's next recording. Open a stream before collecting from it, and take all
 * times from the same clock.
 */
#include "tools/devsim/DevSimReplay.h"

#include "media/ReadAviFile.h"
#include "sdk/travik/TravikProtocol.h"

#include <algorithm>
#include <cstring>

namespace devsim {

namespace {

bool IsSpeedFactor(int n) { return n == 2 || n == 4 || n == 8 || n == 16 || n == 32; }

} // namespace

CReplayStream::CReplayStream() : m_pReader(std::make_unique<CReadAviFile>()), m_buffer(AVI_MAX_FRAME) {}

// Defined here because the header only declares CReadAviFile, and unique_ptr needs the full type
// to delete it.
CReplayStream::~CReplayStream() = default;

bool CReplayStream::OpenCard(const std::string& strHostFile, int64_t tNowMs)
{
    m_strPath = strHostFile;
    if (!OpenFile(0))
        return false;
    Restart(tNowMs);
    return true;
}

bool CReplayStream::OpenRecorder(const std::string& strFolder, int nChannel, const std::string& strDay, int nSecond,
                                 int64_t tNowMs, int nEndSecond, bool bPaced)
{
    m_bRecorder = true;
    m_bPaced = bPaced;
    m_strFolder = strFolder;
    m_nChannel = nChannel;
    m_strDay = strDay;
    m_fEndMs = nEndSecond > 0 ? nEndSecond * 1000.0 : -1;
    // The day is listed once per open, so files added later are seen only after another open or
    // seek.
    m_vecRecs = RecorderDayFiles(strFolder, nChannel, strDay);
    // A recording's end is exclusive: one from 3600 lasting 600 seconds is passed over for second
    // 4200.
    m_nNextRec = 0;
    // The recording that holds the second, else the first after it.
    while (m_nNextRec < m_vecRecs.size() &&
           m_vecRecs[m_nNextRec].nStartSec + m_vecRecs[m_nNextRec].nSeconds <= nSecond)
        ++m_nNextRec;
    if (!OpenNextRecording(nSecond)) {
        m_bEnded = true;
        return false;
    }
    Restart(tNowMs);
    return true;
}

bool CReplayStream::SeekRecorder(const std::string& strTime, int64_t tNowMs)
{
    if (!m_bRecorder || strTime.size() != 14 ||
        strTime.find_first_not_of("0123456789") != std::string::npos)
        return false;
    // "20240131013000" goes to day 20240131 at second 5400.
    const int nSecond = std::stoi(strTime.substr(8, 2)) * 3600 + std::stoi(strTime.substr(10, 2)) * 60 +
                        std::stoi(strTime.substr(12, 2));
    if (nSecond >= 86400)
        return false;
    const bool bPaused = m_bPaused;
    const double fSpeed = m_fSpeed;
    // The end second and the pacing carry over to the new day. The text is checked before this
    // call, so a malformed one leaves the replay as it was.
    const bool bOk = OpenRecorder(m_strFolder, m_nChannel, strTime.substr(0, 8), nSecond, tNowMs,
                                  m_fEndMs > 0 ? static_cast<int>(m_fEndMs / 1000) : -1, m_bPaced);
    m_bPaused = bPaused;
    m_fSpeed = fSpeed;
    return bOk;
}

bool CReplayStream::OpenNextRecording(int nSecond)
{
    while (m_nNextRec < m_vecRecs.size()) {
        // Advances before the file is tried, so an unreadable recording is skipped and not tried
        // again.
        const SRecording& r = m_vecRecs[m_nNextRec++];
        // The list is in start order, so once one recording starts at or after the end, the rest
        // do too.
        if (m_fEndMs > 0 && r.nStartSec * 1000.0 >= m_fEndMs)
            break;
        m_strPath = r.strPath;
        m_fFileStartMs = r.nStartSec * 1000.0;
        // Second 4000 enters a recording from 3600 at offset 400; one that starts after the second
        // plays from its beginning.
        if (OpenFile(std::max(nSecond - r.nStartSec, 0)))
            return true;
    }
    m_bEnded = true;
    return false;
}

double CReplayStream::FrameTime(const SReplayPacket& p)
{
    double f = 0;
    memcpy(&f, p.header + 8, sizeof f);
    return f;
}

bool CReplayStream::OpenFile(int nOffsetSec)
{
    m_pReader->Close();
    if (m_pReader->Open(m_strPath.c_str()) != 1) {
        m_bEnded = true;
        return false;
    }
    const int nSeconds = static_cast<int>(m_pReader->GetTotalSeconds());
    // An offset past the end, or a seek the reader refuses, falls back to the start of the file.
    if (nOffsetSec > 0 && (nOffsetSec >= nSeconds || m_pReader->SeekToSecond(nOffsetSec) != 0))
        nOffsetSec = 0;
    AVI_VIDEO_INFO v{};
    m_pReader->GetVideoInfo(&v);
    // A rate outside 1 to 120 becomes 25, which also keeps the frame step in ReadAhead from
    // dividing by zero.
    m_nFps = v.nFrameRate > 0 && v.nFrameRate <= 120 ? v.nFrameRate : 25;
    _VIDEO_PARAM video{};
    _AUDIO_PARAM audio{};
    int nKind = 0;
    m_pReader->GetMediaParam(&nKind, &video, &audio);
    const auto b64 = [](const void* p, size_t n) { return travik::Base64Encode(static_cast<const uint8_t*>(p), n); };
    m_strParam = "<MEDIA_PARAM PlayParam=\"1\" VideoParam=\"" + b64(&video, sizeof video) + "\"";
    if (nKind == AVI_STREAM_AV)
        m_strParam += " AudioParam=\"" + b64(&audio, sizeof audio) + "\"";
    m_strParam += " VideoSeconds=\"" + std::to_string(nSeconds) + "\"/>";
    m_fVideoMs = nOffsetSec * 1000.0;
    // A frame read ahead belongs to the old position and must not be sent after a seek. Clearing
    // m_bEnded lets a finished replay run again.
    m_bHavePending = false;
    m_bEnded = false;
    return true;
}

std::string CReplayStream::ParamText() const { return m_strParam; }

// Fills the pending slot with the next frame, crossing into further recordings as needed. False
// means that the replay has ended.
bool CReplayStream::ReadAhead()
{
    while (!m_bEnded) {
        int bVideo = 0, bKey = 0;
        const int n = m_pReader->ReadFrame(m_buffer.data(), static_cast<int>(m_buffer.size()), &bVideo, &bKey);
        if (n < 1) {
            // A recorder goes on with the day's next recording.
            if (m_bRecorder && OpenNextRecording(0)) {
                // Without a new base, the first frame after an hour's gap would fall due an hour
                // late at normal speed.
                m_bRebase = true;
                continue;
            }
            m_bEnded = true;
            return false;
        }
        if (m_fEndMs > 0 && m_fFileStartMs + m_fVideoMs >= m_fEndMs) {
            m_bEnded = true;
            return false;
        }
        const uint8_t nKind = static_cast<uint8_t>((bVideo ? 0 : 1) + (m_bRecorder ? 2 : 0));
        SReplayPacket p;
        p.data.assign(20, 0);
        p.data[10] = static_cast<uint8_t>(n & 0xff);
        p.data[11] = static_cast<uint8_t>((n >> 8) & 0xff);
        p.data[14] = nKind;
        // The running number is written low byte first and goes on across files and seeks.
        for (int i = 0; i < 4; ++i)
            p.data[16 + static_cast<size_t>(i)] = static_cast<uint8_t>(m_nSeq >> (8 * i));
        ++m_nSeq;
        p.data.insert(p.data.end(), m_buffer.begin(), m_buffer.begin() + n);
        // Only video moves the clock, by 40 ms a frame at 25 a second; a sound frame gets the time
        // of the video frame that comes next.
        const double fTime = m_fFileStartMs + m_fVideoMs;
        if (bVideo)
            m_fVideoMs += 1000.0 / m_nFps;
        const uint32_t nFlag = bVideo ? (bKey ? 1u : 0u) : 1u;
        memcpy(p.header, &nFlag, 4);
        memcpy(p.header + 8, &fTime, 8);
        m_pending = std::move(p);
        m_fPendingMs = fTime;
        m_bHavePending = true;
        return true;
    }
    return false;
}

void CReplayStream::Restart(int64_t tNowMs)
{
    m_tBaseMs = tNowMs;
    // A frame already read ahead becomes the base, so it is due at once and is not lost.
    m_fBaseMs = m_bHavePending ? m_fPendingMs : m_fFileStartMs + m_fVideoMs;
}

int64_t CReplayStream::DueAt(double fMediaMs) const
{
    if (!m_bPaced)
        return 0;
    // With the base at 10000 ms, a frame at 12000 is due 1000 ms after the base time at speed 2,
    // and 4000 ms after it at speed 0.5.
    return m_tBaseMs + static_cast<int64_t>((fMediaMs - m_fBaseMs) / m_fSpeed);
}

bool CReplayStream::Control(int nCommand, int nValue, int64_t tNowMs)
{
    switch (nCommand) {
    case 1:
        m_bPaused = false;
        // The new base keeps the time spent paused from counting; otherwise the frames of that
        // time would all be due at once.
        Restart(tNowMs);
        return true;
    case 2:
        m_bPaused = true;
        return true;
    case 4:
        if (nValue == 0 || nValue == 1) {
            m_bPaused = nValue == 0;
            Restart(tNowMs);
            return true;
        }
        if (!IsSpeedFactor(nValue))
            return false;
        m_fSpeed = nValue;
        Restart(tNowMs);
        return true;
    case 8:
        if (!IsSpeedFactor(nValue))
            return false;
        m_fSpeed = 1.0 / nValue;
        Restart(tNowMs);
        return true;
    case 12:
        // Resets the speed only; a paused replay stays paused.
        m_fSpeed = 1;
        Restart(tNowMs);
        return true;
    case 9:
        // A recorder seeks by the time text (SeekRecorder).
        if (m_bRecorder || nValue < 0 || !OpenFile(nValue))
            return false;
        Restart(tNowMs);
        return true;
    case 7:
        m_bEnded = true;
        m_bHavePending = false;
        return true;
    default:
        return false;
    }
}

std::vector<SReplayPacket> CReplayStream::Due(int64_t tNowMs, size_t nMax, bool* pEnded)
{
    std::vector<SReplayPacket> out;
    while (!m_bPaused && out.size() < nMax) {
        if (!m_bHavePending && !ReadAhead())
            break;
        // Must follow ReadAhead, which sets both the flag and the pending time used as the base.
        if (m_bRebase) {
            m_bRebase = false;
            m_tBaseMs = tNowMs;
            m_fBaseMs = m_fPendingMs;
        }
        if (DueAt(m_fPendingMs) > tNowMs)
            break;
        out.push_back(std::move(m_pending));
        m_bHavePending = false;
    }
    // The end is found by a failed read-ahead, so when nMax stops the loop first, it is reported
    // by a later call.
    if (pEnded)
        *pEnded = m_bEnded && !m_bHavePending;
    return out;
}

int CReplayStream::WaitMs(int64_t tNowMs, int nMaxMs) const
{
    if (m_bPaused || m_bEnded || !m_bHavePending)
        return nMaxMs;
    // An overdue frame gives 0, never a negative wait.
    return static_cast<int>(std::clamp<int64_t>(DueAt(m_fPendingMs) - tNowMs, 0, nMaxMs));
}

} // namespace devsim
