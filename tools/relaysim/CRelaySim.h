// A relay platform of our own for tests: it accepts logins of the relay
// library on 127.0.0.1, answers the client's invitations (device list, live
// video with frames, presets, record search, replay, day replay, download)
// from canned data, records every frame a client sends, and lets the test
// send node requests and events to the clients or drop them.
//
// Routing mode joins the logged-in clients into one platform: a client's
// device list is the union of the other clients' lists (each asked as a
// node) and the canned devices; video, PTZ and preset requests go to the
// client whose list carried the key's MAC (with the asker's number as
// requester, so a node tells its peers apart), and the node's answers,
// frames and close notices go back to the asker. Events of a node (device
// states, list refreshes, alarms) reach every other client. A key whose
// MAC no node listed is answered from the canned data.
//
// Thread contract: Start/Stop from one thread; every other call from any
// thread. Answers are sent from the client's own thread in the order of the
// requests; a clip video streams from a thread of its own, so the client's
// requests (a close among them) are read while it flows.
#pragma once

#include "sdk/wz/WZ.h"
#include "sdk/wz/WzProtocol.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CRelaySim {
public:
    struct Options {
        std::string strUser = "admin";
        std::string strPassword; // the MD5 text the client must present
        int nFrames = 3; // frames sent per live video, replay or day replay
        bool bInner = false; // told to the client at login
        std::vector<_WZ_DEVICE_ITEM> vecDevices;
        std::string strPresetList = "3^1^2^3^"; // the preset-list grammar: count, then items, each ending in ^
        std::string strSearchList = "/rec/a.avi?10|/rec/b.avi?20|";
        std::string strDownload = "0123456789abcdefghij"; // the downloaded file
        bool bRouting = false;
        // Canned live video: the access units of this H.264 stream (Annex B
        // with an access-unit delimiter before each picture), sent as
        // "H264" frames at 25 a second, as a camera sends them, until the
        // count is reached, the client closes the video or it is dropped;
        // empty: short text frames, sent at once with the answer.
        std::string strClip;
        int nClipFrames = 0; // frames of the clip sent per video (0: nFrames)
        // Recordings (CRelaySimRecords.cpp): "<folder>/YYYYMMDD/HHMMSS.avi"
        // files, named "/YYYYMMDD/HHMMSS.avi" on the platform, searched,
        // mapped, replayed by file and by day and downloaded for every key
        // (empty: the canned answers above).
        std::string strRecordFolder;
        int nDownloadChunk = 65536; // bytes a download piece
        int nDownloadCut = -1; // >= 0: a download ends after this many bytes
        // > 0: a hostile platform that holds logins: the login answer is
        // announced as a 100-byte frame and sent one byte this often.
        int nDripLoginMs = 0;
    };

    CRelaySim() = default;
    ~CRelaySim();
    CRelaySim(const CRelaySim&) = delete;
    CRelaySim& operator=(const CRelaySim&) = delete;

    // Listens on 127.0.0.1 (port 0: a free port). False when it cannot.
    bool Start(const Options& options, int nPort = 0);
    void Stop();
    int Port() const { return m_nPort; }

    // Sends a frame to every logged-in client; returns how many got it.
    int SendToClients(const wz::CFrame& frame);
    // Closes every client connection (the clients see their account lost).
    void DropClients();
    int ClientCount();

    // Waits for the first not yet taken frame of that verb from a client.
    bool WaitFor(const std::string& strVerb, wz::CFrame* pOut, int nTimeoutMs);
    // Frames routed from nodes to askers since the start (routing mode).
    uint64_t RoutedFrames() const { return m_nRoutedFrames.load(); }
    // Replays of recordings: controls taken (counted once they act) and
    // frames sent (counted when a frame is due, before it leaves).
    uint64_t ReplayControls() const { return m_nReplayControls.load(); }
    uint64_t ReplayFrames() const { return m_nReplayFrames.load(); }

    // Splits an Annex B H.264 stream into access units at its delimiters.
    static std::vector<std::string> SplitAccessUnits(const std::string& strStream);

private:
    // A clip video being sent to a client.
    struct CStream {
        std::string strKey;
        int nStream = 0;
        int nChannel = 0;
        bool bStop = false; // under the client's m_mtxStreams
        std::thread th;
    };
    // A replay of recordings (by file or by day) paced on a thread of its
    // own, steered by the client's controls (CRelaySimRecords.cpp).
    struct CReplayRun {
        bool bByDate = false;
        wz::CFrame head; // key, stream and channel of every frame it sends
        int nRid = 0;
        std::string strPath; // by file: the platform path
        std::string strDay;  // by day: "YYYYMMDD"
        int nSecond = 0;     // where it starts: in the file, or of the day
        // under the client's mtxStreams
        bool bStop = false;  // asked to stop: it ends without a notice
        bool bDone = false;  // the thread finished
        bool bPaused = false;
        double fSpeed = 1;
        int nSeek = -1;      // a seek asked for: seconds in the file / of the day
        int nStep = 0;       // +1 next, -1 previous recording
        uint64_t nSerial = 0; // bumped by every control
        std::thread th;
    };
    struct CClient {
        explicit CClient(int fd, int nId) : sock(fd), nId(nId) {}
        wz::CSocket sock;
        std::thread th;
        std::atomic<bool> bLoggedIn{false};
        int nId;
        std::mutex mtxStreams;
        std::condition_variable cvStreams;
        std::vector<std::unique_ptr<CStream>> vecStreams;
        std::vector<std::unique_ptr<CReplayRun>> vecReplays;
    };
    // A request forwarded to a node, by the number it carries there.
    struct CRoute {
        CClient* pAsker = nullptr;
        int nAskerSid = 0;
    };
    struct CListGather {
        CClient* pAsker = nullptr;
        int nAskerSid = 0;
        std::vector<CClient*> vecWaiting;
        std::string strItems;
        int64_t nDeadline = 0;
    };

    // Routing mode: true when the frame was routed (or dropped) here.
    bool Route(CClient& c, const wz::CFrame& f);
    void FinishGather(int nSid); // under m_mtx, sends the list
    void ExpireGathers();

    void AcceptLoop();
    void ClientLoop(CClient* pClient);
    void Answer(CClient& client, const wz::CFrame& f);
    void DripLoginAnswer(CClient& client);
    // Clip videos: started by an open, ended by a close of the same key,
    // stream and channel, or all at once when the client goes.
    void StartClipStream(CClient& client, const wz::CFrame& f);
    void StreamLoop(CClient* pClient, CStream* pStream, wz::CFrame head);
    static void StopClipStreams(CClient& client, const wz::CFrame* pClose);
    // Answers from the record folder; false when the verb is none of its.
    bool AnswerFromRecords(CClient& client, const wz::CFrame& f);
    void StartReplay(CClient& client, std::unique_ptr<CReplayRun> pRun);
    void ReplayLoop(CClient* pClient, CReplayRun* pRun);
    // A client's control of its replays (REPLAY_CTRL by replay id,
    // BYDATE_CTRL by key and channel); pMatch null: every replay stops.
    void ControlReplays(CClient& client, const wz::CFrame* pMatch);
    void Record(const wz::CFrame& f);

    Options m_options;
    int m_fdListen = -1;
    int m_nPort = 0;
    std::atomic<bool> m_bStop{false};
    std::thread m_thAccept;

    std::mutex m_mtx;
    std::condition_variable m_cv;
    std::vector<std::unique_ptr<CClient>> m_vecClients;
    std::deque<wz::CFrame> m_queReceived;
    // routing (under m_mtx)
    int m_nNextClient = 1;
    int m_nNextSid = 100000;
    std::map<std::string, CClient*> m_mapMacOwner;
    std::map<int, CRoute> m_mapRoutes;
    std::map<int, CListGather> m_mapGathers;
    std::map<std::string, CClient*> m_mapPresetAsker; // key -> last asker
    std::vector<std::string> m_vecClip;
    std::atomic<uint64_t> m_nRoutedFrames{0};
    std::atomic<uint64_t> m_nReplayControls{0};
    std::atomic<uint64_t> m_nReplayFrames{0};
};
