// A relay platform of our own for tests: it accepts logins of the relay
// library on 127.0.0.1, answers the client's invitations (device list, live
// video with frames, presets, record search, replay, day replay, download)
// from canned data, records every frame a client sends, and lets the test
// send node requests and events to the clients or drop them.
//
// Thread contract: Start/Stop from one thread; every other call from any
// thread. Answers are sent from the client's own thread in the order of the
// requests.
#pragma once

#include "sdk/wz/WZ.h"
#include "sdk/wz/WzProtocol.h"

#include <atomic>
#include <condition_variable>
#include <deque>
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

private:
    struct CClient {
        explicit CClient(int fd) : sock(fd) {}
        wz::CSocket sock;
        std::thread th;
        std::atomic<bool> bLoggedIn{false};
    };

    void AcceptLoop();
    void ClientLoop(CClient* pClient);
    void Answer(CClient& client, const wz::CFrame& f);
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
};
