/*
 * Runs a background thread that turns bytes from a serial port into small XML command texts for
 * the sink. A start loads and parses the saved parameter line, then launches the thread. The
 * thread opens the port, fills m_byRecv through ReadCom, cuts the bytes into m_queue and pops one
 * message per pass. m_nPending counts the bytes not yet handed over and holds back the next read
 * until it reaches 0. A settings change first stops and joins the thread, because m_params has no
 * lock of its own.
 */
#include "ptz/CPTZKeyboardCtrl.h"

#include "foundation/Log.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Three full chunks of 16 bytes, so one read queues at most three messages. A longer burst is
// spread over several reads.
constexpr int READ_MAX = 48;
constexpr int INTER_BYTE_MS = 10;

// B0 stands for an unsupported rate, and OpenCom refuses it before it can reach the port, where B0
// means hang up.
speed_t BaudConstant(int nBaud)
{
    switch (nBaud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B0;
    }
}

// The error value has all bits set because CS5 is 0 on Linux, so 0 could not be told from a valid
// size.
tcflag_t DataBitsFlag(int nBits)
{
    switch (nBits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    case 8: return CS8;
    default: return tcflag_t(-1);
    }
}

} // namespace

CPTZKeyboardCtrl::CPTZKeyboardCtrl(Sink fnSink) : m_fnSink(std::move(fnSink))
{
    // Non-blocking ends let DrainWake stop at an empty pipe and keep a stop from blocking in
    // write. If the pipe fails, the -1 handles switch ReadCom and WaitStop to their paths without
    // it.
    if (pipe2(m_aWake, O_CLOEXEC | O_NONBLOCK) != 0) {
        m_aWake[0] = m_aWake[1] = -1;
        WriteLog(LOG_ERROR, "CPTZKeyboardCtrl: the wake pipe cannot be made: %s", std::strerror(errno));
    }
}

CPTZKeyboardCtrl::~CPTZKeyboardCtrl()
{
    // The thread must be joined before the pipe it polls is closed, and before m_thread is
    // destroyed, since destroying a joinable std::thread ends the program.
    StopHandleKBMsg();
    CloseCom();
    for (int& fd : m_aWake)
        if (fd >= 0) {
            close(fd);
            fd = -1;
        }
}

int CPTZKeyboardCtrl::SetRunning(int nState)
{
    m_lock.LockWrite();
    m_nRunning = nState;
    m_lock.UnlockWrite();
    return 1;
}

int CPTZKeyboardCtrl::GetRunning()
{
    m_lock.LockRead();
    const int n = m_nRunning;
    m_lock.UnlockRead();
    return n;
}

// The reader only polls the wake pipe and never empties it, so after a stop each further poll
// returns at once until the next start drains it here.
void CPTZKeyboardCtrl::DrainWake()
{
    char buf[64];
    while (m_aWake[0] >= 0 && read(m_aWake[0], buf, sizeof buf) > 0) {
    }
}

// The result comes from m_nRunning, not from poll(), so a timeout, a wake byte and an interrupted
// wait are handled alike.
bool CPTZKeyboardCtrl::WaitStop(int nMs)
{
    if (GetRunning() == -1)
        return true;
    pollfd p{m_aWake[0], POLLIN, 0};
    if (m_aWake[0] < 0) {
        // Without a pipe the full nMs is slept before the state is looked at again.
        usleep(useconds_t(nMs) * 1000);
        return GetRunning() == -1;
    }
    poll(&p, 1, nMs);
    return GetRunning() == -1;
}

// ---------------------------------------------------------------- start and stop

int CPTZKeyboardCtrl::StartHandleKCMsg()
{
    // A result of 1 means the settings were already loaded, so only a negative value stops the
    // start.
    if (InitComParams() < 0) {
        WriteLog(LOG_ERROR, "StartHandleKCMsg() exit for InitComParams() ERROR !!!!!!");
        return 1;
    }
    if (m_thread.joinable())
        return 1;
    // The byte of an earlier stop would make the first ReadCom return 0 at once, so it has to go
    // before the new thread exists.
    DrainWake();
    // Set before the thread is created: a stop leaves 0 behind, which the new reader would take as
    // a pause and sleep on for 500 ms.
    SetRunning(1);
    try {
        m_thread = std::thread(&CPTZKeyboardCtrl::KCHandleProc, this);
    } catch (const std::system_error& e) {
        SetRunning(0);
        WriteLog(LOG_ERROR, "StartHandleKCMsg KCHandleProc CreateThread fail!error=%d", e.code().value());
        return -1;
    }
    return 0;
}

int CPTZKeyboardCtrl::StopHandleKBMsg()
{
    WriteLog(LOG_TRACE, "CPTZKeyboardCtrl::StopHandleKBMsg begin!");
    if (m_thread.joinable()) {
        // The reader sleeps in poll() on the port and the wake pipe: the
        // byte wakes it, it sees -1 and ends; the port is closed only after
        // the join, so the reader never uses a closed (or reused) handle.
        SetRunning(-1);
        if (m_aWake[1] >= 0) {
            const char c = 1;
            // Only an interrupted write is repeated. If the pipe is full, the bytes already in it
            // wake the reader just as well.
            while (write(m_aWake[1], &c, 1) < 0 && errno == EINTR) {
            }
        }
        m_thread.join();
        CloseCom();
    }
    SetRunning(0);
    // Makes the next start read and parse the parameter file again.
    m_bLoaded = false;
    m_nPending = 0;
    WriteLog(LOG_TRACE, "CPTZKeyboardCtrl StopHandleKBMsg End!");
    return 0;
}

int CPTZKeyboardCtrl::SetKeyboardControlParams(std::string strParams)
{
    WriteLog(LOG_TRACE, "SetKeyboardControlParams %s!", strParams.c_str());
    // The reader uses m_params without a lock, so it has to be gone before the new line is
    // applied. The start further down is tried whatever the result.
    StopHandleKBMsg();
    CloseCom();
    int nResult = SetKeyboardParams(strParams);
    if (nResult == 0 && SaveParams() != 0)
        nResult = -2;
    StartHandleKCMsg();
    WriteLog(LOG_TRACE, "SetKeyboardControlParams OK!");
    return nResult;
}

int CPTZKeyboardCtrl::GetKeyboardControlParams(std::string& strParams) const
{
    strParams = m_strParams;
    return 0;
}

// ---------------------------------------------------------------- settings

int CPTZKeyboardCtrl::InitComParams()
{
    if (m_bLoaded)
        return 1;
    if (LoadParams() != 0)
        return -1;
    const std::string strCopy = m_strParams;
    if (SetKeyboardParams(strCopy) != 0)
        return -1;
    m_bLoaded = true;
    return 0;
}

int CPTZKeyboardCtrl::LoadParams()
{
    std::string strLine;
    if (!kb::ReadFirstLine(kb::ParamsPath(), strLine))
        return -1;
    m_strParams = strLine;
    return 0;
}

// Stores the line as it was given, not one rebuilt from the parsed fields.
int CPTZKeyboardCtrl::SaveParams() { return kb::SaveLine(kb::ParamsPath(), m_strParams) ? 0 : -1; }

int CPTZKeyboardCtrl::SetKeyboardParams(const std::string& strParams)
{
    int nFields = 0;
    // Parsing goes into a local copy, so a rejected line leaves both m_params and m_strParams as
    // they were.
    SKeyboardParams p;
    if (!kb::ParseLine(strParams, p, &nFields)) {
        WriteLog(LOG_TRACE, "SetKeyboardParams fail for strParams error %.40s:%d!", strParams.c_str(), nFields);
        return -1;
    }
    m_params = p;
    m_strParams = strParams;
    return 0;
}

// ---------------------------------------------------------------- port

int CPTZKeyboardCtrl::OpenCom()
{
    // Lets the reader loop call this on each pass without opening the port twice.
    if (m_bPortOpen)
        return 1;
    const std::string strPath = kb::DevicePath(m_params.nPort);
    // O_NOCTTY keeps the port from becoming the controlling terminal, and O_NONBLOCK keeps open()
    // from waiting for a carrier signal.
    const int fd = open(strPath.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return 0; // missing or busy: retried later, without a log line
    // No other program may open the port while the keyboard has it.
    ioctl(fd, TIOCEXCL);
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) {
        WriteLog(LOG_ERROR, "CPTZKeyboardCtrl::OpenCom GetCommState COM error!");
        close(fd);
        return 0;
    }
    // Raw: every byte reaches the reader as it came (no echo, no line
    // editing, no CR/LF change, no byte taken as a signal or as flow
    // control unless FlowControl asks for XON/XOFF).
    cfmakeraw(&tio);
    // CLOCAL ignores the modem status lines, so a device that drives no carrier can still be read;
    // CREAD turns the receiver on.
    tio.c_cflag |= CLOCAL | CREAD;
    const speed_t speed = BaudConstant(m_params.nBaud);
    const tcflag_t size = DataBitsFlag(m_params.nDataBits);
    bool bOk = speed != B0 && size != tcflag_t(-1);
    if (bOk) {
        cfsetispeed(&tio, speed);
        cfsetospeed(&tio, speed);
        // cfmakeraw has already set CS8, so the size bits are cleared before the wanted size is
        // added.
        tio.c_cflag = (tio.c_cflag & ~tcflag_t(CSIZE)) | size;
        // Clears what an earlier user of the port may have left, so that only the settings below
        // decide.
        tio.c_cflag &= ~tcflag_t(PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
        // 1 is odd, 2 even, 3 mark and 4 space parity; CMSPAR turns odd into mark and even into
        // space. Other codes leave parity off.
        switch (m_params.nParityCode) {
        case 1: tio.c_cflag |= PARENB | PARODD; break;
        case 2: tio.c_cflag |= PARENB; break;
        case 3: tio.c_cflag |= PARENB | CMSPAR | PARODD; break;
        case 4: tio.c_cflag |= PARENB | CMSPAR; break;
        default: break;
        }
        // One and a half stop bits have no setting of their own here: the
        // driver gives them for 5-bit characters when two are asked for.
        if (m_params.nStopBitsCode != 0)
            tio.c_cflag |= CSTOPB;
        tio.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY);
        if (m_params.nFlowControl == 1)
            tio.c_cflag |= CRTSCTS;
        else if (m_params.nFlowControl == 2)
            tio.c_iflag |= IXON | IXOFF;
        // With both at 0 a read never waits for bytes. The waiting is done by poll() in ReadCom,
        // which can also see the wake pipe.
        tio.c_cc[VMIN] = 0;
        tio.c_cc[VTIME] = 0;
        bOk = tcsetattr(fd, TCSANOW, &tio) == 0;
    }
    if (!bOk) {
        WriteLog(LOG_ERROR, "CPTZKeyboardCtrl::OpenCom SetCommState  COM error!");
        close(fd);
        return 0;
    }
    // Set only after the port took the settings, so m_bPortOpen being true means m_fd is a
    // configured handle.
    m_fd = fd;
    m_bPortOpen = true;
    return 1;
}

int CPTZKeyboardCtrl::CloseCom()
{
    // The flag makes repeated calls harmless; a stop followed by the destructor calls this more
    // than once.
    if (m_bPortOpen) {
        WriteLog(LOG_TRACE, "CPTZKeyboardCtrl::CloseCom close COM!");
        // The exclusive mark belongs to the terminal, not to this handle, so it is lifted in case
        // another process still holds the port open.
        ioctl(m_fd, TIOCNXCL);
        close(m_fd);
        m_fd = -1;
        m_bPortOpen = false;
        WriteLog(LOG_TRACE, "CPTZKeyboardCtrl::CloseCom exit close COM!");
    } else {
        WriteLog(LOG_TRACE, "CPTZKeyboardCtrl::CloseCom COM is not connected,close COM return!");
    }
    return 1;
}

int CPTZKeyboardCtrl::ReadCom(unsigned char* pBuf, int nMax)
{
    if (!m_bPortOpen || m_fd < 0)
        return 0;
    // pBuf must have room for nMax bytes, as all of them are cleared first.
    std::memset(pBuf, 0, size_t(nMax));
    int nGot = 0;
    // The first byte: no time limit, only a stop ends the wait.
    for (;;) {
        pollfd p[2] = {{m_fd, POLLIN, 0}, {m_aWake[0], POLLIN, 0}};
        // Without a pipe only the port is polled; p[1].revents then keeps its initial 0 and the
        // stop test below stays false.
        const int n = poll(p, m_aWake[0] >= 0 ? 2 : 1, -1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        // Tested before the data, so a steady stream of bytes cannot hold off a stop.
        if (p[1].revents & POLLIN)
            return 0;
        if (p[0].revents & POLLIN)
            break;
        // Comes after the POLLIN test, so bytes that arrived before a hang-up are still read.
        if (p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            // The line is gone (adapter pulled, the other side closed):
            // drop what waits, close, and let the reader retry later.
            tcflush(m_fd, TCIFLUSH);
            CloseCom();
            // The -1 together with a closed port is what tells KCHandleProc to wait before it
            // opens again.
            return -1;
        }
    }
    // Each arrival restarts the 10 ms wait. Bytes at 0, 4 and 12 ms form one read of 3, which
    // returns at about 22 ms.
    while (nGot < nMax) {
        const ssize_t r = read(m_fd, pBuf + nGot, size_t(nMax - nGot));
        if (r > 0) {
            nGot += int(r);
            continue;
        }
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 && errno != EAGAIN) {
            tcflush(m_fd, TCIFLUSH);
            // Bytes already received are still delivered, and the error is reported only when
            // there are none.
            return nGot > 0 ? nGot : -1;
        }
        // Nothing more yet: the read ends after a quiet 10 ms.
        pollfd p[2] = {{m_fd, POLLIN, 0}, {m_aWake[0], POLLIN, 0}};
        const int n = poll(p, m_aWake[0] >= 0 ? 2 : 1, INTER_BYTE_MS);
        if (n <= 0 || (p[1].revents & POLLIN) || !(p[0].revents & POLLIN))
            break;
    }
    return nGot;
}

// ---------------------------------------------------------------- chunks

std::string CPTZKeyboardCtrl::TransText(const unsigned char* pData, int nLen)
{
    std::string s = "<xml>\n<cmd>trans</cmd>\n<data>";
    char sz[3];
    for (int i = 0; i < nLen; ++i) {
        // Two digits per byte keep leading zeros: the bytes ff 01 become ff01. The buffer holds
        // the two digits and the terminator.
        std::snprintf(sz, sizeof sz, "%02x", pData[i]);
        s += sz;
    }
    return s + "</data>\n</xml>";
}

int CPTZKeyboardCtrl::QueueTransData(const unsigned char* pBuf, int* pnCount)
{
    int nOffset = 0;
    while (*pnCount > 0) {
        // The odd-sized chunk goes first, and what remains is a multiple of 16: 35 bytes become 3,
        // 16 and 16, while 48 become three times 16.
        const int nChunk = *pnCount % 16 == 0 ? 16 : *pnCount % 16;
        _KB_TRANS_MSG msg;
        msg.nLen = nChunk;
        std::memcpy(msg.byData, pBuf + nOffset, size_t(nChunk));
        const std::string s = TransText(msg.byData, nChunk);
        // A full chunk makes 43 characters of markup and 32 of hex, 75 in all, so it fits in szXml
        // without being cut.
        std::snprintf(msg.szXml, sizeof msg.szXml, "%s", s.c_str());
        m_queue.push_back(msg);
        nOffset += nChunk;
        *pnCount -= nChunk;
    }
    return 0;
}

// Returns 1 with the oldest message, or 0 with msg untouched when the queue is empty.
int CPTZKeyboardCtrl::PopTransMsg(_KB_TRANS_MSG& msg)
{
    if (m_queue.empty())
        return 0;
    msg = m_queue.front();
    m_queue.pop_front();
    return 1;
}

// ---------------------------------------------------------------- reader

void CPTZKeyboardCtrl::KCHandleProc(CPTZKeyboardCtrl* p)
{
    WriteLog(LOG_TRACE, "CPTZKeyboardCtrl::KCHandleProc BeginThread for m_nRunning=1.");
    for (;;) {
        const int nRun = p->GetRunning();
        if (nRun == -1)
            break;
        // While paused the port is not opened or read; the state is looked at again every 500 ms
        // or on a stop.
        if (nRun == 0) {
            p->WaitStop(500);
            continue;
        }
        // A switch of 0 keeps the port unopened, leaving it free for other programs.
        if (p->m_params.nSwitch == 0) {
            p->WaitStop(1000);
            continue;
        }
        if (!p->OpenCom()) {
            // A closed or missing port is tried again about every 10 s.
            p->WaitStop(10000);
            continue;
        }
        // One message per pass, so a stop is noticed between chunks. After a read of 35 bytes
        // m_nPending goes 35, 32, 16, 0, and only then is the port read again.
        _KB_TRANS_MSG msg;
        if (p->PopTransMsg(msg)) {
            if (p->m_fnSink)
                p->m_fnSink(msg.szXml);
            p->m_nPending -= msg.nLen;
        }
        // Every chunk of one read is handed over before the next read.
        if (p->m_nPending >= 1)
            continue;
        if (p->GetRunning() == -1)
            break;
        // QueueTransData counts n down to 0, so the total is kept in m_nPending before that call.
        int n = p->ReadCom(p->m_byRecv, READ_MAX);
        p->m_nPending = n;
        if (n >= 1)
            p->QueueTransData(p->m_byRecv, &n);
        else if (n < 0 && !p->m_bPortOpen)
            p->WaitStop(10000);
    }
    WriteLog(LOG_TRACE, "CPTZKeyboardCtrl::KCHandleProc CloseThread for m_nRunning=-1.");
}
