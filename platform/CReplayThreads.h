// The platform's replay and download workers: CReplayThread plays one
// record file, CReplayByDateThread plays a device's recordings of one day
// from a second on and moves from file to file, CDownloadThread sends the
// raw bytes of one file. Each is owned by CReplayManager (UI thread), which
// creates it for one relay request, routes the platform's control requests
// to it and stops and deletes it when its end message arrives.
//
// Threads: SetRequest/SetSession/SetKey/SetOpenPath before Start; the
// control calls (SetSpeed, Control, Seek, Cancel, StopReplay, NotifyStop)
// come from the UI thread while Run() works. The steering values are
// atomics read afresh every loop turn; the reader is moved by a control
// only under m_mtxReader, which the worker holds for each frame read, so a
// seek never lands in the middle of a read. Run() calls the relay library
// and posts its end message to the main window; it touches no widget.
//
// Pacing: one video frame per interval (1000 / frame rate, changed by the
// speed codes), measured on the monotonic clock with 2-ms sleeps. A frame
// is sent when it is due; only when the worker fell more than the stall
// limit (60 ms file, 100 ms day) behind the due time is the schedule
// re-based, so intervals above that limit (slow speeds, slow files) still
// send every frame.
#pragma once

#include "foundation/Thread.h"
#include "media/ParamBlocks.h"
#include "media/ReadAviFile.h"
#include "playback/LocalRecSearch.h"
#include "sdk/wz/WZ.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

// Monotonic milliseconds.
int64_t ReplayTickMs();

// The relay library numbers every request anew; a control belongs to a
// replay when it came in the same session or over the same peer connection.
bool SameRequester(int nSession, int nPeer, int nOtherSession);

// The steering a replay shares with its controls.
struct CReplaySteer {
    std::atomic<bool> bRunning{false};
    std::atomic<bool> bPaused{false};
    std::atomic<bool> bPauseAfterNext{false};
    std::atomic<int> nInterval{40};
    std::atomic<int> nSpeedMark{21};
    std::atomic<double> dJumpSeconds{4.0};
    std::atomic<int> nSpeedFactor{1};
    std::atomic<int64_t> nLastKeyTick{0};
};

// One relay request for one file, as a file replay and a download hold it:
// set before the worker starts, read-only after.
class CFileRequest {
public:
    void SetRequest(const _WZ_REPLAY_REQ& req);
    void SetSession(int nSession);
    void SetKey(int nKey) { m_nKey = nKey; }
    int Key() const { return m_nKey; }
    // The resolved file the request's path names (what is opened).
    void SetOpenPath(const std::string& strPath) { m_strOpenPath = strPath; }
    bool IsMatch(const std::string& strPath, int nSession) const;

protected:
    _WZ_REPLAY_REQ m_req{};
    std::string m_strPath; // the request's path, echoed in every answer
    std::string m_strOpenPath;
    int m_nSession = 0;
    int m_nPeer = 0; // the connection the request came over (WZ_GetSessionPeer)
    int m_nKey = 0;
};

class CReplayThread : public CThread, public CFileRequest {
public:
    static constexpr int STALL_MS = 60;
    CReplayThread();
    ~CReplayThread() override;

    void SetSpeed(int nCode);
    void Control(int nCode);
    void Seek(int nSecond);
    // Clears running, then stops (joins) the thread.
    void StopReplay();
    // While running: sends the stop notice and clears running.
    void NotifyStop();

    int Interval() const { return m_steer.nInterval; }
    int SpeedFactor() const { return m_steer.nSpeedFactor; }
    bool IsPaused() const { return m_steer.bPaused; }
    bool IsRunning() const { return m_steer.bRunning; }

    DWORD Run() override;

private:
    int FrameMs() const; // I = 1000 / frame rate
    void SendStop();

    // the worker, and controls under m_mtxReader
    std::mutex m_mtxReader;
    CReadAviFile m_reader;
    std::atomic<int> m_nFrameRate{26};
    std::atomic<int> m_nSeconds{0};
    // any thread
    CReplaySteer m_steer;
    std::atomic<bool> m_bStopSent{false};
    int m_nSequence = 1; // worker only
};

class CReplayByDateThread : public CThread {
public:
    static constexpr int STALL_MS = 100;
    static constexpr int FRAME_RATE = 25; // the recordings' own rate is not read
    CReplayByDateThread();
    ~CReplayByDateThread() override;

    void SetRequest(const _WZ_REPLAY_BYDATE_REQ& req);
    void SetSession(int nSession);
    void SetKey(int nKey) { m_nKey = nKey; }
    int Key() const { return m_nKey; }

    bool IsMatch(const std::string& strKey, int nChannel, int nSession) const;
    void SetSpeed(int nCode);
    void Control(int nCode);
    void Seek(int nSecondOfDay);
    void StopReplay();

    int Interval() const { return m_steer.nInterval; }

    // The day's files (filled by Run; tests fill it themselves).
    _REC_DAY_INFO& Day() { return m_day; }
    // The file for a second of the day: true with the file's index in the
    // list (from 0) and the offset in it.
    bool FindFileAtSecond(int nSecond, int* pIndex, int* pOffset) const;

    DWORD Run() override;

private:
    void PostEnd();

    _WZ_REPLAY_BYDATE_REQ m_req{};
    std::string m_strKey;
    int m_nSession = 0;
    int m_nPeer = 0; // the connection the request came over (WZ_GetSessionPeer)
    int m_nKey = 0;
    _REC_DAY_INFO m_day; // worker only once started
    std::mutex m_mtxReader;
    CReadAviFile m_reader;
    std::atomic<int> m_nSeconds{0};
    CReplaySteer m_steer;
    std::atomic<bool> m_bSeekPending{false};
    std::atomic<int> m_nSeekTarget{0};
    int m_nSequence = 1;
};

class CDownloadThread : public CThread, public CFileRequest {
public:
    static constexpr int PIECE = 15360;
    CDownloadThread();
    ~CDownloadThread() override;

    // Clears running; the thread ends by itself without a stop notice.
    void Cancel() { m_bCancelled = true; m_bRunning = false; }
    void StopDownload();

    DWORD Run() override;

private:
    std::atomic<bool> m_bRunning{false};
    std::atomic<bool> m_bCancelled{false};
};
