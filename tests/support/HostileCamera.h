// A camera that means harm, on a loopback port of its own: it answers RTSP
// requests in one of several bad ways, for every connection it gets, until
// it goes.
#pragma once

#include <atomic>
#include <string>
#include <thread>

class CHostileCamera {
public:
    enum class EKind {
        HugeLength,    // DESCRIBE announced as 2,000,000,000 bytes, then data without end
        EndlessHeader, // header lines without end
        Garbage,       // bytes that are no RTSP at all
        ByteAtATime,   // a byte a second
        Silence,       // takes the connection and says nothing
        RandomH264,    // a proper session whose H.264 packets are noise
    };
    explicit CHostileCamera(EKind eKind);
    ~CHostileCamera();
    CHostileCamera(const CHostileCamera&) = delete;
    CHostileCamera& operator=(const CHostileCamera&) = delete;

    int Port() const { return m_nPort; }
    std::string Url() const { return "rtsp://127.0.0.1:" + std::to_string(m_nPort) + "/hostile"; }

private:
    void Serve(int fd);

    EKind m_eKind;
    int m_fdListen = -1;
    int m_nPort = 0;
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
};
