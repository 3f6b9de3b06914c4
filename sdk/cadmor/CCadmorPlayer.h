// The playback control: one playback pane that plays a local record file
// (MP4 or AVI) itself, or frames handed to it one by one (stream-fed
// replays of devices and the platform).
//
// A file plays on a worker of the control: it reads, decodes and shows
// each video frame at its time (times the speed), and reports the position
// once per second and the end of the file as play events. All calls are
// made on the UI thread, and the events are raised there.
//
// Play commands (PlayControl): 1 continue, 2 pause, 3 stop, 4 speed: value
// 0 pause, 1 continue, 2, 4, 8, 16 or 32 that many times faster; 8 keep the caller's
// play parameter; 9 source kind (0 local file, 1 device); 10 seek to the
// value in seconds; 11 that many times slower (2 to 32 likewise); 12 normal speed.
#pragma once

#include "sdk/cadmor/CCadmorToolbar.h"
#include "sdk/cadmor/ICadmorEvents.h"
#include "sdk/fennick/CAudioDecoder.h"
#include "sdk/fennick/CVideoDecoder.h"
#include "sdk/fennick/CVideoSurface.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

enum CADMOR_STATE : long {
    CADMOR_STATE_IDLE = 0,
    CADMOR_STATE_PLAYING = 2,
    CADMOR_STATE_PAUSED = 3,
    CADMOR_STATE_ENDED = 4,
};

enum CADMOR_COMMAND : long {
    CADMOR_CMD_CONTINUE = 1,
    CADMOR_CMD_PAUSE = 2,
    CADMOR_CMD_STOP = 3,
    CADMOR_CMD_FASTER = 4,
    CADMOR_CMD_PLAY_PARAM = 8,
    CADMOR_CMD_SOURCE = 9,
    CADMOR_CMD_SEEK = 10,
    CADMOR_CMD_SLOWER = 11,
    CADMOR_CMD_NORMAL_SPEED = 12,
};

class CCadmorPlayer final : public CVideoSurface {
    Q_OBJECT
public:
    explicit CCadmorPlayer(QWidget* pParent = nullptr, long nCtrlId = 0);
    ~CCadmorPlayer() override; // stops and joins the worker

    void SetEvents(ICadmorEvents* pEvents) { m_pEvents = pEvents; } // not owned
    long CtrlId() const { return m_nCtrlId; }

    long SetFullScreen(long nOn);
    long IsMouseHandled() const { return 0; }
    // pszBase64: the block as base64 text; nLen 536 (kind 0) or 276 (kind 1).
    long SetMediaParam(const char* pszBase64, long nLen, long nKind);
    long InputVideoData(const unsigned char* pData, long nLen, const unsigned char* pHeader, long nHeaderLen);
    long InputAudioData(const unsigned char* pData, long nLen, const unsigned char* pHeader, long nHeaderLen);
    long OpenStream();
    long Stop();
    // 0 when the file plays; -1 when it cannot be opened or has no video.
    long OpenFile(const std::string& strPath);
    long GetPlayState() const { return m_nState.load(); }
    long SetSnapshotDir(long nEnglish, const std::string& strFolder);
    long SetFullPane(long nOn);
    void SetLanguage(long nEnglish) { m_bEnglish = nEnglish != 0; }
    long IsPlaying() const;
    long SetStreamMode(long nMode);
    long PlayControl(long nCommand, long nValue);
    long SetPlayTime(long nKind, long nSeconds);
    long SetZoomMode(long nMode);
    // Kind 0 video and 1 audio parameters: 1 when set, -1 when not; kind 2
    // frames waiting: -1, since handed frames are decoded as they come.
    long GetBufferState(long nKind) const;

    // Position and length of the file in seconds; the speed factor.
    double Position() const { return m_dPosition.load(); }
    double Length() const { return m_dLength.load(); }
    double Speed() const;
    uint64_t DecodedPictures() const { return m_pVideo ? m_pVideo->DecodedCount() : 0; }

    // The pane's own toolbar and progress bar (shown when the pane is tall
    // enough). A button raises event 4 with its command; for a local file
    // the control carries the command out itself first.
    CCadmorToolbar* Toolbar() const { return m_pToolbar; }
    void OnToolbarButton(long nCommand, long nValue);

protected:
    void mouseReleaseEvent(QMouseEvent* pEvent) override;
    void mouseDoubleClickEvent(QMouseEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;

private:
    void StopWorker();
    void Run(AVFormatContextPtr& pInput, int nVideo, uint64_t nRun);
    // The stream worker: decodes the handed frames in order until stopped,
    // or until the input ended and nothing is left.
    void RunStream(uint64_t nRun);
    void SetState(long nState);
    // Worker: raises an event on the UI thread.
    void PostPlayEvent(uint64_t nRun, long nKind, std::string strText);
    std::unique_ptr<CVideoDecoder> MakeVideoDecoder();

    const long m_nCtrlId;
    CCadmorToolbar* m_pToolbar = nullptr;
    ICadmorEvents* m_pEvents = nullptr;

    // UI thread only
    std::string m_strSnapshotDir;
    bool m_bEnglish = false;
    bool m_bFullScreen = false;
    QRect m_rcNormal;                    // geometry before the own full screen
    long m_nPlayParam = 0;
    long m_nSource = 0;
    long m_nStreamMode = 0;
    bool m_bStreamOpen = false;
    _VIDEO_PARAM m_videoParam{};
    _AUDIO_PARAM m_audioParam{};
    bool m_bHaveVideoParam = false;
    bool m_bHaveAudioParam = false;
    std::unique_ptr<CVideoDecoder> m_pVideo; // shared with the worker while it runs
    std::thread m_worker;

    // any thread
    std::atomic<long> m_nState{CADMOR_STATE_IDLE};
    std::atomic<double> m_dPosition{0};
    std::atomic<double> m_dLength{0};
    mutable std::mutex m_mtx;        // guards the requests below
    std::condition_variable m_cv;
    bool m_bStop = false;
    bool m_bPaused = false;
    double m_dSpeed = 1.0;
    double m_dSeekTo = -1;           // seconds; -1 none
    uint64_t m_nClockSerial = 0;     // bumped when the pacing clock must restart
    std::atomic<bool> m_bInterrupt{false};
    // Stream-fed frames waiting for the worker (under m_mtx): decoding 16
    // replays on the UI thread left it no time for anything else.
    struct SStreamFrame {
        std::vector<unsigned char> data;
        double dTimeMs = 0;
    };
    std::deque<SStreamFrame> m_queStream;
    bool m_bStreamEnd = false;       // no more frames come: decode the rest, then end
    bool m_bStreamSkipToKey = false; // the queue was full: frames wait for a key frame
    // Which playback an event belongs to: a stopped file's late events are dropped.
    std::atomic<uint64_t> m_nRun{0};
};
