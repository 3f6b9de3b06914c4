// Decodes one video stream (H.264, H.265, MPEG-4) and converts each picture
// once, on the decoding thread, to the size it will be shown at.
//
// Decode() runs on the caller's thread (a stream's poll thread, or the
// playback worker); SnapShot() and Close() may run on another. One mutex
// guards the decoder state and is held through a whole decode; the last
// picture has a small lock of its own, so a snapshot never waits for a
// picture being decoded, and Close never waits for one either (the decode
// under way finishes, the codec goes at the next frame). The picture goes
// into the mailbox the owner gives.
#pragma once

#include "sdk/fennick/CFrameMailbox.h"
#include "media/MediaParam.h"

#include <QSize>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

// Where pictures go and at which size: the owner answers from any thread.
struct CVideoTarget {
    CFrameMailbox* pMailbox = nullptr;      // not owned; outlives the decoder
    std::function<QSize()> targetSize;      // pixels of the surface
    std::function<bool()> stretch;          // fill the surface, or keep the aspect
    // The surface is on screen; unset: always. Pictures for a hidden
    // surface are decoded but not converted (see Refresh).
    std::function<bool()> shown;
    // Keeps what the mailbox and the two functions refer to alive for as
    // long as the decoder lives (a decode may end after its widget went).
    std::shared_ptr<const void> pKeepAlive;
};

// A swscale context kept for as long as what it converts stays the same.
// swscale's own cache (sws_getCachedContext) compares the request with the
// formats it rewrote while setting up (BGR0 becomes BGRA, a full-range
// YUVJ format the plain one), so for those it built a new context, tables
// and all, for every picture.
class CScaler {
public:
    CScaler() = default;
    CScaler(const CScaler&) = delete;
    CScaler& operator=(const CScaler&) = delete;
    ~CScaler();
    // The context for this conversion: the kept one when nothing changed.
    SwsContext* Get(int nSrcW, int nSrcH, AVPixelFormat srcFormat, int nDstW, int nDstH, AVPixelFormat dstFormat,
                    int nFlags);
    // The context the last Get answered; null before it.
    SwsContext* Current() const { return m_pSws; }
    // Frees the context now; the next Get builds a new one.
    void Reset();
    // Hands the context over to be freed elsewhere (on a disposal thread).
    void DisposeLater();
    // How many contexts were built so far.
    uint64_t Builds() const { return m_nBuilds; }

private:
    SwsContext* m_pSws = nullptr;
    int m_aKey[7] = {};
    uint64_t m_nBuilds = 0;
};

enum SNAPSHOT_FORMAT : long { SNAPSHOT_YUV = 0, SNAPSHOT_JPEG = 1, SNAPSHOT_BMP = 2 };

class CVideoDecoder {
public:
    explicit CVideoDecoder(CVideoTarget target);
    ~CVideoDecoder();

    // From a parameter block; false with a reason when the codec is unknown
    // or has no decoder. The decoder itself is opened by the first Decode,
    // on the decoding thread: opening one costs milliseconds of allocation,
    // and this call comes from the UI thread while streams connect. A
    // decoder that then fails to open refuses every frame until the next
    // Open.
    bool Open(const _VIDEO_PARAM& param, std::string* pError);
    // From a demuxer's description (the playback control).
    bool Open(const AVCodecParameters* pPar, std::string* pError);
    // One compressed frame; false when the decoder refused it.
    bool Decode(const unsigned char* pData, long nLen, double dTimeMs);
    bool Decode(const AVPacket* pPacket);
    // Drops what the decoder holds (after a seek).
    void Flush();
    // Closes the decoder; the last picture stays for snapshots. Does not
    // wait for a decode under way on another thread: that one ends as it
    // would have, and the decoder refuses every later frame (until the next
    // Open).
    void Close();
    // True once Open succeeded, whether or not the first frame opened the
    // decoder yet.
    bool IsOpen() const;
    // The surface was shown again: the last picture, if none was converted
    // for it while the surface was hidden, is converted now (any thread).
    // A decode under way is not waited for; it converts the picture itself.
    // bResized: the surface changed size, so the last picture is converted
    // again for its new size even if it was shown (a paused or ended
    // replay gets no further picture that would do it).
    void Refresh(bool bResized = false);
    // Pictures decoded so far.
    uint64_t DecodedCount() const { return m_nDecoded.load(); }
    QSize SourceSize() const;
    // Scaler contexts built so far: one per conversion while the stream's
    // size and the surface's stay the same.
    uint64_t ScalerBuilds() const;

    // Writes the last decoded picture at its own size. strPath is the whole
    // file name. False with a reason when there is none or writing failed.
    bool SnapShot(long nFormat, const std::string& strPath, std::string* pError);
    // A reference to the last decoded picture, null when there is none yet:
    // cheap, for a caller that writes it on another thread.
    AVFramePtr LastPicture() const;
    // Converts, encodes and writes a picture at its own size (any thread;
    // no decoder state is read). False with a reason.
    static bool WritePicture(const AVFrame* pFrame, long nFormat, const std::string& strPath, std::string* pError);

private:
    // Under m_mtx.
    void ApplyClose();
    bool OpenCodec(AVCodecID id, const unsigned char* pConfig, int nConfigLen, int nWidth, int nHeight,
                   std::string* pError);
    bool OpenPending();
    bool SendAndReceive(const AVPacket* pPacket);
    void Present(const AVFrame* pFrame);
    // The size a picture of nSrcW x nSrcH is shown at; invalid when there
    // is nothing to show on.
    QSize ShownSize(int nSrcW, int nSrcH) const;
    // The scaler *ppSws and m_pScaled set up for a picture to shown.
    bool PrepareScale(int nSrcW, int nSrcH, AVPixelFormat format, const QSize& shown, CScaler& scaler);
    // The decoder's draw_horiz_band: a finished band of the picture being
    // decoded (on the decoding thread, inside Decode, under m_mtx).
    static void OnBand(AVCodecContext* pCtx, const AVFrame* pSrc, int offset[AV_NUM_DATA_POINTERS], int y, int nType,
                       int nHeight);

    const CVideoTarget m_target;
    mutable std::mutex m_mtx;
    AVCodecContextPtr m_pCodec;
    // A parameter block Open accepted and the next Decode opens; its own
    // lock, so that Open never waits for a frame being decoded.
    mutable std::mutex m_mtxPending;
    std::atomic<bool> m_bPending{false};
    _VIDEO_PARAM m_pending{};
    AVFramePtr m_pDecoded;      // reused for every receive
    // A reference to the last picture, for snapshots: changed only on the
    // decoding thread under both m_mtx and m_mtxLast, read under either.
    mutable std::mutex m_mtxLast;
    AVFramePtr m_pLast;
    // Close asked while a decode held m_mtx: done by the next Decode.
    std::atomic<bool> m_bCloseAsked{false};
    std::atomic<bool> m_bCodecOpen{false}; // m_pCodec is set (read without m_mtx)
    // The last picture was not converted (the surface was hidden); under m_mtx.
    bool m_bUnshown = false;
    // Refresh asked while a decode held m_mtx: done at that decode's end.
    std::atomic<bool> m_bRefreshAsked{false};
    std::atomic<bool> m_bResizeAsked{false};
    CScaler m_swsScale; // to the shown size, in the decoder's format
    CScaler m_swsBand;  // the same, band by band (OnBand)
    AVFramePtr m_pScaled;              // their result, reused for every picture
    // The band run of the picture being decoded: scaled into m_pScaled down
    // to nNextY; pPicture null when there is none to use.
    struct SBands {
        const uint8_t* pPicture = nullptr; // the picture's first plane, to match it when it comes out
        int nNextY = 0;
        int nHeight = 0;
        QSize shown;
        // The band scaler is in the middle of a picture (a run cut short).
        bool MidPicture() const { return nNextY > 0 && nNextY < nHeight; }
        void Cancel() { pPicture = nullptr; }
    };
    SBands m_bands;
    CScaler m_swsRgb;   // to RGB, at the shown size
    AVBufferPoolPtr m_pPool;
    int m_nPoolSize = 0;
    std::atomic<uint64_t> m_nDecoded{0};
};

// "prefix" + "-YYYYMMDD-hhmmss-mmm" + the format's extension, unless the
// path already ends with that extension.
std::string CompleteSnapshotPath(const std::string& strPathOrPrefix, long nFormat);
