/*
 * Runs helper programs as child processes and gives media tests ways to wait for stream events and
 * to check pictures and packets. Spawn starts both the RTSP server, which lives until Stop, and
 * ffmpeg, which is waited for at once. CCollectSink's callbacks append to lists under a mutex and
 * wake the waiting methods, which search those lists from the start. The picture checks build on
 * each other: ShowsSmpteBars samples points through MeanColour and judges them with ColourNear.
 */
#include "MediaTestSupport.h"

#include "support/PumpUntil.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {
pid_t Spawn(const std::vector<std::string>& args, int* pStdinWrite, int* pStdoutRead)
{
    int in[2] = {-1, -1}, out[2] = {-1, -1};
    // Close-on-exec keeps the parent's pipe ends out of this child and later ones; a stray copy of
    // a write end would hold back end of file from its reader. The dup2 actions below give the
    // child descriptors 0 and 1 without that flag.
    if (pipe2(in, O_CLOEXEC) || (pStdoutRead && pipe2(out, O_CLOEXEC)))
        return -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    if (pStdoutRead)
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    // The pointers borrow the strings in args, which outlive the posix_spawn call; the list must
    // end with a null pointer.
    std::vector<char*> argv;
    for (const auto& s : args)
        argv.push_back(const_cast<char*>(s.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    // The child holds its own copies now. If the parent kept out[1] open, its read would never
    // report end of file after the child exits.
    close(in[0]);
    if (pStdoutRead)
        close(out[1]);
    *pStdinWrite = in[1];
    if (pStdoutRead)
        *pStdoutRead = out[0];
    return pid;
}
} // namespace

bool CRtspServer::Start(int nPort, int nCameras, const std::vector<std::string>& extra)
{
    Stop();
    std::vector<std::string> args = {"/usr/bin/python3", std::string(VQ_SOURCE_DIR) + "/tools/devsim/rtsp/rtsp_server.py",
                                     "--port", std::to_string(nPort), "--cameras", std::to_string(nCameras)};
    args.insert(args.end(), extra.begin(), extra.end());
    int fdOut = -1;
    m_pid = Spawn(args, &m_fdStdin, &fdOut);
    if (m_pid <= 0)
        return false;
    std::string strLine;
    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The line may arrive in pieces, so they are joined until a newline shows up. Polling in 100
    // ms slices lets the 20 second limit be checked even when the child stays silent.
    while (std::chrono::steady_clock::now() < tEnd && strLine.find('\n') == std::string::npos) {
        pollfd p{fdOut, POLLIN, 0};
        if (poll(&p, 1, 100) > 0) {
            char buf[256];
            ssize_t n = read(fdOut, buf, sizeof(buf));
            if (n <= 0)
                break;
            strLine.append(buf, n);
        }
    }
    close(fdOut);
    if (strLine.rfind("READY ", 0) != 0) {
        Stop();
        return false;
    }
    // Skips the six characters of "READY ", so "READY 8554" gives 8554; with nPort 0 this is how
    // the chosen port becomes known.
    m_nPort = atoi(strLine.c_str() + 6);
    return m_nPort > 0;
}

void CRtspServer::Stop()
{
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        int nStatus = 0;
        // Allows about 2 seconds (100 times 20 ms) for a normal exit. waitpid returns 0 only while
        // the child still runs; once the loop has reaped it, the next call returns -1 and the
        // SIGKILL branch is skipped.
        for (int i = 0; i < 100 && waitpid(m_pid, &nStatus, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (waitpid(m_pid, &nStatus, WNOHANG) == 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &nStatus, 0);
        }
    }
    if (m_fdStdin >= 0)
        close(m_fdStdin);
    // Resetting both fields makes a repeated Stop harmless, as when the destructor follows an
    // explicit call. m_nPort keeps its last value.
    m_pid = -1;
    m_fdStdin = -1;
}

std::string CRtspServer::Url(int nCamera, const char* pszStream) const
{
    return "rtsp://127.0.0.1:" + std::to_string(m_nPort) + "/cam" + std::to_string(nCamera) + "/" + pszStream;
}

bool RunFfmpeg(const std::vector<std::string>& args)
{
    std::vector<std::string> all = {"/usr/bin/ffmpeg", "-y", "-nostdin", "-loglevel", "error"};
    all.insert(all.end(), args.begin(), args.end());
    int fdIn = -1;
    pid_t pid = Spawn(all, &fdIn, nullptr);
    if (fdIn >= 0)
        close(fdIn);
    if (pid <= 0)
        return false;
    int nStatus = 0;
    waitpid(pid, &nStatus, 0);
    // An ffmpeg ended by a signal has no exit status and counts as failed.
    return WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0;
}

bool WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout)
{
    return PumpUntil(pred, static_cast<int>(timeout.count()));
}

long CCollectSink::OnStatus(long lStreamId, long lCode, const char* pszText, const _ALARM_INFO*)
{
    std::lock_guard lock(m_mtx);
    m_status.push_back({lStreamId, lCode, pszText ? pszText : ""});
    m_cv.notify_all();
    return 0;
}

long CCollectSink::MediaRecv(long lStreamId, long lMediaType, const _MEDIA_INFO* pInfo)
{
    std::lock_guard lock(m_mtx);
    m_media.push_back({lStreamId, {lMediaType, *pInfo}});
    m_cv.notify_all();
    return 0;
}

// Blocks the calling thread without pumping its event loop, so the events must come from another
// thread. Events recorded before the call count too: with two matches already stored, nOccurrence
// 2 returns at once.
bool CCollectSink::WaitStatus(long lStreamId, long lCode, int nOccurrence, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mtx);
    return m_cv.wait_for(lock, timeout, [&] {
        int n = 0;
        for (const auto& e : m_status)
            n += e.lStreamId == lStreamId && e.lCode == lCode;
        return n >= nOccurrence;
    });
}

bool CCollectSink::WaitMedia(long lStreamId, std::chrono::milliseconds timeout, _MEDIA_INFO* pOut, long* pType)
{
    std::unique_lock lock(m_mtx);
    bool bOk = m_cv.wait_for(lock, timeout, [&] {
        for (const auto& e : m_media)
            if (e.first == lStreamId)
                return true;
        return false;
    });
    // The lock is still held here, so the list cannot change; the caller gets the stream's oldest
    // entry, not its newest.
    if (bOk)
        for (const auto& e : m_media)
            if (e.first == lStreamId) {
                if (pOut)
                    *pOut = e.second.second;
                if (pType)
                    *pType = e.second.first;
                break;
            }
    return bOk;
}

std::vector<CStatusEvent> CCollectSink::Statuses()
{
    std::lock_guard lock(m_mtx);
    return m_status;
}

QRgb MeanColour(const QImage& img, int x, int y, int nRadius)
{
    long r = 0, g = 0, b = 0, n = 0;
    for (int yy = y - nRadius; yy <= y + nRadius; ++yy)
        for (int xx = x - nRadius; xx <= x + nRadius; ++xx) {
            // Pixels outside the image are left out of both sum and count. The default radius 3
            // covers 7 by 7, at most 49 pixels; with none inside, the result is 0, which
            // ColourNear sees as black.
            if (!img.valid(xx, yy))
                continue;
            QRgb c = img.pixel(xx, yy);
            r += qRed(c);
            g += qGreen(c);
            b += qBlue(c);
            ++n;
        }
    return n ? qRgb(r / n, g / n, b / n) : 0;
}

bool ColourNear(QRgb c, int r, int g, int b, int nTol)
{
    return std::abs(qRed(c) - r) <= nTol && std::abs(qGreen(c) - g) <= nTol && std::abs(qBlue(c) - b) <= nTol;
}

extern "C" {
#include <libavformat/avformat.h>
}

bool DemuxFile(const std::string& strPath, CDemuxed& out)
{
    AVFormatContext* pIn = nullptr;
    if (avformat_open_input(&pIn, strPath.c_str(), nullptr, nullptr) < 0)
        return false;
    if (avformat_find_stream_info(pIn, nullptr) < 0) {
        avformat_close_input(&pIn);
        return false;
    }
    AVPacket* pPacket = av_packet_alloc();
    while (av_read_frame(pIn, pPacket) >= 0) {
        const auto type = pIn->streams[pPacket->stream_index]->codecpar->codec_type;
        // Other stream kinds also bind to the audio list here, but the test below keeps their
        // packets out. Streams of one kind share a list, in file order.
        auto& list = type == AVMEDIA_TYPE_VIDEO ? out.video : out.audio;
        if (type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO)
            list.emplace_back(pPacket->data, pPacket->data + pPacket->size);
        av_packet_unref(pPacket);
    }
    av_packet_free(&pPacket);
    avformat_close_input(&pIn);
    return true;
}

// Each channel is off or on and gets scaled by nLevel: the second bar, {1, 1, 0}, is expected as
// 191, 191, 0 at level 191.
const CBar kSmpteBars[7] = {{1, 1, 1}, {1, 1, 0}, {0, 1, 1}, {0, 1, 0}, {1, 0, 1}, {1, 0, 0}, {0, 0, 1}};

bool ShowsSmpteBars(const QImage& img, int x0, int y0, int nW, int nH, std::string* pWhy, int nLevel)
{
    for (int i = 0; i < 7; ++i) {
        // Centre of bar i, where a bar is nW / 7 wide: for nW 700 the points lie at 50, 150 and so
        // on up to 650 from x0, well away from the blurred edges between bars.
        const int x = x0 + (2 * i + 1) * nW / 14;
        const int y = y0 + nH / 6;
        const QRgb c = MeanColour(img, x, y);
        if (!ColourNear(c, kSmpteBars[i].r * nLevel, kSmpteBars[i].g * nLevel, kSmpteBars[i].b * nLevel)) {
            if (pWhy)
                *pWhy = "bar " + std::to_string(i) + " at (" + std::to_string(x) + "," + std::to_string(y) +
                        ") is " + std::to_string(qRed(c)) + "," + std::to_string(qGreen(c)) + "," +
                        std::to_string(qBlue(c));
            return false;
        }
    }
    return true;
}
