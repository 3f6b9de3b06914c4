// The recorder network library (see PondelNet.h and README.md).
//
// One CSession per login: the login runs on the caller's thread, then a
// reader thread takes the recorder's frames (answers, replies, status
// events, progress) and, after a lost connection, logs in again. File
// uploads run on a thread of their own. Every thread is joined at logout
// and at Shutdown.
#include "sdk/pondel/PondelNet.h"

#include "sdk/pondel/PondelProtocol.h"

#include "compat/AtomicFile.h"
#include "compat/SendAll.h"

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
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Because the mutex is held during a call, a setter returns only when no old callback is running
// any more. The mutex is not recursive, so a callback must not set a callback or make a call that
// raises one on its own thread.
struct SCallbacks {
    std::mutex mtx; // held while a callback runs and while one is set
    PONDEL_STATUS_CALLBACK fnStatus = nullptr;
    void* pStatusUser = nullptr;
    PONDEL_AUX_CALLBACK fnAux = nullptr;
    void* pAuxUser = nullptr;
};

// The numbers are atomics read at each use, so a change takes effect from the next wait on, also
// in sessions already open. The trace sink is a std::function and needs the mutex.
struct SSettings {
    std::atomic<int> nConnectMs{3000};
    std::atomic<int> nAnswerMs{3000};
    std::atomic<int> nReconnectMs{2000};
    std::atomic<bool> bAutoReconnect{false};
    std::mutex mtxTrace;
    std::function<void(const std::string&)> fnTrace;
};

// Built at first use, which is thread-safe in C++ and lets Registry fix the order of construction
// and so of destruction.
SCallbacks& Callbacks()
{
    static SCallbacks s;
    return s;
}

SSettings& Settings()
{
    static SSettings s;
    return s;
}

// The sink runs under mtxTrace, so lines from different threads do not overlap; the sink must not
// call SetTraceSink itself.
void Trace(const std::string& strLine)
{
    SSettings& s = Settings();
    std::lock_guard lock(s.mtxTrace);
    if (s.fnTrace)
        s.fnTrace("pondel: " + strLine + "\n");
}

// The text pointer belongs to strData and is good only during the callback. Depending on the event
// this runs on the reader thread, the upload thread or, for a configuration download, the caller's
// thread.
void RaiseStatus(int nHandle, int nType, const std::string& strData)
{
    SCallbacks& cb = Callbacks();
    std::lock_guard lock(cb.mtx);
    if (cb.fnStatus)
        cb.fnStatus(nHandle, nType, strData.c_str(), cb.pStatusUser);
}

void RaiseReply(int nHandle, int nCode, const std::string& strXml)
{
    SCallbacks& cb = Callbacks();
    std::lock_guard lock(cb.mtx);
    if (cb.fnAux)
        cb.fnAux(nHandle, nCode, strXml.c_str(), cb.pAuxUser);
}

// A connected TCP socket to host:port, or -1; waits at most nTimeoutMs.
int ConnectTo(const std::string& strHost, int nPort, int nTimeoutMs)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* pRes = nullptr;
    if (getaddrinfo(strHost.c_str(), std::to_string(nPort).c_str(), &hints, &pRes) != 0 || !pRes)
        return -1;
    // Non-blocking, so connect returns at once with EINPROGRESS and the poll below can limit the
    // wait.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        freeaddrinfo(pRes);
        return -1;
    }
    int rc = connect(fd, pRes->ai_addr, pRes->ai_addrlen);
    freeaddrinfo(pRes);
    if (rc != 0 && errno != EINPROGRESS) {
        close(fd);
        return -1;
    }
    if (rc != 0) {
        pollfd pfd{fd, POLLOUT, 0};
        int err = 0;
        socklen_t len = sizeof err;
        // A socket also becomes writable when the connection was refused; SO_ERROR tells success
        // from failure.
        if (poll(&pfd, 1, nTimeoutMs) != 1 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
            close(fd);
            return -1;
        }
    }
    // Back to blocking mode: later sends and receives should wait, not fail with EAGAIN.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    int one = 1;
    // Requests are small frames that wait for an answer; without this the kernel may hold them
    // back to gather more data.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// One login to a recorder. Callers' threads send requests and wait, the reader thread receives and
// completes them, and an upload thread sends file data. m_mtxSend guards the socket and m_mtx the
// state; no method holds both at once, which rules out a deadlock between them.
class CSession {
public:
    CSession(int nHandle, std::string strHost, int nPort, std::string strUser, std::string strPassword)
        : m_nHandle(nHandle), m_strHost(std::move(strHost)), m_nPort(nPort), m_strUser(std::move(strUser)),
          m_strPassword(std::move(strPassword))
    {
    }
    ~CSession() { Stop(); }

    // Connects and logs in on the caller's thread; PONDEL_OK or an error.
    int Login()
    {
        int rc = ConnectAndLogin();
        if (rc != PONDEL_OK)
            return rc;
        // Started only after a successful login, so a failed session has no thread, and
        // m_reader_buf passes to the reader with any bytes received behind the login answer.
        m_reader = std::thread([this] { RunReader(); });
        return PONDEL_OK;
    }

    // Ends the session in a fixed order: set the flag, cut the socket, wake the waiters, join the
    // threads, then close the descriptor. The destructor calls it again after a logout; with the
    // flag set and both threads joined it returns at once.
    void Stop()
    {
        {
            std::lock_guard lock(m_mtx);
            if (m_bStop && !m_reader.joinable() && !m_upload.joinable())
                return;
            m_bStop = true;
        }
        // A polite goodbye, then the socket is cut so the reader wakes.
        SendFrame({pondel::KIND_LOGOUT, 0, 0, {}});
        {
            std::lock_guard lock(m_mtxSend);
            // shutdown ends a blocked poll or recv but keeps the descriptor number reserved.
            // Closing here could let the number be reused while the reader still polls it.
            if (m_fd >= 0)
                shutdown(m_fd, SHUT_RDWR);
        }
        // Wakes callers waiting in Request and a reader pausing before it reconnects.
        m_cv.notify_all();
        if (m_reader.joinable())
            m_reader.join();
        if (m_upload.joinable())
            m_upload.join();
        std::lock_guard lock(m_mtxSend);
        // Still open when the reader left its loop without losing the connection.
        if (m_fd >= 0) {
            close(m_fd);
            m_fd = -1;
        }
    }

    // Sends a request and waits for the recorder's answer.
    int Request(uint8_t nKind, int32_t nCode, std::string strText, std::string* pData = nullptr)
    {
        // The answer is matched by sequence number: the caller waits on m_cv while the reader's
        // Dispatch fills in the entry, so several threads can have requests under way on one
        // connection.
        uint32_t nSeq;
        {
            std::lock_guard lock(m_mtx);
            if (!m_bLoggedIn)
                return PONDEL_ERR_NOT_CONNECTED;
            // Counting starts at 1; frames that expect no matched answer carry 0.
            nSeq = ++m_nSeq;
            // Entered before the frame is sent, since the reader may have the answer before this
            // thread starts to wait.
            m_mapAnswers[nSeq] = SAnswer{};
        }
        if (!SendFrame({nKind, nSeq, nCode, std::move(strText)})) {
            std::lock_guard lock(m_mtx);
            m_mapAnswers.erase(nSeq);
            return PONDEL_ERR_NOT_CONNECTED;
        }
        std::unique_lock lock(m_mtx);
        const auto tEnd = Clock::now() + std::chrono::milliseconds(Settings().nAnswerMs.load());
        // Ends on an answer, on the timeout or at Stop. A lost connection also ends it, because
        // LoseConnection marks the open entries as done.
        m_cv.wait_until(lock, tEnd, [&] { return m_mapAnswers[nSeq].bDone || m_bStop; });
        SAnswer answer = m_mapAnswers[nSeq];
        // An answer that comes after the timeout finds no entry and is dropped by Dispatch.
        m_mapAnswers.erase(nSeq);
        if (!answer.bDone)
            return m_bStop ? PONDEL_ERR_NOT_CONNECTED : PONDEL_ERR_TIMEOUT;
        // LoseConnection stores PONDEL_ERR_NOT_CONNECTED as the code; other codes than 0 are
        // reported as a refusal by the recorder.
        if (answer.nCode != 0)
            return answer.nCode == PONDEL_ERR_NOT_CONNECTED ? PONDEL_ERR_NOT_CONNECTED : PONDEL_ERR_REFUSED;
        if (pData)
            *pData = std::move(answer.strData);
        return PONDEL_OK;
    }

    // Starts an upload of a file (firmware or configuration).
    int StartUpload(bool bFirmware, const std::string& strPath)
    {
        std::string strData;
        std::string strError;
        // The whole file is read before the recorder hears of it, so an unreadable file costs no
        // request and later changes to the file do not matter.
        if (!ReadWholeFile(strPath, strData, &strError))
            return PONDEL_ERR_FILE;
        {
            std::lock_guard lock(m_mtx);
            if (m_bUploading)
                return PONDEL_ERR_BUSY;
        }
        // A finished upload thread stays joinable, and assigning a new thread over it would end
        // the program.
        if (m_upload.joinable())
            m_upload.join();
        const uint8_t nBegin = bFirmware ? pondel::KIND_UPGRADE_BEGIN : pondel::KIND_CFG_PUT_BEGIN;
        // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is
        // the name; "/tmp/fw.bin" gives "fw.bin".
        std::string strName = strPath.substr(strPath.find_last_of('/') + 1);
        // Announces the size in the code field and the name as text; data follows only if the
        // recorder accepts.
        const int rc = Request(nBegin, static_cast<int32_t>(strData.size()), strName);
        if (rc != PONDEL_OK)
            return rc;
        {
            // Set before the thread starts, as RunUpload clears the flag at its end. The progress
            // goes back to 0 so that the value of an earlier upgrade does not show.
            std::lock_guard lock(m_mtx);
            m_bUploading = true;
            if (bFirmware)
                m_nProgress = 0;
        }
        // The data is moved into the thread's function object and lives as long as the upload,
        // after this call has returned.
        m_upload = std::thread([this, bFirmware, strData = std::move(strData)] { RunUpload(bFirmware, strData); });
        return PONDEL_OK;
    }

    int Progress()
    {
        std::lock_guard lock(m_mtx);
        return m_nProgress;
    }

    int Handle() const { return m_nHandle; }

private:
    struct SAnswer {
        bool bDone = false;
        int nCode = 0;
        std::string strData;
    };

    // The lock covers the whole send, so frames from callers and the upload thread cannot mix on
    // the stream.
    bool SendFrame(const pondel::SFrame& frame)
    {
        const std::vector<uint8_t> bytes = pondel::EncodeFrame(frame);
        std::lock_guard lock(m_mtxSend);
        if (m_fd < 0)
            return false;
        if (!SendAll(m_fd, bytes.data(), bytes.size())) {
            // Part of the frame may be out already, so the connection cannot go on. It is cut but
            // not closed here, because the reader still uses the descriptor and closes it in
            // LoseConnection.
            shutdown(m_fd, SHUT_RDWR); // the reader notices and reconnects
            return false;
        }
        return true;
    }

    // Reads one frame from the socket within the deadline (login only).
    bool ReadFrameUntil(int fd, pondel::SFrame& frame, Clock::time_point tEnd)
    {
        // Buffered bytes are tried first, since one recv can bring more than one frame. The end
        // time is absolute, so a peer sending a byte at a time cannot stretch the wait.
        for (;;) {
            switch (m_reader_buf.Next(frame)) {
            case pondel::CFrameReader::Result::Frame: return true;
            case pondel::CFrameReader::Result::Bad: return false;
            case pondel::CFrameReader::Result::NeedMore: break;
            }
            const auto nLeft = std::chrono::duration_cast<std::chrono::milliseconds>(tEnd - Clock::now()).count();
            pollfd pfd{fd, POLLIN, 0};
            if (nLeft <= 0 || poll(&pfd, 1, static_cast<int>(nLeft)) != 1)
                return false;
            uint8_t buf[4096];
            const ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                return false;
            m_reader_buf.Append(buf, static_cast<size_t>(n));
        }
    }

    // Waits for the recorder's hello, answers with a digest over its text, and publishes the
    // socket only once the login is accepted. Used by Login on the caller's thread and by the
    // reader for reconnects, never at the same time, as the reader starts after Login's call is
    // done.
    int ConnectAndLogin()
    {
        const int fd = ConnectTo(m_strHost, m_nPort, Settings().nConnectMs);
        if (fd < 0)
            return PONDEL_ERR_CONNECT;
        // Bytes left from a former connection would otherwise be taken for the start of the new
        // stream.
        m_reader_buf = pondel::CFrameReader{};
        // One deadline for hello and login answer together: 3000 + 3000 = 6000 ms with the
        // defaults, counted after the connection stands.
        const auto tEnd = Clock::now() + std::chrono::milliseconds(Settings().nConnectMs + Settings().nAnswerMs);
        pondel::SFrame hello;
        // A wrong first frame is reported with the same code as no frame at all.
        if (!ReadFrameUntil(fd, hello, tEnd) || hello.nKind != pondel::KIND_HELLO || hello.strText.size() != 32) {
            close(fd);
            return PONDEL_ERR_TIMEOUT;
        }
        const std::string strDigest = pondel::LoginDigest(hello.strText, m_strUser, m_strPassword);
        // The line feed parts name and digest, which is why IP_NET_DVR_Login refuses a user name
        // that contains one.
        const std::vector<uint8_t> login = pondel::EncodeFrame({pondel::KIND_LOGIN, 0, 0, m_strUser + "\n" + strDigest});
        pondel::SFrame answer;
        if (!SendAll(fd, login.data(), login.size()) || !ReadFrameUntil(fd, answer, tEnd) ||
            answer.nKind != pondel::KIND_LOGIN_ANSWER) {
            close(fd);
            return PONDEL_ERR_TIMEOUT;
        }
        if (answer.nCode != 0) {
            close(fd);
            return PONDEL_ERR_REFUSED;
        }
        {
            // Until here SendFrame finds no socket, so no other thread can put a frame into the
            // login. m_bLoggedIn follows after m_fd, so a request that passes the check has had a
            // socket set for it.
            std::lock_guard lock(m_mtxSend);
            m_fd = fd;
        }
        std::lock_guard lock(m_mtx);
        m_bLoggedIn = true;
        return PONDEL_OK;
    }

    // Called by the reader thread. It closes the socket, then fails the requests still open, so
    // their callers return at once instead of waiting for the timeout.
    void LoseConnection()
    {
        {
            // Taking the send lock makes sure no thread is in the middle of a send on the
            // descriptor being closed.
            std::lock_guard lock(m_mtxSend);
            if (m_fd >= 0) {
                close(m_fd);
                m_fd = -1;
            }
        }
        std::lock_guard lock(m_mtx);
        m_bLoggedIn = false;
        // Requests the recorder answered before it went keep their answer
        // (a reboot's answer comes right before the connection ends).
        for (auto& [seq, answer] : m_mapAnswers) {
            if (answer.bDone)
                continue;
            answer.bDone = true;
            answer.nCode = PONDEL_ERR_NOT_CONNECTED;
        }
        m_cv.notify_all();
    }

    // Runs on the reader thread, callbacks included. While a callback runs, no further frame of
    // this session is read, so a callback that makes a request on the same session would wait in
    // vain for its answer.
    void Dispatch(const pondel::SFrame& frame)
    {
        switch (frame.nKind) {
        // Both kinds complete a request; for CFG_DATA the text is the file content that Request
        // hands out through pData.
        case pondel::KIND_ACK:
        case pondel::KIND_CFG_DATA: {
            std::lock_guard lock(m_mtx);
            auto it = m_mapAnswers.find(frame.nSeq);
            if (it != m_mapAnswers.end()) {
                it->second.bDone = true;
                it->second.nCode = frame.nCode;
                it->second.strData = frame.strText;
                m_cv.notify_all();
            }
            break;
        }
        case pondel::KIND_REPLY: RaiseReply(m_nHandle, frame.nCode, frame.strText); break;
        case pondel::KIND_STATUS: RaiseStatus(m_nHandle, frame.nCode, frame.strText); break;
        case pondel::KIND_PROGRESS: {
            std::lock_guard lock(m_mtx);
            // Values outside the percent range are pulled in: 130 becomes 100 and -5 becomes 0.
            m_nProgress = std::clamp(frame.nCode, 0, 100);
            break;
        }
        default: break; // unknown kinds are skipped
        }
    }

    bool Stopping()
    {
        std::lock_guard lock(m_mtx);
        return m_bStop;
    }

    // The reader thread: hands out buffered frames, waits for more, and on a lost connection
    // reports the logout and tries to log in again until stopped.
    void RunReader()
    {
        RaiseStatus(m_nHandle, PONDEL_STATUS_LOGIN, {});
        while (!Stopping()) {
            int fd;
            {
                std::lock_guard lock(m_mtxSend);
                fd = m_fd;
            }
            // Without automatic reconnection the thread ends here. The session keeps its handle
            // until logout, and its requests return PONDEL_ERR_NOT_CONNECTED.
            if (fd < 0) {
                if (!Settings().bAutoReconnect)
                    break;
                std::unique_lock lock(m_mtx);
                // The pause comes before every attempt, so an unreachable recorder is not tried in
                // a tight loop; Stop ends the pause early.
                m_cv.wait_for(lock, std::chrono::milliseconds(Settings().nReconnectMs.load()), [&] { return m_bStop; });
                if (m_bStop)
                    break;
                // ConnectAndLogin locks m_mtx itself, and the mutex is not recursive.
                lock.unlock();
                if (ConnectAndLogin() == PONDEL_OK) {
                    Trace("session " + std::to_string(m_nHandle) + " logged in again");
                    RaiseStatus(m_nHandle, PONDEL_STATUS_LOGIN, {});
                }
                continue;
            }
            pondel::SFrame frame;
            bool bBad = false;
            // All complete frames are handed out before polling: poll does not report bytes that
            // were already read into the buffer, such as those that came with the login answer.
            for (;;) {
                const auto r = m_reader_buf.Next(frame);
                if (r == pondel::CFrameReader::Result::Frame) {
                    Dispatch(frame);
                    continue;
                }
                // A bad frame skips the recv below and is handled like a lost connection.
                bBad = r == pondel::CFrameReader::Result::Bad;
                break;
            }
            ssize_t n = -1;
            if (!bBad) {
                pollfd pfd{fd, POLLIN, 0};
                // The timeout brings the loop back to its Stopping test at least every 200 ms
                // while the line is quiet. A poll error falls through to recv, which then decides.
                if (poll(&pfd, 1, 200) == 0)
                    continue;
                uint8_t buf[16384];
                n = recv(fd, buf, sizeof buf, 0);
                if (n > 0) {
                    m_reader_buf.Append(buf, static_cast<size_t>(n));
                    continue;
                }
                if (n < 0 && errno == EINTR)
                    continue;
            }
            LoseConnection();
            // A stop the caller asked for is not reported as a logout.
            if (Stopping())
                break;
            Trace("session " + std::to_string(m_nHandle) + " lost its connection");
            RaiseStatus(m_nHandle, PONDEL_STATUS_LOGOUT, {});
        }
    }

    // Sends the data in pieces without waiting for an answer to each; only the closing request is
    // acknowledged. Stop is noticed between pieces.
    void RunUpload(bool bFirmware, const std::string& strData)
    {
        const uint8_t nDataKind = bFirmware ? pondel::KIND_UPGRADE_DATA : pondel::KIND_CFG_PUT_DATA;
        const uint8_t nEndKind = bFirmware ? pondel::KIND_UPGRADE_END : pondel::KIND_CFG_PUT_END;
        bool bOk = true;
        for (size_t nPos = 0; bOk && nPos < strData.size(); nPos += pondel::FILE_CHUNK_BYTES) {
            if (Stopping()) {
                bOk = false;
                break;
            }
            // substr shortens the last piece to what is left.
            bOk = SendFrame({nDataKind, 0, 0, strData.substr(nPos, pondel::FILE_CHUNK_BYTES)});
        }
        // The recorder reports the end itself (status 14 or 15) after END.
        if (bOk)
            bOk = Request(nEndKind, 0, {}) == PONDEL_OK;
        {
            std::lock_guard lock(m_mtx);
            m_bUploading = false;
        }
        // A failure caused by Stop is the caller's own doing and raises no status.
        if (!bOk && !Stopping())
            RaiseStatus(m_nHandle, PONDEL_STATUS_UPLOAD_FAILED, {});
    }

    const int m_nHandle;
    const std::string m_strHost;
    const int m_nPort;
    const std::string m_strUser;
    const std::string m_strPassword;

    std::mutex m_mtxSend; // m_fd and every send
    int m_fd = -1;

    std::mutex m_mtx; // everything below
    std::condition_variable m_cv;
    bool m_bStop = false;
    bool m_bLoggedIn = false;
    bool m_bUploading = false;
    int m_nProgress = 0;
    uint32_t m_nSeq = 0;
    std::map<uint32_t, SAnswer> m_mapAnswers;

    pondel::CFrameReader m_reader_buf; // the login, then the reader thread alone
    std::thread m_reader;
    std::thread m_upload;
};

// Maps handles to sessions. Sessions are shared pointers, so a call still working on one keeps it
// alive while another thread logs it out.
struct SRegistry {
    std::mutex mtx;
    bool bInit = false;
    int nNextHandle = 1;
    std::map<int, std::shared_ptr<CSession>> mapSessions;

    // At unload: every session ends and its threads are joined.
    ~SRegistry()
    {
        std::map<int, std::shared_ptr<CSession>> mapLeft;
        {
            std::lock_guard lock(mtx);
            // Taken out first and stopped without the lock, since Stop waits for threads and would
            // hold up every other user of the registry.
            mapLeft.swap(mapSessions);
        }
        for (auto& [nHandle, pSession] : mapLeft)
            pSession->Stop();
    }
};

SRegistry& Registry()
{
    // The settings and callbacks are made first, so they outlive the
    // sessions that the registry stops at unload.
    Settings();
    Callbacks();
    static SRegistry s;
    return s;
}

// Returns a counted reference and releases the lock, so a long request on one recorder does not
// block calls for another.
std::shared_ptr<CSession> Find(int nHandle)
{
    SRegistry& r = Registry();
    std::lock_guard lock(r.mtx);
    auto it = r.mapSessions.find(nHandle);
    return it == r.mapSessions.end() ? nullptr : it->second;
}

} // namespace

int IP_NET_DVR_Init()
{
    SRegistry& r = Registry();
    std::lock_guard lock(r.mtx);
    r.bInit = true;
    return 1;
}

// Applies to all sessions. Turning it on does not revive a session whose reader has already ended;
// that one needs a new login.
int IP_NET_DVR_SetAutoReconnect(int nReserved, int bEnable)
{
    Settings().bAutoReconnect = bEnable != 0;
    return 1;
}

// A null function turns the events off. The call waits for a callback that is just running, so
// afterwards the old user pointer is no longer used.
int IP_NET_DVR_SetStatusEventCallBack(PONDEL_STATUS_CALLBACK fn, void* pUser)
{
    SCallbacks& cb = Callbacks();
    std::lock_guard lock(cb.mtx);
    cb.fnStatus = fn;
    cb.pStatusUser = fn ? pUser : nullptr;
    return 1;
}

int IP_NET_DVR_SetAUXResponseCallBack(PONDEL_AUX_CALLBACK fn, void* pUser)
{
    SCallbacks& cb = Callbacks();
    std::lock_guard lock(cb.mtx);
    cb.fnAux = fn;
    cb.pAuxUser = fn ? pUser : nullptr;
    return 1;
}

int IP_NET_DVR_Login(const char* pszAddress, unsigned short nPort, const char* pszUser, const char* pszPassword,
                     void* pReserved)
{
    SRegistry& r = Registry();
    int nHandle;
    {
        std::lock_guard lock(r.mtx);
        if (!r.bInit)
            return PONDEL_ERR_NOT_INIT;
        // The number is used up even if the login fails, so handles are not given out twice.
        nHandle = r.nNextHandle++;
    }
    if (!pszAddress || !*pszAddress || !pszUser || !pszPassword || nPort == 0 || strchr(pszUser, '\n'))
        return PONDEL_ERR_ARGUMENT;
    // Connecting happens outside the registry lock, as it may take seconds.
    auto pSession = std::make_shared<CSession>(nHandle, pszAddress, nPort, pszUser, pszPassword);
    const int rc = pSession->Login();
    Trace("login to " + std::string(pszAddress) + ":" + std::to_string(nPort) + " as " + pszUser + ": " +
          (rc == PONDEL_OK ? "handle " + std::to_string(nHandle) : "failed " + std::to_string(rc)));
    if (rc != PONDEL_OK)
        return rc;
    // Only a logged-in session gets into the map; a failed one is destroyed on return.
    std::lock_guard lock(r.mtx);
    r.mapSessions[nHandle] = std::move(pSession);
    return nHandle;
}

// The session leaves the map before it is stopped, so a second logout or a new request with the
// handle gets PONDEL_ERR_BAD_HANDLE at once.
int IP_NET_DVR_Logout(int nLoginHandle)
{
    std::shared_ptr<CSession> pSession;
    {
        SRegistry& r = Registry();
        std::lock_guard lock(r.mtx);
        auto it = r.mapSessions.find(nLoginHandle);
        if (it == r.mapSessions.end())
            return PONDEL_ERR_BAD_HANDLE;
        pSession = std::move(it->second);
        r.mapSessions.erase(it);
    }
    pSession->Stop();
    Trace("session " + std::to_string(nLoginHandle) + " logged out");
    return PONDEL_OK;
}

int IP_NET_DVR_GetDVRConfig(int nLoginHandle, int nCode, int nChannel, void* pOut, int nOutLen, void* pReserved)
{
    auto p = Find(nLoginHandle);
    return p ? p->Request(pondel::KIND_GET, nCode, {}) : PONDEL_ERR_BAD_HANDLE;
}

int IP_NET_DVR_SetDVRConfig(int nLoginHandle, int nCode, int nChannel, const char* pszXml, int nLen)
{
    auto p = Find(nLoginHandle);
    if (!p)
        return PONDEL_ERR_BAD_HANDLE;
    if (!pszXml || nLen < 0)
        return PONDEL_ERR_ARGUMENT;
    // The length is given explicitly, so pszXml needs no terminator.
    return p->Request(pondel::KIND_SET, nCode, std::string(pszXml, static_cast<size_t>(nLen)));
}

int IP_NET_DVR_SystemControl(int nLoginHandle, int nCode, int nChannel, const char* pszText)
{
    auto p = Find(nLoginHandle);
    return p ? p->Request(pondel::KIND_SYSCTL, nCode, pszText ? pszText : "") : PONDEL_ERR_BAD_HANDLE;
}

// Returns once the recorder has accepted the start; the data goes out on the upload thread while
// IP_NET_DVR_GetUpgradeProgress can be polled.
int IP_NET_DVR_Upgrade(int nLoginHandle, const char* pszPath)
{
    auto p = Find(nLoginHandle);
    if (!p)
        return PONDEL_ERR_BAD_HANDLE;
    return pszPath ? p->StartUpload(true, pszPath) : PONDEL_ERR_ARGUMENT;
}

int IP_NET_DVR_GetUpgradeProgress(int nLoginHandle)
{
    auto p = Find(nLoginHandle);
    return p ? p->Progress() : PONDEL_ERR_BAD_HANDLE;
}

int IP_NET_DVR_SetConfigFile(int nLoginHandle, const char* pszPath)
{
    auto p = Find(nLoginHandle);
    if (!p)
        return PONDEL_ERR_BAD_HANDLE;
    return pszPath ? p->StartUpload(false, pszPath) : PONDEL_ERR_ARGUMENT;
}

// Returns 1 or 0 rather than an error code, and raises the matching download status on the
// caller's thread before it returns. A bad handle or path gives 0 without a status.
int IP_NET_DVR_GetConfigFile(int nLoginHandle, const char* pszPath)
{
    auto p = Find(nLoginHandle);
    if (!p || !pszPath || !*pszPath)
        return 0;
    std::string strData;
    const int rc = p->Request(pondel::KIND_CFG_GET, 0, {}, &strData);
    // Nothing is written unless the request succeeded, so a failed download leaves an existing
    // file as it was.
    const bool bSaved = rc == PONDEL_OK && WriteFileAtomic(pszPath, strData);
    RaiseStatus(nLoginHandle, bSaved ? PONDEL_STATUS_DOWNLOAD_DONE : PONDEL_STATUS_DOWNLOAD_FAILED, {});
    return bSaved ? 1 : 0;
}

int IP_NET_DVR_RestoreConfig(int nLoginHandle)
{
    auto p = Find(nLoginHandle);
    return p ? p->Request(pondel::KIND_RESTORE, 0, {}) : PONDEL_ERR_BAD_HANDLE;
}

// The answer may arrive just before the recorder drops the line; LoseConnection keeps it, so the
// call still reports success.
int IP_NET_DVR_RebootDVR(int nLoginHandle)
{
    auto p = Find(nLoginHandle);
    return p ? p->Request(pondel::KIND_REBOOT, 0, {}) : PONDEL_ERR_BAD_HANDLE;
}

namespace pondel {

// Zero or a negative value leaves that timeout unchanged.
void SetTimeouts(int nConnectMs, int nAnswerMs, int nReconnectMs)
{
    SSettings& s = Settings();
    if (nConnectMs > 0)
        s.nConnectMs = nConnectMs;
    if (nAnswerMs > 0)
        s.nAnswerMs = nAnswerMs;
    if (nReconnectMs > 0)
        s.nReconnectMs = nReconnectMs;
}

void SetTraceSink(std::function<void(const std::string&)> fn)
{
    SSettings& s = Settings();
    std::lock_guard lock(s.mtxTrace);
    s.fnTrace = std::move(fn);
}

// Ends every session, as at unload, but leaves the library initialised: a later login works, and
// handle numbers go on from where they were.
void Shutdown()
{
    std::map<int, std::shared_ptr<CSession>> mapSessions;
    {
        SRegistry& r = Registry();
        std::lock_guard lock(r.mtx);
        mapSessions.swap(r.mapSessions);
    }
    for (auto& [nHandle, pSession] : mapSessions)
        pSession->Stop();
}

} // namespace pondel
