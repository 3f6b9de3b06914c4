// One registered device of the auxiliary control: its connection thread,
// login, message dispatch to the sink, and its file transfers.
//
// Internal to the control (TravikControl.cpp owns the sessions).
#pragma once

#include "sdk/travik/TravikControl.h"
#include "sdk/travik/TravikProtocol.h"

#include "compat/SendAll.h"
#include "sdk/travik/TimeFileWriter.h"
#include "foundation/Log.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace travik {

// One registered device: its connection thread and transfer state.
class CDeviceSession {
public:
    CDeviceSession(int32_t lId, std::string strHost, int nPort, std::string strUser, std::string strPassword,
                   ITravikControlSink* pSink, int nRetryMs, int nConnectMs)
        : m_lId(lId), m_strHost(std::move(strHost)), m_nPort(nPort), m_strUser(std::move(strUser)),
          m_strPassword(std::move(strPassword)), m_pSink(pSink), m_nRetryMs(nRetryMs), m_nConnectMs(nConnectMs)
    {
    }
    ~CDeviceSession() { Stop(); }

    void Start() { m_thread = std::thread([this] { Run(); }); }

    // Ends the connection and joins every thread of the session; no sink
    // call happens afterwards.
    void Stop()
    {
        {
            std::lock_guard lock(m_mtx);
            m_bStop = true;
            if (m_fd >= 0)
                shutdown(m_fd, SHUT_RDWR);
        }
        m_cv.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        if (m_upload.joinable())
            m_upload.join();
        AbortDownload(false);
        AbortTimeDownload(false);
    }

    bool IsLoggedIn() const { return m_bLoggedIn; }

    int32_t Send(const SMessage& msg)
    {
        CFrameWriter writer;
        return SendFrame(writer.Encode(msg));
    }

    // A whole frame as it goes on the wire, in one write.
    int32_t SendFrame(std::string_view frame)
    {
        std::lock_guard lock(m_mtxSend);
        if (!m_bLoggedIn || m_fdSend < 0)
            return RESULT_NOT_CONNECTED;
        if (!SendAll(m_fdSend, frame.data(), frame.size())) {
            WriteLog(LOG_TRACE, "CTravikControl: send failed, TravikId=%d, errno=%d", m_lId, errno);
            shutdown(m_fdSend, SHUT_RDWR); // the reader reconnects
            return RESULT_SEND_FAILED;
        }
        return RESULT_OK;
    }

    void SetTimeSync(int nEnable, int nMaxDiff, int nInterval)
    {
        {
            std::lock_guard lock(m_mtx);
            m_bTimeSyncSet = true;
            m_nSyncEnable = nEnable;
            m_nSyncMaxDiff = nMaxDiff;
            m_nSyncInterval = nInterval;
        }
        if (m_bLoggedIn)
            SendTimeSync();
    }

    int32_t StartUpload(int nKind, const std::string& strPath)
    {
        if (!m_bLoggedIn)
            return RESULT_NOT_CONNECTED;
        if (m_bUploading)
            return RESULT_BUSY;
        std::error_code ec;
        auto nSize = std::filesystem::file_size(strPath, ec);
        if (ec || !std::filesystem::is_regular_file(strPath, ec))
            return RESULT_BAD_ARGUMENT;
        if (m_upload.joinable())
            m_upload.join();
        m_nUploadPos = 0;
        m_nUploadAnswer = INT32_MIN;
        m_bUploading = true;
        m_upload = std::thread([this, nKind, strPath, nSize] { RunUpload(nKind, strPath, nSize); });
        return RESULT_OK;
    }
    int32_t UploadPos() const { return m_nUploadPos; }

    // The file is written as strLocal + ".part" and takes its name only
    // when every announced byte arrived and is on the disk (callers that
    // must keep an existing file choose a free name).
    int32_t StartDownload(const std::string& strRemote, const std::string& strLocal);
    int32_t DownloadPos() const { return m_nDownloadPos; }

    // Drops a running download and its partial file; with bFailed the
    // position reads -1 and the failure status is raised.
    void AbortDownload(bool bFailed);

    uint32_t RemotePlayParam() const { return m_nRemotePlayParam; }

    // A download by time: the device sends the period's frames, written
    // into an MP4 file as strTarget + ".part", which takes the name
    // strTarget only when the device reported the period complete and
    // every frame it counted was written. RESULT_BUSY while a replay of
    // the device or another download by time runs; RESULT_BAD_ARGUMENT
    // when the target or its ".part" exists already.
    int32_t StartTimeDownload(int nChannel, const std::string& strStart, const std::string& strEnd,
                              const std::string& strTarget);
    // Drops a running download by time and its partial file; with bFailed
    // the position event reports -1.
    // bFailed: the sink hears nReport (TIME_DOWNLOAD_FAILED or _REFUSED).
    void AbortTimeDownload(bool bFailed, int32_t nReport = TIME_DOWNLOAD_FAILED);
    bool TimeDownloadRunning()
    {
        std::lock_guard lock(m_mtxTime);
        return m_bTimeDownload;
    }
    // A replay of the device runs from its start request until its stop
    // command or the device's end report.
    void SetReplaying(bool bOn) { m_bReplaying = bOn; }
    // A stop was sent: the device answers it with an end report that
    // belongs to the stopped replay, not to one started after the stop.
    void StopReplaying()
    {
        m_bReplaying = false;
        ++m_nStaleEnds;
    }
    bool Replaying() const { return m_bReplaying; }

private:
    void Run();
    int Connect();
    bool Handshake(int fd, CFrameReader& reader);
    // False when the connection ended, or (with *pbTimedOut set) when no
    // whole frame came within nTimeoutMs (-1: wait without end).
    // The payload stays valid until the next read.
    bool ReadFrame(int fd, CFrameReader& reader, std::string_view& payload, int nTimeoutMs,
                   bool* pbTimedOut = nullptr);
    bool SendRaw(int fd, const SMessage& msg);
    // Bytes of the connection the device has not taken yet.
    int UnsentBytes();
    void ReadLoop(int fd, CFrameReader& reader);
    void Dispatch(const SMessage& msg);
    void OnFileMessage(const SMessage& msg);
    // REPLAY_MESSAGE 21 (the period's parameters), 23 (a frame), 24 (its end).
    void OnTimeMessage(const SMessage& msg);
    void SendTimeSync();
    void RunUpload(int nKind, std::string strPath, uintmax_t nSize);
    void Report(int32_t nType);
    bool WaitRetry(int nMs)
    {
        std::unique_lock lock(m_mtx);
        m_cv.wait_for(lock, std::chrono::milliseconds(nMs), [this] { return m_bStop.load(); });
        return !m_bStop;
    }

    // set before Start(), read-only after
    const int32_t m_lId;
    const std::string m_strHost;
    const int m_nPort;
    const std::string m_strUser;
    const std::string m_strPassword;
    ITravikControlSink* const m_pSink;
    const int m_nRetryMs;
    const int m_nConnectMs;

    // any thread
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bLoggedIn{false};
    std::mutex m_mtx; // m_fd, time-sync settings, retry wait
    std::condition_variable m_cv;
    int m_fd = -1;
    bool m_bTimeSyncSet = false;
    int m_nSyncEnable = 0, m_nSyncMaxDiff = 0, m_nSyncInterval = 0;
    std::mutex m_mtxSend; // one frame at a time on the socket
    int m_fdSend = -1;

    // session thread only
    std::thread m_thread;
    static constexpr size_t MIN_RECV_BYTES = 16384;
    static constexpr size_t MAX_RECV_BYTES = 256u << 10;
    size_t m_nRecvBytes = MIN_RECV_BYTES; // asked of the socket per read
    int32_t m_nLastReport = 0;

    // upload: started by a caller, run by m_upload, answered via the reader
    std::thread m_upload;
    std::atomic<bool> m_bUploading{false};
    std::atomic<int32_t> m_nUploadPos{0};
    std::atomic<int32_t> m_nUploadAnswer{INT32_MIN};
    std::atomic<uint32_t> m_nRemotePlayParam{0};

    // download: written by the reader under m_mtxDownload
    std::mutex m_mtxDownload;
    bool m_bDownloading = false;
    int m_fdDownload = -1;
    std::string m_strDownloadLocal, m_strDownloadTemp;
    uint64_t m_nDownloaded = 0;
    uint64_t m_nDownloadTotal = 0; // as the chunks announce it
    bool m_bDownloadTotalKnown = false;
    std::atomic<int32_t> m_nDownloadPos{0};

    // download by time: written by the reader under m_mtxTime
    std::mutex m_mtxTime;
    bool m_bTimeDownload = false;
    bool m_bTimeStarted = false; // the device accepted the period
    int m_nTimeChannel = 0;
    std::string m_strTimeTarget, m_strTimeTemp;
    std::unique_ptr<CTimeFileWriter> m_pTimeWriter;
    double m_fTimeStartMs = 0, m_fTimeEndMs = 0;
    uint64_t m_nTimeFrames = 0; // video frames received
    int32_t m_nTimePercent = -2;
    std::map<std::string, std::string> m_mapTimeAttr; // the frame being written: its attributes
    std::vector<uint8_t> m_timeFrame;                 // and its bytes
    std::atomic<bool> m_bReplaying{false};
    // End reports still owed for stops sent; cleared by the next replay's
    // parameters, which the device sends after them.
    std::atomic<int> m_nStaleEnds{0};
};

} // namespace travik
