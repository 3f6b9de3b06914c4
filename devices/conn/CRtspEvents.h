// CRtspEvents: a stream slot. Every device record holds two; whoever opens a
// stream in the pull client puts it into a free slot (SetStreamInfo). The
// slot is the pull client's event sink for that stream and owns what
// consumes it: the main player and the alarm-linkage player, the frame poll
// thread, the AVI recording control and the MP4 writer, and the relay
// forwarding session.
//
// Threads: events and operations run on the UI thread, except the record
// operations, which the recording engine also calls from its own thread.
// The poll thread takes every frame of the stream from the pull client (it
// sleeps until the client queues one, or takes them in bunches while only
// the record queue wants them) and hands it on by reference to the players
// and the relay session, and into the record queue, whose own thread writes
// the recorders (CRecordQueue: bounded, drops counted and logged). It is the one feed path (the pull client raises no frame
// events), so each frame reaches each consumer once. Nothing is posted per
// frame: players repaint on their own paint clock.
//
// Its work is split by job: events and stream end (CRtspEvents.cpp), players
// (CRtspEventsRender.cpp), the poll thread (CRtspEventsPoll.cpp) and
// recording (CRtspEventsRecord.cpp).
#pragma once

#include "devices/conn/CRecordQueue.h"
#include "media/MediaParam.h"
#include "sdk/selvane/CFrameSignal.h"
#include "sdk/selvane/ISelvaneEvents.h"
#include "sdk/selvane/PullFrame.h"

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class CBrennicCtrl;
class CBrennicEvents;
class CFennickCtrl;
class CMP4Writer;
class CSelvaneCtrl;

// The relay bridge's forwarding session of one stream (subsystem 9 derives
// it). The slot owns it once it is set and calls it on the poll thread under
// the slot's player lock.
class CRelayVideoSession {
public:
    virtual ~CRelayVideoSession() = default;
    virtual bool HasAnswered() const = 0;
    virtual void Answer(const _VIDEO_PARAM* pVideo, const _AUDIO_PARAM* pAudio) = 0;
    virtual void ReportVideo(const unsigned char* pFrame, long nLen, const unsigned char* pHeader) = 0;
    virtual void ReportAudio(const unsigned char* pFrame, long nLen, const unsigned char* pHeader) = 0;
    virtual void Close() = 0;
};

// An ONVIF device's profile record (char uri[260], int width, int height).
struct _ONVIF_STREAM {
    std::string uri;
    int width = 0;
    int height = 0;
};

// Status codes of the pull client that the slot routes.
enum RTSP_STATUS : long {
    RTSP_STATUS_ONLINE = 5,
    RTSP_STATUS_OFFLINE = 6,
    RTSP_STATUS_ALARM = 7,
    RTSP_STATUS_PTZ = 10,
    RTSP_STATUS_NOTE_FIRST = 63,
    RTSP_STATUS_NOTE_LAST = 75,
    RTSP_STATUS_CHANNEL_STATE = 77,
};

class CRtspEvents : public ISelvaneEvents {
public:
    // Largest frame the poll thread hands on; a larger one is dropped with
    // the frames that depend on it.
    static constexpr long FRAME_BUFFER_SIZE = 0x17D000;
    // How long a record stop waits for the frames queued before it to be
    // written (a hung disk must not hold the UI thread longer).
    static constexpr int RECORD_FLUSH_MS = 1000;
    // Shortest MP4 file period: a smaller one would rotate on every frame.
    static constexpr int MIN_MP4_FILE_SECONDS = 1;

    // Where the slot posts WM_PTZ_RESPONSE (the PTZ panel), null: dropped.
    static QPointer<QObject> s_pPtzWnd;

    // pRenderWnd may be null; pSelvaneCtrl is the process-wide pull client
    // (not owned, outlives the slot). The caller advises the slot on it.
    CRtspEvents(QWidget* pRenderWnd, CSelvaneCtrl* pSelvaneCtrl);
    ~CRtspEvents() override;
    CRtspEvents(const CRtspEvents&) = delete;
    CRtspEvents& operator=(const CRtspEvents&) = delete;

    // ---- events (UI thread)
    long OnStatus(long lStreamId, long lCode, const char* pszText, const _ALARM_INFO* pAlarm) override;
    long MediaRecv(long lStreamId, long lMediaType, const _MEDIA_INFO* pInfo) override;
    long OnVideoFrame(long lStreamId, const unsigned char* pFrame, long lLen, const unsigned char* pHeader,
                      long lHeaderLen) override;
    long OnAudioFrame(long lStreamId, const unsigned char* pFrame, long lLen, const unsigned char* pHeader,
                      long lHeaderLen) override;

    // ---- stream (UI thread)
    void SetStreamInfo(long lStreamId, int nStreamType, int nRecBufTime, int bRecAudio);
    void SetOnvifStreamInfo(const _ONVIF_STREAM* pStream);
    void StopStream();

    // ---- players (CRtspEventsRender.cpp, UI thread)
    long DisplayMediaStream(QWidget* pWnd, int bFlag);
    void SetMediaRenderMod(QWidget* pWnd, int bRender);
    long CreatMediaRenderCtrl();
    long SetupMpeg4Decoder();
    long SetupG711Decoder();
    void CloseAllDecoder();
    void CreateAlarmActPlayer(QWidget* pAlarmWnd);
    void DestroyAlarmActPlayer();
    void ResizePlayers();
    int SnapShot(const std::string& strPath);
    long OpenSound();
    long CloseSound();
    long OpenSoundAlarmPane();
    long CloseSoundAlarmPane();
    long OpenSoundMapPane();
    long CloseSoundMapPane();
    void SetSpeakState(int bOn);
    void SetBroadcastState(int bOn);
    void FlipVideo();
    void SetZoomMode(int nMode);
    void SetFullPane(int bOn);
    void UpdateKeepLastFrame();
    void ReleasePlayerNoWait();
    // Takes ownership of the relay bridge's session (null clears).
    void SetRelaySession(CRelayVideoSession* pSession);
    // Takes ownership of a session for a stream that may already run: the
    // relay flags go on at once, so the next frame answers and forwards
    // (a held session other than pSession is closed first).
    void AttachRelaySession(CRelayVideoSession* pSession);
    // The session held now (null when none). UI thread.
    CRelayVideoSession* RelaySession();
    bool IsRelayActive() const { return m_bRelayActive.load() != 0; }
    void CloseRelaySession();

    // ---- recording (CRtspEventsRecord.cpp; UI or recording thread)
    void EnableRecordWrite(int bRecAudio);
    long StartRecord(long lStreamId, int nTotalTime, int nFileTime, const std::string& strDir, int nMode,
                     int nRecBufTime);
    // The next MP4 path in strDir; -1 when strDir is empty. The name is
    // unique in the folder (no file of that name or its finished form).
    int MakeMp4FileName(const std::string& strDir, std::string& strOut);
    void RenameTmpFile();
    void CloseRecordFile();
    void StopRecord();
    // StopRecord on the record closer's thread: the caller does not wait
    // for the frames queued before the stop, nor for the file's end. Until
    // the file is whole IsClosingRecord() is true and StartRecord refuses,
    // so no two records ever write one file. fnDone (if any) runs on the
    // closer's thread once the file is whole; it must not use the slot.
    void RequestStopRecord(std::function<void()> fnDone);
    bool IsClosingRecord() const { return m_pClosing->nPending.load() > 0; }
    // Returns once every stop requested before has finished its file (any
    // slot). Not on the closer's thread.
    static void WaitRecordsClosed();
    void SetPreRecTime(int nSeconds, int bRecAudio);
    long StartManualRecord(const std::string& strPath);
    void StopManualRecord();

    // ---- state read by other subsystems (UI thread unless said)
    long StreamId() const { return m_lStreamId.load(); }
    int StreamType() const { return m_nStreamType; }
    bool IsRendering() const { return m_bRenderMedia != 0; }
    // The poll thread runs or is about to start.
    bool IsPolling() const;
    bool IsRecording() const { return m_bRecording.load() != 0; }
    // The scheme or alarm record's file could not be written (a full disk):
    // it was finished from what reached the disk (or removed when that was
    // nothing), and the record writes nothing until it is started again.
    bool IsRecordFailed() const { return m_bRecFailed.load() != 0; }
    bool IsManualRecording() const { return m_bManualRec.load() != 0; }
    bool HaveAudio() const { return m_bHaveAudio.load() != 0; }
    CFennickCtrl* Player() const { return m_pPlayer.get(); }
    long RenderId() const { return m_nRenderId; }
    CFennickCtrl* AlarmPlayer() const { return m_pAlarmPlayer.get(); }
    QWidget* RenderWnd() const { return m_pRenderWnd; }
    std::string Mp4File() const;
    const std::string& DevId() const { return m_szDevId; }
    // Set by the poll thread at each video frame; read and cleared by live
    // video and the connection notes (any thread).
    std::atomic<int> m_bFrameSeen{0};
    // Frames the poll thread handed on since the stream started (any thread).
    uint64_t VideoFrames() const { return m_nVideoFrames.load(); }
    // Video frames the pull client dropped for this slot since the stream
    // started, because the poll thread did not take them in time (any
    // thread).
    uint64_t PullFramesDropped() const;
    // The record queue's frames written and dropped since the slot was
    // made, audio included (any thread).
    uint64_t RecordFramesWritten() const { return m_pRecQueue->Written(); }
    uint64_t RecordFramesDropped() const { return m_pRecQueue->Dropped(); }
    // MP4 records since the slot was made: video frames handed to the MP4
    // writer, and those it recorded in no file (before a record's first key
    // frame, or held for a next file that never opened) (any thread).
    uint64_t Mp4VideoHanded() const { return m_nMp4VideoHanded.load(); }
    uint64_t Mp4VideoDropped() const;

    // Set by whoever opens the stream (subsystems 4, 5 and 9).
    int m_nDevKind = 1;
    int m_nTalkPane = 2; // 1 the alarm-linkage player shows talk, 2 the main player
    int m_bOnvifInfo = 0;
    std::atomic<int> m_bRelayWanted{0};

private:
    // CRtspEvents.cpp
    void PostStatus(const std::string& strDevId, long lCode, const char* pszText, const _ALARM_INFO* pAlarm,
                    int32_t lLoginStreamId);
    // CRtspEventsRender.cpp
    void ApplyPlayerSettings(CFennickCtrl& player, bool bMain);
    void ReadRect(QWidget* pWnd, QRect& rc);
    std::unique_ptr<CFennickCtrl> MakePlayer(QWidget* pWnd, const QRect& rc, long& lRenderId);
    void SetRecordMarks(int bOn);
    // CRtspEventsPoll.cpp
    void StartPollThread();
    void PollThread(long lStreamId, std::shared_ptr<CFrameSignal> pSignal);
    // True when a player or the relay session watches the stream.
    bool FeedVideo(long lStreamId, const PullFramePtr& pFrame);
    void FeedAudio(long lStreamId, const PullFramePtr& pFrame);
    // CRtspEventsRecord.cpp. True when a record may want the stream's
    // frames (poll thread, no lock: the writers decide under m_csRec).
    bool RecordWantsFrames() const;
    // The record queue's thread: one frame to both recorders.
    void WriteRecordFrame(const CPullFrame& frame, bool bVideo, long lStreamId);
    // (all under m_csRec)
    long StartRecordLocked(long lStreamId);
    // bNextFollows: the record goes on in a new file.
    void CloseRecordFileLocked(bool bNextFollows);
    void WriteMp4Frame(int nKind, const CPullFrame& frame);
    void WriteAviFrame(int nKind, long lStreamId, const unsigned char* pFrame, long nLen,
                       const unsigned char* pHeader);
    void OnParamChangedBefore(bool bChanged);
    void OnParamChangedAfter(bool bChanged);
    void SetupPreRecBuffer();
    int StreamDigit() const { return 2 - (m_nStreamType < 0 ? 1 : m_nStreamType); }

    // ---- UI thread
    QPointer<QWidget> m_pRenderWnd;
    QPointer<QWidget> m_pAlarmWnd;
    QRect m_rcRender;
    QRect m_rcAlarm;
    CSelvaneCtrl* m_pSelvaneCtrl; // not owned
    int m_bRenderMedia = 0;
    int m_nZoomMode = 0;
    int m_nSpeakState = 0;
    int m_bBroadcast = 0;
    int m_nStreamType = -1; // 1 main, 0 sub, -1 none
    std::string m_szDevId;
    _ONVIF_STREAM m_OnvifStream;

    // ---- guarded by m_cs: players and the relay session (poll thread feeds them)
    std::mutex m_cs;
    std::unique_ptr<CFennickCtrl> m_pPlayer;
    long m_nRenderId = 0;
    std::unique_ptr<CFennickCtrl> m_pAlarmPlayer;
    long m_nAlarmRenderId = 0;
    std::unique_ptr<CRelayVideoSession> m_pRelaySession;
    std::atomic<int> m_bRelayActive{0};

    // ---- stream parameters: written on the UI thread while the poll thread
    // may read them, so they sit under m_csParam
    mutable std::mutex m_csParam;
    _VIDEO_PARAM m_VideoParam{};
    int m_nVideoParamLen = 0;
    _AUDIO_PARAM m_AudioParam{};
    int m_nAudioParamLen = 0;
    std::atomic<int> m_bHaveAudio{0};

    // ---- poll thread. The UI thread asks for it and a launcher thread
    // creates it (see CRtspEventsPoll.cpp); the control block is shared with
    // the launcher's queue, so a slot deleted first just cancels the start.
    struct SPollControl {
        std::mutex mtx;
        std::thread thread;    // the running poll thread
        std::shared_ptr<CFrameSignal> pSignal; // its wake-up; Stop ends its waits
        bool bWanted = false;  // asked for and not stopped
        uint64_t nGeneration = 0;
        std::condition_variable cvDrained; // m_nPollDrained grew
    };
    std::atomic<long> m_lStreamId{0};
    std::shared_ptr<SPollControl> m_pPoll = std::make_shared<SPollControl>();
    std::atomic<bool> m_bPollRun{false};
    std::atomic<uint64_t> m_nVideoFrames{0};
    std::atomic<uint64_t> m_nMp4VideoHanded{0};
    // Drain requests made and answered (DrainPoll); the answer is written
    // under m_pPoll->mtx.
    std::atomic<uint64_t> m_nPollDrainAsked{0};
    std::atomic<uint64_t> m_nPollDrained{0};
    void StopPollThread();
    // Makes the poll thread hand on every frame the pull client holds for the
    // slot now (it may take them in bunches); at most nTimeoutMs. At once
    // without a poll thread or on it.
    void DrainPoll(int nTimeoutMs);
    static void WarmPollLauncher();

    // ---- recording: every writer operation and these members under m_csRec
    // (start, rotation and stop come from the recording thread, the UI
    // thread and the poll thread)
    mutable std::recursive_mutex m_csRec;
    std::unique_ptr<CBrennicCtrl> m_pBrennicCtrl;
    std::unique_ptr<CBrennicEvents> m_pBrennicEvents;
    std::unique_ptr<CMP4Writer> m_pMp4Writer;
    int m_nRecMode = 0; // 1 MP4, 0 AVI
    std::atomic<int> m_bRecording{0};
    std::atomic<int> m_bRecFailed{0};
    std::atomic<int> m_bRecWrite{0};
    std::atomic<int> m_bRecAudio{0};
    std::atomic<int> m_bManualRec{0};
    std::atomic<int> m_nRecBufTime{0};
    int m_nRecTotalTime = 0;
    int m_nRecFileTime = 0;
    long m_lFileId = 0;
    long m_lManualFileId = 0;
    long m_lRecStreamId = 0;
    int64_t m_dwFileStart = 0; // steady milliseconds
    bool m_bMp4RetryDue = false; // a rotation re-open failed; one retry at the next frame
    std::string m_szMp4File;
    std::string m_szRecDir;

    // ---- stops handed to the record closer and not done yet; shared with
    // the closer's jobs, and the destructor waits until none is left
    struct SClosing {
        std::mutex mtx;
        std::condition_variable cv;
        std::atomic<int> nPending{0};
    };
    std::shared_ptr<SClosing> m_pClosing = std::make_shared<SClosing>();
    void WaitOwnRecordsClosed();

    // ---- the record queue: the poll thread pushes, its thread writes under
    // m_csRec. Stopped (joined) in StopStream and before the writers above
    // go in the destructor.
    std::unique_ptr<CRecordQueue> m_pRecQueue;
};
