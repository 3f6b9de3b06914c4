// The forwarding of one stream slot to the relay platform: every peer that
// asked for the slot's stream is served by its own answer and stream
// handle, so two platform requests on one slot are both served, and a
// close request ends only the peer that sent it.
//
// Threads: Answer, ReportVideo and ReportAudio run on the slot's poll
// thread (under the slot's lock), the rest on the UI thread; the peer list
// has its own lock. Close is called by the slot before it deletes the
// session.
#pragma once

#include "devices/CRtspEvents.h"
#include "sdk/wz/WZ.h"

#include <mutex>
#include <string>
#include <vector>

class CRelaySlotSession final : public CRelayVideoSession {
public:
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
    void Report(int nKind, const unsigned char* pFrame, long nLen, const unsigned char* pHeader);

    mutable std::mutex m_mtx;
    std::vector<CPeer> m_vecPeers;
    uint64_t m_nFramesSent = 0;
};

// The failure answer of a request.
void AnswerVideoFailure(const char* pszKey, int nStream, int nChannel, int nRequester, int nSession);
