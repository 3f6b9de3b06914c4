/*
 * Keeps a table of device sessions by id and turns each call into a message or an action on one of
 * them. A call looks its session up with Find under m_mtx, releases the lock and then talks to the
 * session, so sending does not hold up the other callers. Talk and broadcast share one audio
 * thread, which reads the sound input once per block and sends the same packet to every current
 * target. SetSpeak and the broadcast methods only change the target lists under m_mtx and wake
 * that thread through m_cvAudio.
 */
#include "sdk/travik/TravikControl.h"

#include "media/G711.h"
#include "sdk/travik/TalkAudio.h"
#include "sdk/travik/TravikProtocol.h"
#include "sdk/travik/TravikSession.h"

#include "foundation/Log.h"

#include <algorithm>
#include <pthread.h>
#include <chrono>

namespace travik {

// ---------------------------------------------------------------------------

namespace {
// Stands in when no sink is given, so the sessions never check for one.
class CNullSink final : public ITravikControlSink {
public:
    void OnStatus(int32_t, int32_t, const std::string&) override {}
    void OnPtzResponse(int32_t, int32_t, const std::string&) override {}
    void OnAuxResponse(int32_t, int32_t, const std::string&) override {}
    void OnAlarm(int32_t, const SAlarm&) override {}
    void OnMediaData(int32_t, const std::vector<uint8_t>&, const std::vector<uint8_t>&, int32_t) override {}
    void OnMediaParam(int32_t, const std::string&, int32_t) override {}
    void OnReplayEvent(int32_t, int32_t, int32_t) override {}
    void OnDownloadPos(int32_t, int32_t) override {}
};
CNullSink g_nullSink;
} // namespace

// The sink is not owned: it has to outlive the control, whose destructor still stops sessions that
// were given this pointer.
CTravikControl::CTravikControl(ITravikControlSink* pSink) : m_pSink(pSink ? pSink : &g_nullSink) {}

CTravikControl::~CTravikControl()
{
    {
        // The flag is set under the lock so that AudioLoop cannot test it, miss the notification
        // and then sleep for good. The join comes before the members go, as the loop uses the
        // mutex, the lists and the session table.
        std::lock_guard lock(m_mtx);
        m_bQuit = true;
    }
    m_cvAudio.notify_all();
    if (m_audioThread.joinable())
        m_audioThread.join();
    StopAll();
}

// The caller holds m_mtx, which keeps two callers from both starting a thread. Once m_bQuit is set
// no new thread is started, so the destructor has no more than one to join.
void CTravikControl::StartAudioLocked()
{
    if (!m_audioThread.joinable() && !m_bQuit)
        m_audioThread = std::thread([this] { AudioLoop(); });
    m_cvAudio.notify_all();
}

// Each pass decides afresh from the shared state: quit, let the input go, open it, wait for the
// due time, or send one block. Every branch that released the lock or slept goes back to the top,
// because the targets may have changed meanwhile.
void CTravikControl::AudioLoop()
{
    // Named so that a look at the process's threads shows the talk audio.
    pthread_setname_np(pthread_self(), "vq-talk-audio");
    using Clock = std::chrono::steady_clock;
    constexpr auto PERIOD = std::chrono::milliseconds(20);
    std::unique_ptr<IAudioSource> pSource;
    uint32_t nSeq = 0;
    auto tNext = Clock::now();
    std::vector<int16_t> pcm(TALK_BLOCK);
    std::vector<uint8_t> codes(TALK_BLOCK);
    std::unique_lock lock(m_mtx);
    while (!m_bQuit) {
        // A copy, since the lists may change while the lock is released for sending. Being a set,
        // it also gives a device that both talks and is a broadcast member one packet per block,
        // not two.
        std::set<int32_t> targets = m_setTalk;
        // The loop encodes G.711 u-law only, and broadcast members are fed only when the broadcast
        // was started with codec 0.
        if (m_bBroadcast && m_nBroadcastCodec == 0)
            targets.insert(m_vecBroadcast.begin(), m_vecBroadcast.end());
        if (targets.empty()) {
            if (pSource) {
                lock.unlock();
                pSource.reset(); // the sound input is let go while no one listens
                lock.lock();
                continue;
            }
            m_cvAudio.wait(lock);
            continue;
        }
        if (!pSource) {
            lock.unlock();
            pSource = OpenTalkSource();
            lock.lock();
            // Opening the input may have taken time, so the pace starts now and the first block is
            // due at once.
            tNext = Clock::now();
            continue;
        }
        if (Clock::now() < tNext) {
            // A change of the lists or the quit flag can end this wait early; the next pass then
            // finds the block not yet due and waits again.
            m_cvAudio.wait_until(lock, tNext);
            continue;
        }
        // Released for the read and the sends, and also because Find locks m_mtx itself, which is
        // not recursive.
        lock.unlock();
        pSource->Read(pcm.data(), TALK_BLOCK);
        G711UlawEncode(codes.data(), pcm.data(), TALK_BLOCK);
        // Built once for all targets, so they share one sequence number. The count runs on through
        // pauses, as nSeq lives as long as the thread.
        const SMessage msg{MSG_AUDIO_DATA, 1, 0, BuildAudioBody(nSeq++, codes)};
        for (int32_t id : targets)
            if (auto p = Find(id))
                p->Send(msg);
        lock.lock();
        // Counted from the due time and not from now, so that small delays do not add up: a block
        // due at 100 ms and sent by 107 ms is followed by one due at 120 ms.
        tNext += PERIOD;
        // Far behind (a stalled machine): start the pace again from now.
        if (Clock::now() - tNext > std::chrono::milliseconds(200))
            tNext = Clock::now();
    }
}

void CTravikControl::SetRetryInterval(int nMs)
{
    std::lock_guard lock(m_mtx);
    // The value is handed to a session when AddDevice creates it; sessions registered earlier are
    // not told of a change. Anything below 10 ms, negative values included, becomes 10.
    m_nRetryMs = std::max(10, nMs);
}

void CTravikControl::SetConnectTimeout(int nMs)
{
    std::lock_guard lock(m_mtx);
    m_nConnectMs = std::max(10, nMs);
}

// The shared pointer keeps the session alive for the caller even if another thread deletes the
// device right after the lock is released. An unknown id gives null, which callers turn into
// RESULT_NO_DEVICE or their own empty value.
std::shared_ptr<CDeviceSession> CTravikControl::Find(int32_t lTravikId) const
{
    std::lock_guard lock(m_mtx);
    auto it = m_mapSessions.find(lTravikId);
    return it == m_mapSessions.end() ? nullptr : it->second;
}

int32_t CTravikControl::AddDevice(const std::string& strHost, int nPort, const std::string& strUser,
                                  const std::string& strPassword)
{
    if (strHost.empty() || nPort <= 0 || nPort > 65535)
        return 0;
    std::shared_ptr<CDeviceSession> p;
    int32_t lId;
    {
        std::lock_guard lock(m_mtx);
        // Ids count up from 1 and are not reused after a deletion, so an old id cannot reach a
        // newer device; 0 stays free for a refused address.
        lId = m_lNextId++;
        p = std::make_shared<CDeviceSession>(lId, strHost, nPort, strUser, strPassword, m_pSink, m_nRetryMs,
                                             m_nConnectMs);
        m_mapSessions[lId] = p;
    }
    // The session is in the table before it starts, so its id can already be found when its first
    // events come.
    p->Start();
    WriteLog(LOG_TRACE, "CTravikControl: device registered, TravikId=%d, address=%s:%d", lId, strHost.c_str(), nPort);
    return lId;
}

int32_t CTravikControl::DelDevice(int32_t lTravikId)
{
    std::shared_ptr<CDeviceSession> p;
    {
        std::lock_guard lock(m_mtx);
        auto it = m_mapSessions.find(lTravikId);
        if (it == m_mapSessions.end())
            return RESULT_NO_DEVICE;
        p = std::move(it->second);
        m_mapSessions.erase(it);
        std::erase(m_vecBroadcast, lTravikId);
        m_setTalk.erase(lTravikId);
    }
    // Stopped outside the lock, so other calls go on meanwhile. The id is already out of the table
    // and the audio lists, so new lookups miss it.
    p->Stop();
    return RESULT_OK;
}

int32_t CTravikControl::StopAll()
{
    std::map<int32_t, std::shared_ptr<CDeviceSession>> all;
    {
        std::lock_guard lock(m_mtx);
        // Taking the whole table leaves the control empty but usable: devices can be added again
        // afterwards. The audio thread needs no wake-up here, because while it has targets it
        // wakes for each block anyway.
        all.swap(m_mapSessions);
        m_vecBroadcast.clear();
        m_setTalk.clear();
        m_bBroadcast = false;
    }
    for (auto& [id, p] : all)
        p->Stop();
    return RESULT_OK;
}

bool CTravikControl::IsLoggedIn(int32_t lTravikId) const
{
    auto p = Find(lTravikId);
    return p && p->IsLoggedIn();
}

int32_t CTravikControl::WriteAUXString(int32_t lTravikId, const std::string& strText)
{
    auto p = Find(lTravikId);
    return p ? p->Send({MSG_PTZ, 0, 0, strText}) : RESULT_NO_DEVICE;
}

int32_t CTravikControl::WriteAUXStringEx(int32_t lTravikId, const std::string& strType, int32_t nCode, int32_t nFlag,
                                         const std::string& strBody)
{
    if (strType.empty() || strType == MSG_SESSION || strType == MSG_FILE)
        return RESULT_BAD_ARGUMENT; // these belong to the control itself
    auto p = Find(lTravikId);
    // The code is cut to the 24 bits that PackMsg keeps for it in an answer: 0x01000005 goes out
    // as 5, and -1 as 0xFFFFFF.
    return p ? p->Send({strType, nCode & 0xFFFFFF, nFlag, strBody}) : RESULT_NO_DEVICE;
}

int32_t CTravikControl::SetTimeSync(int32_t lTravikId, int32_t nEnable, int32_t nMaxDiff, int32_t nInterval)
{
    auto p = Find(lTravikId);
    if (!p)
        return RESULT_NO_DEVICE;
    p->SetTimeSync(nEnable, nMaxDiff, nInterval);
    return RESULT_OK;
}

int32_t CTravikControl::MakeIFrame(int32_t lTravikId, int32_t nStream)
{
    auto p = Find(lTravikId);
    return p ? p->Send({MSG_STREAM, 1, 0, BuildParamElement("REQUEST_PARAM", {{"Stream", std::to_string(nStream)}})})
             : RESULT_NO_DEVICE;
}

int32_t CTravikControl::SetSpeak(int32_t lTravikId, int32_t nOn)
{
    auto p = Find(lTravikId);
    if (!p)
        return RESULT_NO_DEVICE;
    // The device is asked first, and audio starts only if the request went out. Switching off
    // drops the device from the targets even when the message could not be sent.
    const int32_t r = p->Send({MSG_TALK, nOn ? 1 : 0, 0, ""});
    std::lock_guard lock(m_mtx);
    if (nOn && r == RESULT_OK) {
        m_setTalk.insert(lTravikId);
        StartAudioLocked();
    } else if (!nOn) {
        m_setTalk.erase(lTravikId);
        m_cvAudio.notify_all();
    }
    return r;
}

// Sends nothing itself: it stores the format that AddBroadcastDevice sends to each joining device.
// The attributes come out in name order because they pass through a std::map, so 0, 8000, 16, 1 is
// written as BitsPerSample 16, Channels 1, Codec 0, SampleRate 8000.
int32_t CTravikControl::StartBroadcast(int32_t nCodec, int32_t nSampleRate, int32_t nBits, int32_t nChannels)
{
    if (nSampleRate <= 0 || nBits <= 0 || nChannels <= 0)
        return RESULT_BAD_ARGUMENT;
    std::lock_guard lock(m_mtx);
    m_bBroadcast = true;
    m_nBroadcastCodec = nCodec;
    m_strBroadcastParam = BuildParamElement("REQUEST_PARAM", {{"Codec", std::to_string(nCodec)},
                                                              {"SampleRate", std::to_string(nSampleRate)},
                                                              {"BitsPerSample", std::to_string(nBits)},
                                                              {"Channels", std::to_string(nChannels)}});
    return RESULT_OK;
}

int32_t CTravikControl::AddBroadcastDevice(int32_t lTravikId)
{
    std::string strParam;
    {
        std::lock_guard lock(m_mtx);
        if (!m_bBroadcast)
            return RESULT_BAD_ARGUMENT;
        // Copied so that the send below can run without the lock.
        strParam = m_strBroadcastParam;
    }
    auto p = Find(lTravikId);
    if (!p)
        return RESULT_NO_DEVICE;
    int32_t r = p->Send({MSG_BROADCAST, 1, 0, strParam});
    if (r == RESULT_OK) {
        std::lock_guard lock(m_mtx);
        // Joining twice sends the request again but lists the device once, so StopBroadcast sends
        // it a single end message.
        if (std::find(m_vecBroadcast.begin(), m_vecBroadcast.end(), lTravikId) == m_vecBroadcast.end())
            m_vecBroadcast.push_back(lTravikId);
        StartAudioLocked();
    }
    return r;
}

int32_t CTravikControl::StopBroadcast()
{
    std::vector<int32_t> vec;
    {
        std::lock_guard lock(m_mtx);
        // Emptying the list first ends the audio before the devices are told. Members deleted in
        // the meantime are skipped, and a failed send does not change the result.
        vec.swap(m_vecBroadcast);
        m_bBroadcast = false;
        m_cvAudio.notify_all();
    }
    for (int32_t id : vec)
        if (auto p = Find(id))
            p->Send({MSG_BROADCAST, 0, 0, ""});
    return RESULT_OK;
}

int32_t CTravikControl::UploadFile(int32_t lTravikId, int32_t nKind, const std::string& strLocalPath)
{
    auto p = Find(lTravikId);
    return p ? p->StartUpload(nKind, strLocalPath) : RESULT_NO_DEVICE;
}

int32_t CTravikControl::GetUploadPos(int32_t lTravikId) const
{
    auto p = Find(lTravikId);
    return p ? p->UploadPos() : -1;
}

int32_t CTravikControl::DownloadFile(int32_t lTravikId, int32_t nMode, const std::string& strRemotePath,
                                     const std::string& strLocalPath)
{
    auto p = Find(lTravikId);
    return p ? p->StartDownload(strRemotePath, strLocalPath) : RESULT_NO_DEVICE;
}

int32_t CTravikControl::GetDownloadPos(int32_t lTravikId) const
{
    auto p = Find(lTravikId);
    return p ? p->DownloadPos() : -1;
}

int32_t CTravikControl::StopDownload(int32_t lTravikId)
{
    auto p = Find(lTravikId);
    if (!p)
        return RESULT_NO_DEVICE;
    // The local side ends first and whatever the connection does: the result of the send is
    // ignored, so a known device gives RESULT_OK even when it is offline.
    p->AbortDownload(false);
    p->Send({MSG_FILE, FILE_DOWNLOAD_END, 1, ""}); // tells the device to stop sending
    return RESULT_OK;
}

int32_t CTravikControl::StartRemotePlay(int32_t lTravikId, const std::string& strRemoteFile)
{
    auto p = Find(lTravikId);
    if (!p)
        return RESULT_NO_DEVICE;
    const int32_t r = p->Send({MSG_REPLAY, 1, 0, BuildParamElement("REQUEST_PARAM", {{"File", strRemoteFile}})});
    // Marked as replaying only once the request went out, so a failed send leaves the session's
    // state as it was.
    if (r == RESULT_OK)
        p->SetReplaying(true);
    return r;
}

int32_t CTravikControl::RemotePlayControl(int32_t lTravikId, int32_t nCommand, int32_t nValue)
{
    auto p = Find(lTravikId);
    if (!p)
        return RESULT_NO_DEVICE;
    // Command 7 also ends the replay in the session, before the device hears of it and even if the
    // send then fails. Other commands are only passed on.
    if (nCommand == 7)
        p->StopReplaying();
    return p->Send({MSG_REPLAY, 2, 0,
                    BuildParamElement("REQUEST_PARAM",
                                      {{"Command", std::to_string(nCommand)}, {"Value", std::to_string(nValue)}})});
}

uint32_t CTravikControl::GetRemotePlayParam(int32_t lTravikId) const
{
    auto p = Find(lTravikId);
    return p ? p->RemotePlayParam() : 0;
}

uint32_t CTravikControl::GetRemotePlayState(int32_t lTravikId) const
{
    // A remote playback can start whenever the device is logged in.
    return IsLoggedIn(lTravikId) ? 1 : 0;
}

int32_t CTravikControl::StartNvrReplay(int32_t lTravikId, int32_t nChannel, const std::string& strTime)
{
    auto p = Find(lTravikId);
    if (!p)
        return RESULT_NO_DEVICE;
    const int32_t r = p->Send({MSG_REPLAY, 11, 0,
                               BuildParamElement("REQUEST_PARAM",
                                                 {{"Channel", std::to_string(nChannel)}, {"Time", strTime}})});
    if (r == RESULT_OK)
        p->SetReplaying(true);
    return r;
}

int32_t CTravikControl::NvrReplayControl(int32_t lTravikId, int32_t nChannel, int32_t nCommand, int32_t nValue,
                                         const std::string& strTime)
{
    auto p = Find(lTravikId);
    if (!p)
        return RESULT_NO_DEVICE;
    if (nCommand == 7)
        p->StopReplaying();
    return p->Send({MSG_REPLAY, 12, 0,
                    BuildParamElement("REQUEST_PARAM", {{"Channel", std::to_string(nChannel)},
                                                        {"Command", std::to_string(nCommand)},
                                                        {"Value", std::to_string(nValue)},
                                                        {"Time", strTime}})});
}

int32_t CTravikControl::DownloadByTime(int32_t lTravikId, int32_t nChannel, const std::string& strStart,
                                       const std::string& strEnd, const std::string& strTarget)
{
    auto p = Find(lTravikId);
    return p ? p->StartTimeDownload(nChannel, strStart, strEnd, strTarget) : RESULT_NO_DEVICE;
}

int32_t CTravikControl::StopDownloadByTime(int32_t lTravikId, int32_t nChannel)
{
    auto p = Find(lTravikId);
    if (!p)
        return RESULT_NO_DEVICE;
    p->AbortTimeDownload(false);
    // Unlike StopDownload this returns the result of the send, so an error here does not mean that
    // the download still runs locally; it was aborted above.
    return p->Send({MSG_REPLAY, 22, 0, BuildParamElement("REQUEST_PARAM", {{"Channel", std::to_string(nChannel)}})});
}

} // namespace travik
