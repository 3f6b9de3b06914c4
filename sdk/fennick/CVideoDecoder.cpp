#include "sdk/fennick/CVideoDecoder.h"

#include "compat/AtomicFile.h"
#include "compat/ModuleDir.h"
#include "sdk/fennick/CDisposer.h"
#include "foundation/Log.h"

#include <QBuffer>
#include <QImageWriter>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <strings.h>

extern "C" {
#include <libavutil/imgutils.h>
}

namespace {
constexpr AVPixelFormat kPictureFormat = AV_PIX_FMT_BGR0; // QImage::Format_RGB32 in memory

bool EndsWithNoCase(const std::string& s, const char* pszEnd)
{
    const size_t n = strlen(pszEnd);
    return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, pszEnd) == 0;
}

// Converts a whole frame; the result owns its pixels.
bool ConvertFrame(const AVFrame* pSrc, AVPixelFormat dstFormat, AVFrame* pDst)
{
    pDst->format = dstFormat;
    pDst->width = pSrc->width;
    pDst->height = pSrc->height;
    if (av_frame_get_buffer(pDst, 0) < 0)
        return false;
    SwsContext* pSws = sws_getContext(pSrc->width, pSrc->height, static_cast<AVPixelFormat>(pSrc->format),
                                      pSrc->width, pSrc->height, dstFormat, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!pSws)
        return false;
    sws_scale(pSws, pSrc->data, pSrc->linesize, 0, pSrc->height, pDst->data, pDst->linesize);
    sws_freeContext(pSws);
    return true;
}
} // namespace

std::string CompleteSnapshotPath(const std::string& strPathOrPrefix, long nFormat)
{
    const char* pszExt = nFormat == SNAPSHOT_YUV ? ".yuv" : nFormat == SNAPSHOT_BMP ? ".bmp" : ".jpg";
    if (EndsWithNoCase(strPathOrPrefix, pszExt) || (nFormat == SNAPSHOT_JPEG && EndsWithNoCase(strPathOrPrefix, ".jpeg")))
        return strPathOrPrefix;
    using namespace std::chrono;
    const auto now = system_clock::now();
    const time_t t = system_clock::to_time_t(now);
    const int nMs = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    tm local{};
    localtime_r(&t, &local);
    char sz[48];
    snprintf(sz, sizeof(sz), "-%04d%02d%02d-%02d%02d%02d-%03d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
             local.tm_hour, local.tm_min, local.tm_sec, nMs);
    return strPathOrPrefix + sz + pszExt;
}

CScaler::~CScaler()
{
    Reset();
}

SwsContext* CScaler::Get(int nSrcW, int nSrcH, AVPixelFormat srcFormat, int nDstW, int nDstH, AVPixelFormat dstFormat,
                         int nFlags)
{
    const int aKey[7] = {nSrcW, nSrcH, int(srcFormat), nDstW, nDstH, int(dstFormat), nFlags};
    if (m_pSws && std::equal(std::begin(aKey), std::end(aKey), std::begin(m_aKey)))
        return m_pSws;
    Reset();
    m_pSws = sws_getContext(nSrcW, nSrcH, srcFormat, nDstW, nDstH, dstFormat, nFlags, nullptr, nullptr, nullptr);
    if (m_pSws) {
        std::copy(std::begin(aKey), std::end(aKey), std::begin(m_aKey));
        ++m_nBuilds;
    }
    return m_pSws;
}

void CScaler::Reset()
{
    sws_freeContext(m_pSws);
    m_pSws = nullptr;
}

void CScaler::DisposeLater()
{
    if (m_pSws)
        ::DisposeLater(std::shared_ptr<void>(m_pSws, [](SwsContext* p) { sws_freeContext(p); }));
    m_pSws = nullptr;
}

CVideoDecoder::CVideoDecoder(CVideoTarget target) : m_target(std::move(target)) {}

CVideoDecoder::~CVideoDecoder()
{
    // The codec's frame pools are freed elsewhere: this runs on the UI
    // thread when a pane closes.
    DisposeLater(std::move(m_pCodec));
    DisposeLater(std::move(m_pDecoded));
    DisposeLater(std::move(m_pLast));
    DisposeLater(std::move(m_pPool));
    DisposeLater(std::move(m_pScaled));
    m_swsRgb.DisposeLater();
    m_swsScale.DisposeLater();
    m_swsBand.DisposeLater();
}

bool CVideoDecoder::Open(const _VIDEO_PARAM& param, std::string* pError)
{
    const AVCodecID id = VideoCodecFromName(param.szCodec);
    if (id == AV_CODEC_ID_NONE) {
        if (pError)
            *pError = "unknown video codec";
        return false;
    }
    if (!avcodec_find_decoder(id)) {
        if (pError)
            *pError = "no decoder for the codec";
        return false;
    }
    std::lock_guard lock(m_mtxPending);
    m_pending = param;
    m_bPending = true;
    return true;
}

bool CVideoDecoder::OpenPending()
{
    _VIDEO_PARAM param;
    {
        std::lock_guard lock(m_mtxPending);
        param = m_pending;
        m_bPending = false;
    }
    const int nConfigLen = std::clamp<int>(param.nConfigLen, 0, sizeof(param.config));
    std::string strErr;
    if (OpenCodec(VideoCodecFromName(param.szCodec), param.config, nConfigLen, param.nWidth, param.nHeight, &strErr))
        return true;
    WriteLog(LOG_ERROR, "CVideoDecoder: video decoder %s: %s", param.szCodec, strErr.c_str());
    return false;
}

bool CVideoDecoder::Open(const AVCodecParameters* pPar, std::string* pError)
{
    std::lock_guard lock(m_mtx);
    m_bPending = false;
    m_bCloseAsked = false;
    return OpenCodec(pPar->codec_id, pPar->extradata, pPar->extradata_size, pPar->width, pPar->height, pError);
}

bool CVideoDecoder::OpenCodec(AVCodecID id, const unsigned char* pConfig, int nConfigLen, int nWidth, int nHeight,
                              std::string* pError)
{
    m_pCodec.reset();
    m_bCodecOpen = false;
    {
        std::lock_guard lockLast(m_mtxLast);
        m_pLast.reset();
    }
    const AVCodec* pCodec = avcodec_find_decoder(id);
    AVCodecContextPtr pCtx(pCodec ? avcodec_alloc_context3(pCodec) : nullptr);
    if (!pCtx) {
        if (pError)
            *pError = "no decoder for the codec";
        return false;
    }
    if (pConfig && nConfigLen > 0) {
        pCtx->extradata = static_cast<uint8_t*>(av_mallocz(nConfigLen + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!pCtx->extradata)
            return false;
        memcpy(pCtx->extradata, pConfig, nConfigLen);
        pCtx->extradata_size = nConfigLen;
    }
    if (nWidth > 0 && nHeight > 0 && nWidth <= 16384 && nHeight <= 16384) {
        pCtx->width = nWidth;
        pCtx->height = nHeight;
    }
    // One thread per stream: a live picture must not wait for a frame
    // thread pipeline, and a grid of streams already keeps every core busy.
    pCtx->thread_count = 1;
    pCtx->pkt_timebase = AVRational{1, 1000};
    // Bands of the picture as they are finished (see Present); a decoder
    // that hands out none is served by scaling the whole picture.
    pCtx->opaque = this;
    pCtx->draw_horiz_band = &CVideoDecoder::OnBand;
    m_bands = SBands{};
    m_swsBand.Reset(); // it may be in the middle of the old codec's picture
    const int nRet = avcodec_open2(pCtx.get(), pCodec, nullptr);
    if (nRet < 0) {
        if (pError)
            *pError = "decoder open failed: " + AvErrorText(nRet);
        return false;
    }
    m_pCodec = std::move(pCtx);
    m_pDecoded = MakeFrame();
    {
        std::lock_guard lockLast(m_mtxLast);
        m_pLast = MakeFrame();
    }
    m_bCodecOpen = true;
    return true;
}

bool CVideoDecoder::IsOpen() const
{
    return m_bPending || (m_bCodecOpen && !m_bCloseAsked);
}

QSize CVideoDecoder::SourceSize() const
{
    if (m_bPending) {
        std::lock_guard lock(m_mtxPending);
        return QSize(m_pending.nWidth, m_pending.nHeight);
    }
    {
        std::lock_guard lock(m_mtxLast);
        if (m_pLast && m_pLast->width > 0)
            return QSize(m_pLast->width, m_pLast->height);
    }
    std::lock_guard lock(m_mtx);
    return m_pCodec ? QSize(m_pCodec->width, m_pCodec->height) : QSize();
}

uint64_t CVideoDecoder::ScalerBuilds() const
{
    std::lock_guard lock(m_mtx);
    return m_swsRgb.Builds() + m_swsScale.Builds() + m_swsBand.Builds();
}

void CVideoDecoder::Close()
{
    m_bPending = false;
    // A 1080p picture takes tens of milliseconds to decode, and a grid
    // closes its panes one after the other on the UI thread: a decode under
    // way is not waited for, the decoding thread closes at its next frame.
    std::unique_lock lock(m_mtx, std::try_to_lock);
    if (!lock.owns_lock()) {
        m_bCloseAsked = true;
        return;
    }
    ApplyClose();
}

void CVideoDecoder::ApplyClose()
{
    m_bCloseAsked = false;
    m_bCodecOpen = false;
    DisposeLater(std::move(m_pCodec));
}

void CVideoDecoder::Flush()
{
    std::lock_guard lock(m_mtx);
    if (m_pCodec)
        avcodec_flush_buffers(m_pCodec.get());
}

bool CVideoDecoder::Decode(const unsigned char* pData, long nLen, double dTimeMs)
{
    if (!pData || nLen <= 0)
        return false;
    AVPacketPtr pPacket = MakePacket();
    if (!pPacket || av_new_packet(pPacket.get(), static_cast<int>(nLen)) < 0)
        return false;
    memcpy(pPacket->data, pData, nLen);
    pPacket->pts = std::isfinite(dTimeMs) ? static_cast<int64_t>(dTimeMs) : AV_NOPTS_VALUE;
    return Decode(pPacket.get());
}

bool CVideoDecoder::Decode(const AVPacket* pPacket)
{
    std::lock_guard lock(m_mtx);
    if (m_bCloseAsked)
        ApplyClose();
    if (m_bPending && !OpenPending())
        return false;
    if (!m_pCodec)
        return false;
    const bool bOk = SendAndReceive(pPacket);
    const bool bResized = m_bResizeAsked.exchange(false);
    if ((m_bRefreshAsked.exchange(false) && m_bUnshown) || bResized) {
        if (m_pLast && m_pLast->data[0])
            Present(m_pLast.get());
    }
    return bOk;
}

void CVideoDecoder::Refresh(bool bResized)
{
    std::unique_lock lock(m_mtx, std::try_to_lock);
    if (!lock.owns_lock()) {
        (bResized ? m_bResizeAsked : m_bRefreshAsked) = true;
        return;
    }
    if ((m_bUnshown || bResized) && m_pLast && m_pLast->data[0])
        Present(m_pLast.get());
}

bool CVideoDecoder::SendAndReceive(const AVPacket* pPacket)
{
    int nRet = avcodec_send_packet(m_pCodec.get(), pPacket);
    if (nRet < 0 && nRet != AVERROR(EAGAIN))
        return false;
    bool bGot = false;
    while (avcodec_receive_frame(m_pCodec.get(), m_pDecoded.get()) == 0) {
        std::lock_guard lockLast(m_mtxLast);
        av_frame_unref(m_pLast.get());
        av_frame_move_ref(m_pLast.get(), m_pDecoded.get());
        m_nDecoded.fetch_add(1);
        bGot = true;
    }
    // Only the newest picture of this packet is worth converting.
    if (bGot)
        Present(m_pLast.get());
    return true;
}

QSize CVideoDecoder::ShownSize(int nSrcW, int nSrcH) const
{
    const QSize target = m_target.targetSize ? m_target.targetSize() : QSize(nSrcW, nSrcH);
    if (target.width() < 2 || target.height() < 2)
        return {}; // nothing to show on
    int nW = target.width(), nH = target.height();
    if (!(m_target.stretch && m_target.stretch())) {
        const double dScale = std::min(double(nW) / nSrcW, double(nH) / nSrcH);
        nW = static_cast<int>(std::lround(nSrcW * dScale));
        nH = static_cast<int>(std::lround(nSrcH * dScale));
    }
    // Even sizes: swscale's vector code covers them; an odd width sent it
    // down a plain-C path at five times the cost.
    return QSize(std::max(2, nW & ~1), std::max(2, nH & ~1));
}

bool CVideoDecoder::PrepareScale(int nSrcW, int nSrcH, AVPixelFormat format, const QSize& shown, CScaler& scaler)
{
    // A picture made smaller is scaled with the fast bilinear filter: it
    // interpolates between the two nearest samples instead of averaging all
    // the samples under an output pixel, at a fraction of the cost, and a
    // live pane shows no difference. A picture made larger keeps the
    // bilinear filter.
    const bool bSmaller = shown.width() <= nSrcW && shown.height() <= nSrcH;
    if (!scaler.Get(nSrcW, nSrcH, format, shown.width(), shown.height(), format,
                    bSmaller ? SWS_FAST_BILINEAR : SWS_BILINEAR))
        return false;
    if (!m_pScaled || m_pScaled->width != shown.width() || m_pScaled->height != shown.height() ||
        m_pScaled->format != format) {
        m_pScaled = MakeFrame();
        if (!m_pScaled)
            return false;
        m_pScaled->width = shown.width();
        m_pScaled->height = shown.height();
        m_pScaled->format = format;
        if (av_frame_get_buffer(m_pScaled.get(), 0) < 0) {
            m_pScaled.reset();
            return false;
        }
    }
    return true;
}

namespace {
// The most a picture may shrink in height to be scaled band by band.
constexpr int MAX_BAND_SHRINK = 4;
// The narrowest picture scaled band by band.
constexpr int MIN_BAND_WIDTH = 16;
} // namespace

void CVideoDecoder::OnBand(AVCodecContext* pCtx, const AVFrame* pSrc, int offset[AV_NUM_DATA_POINTERS], int y,
                           int, int nHeight)
{
    auto* p = static_cast<CVideoDecoder*>(pCtx->opaque);
    SBands& b = p->m_bands;
    // Pictures that come out in another order than they are decoded
    // (B-frames) are not scaled here: the band's picture is not the next
    // one shown.
    if (pCtx->has_b_frames || !p->m_target.pMailbox || nHeight <= 0)
        return b.Cancel();
    if (y == 0 && p->m_target.shown && !p->m_target.shown()) {
        if (b.MidPicture())
            p->m_swsBand.Reset();
        b = SBands{};
        return; // a hidden surface: Present skips the picture too
    }
    if (y == 0) {
        // A new picture; a band run cut short left the band scaler in the
        // middle of one, so it starts afresh.
        if (b.MidPicture())
            p->m_swsBand.Reset();
        b = SBands{};
        // The picture as it comes out: the codec's size, not the coded
        // size of the buffer (1088 lines for 1080).
        const int nSrcW = pCtx->width, nSrcH = pCtx->height;
        if (nSrcW <= 0 || nSrcH <= 0 || pSrc->width < nSrcW || pSrc->height < nSrcH)
            return;
        b.nHeight = nSrcH;
        b.shown = p->ShownSize(nSrcW, nSrcH);
        // swscale fed band by band keeps a ring of source lines too short
        // for its fast bilinear filter once a picture shrinks to less than
        // about a fifth of its height, or to a few pixels' width, and
        // aborts the program on an assertion. Such pictures are scaled
        // whole when they come out.
        if (!b.shown.isValid() || b.shown == QSize(nSrcW, nSrcH) || b.shown.height() * MAX_BAND_SHRINK < nSrcH ||
            b.shown.width() < MIN_BAND_WIDTH ||
            !p->PrepareScale(nSrcW, nSrcH, static_cast<AVPixelFormat>(pSrc->format), b.shown, p->m_swsBand))
            return b.Cancel();
        b.pPicture = pSrc->data[0];
    } else if (b.pPicture != pSrc->data[0] || y != b.nNextY) {
        return b.Cancel(); // not the run begun, or a band missing
    }
    if (!b.pPicture)
        return;
    nHeight = std::min(nHeight, b.nHeight - y);
    if (nHeight <= 0)
        return;
    const uint8_t* aSrc[4] = {};
    for (int i = 0; i < 4 && pSrc->data[i]; ++i)
        aSrc[i] = pSrc->data[i] + offset[i];
    sws_scale(p->m_swsBand.Current(), aSrc, pSrc->linesize, y, nHeight, p->m_pScaled->data, p->m_pScaled->linesize);
    b.nNextY = y + nHeight;
}

void CVideoDecoder::Present(const AVFrame* pFrame)
{
    if (!m_target.pMailbox || pFrame->width <= 0 || pFrame->height <= 0)
        return;
    if (m_target.shown && !m_target.shown()) {
        // Nobody sees it: converting it would be work for nothing. The
        // band run of this picture, if any, is dropped with it.
        m_bands.pPicture = nullptr;
        m_bUnshown = true;
        return;
    }
    m_bUnshown = false;
    const QSize shown = ShownSize(pFrame->width, pFrame->height);
    if (!shown.isValid())
        return; // nothing to show on
    const int nW = shown.width(), nH = shown.height();
    // Two steps: the picture is scaled in the decoder's own format, then
    // converted to RGB at its new size, which swscale does in vector code;
    // scaling straight into RGB took its slower general path. Where the
    // decoder hands out its picture band by band as it finishes them
    // (OnBand), the scaling is done already, on bands still in the cache;
    // scaling the whole picture afterwards reads it back from memory, which
    // cost half as much again.
    const AVFrame* pShown = pFrame;
    const auto srcFormat = static_cast<AVPixelFormat>(pFrame->format);
    const bool bBandsDone = m_bands.pPicture && m_bands.pPicture == pFrame->data[0] &&
                            m_bands.nNextY >= pFrame->height && m_bands.shown == shown && m_pScaled &&
                            m_pScaled->format == srcFormat;
    m_bands.pPicture = nullptr; // used once
    if (bBandsDone) {
        pShown = m_pScaled.get();
    } else if (nW != pFrame->width || nH != pFrame->height) {
        if (!PrepareScale(pFrame->width, pFrame->height, srcFormat, shown, m_swsScale))
            return;
        sws_scale(m_swsScale.Current(), pFrame->data, pFrame->linesize, 0, pFrame->height, m_pScaled->data,
                  m_pScaled->linesize);
        pShown = m_pScaled.get();
    }
    SwsContext* pToRgb = m_swsRgb.Get(nW, nH, srcFormat, nW, nH, kPictureFormat, SWS_BILINEAR);
    if (!pToRgb)
        return;
    const int nStride = FFALIGN(nW * 4, 64);
    const int nSize = nStride * nH;
    if (nSize != m_nPoolSize) {
        // Buffers still held by a shown picture keep the old pool alive.
        m_pPool.reset(av_buffer_pool_init(nSize, nullptr));
        m_nPoolSize = nSize;
    }
    AVFramePtr pOut = MakeFrame();
    if (!m_pPool || !pOut || !(pOut->buf[0] = av_buffer_pool_get(m_pPool.get())))
        return;
    pOut->data[0] = pOut->buf[0]->data;
    pOut->linesize[0] = nStride;
    pOut->width = nW;
    pOut->height = nH;
    pOut->format = kPictureFormat;
    sws_scale(pToRgb, pShown->data, pShown->linesize, 0, nH, pOut->data, pOut->linesize);
    auto pPicture = std::make_shared<CPicture>();
    pPicture->image = QImage(pOut->data[0], nW, nH, nStride, QImage::Format_RGB32);
    pPicture->pFrame = std::move(pOut);
    m_target.pMailbox->Put(std::move(pPicture));
}

AVFramePtr CVideoDecoder::LastPicture() const
{
    AVFramePtr pFrame = MakeFrame();
    // Not m_mtx: that one is held through a whole decode.
    std::lock_guard lock(m_mtxLast);
    if (!pFrame || !m_pLast || !m_pLast->data[0] || av_frame_ref(pFrame.get(), m_pLast.get()) < 0)
        return nullptr;
    return pFrame;
}

bool CVideoDecoder::SnapShot(long nFormat, const std::string& strPath, std::string* pError)
{
    AVFramePtr pFrame = LastPicture();
    if (!pFrame) {
        if (pError)
            *pError = "no picture yet";
        return false;
    }
    return WritePicture(pFrame.get(), nFormat, strPath, pError);
}

bool CVideoDecoder::WritePicture(const AVFrame* pFrame, long nFormat, const std::string& strPath,
                                 std::string* pError)
{
    std::string strBytes;
    if (nFormat == SNAPSHOT_YUV) {
        // Planar 4:2:0, the planes one after the other.
        AVFramePtr pYuv = MakeFrame();
        if (!ConvertFrame(pFrame, AV_PIX_FMT_YUV420P, pYuv.get()))
            return false;
        const int nW = pYuv->width, nH = pYuv->height;
        for (int p = 0; p < 3; ++p) {
            const int nPw = p ? (nW + 1) / 2 : nW, nPh = p ? (nH + 1) / 2 : nH;
            for (int y = 0; y < nPh; ++y)
                strBytes.append(reinterpret_cast<const char*>(pYuv->data[p] + y * pYuv->linesize[p]), nPw);
        }
    } else if (nFormat == SNAPSHOT_JPEG || nFormat == SNAPSHOT_BMP) {
        AVFramePtr pRgb = MakeFrame();
        if (!ConvertFrame(pFrame, kPictureFormat, pRgb.get()))
            return false;
        QImage img(pRgb->data[0], pRgb->width, pRgb->height, pRgb->linesize[0], QImage::Format_RGB32);
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, nFormat == SNAPSHOT_JPEG ? "jpeg" : "bmp");
        if (nFormat == SNAPSHOT_JPEG)
            writer.setQuality(90);
        if (!writer.write(img)) {
            if (pError)
                *pError = "encoding failed: " + writer.errorString().toStdString();
            return false;
        }
        strBytes = buffer.data().toStdString();
    } else {
        if (pError)
            *pError = "unknown snapshot format";
        return false;
    }
    const std::string strFolder = std::filesystem::path(strPath).parent_path().string();
    if (!strFolder.empty())
        CreateDirectoryRecursive(strFolder);
    std::string strErr;
    if (!WriteFileAtomic(strPath, strBytes, &strErr)) {
        if (pError)
            *pError = strErr;
        return false;
    }
    return true;
}
