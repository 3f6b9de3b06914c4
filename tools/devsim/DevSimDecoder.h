// What the simulated decoders show: the play list a decoder was sent
// (SYSTEM_CONTROL_MESSAGE 5001), the scheme entry it is on and, for each
// pane of that entry, the stream it pulls and how many frames arrived.
//
// A decoder pulls every PlayEntry of its current scheme entry with the
// entry's user, password and transport (RtspOverTcp) through the RTSP pull
// client, as a real decoder opens its cameras, and moves on to the next
// entry when the entry's PlayTime has passed (a list of one entry stays on
// it). A new play list replaces the old one at once; 5002 stops every pull.
//
// Any thread. One worker thread counts the frames of every pull and turns
// the entries over; it runs from the first play list until Stop.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CSelvaneClient;
class CFrameSignal;

// One PlayEntry as the decoder read it (attribute values unescaped).
struct SDecoderEntry {
    int nPane = 0; // PlayIndex; 0 the whole screen
    std::string strUser, strPassword, strUrl;
    bool bTcp = false;
    int nPtzPort = 0;
    // Set by the simulator when the address is one of its own devices:
    // whether user and password are that device's login.
    bool bKnownDevice = false;
    bool bLoginOk = false;
};

struct SDecoderScheme {
    std::string strMode; // SchemeMode as sent
    int nPlayTime = 0; // seconds
    std::vector<SDecoderEntry> entries;
};

// One pane of the entry a decoder shows now.
struct SDecoderPane {
    SDecoderEntry entry;
    int64_t nFrames = 0; // video frames that arrived
};

struct SDecoderView {
    bool bPlaying = false;
    int nScheme = -1; // the entry shown, from 0
    int nSchemes = 0;
    std::string strMode;
    std::vector<SDecoderPane> panes;
};

// One pull a decoder started, in the order they were started.
struct SDecoderPull {
    int nScheme = 0;
    int nPane = 0;
    std::string strUrl;
};

// Reads a play list; false (with the reason) when it is no play list or
// names no stream a decoder could pull.
bool ParsePlayList(const std::string& strXml, std::vector<SDecoderScheme>* pSchemes, std::string* pError);

class CDevSimDecoders {
public:
    // bHold: the entries turn over only by Step (tests that look at each
    // entry in turn), not by their PlayTime.
    explicit CDevSimDecoders(bool bHold);
    ~CDevSimDecoders();
    CDevSimDecoders(const CDevSimDecoders&) = delete;
    CDevSimDecoders& operator=(const CDevSimDecoders&) = delete;

    void Play(int nDev, std::vector<SDecoderScheme> schemes);
    void StopPlay(int nDev);
    // The next entry now; false when the decoder plays nothing.
    bool Step(int nDev);
    SDecoderView View(int nDev) const;
    std::vector<SDecoderPull> Pulls(int nDev) const;
    void Stop(); // every pull ends, the worker ends; a later play list starts again

private:
    struct SPull {
        SDecoderPane pane;
        long lStreamId = 0;
    };
    struct SDecoder {
        std::vector<SDecoderScheme> schemes;
        int nScheme = -1;
        std::chrono::steady_clock::time_point tNext;
        std::vector<SPull> pulls;
        std::vector<SDecoderPull> history;
    };
    // Under m_mtx: ends the pulls of the entry shown (their ids go to
    // vecGone, to be deleted outside the lock) and starts those of entry n.
    void ShowLocked(SDecoder& d, int n, std::vector<long>& vecGone);
    void Run();
    void Delete(const std::vector<long>& vecGone);

    const bool m_bHold;
    std::unique_ptr<CSelvaneClient> m_pClient; // made with the first play list
    std::shared_ptr<CFrameSignal> m_pSignal;
    mutable std::mutex m_mtx;
    std::map<int, SDecoder> m_decoders;
    bool m_bStop = false;
    std::thread m_thread;
};
