/*
 * Keeps the upload and restart state of each simulated device and lets CDevSim act on it.
 * UploadBegin, UploadData and UploadEnd carry an upload through Begin, Data and End, while Paused,
 * ReadLimit and WaitMs turn the device's rate into when to read, how much, and how long to sleep.
 * An accepted upgrade plans two times, which RestartsDue later collects and turns into SetOnline
 * calls. The settings, the version getters and RestartsDue take m_mtx here; the upload steps,
 * UploadPaused and LoopWaitMs take no lock, so their caller must hold it.
 */
#include "tools/devsim/DevSimTransfer.h"

#include "compat/Clock.h"
#include "tools/devsim/DevSim.h"

#include <algorithm>
#include <sstream>
#include <utility>

namespace {

// The device answers its last message before it goes away for a restart.
constexpr int64_t RESTART_DELAY_MS = 300;

} // namespace

// nRebootMs is stored as given, so -1 keeps its meaning of no restart; SetRebootMs, by contrast,
// turns a negative time into 0.
void CDevSimTransfer::Resize(size_t nDevices, int64_t nDefaultRate, int nRebootMs)
{
    m_vec.resize(nDevices);
    for (SDev& d : m_vec) {
        d.nRate = std::max<int64_t>(0, nDefaultRate);
        d.nRebootMs = nRebootMs;
    }
}

// tStart is the zero point of the pace. The failure percents are left alone, so a failure asked
// for before the upload still applies to it.
void CDevSimTransfer::Begin(size_t nDev, uint64_t nSize, int64_t tNowMs)
{
    SDev& d = At(nDev);
    d.bUploading = true;
    d.nSize = nSize;
    d.nGot = 0;
    d.tStart = tNowMs;
    d.bStalled = false;
}

// Drop is tested before refuse and refuse before stall, so a chunk that reaches several of them
// gets the first. Drop and refuse end the upload; a stall still answers Go and shows up only
// through Paused and Stalled.
CDevSimTransfer::EStep CDevSimTransfer::Data(size_t nDev, uint64_t nBytes)
{
    SDev& d = At(nDev);
    if (!d.bUploading)
        return EStep::Go;
    d.nGot += nBytes;
    // With nSize 1000 and nGot 255 this gives 25, rounded down. A size of 0 counts as 1, which
    // avoids a division by zero.
    const int nPercent = static_cast<int>(d.nGot * 100 / std::max<uint64_t>(d.nSize, 1));
    // A failure asked for happens once, to the upload that reaches it.
    if (d.nDropAt >= 0 && nPercent >= d.nDropAt) {
        d.nDropAt = -1;
        d.bUploading = false;
        return EStep::Drop;
    }
    if (d.nFailAt >= 0 && nPercent >= d.nFailAt) {
        d.nFailAt = -1;
        d.bUploading = false;
        return EStep::Refuse;
    }
    if (d.nStallAt >= 0 && nPercent >= d.nStallAt) {
        d.nStallAt = -1;
        d.bStalled = true;
    }
    return EStep::Go;
}

// A failure percent that the upload did not reach stays set and applies to the next upload.
void CDevSimTransfer::End(size_t nDev)
{
    At(nDev).bUploading = false;
    At(nDev).bStalled = false;
}

size_t CDevSimTransfer::ReadLimit(size_t nDev) const
{
    if (nDev >= m_vec.size() || !m_vec[nDev].bUploading || m_vec[nDev].nRate <= 0)
        return 0;
    // At 2097152 bytes a second a twentieth is 104857, cut to 65536; at 10000 it is 500, raised to
    // 1024.
    return static_cast<size_t>(std::clamp<int64_t>(m_vec[nDev].nRate / 20, 1024, 65536));
}

bool CDevSimTransfer::AcceptUpgrade(size_t nDev, int64_t tNowMs)
{
    SDev& d = At(nDev);
    if (d.bRefuseUpgrade)
        return false;
    if (d.nRebootMs < 0) { // no restart: the new firmware runs at once
        ++d.nUpgrades;
        return true;
    }
    // With tNowMs 10000 and a reboot time of 3000 the device goes away at 10300 and comes back at
    // 13300.
    d.tOffline = tNowMs + RESTART_DELAY_MS;
    // At least 1 ms keeps the return later than the departure, even with a reboot time of 0.
    d.tOnline = d.tOffline + std::max(1, d.nRebootMs);
    return true;
}

bool CDevSimTransfer::Paused(size_t nDev, int64_t tNowMs) const
{
    if (nDev >= m_vec.size())
        return false;
    const SDev& d = m_vec[nDev];
    // Tested before the rate, so that a device without a pace can stall too.
    if (d.bStalled)
        return true;
    if (!d.bUploading || d.nRate <= 0)
        return false;
    // At 2000 bytes a second, 500 ms after the start allow 1000 bytes: 1000 received go on, 1001
    // pause.
    const int64_t nAllowed = (tNowMs - d.tStart) * d.nRate / 1000;
    return static_cast<int64_t>(d.nGot) > nAllowed;
}

int CDevSimTransfer::WaitMs(int64_t tNowMs, int nMaxMs) const
{
    int64_t nWait = nMaxMs;
    for (const SDev& d : m_vec) {
        if (d.bUploading && d.nRate > 0) {
            // The pace turned round: 3000 bytes at 2000 a second are due 1500 ms after the start.
            const int64_t tDue = d.tStart + static_cast<int64_t>(d.nGot) * 1000 / d.nRate;
            nWait = std::min(nWait, tDue - tNowMs);
        }
        if (d.tOffline)
            nWait = std::min(nWait, d.tOffline - tNowMs);
        if (d.tOnline)
            nWait = std::min(nWait, d.tOnline - tNowMs);
    }
    // An overdue step gives 1, not zero or a negative wait. nMaxMs must be at least 1, the lower
    // bound of the clamp.
    return static_cast<int>(std::clamp<int64_t>(nWait, 1, nMaxMs));
}

// A time of 0 means nothing is planned; clearing it here hands each step out once.
std::vector<size_t> CDevSimTransfer::DueOffline(int64_t tNowMs)
{
    std::vector<size_t> v;
    for (size_t i = 0; i < m_vec.size(); ++i)
        if (m_vec[i].tOffline && m_vec[i].tOffline <= tNowMs) {
            m_vec[i].tOffline = 0;
            v.push_back(i);
        }
    return v;
}

// A device whose tOffline is still set is held back, so it cannot come back before it went away.
std::vector<size_t> CDevSimTransfer::DueOnline(int64_t tNowMs)
{
    std::vector<size_t> v;
    for (size_t i = 0; i < m_vec.size(); ++i)
        if (m_vec[i].tOnline && !m_vec[i].tOffline && m_vec[i].tOnline <= tNowMs) {
            m_vec[i].tOnline = 0;
            ++m_vec[i].nUpgrades; // it comes back with the new firmware
            v.push_back(i);
        }
    return v;
}

// Device 3 after two upgrades gives "SIM-FS 4.2.3".
std::string CDevSimTransfer::Version(size_t nDev) const
{
    const int nUpgrades = Upgrades(nDev);
    return "SIM-FS 4." + std::to_string(nUpgrades) + "." + std::to_string(nDev);
}

// ---------------------------------------------------------------------------
// CDevSim's side

bool CDevSim::SetUploadRate(int nDev, int64_t nBytesPerSec)
{
    std::lock_guard lock(m_mtx);
    if (nDev < 0 || nDev >= DeviceCount())
        return false;
    m_transfer.SetRate(static_cast<size_t>(nDev), nBytesPerSec);
    // WaitMs works the rate into its wait, so a sleep begun with the old rate no longer fits.
    Wake();
    return true;
}

// Negative percents pass through, as they clear the failure. A percent of 0 hits the first chunk,
// 100 the one that completes the file.
bool CDevSim::FailUploadAt(int nDev, int nPercent)
{
    std::lock_guard lock(m_mtx);
    if (nDev < 0 || nDev >= DeviceCount() || nPercent > 100)
        return false;
    m_transfer.FailAt(static_cast<size_t>(nDev), nPercent);
    return true;
}

bool CDevSim::DropUploadAt(int nDev, int nPercent)
{
    std::lock_guard lock(m_mtx);
    if (nDev < 0 || nDev >= DeviceCount() || nPercent > 100)
        return false;
    m_transfer.DropAt(static_cast<size_t>(nDev), nPercent);
    return true;
}

bool CDevSim::StallUploadAt(int nDev, int nPercent)
{
    std::lock_guard lock(m_mtx);
    if (nDev < 0 || nDev >= DeviceCount() || nPercent > 100)
        return false;
    m_transfer.StallAt(static_cast<size_t>(nDev), nPercent);
    return true;
}

// Unlike the percents, which are used up, the refusal stays until it is set again.
bool CDevSim::SetUpgradeRefused(int nDev, bool bRefused)
{
    std::lock_guard lock(m_mtx);
    if (nDev < 0 || nDev >= DeviceCount())
        return false;
    m_transfer.RefuseUpgrade(static_cast<size_t>(nDev), bRefused);
    return true;
}

// A restart already planned keeps its times; the new value counts from the next accepted upgrade.
bool CDevSim::SetRebootTime(int nDev, int nMs)
{
    std::lock_guard lock(m_mtx);
    if (nDev < 0 || nDev >= DeviceCount())
        return false;
    m_transfer.SetRebootMs(static_cast<size_t>(nDev), nMs);
    return true;
}

bool CDevSim::SetDownloadBreaks(int nDev, bool bBreaks)
{
    std::lock_guard lock(m_mtx);
    if (nDev < 0 || nDev >= DeviceCount())
        return false;
    m_transfer.BreakDownloads(static_cast<size_t>(nDev), bBreaks);
    return true;
}

std::string CDevSim::ConfigXml(const std::string& strSerial)
{
    return "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<CONFIG Serial=\"" + strSerial + "\"/>\n";
}

// A negative number is read as device 0, since the cast would turn it into a huge index.
std::string CDevSim::FileSystemVersion(int nDev) const
{
    std::lock_guard lock(m_mtx);
    return m_transfer.Version(static_cast<size_t>(std::max(0, nDev)));
}

int CDevSim::Upgrades(int nDev) const
{
    std::lock_guard lock(m_mtx);
    return m_transfer.Upgrades(static_cast<size_t>(std::max(0, nDev)));
}

// From here up.nKind is also the upload's state: 0 or more is running, -1 ended or dropped, -2
// broken, -3 refused with the answer already sent. The size cap below limits the reservation
// alone; a larger nSize is still taken and the buffer grows.
void CDevSim::UploadBegin(SUploadRef up, int nDev, int nKind, uint64_t nSize)
{
    up.nKind = nKind;
    up.nSize = nSize;
    up.data.clear();
    // Room for the whole file at once, within what a device would hold.
    up.data.reserve(static_cast<size_t>(std::min<uint64_t>(nSize, 256u << 20)));
    m_transfer.Begin(static_cast<size_t>(nDev), nSize, SteadyMs());
}

// Returns false for a drop alone. A broken or refused upload returns true, so the exchange goes on
// to UploadEnd.
bool CDevSim::UploadData(SUploadRef up, int nDev, const std::string& strBody, std::vector<travik::SMessage>& out)
{
    if (up.nKind < 0)
        return true; // refused or broken: the rest is ignored
    // The chunk's text read where it lies and decoded straight onto what
    // came before.
    std::string strStorage;
    // The old length serves twice: to undo a failed chunk and to count the bytes a good one added.
    const size_t nHad = up.data.size();
    if (!travik::Base64DecodeAppend(travik::ElementTextView(strBody, strStorage), up.data) ||
        up.data.size() > up.nSize) {
        up.data.resize(nHad);
        up.nKind = -2; // broken upload: refused at the end
        return true;
    }
    // The percentage counts decoded bytes, not the length of the base64 text.
    switch (m_transfer.Data(static_cast<size_t>(nDev), up.data.size() - nHad)) {
    case CDevSimTransfer::EStep::Go:
        return true;
    case CDevSimTransfer::EStep::Refuse:
        up.nKind = -3;
        up.data.clear();
        out.push_back({travik::MSG_FILE, travik::FILE_UPLOAD_END, 1, ""});
        return true;
    case CDevSimTransfer::EStep::Drop:
        up.nKind = -1;
        up.data.clear();
        return false;
    }
    return true;
}

bool CDevSim::UploadEnd(SUploadRef up, int nDev, std::vector<uint8_t>& lastUpload,
                        std::vector<travik::SMessage>& out)
{
    // Comes first, so that pace and stall end on the refused path too.
    m_transfer.End(static_cast<size_t>(nDev));
    if (up.nKind == -3) {
        up.nKind = -1;
        return false; // refused already
    }
    const bool bOk = up.nKind >= 0 && up.data.size() == up.nSize;
    out.push_back({travik::MSG_FILE, travik::FILE_UPLOAD_END, bOk ? 0 : 1, ""});
    if (bOk)
        lastUpload = std::move(up.data); // a firmware is tens of megabytes: handed over, not copied
    if (up.nKind == 1) { // an upgrade answers with its result
        // AcceptUpgrade is not reached for an incomplete file, so that plans no restart.
        const bool bAccepted = bOk && m_transfer.AcceptUpgrade(static_cast<size_t>(nDev), SteadyMs());
        out.push_back({"SYSTEM_CONTROL_MESSAGE", 1009, bAccepted ? 0 : 1, ""});
    }
    up.nKind = -1;
    // A moved-from vector has no promised content; this makes it empty for the next upload.
    up.data.clear();
    return bOk;
}

bool CDevSim::UploadPaused(int nDev) const
{
    return m_transfer.Paused(static_cast<size_t>(nDev), SteadyMs());
}

int CDevSim::LoopWaitMs() const
{
    return m_transfer.WaitMs(SteadyMs(), 200);
}

// The lists are gathered under the lock and acted on after it is released. Offline goes first, so
// a device with both times past goes away and comes back in one round.
void CDevSim::RestartsDue()
{
    std::vector<size_t> vecOff, vecOn;
    {
        std::lock_guard lock(m_mtx);
        vecOff = m_transfer.DueOffline(SteadyMs());
        vecOn = m_transfer.DueOnline(SteadyMs());
    }
    for (size_t n : vecOff)
        SetOnline(static_cast<int>(n), false);
    for (size_t n : vecOn)
        SetOnline(static_cast<int>(n), true);
}

// ---------------------------------------------------------------------------
// control commands

bool RunTransferCommand(CDevSim& sim, const std::string& strCmd, int nDev, std::istream& in, bool& bOk)
{
    if (strCmd == "pace") {
        // A missing number leaves n at -1, which is refused.
        long long n = -1;
        in >> n;
        bOk = n >= 0 && sim.SetUploadRate(nDev, n);
    } else if (strCmd == "uploadfail" || strCmd == "uploaddrop" || strCmd == "uploadstall") {
        // Starts at -2 because -1 is a valid value that clears the failure; a missing number is
        // refused.
        int n = -2;
        in >> n;
        bOk = n >= -1 && (strCmd == "uploadfail"   ? sim.FailUploadAt(nDev, n)
                          : strCmd == "uploaddrop" ? sim.DropUploadAt(nDev, n)
                                                   : sim.StallUploadAt(nDev, n));
    } else if (strCmd == "upgraderefuse" || strCmd == "upgradeok") {
        bOk = sim.SetUpgradeRefused(nDev, strCmd == "upgraderefuse");
    } else if (strCmd == "downloadbreak" || strCmd == "downloadok") {
        bOk = sim.SetDownloadBreaks(nDev, strCmd == "downloadbreak");
    } else if (strCmd == "reboottime") {
        int n = -1;
        in >> n;
        bOk = n >= 0 && sim.SetRebootTime(nDev, n);
    } else {
        // False means the word is not one of these, so Command tries its own; a known word that
        // failed returns true with bOk false.
        return false;
    }
    return true;
}
