// The forwarding of one stream slot to the relay platform: every peer that
// asked for the slot's stream is served by its own answer and stream
// handle, so two platform requests on one slot are both served, and a
// close request ends only the peer that sent it.
//
// Threads: Answer, ReportVideo and ReportAudio run on the slot's poll
// thread (under the slot's lock), the rest on the UI thread; the peer list
// has its own lock. Frames go out on the session's own sender thread: the
// poll thread only numbers and queues them (bounded, MAX_QUEUED; a frame
// that finds the queue full is dropped, counted and logged, and leaves a
// gap in the peers' frame numbers), so a slow platform connection never
// holds the slot's lock. Close is called by the slot before it deletes the
// session; it stops and joins the sender.
#pragma once

#include "devices/conn/CRtspEvents.h"
#include "sdk/wz/WZ.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CRelaySlotSession final : public CRelayVideoSession {
public:
    static constexpr size_t MAX_QUEUED = 100;

    CRelaySlotSession();
    ~CRelaySlotSession() override;
    // Whether the session still exists (any thread).
    static bool IsLive(const CRelaySlotSession* p);
    uint64_t FramesDropped() const { return m_nDropped.load(); }

    struct CPeer {
        std::string strKey; // at most 259 characters
        int nStream = 0;
        int nChannel = 0;
        int nRequester = 0;
        int nSession = 0;
        int nPeer = 0; // WZ_GetSessionPeer of the request
        void* hStream = nullptr;
        bool bAnswered = false;
        _WZ_REPLAY_FRAME_INFO videoInfo{};
        _WZ_REPLAY_FRAME_INFO audioInfo{};
        int nNextVideo = 1;
        int nNextAudio = 1;
    };

    void AddPeer(CPeer peer);
    // Ends the peers that match (peer connection, requester); the number
    // ended.
    int ClosePeers(int nPeer, int nRequester);
    // Ends an unanswered peer of that session with a failure answer; true
    // when one was found.
    bool FailUnanswered(int nSession);
    bool IsAnswered(int nSession) const;
    size_t PeerCount() const;
    uint64_t FramesSent() const;

    bool HasAnswered() const override;
    void Answer(const _VIDEO_PARAM* pVideo, const _AUDIO_PARAM* pAudio) override;
    void ReportVideo(const unsigned char* pFrame, long nLen, const unsigned char* pHeader) override;
    void ReportAudio(const unsigned char* pFrame, long nLen, const unsigned char* pHeader) override;
    void Close() override;

private:
    struct CQueued {
        int nKind = 0;
        std::string strData;
        // (handle, key, stream, channel, frame record) of each answered peer
        struct CTo {
            void* hStream;
            std::string strKey;
            int nStream, nChannel;
            _WZ_REPLAY_FRAME_INFO info;
        };
        std::vector<CTo> vecTo;
    };
    void Report(int nKind, const unsigned char* pFrame, long nLen, const unsigned char* pHeader);
    void SenderLoop();
    void StopSender();

    mutable std::mutex m_mtx;
    std::vector<CPeer> m_vecPeers;
    uint64_t m_nFramesSent = 0;

    // the sender
    std::mutex m_mtxQueue;
    std::condition_variable m_cvQueue;
    std::deque<CQueued> m_queue;
    bool m_bStopSender = false;
    std::atomic<uint64_t> m_nDropped{0};
    std::thread m_thSender; // last: starts once the rest is built
};

// The failure answer of a request.
void AnswerVideoFailure(const char* pszKey, int nStream, int nChannel, int nRequester, int nSession);
