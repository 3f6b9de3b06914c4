// A recorder of the ZOLT family on 127.0.0.1, speaking the recorder network
// library's protocol (sdk/pondel/README.md): it answers every get code of the
// configuration pages with XML, applies every set code and system control,
// takes firmware upgrades with progress, gives and takes its configuration
// file, restores its defaults and reboots. Right after each login it sends
// the channel count (status 50) and the channel flags (status 51).
//
// Tests script failures: refused requests, replies with a failure byte,
// silence, odd channel counts, hostile reply texts, status events on demand.
// Every method may be called from any thread.
#pragma once

#include "sdk/pondel/PondelProtocol.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

class CZoltSim {
public:
    CZoltSim();
    ~CZoltSim();
    CZoltSim(const CZoltSim&) = delete;
    CZoltSim& operator=(const CZoltSim&) = delete;

    // Listens on 127.0.0.1:nPort (0 = a free port), or on another loopback
    // address (127.x.x.x) when one is given. False when it can't.
    bool Start(int nPort = 0, const std::string& strAddress = "127.0.0.1");
    // Closes every connection and joins every thread.
    void Stop();
    int Port() const { return m_nPort; }

    void SetCredentials(const std::string& strUser, const std::string& strPassword);
    // The text of status 50 after login ("8" by default; any text may be
    // scripted, "70" or "abc" included) and of status 51 (one '1' per
    // channel by default).
    void SetChannelCountText(const std::string& strText);
    void SetChannelFlags(const std::string& strFlags);
    // Sends no status 50/51 after login.
    void SetSendChannelEvents(bool bSend);

    // Scripts, by request, set or control code:
    // refuse the next nTimes requests (-1: always) with a failed answer;
    void RefuseCode(int nCode, int nTimes = -1);
    // take the request but never reply;
    void SilenceCode(int nCode);
    // reply with the failure byte set (a set is not applied);
    void FailCode(int nCode);
    // reply with this text instead of the real one;
    void OverrideReply(int nCode, const std::string& strText);
    void ClearScripts();
    // Refuse every login.
    void RefuseLogins(bool bRefuse);
    // The next upgrade ends with status 15.
    void FailUpgrade(bool bFail);
    // How long a reboot keeps the recorder away (ms).
    void SetRebootMs(int nMs);
    // Upgrades report these percentages once the firmware is in, one every
    // nStepMs, in place of the progress per received chunk.
    void SetUpgradeProgressScript(std::vector<int> vecPercent, int nStepMs);
    // Upgrades that are taken but leave the software version as it was.
    void KeepVersionOnUpgrade(bool bKeep);

    // Sends a status event to every logged-in session.
    void SendStatus(int nType, const std::string& strText);

    // The current XML document of a get code ("" for an unknown code).
    std::string Document(int nGetCode);
    // The last text received with a set or control code.
    std::string LastText(int nCode);
    // Every text received with a set or control code, in order.
    std::vector<std::string> Texts(int nCode);
    // Requests of one code received so far (gets, sets and controls).
    int RequestCount(int nCode);
    // Of those, the ones that came as system controls.
    int ControlCount(int nCode);
    int LoginCount();
    int SessionCount();
    int RebootCount();
    std::string SoftwareVersion();

    // The configuration file the recorder gives and takes.
    std::string ConfigFileText();

private:
    struct SClient;
    void AcceptLoop();
    void ClientLoop(std::shared_ptr<SClient> pClient);
    bool Handle(SClient& client, const pondel::SFrame& frame);
    void Reboot();
    void ResetDocuments();
    bool ApplySet(int nSetCode, const std::string& strText);
    bool ApplyConfigFile(const std::string& strText);
    void Reply(SClient& client, int nCode, const std::string& strText);

    std::mutex m_mtx; // everything below
    std::map<int, std::string> m_mapDocs;
    std::map<int, std::string> m_mapLastText;
    std::map<int, std::vector<std::string>> m_mapTexts;
    std::vector<int> m_vecProgressScript;
    int m_nProgressStepMs = 0;
    bool m_bKeepVersion = false;
    std::map<int, int> m_mapCount;
    std::map<int, int> m_mapControlCount;
    std::map<int, int> m_mapRefuse;
    std::set<int> m_setSilent;
    std::set<int> m_setFail;
    std::map<int, std::string> m_mapOverride;
    std::string m_strUser = "admin";
    std::string m_strPassword = "123456";
    std::string m_strChannelCount = "8";
    std::string m_strChannelFlags = "11111111";
    bool m_bChannelEvents = true;
    bool m_bRefuseLogins = false;
    bool m_bFailUpgrade = false;
    int m_nRebootMs = 300;
    int m_nLogins = 0;
    int m_nReboots = 0;
    int m_nBuild = 1;
    std::chrono::steady_clock::time_point m_tAwayUntil{};
    std::vector<std::shared_ptr<SClient>> m_lstClients;

    int m_nListen = -1;
    int m_nPort = 0;
    std::atomic<bool> m_bStop{false};
    std::thread m_accept;
    std::mutex m_mtxThreads;
    std::vector<std::thread> m_lstThreads;
};
