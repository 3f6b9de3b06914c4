// An alarm server on 127.0.0.1 over UDP, for tests and for trying a cloud
// login without the real service (platform/README.md describes the
// datagrams). Written from the server's side; shares no code with the
// client.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct SAlarmSimOptions {
    int nPort = 0; // 0: a free port
    std::string strUser; // the account
    std::string strKey; // the 32-byte session key the cloud login handed out
    bool bRefuse = false; // answer every login with a refusal
    bool bAnswerKeepAlive = true;
};

class CAlarmSim {
public:
    explicit CAlarmSim(SAlarmSimOptions options);
    ~CAlarmSim();
    CAlarmSim(const CAlarmSim&) = delete;
    CAlarmSim& operator=(const CAlarmSim&) = delete;

    bool Start(std::string* pError = nullptr);
    void Stop();
    int Port() const { return m_nPort; }

    void SetRefuse(bool b);
    void SetAnswerKeepAlive(bool b);

    // What came in: every datagram's bytes, and counts by command.
    std::vector<std::vector<unsigned char>> Received() const;
    int Count(uint16_t nCommand) const;
    uint64_t Session() const;
    bool HasClient() const;

    // A notice (command 2, 1,232 bytes) to the logged-in client, signed.
    bool SendNotice(uint64_t nDevId, int32_t nType, const std::string& strText);
    // Forgeries: a notice from another port, with a bad tag, bad magic, the
    // wrong session or a repeated sequence number; or any bytes.
    enum class EForge { OtherPort, BadTag, BadMagic, WrongSession, ReplayedSequence };
    bool SendForgedNotice(EForge eKind, uint64_t nDevId, int32_t nType, const std::string& strText);
    bool SendRaw(const std::vector<unsigned char>& v);

private:
    void Serve();
    std::vector<unsigned char> Packet(uint16_t nCommand, size_t nSize);
    void Sign(std::vector<unsigned char>& v, uint64_t nSession) const;
    std::vector<unsigned char> Notice(uint64_t nDevId, int32_t nType, const std::string& strText);
    bool SendTo(int fd, const std::vector<unsigned char>& v);

    SAlarmSimOptions m_opt;
    int m_nSocket = -1;
    int m_nPort = 0;
    int m_aStop[2] = {-1, -1};
    std::thread m_thread;
    mutable std::mutex m_mtx;
    std::vector<std::vector<unsigned char>> m_vecReceived;
    sockaddr_in m_client{};
    bool m_bClient = false;
    uint64_t m_nSession = 0;
    uint32_t m_nSequence = 0;
};
