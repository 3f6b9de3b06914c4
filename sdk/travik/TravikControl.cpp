#include "sdk/travik/TravikControl.h"

#include "sdk/travik/TravikProtocol.h"

#include "foundation/Log.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>

namespace travik {

namespace {

constexpr int HANDSHAKE_TIMEOUT_MS = 5000;
constexpr int UPLOAD_ANSWER_TIMEOUT_MS = 30000;

int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int AttrInt(const std::map<std::string, std::string>& m, const char* psz, int nDefault = 0)
{
    auto it = m.find(psz);
    if (it == m.end() || it->second.empty())
        return nDefault;
    char* pEnd = nullptr;
    long v = strtol(it->second.c_str(), &pEnd, 10);
    return *pEnd == '\0' ? static_cast<int>(v) : nDefault;
}

std::string AttrText(const std::map<std::string, std::string>& m, const char* psz)
{
    auto it = m.find(psz);
    return it == m.end() ? std::string() : it->second;
}

} // namespace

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
    }

    bool IsLoggedIn() const { return m_bLoggedIn; }

    int32_t Send(const SMessage& msg)
    {
        std::vector<uint8_t> frame = EncodeFrame(msg);
        std::lock_guard lock(m_mtxSend);
        if (!m_bLoggedIn || m_fdSend < 0)
            return RESULT_NOT_CONNECTED;
        size_t nDone = 0;
        while (nDone < frame.size()) {
            ssize_t n = send(m_fdSend, frame.data() + nDone, frame.size() - nDone, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                WriteLog(LOG_TRACE, "CTravikControl: send failed, TravikId=%d, errno=%d", m_lId, errno);
                shutdown(m_fdSend, SHUT_RDWR); // the reader reconnects
                return RESULT_SEND_FAILED;
            }
            nDone += static_cast<size_t>(n);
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

    int32_t StartDownload(const std::string& strRemote, const std::string& strLocal)
    {
        if (!m_bLoggedIn)
            return RESULT_NOT_CONNECTED;
        if (strRemote.empty() || strLocal.empty())
            return RESULT_BAD_ARGUMENT;
        {
            std::lock_guard lock(m_mtxDownload);
            if (m_bDownloading)
                return RESULT_BUSY;
            m_strDownloadLocal = strLocal;
            m_strDownloadTemp = strLocal + ".part";
            m_download.open(m_strDownloadTemp, std::ios::binary | std::ios::trunc);
            if (!m_download)
                return RESULT_BAD_ARGUMENT;
            m_nDownloaded = 0;
            m_nDownloadPos = 0;
            m_bDownloading = true;
        }
        int32_t r = Send({MSG_FILE, FILE_DOWNLOAD_REQUEST, 0, BuildParamElement("REQUEST_PARAM", {{"Path", strRemote}})});
        if (r != RESULT_OK)
            AbortDownload(false);
        return r;
    }
    int32_t DownloadPos() const { return m_nDownloadPos; }

    // Drops a running download and its partial file; with bFailed the
    // position reads -1 and the failure status is raised.
    void AbortDownload(bool bFailed)
    {
        bool bWas = false;
        {
            std::lock_guard lock(m_mtxDownload);
            bWas = m_bDownloading;
            if (m_bDownloading) {
                m_download.close();
                std::error_code ec;
                std::filesystem::remove(m_strDownloadTemp, ec);
                m_bDownloading = false;
                m_nDownloadPos = bFailed ? -1 : 0;
            }
        }
        if (bWas && bFailed && !m_bStop)
            m_pSink->OnStatus(m_lId, STATUS_DOWNLOAD_FAILED, "");
    }

    uint32_t RemotePlayParam() const { return m_nRemotePlayParam; }

private:
    void Run();
    int Connect();
    bool Handshake(int fd, CFrameReader& reader);
    bool ReadFrame(int fd, CFrameReader& reader, std::string& strPayload, int nTimeoutMs);
    bool SendRaw(int fd, const SMessage& msg);
    void ReadLoop(int fd, CFrameReader& reader);
    void Dispatch(const SMessage& msg);
    void OnFileMessage(const SMessage& msg);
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
    std::ofstream m_download;
    std::string m_strDownloadLocal, m_strDownloadTemp;
    uint64_t m_nDownloaded = 0;
    std::atomic<int32_t> m_nDownloadPos{0};
};

void CDeviceSession::Report(int32_t nType)
{
    // Connection states are raised when they change (a device that stays
    // away is not reported every retry); a login is raised every time.
    if (nType != STATUS_LOGIN_OK && nType == m_nLastReport)
        return;
    m_nLastReport = nType;
    if (!m_bStop)
        m_pSink->OnStatus(m_lId, nType, "");
}

int CDeviceSession::Connect()
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* pRes = nullptr;
    std::string strPort = std::to_string(m_nPort);
    if (getaddrinfo(m_strHost.c_str(), strPort.c_str(), &hints, &pRes) != 0 || !pRes)
        return -1;
    int fd = socket(pRes->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        freeaddrinfo(pRes);
        return -1;
    }
    {
        std::lock_guard lock(m_mtx);
        if (m_bStop) {
            close(fd);
            freeaddrinfo(pRes);
            return -1;
        }
        m_fd = fd;
    }
    int rc = connect(fd, pRes->ai_addr, pRes->ai_addrlen);
    freeaddrinfo(pRes);
    bool bOk = rc == 0;
    if (!bOk && errno == EINPROGRESS) {
        int64_t tEnd = NowMs() + m_nConnectMs;
        while (!m_bStop && NowMs() < tEnd) {
            pollfd pfd{fd, POLLOUT, 0};
            int n = poll(&pfd, 1, 100);
            if (n > 0) {
                int err = 0;
                socklen_t len = sizeof(err);
                getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
                bOk = err == 0;
                break;
            }
        }
    }
    if (bOk) {
        int flags = fcntl(fd, F_GETFL);
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof(one));
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        timeval tv{5, 0};
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
        return fd;
    }
    std::lock_guard lock(m_mtx);
    m_fd = -1;
    close(fd);
    return -1;
}

bool CDeviceSession::ReadFrame(int fd, CFrameReader& reader, std::string& strPayload, int nTimeoutMs)
{
    int64_t tEnd = NowMs() + nTimeoutMs;
    for (;;) {
        auto r = reader.Next(strPayload);
        if (r == CFrameReader::Result::Frame)
            return true;
        if (r == CFrameReader::Result::TooLong) {
            WriteLog(LOG_TRACE, "CTravikControl: frame over %u bytes from the device, connection closed. TravikId=%d",
                     MAX_FRAME_BYTES, m_lId);
            return false;
        }
        if (nTimeoutMs >= 0) {
            int nLeft = static_cast<int>(tEnd - NowMs());
            pollfd pfd{fd, POLLIN, 0};
            if (nLeft <= 0 || poll(&pfd, 1, nLeft) <= 0)
                return false;
        }
        uint8_t buf[16384];
        ssize_t n = recv(fd, buf, sizeof(buf), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        reader.Append(buf, static_cast<size_t>(n));
    }
}

bool CDeviceSession::SendRaw(int fd, const SMessage& msg)
{
    std::vector<uint8_t> frame = EncodeFrame(msg);
    std::lock_guard lock(m_mtxSend);
    size_t nDone = 0;
    while (nDone < frame.size()) {
        ssize_t n = send(fd, frame.data() + nDone, frame.size() - nDone, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        nDone += static_cast<size_t>(n);
    }
    return true;
}

bool CDeviceSession::Handshake(int fd, CFrameReader& reader)
{
    std::string strPayload;
    if (!ReadFrame(fd, reader, strPayload, HANDSHAKE_TIMEOUT_MS))
        return false;
    auto msg = DecodePayload(strPayload);
    if (!msg || msg->strType != MSG_SESSION || msg->nCode != SESSION_CHALLENGE)
        return false;
    auto attr = ParseParamElement(msg->strBody);
    std::string strNonce = attr ? AttrText(*attr, "Nonce") : "";
    if (strNonce.size() < 16)
        return false; // a challenge we cannot rely on
    std::string strDigest = LoginDigest(strNonce, m_strUser, m_strPassword);
    if (!SendRaw(fd, {MSG_SESSION, SESSION_LOGIN, 0,
                      BuildParamElement("REQUEST_PARAM", {{"User", m_strUser}, {"Digest", strDigest}})}))
        return false;
    if (!ReadFrame(fd, reader, strPayload, HANDSHAKE_TIMEOUT_MS))
        return false;
    msg = DecodePayload(strPayload);
    if (!msg || msg->strType != MSG_SESSION || msg->nCode != SESSION_LOGIN)
        return false;
    if (msg->nFlag != 0) {
        WriteLog(LOG_TRACE, "CTravikControl: login refused by %s:%d, user=%s, TravikId=%d", m_strHost.c_str(),
                 m_nPort, m_strUser.c_str(), m_lId);
        Report(STATUS_LOGIN_REFUSED);
        return false;
    }
    return true;
}

void CDeviceSession::Run()
{
    while (!m_bStop) {
        int fd = Connect();
        if (fd < 0) {
            if (m_bStop)
                break;
            Report(STATUS_UNREACHABLE);
            WaitRetry(m_nRetryMs);
            continue;
        }
        CFrameReader reader;
        bool bLogin = Handshake(fd, reader);
        if (bLogin && !m_bStop) {
            {
                std::lock_guard lock(m_mtxSend);
                m_fdSend = fd;
                m_bLoggedIn = true;
            }
            WriteLog(LOG_TRACE, "CTravikControl: logged in to %s:%d, TravikId=%d", m_strHost.c_str(), m_nPort, m_lId);
            Report(STATUS_LOGIN_OK);
            bool bSync;
            {
                std::lock_guard lock(m_mtx);
                bSync = m_bTimeSyncSet;
            }
            if (bSync)
                SendTimeSync();
            ReadLoop(fd, reader);
            {
                std::lock_guard lock(m_mtxSend);
                m_bLoggedIn = false;
                m_fdSend = -1;
            }
            if (m_bUploading)
                m_nUploadAnswer = -1; // the upload thread sees the loss
            AbortDownload(true);
            if (!m_bStop) {
                WriteLog(LOG_TRACE, "CTravikControl: connection lost, TravikId=%d", m_lId);
                Report(STATUS_CONNECTION_LOST);
            }
        } else if (!bLogin && !m_bStop && m_nLastReport != STATUS_LOGIN_REFUSED) {
            Report(STATUS_UNREACHABLE); // connected but no device of ours answered
        }
        {
            std::lock_guard lock(m_mtx);
            m_fd = -1;
        }
        close(fd);
        WaitRetry(bLogin ? std::min(m_nRetryMs, 1000) : m_nRetryMs);
    }
}

void CDeviceSession::ReadLoop(int fd, CFrameReader& reader)
{
    std::string strPayload;
    while (!m_bStop && ReadFrame(fd, reader, strPayload, -1)) {
        auto msg = DecodePayload(strPayload);
        if (!msg) {
            WriteLog(LOG_TRACE, "CTravikControl: malformed message from the device refused, TravikId=%d, bytes=%zu",
                     m_lId, strPayload.size());
            continue;
        }
        Dispatch(*msg);
    }
}

void CDeviceSession::Dispatch(const SMessage& msg)
{
    if (m_bStop)
        return;
    const std::string& t = msg.strType;
    if (t == MSG_STATUS) {
        m_pSink->OnStatus(m_lId, msg.nCode, ParseElementText(msg.strBody));
    } else if (t == MSG_PTZ) {
        m_pSink->OnPtzResponse(m_lId, PackMsg(msg.nFlag, msg.nCode), msg.strBody);
    } else if (t == MSG_ALARM) {
        auto attr = ParseParamElement(msg.strBody);
        if (!attr) {
            WriteLog(LOG_TRACE, "CTravikControl: alarm without a readable body refused, TravikId=%d", m_lId);
            return;
        }
        SAlarm a;
        a.nType = msg.nCode;
        a.nValue = AttrInt(*attr, "Value");
        a.nWeekday = AttrInt(*attr, "Weekday");
        a.strInfo = AttrText(*attr, "Info");
        std::string strTime = AttrText(*attr, "Time");
        if (sscanf(strTime.c_str(), "%4d%2d%2d %d:%d:%d", &a.nYear, &a.nMonth, &a.nDay, &a.nHour, &a.nMinute,
                   &a.nSecond) != 6) {
            time_t now = time(nullptr);
            tm t{};
            localtime_r(&now, &t);
            a.nYear = t.tm_year + 1900;
            a.nMonth = t.tm_mon + 1;
            a.nDay = t.tm_mday;
            a.nHour = t.tm_hour;
            a.nMinute = t.tm_min;
            a.nSecond = t.tm_sec;
            a.nWeekday = t.tm_wday;
        }
        m_pSink->OnAlarm(m_lId, a);
    } else if (t == MSG_FILE) {
        OnFileMessage(msg);
    } else if (t == MSG_REPLAY_EVENT) {
        auto attr = ParseParamElement(msg.strBody);
        m_pSink->OnReplayEvent(m_lId, msg.nCode, attr ? AttrInt(*attr, "Value") : 0);
    } else if (t == MSG_MEDIA_PARAM) {
        auto attr = ParseParamElement(msg.strBody);
        if (attr && attr->count("PlayParam"))
            m_nRemotePlayParam = static_cast<uint32_t>(strtoul(AttrText(*attr, "PlayParam").c_str(), nullptr, 10));
        m_pSink->OnMediaParam(m_lId, msg.strBody, msg.nCode);
    } else if (t == MSG_MEDIA_DATA) {
        auto attr = ParseParamElement(msg.strBody);
        auto data = Base64Decode(ParseElementText(msg.strBody));
        auto header = Base64Decode(attr ? AttrText(*attr, "Header") : "");
        if (!attr || !data || !header) {
            WriteLog(LOG_TRACE, "CTravikControl: media data that does not decode refused, TravikId=%d", m_lId);
            return;
        }
        m_pSink->OnMediaData(m_lId, *data, *header, msg.nCode);
    } else if (t == MSG_SESSION) {
        // nothing after the login
    } else {
        // Every other type is an answer to a device message.
        m_pSink->OnAuxResponse(m_lId, PackMsg(msg.nFlag, msg.nCode), msg.strBody);
    }
}

void CDeviceSession::OnFileMessage(const SMessage& msg)
{
    if (msg.nCode == FILE_UPLOAD_END) {
        m_nUploadAnswer = msg.nFlag;
        return;
    }
    if (msg.nCode != FILE_DOWNLOAD_DATA && msg.nCode != FILE_DOWNLOAD_END)
        return;
    bool bDone = false, bFailed = false;
    {
        std::lock_guard lock(m_mtxDownload);
        if (!m_bDownloading)
            return; // stopped meanwhile, or never asked
        if (msg.nCode == FILE_DOWNLOAD_END) {
            if (msg.nFlag == 0) {
                m_download.close();
                std::error_code ec;
                std::filesystem::rename(m_strDownloadTemp, m_strDownloadLocal, ec);
                if (!ec && m_download.good()) {
                    m_bDownloading = false;
                    m_nDownloadPos = 100;
                    bDone = true;
                } else {
                    bFailed = true;
                }
            } else {
                bFailed = true;
            }
        } else {
            auto attr = ParseParamElement(msg.strBody);
            auto data = Base64Decode(ParseElementText(msg.strBody));
            uint64_t nOffset = attr ? strtoull(AttrText(*attr, "Offset").c_str(), nullptr, 10) : UINT64_MAX;
            uint64_t nTotal = attr ? strtoull(AttrText(*attr, "Total").c_str(), nullptr, 10) : 0;
            if (!data || nOffset != m_nDownloaded || m_nDownloaded + data->size() > nTotal) {
                WriteLog(LOG_TRACE, "CTravikControl: download chunk out of order or malformed, TravikId=%d", m_lId);
                bFailed = true;
            } else {
                m_download.write(reinterpret_cast<const char*>(data->data()), static_cast<std::streamsize>(data->size()));
                m_nDownloaded += data->size();
                m_nDownloadPos = static_cast<int32_t>(std::min<uint64_t>(99, m_nDownloaded * 100 / std::max<uint64_t>(nTotal, 1)));
                bFailed = !m_download.good();
            }
        }
    }
    if (bFailed)
        AbortDownload(true);
    else if (bDone)
        m_pSink->OnStatus(m_lId, STATUS_DOWNLOAD_DONE, "");
}

void CDeviceSession::SendTimeSync()
{
    int nEnable, nMaxDiff, nInterval;
    {
        std::lock_guard lock(m_mtx);
        nEnable = m_nSyncEnable;
        nMaxDiff = m_nSyncMaxDiff;
        nInterval = m_nSyncInterval;
    }
    time_t now = time(nullptr);
    tm t{};
    localtime_r(&now, &t);
    char szTime[64];
    snprintf(szTime, sizeof(szTime), "%04d%02d%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
             t.tm_hour, t.tm_min, t.tm_sec);
    Send({MSG_TIME_SYNC, 1, 0,
          BuildParamElement("REQUEST_PARAM", {{"Enable", std::to_string(nEnable)},
                                              {"MaxDiff", std::to_string(nMaxDiff)},
                                              {"Interval", std::to_string(nInterval)},
                                              {"Time", szTime},
                                              {"TimeZone", std::to_string(t.tm_gmtoff)}})});
}

void CDeviceSession::RunUpload(int nKind, std::string strPath, uintmax_t nSize)
{
    auto fail = [this](const char* pszWhy) {
        WriteLog(LOG_TRACE, "CTravikControl: upload failed (%s), TravikId=%d", pszWhy, m_lId);
        m_nUploadPos = -1;
        m_bUploading = false;
        if (!m_bStop)
            m_pSink->OnStatus(m_lId, STATUS_UPLOAD_FAILED, "");
    };
    std::ifstream in(strPath, std::ios::binary);
    if (!in)
        return fail("cannot read the file");
    std::string strName = std::filesystem::path(strPath).filename().string();
    if (Send({MSG_FILE, FILE_UPLOAD_BEGIN, 0,
              BuildParamElement("REQUEST_PARAM", {{"Kind", std::to_string(nKind)},
                                                  {"Name", strName},
                                                  {"Size", std::to_string(nSize)}})}) != RESULT_OK)
        return fail("begin not sent");
    std::vector<uint8_t> buf(FILE_CHUNK_BYTES);
    uintmax_t nSent = 0;
    while (nSent < nSize) {
        if (m_bStop || m_nUploadAnswer != INT32_MIN)
            return fail("stopped");
        in.read(reinterpret_cast<char*>(buf.data()), static_cast<std::streamsize>(buf.size()));
        auto n = static_cast<size_t>(in.gcount());
        if (n == 0)
            return fail("file shorter than its size");
        // The data goes as the element's text.
        std::string strBody = "<FILE_DATA Offset=\"" + std::to_string(nSent) + "\">" + Base64Encode(buf.data(), n) + "</FILE_DATA>";
        if (Send({MSG_FILE, FILE_UPLOAD_DATA, 0, strBody}) != RESULT_OK)
            return fail("data not sent");
        nSent += n;
        m_nUploadPos = static_cast<int32_t>(std::min<uintmax_t>(99, nSent * 100 / std::max<uintmax_t>(nSize, 1)));
    }
    if (Send({MSG_FILE, FILE_UPLOAD_END, 0, ""}) != RESULT_OK)
        return fail("end not sent");
    int64_t tEnd = NowMs() + UPLOAD_ANSWER_TIMEOUT_MS;
    while (m_nUploadAnswer == INT32_MIN && !m_bStop && NowMs() < tEnd)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (m_nUploadAnswer != 0)
        return fail("refused by the device");
    m_nUploadPos = 100;
    m_bUploading = false;
}

// ---------------------------------------------------------------------------

CTravikControl::CTravikControl(ITravikControlSink* pSink) : m_pSink(pSink) {}

CTravikControl::~CTravikControl() { StopAll(); }

void CTravikControl::SetRetryInterval(int nMs)
{
    std::lock_guard lock(m_mtx);
    m_nRetryMs = std::max(10, nMs);
}

void CTravikControl::SetConnectTimeout(int nMs)
{
    std::lock_guard lock(m_mtx);
    m_nConnectMs = std::max(10, nMs);
}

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
        lId = m_lNextId++;
        p = std::make_shared<CDeviceSession>(lId, strHost, nPort, strUser, strPassword, m_pSink, m_nRetryMs,
                                             m_nConnectMs);
        m_mapSessions[lId] = p;
    }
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
    }
    p->Stop();
    return RESULT_OK;
}

int32_t CTravikControl::StopAll()
{
    std::map<int32_t, std::shared_ptr<CDeviceSession>> all;
    {
        std::lock_guard lock(m_mtx);
        all.swap(m_mapSessions);
        m_vecBroadcast.clear();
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
    return p ? p->Send({MSG_TALK, nOn ? 1 : 0, 0, ""}) : RESULT_NO_DEVICE;
}

int32_t CTravikControl::StartBroadcast(int32_t nCodec, int32_t nSampleRate, int32_t nBits, int32_t nChannels)
{
    if (nSampleRate <= 0 || nBits <= 0 || nChannels <= 0)
        return RESULT_BAD_ARGUMENT;
    std::lock_guard lock(m_mtx);
    m_bBroadcast = true;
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
        strParam = m_strBroadcastParam;
    }
    auto p = Find(lTravikId);
    if (!p)
        return RESULT_NO_DEVICE;
    int32_t r = p->Send({MSG_BROADCAST, 1, 0, strParam});
    if (r == RESULT_OK) {
        std::lock_guard lock(m_mtx);
        if (std::find(m_vecBroadcast.begin(), m_vecBroadcast.end(), lTravikId) == m_vecBroadcast.end())
            m_vecBroadcast.push_back(lTravikId);
    }
    return r;
}

int32_t CTravikControl::StopBroadcast()
{
    std::vector<int32_t> vec;
    {
        std::lock_guard lock(m_mtx);
        vec.swap(m_vecBroadcast);
        m_bBroadcast = false;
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
    p->AbortDownload(false);
    p->Send({MSG_FILE, FILE_DOWNLOAD_END, 1, ""}); // tells the device to stop sending
    return RESULT_OK;
}

int32_t CTravikControl::StartRemotePlay(int32_t lTravikId, const std::string& strRemoteFile)
{
    auto p = Find(lTravikId);
    return p ? p->Send({MSG_REPLAY, 1, 0, BuildParamElement("REQUEST_PARAM", {{"File", strRemoteFile}})})
             : RESULT_NO_DEVICE;
}

int32_t CTravikControl::RemotePlayControl(int32_t lTravikId, int32_t nCommand, int32_t nValue)
{
    auto p = Find(lTravikId);
    return p ? p->Send({MSG_REPLAY, 2, 0,
                        BuildParamElement("REQUEST_PARAM",
                                          {{"Command", std::to_string(nCommand)}, {"Value", std::to_string(nValue)}})})
             : RESULT_NO_DEVICE;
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
    return p ? p->Send({MSG_REPLAY, 11, 0,
                        BuildParamElement("REQUEST_PARAM", {{"Channel", std::to_string(nChannel)}, {"Time", strTime}})})
             : RESULT_NO_DEVICE;
}

int32_t CTravikControl::NvrReplayControl(int32_t lTravikId, int32_t nChannel, int32_t nCommand, int32_t nValue,
                                         const std::string& strTime)
{
    auto p = Find(lTravikId);
    return p ? p->Send({MSG_REPLAY, 12, 0,
                        BuildParamElement("REQUEST_PARAM", {{"Channel", std::to_string(nChannel)},
                                                            {"Command", std::to_string(nCommand)},
                                                            {"Value", std::to_string(nValue)},
                                                            {"Time", strTime}})})
             : RESULT_NO_DEVICE;
}

int32_t CTravikControl::DownloadByTime(int32_t lTravikId, int32_t nChannel, const std::string& strStart,
                                       const std::string& strEnd, const std::string& strDir)
{
    auto p = Find(lTravikId);
    if (!p)
        return RESULT_NO_DEVICE;
    if (strDir.empty())
        return RESULT_BAD_ARGUMENT;
    return p->Send({MSG_REPLAY, 21, 0,
                    BuildParamElement("REQUEST_PARAM",
                                      {{"Channel", std::to_string(nChannel)}, {"Start", strStart}, {"End", strEnd}})});
}

int32_t CTravikControl::StopDownloadByTime(int32_t lTravikId, int32_t nChannel)
{
    auto p = Find(lTravikId);
    return p ? p->Send({MSG_REPLAY, 22, 0, BuildParamElement("REQUEST_PARAM", {{"Channel", std::to_string(nChannel)}})})
             : RESULT_NO_DEVICE;
}

} // namespace travik
