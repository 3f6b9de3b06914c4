/*
 * Feeds platform streams to one player control and its render. The stream headers set up the
 * decoders, frames then come in through InputData, and Close takes everything down. InputData and
 * Close share m_mtx, so a frame in progress finishes before the control is taken away; after Close
 * the methods that need the control skip it or return -1.
 */
#include "platform/CPlatformStreamRender.h"

#include "devices/conn/CFennickCtrl.h"
#include "foundation/UserInfo.h"

#include <cstring>

CPlatformStreamRender::CPlatformStreamRender(QWidget* pSurface) : m_pSurfaceWnd(pSurface)
{
    if (pSurface)
        m_rcSurface = pSurface->rect();
    auto pCtrl = std::make_unique<CFennickCtrl>();
    pCtrl->Create(pSurface, m_rcSurface, 0);
    m_nRenderId = pCtrl->CreateRender("TEST");
    pCtrl->SetFullPane(g_nFullDisp);
    pCtrl->SetZoomMode(m_nRenderId, 0);
    pCtrl->SetKeepLastFrame(g_nShowLastFrame);
    m_pPlayerCtrl = std::move(pCtrl);
}

CPlatformStreamRender::~CPlatformStreamRender()
{
    Close();
}

// The decoder is given the class's own copy, so the caller's header need not outlive the call. The
// first argument of SetupDecoder is 1 for video and 0 for audio.
void CPlatformStreamRender::SetVideoHeader(const _VIDEO_PARAM* pParam)
{
    if (!m_pPlayerCtrl || !pParam)
        return;
    m_stVideoParam = *pParam;
    m_pPlayerCtrl->SetupDecoder(1, m_nRenderId, &m_stVideoParam, sizeof m_stVideoParam);
}

void CPlatformStreamRender::SetAudioHeader(const _AUDIO_PARAM* pParam)
{
    // With an empty codec name no audio decoder is set up.
    if (!m_pPlayerCtrl || !pParam || pParam->szCodec[0] == 0)
        return;
    m_stAudioParam = *pParam;
    m_pPlayerCtrl->SetupDecoder(0, m_nRenderId, &m_stAudioParam, sizeof m_stAudioParam);
}

long CPlatformStreamRender::InputData(int nKind, const unsigned char* pData, long nLen,
                                      const _WZ_REPLAY_FRAME_INFO* pInfo)
{
    std::lock_guard lock(m_mtx);
    if (!m_pPlayerCtrl || (nKind != 0 && nKind != 1))
        return -1;
    // nKind runs the other way round from the decoder numbers: 0 is video here and goes on as 1.
    // The 16 header bytes hold the key-frame field at 0 and the time at 8; without pInfo the
    // header kept from earlier frames of that kind is sent again.
    unsigned char* pHead = nKind == 0 ? m_stVideoFrameHead : m_stAudioFrameHead;
    if (pInfo) {
        // The relay frame record starts with the same two fields.
        std::memcpy(pHead, &pInfo->nKeyFrame, 4);
        std::memcpy(pHead + 8, &pInfo->dTime, 8);
    }
    ++m_nFramesIn;
    return m_pPlayerCtrl->InputData(nKind == 0 ? 1 : 0, m_nRenderId, pData, nLen, pHead, 16);
}

int CPlatformStreamRender::ResizeToSurface()
{
    if (!m_pSurfaceWnd)
        return 0;
    m_rcSurface = m_pSurfaceWnd->rect();
    if (m_pPlayerCtrl)
        m_pPlayerCtrl->MoveWindow(m_rcSurface);
    return 0;
}

int CPlatformStreamRender::SetSurface(QWidget* pSurface)
{
    m_pSurfaceWnd = pSurface;
    // A null surface keeps the last rectangle, which MoveWindow below then uses.
    if (pSurface)
        m_rcSurface = pSurface->rect();
    if (m_pPlayerCtrl) {
        m_pPlayerCtrl->SetParent(pSurface);
        m_pPlayerCtrl->MoveWindow(m_rcSurface);
    }
    return 1;
}

int CPlatformStreamRender::SetEZoomMode(int nMode)
{
    m_nZoomMode = nMode;
    if (m_pPlayerCtrl)
        m_pPlayerCtrl->SetZoomMode(m_nRenderId, nMode);
    return 0;
}

long CPlatformStreamRender::OpenSound()
{
    return m_pPlayerCtrl ? m_pPlayerCtrl->PlaySound(m_nRenderId, 1) : -1;
}

long CPlatformStreamRender::CloseSound()
{
    return m_pPlayerCtrl ? m_pPlayerCtrl->PlaySound(m_nRenderId, 0) : -1;
}

int CPlatformStreamRender::SnapShot(const std::string& strPrefix, int nFormat)
{
    if (!m_pPlayerCtrl)
        return -1;
    // Format 2 is passed on as it is; every other value becomes 1.
    m_pPlayerCtrl->SnapShot(m_nRenderId, nFormat == 2 ? 2 : 1, strPrefix);
    return 0;
}

long CPlatformStreamRender::SetFullPane(int bOn)
{
    return m_pPlayerCtrl ? m_pPlayerCtrl->SetFullPane(bOn) : -1;
}

int CPlatformStreamRender::UpdateKeepLastFrame()
{
    if (!m_pPlayerCtrl)
        return -1;
    m_pPlayerCtrl->SetKeepLastFrame(g_nShowLastFrame);
    return 0;
}

void CPlatformStreamRender::Close()
{
    std::unique_ptr<CFennickCtrl> pCtrl;
    {
        // Only the pointer is taken under the lock; the teardown runs outside it. A second call,
        // such as the destructor's after an explicit Close, finds no control and returns.
        std::lock_guard lock(m_mtx);
        pCtrl = std::move(m_pPlayerCtrl);
    }
    if (!pCtrl)
        return;
    pCtrl->CloseDecoder(1, m_nRenderId);
    pCtrl->CloseDecoder(0, m_nRenderId);
    pCtrl->DestroyRender(m_nRenderId);
    pCtrl->DestroyWindow();
}
