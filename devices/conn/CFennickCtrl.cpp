/*
 * Forwards each call on the control to one player widget, which Create makes and DestroyWindow or
 * the destructor deletes. The widget is held through a QPointer, which Qt clears when the widget
 * is deleted along with its parent, so each method tests it first and falls back to a fixed answer
 * instead of reaching a dead object. Results of the player pass through unchanged. Nothing here
 * locks, so the test and the call after it hold together only if the caller keeps deletion out
 * from between them.
 */
#include "devices/conn/CFennickCtrl.h"

#include "sdk/fennick/CFennickPlayer.h"

CFennickCtrl::~CFennickCtrl()
{
    DestroyWindow();
}

bool CFennickCtrl::Create(QWidget* pParent, const QRect& rc, unsigned nId)
{
    // A second Create is refused while a window lives, so the first is not leaked; once
    // DestroyWindow has run, or the parent has taken the window with it, Create works again.
    if (!pParent || m_pPlayer)
        return false;
    m_pPlayer = new CFennickPlayer(pParent);
    m_pPlayer->setObjectName(QString::number(nId));
    m_pPlayer->setGeometry(rc);
    m_pPlayer->show();
    return true;
}

QWidget* CFennickCtrl::GetWindow() const
{
    return m_pPlayer;
}

void CFennickCtrl::SetParent(QWidget* pParent)
{
    // A null parent is ignored, because Qt would turn the player into a top-level window.
    if (m_pPlayer && pParent) {
        m_pPlayer->setParent(pParent);
        // QWidget::setParent hides the widget, so it has to be shown again.
        m_pPlayer->show();
    }
}

void CFennickCtrl::MoveWindow(const QRect& rc)
{
    if (m_pPlayer)
        m_pPlayer->setGeometry(rc);
}

void CFennickCtrl::DestroyWindow()
{
    // Deleting null does nothing, so this may run twice or after the parent has destroyed the
    // player.
    delete m_pPlayer;
    m_pPlayer = nullptr;
}

long CFennickCtrl::SetupDecoder(long lKind, long lRenderId, const void* pParam, long lLength)
{
    return m_pPlayer ? m_pPlayer->SetupDecoder(lKind, lRenderId, pParam, lLength) : -1;
}

long CFennickCtrl::InputData(long lKind, long lRenderId, const unsigned char* pFrame, long lLength,
                             const unsigned char* pHeader, long lHeaderLength)
{
    return m_pPlayer ? m_pPlayer->InputData(lKind, lRenderId, pFrame, lLength, pHeader, lHeaderLength) : -1;
}

long CFennickCtrl::InputPacket(long lKind, long lRenderId, const AVPacket* pPacket, const _FRAME_HEADER& header)
{
    return m_pPlayer ? m_pPlayer->InputPacket(lKind, lRenderId, pPacket, header) : -1;
}

CFennickPlayer::VideoFeed CFennickCtrl::TakeVideoFeed(long lRenderId)
{
    return m_pPlayer ? m_pPlayer->TakeVideoFeed(lRenderId) : nullptr;
}

long CFennickCtrl::CloseDecoder(long lKind, long lRenderId)
{
    return m_pPlayer ? m_pPlayer->CloseDecoder(lKind, lRenderId) : -1;
}

long CFennickCtrl::CreateRender(const std::string& strName)
{
    return m_pPlayer ? m_pPlayer->CreateRender(strName) : -1;
}

long CFennickCtrl::DestroyRender(long lRenderId)
{
    return m_pPlayer ? m_pPlayer->DestroyRender(lRenderId) : -1;
}

long CFennickCtrl::PlaySound(long lRenderId, long lOn)
{
    return m_pPlayer ? m_pPlayer->PlaySound(lRenderId, lOn) : -1;
}

long CFennickCtrl::SetZoomMode(long lRenderId, long lMode)
{
    return m_pPlayer ? m_pPlayer->SetZoomMode(lRenderId, lMode) : -1;
}

void CFennickCtrl::SetKeepLastFrame(long lOn)
{
    if (m_pPlayer)
        m_pPlayer->SetKeepLastFrame(lOn);
}

long CFennickCtrl::SnapShot(long lRenderId, long lFormat, const std::string& strPath)
{
    return m_pPlayer ? m_pPlayer->SnapShot(lRenderId, lFormat, strPath) : -1;
}

long CFennickCtrl::SetRecordMark(long lStreamId, long lOn)
{
    return m_pPlayer ? m_pPlayer->SetRecordMark(lStreamId, lOn) : -1;
}

long CFennickCtrl::SetFullPane(long lOn)
{
    return m_pPlayer ? m_pPlayer->SetFullPane(lOn) : -1;
}

long CFennickCtrl::ReleaseNoWait()
{
    return m_pPlayer ? m_pPlayer->ReleaseNoWait() : -1;
}

long CFennickCtrl::SetSpeakState(long lStreamId, long lOn)
{
    return m_pPlayer ? m_pPlayer->SetSpeakState(lStreamId, lOn) : -1;
}

long CFennickCtrl::SetFlip(long lStreamId, long lMode)
{
    return m_pPlayer ? m_pPlayer->SetFlip(lStreamId, lMode) : -1;
}

long CFennickCtrl::SetBufferTick(long lMilliseconds)
{
    return m_pPlayer ? m_pPlayer->SetBufferTick(lMilliseconds) : -1;
}

long CFennickCtrl::SetBufferCount(long lFrames)
{
    return m_pPlayer ? m_pPlayer->SetBufferCount(lFrames) : -1;
}
