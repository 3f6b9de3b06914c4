/*
 * Sends recordings to the platform on threads of their own: one file, the files of a day in turn,
 * or a file's raw bytes as a download. Callers steer a replay through the fields of m_steer, which
 * Run looks at on each pass of its loop. The reader is used both by Run and by callers that seek,
 * so each use is under m_mtxReader, and sleeping and sending happen outside that lock. Each Run
 * ends by posting its key to the main window.
 */
#include "platform/CReplayThreads.h"

#include "compat/Post.h"
#include "foundation/Log.h"
#include "foundation/Messages.h"
#include "platform/PlatformRecSearch.h"
#include "platform/RelayRules.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr size_t FRAME_BUFFER = 2 * 1024 * 1024;
constexpr size_t DOWNLOAD_BUFFER = 1024 * 1024;

void SleepMs(int64_t n)
{
    // At least 1 ms, so a zero or negative remainder does not turn the waiting loops into busy
    // loops.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::max<int64_t>(n, 1)));
}

// One row per speed code, found at index code - 1. The two jump columns hold the seconds without a
// key frame after which a fast replay skips ahead, for file and day replays. A factor other than 1
// silences audio, and 8 or more turns the skipping on; the slow codes therefore carry 0.
struct CSpeedRow {
    int nFileMark;
    double dFileJump;
    double dDayJump;
    int nFactor;
};
// Codes 1..11: normal, x2 .. x32, x1/2 .. x1/32.
constexpr CSpeedRow kSpeeds[] = {
    {21, 4.0, 8.0, 1},   {11, 2.0, 4.0, 2},    {6, 1.0, 2.0, 4},      {3, 0.5, 1.0, 8},
    {2, 0.25, 0.5, 16},  {1, 0.125, 0.25, 32}, {41, 8.0, 16.0, 0},    {81, 16.0, 32.0, 0},
    {161, 32.0, 64.0, 0}, {321, 64.0, 128.0, 0}, {641, 128.0, 256.0, 0},
};

// The interval of a speed code for a frame time I.
int SpeedInterval(int nCode, int I, bool bFile)
{
    // With a frame time of 40 ms, code 2 gives 15 ms for a file and 20 ms for a day replay, code 4
    // gives 5 ms and code 7 gives 80 ms. Unknown codes keep normal speed.
    switch (nCode) {
    case 2: return bFile ? I / 2 - 5 : I / 2;
    case 3: return I / 4;
    case 4: return I / 8;
    case 5: return I / 16;
    case 6: return I / 32;
    case 7: return I * 2;
    case 8: return I * 4;
    case 9: return I * 8;
    case 10: return I * 16;
    case 11: return I * 32;
    default: return I;
    }
}

void ApplySpeed(CReplaySteer& s, int nCode, int I, bool bFile)
{
    // Code 0 shows a single picture. The request to pause again is set before the pause is lifted,
    // so Run cannot send a picture without seeing it. Factor 0 keeps audio out, and the interval
    // stays as it was.
    if (nCode == 0) {
        s.bPauseAfterNext = true;
        s.bPaused = false;
        s.nLastKeyTick = ReplayTickMs();
        s.nSpeedFactor = 0;
        return;
    }
    // The interval is set for unknown codes too; they end up at normal speed through the else
    // branch below.
    s.nInterval = SpeedInterval(nCode, I, bFile);
    if (nCode >= 1 && nCode <= 11) {
        const CSpeedRow& r = kSpeeds[nCode - 1];
        s.nSpeedMark = r.nFileMark;
        s.dJumpSeconds = bFile ? r.dFileJump : r.dDayJump;
        s.nSpeedFactor = r.nFactor;
    } else {
        s.nSpeedMark = 21;
        if (!bFile)
            s.dJumpSeconds = 8.0;
        s.nSpeedFactor = 1;
    }
    s.bPaused = false;
    s.bPauseAfterNext = false;
}

// Codes 1 and 2: the second to move to, from the part read so far.
int StepTarget(int nCode, double dRatio, int nSeconds)
{
    // For 600 seconds at ratio 0.5 the current second is 300, so code 1 gives 280 and code 2 gives
    // 320. At second 590 code 2 would give 610 and is held at 599; at second 10 code 1 gives 0. A
    // length of 0 gives 0 for both.
    const int nCur = static_cast<int>(dRatio * nSeconds);
    if (nCode == 1)
        return nCur - 20 > 0 ? nCur - 20 : 0;
    return nCur + 20 > nSeconds - 1 ? std::max(nSeconds - 1, 0) : nCur + 20;
}

// The control codes shared by both replays (I the frame time). Codes 1
// and 2 are moved by the caller under its reader lock (nTarget).
void ApplyControl(CReplaySteer& s, int nCode, int I)
{
    // Remembered before the switch changes it, because codes 1 and 2 act differently on a paused
    // replay.
    const bool bWasPaused = s.bPaused;
    s.bPauseAfterNext = false;
    switch (nCode) {
    case 1:
    case 2:
        s.nInterval = I;
        s.nSpeedMark = 21;
        if (bWasPaused) {
            // One picture at the new place, then paused again.
            s.bPaused = false;
            s.bPauseAfterNext = true;
        }
        break;
    // Codes 3 and 4 pause and resume with the normal interval, while 6 and 7 touch only the pause
    // and so keep the chosen speed.
    case 3:
        s.bPaused = true;
        s.nInterval = I;
        s.nSpeedMark = 21;
        break;
    case 4:
        s.bPaused = false;
        s.nInterval = I;
        s.nSpeedFactor = 1;
        s.nSpeedMark = 21;
        break;
    case 5:
        s.bRunning = false;
        break;
    case 6:
        s.bPaused = true;
        break;
    case 7:
        s.bPaused = false;
        break;
    default:
        break;
    }
}

void PostEndMessage(unsigned nMsg, int nKey)
{
    if (QObject* p = MainWindowTarget())
        PostToWindow(p, nMsg, static_cast<intptr_t>(nKey), intptr_t{0});
}


} // namespace

bool SameRequester(int nSession, int nPeer, int nOtherSession)
{
    // Another session also counts as the same requester when it belongs to the same peer
    // connection. Peer 0 is excluded, or all sessions without a known peer would match each other.
    return nSession == nOtherSession || (nPeer != 0 && WZ_GetSessionPeer(nOtherSession) == nPeer);
}

int64_t ReplayTickMs()
{
    // The steady clock does not jump when the system time is set, so the frame schedule holds.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// ------------------------------------------------------------ file request

void CFileRequest::SetSession(int nSession)
{
    m_nSession = nSession;
    // The peer is looked up now and stored, so later matching compares against the connection the
    // request came from.
    m_nPeer = WZ_GetSessionPeer(nSession);
}

void CFileRequest::SetRequest(const _WZ_REPLAY_REQ& req)
{
    m_req = req;
    // The texts come in fixed-size fields; the last byte is forced to zero so that building the
    // strings cannot run past them.
    m_req.head.szKey[sizeof m_req.head.szKey - 1] = 0;
    m_req.szPath[sizeof m_req.szPath - 1] = 0;
    m_strPath = m_req.szPath;
    // A path to open that was set earlier is kept. m_strPath stays the name the platform knows,
    // used in matching and in answers.
    if (m_strOpenPath.empty())
        m_strOpenPath = m_strPath;
}

bool CFileRequest::IsMatch(const std::string& strPath, int nSession) const
{
    return m_strPath == strPath && SameRequester(m_nSession, m_nPeer, nSession);
}

// ------------------------------------------------------------ file replay

CReplayThread::CReplayThread() { m_steer.nInterval = 38; }

CReplayThread::~CReplayThread() { StopReplay(); }

int CReplayThread::FrameMs() const
{
    // The rate is read once, so the tested value is also the divisor even if Run stores a new rate
    // meanwhile. A rate of 0 or less counts as 25, which gives 40 ms.
    const int n = m_nFrameRate;
    return 1000 / (n > 0 ? n : 25);
}

void CReplayThread::SetSpeed(int nCode) { ApplySpeed(m_steer, nCode, FrameMs(), true); }

void CReplayThread::Control(int nCode)
{
    if (nCode == 1 || nCode == 2) {
        // Ratio and seek are under one lock, so Run cannot read a frame between them and move the
        // position the step starts from.
        std::lock_guard lock(m_mtxReader);
        m_reader.SeekToSecond(StepTarget(nCode, m_reader.GetPlayRatio(), m_nSeconds));
    }
    ApplyControl(m_steer, nCode, FrameMs());
}

void CReplayThread::Seek(int nSecond)
{
    std::lock_guard lock(m_mtxReader);
    m_reader.SeekToSecond(nSecond);
}

void CReplayThread::StopReplay()
{
    m_steer.bRunning = false;
    CThread::Stop();
}

void CReplayThread::SendStop()
{
    // The exchange lets only the first caller through, so the platform gets one notice whether the
    // replay thread or NotifyStop comes first.
    if (!m_bStopSent.exchange(true))
        WZ_NotifyReplayStop(m_req.nRequester, m_nSession, m_req.head.szKey, m_req.head.nStream, m_req.head.nChannel,
                            m_strPath.c_str());
}

void CReplayThread::NotifyStop()
{
    if (m_steer.bRunning) {
        SendStop();
        m_steer.bRunning = false;
    }
}

DWORD CReplayThread::Run()
{
    const _WZ_REPLAY_HEAD& h = m_req.head;
    int nKind = 0;
    _VIDEO_PARAM video{};
    _AUDIO_PARAM audio{};
    {
        std::lock_guard lock(m_mtxReader);
        // If the file does not open, the refusal is the whole answer: no stop notice follows, only
        // the end message.
        if (m_reader.Open(m_strOpenPath.c_str()) != 1) {
            WZ_RspReplayStart(1, m_req.nRequester, m_nSession, h.szKey, h.nStream, h.nChannel, nullptr, nullptr,
                              m_strPath.c_str(), 0);
            PostEndMessage(WM_REPLAY_THREAD_END, m_nKey);
            return 0;
        }
        m_reader.GetMediaParam(&nKind, &video, &audio);
        m_nSeconds = static_cast<int>(m_reader.GetTotalSeconds());
    }
    WZ_RspReplayStart(0, m_req.nRequester, m_nSession, h.szKey, h.nStream, h.nChannel,
                      reinterpret_cast<const unsigned char*>(&video),
                      nKind == 17 ? reinterpret_cast<const unsigned char*>(&audio) : nullptr, m_strPath.c_str(),
                      m_nSeconds);
    WaitForStop(600);
    m_nFrameRate = video.nFrameRate > 0 ? video.nFrameRate : 25;
    // Playback starts 2 ms below the frame time, 38 ms at 25 frames a second; a later speed or
    // control code can set the full frame time.
    m_steer.nInterval = FrameMs() - 2;

    std::unique_ptr<unsigned char[]> pBuf(new (std::nothrow) unsigned char[FRAME_BUFFER]);
    if (pBuf)
        m_steer.bRunning = true;
    else
        SendStop();
    int64_t nMark = ReplayTickMs();
    // nMark is the time the last picture was due, and the next is due one interval later. Adding
    // the interval rather than taking the current time lets small delays be made up, so the
    // average rate holds.
    while (m_steer.bRunning && !IsStopRequested()) {
        const int64_t nNow = ReplayTickMs();
        const int nInterval = m_steer.nInterval;
        if (nNow < nMark + nInterval) {
            SleepMs(std::min<int64_t>(2, nMark + nInterval - nNow));
            continue;
        }
        // After a long delay the missed pictures are not sent in a burst: the mark is moved so
        // that exactly one picture is due now.
        if (nNow - (nMark + nInterval) > STALL_MS)
            nMark = nNow - nInterval; // a stall: the schedule starts again from now
        if (m_steer.bPaused) {
            // The mark follows the clock during a pause; otherwise the paused time would count as
            // delay on resuming.
            nMark = nNow;
            SleepMs(2);
            continue;
        }
        int nLen = 0, bVideo = 0, bKey = 0;
        double dPos = 0;
        {
            std::lock_guard lock(m_mtxReader);
            // At factor 8 and above reading every frame is not enough. With code 4 the reader
            // skips ahead once 500 ms have passed without a key frame, and each key frame read
            // restarts that time.
            if (m_steer.nSpeedMark != 21 && m_steer.nSpeedFactor >= 8 &&
                nNow - m_steer.nLastKeyTick >= static_cast<int64_t>(m_steer.dJumpSeconds * 1000))
                m_reader.SeekNextSecond();
            nLen = m_reader.ReadFrame(pBuf.get(), static_cast<int>(AVI_MAX_FRAME), &bVideo, &bKey);
            // The position is in milliseconds: ratio 0.25 of 600 seconds gives 150000.
            dPos = m_reader.GetPlayRatio() * m_nSeconds * 1000.0;
        }
        if (nLen < 1) {
            m_steer.bRunning = false;
            SendStop();
            break;
        }
        if (bVideo) {
            // Only pictures move the schedule on. Audio leaves the mark alone, so the frame after
            // it is read at once.
            nMark += nInterval;
            if (bKey)
                m_steer.nLastKeyTick = nNow;
        }
        // Away from normal speed audio is read but not sent, and it takes no sequence number.
        if (!bVideo && m_steer.nSpeedFactor != 1)
            continue;
        _WZ_REPLAY_FRAME_INFO info{};
        info.nKeyFrame = bVideo ? (bKey ? 1 : 0) : 1;
        info.dTime = dPos;
        info.nSequence = m_nSequence++;
        WZ_ReportReplayData(m_req.nRequester, m_nSession, h.szKey, h.nStream, h.nChannel, bVideo ? 0 : 1, pBuf.get(),
                            nLen, &info, m_strPath.c_str());
        // Only a picture completes a single step; audio sent before it does not bring the pause
        // back.
        if (bVideo && m_steer.bPauseAfterNext) {
            m_steer.bPauseAfterNext = false;
            m_steer.bPaused = true;
        }
    }
    // Stopped by a control (code 5): the platform still hears of it; a stop
    // by the manager was announced by NotifyStop.
    if (pBuf && !IsStopRequested())
        SendStop();
    pBuf.reset();
    {
        std::lock_guard lock(m_mtxReader);
        m_reader.Release();
    }
    PostEndMessage(WM_REPLAY_THREAD_END, m_nKey);
    return 0;
}

// -------------------------------------------------------------- day replay

CReplayByDateThread::CReplayByDateThread()
{
    m_steer.nInterval = 40;
    m_steer.dJumpSeconds = 8.0;
}

void CReplayByDateThread::SetSession(int nSession)
{
    m_nSession = nSession;
    m_nPeer = WZ_GetSessionPeer(nSession);
}

CReplayByDateThread::~CReplayByDateThread() { StopReplay(); }

void CReplayByDateThread::SetRequest(const _WZ_REPLAY_BYDATE_REQ& req)
{
    m_req = req;
    m_req.head.szKey[sizeof m_req.head.szKey - 1] = 0;
    m_strKey = m_req.head.szKey;
}

bool CReplayByDateThread::IsMatch(const std::string& strKey, int nChannel, int nSession) const
{
    // The channel is compared first; the platform is asked for the other session's peer only when
    // channel and key fit.
    return m_req.head.nChannel == nChannel && m_strKey == strKey && SameRequester(m_nSession, m_nPeer, nSession);
}

void CReplayByDateThread::SetSpeed(int nCode) { ApplySpeed(m_steer, nCode, 1000 / FRAME_RATE, false); }

void CReplayByDateThread::Control(int nCode)
{
    if (nCode == 1 || nCode == 2) {
        std::lock_guard lock(m_mtxReader);
        m_reader.SeekToSecond(StepTarget(nCode, m_reader.GetPlayRatio(), m_nSeconds));
    }
    ApplyControl(m_steer, nCode, 1000 / FRAME_RATE);
}

void CReplayByDateThread::Seek(int nSecondOfDay)
{
    // The seek is left to Run, since the second may lie in another file and only Run opens files.
    // The target is stored before the flag, so whoever sees the flag finds the new target.
    m_nSeekTarget = nSecondOfDay;
    m_bSeekPending = true;
}

void CReplayByDateThread::StopReplay()
{
    m_steer.bRunning = false;
    CThread::Stop();
}

bool CReplayByDateThread::FindFileAtSecond(int nSecond, int* pIndex, int* pOffset) const
{
    if (m_day.lstFile.empty())
        return false;
    // A second before the first recording starts the day at its first file.
    if (nSecond < m_day.lstFile.front().nStartSec) {
        *pIndex = 0;
        *pOffset = 0;
        return true;
    }
    int i = 0;
    for (const _REC_DAY_FILE& f : m_day.lstFile) {
        // Takes the first file that ends at or after the second, or starts after it. With files at
        // 100 to 150 and 200 to 260, second 120 gives index 0 and offset 20, while 170 falls in
        // the gap and gives index 1 and offset 0. Second 300 finds nothing. This relies on the
        // list being in order of start time.
        if (f.nStartSec > nSecond || f.nStartSec + f.nSeconds >= nSecond) {
            *pIndex = i;
            *pOffset = nSecond > f.nStartSec ? nSecond - f.nStartSec : 0;
            return true;
        }
        ++i;
    }
    return false;
}

void CReplayByDateThread::PostEnd() { PostEndMessage(WM_REPLAY_BYDATE_THREAD_END, m_nKey); }

DWORD CReplayByDateThread::Run()
{
    const char* pszKey = m_req.head.szKey;
    const int nChannel = m_req.head.nChannel;
    auto stopNotice = [&] { WZ_NotifyReplayStopByDate(m_req.nRequester, m_nSession, pszKey, nChannel); };

    std::string strMac, strAddress;
    SplitDeviceKey(m_strKey, strMac, strAddress);
    m_day = _REC_DAY_INFO();
    m_day.year = static_cast<uint16_t>(m_req.nYear);
    m_day.month = static_cast<uint16_t>(m_req.nMonth);
    m_day.day = static_cast<uint8_t>(m_req.nDay);
    m_day.nChannel = nChannel;
    m_day.IPAddr = strAddress;
    // The search works on the date, channel and address set above; FindFileAtSecond then looks in
    // the file list of m_day.
    SearchLocalRecByDate(&m_day);

    int nIndex = 0, nOffset = 0;
    std::unique_ptr<unsigned char[]> pBuf;
    if (FindFileAtSecond(m_req.nStartSecond, &nIndex, &nOffset))
        pBuf.reset(new (std::nothrow) unsigned char[FRAME_BUFFER]);
    // Covers both a day without a fitting file and a failed allocation: the request ends with the
    // stop notice and the end message.
    if (!pBuf) {
        stopNotice();
        PostEnd();
        return 0;
    }
    // Copied for access by index. The order is that of the list, so an index from FindFileAtSecond
    // fits both.
    std::vector<_REC_DAY_FILE> vecFiles(m_day.lstFile.begin(), m_day.lstFile.end());
    m_steer.bRunning = true;
    bool bPosition = true;
    bool bFirstFile = true;
    while (m_steer.bRunning && !IsStopRequested() && nIndex >= 0 && nIndex < static_cast<int>(vecFiles.size())) {
        const _REC_DAY_FILE& file = vecFiles[static_cast<size_t>(nIndex)];
        m_day.nCurFile = nIndex + 1;
        int nKind = 0;
        _VIDEO_PARAM video{};
        _AUDIO_PARAM audio{};
        {
            std::lock_guard lock(m_mtxReader);
            // A file that does not open ends the whole day replay; the files after it are not
            // tried.
            if (m_reader.Open(file.strPath.c_str()) != 1)
                break;
            m_reader.GetMediaParam(&nKind, &video, &audio);
            m_nSeconds = static_cast<int>(m_reader.GetTotalSeconds());
        }
        if (bFirstFile) {
            m_steer.nInterval = 1000 / FRAME_RATE;
            bFirstFile = false;
        }
        int64_t nMark = ReplayTickMs();
        bool bFileFirstFrame = true;
        // Stays -1 when the loop ends through a stop or at the end of the last file, and the outer
        // loop then ends as well.
        int nNext = -1; // the file to go on with; -1 ends the replay
        while (m_steer.bRunning && !IsStopRequested()) {
            const int64_t nNow = ReplayTickMs();
            const int nWait = std::max<int>(m_steer.nInterval, 15);
            if (nNow < nMark + nWait) {
                SleepMs(std::min<int64_t>(2, nMark + nWait - nNow));
                continue;
            }
            if (nNow - (nMark + nWait) > STALL_MS)
                nMark = nNow - nWait;
            int nLen = 0, bVideo = 0, bKey = 0;
            double dPos = 0;
            {
                std::lock_guard lock(m_mtxReader);
                // Done once after a start or a seek. A file reached by playing on is not
                // positioned and begins at its start.
                if (bPosition) {
                    bPosition = false;
                    m_reader.SeekToSecond(nOffset > 0 ? nOffset : 0);
                }
                if (m_steer.nSpeedFactor >= 8 &&
                    nNow - m_steer.nLastKeyTick >= static_cast<int64_t>(m_steer.dJumpSeconds * 1000))
                    m_reader.SeekNextSecond();
                if (m_steer.bPaused) {
                    // A marker for the pause, so that the sleep happens after the reader lock is
                    // released and a caller's step does not have to wait for it.
                    nLen = -100;
                } else {
                    nLen = m_reader.ReadFrame(pBuf.get(), static_cast<int>(AVI_MAX_FRAME), &bVideo, &bKey);
                    dPos = m_reader.GetPlayRatio() * m_nSeconds * 1000.0;
                }
            }
            if (nLen == -100) {
                nMark = nNow;
                SleepMs(2);
                continue;
            }
            if (nLen < 1) {
                if (nIndex + 1 < static_cast<int>(vecFiles.size())) {
                    nNext = nIndex + 1;
                    nOffset = 0;
                }
                break;
            }
            if (bVideo) {
                nMark += m_steer.nInterval;
                if (bKey)
                    m_steer.nLastKeyTick = nNow;
            }
            if (bVideo || m_steer.nSpeedFactor == 1) {
                _WZ_REPLAY_FRAME_INFO info{};
                info.nKeyFrame = bVideo ? (bKey ? 1 : 0) : 1;
                info.dTime = dPos;
                info.nSequence = m_nSequence++;
                // The first frame sent from each file carries the media parameters, as the next
                // file may have others. The flag falls only on sending, so audio skipped at high
                // speed does not use it up.
                const bool bParams = bFileFirstFrame;
                bFileFirstFrame = false;
                WZ_ReportReplayDataByDate(m_req.nRequester, m_nSession, pszKey, nChannel, bVideo ? 0 : 1, pBuf.get(),
                                          nLen, &info, bParams ? reinterpret_cast<const unsigned char*>(&video) : nullptr,
                                          bParams && nKind == 17 ? reinterpret_cast<const unsigned char*>(&audio)
                                                                 : nullptr,
                                          bParams ? 1 : 0, m_nSeconds, file.nStartSec);
                if (bVideo && m_steer.bPauseAfterNext) {
                    m_steer.bPauseAfterNext = false;
                    m_steer.bPaused = true;
                }
            }
            // The exchange takes the request and clears it in one step, so a seek arriving
            // afterwards is seen on a later pass. If no file fits the target, the replay goes on
            // where it is.
            if (m_bSeekPending.exchange(false)) {
                int nAt = 0, nOff = 0;
                if (FindFileAtSecond(m_nSeekTarget, &nAt, &nOff)) {
                    nNext = nAt;
                    nOffset = nOff;
                    bPosition = true;
                    break;
                }
            }
        }
        {
            std::lock_guard lock(m_mtxReader);
            m_reader.Release();
        }
        if (nNext < 0)
            break;
        nIndex = nNext;
    }
    m_steer.bRunning = false;
    // Sent however the replay ended, also after a stop by the manager, so StopAll needs no
    // separate notice for day replays.
    stopNotice();
    pBuf.reset();
    PostEnd();
    return 0;
}

// ---------------------------------------------------------------- download

CDownloadThread::CDownloadThread() = default;

CDownloadThread::~CDownloadThread() { StopDownload(); }

void CDownloadThread::StopDownload()
{
    m_bRunning = false;
    CThread::Stop();
}

DWORD CDownloadThread::Run()
{
    const _WZ_REPLAY_HEAD& h = m_req.head;
    std::unique_ptr<FILE, int (*)(FILE*)> pFile(fopen(m_strOpenPath.c_str(), "rb"), fclose);
    struct stat st{};
    // Opening a directory for reading can succeed, so the type is checked too. The size is taken
    // from the open file, not from the path, and so belongs to what is read.
    if (!pFile || fstat(fileno(pFile.get()), &st) != 0 || !S_ISREG(st.st_mode)) {
        WZ_RspDloadStart(1, m_req.nRequester, m_nSession, h.szKey, h.nStream, h.nChannel, 1, 0, m_strPath.c_str());
        PostEndMessage(WM_DOWNLOAD_THREAD_END, m_nKey);
        return 0;
    }
    // The length is fixed here: bytes added to the file during the download are not sent.
    const int64_t nLength = st.st_size;
    WZ_RspDloadStart(0, m_req.nRequester, m_nSession, h.szKey, h.nStream, h.nChannel, 1, nLength, m_strPath.c_str());
    std::unique_ptr<unsigned char[]> pBuf(new (std::nothrow) unsigned char[DOWNLOAD_BUFFER]);
    // A cancel that came before this point keeps the loop from starting.
    if (pBuf && !m_bCancelled)
        m_bRunning = true;
    int64_t nOffset = 0;
    bool bShrunk = false;
    while (m_bRunning && !IsStopRequested() && nOffset < nLength) {
        // The last piece is cut to the bytes left, so the offset cannot pass the announced length.
        const size_t nWant = static_cast<size_t>(std::min<int64_t>(PIECE, nLength - nOffset));
        const size_t nRead = fread(pBuf.get(), 1, nWant, pFile.get());
        if (nRead == 0) {
            // The file became shorter than it was: what is left never comes.
            WriteLog(LOG_WARNING, "CDownloadThread: %s ended at %lld of %lld bytes", m_strPath.c_str(),
                     static_cast<long long>(nOffset), static_cast<long long>(nLength));
            bShrunk = true;
            break;
        }
        WZ_ReportDloadData(m_req.nRequester, m_nSession, h.szKey, h.nStream, h.nChannel, 1, pBuf.get(),
                           static_cast<int>(nRead), nOffset, nLength, m_strPath.c_str());
        nOffset += static_cast<int64_t>(nRead);
        // Spaces the pieces 5 ms apart and ends early when a stop is requested.
        if (WaitForStop(5))
            break;
    }
    // Completion is announced when all bytes went out or the file ran short, not after a stop
    // halfway or a cancel. An empty file skips the loop and is complete at once, as 0 >= 0.
    if (pBuf && !m_bCancelled && (nOffset >= nLength || bShrunk))
        WZ_NotifyDloadStop(m_req.nRequester, m_nSession, h.szKey, h.nStream, h.nChannel, m_strPath.c_str());
    PostEndMessage(WM_DOWNLOAD_THREAD_END, m_nKey);
    return 0;
}
