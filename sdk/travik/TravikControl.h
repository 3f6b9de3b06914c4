// The auxiliary control: device registration, XML device messages, PTZ,
// talk, broadcast, file transfer, replay requests and time synchronisation.
//
// Each registered device gets one TCP connection of its own, run by one
// thread of the control: it connects, logs in (challenge and digest, the
// password never travels), keeps reconnecting while the device is away, and
// hands every message of the device to the sink. The wire form is in
// README.md and TravikProtocol.h.
//
// Threads: every method may be called from any thread. Sink callbacks come
// on the control's own threads, never on the caller's; a sink copies what it
// needs and hands it on (the program posts to its windows). A sink is never
// called after DelDevice returned for that device or StopAll returned.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <string>
#include <vector>

namespace travik {

// An alarm as the device reports it.
struct SAlarm {
    int nYear = 0, nMonth = 0, nDay = 0, nWeekday = 0;
    int nHour = 0, nMinute = 0, nSecond = 0;
    int nType = 0;
    int nValue = 0;
    std::string strInfo; // UTF-8
};

// Status types of the status event (OnStatus) that the control raises itself.
enum STATUS_TYPE : int32_t {
    STATUS_LOGIN_REFUSED = 2, // the device refused the user or password
    STATUS_CONNECTION_LOST = 3, // a logged-in connection ended
    STATUS_LOGIN_OK = 4,
    STATUS_UNREACHABLE = 5, // no connection could be made
    STATUS_TALK_OK = 6, // EVENT_STARTAUDIOOK (sent by the device)
    STATUS_TALK_FAILED = 7, // EVENT_STARTAUDIOFAILED
    STATUS_TALK_ENDED = 8,
    STATUS_UPLOAD_FAILED = 15,
    STATUS_DOWNLOAD_DONE = 16,
    STATUS_DOWNLOAD_FAILED = 17,
    STATUS_DOWNLOAD_POS = 30, // text: <RESPONSE_PARAM start="bytes so far" filesize="total"/>
};

// Results of the calls (0 is success everywhere).
enum RESULT : int32_t {
    RESULT_OK = 0,
    RESULT_NO_DEVICE = -1, // no such TravikId
    RESULT_NOT_CONNECTED = -2, // the device is not logged in now
    RESULT_SEND_FAILED = -3,
    RESULT_BAD_ARGUMENT = -4,
    RESULT_BUSY = -5, // a transfer of that kind is already running
};

// The two ends of a download by time that are not its 100 (OnDownloadPos).
enum TIME_DOWNLOAD_END : int32_t {
    TIME_DOWNLOAD_FAILED = -1, // broken off, or the file could not be written
    TIME_DOWNLOAD_REFUSED = -2, // the device has no recordings in the period
};

class ITravikControlSink {
public:
    virtual ~ITravikControlSink() = default;
    virtual void OnStatus(int32_t lTravikId, int32_t nType, const std::string& strText) = 0;
    virtual void OnPtzResponse(int32_t lTravikId, int32_t nMsg, const std::string& strText) = 0;
    // nMsg packs the answer: flag in the top 8 bits, code in the low 24.
    virtual void OnAuxResponse(int32_t lTravikId, int32_t nMsg, const std::string& strBody) = 0;
    virtual void OnAlarm(int32_t lTravikId, const SAlarm& alarm) = 0;
    virtual void OnMediaData(int32_t lTravikId, const std::vector<uint8_t>& data, const std::vector<uint8_t>& header,
                             int32_t nKind) = 0;
    virtual void OnMediaParam(int32_t lTravikId, const std::string& strParam, int32_t nKind) = 0;
    virtual void OnReplayEvent(int32_t lTravikId, int32_t nCode, int32_t nValue) = 0;
    virtual void OnDownloadPos(int32_t lTravikId, int32_t nValue) = 0;
};

// Packs an answer's flag and code the way the answer event carries them.
constexpr int32_t PackMsg(int nFlag, int nCode)
{
    return static_cast<int32_t>((static_cast<uint32_t>(nFlag) << 24) | (static_cast<uint32_t>(nCode) & 0xFFFFFFu));
}

class CDeviceSession;

class CTravikControl {
public:
    explicit CTravikControl(ITravikControlSink* pSink);
    ~CTravikControl();
    CTravikControl(const CTravikControl&) = delete;
    CTravikControl& operator=(const CTravikControl&) = delete;

    // How long to wait between connection attempts to an absent device
    // (default 5000 ms) and for one connection attempt (default 3000 ms).
    void SetRetryInterval(int nMs);
    void SetConnectTimeout(int nMs);

    // Registration: returns the TravikId (above 0), or 0 for a bad address.
    int32_t AddDevice(const std::string& strHost, int nPort, const std::string& strUser, const std::string& strPassword);
    int32_t DelDevice(int32_t lTravikId);
    int32_t StopAll();
    bool IsLoggedIn(int32_t lTravikId) const;

    int32_t WriteAUXString(int32_t lTravikId, const std::string& strText);
    int32_t WriteAUXStringEx(int32_t lTravikId, const std::string& strType, int32_t nCode, int32_t nFlag,
                             const std::string& strBody);
    int32_t SetTimeSync(int32_t lTravikId, int32_t nEnable, int32_t nMaxDiff, int32_t nInterval);
    int32_t MakeIFrame(int32_t lTravikId, int32_t nStream);

    int32_t SetSpeak(int32_t lTravikId, int32_t nOn);
    int32_t StartBroadcast(int32_t nCodec, int32_t nSampleRate, int32_t nBits, int32_t nChannels);
    int32_t AddBroadcastDevice(int32_t lTravikId);
    int32_t StopBroadcast();

    int32_t UploadFile(int32_t lTravikId, int32_t nKind, const std::string& strLocalPath);
    int32_t GetUploadPos(int32_t lTravikId) const;
    int32_t DownloadFile(int32_t lTravikId, int32_t nMode, const std::string& strRemotePath,
                         const std::string& strLocalPath);
    int32_t GetDownloadPos(int32_t lTravikId) const;
    int32_t StopDownload(int32_t lTravikId);

    int32_t StartRemotePlay(int32_t lTravikId, const std::string& strRemoteFile);
    int32_t RemotePlayControl(int32_t lTravikId, int32_t nCommand, int32_t nValue);
    uint32_t GetRemotePlayParam(int32_t lTravikId) const;
    uint32_t GetRemotePlayState(int32_t lTravikId) const;
    int32_t StartNvrReplay(int32_t lTravikId, int32_t nChannel, const std::string& strTime);
    int32_t NvrReplayControl(int32_t lTravikId, int32_t nChannel, int32_t nCommand, int32_t nValue,
                             const std::string& strTime);
    // A recorder channel's period ("YYYYMMDDHHMMSS" to "YYYYMMDDHHMMSS")
    // as one MP4 file strTarget (written as strTarget + ".part" until the
    // device reported it whole); progress and end as OnDownloadPos: 0..99
    // percent of the period, 100 done, TIME_DOWNLOAD_FAILED (-1: broken off,
    // or the file could not be written) or TIME_DOWNLOAD_REFUSED (-2: the
    // device has no recordings in the period). RESULT_BUSY while the
    // device replays or another download by time of it runs.
    int32_t DownloadByTime(int32_t lTravikId, int32_t nChannel, const std::string& strStart, const std::string& strEnd,
                           const std::string& strTarget);
    int32_t StopDownloadByTime(int32_t lTravikId, int32_t nChannel);

private:
    std::shared_ptr<CDeviceSession> Find(int32_t lTravikId) const;

    ITravikControlSink* m_pSink;
    mutable std::mutex m_mtx; // guards the fields below
    std::map<int32_t, std::shared_ptr<CDeviceSession>> m_mapSessions;
    int32_t m_lNextId = 1;
    int m_nRetryMs = 5000;
    int m_nConnectMs = 3000;
    bool m_bBroadcast = false;
    std::string m_strBroadcastParam; // the body sent to each joining device
    std::vector<int32_t> m_vecBroadcast;
    int m_nBroadcastCodec = 0;

    // Talk and broadcast audio (TalkAudio.h): one thread, started with the
    // first talk or broadcast, sends a packet every 20 ms to each talking
    // device and each broadcast member while there is one.
    void StartAudioLocked();
    void AudioLoop();
    std::set<int32_t> m_setTalk;
    std::condition_variable m_cvAudio;
    bool m_bQuit = false;
    std::thread m_audioThread;
};

} // namespace travik
