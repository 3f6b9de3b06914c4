/*
 * Wraps one playback pane and forwards each call to it, answering with a fixed value when there is
 * no pane. Create must come first; settings and the event sink given earlier are dropped, not kept
 * for later. The pane is held through a QPointer, which turns null when Qt deletes the pane
 * together with its parent, so later calls fall back to the fixed value rather than reaching a
 * dead object.
 */
#include "playback/CPlayBackAtl.h"

CPlayBackAtl::~CPlayBackAtl()
{
    DestroyWindow();
}

bool CPlayBackAtl::Create(QWidget* pParent, const QRect& rc, unsigned nId)
{
    // A second Create is refused while a pane exists; after DestroyWindow it can make a new one.
    if (!pParent || m_pPane)
        return false;
    m_pPane = new CCadmorPlayer(pParent, static_cast<long>(nId));
    m_pPane->setObjectName(QString::number(nId));
    m_pPane->setGeometry(rc);
    // A child made after its parent is already on screen stays hidden until shown.
    m_pPane->show();
    return true;
}

QWidget* CPlayBackAtl::GetWindow() const
{
    return m_pPane;
}

void CPlayBackAtl::MoveWindow(const QRect& rc)
{
    if (m_pPane)
        m_pPane->setGeometry(rc);
}

void CPlayBackAtl::DestroyWindow()
{
    // Deletes nothing when the parent took the pane first, and the QPointer then reads null, so
    // calling twice does no harm.
    delete m_pPane.data();
}

void CPlayBackAtl::SetEventSink(ICadmorEvents* pSink)
{
    if (m_pPane)
        m_pPane->SetEvents(pSink);
}

long CPlayBackAtl::SetFullScreen(long lOn)
{
    return m_pPane ? m_pPane->SetFullScreen(lOn) : -1;
}

long CPlayBackAtl::IsMouseHandled()
{
    return m_pPane ? m_pPane->IsMouseHandled() : -1;
}

long CPlayBackAtl::SetMediaParam(const std::string& strParam, long lLength, long lKind)
{
    return m_pPane ? m_pPane->SetMediaParam(strParam.c_str(), lLength, lKind) : -1;
}

long CPlayBackAtl::InputVideoData(const unsigned char* pFrame, long lLength, const unsigned char* pHeader,
                                  long lHeaderLength)
{
    return m_pPane ? m_pPane->InputVideoData(pFrame, lLength, pHeader, lHeaderLength) : -1;
}

long CPlayBackAtl::InputAudioData(const unsigned char* pFrame, long lLength, const unsigned char* pHeader,
                                  long lHeaderLength)
{
    return m_pPane ? m_pPane->InputAudioData(pFrame, lLength, pHeader, lHeaderLength) : -1;
}

long CPlayBackAtl::OpenStream()
{
    return m_pPane ? m_pPane->OpenStream() : -1;
}

long CPlayBackAtl::Stop()
{
    return m_pPane ? m_pPane->Stop() : -1;
}

long CPlayBackAtl::OpenFile(const std::string& strPath)
{
    return m_pPane ? m_pPane->OpenFile(strPath) : -1;
}

long CPlayBackAtl::GetPlayState()
{
    return m_pPane ? m_pPane->GetPlayState() : -1;
}

long CPlayBackAtl::SetSnapshotDir(long lEnglish, const std::string& strFolder)
{
    return m_pPane ? m_pPane->SetSnapshotDir(lEnglish, strFolder) : -1;
}

long CPlayBackAtl::SetFullPane(long lOn)
{
    return m_pPane ? m_pPane->SetFullPane(lOn) : -1;
}

void CPlayBackAtl::SetLanguage(long lEnglish)
{
    if (m_pPane)
        m_pPane->SetLanguage(lEnglish);
}

// Answers 0 rather than -1 without a pane, so a plain truth test reads it as not playing.
long CPlayBackAtl::IsPlaying()
{
    return m_pPane ? m_pPane->IsPlaying() : 0;
}

long CPlayBackAtl::SetStreamMode(long lMode)
{
    return m_pPane ? m_pPane->SetStreamMode(lMode) : -1;
}

long CPlayBackAtl::PlayControl(long lCommand, long lValue)
{
    return m_pPane ? m_pPane->PlayControl(lCommand, lValue) : -1;
}

long CPlayBackAtl::SetPlayTime(long lKind, long lSeconds)
{
    return m_pPane ? m_pPane->SetPlayTime(lKind, lSeconds) : -1;
}

long CPlayBackAtl::SetZoomMode(long lMode)
{
    return m_pPane ? m_pPane->SetZoomMode(lMode) : -1;
}

long CPlayBackAtl::GetBufferState(long lKind)
{
    return m_pPane ? m_pPane->GetBufferState(lKind) : -1;
}
