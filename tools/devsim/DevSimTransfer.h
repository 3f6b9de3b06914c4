// How the simulated devices take uploads: the pace at which a device reads
// an upload (so the client's progress shows), failures an operator or a test
// asks for (refuse the upload at a percentage, drop the connection at a
// percentage, refuse the upgrade), and the restart after an accepted
// upgrade (the device goes away for a while and comes back with a new file
// system version).
//
// Pure bookkeeping without sockets: CDevSim calls it under its lock and acts
// on what it answers.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

class CDevSimTransfer {
public:
    // What the device does with an upload chunk that just arrived.
    enum class EStep { Go, Refuse, Drop };

    void Resize(size_t nDevices, int64_t nDefaultRate, int nRebootMs);

    // Settings (a negative percent clears the failure).
    void SetRate(size_t nDev, int64_t nBytesPerSec) { At(nDev).nRate = nBytesPerSec < 0 ? 0 : nBytesPerSec; }
    void FailAt(size_t nDev, int nPercent) { At(nDev).nFailAt = nPercent; }
    void DropAt(size_t nDev, int nPercent) { At(nDev).nDropAt = nPercent; }
    // At nPercent of its next upload the device stops reading and answering
    // until that connection ends (a hung flash writer).
    void StallAt(size_t nDev, int nPercent) { At(nDev).nStallAt = nPercent; }
    void RefuseUpgrade(size_t nDev, bool bRefuse) { At(nDev).bRefuseUpgrade = bRefuse; }
    void SetRebootMs(size_t nDev, int nMs) { At(nDev).nRebootMs = nMs < 0 ? 0 : nMs; }
    void BreakDownloads(size_t nDev, bool bBreak) { At(nDev).bBreakDownloads = bBreak; }
    bool DownloadBreaks(size_t nDev) const { return nDev < m_vec.size() && m_vec[nDev].bBreakDownloads; }

    // An upload starts / got nBytes more of its nSize bytes.
    void Begin(size_t nDev, uint64_t nSize, int64_t tNowMs);
    EStep Data(size_t nDev, uint64_t nBytes);
    // The upload ended (complete or not, or its connection went); nothing
    // more is paced and a stall ends.
    void End(size_t nDev);
    // An upgrade file arrived whole: false when the device refuses it;
    // otherwise its restart is planned (away at tNow + a moment, back after
    // the reboot time) and the version changes when it comes back; without
    // a reboot time (-1) the version changes at once.
    bool AcceptUpgrade(size_t nDev, int64_t tNowMs);

    // True while the device reads no more of its upload (it is ahead of
    // its pace, or stalled).
    bool Paused(size_t nDev, int64_t tNowMs) const;
    // The upload stalled: the device handles nothing more it has read.
    bool Stalled(size_t nDev) const { return nDev < m_vec.size() && m_vec[nDev].bStalled; }
    // The most a paced device reads at once (a twentieth of a second of its
    // pace), so that its connection drains steadily; 0: no limit.
    size_t ReadLimit(size_t nDev) const;
    // How long the loop may sleep before a paused device or a restart is
    // due again (at most nMaxMs).
    int WaitMs(int64_t tNowMs, int nMaxMs) const;
    // Devices whose planned restart step is due: to go away / to come back.
    std::vector<size_t> DueOffline(int64_t tNowMs);
    std::vector<size_t> DueOnline(int64_t tNowMs);

    // The device's file-system version (changes with every upgrade).
    std::string Version(size_t nDev) const;
    int Upgrades(size_t nDev) const { return nDev < m_vec.size() ? m_vec[nDev].nUpgrades : 0; }

private:
    struct SDev {
        int64_t nRate = 0; // bytes a second; 0: as fast as it comes
        int nFailAt = -1;
        int nDropAt = -1;
        int nStallAt = -1;
        bool bStalled = false;
        bool bRefuseUpgrade = false;
        bool bBreakDownloads = false;
        int nRebootMs = -1; // -1: no restart
        int nUpgrades = 0;
        // the running upload
        bool bUploading = false;
        uint64_t nSize = 0;
        uint64_t nGot = 0;
        int64_t tStart = 0;
        // a planned restart
        int64_t tOffline = 0;
        int64_t tOnline = 0;
    };
    SDev& At(size_t nDev)
    {
        if (nDev >= m_vec.size())
            m_vec.resize(nDev + 1);
        return m_vec[nDev];
    }
    std::vector<SDev> m_vec;
};

class CDevSim;

// The devsim program's transfer commands (README.md): true when strCmd is
// one of them, with bOk its outcome.
bool RunTransferCommand(CDevSim& sim, const std::string& strCmd, int nDev, std::istream& in, bool& bOk);
