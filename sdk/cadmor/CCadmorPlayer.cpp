/*
 * Plays video in a pane from two sources that share one decoder, one worker thread and one set of
 * requests guarded by m_mtx. OpenFile starts Run, which paces a file's packets by their
 * timestamps; SetMediaParam, then OpenStream, then InputVideoData feed RunStream, which decodes
 * frames as they arrive. PlayControl leaves its requests under the lock and wakes the worker. The
 * worker uses m_pVideo without a lock, so both openers join the old worker before they replace the
 * decoder. Results go back to the UI thread as queued calls carrying a run number, and a stop or a
 * new open raises that number so that late calls drop out.
 */
#include "sdk/cadmor/CCadmorPlayer.h"

#include "foundation/Base64.h"
#include "foundation/Log.h"

#include <QMouseEvent>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {
// Windows mouse message numbers: listeners of OnMouseEvent get these in place of Qt's event types.
constexpr long kWmLButtonUp = 0x0202;
constexpr long kWmLButtonDblClk = 0x0203;
constexpr long kMaxSpeed = 32;
// Stream-fed frames held for the worker at most (ten seconds at 25 fps):
// beyond it a peer sends faster than the pane decodes, and frames are
// refused until the next key frame, from which the picture is whole again.
constexpr size_t kMaxQueuedFrames = 250;

// The speed steps of the pane: 2, 4, 8, 16 or 32.
bool IsSpeedStep(long n)
{
    // A power of two has a single bit set, so n & (n - 1) is 0: 8 & 7 is 0 and passes, 6 & 5 is 4
    // and is refused.
    return n >= 2 && n <= kMaxSpeed && (n & (n - 1)) == 0;
}
} // namespace

CCadmorPlayer::CCadmorPlayer(QWidget* pParent, long nCtrlId) : CVideoSurface(pParent), m_nCtrlId(nCtrlId)
{
    m_pToolbar = new CCadmorToolbar(
        this, [this](long nCommand, long nValue) { OnToolbarButton(nCommand, nValue); }, [this] { return Speed(); });
    m_pToolbar->hide();
}

void CCadmorPlayer::resizeEvent(QResizeEvent* pEvent)
{
    CVideoSurface::resizeEvent(pEvent);
    const bool bRoom = height() >= 4 * CCadmorToolbar::HEIGHT && width() >= 160;
    m_pToolbar->setGeometry(0, height() - CCadmorToolbar::HEIGHT, width(), CCadmorToolbar::HEIGHT);
    m_pToolbar->setVisible(bRoom);
    // A paused, ended or stopped replay gets no new picture that would fill
    // the new size, so its last one is converted again; a playing one gets
    // its next picture at the new size anyway.
    if (m_pVideo && m_nState.load() != CADMOR_STATE_PLAYING)
        m_pVideo->Refresh(true);
}

void CCadmorPlayer::OnToolbarButton(long nCommand, long nValue)
{
    // A local file is steered here; a stream-fed replay belongs to whoever
    // feeds it, which learns of the command through event 4.
    const bool bLocal = !m_bStreamOpen && m_nSource == 0 && m_worker.joinable();
    if (bLocal) {
        // The toolbar numbers its commands differently from PlayControl, so they can't be passed
        // straight on: its 8 is slower and its 9 is seek, while PlayControl takes 8 as the play
        // parameter and 9 as the source kind.
        switch (nCommand) {
        case 1: PlayControl(CADMOR_CMD_CONTINUE, 0); break;
        case 2: PlayControl(CADMOR_CMD_PAUSE, 0); break;
        case 3: Stop(); break;
        case 4: PlayControl(CADMOR_CMD_FASTER, nValue); break;
        case 8: PlayControl(CADMOR_CMD_SLOWER, nValue); break;
        case 9: PlayControl(CADMOR_CMD_SEEK, nValue); break;
        case 12: PlayControl(CADMOR_CMD_NORMAL_SPEED, 0); break;
        default: break;
        }
    } else if (m_bStreamOpen) {
        // The feeder steers a stream; the pane keeps the pause and speed
        // asked for, so that the next faster or slower goes on from there.
        switch (nCommand) {
        case 1: PlayControl(CADMOR_CMD_CONTINUE, 0); break;
        case 2: PlayControl(CADMOR_CMD_PAUSE, 0); break;
        case 4: PlayControl(CADMOR_CMD_FASTER, nValue); break;
        case 8: PlayControl(CADMOR_CMD_SLOWER, nValue); break;
        case 12: PlayControl(CADMOR_CMD_NORMAL_SPEED, 0); break;
        default: break;
        }
    }
    if (m_pEvents)
        m_pEvents->OnToolbarCommand(m_nCtrlId, nCommand, nValue);
}

// Uses StopWorker and not Stop: stream frames still queued are dropped instead of decoded, and no
// state event goes out from a pane being destroyed.
CCadmorPlayer::~CCadmorPlayer()
{
    StopWorker();
}

// The target points back into this pane, so the decoder must not outlive it; m_pVideo is a member
// and is therefore destroyed before the CVideoSurface base. Size and stretch are passed as
// functions, so that the current values can be asked for at any time.
std::unique_ptr<CVideoDecoder> CCadmorPlayer::MakeVideoDecoder()
{
    CVideoTarget target;
    target.pMailbox = &Mailbox();
    target.targetSize = [this] { return TargetSize(); };
    target.stretch = [this] { return Stretch(); };
    return std::make_unique<CVideoDecoder>(std::move(target));
}

// Ends either kind of worker at once and resets the requests for the next one. The flag is set
// under the lock so that a worker between testing its condition and falling asleep can't miss the
// wake-up. It is cleared only after the join; a flag left set would make the next worker return
// immediately. The speed is not reset here, the openers do that.
void CCadmorPlayer::StopWorker()
{
    {
        std::lock_guard lock(m_mtx);
        m_bStop = true;
    }
    m_bInterrupt = true;
    m_cv.notify_all();
    if (m_worker.joinable())
        m_worker.join();
    std::lock_guard lock(m_mtx);
    m_bStop = false;
    m_bPaused = false;
    m_dSeekTo = -1;
    m_bInterrupt = false;
    m_queStream.clear();
    m_bStreamEnd = false;
    m_bStreamSkipToKey = false;
}

// Neither pause nor speed holds this loop back; it runs at the pace of the feeder. m_bStop is
// tested before the queue, so a stop discards waiting frames, whereas m_bStreamEnd lets the queue
// run empty first.
void CCadmorPlayer::RunStream(uint64_t nRun)
{
    int nLastSecond = -1;
    for (;;) {
        SStreamFrame f;
        {
            std::unique_lock lock(m_mtx);
            m_cv.wait(lock, [this] { return m_bStop || m_bStreamEnd || !m_queStream.empty(); });
            if (m_bStop)
                return;
            if (m_queStream.empty()) {
                lock.unlock();
                m_pVideo->Decode(nullptr); // the input ended: the pictures the decoder still holds
                return;
            }
            f = std::move(m_queStream.front());
            m_queStream.pop_front();
        }
        // Decoding happens outside the lock, so InputVideoData can queue further frames on the UI
        // thread meanwhile.
        m_pVideo->Decode(f.data.data(), static_cast<long>(f.data.size()), f.dTimeMs);
        // A stream's frames carry their time from the start of what is
        // replayed: the position and the progress bar follow them. (The
        // feeder follows the stream's time itself; no event is raised.)
        if (f.dTimeMs >= 0 && f.dTimeMs < 7 * 86400000.0) {
            // Only times from 0 to below seven days (604,800,000 ms) get here, which also keeps
            // the cast to int in range. A frame at 2500 ms gives position 2.5 and second 2; the
            // bar is updated only when the whole second changes.
            m_dPosition = f.dTimeMs / 1000;
            const int nSecond = static_cast<int>(f.dTimeMs / 1000);
            if (nSecond != nLastSecond) {
                nLastSecond = nSecond;
                QMetaObject::invokeMethod(
                    this,
                    [this, nRun, nSecond] {
                        if (nRun == m_nRun.load())
                            m_pToolbar->SetProgress(nSecond, static_cast<int>(m_dLength.load()));
                    },
                    Qt::QueuedConnection);
            }
        }
    }
}

// The exchange tells whether the state really changed, so setting the same state twice raises one
// event. Runs on the UI thread; a worker reaches it only through PostPlayEvent.
void CCadmorPlayer::SetState(long nState)
{
    if (m_nState.exchange(nState) != nState && m_pEvents)
        m_pEvents->OnStateEvent(m_nCtrlId, nState);
}

void CCadmorPlayer::PostPlayEvent(uint64_t nRun, long nKind, std::string strText)
{
    // Queued to the UI thread; dropped with the control if it goes first,
    // and dropped when the playback it belongs to was stopped meanwhile.
    QMetaObject::invokeMethod(
        this,
        [this, nRun, nKind, strText = std::move(strText)] {
            // Tested when the call runs, not when it is posted: a Stop in between has already
            // raised m_nRun. The state is set before OnPlayEvent, so a listener told of the end
            // already reads the ended state.
            if (nRun != m_nRun.load())
                return;
            if (nKind == CADMOR_EVENT_END_OF_FILE)
                SetState(CADMOR_STATE_ENDED);
            if (nKind == CADMOR_EVENT_POSITION)
                m_pToolbar->SetProgress(atoi(strText.c_str()), static_cast<int>(m_dLength.load()));
            if (m_pEvents)
                m_pEvents->OnPlayEvent(m_nCtrlId, nKind, strText);
        },
        Qt::QueuedConnection);
}

// Stops the current playback first, even if the new file then fails to open. The decoder is opened
// in a local pointer and moved to m_pVideo only on success, so a failure leaves the pane idle with
// its former decoder.
long CCadmorPlayer::OpenFile(const std::string& strPath)
{
    Stop();
    AVFormatContext* pRaw = nullptr;
    int nRet = avformat_open_input(&pRaw, strPath.c_str(), nullptr, nullptr);
    if (nRet < 0) {
        WriteLog(LOG_TRACE, "CCadmorPlayer: open %s failed: %s", strPath.c_str(), AvErrorText(nRet).c_str());
        return -1;
    }
    AVFormatContextPtr pInput(pRaw);
    if (avformat_find_stream_info(pInput.get(), nullptr) < 0)
        return -1;
    const int nVideo = av_find_best_stream(pInput.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (nVideo < 0) {
        WriteLog(LOG_TRACE, "CCadmorPlayer: %s has no video", strPath.c_str());
        return -1;
    }
    auto pVideo = MakeVideoDecoder();
    std::string strErr;
    if (!pVideo->Open(pInput->streams[nVideo]->codecpar, &strErr)) {
        WriteLog(LOG_TRACE, "CCadmorPlayer: %s: %s", strPath.c_str(), strErr.c_str());
        return -1;
    }
    m_pVideo = std::move(pVideo);
    // The container's duration counts in units of 1/AV_TIME_BASE second. An unknown one becomes 0,
    // which PlayControl takes as no upper limit for a seek.
    m_dLength = pInput->duration > 0 ? pInput->duration / double(AV_TIME_BASE) : 0.0;
    m_dPosition = 0;
    m_pToolbar->SetProgress(0, static_cast<int>(m_dLength.load()));
    {
        std::lock_guard lock(m_mtx);
        m_dSpeed = 1.0;
        ++m_nClockSerial;
    }
    SetState(CADMOR_STATE_PLAYING);
    // Ownership passes to the thread as a raw pointer, and the lambda wraps it again at once, so
    // the input is closed on whichever way Run returns.
    AVFormatContext* pHanded = pInput.release();
    const uint64_t nRun = ++m_nRun;
    m_worker = std::thread([this, pHanded, nVideo, nRun] {
        AVFormatContextPtr pIn(pHanded);
        Run(pIn, nVideo, nRun);
    });
    return 0;
}

// Each pass takes over pending requests, reads one packet, waits until it is due and decodes it.
// dBasePts and tBase tie a media time to a clock time; dBasePts of -1 means that the next video
// packet sets both anew and is shown without delay.
void CCadmorPlayer::Run(AVFormatContextPtr& pInput, int nVideo, uint64_t nRun)
{
    const AVStream* pStream = pInput->streams[nVideo];
    const double dTimeBase = av_q2d(pStream->time_base);
    const int64_t nStart = pStream->start_time != AV_NOPTS_VALUE ? pStream->start_time : 0;
    AVPacketPtr pPacket = MakePacket();
    // Starts at a value the serial won't have, so the first pass sees a change and sets up the
    // clock.
    uint64_t nSerial = ~0ull;
    double dBasePts = -1;
    auto tBase = std::chrono::steady_clock::now();
    int nLastSecond = -1;
    while (true) {
        double dSeek = -1, dSpeed = 1.0;
        {
            std::unique_lock lock(m_mtx);
            // A pending seek lets even a paused worker through for one pass.
            m_cv.wait(lock, [this] { return m_bStop || !m_bPaused || m_dSeekTo >= 0; });
            if (m_bStop)
                return;
            // Takes the seek and leaves -1 behind in one step under the lock, so each request is
            // carried out once.
            std::swap(dSeek, m_dSeekTo);
            if (nSerial != m_nClockSerial) {
                nSerial = m_nClockSerial;
                dBasePts = -1;
            }
            dSpeed = m_dSpeed;
        }
        if (dSeek >= 0) {
            // Seconds become stream ticks: with a time base of 1/16384, second 10 is 163840 ticks
            // after nStart. The backward flag lands on a key frame at or before that point, where
            // decoding can start. Only a successful seek flushes the decoder; after a failed one
            // reading goes on in sequence and its reference pictures are still needed.
            const int64_t nTs = nStart + static_cast<int64_t>(dSeek / dTimeBase);
            if (av_seek_frame(pInput.get(), nVideo, nTs, AVSEEK_FLAG_BACKWARD) >= 0)
                m_pVideo->Flush();
            dBasePts = -1;
            nLastSecond = -1;
        }
        const int nRet = av_read_frame(pInput.get(), pPacket.get());
        // A read error ends playback just as the real end of the file does.
        if (nRet < 0) {
            m_pVideo->Decode(nullptr); // the pictures the decoder still holds
            PostPlayEvent(nRun, CADMOR_EVENT_END_OF_FILE, {});
            return;
        }
        if (pPacket->stream_index != nVideo) {
            av_packet_unref(pPacket.get());
            continue;
        }
        const int64_t nPts = pPacket->pts != AV_NOPTS_VALUE ? pPacket->pts : pPacket->dts;
        // A packet without any timestamp takes the current position, so it is not held back.
        const double dSec = nPts != AV_NOPTS_VALUE ? std::max(0.0, (nPts - nStart) * dTimeBase) : m_dPosition.load();
        if (dBasePts < 0) {
            dBasePts = dSec;
            tBase = std::chrono::steady_clock::now();
        }
        // With base 10 s, a packet at 14 s is due 2 s after tBase at speed 2, and 8 s after it at
        // speed 0.5.
        const auto tDue = tBase + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                      std::chrono::duration<double>(std::max(0.0, dSec - dBasePts) / dSpeed));
        {
            std::unique_lock lock(m_mtx);
            // A seek or a restarted clock cuts the wait short: the packet in hand is decoded at
            // once, and the next pass takes up the request.
            m_cv.wait_until(lock, tDue, [&] { return m_bStop || m_dSeekTo >= 0 || nSerial != m_nClockSerial; });
            if (m_bStop)
                return;
        }
        m_pVideo->Decode(pPacket.get());
        av_packet_unref(pPacket.get());
        m_dPosition = dSec;
        if (static_cast<int>(dSec) != nLastSecond) {
            nLastSecond = static_cast<int>(dSec);
            PostPlayEvent(nRun, CADMOR_EVENT_POSITION, std::to_string(nLastSecond));
        }
    }
}

long CCadmorPlayer::Stop()
{
    if (m_bStreamOpen && m_worker.joinable()) {
        // The frames handed so far are shown: a replay's end notice comes
        // right after its last frame, which must not be lost.
        {
            std::lock_guard lock(m_mtx);
            m_bStreamEnd = true;
        }
        m_cv.notify_all();
        m_worker.join();
    }
    // After the drain above this finds no thread to join, but it still clears m_bStreamEnd and the
    // other requests. For a file it is what ends the worker.
    StopWorker();
    ++m_nRun;
    m_bStreamOpen = false;
    // The next stream brings its own parameters: a pane that played one
    // replay must not decode the next with the old ones, nor skip the new.
    m_bHaveVideoParam = false;
    m_bHaveAudioParam = false;
    SetState(CADMOR_STATE_IDLE);
    return 0;
}

// Requests are changed under the lock; the state event follows after unlocking, because a listener
// may call back into methods that take m_mtx, such as Speed. A refused command or value returns -1
// and changes nothing.
long CCadmorPlayer::PlayControl(long nCommand, long nValue)
{
    std::unique_lock lock(m_mtx);
    switch (nCommand) {
    case CADMOR_CMD_CONTINUE:
        m_bPaused = false;
        ++m_nClockSerial;
        break;
    case CADMOR_CMD_PAUSE:
        m_bPaused = true;
        break;
    case CADMOR_CMD_STOP:
        // Stop locks m_mtx itself, and the mutex is not recursive: holding it here would deadlock.
        lock.unlock();
        return Stop();
    case CADMOR_CMD_FASTER:
        if (nValue == 0) {
            m_bPaused = true;
        } else if (nValue == 1) {
            m_bPaused = false;
        } else if (IsSpeedStep(nValue)) {
            m_dSpeed = double(nValue);
        } else {
            return -1;
        }
        // A new speed needs a new clock base. After 60 s at normal speed, doubling against the old
        // base would make the next frame due at 30 s, already past, and the following minute of
        // video would rush by unpaced.
        ++m_nClockSerial;
        break;
    case CADMOR_CMD_SLOWER:
        if (!IsSpeedStep(nValue))
            return -1;
        m_dSpeed = 1.0 / nValue;
        ++m_nClockSerial;
        break;
    case CADMOR_CMD_NORMAL_SPEED:
        m_dSpeed = 1.0;
        ++m_nClockSerial;
        break;
    case CADMOR_CMD_SEEK:
        // With a length of 90.5 s, 90 is accepted and 91 refused. No serial is raised, since Run
        // resets its clock on a seek anyway.
        if (nValue < 0 || (m_dLength > 0 && nValue > m_dLength))
            return -1;
        m_dSeekTo = double(nValue);
        break;
    case CADMOR_CMD_PLAY_PARAM:
        m_nPlayParam = nValue;
        return 0;
    case CADMOR_CMD_SOURCE:
        m_nSource = nValue;
        return 0;
    default:
        return -1;
    }
    const bool bPaused = m_bPaused;
    lock.unlock();
    m_cv.notify_all();
    const long nState = m_nState.load();
    // An idle or ended pane keeps its state, so a continue does not make it look as if it were
    // playing.
    if (nState == CADMOR_STATE_PLAYING || nState == CADMOR_STATE_PAUSED)
        SetState(bPaused ? CADMOR_STATE_PAUSED : CADMOR_STATE_PLAYING);
    return 0;
}

double CCadmorPlayer::Speed() const
{
    std::lock_guard lock(m_mtx);
    return m_dSpeed;
}

long CCadmorPlayer::IsPlaying() const
{
    const long nState = m_nState.load();
    return nState == CADMOR_STATE_PLAYING || nState == CADMOR_STATE_PAUSED;
}

long CCadmorPlayer::SetMediaParam(const char* pszBase64, long nLen, long nKind)
{
    if (!pszBase64 || (nKind != 0 && nKind != 1))
        return -1;
    const std::string strBlock = Base64DecodeText(pszBase64);
    // The caller's length may be estimated from the text; the block is
    // taken at its own size and must be there whole.
    const size_t nNeed = nKind == 0 ? sizeof(_VIDEO_PARAM) : sizeof(_AUDIO_PARAM);
    // nLen only has to be positive; the decoded size decides, as a short block would be read past
    // its end.
    if (strBlock.size() < nNeed || nLen <= 0)
        return -1;
    if (nKind == 0) {
        if (!ReadVideoParam(strBlock.data(), VIDEO_PARAM_LEN, m_videoParam))
            return -1;
        m_bHaveVideoParam = true;
    } else {
        if (!ReadAudioParam(strBlock.data(), AUDIO_PARAM_LEN, m_audioParam))
            return -1;
        m_bHaveAudioParam = true;
    }
    return 0;
}

// SetMediaParam must have delivered the video parameters before. StopWorker is used here because
// Stop would clear those very parameters; frames of a former stream still waiting are dropped.
long CCadmorPlayer::OpenStream()
{
    StopWorker();
    ++m_nRun;
    if (!m_bHaveVideoParam)
        return -1;
    auto pVideo = MakeVideoDecoder();
    std::string strErr;
    if (!pVideo->Open(m_videoParam, &strErr)) {
        WriteLog(LOG_TRACE, "CCadmorPlayer: stream decoder: %s", strErr.c_str());
        return -1;
    }
    m_pVideo = std::move(pVideo);
    m_bStreamOpen = true;
    m_dPosition = 0;
    {
        std::lock_guard lock(m_mtx);
        m_dSpeed = 1.0;
        m_bPaused = false;
    }
    SetState(CADMOR_STATE_PLAYING);
    // The progress bar starts over for the stream, whatever played before.
    m_pToolbar->SetProgress(0, static_cast<int>(m_dLength.load()));
    // Frames are decoded on a worker of the pane, as they come.
    const uint64_t nRun = m_nRun.load();
    m_worker = std::thread([this, nRun] { RunStream(nRun); });
    return 0;
}

// Returns 0 once the frame is queued, -1 when it is refused. The bytes are copied, so the caller
// may reuse its buffer right after the call.
long CCadmorPlayer::InputVideoData(const unsigned char* pData, long nLen, const unsigned char* pHeader,
                                   long nHeaderLen)
{
    if (!m_bStreamOpen || !m_pVideo || !pData || nLen <= 0)
        return -1;
    double dTime = 0;
    bool bKey = true; // a frame without a header is taken as it comes
    if (pHeader && nHeaderLen >= FRAME_HEADER_LEN) {
        _FRAME_HEADER hdr;
        memcpy(&hdr, pHeader, sizeof(hdr));
        dTime = hdr.dTimeStamp;
        bKey = (hdr.nFlag & FRAME_FLAG_KEY) != 0;
    }
    {
        std::lock_guard lock(m_mtx);
        // A full queue starts the skipping, and frames other than key frames are then refused even
        // when there is room again. A key frame meeting a full queue is refused too and leaves the
        // flag set; the first one that finds room clears it.
        if (m_queStream.size() >= kMaxQueuedFrames)
            m_bStreamSkipToKey = true;
        if (m_bStreamSkipToKey && !bKey)
            return -1;
        if (m_queStream.size() >= kMaxQueuedFrames)
            return -1;
        m_bStreamSkipToKey = false;
        m_queStream.push_back({std::vector<unsigned char>(pData, pData + nLen), dTime});
    }
    m_cv.notify_all();
    return 0;
}

long CCadmorPlayer::InputAudioData(const unsigned char* pData, long nLen, const unsigned char*, long)
{
    // Replays are shown without their sound.
    return m_bStreamOpen && pData && nLen > 0 ? 0 : -1;
}

long CCadmorPlayer::SetFullScreen(long nOn)
{
    // Besides saving work, this keeps a repeated switch-on from overwriting m_rcNormal with the
    // full-screen geometry.
    if ((nOn != 0) == m_bFullScreen)
        return 0;
    m_bFullScreen = nOn != 0;
    if (m_bFullScreen) {
        // Saved before the pane becomes a window, while the geometry is still relative to the
        // parent. Changing the window flag hides a widget, hence the show calls in both branches;
        // on the way back the flag is cleared first so that the rectangle counts in the parent
        // again.
        m_rcNormal = geometry();
        setWindowFlag(Qt::Window, true);
        showFullScreen();
    } else {
        setWindowFlag(Qt::Window, false);
        setGeometry(m_rcNormal);
        show();
    }
    return 0;
}

long CCadmorPlayer::SetSnapshotDir(long nEnglish, const std::string& strFolder)
{
    m_bEnglish = nEnglish != 0;
    m_strSnapshotDir = strFolder;
    return 0;
}

long CCadmorPlayer::SetFullPane(long nOn)
{
    SetStretch(nOn != 0);
    return 0;
}

long CCadmorPlayer::SetStreamMode(long nMode)
{
    m_nStreamMode = nMode;
    return 0;
}

// Sets the reported numbers only and moves no playback: the next frame with a usable time
// overwrites the position. The length also limits seeks and scales the progress bar.
long CCadmorPlayer::SetPlayTime(long nKind, long nSeconds)
{
    if (nSeconds < 0)
        return -1;
    if (nKind == 0)
        m_dLength = nSeconds;
    else if (nKind == 1)
        m_dPosition = nSeconds;
    else
        return -1;
    return 0;
}

long CCadmorPlayer::SetZoomMode(long nMode)
{
    if (nMode < 0 || nMode > 3)
        return -1;
    // The qualified name is needed: unqualified, this method would call itself.
    CVideoSurface::SetZoomMode(static_cast<int>(nMode));
    return 0;
}

long CCadmorPlayer::GetBufferState(long nKind) const
{
    if (nKind == 0)
        return m_bHaveVideoParam ? 1 : -1;
    if (nKind == 1)
        return m_bHaveAudioParam ? 1 : -1;
    return -1;
}

// Qt also delivers a release after a double click, so a listener gets up, double click, up.
// Coordinates are relative to the pane.
void CCadmorPlayer::mouseReleaseEvent(QMouseEvent* pEvent)
{
    CVideoSurface::mouseReleaseEvent(pEvent);
    if (pEvent->button() == Qt::LeftButton && m_pEvents)
        m_pEvents->OnMouseEvent(m_nCtrlId, kWmLButtonUp, pEvent->position().toPoint().x(),
                                pEvent->position().toPoint().y());
}

void CCadmorPlayer::mouseDoubleClickEvent(QMouseEvent* pEvent)
{
    CVideoSurface::mouseDoubleClickEvent(pEvent);
    if (pEvent->button() == Qt::LeftButton && m_pEvents)
        m_pEvents->OnMouseEvent(m_nCtrlId, kWmLButtonDblClk, pEvent->position().toPoint().x(),
                                pEvent->position().toPoint().y());
}
