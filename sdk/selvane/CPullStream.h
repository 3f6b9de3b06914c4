// One stream of the pull client: a worker that opens an RTSP address with
// libavformat, describes it, reads its packets and hands them to the
// registered readers; it reconnects with a growing pause when the peer
// fails or goes away.
#pragma once

#include "media/AvPtr.h"
#include "media/MediaParam.h"
#include "sdk/selvane/CFrameSignal.h"
#include "sdk/selvane/P2pLocate.h"
#include "sdk/selvane/PullFrame.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

// How a stream reports to the client that owns it (worker thread).
class IPullStreamOwner {
public:
    virtual ~IPullStreamOwner() = default;
    virtual void FireStatus(long lStreamId, long lCode, const std::string& strText) = 0;
    virtual void FireMedia(long lStreamId, const _MEDIA_INFO& info) = 0;
};

// The address as the log may show it: without "user:password@".
std::string UrlWithoutCredentials(const std::string& strUrl);

struct CPullTimeouts {
    int nOpenMs = 10000;       // connect, describe and first packets
    int nReadMs = 10000;       // no packet for this long: the stream is lost
    int nFirstRetryMs = 2000;  // pause before the first reconnection, doubled...
    int nMaxRetryMs = 30000;   // ...up to this
    int nLoginCheckMs = 30000; // a P2P login stream asks its server again after this
};

// The deadline of one step of a session (connecting, probing, the next
// packet), asked at every question of the library: at each read of the
// socket, and at least every 100 ms while it waits for one. Time the worker
// spent waiting for a free core is the machine's load, not the camera's
// silence: on a busy machine the camera's frames sit in the socket while
// the worker waits its turn. So, once a wait has lasted BASELINE_NS, the
// thread's time in the run queue (ThreadQueuedNs) is noted, and when the
// deadline passes the part of the wait spent there moves it on. Time the
// worker ran does count: a camera that keeps it busy with bytes that never
// make a packet is given up like a silent one. A longer silence between
// two questions is time the worker did not run at all (a stopped process),
// and moves the deadline on too. Used by the worker's thread only.
class CPullDeadline {
public:
    static constexpr int64_t STARVED_NS = 1000 * 1000000LL; // ten of the library's waits
    static constexpr int64_t BASELINE_NS = 1000 * 1000000LL;
    // The calling thread's time spent waiting for a free core so far, in
    // nanoseconds; negative when the system does not tell.
    using QueuedFn = int64_t (*)();
    static int64_t ThreadQueuedNs();

    explicit CPullDeadline(QueuedFn fnQueued = &ThreadQueuedNs) : m_fnQueued(fnQueued) {}
    void Arm(int64_t nNowNs, int nMs);
    // True once the deadline has passed (clock in nanoseconds).
    bool Passed(int64_t nNowNs);

private:
    QueuedFn m_fnQueued;
    int64_t m_nArmed = 0;
    int64_t m_nDeadline = 0;
    int64_t m_nLastAsk = 0;
    int64_t m_nQueuedBase = -1; // run-queue time noted during this wait; -1: not yet
};

// Results of the reader calls.
enum PULL_READ_RESULT : long {
    PULL_READ_OK = 0,
    PULL_READ_EMPTY = -1,      // nothing to read now
    PULL_READ_NO_READER = -2,  // the reader id is not registered
    PULL_READ_TOO_BIG = -3,    // the frame is larger than the buffer; it was dropped
    PULL_READ_BAD_ARG = -4,
    PULL_READ_NO_STREAM = -5,
};

class CPullStream {
public:
    // strFailure not empty: the address cannot be served; the worker only
    // reports that as an offline status, once.
    CPullStream(long lStreamId, std::string strUrl, bool bTcp, const CPullTimeouts& timeouts, IPullStreamOwner& owner,
                std::string strFailure = {});
    ~CPullStream(); // Stop()
    CPullStream(const CPullStream&) = delete;
    CPullStream& operator=(const CPullStream&) = delete;

    // A "p2p://" address: each attempt first asks the P2P server where the
    // device is (P2pLocate.h), then plays the RTSP address it names with
    // these credentials. A login-only address is looked up, not played: it
    // is online while the server knows the device. Before Start().
    void SetP2p(const CP2pAddress& addr, const std::string& strUser, const std::string& strPassword);

    void Start();
    // Any thread: asks the worker to end and cuts a blocking connect or read.
    void RequestStop();
    // Any thread but the worker's: RequestStop, then joins.
    void Stop();

    // pSignal, when given, is raised every time a frame is queued for the
    // reader (CFrameSignal): its thread sleeps until then.
    long RegisterReader(long lReaderId, std::shared_ptr<CFrameSignal> pSignal = {});
    long UnregisterReader(long lReaderId);
    // Copies the oldest frame into the caller's buffer. pLen: in the buffer
    // size, out the frame length; pHeaderLen: in the header buffer size
    // (16), out 16.
    long ReadFrame(bool bVideo, long lReaderId, unsigned char* pBuffer, long* pLen, unsigned char* pHeader,
                   long* pHeaderLen);
    // Takes the oldest frame by reference, without a copy; PULL_READ_OK,
    // PULL_READ_EMPTY or PULL_READ_NO_READER.
    long TakeFrame(bool bVideo, long lReaderId, PullFramePtr* pFrame);
    // Video frames the reader lost because it did not take them in time
    // (its queue overflowed, and the frames after that up to the next key
    // frame), since it registered; PULL_READ_OK or PULL_READ_NO_READER.
    long ReaderDropped(long lReaderId, uint64_t* pCount);

    // Bounds of each reader's queues. Video: when full the queue is emptied
    // and refills from the next key frame (a decoder cannot use a cut
    // group of pictures); audio: the oldest frame goes.
    static constexpr size_t MAX_VIDEO_QUEUE = 60;
    static constexpr size_t MAX_AUDIO_QUEUE = 100;

private:
    using FramePtr = PullFramePtr;

    struct CReader {
        std::deque<FramePtr> video;
        std::deque<FramePtr> audio;
        bool bWaitKey = true;
        bool bOverflowed = false; // bWaitKey because frames were dropped, not at the start
        uint64_t nDropped = 0;      // video frames
        uint64_t nAudioDropped = 0;
        std::shared_ptr<CFrameSignal> pSignal;
    };

    void Run();
    void RunLoginOnly();
    // Asks the P2P server; on success m_strOpenUrl and m_strLogUrl name the
    // device's RTSP address. Reports the failure offline.
    bool Locate(bool bPlay);
    // One connection, until it fails or Stop; true when it delivered frames.
    bool Session();
    void Deliver(FramePtr pFrame, bool bVideo);
    void ResetReaders();
    void ReportOnline();
    void ReportOffline(const std::string& strText);
    void WaitRetry(int nMs);
    void Arm(int nMs);
    static int OnInterrupt(void* pOpaque);

    // set before Start(), read-only after
    const long m_lStreamId;
    const std::string m_strUrl;
    const bool m_bTcp;
    const CPullTimeouts m_timeouts;
    IPullStreamOwner& m_owner;
    const std::string m_strFailure;
    CPullDeadline m_deadline; // the worker's own
    std::optional<CP2pAddress> m_p2p;
    std::string m_strUser, m_strPassword; // of a P2P stream, for the address it is found at

    // any thread
    std::atomic<bool> m_bStop{false};
    std::mutex m_mtxWake;
    std::condition_variable m_cvWake;
    std::mutex m_mtxReaders;
    std::map<long, CReader> m_readers;

    // worker thread only
    bool m_bUseTcp = false; // m_bTcp, or the camera refused RTP over UDP
    std::string m_strOpenUrl; // the address opened (a P2P stream's as found)
    std::string m_strLogUrl;  // the same without its user and password
    bool m_bOnline = false;
    bool m_bOfflineReported = false;

    // the owner's thread only
    std::thread m_thread;
};
