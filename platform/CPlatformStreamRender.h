// CPlatformStreamRender: one live stream of the relay platform shown in a
// video pane. It owns one stream-player control placed over the pane's
// video surface, with one render channel, hands it the stream's parameter
// blocks and every frame the relay library delivers, and passes the pane's
// sound, snapshot, stretch, last-frame and zoom settings on.
//
// Threads: InputData runs on the relay library's delivery thread; all else
// on the UI thread. InputData and Close exclude each other (m_mtx), so a
// frame never reaches a closed player; the owner also ends the relay
// stream's callback registration (which waits for a call in progress)
// before it deletes the renderer.
#pragma once

#include "media/ParamBlocks.h"
#include "sdk/wz/WZ.h"

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

class CFennickCtrl;

class CPlatformStreamRender {
public:
    explicit CPlatformStreamRender(QWidget* pSurface);
    ~CPlatformStreamRender();
    CPlatformStreamRender(const CPlatformStreamRender&) = delete;
    CPlatformStreamRender& operator=(const CPlatformStreamRender&) = delete;

    bool IsOpen() const { return m_pPlayerCtrl != nullptr; }
    void SetVideoHeader(const _VIDEO_PARAM* pParam);
    void SetAudioHeader(const _AUDIO_PARAM* pParam);
    // nKind 0 video, 1 audio (the relay library's numbers). -1 without a
    // player or for another kind. Any thread.
    long InputData(int nKind, const unsigned char* pData, long nLen, const _WZ_REPLAY_FRAME_INFO* pInfo);
    int ResizeToSurface();
    int SetSurface(QWidget* pSurface);
    int SetEZoomMode(int nMode);
    long OpenSound();
    long CloseSound();
    // The snapshot in the picture format of the display settings (1 JPEG,
    // 2 BMP); the player completes the file name.
    int SnapShot(const std::string& strPrefix, int nFormat);
    long SetFullPane(int bOn);
    int UpdateKeepLastFrame();
    void Close();

    // Frames handed to the player since it was made (any thread).
    uint64_t FramesIn() const { return m_nFramesIn; }
    QWidget* Surface() const { return m_pSurfaceWnd.data(); }
    CFennickCtrl* Player() const { return m_pPlayerCtrl.get(); }
    long RenderId() const { return m_nRenderId; }

private:
    std::mutex m_mtx; // the player against InputData
    std::unique_ptr<CFennickCtrl> m_pPlayerCtrl;
    QPointer<QWidget> m_pSurfaceWnd;
    QRect m_rcSurface;
    long m_nRenderId = 0;
    int m_nZoomMode = 0;
    unsigned char m_stVideoFrameHead[16] = {};
    unsigned char m_stAudioFrameHead[16] = {};
    _VIDEO_PARAM m_stVideoParam{};
    _AUDIO_PARAM m_stAudioParam{};
    std::atomic<uint64_t> m_nFramesIn{0};
};
