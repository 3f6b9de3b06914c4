/*
 * Routes calls by render id to that render's video or audio decoder, and pane-wide settings to the
 * CVideoSurface base. m_mtxRenders guards the id map alone: Find copies a shared pointer out under
 * the lock and the work follows without it, so a slow decode does not block the map, and a render
 * removed meanwhile lives until its last holder lets go. All renders of a player put their
 * pictures into the one mailbox of its surface. A render has to be created and its decoder set up
 * before it accepts data.
 */
#include "sdk/fennick/CFennickPlayer.h"

#include "compat/JobThread.h"
#include "foundation/Log.h"

namespace {
// Converting and encoding a 1080p picture and writing it with a flush takes
// tens of milliseconds: the UI thread takes the picture, this thread does
// the rest, one snapshot after another.
CJobThread& SnapshotWriter()
{
    static CJobThread s_thread;
    return s_thread;
}
} // namespace

CFennickPlayer::CFennickPlayer(QWidget* pParent) : CVideoSurface(pParent) {}

CFennickPlayer::~CFennickPlayer()
{
    std::map<long, std::shared_ptr<CRender>> renders;
    {
        std::lock_guard lock(m_mtxRenders);
        // Swapped out so that SetSound, which may wait for a running audio decode, is not called
        // with the map locked.
        renders.swap(m_renders);
    }
    // A decoding thread that still holds a render frees it: its sound
    // output (the UI thread's) goes here.
    for (auto& [id, p] : renders)
        p->audio.SetSound(false);
}

std::shared_ptr<CFennickPlayer::CRender> CFennickPlayer::Find(long nRenderId)
{
    std::lock_guard lock(m_mtxRenders);
    auto it = m_renders.find(nRenderId);
    return it == m_renders.end() ? nullptr : it->second;
}

long CFennickPlayer::CreateRender(const std::string& strName)
{
    // Bound to the surface's shared part, not to the widget: a decode may
    // end after the widget went (see TakeVideoFeed).
    const std::shared_ptr<CSurfaceFeed> pFeed = Feed();
    CVideoTarget target;
    target.pMailbox = &pFeed->mailbox;
    // These callbacks hold a bare pointer to the feed; pKeepAlive in the same target keeps it
    // alive for them.
    target.targetSize = [p = pFeed.get()] { return p->TargetSize(); };
    target.stretch = [p = pFeed.get()] { return p->bStretch.load(); };
    target.shown = [p = pFeed.get()] { return p->bShown.load(); };
    target.pKeepAlive = pFeed;
    auto pRender = std::make_shared<CRender>(std::move(target));
    pRender->strName = strName;
    std::lock_guard lock(m_mtxRenders);
    // Ids start at 1 and are not reused, so a late call with a destroyed id gets PLAYER_NO_RENDER
    // instead of reaching a newer render.
    const long nId = m_nNextRender++;
    m_renders[nId] = std::move(pRender);
    return nId;
}

void CFennickPlayer::showEvent(QShowEvent* pEvent)
{
    CVideoSurface::showEvent(pEvent);
    std::vector<std::shared_ptr<CRender>> renders;
    {
        std::lock_guard lock(m_mtxRenders);
        for (const auto& [nId, pRender] : m_renders)
            renders.push_back(pRender);
    }
    // Refresh converts only a picture held back while hidden. If the decoder is busy it leaves a
    // flag, and the decoding thread acts on it after its current packet.
    for (const auto& pRender : renders)
        pRender->video.Refresh();
}

long CFennickPlayer::DestroyRender(long nRenderId)
{
    std::shared_ptr<CRender> pRender;
    {
        std::lock_guard lock(m_mtxRenders);
        auto it = m_renders.find(nRenderId);
        if (it == m_renders.end())
            return PLAYER_NO_RENDER;
        pRender = std::move(it->second);
        m_renders.erase(it);
    }
    pRender->audio.SetSound(false);
    // The mailbox belongs to the pane, not to the render: clearing it removes the newest picture,
    // whichever render put it there.
    if (!m_bKeepLastFrame)
        Mailbox().Clear();
    return PLAYER_OK;
}

long CFennickPlayer::SetupDecoder(long nKind, long nRenderId, const void* pParam, long nLen)
{
    auto pRender = Find(nRenderId);
    if (!pRender)
        return PLAYER_NO_RENDER;
    std::string strErr;
    if (nKind == PLAYER_KIND_VIDEO) {
        _VIDEO_PARAM param{};
        if (!ReadVideoParam(pParam, nLen, param))
            return PLAYER_BAD_PARAM;
        if (!pRender->video.Open(param, &strErr)) {
            WriteLog(LOG_ERROR, "CFennickPlayer: video decoder %s: %s", param.szCodec, strErr.c_str());
            return PLAYER_OPEN_FAILED;
        }
        return PLAYER_OK;
    }
    // Any kind other than PLAYER_KIND_VIDEO is treated as audio, here and in InputData and
    // CloseDecoder.
    _AUDIO_PARAM param{};
    if (!ReadAudioParam(pParam, nLen, param))
        return PLAYER_BAD_PARAM;
    if (!pRender->audio.Open(param, &strErr)) {
        WriteLog(LOG_ERROR, "CFennickPlayer: audio decoder %s: %s", param.szCodec, strErr.c_str());
        return PLAYER_OPEN_FAILED;
    }
    return PLAYER_OK;
}

long CFennickPlayer::InputData(long nKind, long nRenderId, const unsigned char* pData, long nLen,
                               const unsigned char* pHeader, long nHeaderLen)
{
    auto pRender = Find(nRenderId);
    if (!pRender)
        return PLAYER_NO_RENDER;
    if (!pData || nLen <= 0)
        return PLAYER_BAD_PARAM;
    // The time stays 0 when the header is absent or too short. The header is copied out because a
    // byte pointer need not be aligned for the struct. Audio makes no use of the time.
    double dTime = 0;
    if (pHeader && nHeaderLen >= FRAME_HEADER_LEN) {
        _FRAME_HEADER hdr;
        memcpy(&hdr, pHeader, sizeof(hdr));
        dTime = hdr.dTimeStamp;
    }
    if (nKind == PLAYER_KIND_VIDEO) {
        // IsOpen is also true while a video setup is still pending; otherwise the first frame,
        // which opens the codec inside Decode, would be turned away here.
        if (!pRender->video.IsOpen())
            return PLAYER_NO_DECODER;
        return pRender->video.Decode(pData, nLen, dTime) ? PLAYER_OK : PLAYER_DECODE_FAILED;
    }
    if (!pRender->audio.IsOpen())
        return PLAYER_NO_DECODER;
    return pRender->audio.Decode(pData, nLen) ? PLAYER_OK : PLAYER_DECODE_FAILED;
}

long CFennickPlayer::InputPacket(long nKind, long nRenderId, const AVPacket* pPacket, const _FRAME_HEADER& header)
{
    if (!pPacket || pPacket->size <= 0)
        return PLAYER_BAD_PARAM;
    // Audio takes the byte path, which copies the data into a packet of its own; video below hands
    // the caller's packet straight to the decoder.
    if (nKind != PLAYER_KIND_VIDEO)
        return InputData(nKind, nRenderId, pPacket->data, pPacket->size, reinterpret_cast<const unsigned char*>(&header),
                         FRAME_HEADER_LEN);
    auto pRender = Find(nRenderId);
    if (!pRender)
        return PLAYER_NO_RENDER;
    return InputVideoPacket(pRender->video, pPacket);
}

CFennickPlayer::VideoFeed CFennickPlayer::TakeVideoFeed(long nRenderId)
{
    auto pRender = Find(nRenderId);
    if (!pRender)
        return nullptr;
    // The aliasing constructor: the result points at the video member but shares the render's
    // reference count, so the mailbox target and the audio decoder stay alive with it.
    return VideoFeed(pRender, &pRender->video); // holds the whole render
}

long CFennickPlayer::InputVideoPacket(CVideoDecoder& decoder, const AVPacket* pPacket)
{
    if (!pPacket || pPacket->size <= 0)
        return PLAYER_BAD_PARAM;
    if (!decoder.IsOpen())
        return PLAYER_NO_DECODER;
    return decoder.Decode(pPacket) ? PLAYER_OK : PLAYER_DECODE_FAILED;
}

long CFennickPlayer::CloseDecoder(long nKind, long nRenderId)
{
    auto pRender = Find(nRenderId);
    if (!pRender)
        return PLAYER_NO_RENDER;
    if (nKind == PLAYER_KIND_VIDEO) {
        // Does not wait for a decode under way: it leaves a request that the decoding thread
        // carries out at its next packet.
        pRender->video.Close();
        if (!m_bKeepLastFrame)
            Mailbox().Clear();
    } else {
        // Unlike the video side, this waits for a running audio decode, since it takes the
        // decoder's lock.
        pRender->audio.Close();
    }
    return PLAYER_OK;
}

long CFennickPlayer::PlaySound(long nRenderId, long nOn)
{
    auto pRender = Find(nRenderId);
    if (!pRender)
        return PLAYER_NO_RENDER;
    // Switching off succeeds even before a decoder is set up; only switching on can give
    // PLAYER_NO_DECODER.
    if (!nOn)
        return pRender->audio.SetSound(false) ? PLAYER_OK : PLAYER_NO_DECODER;
    return pRender->audio.SetSound(true) ? PLAYER_OK : PLAYER_NO_DECODER;
}

long CFennickPlayer::SetZoomMode(long nRenderId, long nMode)
{
    if (!Find(nRenderId))
        return PLAYER_NO_RENDER;
    if (nMode < 0 || nMode > 3)
        return PLAYER_BAD_PARAM;
    // The zoom applies to the whole pane; the render id is only checked for existence. The
    // qualifier is needed because this class's SetZoomMode hides the base's, as with SetRecordMark
    // and SetFlip below.
    CVideoSurface::SetZoomMode(static_cast<int>(nMode));
    return PLAYER_OK;
}

void CFennickPlayer::SetKeepLastFrame(long nOn)
{
    // Read when a render is destroyed or its video decoder closed. ReleaseNoWait clears the
    // picture whatever is set here.
    m_bKeepLastFrame = nOn != 0;
}

long CFennickPlayer::SnapShot(long nRenderId, long nFormat, const std::string& strPath)
{
    auto pRender = Find(nRenderId);
    if (!pRender)
        return PLAYER_NO_RENDER;
    if (nFormat < SNAPSHOT_YUV || nFormat > SNAPSHOT_BMP || strPath.empty())
        return PLAYER_BAD_PARAM;
    // For BMP, "cam1" gains a time stamp and ".bmp", while "cam1.bmp" stays as it is. The
    // completed name is the one to log and remember.
    const std::string strFile = CompleteSnapshotPath(strPath, nFormat);
    std::string strErr;
    if (!pRender->video.SnapShot(nFormat, strFile, &strErr)) {
        WriteLog(LOG_ERROR, "CFennickPlayer: snapshot %s failed: %s", strFile.c_str(), strErr.c_str());
        return PLAYER_DECODE_FAILED;
    }
    m_strLastSnapshot = strFile;
    return PLAYER_OK;
}

long CFennickPlayer::SnapShotAsync(long nRenderId, long nFormat, const std::string& strPath, SnapDone fnDone)
{
    auto pRender = Find(nRenderId);
    if (!pRender)
        return PLAYER_NO_RENDER;
    if (nFormat < SNAPSHOT_YUV || nFormat > SNAPSHOT_BMP || strPath.empty())
        return PLAYER_BAD_PARAM;
    // A new reference to the last decoded frame, without copying pixels; later decodes do not
    // change which picture is saved. A shared pointer keeps the job's closure copyable, which a
    // unique one would not.
    std::shared_ptr<AVFrame> pFrame(pRender->video.LastPicture().release(), [](AVFrame* p) { av_frame_free(&p); });
    if (!pFrame) {
        WriteLog(LOG_ERROR, "CFennickPlayer: snapshot of %s refused: no picture yet", strPath.c_str());
        return PLAYER_DECODE_FAILED;
    }
    // Completed before queueing, so the stamp tells when the picture was taken, not when it was
    // written. LastSnapshotPath may therefore name a file that is not on disk yet, unlike after
    // SnapShot.
    const std::string strFile = CompleteSnapshotPath(strPath, nFormat);
    m_strLastSnapshot = strFile;
    // The job captures no player pointer, so it can run after the player is gone; whatever fnDone
    // captures has to last as long.
    SnapshotWriter().Post([pFrame, nFormat, strFile, fnDone = std::move(fnDone)] {
        std::string strErr;
        long nResult = PLAYER_OK;
        if (!CVideoDecoder::WritePicture(pFrame.get(), nFormat, strFile, &strErr)) {
            WriteLog(LOG_ERROR, "CFennickPlayer: snapshot %s failed: %s", strFile.c_str(), strErr.c_str());
            nResult = PLAYER_DECODE_FAILED;
        }
        if (fnDone)
            fnDone(nResult, strFile);
    });
    return PLAYER_OK;
}

void CFennickPlayer::WaitSnapshotsWritten()
{
    // One writer thread serves all players, so this also waits for snapshots of other panes.
    SnapshotWriter().WaitIdle();
}

long CFennickPlayer::SetRecordMark(long, long nOn)
{
    CVideoSurface::SetRecordMark(nOn != 0);
    return PLAYER_OK;
}

long CFennickPlayer::SetFullPane(long nOn)
{
    SetStretch(nOn != 0);
    return PLAYER_OK;
}

long CFennickPlayer::ReleaseNoWait()
{
    std::map<long, std::shared_ptr<CRender>> renders;
    {
        std::lock_guard lock(m_mtxRenders);
        // Decoding threads are not joined: one that holds a render frees it later. The id counter
        // carries on, so the player can create new renders afterwards.
        renders.swap(m_renders);
    }
    for (auto& [id, p] : renders)
        p->audio.SetSound(false);
    Mailbox().Clear();
    return PLAYER_OK;
}

long CFennickPlayer::SetSpeakState(long, long nOn)
{
    SetSpeakMark(nOn != 0);
    return PLAYER_OK;
}

long CFennickPlayer::SetFlip(long, long nMode)
{
    // Only mode 2 turns the flip on; any other value, such as 0 or 1, turns it off.
    CVideoSurface::SetFlip(nMode == 2);
    return PLAYER_OK;
}

long CFennickPlayer::SetBufferTick(long nMs)
{
    m_nBufferTick = nMs;
    return PLAYER_OK;
}

long CFennickPlayer::SetBufferCount(long nFrames)
{
    m_nBufferCount = nFrames;
    return PLAYER_OK;
}

uint64_t CFennickPlayer::DecodedPictures(long nRenderId)
{
    auto p = Find(nRenderId);
    // An unknown id gives 0, the same as a render that has decoded nothing yet.
    return p ? p->video.DecodedCount() : 0;
}

uint64_t CFennickPlayer::DecodedSamples(long nRenderId)
{
    auto p = Find(nRenderId);
    return p ? p->audio.DecodedSamples() : 0;
}
