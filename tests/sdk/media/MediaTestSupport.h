// Peers and helpers for the media stand-in tests: the simulator's RTSP
// server as a child process, media files made by the ffmpeg tool, and a
// sink that collects the pull client's events.
#pragma once

#include "sdk/selvane/ISelvaneEvents.h"

#include <QImage>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

// tools/devsim/rtsp/rtsp_server.py on 127.0.0.1, stopped with the object.
class CRtspServer {
public:
    CRtspServer() = default;
    ~CRtspServer() { Stop(); }
    // nPort 0: a free port. False when it did not report READY in time.
    bool Start(int nPort = 0, int nCameras = 1, const std::vector<std::string>& extra = {});
    void Stop();
    int Port() const { return m_nPort; }
    std::string Url(int nCamera, const char* pszStream) const;

private:
    pid_t m_pid = -1;
    int m_fdStdin = -1;
    int m_nPort = 0;
};

// Makes a media file with the ffmpeg tool; the arguments follow
// "ffmpeg -y -loglevel error". False when the tool fails.
bool RunFfmpeg(const std::vector<std::string>& args);

// Calls pred on the UI thread's event loop every few ms until it holds or
// the time is up.
bool WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout);

struct CStatusEvent {
    long lStreamId;
    long lCode;
    std::string strText;
};

class CCollectSink final : public ISelvaneEvents {
public:
    long OnStatus(long lStreamId, long lCode, const char* pszText, const _ALARM_INFO*) override;
    long MediaRecv(long lStreamId, long lMediaType, const _MEDIA_INFO* pInfo) override;
    long OnVideoFrame(long, const unsigned char*, long, const unsigned char*, long) override { return 0; }
    long OnAudioFrame(long, const unsigned char*, long, const unsigned char*, long) override { return 0; }

    // Waits for the n-th status event (counted from 1) of the stream with
    // that code; false on time-out.
    bool WaitStatus(long lStreamId, long lCode, int nOccurrence, std::chrono::milliseconds timeout);
    bool WaitMedia(long lStreamId, std::chrono::milliseconds timeout, _MEDIA_INFO* pOut = nullptr, long* pType = nullptr);
    std::vector<CStatusEvent> Statuses();

private:
    std::mutex m_mtx;
    std::condition_variable m_cv;
    std::vector<CStatusEvent> m_status;
    std::vector<std::pair<long, std::pair<long, _MEDIA_INFO>>> m_media;
};

// Mean colour of a small square around (x, y).
QRgb MeanColour(const QImage& img, int x, int y, int nRadius = 3);
// True when each channel is within nTol of the expected value.
bool ColourNear(QRgb c, int r, int g, int b, int nTol = 40);

// The packets of a media file, as bytes, per kind.
struct CDemuxed {
    std::vector<std::vector<unsigned char>> video;
    std::vector<std::vector<unsigned char>> audio;
};
bool DemuxFile(const std::string& strPath, CDemuxed& out);

// The seven bars of the SMPTE test picture's upper part, left to right.
struct CBar {
    int r, g, b;
};
extern const CBar kSmpteBars[7];
// Checks the bars in an image that shows the test picture over the whole
// rectangle (x0, y0, w, h), at a sixth of its height; says which bar
// failed. nLevel: 191 for ffmpeg's 75% bars, 255 for GStreamer's.
bool ShowsSmpteBars(const QImage& img, int x0, int y0, int nW, int nH, std::string* pWhy, int nLevel = 191);
