// The wrapper of the stream-player control, a window-hosted control: Create
// makes the player window as a child of a render window; deleting the
// wrapper destroys the window. Each method runs under the control's
// dispatch identifier; before Create (or after the window is gone) every
// call answers -1, or does nothing where the method has no result.
//
// Create, use and delete it on the user-interface thread; InputData,
// InputPacket and TakeVideoFeed are also called from a stream slot's poll
// thread (the player decodes there), under the slot's lock that also guards
// the wrapper's deletion; a decoder taken by TakeVideoFeed is fed after that
// lock and outlives the wrapper while it is held.
#pragma once

#include <QPointer>
#include <QRect>

#include <string>

#include "sdk/fennick/CFennickPlayer.h"

class CFennickCtrl {
public:
    enum DISPID : int {
        DISPID_SetupDecoder = 1,
        DISPID_InputData = 2,
        DISPID_CloseDecoder = 3,
        DISPID_CreateRender = 7,
        DISPID_DestroyRender = 8,
        DISPID_PlaySound = 14,
        DISPID_SetZoomMode = 17,
        DISPID_SetKeepLastFrame = 26,
        DISPID_SnapShot = 27,
        DISPID_SetRecordMark = 30,
        DISPID_SetFullPane = 45,
        DISPID_ReleaseNoWait = 47,
        DISPID_SetSpeakState = 50,
        DISPID_SetFlip = 54,
        DISPID_SetBufferTick = 57,
        DISPID_SetBufferCount = 59,
    };

    CFennickCtrl() = default;
    ~CFennickCtrl();
    CFennickCtrl(const CFennickCtrl&) = delete;
    CFennickCtrl& operator=(const CFennickCtrl&) = delete;

    // A visible child of pParent over rc; its objectName is nId. False when
    // there is no parent or the window exists already.
    bool Create(QWidget* pParent, const QRect& rc, unsigned nId = 0);
    QWidget* GetWindow() const;
    CFennickPlayer* Player() const { return m_pPlayer; }
    // Moves the window into another parent and over its rectangle, without
    // a repaint of its own.
    void SetParent(QWidget* pParent);
    void MoveWindow(const QRect& rc);
    void DestroyWindow();

    long SetupDecoder(long lKind, long lRenderId, const void* pParam, long lLength);
    long InputData(long lKind, long lRenderId, const unsigned char* pFrame, long lLength,
                   const unsigned char* pHeader, long lHeaderLength);
    // Our own call, with no dispatch id: a frame the pull client read, by
    // reference (sdk/fennick/CFennickPlayer.h).
    long InputPacket(long lKind, long lRenderId, const AVPacket* pPacket, const _FRAME_HEADER& header);
    // A hold on a render's video decoder for a decode outside the caller's
    // lock (CFennickPlayer::TakeVideoFeed); null without a window.
    CFennickPlayer::VideoFeed TakeVideoFeed(long lRenderId);
    long CloseDecoder(long lKind, long lRenderId);
    long CreateRender(const std::string& strName);
    long DestroyRender(long lRenderId);
    long PlaySound(long lRenderId, long lOn);
    long SetZoomMode(long lRenderId, long lMode);
    void SetKeepLastFrame(long lOn);
    // Format 0 YUV, 1 JPEG, 2 BMP; the path is a file name or a prefix the
    // player completes.
    // 0 when the picture was written, else the player's error.
    long SnapShot(long lRenderId, long lFormat, const std::string& strPath);
    long SetRecordMark(long lStreamId, long lOn);
    long SetFullPane(long lOn);
    long ReleaseNoWait();
    long SetSpeakState(long lStreamId, long lOn);
    long SetFlip(long lStreamId, long lMode);
    long SetBufferTick(long lMilliseconds);
    long SetBufferCount(long lFrames);

private:
    // Owned; a child window of its parent, so it may go with the parent.
    QPointer<CFennickPlayer> m_pPlayer;
};
