// The stream player control: a child window that decodes the frames it is
// given and shows them, plays their sound, and takes snapshots.
//
// Frames are given per render (CreateRender returns its id); a render has
// a video and an audio decoder set up from the stream's parameter blocks.
// InputData decodes on the caller's thread (a stream's poll thread) and the
// picture reaches the window through its mailbox; every other call is made
// on the UI thread. The window paints the newest picture of any render.
//
// Results: 0 success; PLAYER_NO_RENDER (-1) an unknown render id;
// PLAYER_BAD_PARAM (-2) a block of the wrong length or an unknown codec;
// PLAYER_OPEN_FAILED (-3) the decoder did not open; PLAYER_NO_DECODER (-4)
// data for a kind whose decoder is not set up; PLAYER_DECODE_FAILED (-5).
// A video decoder opens with its first frame, on the decoding thread, so
// SetupDecoder stays cheap on the UI thread; one that fails to open then
// answers PLAYER_DECODE_FAILED to its frames.
#pragma once

#include "sdk/fennick/CAudioDecoder.h"
#include "sdk/fennick/CVideoDecoder.h"
#include "sdk/fennick/CVideoSurface.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

enum PLAYER_RESULT : long {
    PLAYER_OK = 0,
    PLAYER_NO_RENDER = -1,
    PLAYER_BAD_PARAM = -2,
    PLAYER_OPEN_FAILED = -3,
    PLAYER_NO_DECODER = -4,
    PLAYER_DECODE_FAILED = -5,
};

enum PLAYER_KIND : long { PLAYER_KIND_AUDIO = 0, PLAYER_KIND_VIDEO = 1 };

class CFennickPlayer final : public CVideoSurface {
    Q_OBJECT
public:
    explicit CFennickPlayer(QWidget* pParent = nullptr);
    ~CFennickPlayer() override;

    long SetupDecoder(long nKind, long nRenderId, const void* pParam, long nLen);
    long InputData(long nKind, long nRenderId, const unsigned char* pData, long nLen, const unsigned char* pHeader,
                   long nHeaderLen); // any thread
    // The same for a frame already in a packet (any thread): a video packet
    // is decoded as it is, by reference, with its pts in milliseconds; the
    // header gives the key flag and the time of audio.
    long InputPacket(long nKind, long nRenderId, const AVPacket* pPacket, const _FRAME_HEADER& header);
    // A decoding thread's hold on a render's video decoder (null for an
    // unknown render): taken under the caller's own lock, used after it, so
    // that the lock is not held through a decode. The decoder stays valid
    // while held, after DestroyRender and after the player itself went.
    using VideoFeed = std::shared_ptr<CVideoDecoder>;
    VideoFeed TakeVideoFeed(long nRenderId);
    // A video packet into a held decoder, with InputPacket's results.
    static long InputVideoPacket(CVideoDecoder& decoder, const AVPacket* pPacket);
    long CloseDecoder(long nKind, long nRenderId);
    long CreateRender(const std::string& strName);
    long DestroyRender(long nRenderId);
    long PlaySound(long nRenderId, long nOn);
    long SetZoomMode(long nRenderId, long nMode);
    void SetKeepLastFrame(long nOn);
    // nFormat 0 YUV (planar 4:2:0), 1 JPEG, 2 BMP. strPath is a file name
    // with the format's extension, or a prefix that the player completes
    // with "-YYYYMMDD-hhmmss-mmm" and the extension.
    long SnapShot(long nRenderId, long nFormat, const std::string& strPath);
    // The same without waiting for the disk: the picture is taken now, and
    // converted, encoded and written on the player's snapshot thread, which
    // then calls fnDone there (not on the caller's thread) with PLAYER_OK or
    // the failure, and the file name. PLAYER_OK when the write was queued
    // (fnDone follows exactly once); any other result is a refusal and
    // fnDone is not called. Snapshots are written in the order taken.
    using SnapDone = std::function<void(long nResult, const std::string& strFile)>;
    long SnapShotAsync(long nRenderId, long nFormat, const std::string& strPath, SnapDone fnDone);
    // Returns once every snapshot queued before has been written (tests,
    // and the program's end).
    static void WaitSnapshotsWritten();
    long SetRecordMark(long lStreamId, long nOn);
    long SetFullPane(long nOn);
    long ReleaseNoWait();
    long SetSpeakState(long lStreamId, long nOn);
    long SetFlip(long lStreamId, long nMode);
    // The live picture is shown as soon as it is decoded; the buffer
    // settings are kept for the caller but do not delay it.
    long SetBufferTick(long nMs);
    long SetBufferCount(long nFrames);

    // For tests and the program's own use.
    uint64_t DecodedPictures(long nRenderId);
    uint64_t DecodedSamples(long nRenderId);
    std::string LastSnapshotPath() const { return m_strLastSnapshot; }

protected:
    // Pictures that came while the player was hidden were not converted:
    // the last one is, now.
    void showEvent(QShowEvent* pEvent) override;

private:
    struct CRender {
        explicit CRender(CVideoTarget target) : video(std::move(target)) {}
        std::string strName;
        CVideoDecoder video;
        CAudioDecoder audio;
    };
    std::shared_ptr<CRender> Find(long nRenderId);

    std::mutex m_mtxRenders;
    std::map<long, std::shared_ptr<CRender>> m_renders;
    long m_nNextRender = 1;
    std::atomic<bool> m_bKeepLastFrame{false};
    long m_nBufferTick = 300;
    long m_nBufferCount = 10;
    std::string m_strLastSnapshot;
};
