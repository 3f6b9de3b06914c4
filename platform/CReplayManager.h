// CReplayManager: the platform's running replays and downloads, one map
// each under one running key. It owns the thread objects in its maps: it
// stops (joins) and deletes them. UI thread only; the maps need no lock.
#pragma once

#include "platform/CReplayThreads.h"

#include <map>
#include <memory>
#include <string>

class CReplayManager {
public:
    CReplayManager() = default;
    ~CReplayManager(); // stops and joins what is left
    CReplayManager(const CReplayManager&) = delete;
    CReplayManager& operator=(const CReplayManager&) = delete;

    // Inserts the thread under the next key and gives it that key. 1, or 0
    // for no thread.
    int AddReplay(std::unique_ptr<CReplayThread> p);
    int AddDownload(std::unique_ptr<CDownloadThread> p);
    int AddReplayByDate(std::unique_ptr<CReplayByDateThread> p);

    // Stops, deletes and forgets the thread of a key; an unknown key does
    // nothing.
    void RemoveReplay(int nKey);
    void RemoveDownload(int nKey);
    void RemoveReplayByDate(int nKey);

    // The first thread in key order for the path and session.
    void SetReplaySpeed(const std::string& strPath, int nSpeed, int nSession);
    void ControlReplay(const std::string& strPath, int nCode, int nSession);
    void SeekReplay(const std::string& strPath, int nSecond, int nSession);
    void StopDownload(const std::string& strPath, int nSession);
    // The first day replay for the key, channel and session.
    void SetReplaySpeedByDate(const std::string& strKey, int nChannel, int nSpeed, int nSession);
    void ControlReplayByDate(const std::string& strKey, int nChannel, int nCode, int nSession);
    void SeekReplayByDate(const std::string& strKey, int nChannel, int nSecond, int nSession);

    // At close: every file replay tells the platform and stops, every day
    // replay stops (it sends its own notice), every download is cancelled
    // and joined. Nothing runs afterwards.
    void StopAll();

    size_t ReplayCount() const { return m_mapReplay.size(); }
    size_t DownloadCount() const { return m_mapDownload.size(); }
    size_t ReplayByDateCount() const { return m_mapByDate.size(); }
    CReplayThread* Replay(int nKey) const;
    CReplayByDateThread* ReplayByDate(int nKey) const;
    int LastKey() const { return m_nNextKey - 1; }

private:
    int m_nNextKey = 1;
    std::map<int, std::unique_ptr<CReplayThread>> m_mapReplay;
    std::map<int, std::unique_ptr<CDownloadThread>> m_mapDownload;
    std::map<int, std::unique_ptr<CReplayByDateThread>> m_mapByDate;
};
