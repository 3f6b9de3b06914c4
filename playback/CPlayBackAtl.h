// The wrapper of the playback control, a window-hosted control: one
// playback pane of the record search page. Create makes the pane as a
// child window with its control id (10000 + pane index); deleting the
// wrapper destroys it. Each method runs under the control's dispatch
// identifier; before Create every call answers -1 (or nothing).
//
// User-interface thread only. The pane's events (ICadmorEvents: mouse,
// play position and end of file, state, toolbar command) are raised on the
// user-interface thread to the sink given with SetEventSink.
#pragma once

#include "sdk/cadmor/CCadmorPlayer.h"

#include <QPointer>
#include <QRect>

#include <string>

class CPlayBackAtl {
public:
    enum DISPID : int {
        DISPID_SetFullScreen = 1,
        DISPID_IsMouseHandled = 2,
        DISPID_SetMediaParam = 5,
        DISPID_InputVideoData = 6,
        DISPID_InputAudioData = 7,
        DISPID_OpenStream = 9,
        DISPID_Stop = 17,
        DISPID_OpenFile = 24,
        DISPID_GetPlayState = 28,
        DISPID_SetSnapshotDir = 31,
        DISPID_SetFullPane = 45,
        DISPID_SetLanguage = 47,
        DISPID_IsPlaying = 49,
        DISPID_SetStreamMode = 50,
        DISPID_PlayControl = 51,
        DISPID_SetPlayTime = 52,
        DISPID_SetZoomMode = 53,
        DISPID_GetBufferState = 55,
    };

    CPlayBackAtl() = default;
    ~CPlayBackAtl();
    CPlayBackAtl(const CPlayBackAtl&) = delete;
    CPlayBackAtl& operator=(const CPlayBackAtl&) = delete;

    bool Create(QWidget* pParent, const QRect& rc, unsigned nId);
    QWidget* GetWindow() const;
    CCadmorPlayer* Player() const { return m_pPane; }
    void MoveWindow(const QRect& rc);
    void DestroyWindow();
    void SetEventSink(ICadmorEvents* pSink); // not owned; outlives the pane or is reset first

    long SetFullScreen(long lOn);
    long IsMouseHandled();
    // The block's bytes as base64 text, its length (536 or 276), kind 0
    // video or 1 audio.
    long SetMediaParam(const std::string& strParam, long lLength, long lKind);
    long InputVideoData(const unsigned char* pFrame, long lLength, const unsigned char* pHeader, long lHeaderLength);
    long InputAudioData(const unsigned char* pFrame, long lLength, const unsigned char* pHeader, long lHeaderLength);
    long OpenStream();
    long Stop();
    long OpenFile(const std::string& strPath);
    long GetPlayState();
    long SetSnapshotDir(long lEnglish, const std::string& strFolder);
    long SetFullPane(long lOn);
    void SetLanguage(long lEnglish);
    long IsPlaying();
    long SetStreamMode(long lMode);
    long PlayControl(long lCommand, long lValue);
    long SetPlayTime(long lKind, long lSeconds);
    long SetZoomMode(long lMode);
    long GetBufferState(long lKind);

private:
    QPointer<CCadmorPlayer> m_pPane; // owned; a child window of the page
};
