/*
 * Keeps running replays, day replays and downloads in three maps that draw their keys from one
 * counter, so a key is not used twice across them. Control requests from the platform carry no
 * key; they are matched by path or device key plus session, and the first match gets the call.
 * Removal always stops the thread before its object is erased, since the thread works on that
 * object's members.
 */
#include "platform/CReplayManager.h"

CReplayManager::~CReplayManager() { StopAll(); }

int CReplayManager::AddReplay(std::unique_ptr<CReplayThread> p)
{
    if (!p)
        return 0;
    // The key is set before the pointer is moved into the map. The thread puts this key into its
    // end message, which is how a finished thread can be told from the others.
    p->SetKey(m_nNextKey);
    m_mapReplay[m_nNextKey++] = std::move(p);
    return 1;
}

int CReplayManager::AddDownload(std::unique_ptr<CDownloadThread> p)
{
    if (!p)
        return 0;
    p->SetKey(m_nNextKey);
    m_mapDownload[m_nNextKey++] = std::move(p);
    return 1;
}

int CReplayManager::AddReplayByDate(std::unique_ptr<CReplayByDateThread> p)
{
    if (!p)
        return 0;
    p->SetKey(m_nNextKey);
    m_mapByDate[m_nNextKey++] = std::move(p);
    return 1;
}

void CReplayManager::RemoveReplay(int nKey)
{
    auto it = m_mapReplay.find(nKey);
    if (it == m_mapReplay.end())
        return;
    // The thread is stopped without NotifyStop, which StopAll calls first for file replays.
    it->second->StopReplay();
    m_mapReplay.erase(it);
}

void CReplayManager::RemoveDownload(int nKey)
{
    auto it = m_mapDownload.find(nKey);
    if (it == m_mapDownload.end())
        return;
    it->second->StopDownload();
    m_mapDownload.erase(it);
}

void CReplayManager::RemoveReplayByDate(int nKey)
{
    auto it = m_mapByDate.find(nKey);
    if (it == m_mapByDate.end())
        return;
    it->second->StopReplay();
    m_mapByDate.erase(it);
}

void CReplayManager::SetReplaySpeed(const std::string& strPath, int nSpeed, int nSession)
{
    // The map runs in ascending key order, so if keys 3 and 5 both match, only 3, the older one,
    // is changed. Without a match nothing happens.
    for (auto& [n, p] : m_mapReplay)
        if (p->IsMatch(strPath, nSession))
            return p->SetSpeed(nSpeed);
}

void CReplayManager::ControlReplay(const std::string& strPath, int nCode, int nSession)
{
    for (auto& [n, p] : m_mapReplay)
        if (p->IsMatch(strPath, nSession))
            return p->Control(nCode);
}

void CReplayManager::SeekReplay(const std::string& strPath, int nSecond, int nSession)
{
    for (auto& [n, p] : m_mapReplay)
        if (p->IsMatch(strPath, nSession))
            return p->Seek(nSecond);
}

void CReplayManager::StopDownload(const std::string& strPath, int nSession)
{
    for (auto& [n, p] : m_mapDownload)
        if (p->IsMatch(strPath, nSession))
            return p->Cancel();
}

void CReplayManager::SetReplaySpeedByDate(const std::string& strKey, int nChannel, int nSpeed, int nSession)
{
    for (auto& [n, p] : m_mapByDate)
        if (p->IsMatch(strKey, nChannel, nSession))
            return p->SetSpeed(nSpeed);
}

void CReplayManager::ControlReplayByDate(const std::string& strKey, int nChannel, int nCode, int nSession)
{
    for (auto& [n, p] : m_mapByDate)
        if (p->IsMatch(strKey, nChannel, nSession))
            return p->Control(nCode);
}

void CReplayManager::SeekReplayByDate(const std::string& strKey, int nChannel, int nSecond, int nSession)
{
    for (auto& [n, p] : m_mapByDate)
        if (p->IsMatch(strKey, nChannel, nSession))
            return p->Seek(nSecond);
}

void CReplayManager::StopAll()
{
    for (auto& [n, p] : m_mapReplay) {
        // NotifyStop has to come before StopReplay: it acts only while the replay is marked
        // running, and StopReplay clears that mark.
        p->NotifyStop();
        p->StopReplay();
    }
    m_mapReplay.clear();
    for (auto& [n, p] : m_mapByDate)
        p->StopReplay();
    m_mapByDate.clear();
    // Downloads too: none may call the relay library after it is released.
    for (auto& [n, p] : m_mapDownload) {
        p->Cancel();
        p->StopDownload();
    }
    m_mapDownload.clear();
}

CReplayThread* CReplayManager::Replay(int nKey) const
{
    auto it = m_mapReplay.find(nKey);
    // The map keeps ownership; the pointer is valid only until the replay is removed or StopAll
    // runs.
    return it == m_mapReplay.end() ? nullptr : it->second.get();
}

CReplayByDateThread* CReplayManager::ReplayByDate(int nKey) const
{
    auto it = m_mapByDate.find(nKey);
    return it == m_mapByDate.end() ? nullptr : it->second.get();
}
