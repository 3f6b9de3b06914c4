// A cloud service on 127.0.0.1 over HTTPS, for tests and for trying a cloud
// login without the real service (platform/README.md).
//
// It answers the challenge, the login and the device login (checking the
// encoded payload against its account), the device information query, the
// rename, the connection report and the login statistic. Every request is
// kept byte for byte. Beside it runs the P2P server of the account's
// devices (sdk/selvane/README.md): plain TCP on 127.0.0.1, one
// "LOCATE <DevId>" line answered with where the device's RTSP service is. It is written from the service's side of the
// protocol and shares no code with the client.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct SCloudSimOptions {
    std::string strCertFile; // PEM certificate and key of the server
    std::string strKeyFile;
    int nPort = 0; // 0: a free port
    std::string strLoginKey; // the 25-character text of the login key
    std::string strUser = "cloud";
    std::string strPasswordDigest; // MD5 of the password, upper-case hex
    std::string strPublicIp = "203.0.113.7"; // the "ip" of the replies
    // The "p2pserver" of the replies; "" names the simulator's own P2P
    // server ("127.0.0.1:<P2pPort()>").
    std::string strP2pServer;
    int nP2pPort = 0; // 0: a free port
    std::string strRelayList = "relay1.cloudsim.test";
    std::string strAlarmKey; // 32 bytes handed to a logged-in client ("" none)
    // The account's devices: the inner XML of each "ls" entry.
    std::vector<std::string> vecEntries;
    // Where the P2P server says a device is, by DevID: "host:port" or
    // "host:port channels". A device not named here is found at its entry's
    // address: devip (devreginfo's LAN ip when devip is the public ip) and
    // its video port (a recorder's less one, as the client arranges them),
    // with devchannelcount channels for a recorder; an entry with
    // devisonline 0 is refused.
    std::map<std::string, std::string> mapP2pTargets;
};

struct SCloudSimRequest {
    std::string strRaw; // the whole request as received
    std::string strPath; // "/client/login.php"
    std::string strBody;
    std::map<std::string, std::string> mapForm; // the body's decoded fields
};

class CCloudSim {
public:
    explicit CCloudSim(SCloudSimOptions options);
    ~CCloudSim();
    CCloudSim(const CCloudSim&) = delete;
    CCloudSim& operator=(const CCloudSim&) = delete;

    bool Start(std::string* pError = nullptr);
    void Stop();
    int Port() const { return m_nPort; }
    int P2pPort() const { return m_nP2pPort; }
    // The device ids the P2P server was asked for, in order.
    std::vector<std::string> Locates() const;
    // A raw P2P answer replaces every answer ("" ends it); with bSilent the
    // P2P server reads the request and holds the connection, answering
    // nothing.
    void SetP2pRawAnswer(const std::string& strRaw);
    void SetP2pSilent(bool bSilent);

    std::vector<SCloudSimRequest> Requests() const;
    void ClearRequests();
    // The names the renames set, by device id.
    std::map<std::string, std::string> Names() const;
    // The devices of the account (replacing the list), any time.
    void SetEntries(std::vector<std::string> vecEntries);

    // Test switches, any time. A raw reply replaces every answer ("" ends
    // it); with bSilent the server reads the request and answers nothing
    // until its connection is closed by the client.
    void SetRawReply(const std::string& strRaw);
    void SetSilent(bool bSilent);
    void SetChallengeCookie(bool bSend);

private:
    void Serve();
    void Handle(int fd);
    void HandleP2p(int fd);
    std::string P2pAnswer(const std::string& strDevId);
    std::string Answer(const SCloudSimRequest& req, const std::string& strCookie);
    std::string LoginReply(const SCloudSimRequest& req, const std::string& strCookie);

    SCloudSimOptions m_opt;
    void* m_pCtx = nullptr; // SSL_CTX
    int m_nListen = -1;
    int m_aStop[2] = {-1, -1};
    int m_nPort = 0;
    int m_nP2pListen = -1;
    int m_nP2pPort = 0;
    std::vector<std::string> m_vecLocates;
    std::string m_strP2pRaw;
    bool m_bP2pSilent = false;
    std::thread m_thread;
    mutable std::mutex m_mtx;
    std::vector<SCloudSimRequest> m_vecRequests;
    std::map<std::string, std::string> m_mapChallenges; // cookie value -> challenge
    std::map<std::string, std::string> m_mapNames;
    std::string m_strRawReply;
    bool m_bSilent = false;
    bool m_bCookie = true;
    int m_nNextSession = 1;
};
