/*
 * Runs one device's connection as a loop: connect, log in, read until the link drops, clean up,
 * wait and try again. Incoming frames pass from ReadFrame through DecodePayload to Dispatch, which
 * calls the sink or hands file and period messages to the download handlers. Downloads and uploads
 * share the connection: a start call sets up state and sends a request, and the reading loop
 * completes the download from the answers, while RunUpload sends on its own and waits for the
 * answer the loop stores. Separate locks guard the descriptor and time settings, the sending side,
 * and the two kinds of download. The handlers decide under their lock but call the sink after
 * releasing it.
 */
#include "sdk/travik/TravikSession.h"

#include "compat/Clock.h"
#include "compat/SendAll.h"
#include "foundation/Log.h"
#include "sdk/travik/UploadWait.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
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

namespace {

// True when the file system holding strPath has room for nBytes more.
bool FitsOnDisk(const std::string& strPath, uint64_t nBytes)
{
    // The directory is asked rather than the file. When the question itself fails, as it does for
    // a bare file name whose parent path is empty, the answer is yes and the later writes decide.
    std::error_code ec;
    const auto space = std::filesystem::space(std::filesystem::path(strPath).parent_path(), ec);
    return ec || nBytes <= space.available;
}

} // namespace

namespace travik {

namespace {

// This limit applies to the challenge and to the login answer separately, so a slow handshake can
// take about twice as long.
constexpr int HANDSHAKE_TIMEOUT_MS = 5000;
constexpr int UPLOAD_ANSWER_TIMEOUT_MS = 30000;
// Atomic because the setter and a running upload may use it at the same time.
std::atomic<int> g_nUploadAnswerTimeoutMs{UPLOAD_ANSWER_TIMEOUT_MS};

// The whole text has to be a number: "12" gives 12, while "12x", an empty text and a missing
// attribute give nDefault.
int AttrInt(const std::map<std::string, std::string>& m, const char* psz, int nDefault = 0)
{
    auto it = m.find(psz);
    if (it == m.end() || it->second.empty())
        return nDefault;
    char* pEnd = nullptr;
    long v = strtol(it->second.c_str(), &pEnd, 10);
    return *pEnd == '\0' ? static_cast<int>(v) : nDefault;
}

// A missing attribute and an empty one look the same to the caller; code that must tell them apart
// has to look in the map itself.
std::string AttrText(const std::map<std::string, std::string>& m, const char* psz)
{
    auto it = m.find(psz);
    return it == m.end() ? std::string() : it->second;
}

} // namespace

void CDeviceSession::Report(int32_t nType)
{
    // Connection states are raised when they change (a device that stays
    // away is not reported every retry); a login is raised every time.
    if (nType != STATUS_LOGIN_OK && nType == m_nLastReport)
        return;
    // Kept even when the session is stopping and the sink is not called. Run also reads it to see
    // whether a failed handshake was already reported as a refused login.
    m_nLastReport = nType;
    if (!m_bStop)
        m_pSink->OnStatus(m_lId, nType, "");
}

// Returns a connected, blocking socket, or -1 with nothing left open. The socket starts
// non-blocking so that the connection attempt can be given up on a stop or after m_nConnectMs. The
// first address the resolver returns is the one tried.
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
        // Testing m_bStop and publishing the descriptor under one lock leaves no gap: code that
        // sets the flag and then takes m_mtx is either noticed here or finds the socket in m_fd.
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
        // The wait is cut into slices of 100 ms so that a stop is noticed soon, not after the full
        // connect time.
        int64_t tEnd = SteadyMs() + m_nConnectMs;
        while (!m_bStop && SteadyMs() < tEnd) {
            pollfd pfd{fd, POLLOUT, 0};
            int n = poll(&pfd, 1, 100);
            if (n > 0) {
                // POLLOUT says that the attempt is over, not that it succeeded; SO_ERROR holds its
                // outcome, 0 for a connection.
                int err = 0;
                socklen_t len = sizeof(err);
                getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
                bOk = err == 0;
                break;
            }
        }
    }
    if (bOk) {
        // Back to blocking mode for sending, with each blocked send limited to 5 seconds by
        // SO_SNDTIMEO. Reading does not depend on this mode, as ReadFrame passes MSG_DONTWAIT and
        // waits in poll.
        int flags = fcntl(fd, F_GETFL);
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof(one));
        // Without this, small commands could be held back while earlier data is still
        // unacknowledged.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        timeval tv{5, 0};
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
        return fd;
    }
    // The member is cleared before the close, so nobody holding m_mtx finds a number there that
    // the system may already have given to another file.
    std::lock_guard lock(m_mtx);
    m_fd = -1;
    close(fd);
    return -1;
}

// Gets the next frame, first from bytes already in the reader and then from the socket. A negative
// nTimeoutMs waits without limit; 0 takes what is there. On a time-out *pbTimedOut becomes true
// and a partly received frame stays in the reader for the next call. On other failures the flag is
// left as it was, so the caller sets it to false first. The payload is a view into the reader and
// ends with the next read.
bool CDeviceSession::ReadFrame(int fd, CFrameReader& reader, std::string_view& payload, int nTimeoutMs,
                               bool* pbTimedOut)
{
    int64_t tEnd = SteadyMs() + nTimeoutMs;
    for (;;) {
        auto r = reader.Next(payload);
        if (r == CFrameReader::Result::Frame)
            return true;
        if (r == CFrameReader::Result::TooLong) {
            WriteLog(LOG_TRACE, "CTravikControl: frame over %u bytes from the device, connection closed. TravikId=%d",
                     MAX_FRAME_BYTES, m_lId);
            return false;
        }
        // What has come is taken without waiting; only an empty socket is
        // waited for. Most messages are small, so a read asks for little,
        // and for more while the device streams (a download by time).
        ssize_t n = recv(fd, reader.Reserve(m_nRecvBytes), m_nRecvBytes, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The deadline was set on entry, so bytes that trickle in do not extend it. With no
            // time left poll is skipped and the result counts as a time-out.
            const int nLeft = nTimeoutMs >= 0 ? static_cast<int>(tEnd - SteadyMs()) : -1;
            pollfd pfd{fd, POLLIN, 0};
            const int nReady = nTimeoutMs < 0 || nLeft > 0 ? poll(&pfd, 1, nLeft) : 0;
            if (nReady < 0 && errno == EINTR)
                continue;
            if (nReady <= 0) {
                if (pbTimedOut)
                    *pbTimedOut = nReady == 0;
                return false;
            }
            continue;
        }
        // Zero bytes means that the peer closed the connection; other errors end the session in
        // the same way.
        if (n <= 0)
            return false;
        reader.Commit(static_cast<size_t>(n));
        // A filled request doubles the next one and a read under a quarter halves it, within the
        // two bounds. From 4096, a read of 4096 bytes leads to 8192, and a following read of 1000
        // bytes leads back to 4096. Sizes in between change nothing, so the request does not swing
        // with each message.
        if (static_cast<size_t>(n) == m_nRecvBytes)
            m_nRecvBytes = std::min(m_nRecvBytes * 2, MAX_RECV_BYTES);
        else if (static_cast<size_t>(n) < m_nRecvBytes / 4)
            m_nRecvBytes = std::max(m_nRecvBytes / 2, MIN_RECV_BYTES);
    }
}

// Counts the bytes the peer's TCP has not yet acknowledged; RunUpload watches the number fall as a
// sign of progress. It is also 0 without a session or when the query fails, so 0 alone does not
// prove delivery. The lock keeps Run from withdrawing and closing the socket during the query.
int CDeviceSession::UnsentBytes()
{
    std::lock_guard lock(m_mtxSend);
    int n = 0;
    if (m_fdSend < 0 || ioctl(m_fdSend, SIOCOUTQ, &n) != 0)
        return 0;
    return n;
}

// Takes the descriptor as an argument because the login is sent before Run publishes m_fdSend. The
// frame is built before the lock is taken, so the lock covers just the write and keeps frames from
// mixing.
bool CDeviceSession::SendRaw(int fd, const SMessage& msg)
{
    CFrameWriter writer;
    const std::string_view frame = writer.Encode(msg);
    std::lock_guard lock(m_mtxSend);
    return SendAll(fd, frame.data(), frame.size());
}

// Expects the device to speak first: challenge, our digest, then an answer whose flag 0 means
// accepted. A different message at either step fails the login. Reusing strPayload for the second
// read is fine because msg owns copies of its texts.
bool CDeviceSession::Handshake(int fd, CFrameReader& reader)
{
    std::string_view strPayload;
    if (!ReadFrame(fd, reader, strPayload, HANDSHAKE_TIMEOUT_MS))
        return false;
    auto msg = DecodePayload(strPayload);
    if (!msg || msg->strType != MSG_SESSION || msg->nCode != SESSION_CHALLENGE)
        return false;
    auto attr = ParseParamElement(msg->strBody);
    std::string strNonce = attr ? AttrText(*attr, "Nonce") : "";
    // A missing Nonce arrives here as an empty text and is turned away by the same length test.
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
        // This also sets m_nLastReport, which keeps Run from adding STATUS_UNREACHABLE for the
        // same attempt.
        Report(STATUS_LOGIN_REFUSED);
        return false;
    }
    return true;
}

// Each pass is one connection attempt and, after a login, one session. What a session publishes is
// withdrawn before its socket is closed, and unfinished transfers are ended before the next
// attempt, so nothing carries over to a new connection.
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
        // A fresh reader for each connection drops half a frame left from the last one. The
        // handshake and ReadLoop share it, since bytes following the login answer may already have
        // been received with it.
        CFrameReader reader;
        bool bLogin = Handshake(fd, reader);
        if (bLogin && !m_bStop) {
            {
                // Descriptor and login flag change together under the send lock, here and at the
                // end of the session, so a holder of that lock sees them agree.
                std::lock_guard lock(m_mtxSend);
                m_fdSend = fd;
                m_bLoggedIn = true;
            }
            WriteLog(LOG_TRACE, "CTravikControl: logged in to %s:%d, TravikId=%d", m_strHost.c_str(), m_nPort, m_lId);
            Report(STATUS_LOGIN_OK);
            bool bSync;
            {
                // Copied out so that m_mtx is free again before SendTimeSync, which takes it
                // itself.
                std::lock_guard lock(m_mtx);
                bSync = m_bTimeSyncSet;
            }
            if (bSync)
                SendTimeSync();
            ReadLoop(fd, reader);
            {
                // Must come before the close below; otherwise UnsentBytes could query a closed
                // descriptor, or one already reused for something else.
                std::lock_guard lock(m_mtxSend);
                m_bLoggedIn = false;
                m_fdSend = -1;
            }
            // A value other than INT32_MIN ends both loops of RunUpload, and a value other than 0
            // makes it report failure.
            if (m_bUploading)
                m_nUploadAnswer = -1; // the upload thread sees the loss
            // Both calls do nothing when no download of their kind is running; otherwise they
            // remove the partial file and, unless stopping, tell the sink.
            AbortDownload(true);
            AbortTimeDownload(true);
            m_bReplaying = false;
            // Answers still owed to earlier stops will not come over the next connection, so a
            // count left here would swallow the end of a later replay.
            m_nStaleEnds = 0;
            if (!m_bStop) {
                WriteLog(LOG_TRACE, "CTravikControl: connection lost, TravikId=%d", m_lId);
                Report(STATUS_CONNECTION_LOST);
            }
        } else if (!bLogin && !m_bStop && m_nLastReport != STATUS_LOGIN_REFUSED) {
            Report(STATUS_UNREACHABLE); // connected but no device of ours answered
        }
        {
            // Cleared under the lock before the close, for the same reason as in Connect.
            std::lock_guard lock(m_mtx);
            m_fd = -1;
        }
        close(fd);
        // A session that had logged in is retried after at most one second; a failed login waits
        // the full time. With m_nRetryMs at 5000 that is 1000 ms against 5000 ms, and with 500 it
        // is 500 ms in both cases.
        WaitRetry(bLogin ? std::min(m_nRetryMs, 1000) : m_nRetryMs);
    }
}

// Returns when the connection fails or a stop is seen. A single wait lasts at most 1000 ms, which
// limits how long an idle loop takes to notice m_bStop or changed time settings.
void CDeviceSession::ReadLoop(int fd, CFrameReader& reader)
{
    std::string_view strPayload; // valid until the next read
    SMessage msg;                 // its strings keep their room from message to message
    // 0 means that no sending is scheduled.
    int64_t tNextSync = 0;
    while (!m_bStop) {
        // With time synchronisation on, the workstation's time goes to the
        // device again every interval.
        int nWait = 1000;
        {
            std::lock_guard lock(m_mtx);
            if (m_bTimeSyncSet && m_nSyncEnable && m_nSyncInterval > 0) {
                if (tNextSync == 0)
                    tNextSync = SteadyMs() + int64_t(m_nSyncInterval) * 1000;
                // A sending due in 300 ms gives a wait of 300, one due in 5 seconds gives 1000,
                // and an overdue one gives 0, so that ReadFrame does not wait.
                nWait = static_cast<int>(std::clamp<int64_t>(tNextSync - SteadyMs(), 0, 1000));
            } else {
                tNextSync = 0;
            }
        }
        bool bTimedOut = false;
        if (!ReadFrame(fd, reader, strPayload, nWait, &bTimedOut)) {
            // Anything but a time-out means that the connection is of no more use, and Run cleans
            // up.
            if (!bTimedOut)
                break;
            // Reached when no complete frame is at hand, so messages already received are handled
            // before the time is sent.
            if (tNextSync != 0 && SteadyMs() >= tNextSync) {
                bool bOn;
                {
                    std::lock_guard lock(m_mtx); // it may have been switched off meanwhile
                    bOn = m_bTimeSyncSet && m_nSyncEnable && m_nSyncInterval > 0;
                }
                if (bOn)
                    SendTimeSync();
                // The next pass schedules afresh from the current time, so the interval runs from
                // this sending and a changed interval is picked up here.
                tNextSync = 0;
            }
            continue;
        }
        // Only this message is dropped. Its length prefix has already marked where it ends, so the
        // next frame can still be found.
        if (!DecodePayload(strPayload, msg)) {
            WriteLog(LOG_TRACE, "CTravikControl: malformed message from the device refused, TravikId=%d, bytes=%zu",
                     m_lId, strPayload.size());
            continue;
        }
        Dispatch(msg);
    }
}

// Runs inside the reading loop, and so do the sink calls made from here: a sink that takes long
// delays the reading of further messages. Messages that arrive after a stop are dropped.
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
        // The eight date digits are split into 4, 2 and 2, followed by hour, minute and second,
        // which makes six values. With fewer, the workstation's local time replaces all of them
        // and the weekday too, so a half-read time is not passed on.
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
    } else if (t == MSG_REPLAY && (msg.nCode == 21 || msg.nCode == 23 || msg.nCode == 24)) {
        // Replay messages with other codes go on to the last branch and reach the sink as
        // auxiliary answers.
        OnTimeMessage(msg);
    } else if (t == MSG_REPLAY_EVENT) {
        if (msg.nCode == 7) {
            // The answer to a stop sent earlier does not end a replay
            // started since.
            int n = m_nStaleEnds.load();
            // Takes one from the count without going below zero; a failed exchange reloads n and
            // tries again. With a count of 1, the first end leaves 0 and n stays 1, so the replay
            // remains marked as running; a second end finds 0 and clears the mark. The sink hears
            // of the event in both cases.
            while (n > 0 && !m_nStaleEnds.compare_exchange_weak(n, n - 1)) {
            }
            if (n <= 0)
                m_bReplaying = false;
        }
        auto attr = ParseParamElement(msg.strBody);
        m_pSink->OnReplayEvent(m_lId, msg.nCode, attr ? AttrInt(*attr, "Value") : 0);
    } else if (t == MSG_MEDIA_PARAM) {
        // From the arrival of media parameters on, the next end event counts as the end of the
        // current replay, not as a late answer to a stop.
        m_nStaleEnds = 0;
        auto attr = ParseParamElement(msg.strBody);
        // Without the attribute the value from an earlier message stays in force.
        if (attr && attr->count("PlayParam"))
            m_nRemotePlayParam = static_cast<uint32_t>(strtoul(AttrText(*attr, "PlayParam").c_str(), nullptr, 10));
        m_pSink->OnMediaParam(m_lId, msg.strBody, msg.nCode);
    } else if (t == MSG_MEDIA_DATA) {
        auto attr = ParseParamElement(msg.strBody);
        // The element's text carries the data and its Header attribute a second base64 block. If
        // one of them does not decode, the sink gets neither.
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

// Opens the temporary file and sets the state before sending the request, because the reading loop
// may handle the first chunk before Send returns. A result other than RESULT_OK leaves no download
// running that this call started.
int32_t CDeviceSession::StartDownload(const std::string& strRemote, const std::string& strLocal)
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
        // A ".part" file left from before is emptied and reused, but O_NOFOLLOW makes the open
        // fail if that name is a symbolic link.
        m_fdDownload = open(m_strDownloadTemp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (m_fdDownload < 0)
            return RESULT_BAD_ARGUMENT;
        m_nDownloaded = 0;
        m_nDownloadTotal = 0;
        m_bDownloadTotalKnown = false;
        m_nDownloadPos = 0;
        m_bDownloading = true;
    }
    int32_t r = Send({MSG_FILE, FILE_DOWNLOAD_REQUEST, 0, BuildParamElement("REQUEST_PARAM", {{"Path", strRemote}})});
    // The lock is already released here, as AbortDownload takes it itself. No failure status is
    // raised, since the caller learns of it from the return value.
    if (r != RESULT_OK)
        AbortDownload(false);
    return r;
}

// Ends a running download and removes its partial file. Clearing m_bDownloading under the lock
// makes a second call do nothing, so a failure is not reported twice. bFailed tells a failure,
// with position -1 and a status, from a plain stop, with position 0 and no status.
void CDeviceSession::AbortDownload(bool bFailed)
{
    bool bWas = false;
    {
        std::lock_guard lock(m_mtxDownload);
        bWas = m_bDownloading;
        if (m_bDownloading) {
            // The descriptor is already -1 when OnFileMessage closed it at the end message, and
            // must not be closed again.
            if (m_fdDownload >= 0)
                close(m_fdDownload);
            m_fdDownload = -1;
            unlink(m_strDownloadTemp.c_str());
            m_bDownloading = false;
            m_nDownloadPos = bFailed ? -1 : 0;
        }
    }
    // Called without the lock, so a sink that starts another download from here does not block on
    // m_mtxDownload.
    if (bWas && bFailed && !m_bStop)
        m_pSink->OnStatus(m_lId, STATUS_DOWNLOAD_FAILED, "");
}

void CDeviceSession::OnFileMessage(const SMessage& msg)
{
    if (msg.nCode == FILE_UPLOAD_END) {
        // RunUpload polls this value: 0 is success and other flags are a refusal.
        m_nUploadAnswer = msg.nFlag;
        return;
    }
    if (msg.nCode != FILE_DOWNLOAD_DATA && msg.nCode != FILE_DOWNLOAD_END)
        return;
    bool bDone = false, bFailed = false;
    std::string strProgress;
    {
        std::lock_guard lock(m_mtxDownload);
        if (!m_bDownloading)
            return; // stopped meanwhile, or never asked
        if (msg.nCode == FILE_DOWNLOAD_END) {
            // Complete only with every announced byte on the disk; until then
            // nothing carries the final name.
            const bool bWhole = msg.nFlag == 0 && m_nDownloaded == m_nDownloadTotal;
            // The data is forced to the disk before the rename, so the final name does not appear
            // ahead of its contents. An end message with flag 0 and no chunk before it counts as a
            // complete empty file, 0 of 0 bytes.
            const bool bSynced = bWhole && fsync(m_fdDownload) == 0;
            close(m_fdDownload);
            m_fdDownload = -1;
            // The rename replaces a file that already has the final name. If it fails, the
            // download counts as failed and AbortDownload removes the temporary file.
            if (bSynced && rename(m_strDownloadTemp.c_str(), m_strDownloadLocal.c_str()) == 0) {
                m_bDownloading = false;
                m_nDownloadPos = 100;
                bDone = true;
            } else {
                if (msg.nFlag == 0)
                    WriteLog(LOG_TRACE, "CTravikControl: download ended incomplete (%llu of %llu bytes), TravikId=%d",
                             static_cast<unsigned long long>(m_nDownloaded),
                             static_cast<unsigned long long>(m_nDownloadTotal), m_lId);
                bFailed = true;
            }
        } else {
            // The chunk's start tag alone is read as XML, its base64
            // decoded where it lies.
            std::map<std::string, std::string> mapAttr;
            std::optional<std::vector<uint8_t>> data(std::in_place);
            if (!ParseDataElement(msg.strBody, mapAttr, *data))
                data.reset();
            uint64_t nOffset = data ? strtoull(AttrText(mapAttr, "Offset").c_str(), nullptr, 10) : UINT64_MAX;
            uint64_t nTotal = data ? strtoull(AttrText(mapAttr, "Total").c_str(), nullptr, 10) : 0;
            // Chunks must join without gap or overlap, and the total must not change between them.
            // After 49152 bytes of a total of 100000, the next chunk must have Offset 49152 and at
            // most 50848 bytes.
            if (!data || nOffset != m_nDownloaded || m_nDownloaded + data->size() > nTotal ||
                (m_bDownloadTotalKnown && nTotal != m_nDownloadTotal)) {
                WriteLog(LOG_TRACE, "CTravikControl: download chunk out of order or malformed, TravikId=%d", m_lId);
                bFailed = true;
            } else if (!m_bDownloadTotalKnown && !FitsOnDisk(m_strDownloadTemp, nTotal)) {
                // The file grows to what the device announced: an
                // announcement the disk cannot hold ends the download now,
                // not when the disk is full.
                WriteLog(LOG_TRACE, "CTravikControl: download of %llu bytes does not fit on the disk, TravikId=%d",
                         static_cast<unsigned long long>(nTotal), m_lId);
                bFailed = true;
            } else {
                m_nDownloadTotal = nTotal;
                m_bDownloadTotalKnown = true;
                size_t nDone = 0;
                // A write may take fewer bytes than offered, so the rest is offered again; an
                // error other than EINTR leaves nDone short and fails the download.
                while (nDone < data->size()) {
                    const ssize_t n = write(m_fdDownload, data->data() + nDone, data->size() - nDone);
                    if (n < 0 && errno == EINTR)
                        continue;
                    if (n <= 0)
                        break;
                    nDone += static_cast<size_t>(n);
                }
                bFailed = nDone != data->size();
                m_nDownloaded += nDone;
                // Held at 99 until the end message has been checked and the file renamed: 49152 of
                // 100000 bytes gives 49, and the last chunk gives 99. The lower bound of 1 avoids
                // a division by zero for a total of 0.
                m_nDownloadPos =
                    static_cast<int32_t>(std::min<uint64_t>(99, m_nDownloaded * 100 / std::max<uint64_t>(nTotal, 1)));
                strProgress = "<RESPONSE_PARAM start=\"" + std::to_string(m_nDownloaded) + "\" filesize=\"" +
                              std::to_string(nTotal) + "\"/>";
            }
        }
    }
    // Done after the lock is released, because AbortDownload takes it again and the sink may call
    // back into the session.
    if (bFailed)
        AbortDownload(true);
    else if (bDone)
        m_pSink->OnStatus(m_lId, STATUS_DOWNLOAD_DONE, "");
    else if (!strProgress.empty())
        m_pSink->OnStatus(m_lId, STATUS_DOWNLOAD_POS, strProgress);
}

// Reserves the download and asks the device for the period. The file itself is made later, in
// OnTimeMessage, when the device's parameters have been accepted. A running replay or another
// download by time gives RESULT_BUSY.
int32_t CDeviceSession::StartTimeDownload(int nChannel, const std::string& strStart, const std::string& strEnd,
                                          const std::string& strTarget)
{
    if (!m_bLoggedIn)
        return RESULT_NOT_CONNECTED;
    if (strTarget.empty() || strStart.empty() || strEnd.empty())
        return RESULT_BAD_ARGUMENT;
    if (m_bReplaying)
        return RESULT_BUSY;
    {
        std::lock_guard lock(m_mtxTime);
        if (m_bTimeDownload)
            return RESULT_BUSY;
        std::error_code ec;
        // Nothing that exists is written over or removed.
        if (std::filesystem::exists(std::filesystem::symlink_status(strTarget, ec)) ||
            std::filesystem::exists(std::filesystem::symlink_status(strTarget + ".part", ec)))
            return RESULT_BAD_ARGUMENT;
        // Set before the request goes out, since OnTimeMessage ignores answers while this flag is
        // false.
        m_bTimeDownload = true;
        m_bTimeStarted = false;
        m_nTimeChannel = nChannel;
        m_strTimeTarget = strTarget;
        m_strTimeTemp = strTarget + ".part";
        m_pTimeWriter.reset();
        m_nTimeFrames = 0;
        // -2 stands for no percentage yet, which differs from the 0 reported when the file has
        // been opened.
        m_nTimePercent = -2;
    }
    const int32_t r = Send({MSG_REPLAY, 21, 0,
                            BuildParamElement("REQUEST_PARAM", {{"Channel", std::to_string(nChannel)},
                                                                {"Start", strStart},
                                                                {"End", strEnd}})});
    if (r != RESULT_OK)
        AbortTimeDownload(false);
    return r;
}

// Counterpart of AbortDownload for downloads by time: it works once per download, and nReport is
// the value the sink gets on failure.
void CDeviceSession::AbortTimeDownload(bool bFailed, int32_t nReport)
{
    bool bWas = false;
    {
        std::lock_guard lock(m_mtxTime);
        bWas = m_bTimeDownload;
        if (m_bTimeDownload) {
            // Without a writer this session has made no file, so one found under the temporary
            // name belongs to someone else and is left alone.
            const bool bFile = m_pTimeWriter != nullptr;
            m_pTimeWriter.reset(); // stops its thread and closes the file
            if (bFile)
                unlink(m_strTimeTemp.c_str());
            m_bTimeDownload = false;
            // Swapping with an empty vector gives the memory back; clear would keep the room of
            // the largest frame.
            std::vector<uint8_t>().swap(m_timeFrame);
        }
    }
    if (bWas && bFailed && !m_bStop)
        m_pSink->OnDownloadPos(m_lId, nReport);
}

// Takes a download by time through its three messages: 21 opens the file, 23 adds a frame and 24
// completes it. The outcome is gathered in local variables under the lock and acted on after it is
// released.
void CDeviceSession::OnTimeMessage(const SMessage& msg)
{
    bool bFailed = false, bDone = false;
    bool bRefused = false; // the device has nothing for the period
    int32_t nPercent = -2;
    {
        std::lock_guard lock(m_mtxTime);
        if (!m_bTimeDownload)
            return; // stopped meanwhile, or never asked
        if (msg.nCode == 21) {
            // The period's parameters: the file is made for its video.
            auto attr = ParseParamElement(msg.strBody);
            std::optional<std::vector<uint8_t>> block;
            if (attr)
                block = Base64Decode(AttrText(*attr, "VideoParam"));
            // The parameters are accepted once, for the channel asked for, and with a block of
            // exactly the structure's size. A second answer of this kind during the download fails
            // it.
            _VIDEO_PARAM video{};
            if (m_bTimeStarted || msg.nFlag != 0 || !attr || !block || block->size() != sizeof(_VIDEO_PARAM) ||
                AttrInt(*attr, "Channel") != m_nTimeChannel || !ReadVideoParam(block->data(), VIDEO_PARAM_LEN, video)) {
                WriteLog(LOG_TRACE, "CTravikControl: download by time refused or answered amiss, TravikId=%d", m_lId);
                bFailed = true;
                // A non-zero flag before the start is the device's refusal; other mismatches are
                // reported as an ordinary failure.
                bRefused = !m_bTimeStarted && msg.nFlag != 0;
            } else {
                m_fTimeStartMs = strtod(AttrText(*attr, "Start").c_str(), nullptr);
                m_fTimeEndMs = strtod(AttrText(*attr, "End").c_str(), nullptr);
                // The writer stays local until Open succeeds. If it fails, m_pTimeWriter is still
                // null and AbortTimeDownload does not remove a file under the temporary name.
                auto pWriter = std::make_unique<CTimeFileWriter>();
                if (!pWriter->Open(m_strTimeTemp, video)) {
                    WriteLog(LOG_TRACE, "CTravikControl: download by time cannot create its file, TravikId=%d", m_lId);
                    bFailed = true;
                } else {
                    m_pTimeWriter = std::move(pWriter);
                    m_bTimeStarted = true;
                    nPercent = m_nTimePercent = 0;
                }
            }
        } else if (!m_pTimeWriter) {
            bFailed = true; // data or an end before the period was accepted
        } else if (msg.nCode == 23) {
            // The frame is decoded into a buffer kept from frame to frame.
            m_timeFrame.clear();
            // A frame that is empty or longer than 16777216 bytes (1 << 24) ends the download, as
            // does a body that does not decode. Frames whose Kind is not 0 are accepted but
            // neither written nor counted.
            if (!ParseDataElement(msg.strBody, m_mapTimeAttr, m_timeFrame) || m_timeFrame.empty() ||
                m_timeFrame.size() > (1u << 24)) {
                bFailed = true;
            } else if (AttrInt(m_mapTimeAttr, "Kind") == 0) {
                const double fTime = strtod(AttrText(m_mapTimeAttr, "Time").c_str(), nullptr);
                ++m_nTimeFrames;
                const int nFlag = AttrInt(m_mapTimeAttr, "Key") ? static_cast<int>(FRAME_FLAG_KEY) : 0;
                // The frame's bytes go to the file's thread; m_timeFrame
                // gets an empty buffer back.
                if (!m_pTimeWriter->Write(m_timeFrame, static_cast<int64_t>(fTime), nFlag)) {
                    bFailed = true;
                } else if (m_fTimeEndMs > m_fTimeStartMs) {
                    // The frame's place in the period: with a start of 10000 and an end of 20000,
                    // a time of 15000 gives 50. Times outside the period are clamped to 0 to 99,
                    // because 100 is kept for the finished file. The sink is called when the whole
                    // number changes, not for each frame.
                    const auto n = static_cast<int32_t>(
                        std::clamp((fTime - m_fTimeStartMs) * 100 / (m_fTimeEndMs - m_fTimeStartMs), 0.0, 99.0));
                    if (n != m_nTimePercent)
                        nPercent = m_nTimePercent = n;
                }
            }
        } else {
            // The end: whole only when the device says so and every frame
            // it counted was written; then the file is closed, on the disk,
            // and renamed.
            auto attr = ParseParamElement(msg.strBody);
            // The device's count has to match the frames of Kind 0 handed to the writer. A period
            // without frames is a failure, not an empty file.
            const bool bWhole = msg.nFlag == 0 && attr &&
                                strtoull(AttrText(*attr, "Frames").c_str(), nullptr, 10) == m_nTimeFrames &&
                                m_nTimeFrames > 0;
            // Every frame in the file, the file closed and on the disk.
            const bool bSynced = bWhole && m_pTimeWriter->Finish();
            // link fails if the target name exists, where rename would replace it. On that failure
            // the temporary file is removed by AbortTimeDownload.
            if (bSynced && link(m_strTimeTemp.c_str(), m_strTimeTarget.c_str()) == 0) {
                // link, not rename: a file that took the name meanwhile stays.
                unlink(m_strTimeTemp.c_str());
                m_pTimeWriter.reset();
                m_bTimeDownload = false;
                std::vector<uint8_t>().swap(m_timeFrame);
                bDone = true;
            } else {
                WriteLog(LOG_TRACE, "CTravikControl: download by time ended incomplete (%llu frames), TravikId=%d",
                         static_cast<unsigned long long>(m_nTimeFrames), m_lId);
                bFailed = true;
            }
        }
    }
    // AbortTimeDownload takes m_mtxTime itself, so it can be called only after the block above has
    // released it.
    if (bFailed) {
        AbortTimeDownload(true, bRefused ? TIME_DOWNLOAD_REFUSED : TIME_DOWNLOAD_FAILED);
        return;
    }
    if (bDone)
        m_pSink->OnDownloadPos(m_lId, 100);
    else if (nPercent >= 0)
        m_pSink->OnDownloadPos(m_lId, nPercent);
}

// Sends the settings with the current local time. They are copied under m_mtx and the lock is
// released before Send, so a slow connection does not hold up code that needs the lock.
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
    // TimeZone is the offset from UTC in seconds, positive to the east and with daylight saving
    // included: one hour ahead gives 3600.
    Send({MSG_TIME_SYNC, 1, 0,
          BuildParamElement("REQUEST_PARAM", {{"Enable", std::to_string(nEnable)},
                                              {"MaxDiff", std::to_string(nMaxDiff)},
                                              {"Interval", std::to_string(nInterval)},
                                              {"Time", szTime},
                                              {"TimeZone", std::to_string(t.tm_gmtoff)}})});
}

// Sends begin, data and end, then waits for the device's verdict. m_nUploadAnswer must be
// INT32_MIN on entry, which means no answer yet; another value stops the upload at its first
// chunk. m_bUploading is cleared on each way out.
void CDeviceSession::RunUpload(int nKind, std::string strPath, uintmax_t nSize)
{
    // The state is settled before the sink is told, so a sink that asks for the position or starts
    // a new upload finds this one ended.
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
    // One frame buffer for the whole file: each chunk is encoded straight
    // into it and leaves in one write.
    CFrameWriter writer;
    uintmax_t nSent = 0;
    while (nSent < nSize) {
        // An answer during the data can only be an early refusal or the -1 that Run stores when
        // the connection is lost, so sending more is pointless.
        if (m_bStop || m_nUploadAnswer != INT32_MIN)
            return fail("stopped");
        // The last read usually comes up short, so gcount gives the chunk's length: 100000 bytes
        // go as 49152, 49152 and 1696. A count of 0 before nSize is reached means that the file
        // has shrunk or cannot be read.
        in.read(reinterpret_cast<char*>(buf.data()), static_cast<std::streamsize>(buf.size()));
        auto n = static_cast<size_t>(in.gcount());
        if (n == 0)
            return fail("file shorter than its size");
        // The data goes as the element's text.
        if (SendFrame(writer.EncodeFileChunk(FILE_UPLOAD_DATA, "FILE_DATA", nSent, buf.data(), n)) != RESULT_OK)
            return fail("data not sent");
        nSent += n;
        // 100 is kept for the device's acceptance; the three chunks of a 100000-byte file give 49,
        // 98 and 99.
        m_nUploadPos = static_cast<int32_t>(std::min<uintmax_t>(99, nSent * 100 / std::max<uintmax_t>(nSize, 1)));
    }
    if (Send({MSG_FILE, FILE_UPLOAD_END, 0, ""}) != RESULT_OK)
        return fail("end not sent");
    // The device answers once it has read everything; what it has not read
    // yet waits in the connection. The wait ends only when the device stops
    // taking bytes (or answering) for the whole time-out.
    const int nTimeoutMs = UploadAnswerTimeoutMs();
    int64_t tProgress = SteadyMs();
    int nLeft = UnsentBytes();
    while (m_nUploadAnswer == INT32_MIN && !m_bStop && SteadyMs() - tProgress < nTimeoutMs) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const int n = UnsentBytes();
        // A shrinking queue restarts the time-out. If the unsent bytes fall from 60000 to 40000
        // the full time begins again; if they then stay at 40000 for the whole time-out, the wait
        // ends.
        if (n < nLeft)
            tProgress = SteadyMs();
        nLeft = n;
    }
    // INT32_MIN is not 0 either, so a time-out and a stop end here along with a refusal.
    if (m_nUploadAnswer != 0)
        return fail("refused by the device");
    // Success raises no status from here; it shows in the position reaching 100, set before the
    // upload is marked as ended.
    m_nUploadPos = 100;
    m_bUploading = false;
}

// Zero or a negative value restores the default of 30 seconds. The setting is shared by the
// sessions of the process.
void SetUploadAnswerTimeoutMs(int nMs)
{
    g_nUploadAnswerTimeoutMs = nMs > 0 ? nMs : UPLOAD_ANSWER_TIMEOUT_MS;
}

int UploadAnswerTimeoutMs()
{
    return g_nUploadAnswerTimeoutMs;
}

} // namespace travik
