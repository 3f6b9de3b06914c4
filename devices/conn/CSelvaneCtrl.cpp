/*
 * Brings the events of a stream client from its worker threads to sinks on the user-interface
 * thread, and passes stream and reader calls straight on to the client. A worker calls the bridge,
 * which copies the arguments into an SEvent and posts it to the wrapper; event() unpacks it and
 * Deliver() calls the sinks in the order they were advised. The sink list and the delivery numbers
 * belong to the user-interface thread and have no lock.
 */
#include "devices/conn/CSelvaneCtrl.h"

#include "compat/Post.h"
#include "sdk/selvane/CSelvaneClient.h"

#include <algorithm>

namespace {
constexpr unsigned WM_SELVANE_EVENT = WM_USER + 0x7F02;
}

// Receives the control's events on its workers and posts them.
class CSelvaneCtrl::CBridge final : public ISelvaneEvents {
public:
    explicit CBridge(CSelvaneCtrl* pOwner) : m_pOwner(pOwner) {}

    // The text is copied because the sinks run after this returns; null becomes an empty string.
    // The alarm block is not carried, and sinks get null for it. The 0 goes back before any sink
    // has run, so no sink's result reaches the client.
    long OnStatus(long lStreamId, long lCode, const char* pszText, const _ALARM_INFO*) override
    {
        SEvent ev;
        ev.nDispId = ISelvaneEvents::DISPID_ONSTATUS;
        ev.lStreamId = lStreamId;
        ev.lArg = lCode;
        ev.strText = pszText ? pszText : "";
        PostToWindow(m_pOwner, WM_SELVANE_EVENT, std::move(ev));
        return 0;
    }
    long MediaRecv(long lStreamId, long lMediaType, const _MEDIA_INFO* pInfo) override
    {
        if (!pInfo)
            return 0;
        SEvent ev;
        ev.nDispId = ISelvaneEvents::DISPID_MEDIARECV;
        ev.lStreamId = lStreamId;
        ev.lArg = lMediaType;
        ev.media = *pInfo;
        PostToWindow(m_pOwner, WM_SELVANE_EVENT, std::move(ev));
        return 0;
    }
    // Frames are not posted as events; readers fetch them with the Read and Take calls.
    long OnVideoFrame(long, const unsigned char*, long, const unsigned char*, long) override { return 0; }
    long OnAudioFrame(long, const unsigned char*, long, const unsigned char*, long) override { return 0; }

private:
    CSelvaneCtrl* m_pOwner;
};

// m_pBridge is declared before m_pControl, so the control is destroyed first, while the bridge it
// was given still exists.
CSelvaneCtrl::CSelvaneCtrl(QObject* pParent)
    : QObject(pParent), m_pBridge(std::make_unique<CBridge>(this)), m_pControl(std::make_unique<CSelvaneClient>())
{
    // Registered before Advise, so that an event arriving at once already has a target.
    RegisterPostTarget(this);
    m_pControl->Advise(m_pBridge.get());
}

CSelvaneCtrl::~CSelvaneCtrl()
{
    // The reverse of the constructor's order: the streams stop and the bridge is withdrawn before
    // the wrapper ceases to be a post target.
    m_pControl->StopAll();
    m_pControl->Unadvise(m_pBridge.get());
    UnregisterPostTarget(this);
}

// Null and repeated sinks are ignored, so a sink gets an event once and one Unadvise removes it. A
// sink advised during a delivery starts with the next event.
void CSelvaneCtrl::Advise(ISelvaneEvents* pSink)
{
    ASSERT_UI_THREAD();
    if (pSink && std::find(m_vecSinks.begin(), m_vecSinks.end(), pSink) == m_vecSinks.end())
        m_vecSinks.push_back(pSink);
}

void CSelvaneCtrl::Unadvise(ISelvaneEvents* pSink)
{
    ASSERT_UI_THREAD();
    // Counts only real removals, because Deliver takes a changed count as the sign that its copy
    // of the list is out of date.
    if (std::erase(m_vecSinks, pSink) != 0)
        ++m_nUnadvised;
}

bool CSelvaneCtrl::event(QEvent* pEvent)
{
    if (pEvent->type() != CPostedEvent::EventType())
        return QObject::event(pEvent);
    auto* pPosted = static_cast<CPostedEvent*>(pEvent);
    if (pPosted->Message() != WM_SELVANE_EVENT)
        return QObject::event(pEvent);
    if (const SEvent* pEv = pPosted->Payload<SEvent>())
        Deliver(*pEv);
    return true;
}

namespace {
// Shared by all wrappers, so a delivery number is not reused by another one.
uint64_t s_nDeliveries = 0; // user-interface thread
uint64_t s_nDelivering = 0; // the delivery in progress, 0 for none
} // namespace

uint64_t CSelvaneCtrl::DeliveryInProgress()
{
    return s_nDelivering;
}

void CSelvaneCtrl::Deliver(const SEvent& ev)
{
    ASSERT_UI_THREAD();
    // Nested deliveries (a sink that turns the event loop) get their own
    // number; the outer one's is back when they end.
    const uint64_t nOuter = s_nDelivering;
    // If delivery 5 turns the event loop, the nested one is 6; 5 is restored afterwards, and the
    // next delivery is 7.
    s_nDelivering = ++s_nDeliveries;
    struct SRestore {
        uint64_t n;
        // A destructor restores the number even if a sink throws.
        ~SRestore() { s_nDelivering = n; }
    } restore{nOuter};
    // A handler may unadvise itself or another sink: walk a copy and skip
    // any sink that is gone by its turn.
    // The search is only needed once some sink went: each slot of every
    // device is a sink, and a search per sink for every event was a
    // quadratic walk on the user-interface thread.
    const std::vector<ISelvaneEvents*> sinks = m_vecSinks;
    const uint64_t nUnadvised = m_nUnadvised;
    for (ISelvaneEvents* pSink : sinks) {
        // With a count of 3 at the start, sinks are called without a search until one is removed.
        // The count is then 4, and each remaining sink is looked up first.
        if (m_nUnadvised != nUnadvised && std::find(m_vecSinks.begin(), m_vecSinks.end(), pSink) == m_vecSinks.end())
            continue;
        // The text and media pointers lead into ev, so a sink that needs them after the call must
        // copy the data.
        if (ev.nDispId == ISelvaneEvents::DISPID_ONSTATUS)
            pSink->OnStatus(ev.lStreamId, ev.lArg, ev.strText.c_str(), nullptr);
        else if (ev.nDispId == ISelvaneEvents::DISPID_MEDIARECV)
            pSink->MediaRecv(ev.lStreamId, ev.lArg, &ev.media);
    }
}

long CSelvaneCtrl::DelStream(long lStreamId)
{
    return m_pControl->DelStream(lStreamId);
}

long CSelvaneCtrl::AddStream(const std::string& strUrl, const std::string& strUser, const std::string& strPassword,
                             long lRtpOverRtsp)
{
    return m_pControl->AddStream(strUrl, strUser, strPassword, lRtpOverRtsp);
}

long CSelvaneCtrl::AddNatStream(const std::string& strDevSN, unsigned short nVideoPort,
                                const std::string& strStreamName, const std::string& strUser,
                                const std::string& strPassword, long lRtpOverRtsp)
{
    return m_pControl->AddNatStream(strDevSN, nVideoPort, strStreamName, strUser, strPassword, lRtpOverRtsp);
}

long CSelvaneCtrl::StopAll()
{
    return m_pControl->StopAll();
}

// Reader calls come from poll threads too, so they use only m_pControl, which stays the same for
// the wrapper's whole life, and never the sink list.
long CSelvaneCtrl::RegisterReader(long lStreamId, long lReaderId)
{
    return m_pControl->RegisterReader(lStreamId, lReaderId);
}

long CSelvaneCtrl::UnregisterReader(long lStreamId, long lReaderId)
{
    return m_pControl->UnregisterReader(lStreamId, lReaderId);
}

long CSelvaneCtrl::ReadVideoFrame(long lStreamId, long lReaderId, unsigned char* pBuffer, long* pLength,
                                  unsigned char* pHeader, long* pHeaderLength)
{
    return m_pControl->ReadVideoFrame(lStreamId, lReaderId, pBuffer, pLength, pHeader, pHeaderLength);
}

long CSelvaneCtrl::ReadAudioFrame(long lStreamId, long lReaderId, unsigned char* pBuffer, long* pLength,
                                  unsigned char* pHeader, long* pHeaderLength)
{
    return m_pControl->ReadAudioFrame(lStreamId, lReaderId, pBuffer, pLength, pHeader, pHeaderLength);
}

// The shared pointer is moved on, so the wrapper keeps no reference to the signal.
long CSelvaneCtrl::RegisterReader(long lStreamId, long lReaderId, std::shared_ptr<CFrameSignal> pSignal)
{
    return m_pControl->RegisterReader(lStreamId, lReaderId, std::move(pSignal));
}

long CSelvaneCtrl::TakeVideoFrame(long lStreamId, long lReaderId, PullFramePtr* pFrame)
{
    return m_pControl->TakeVideoFrame(lStreamId, lReaderId, pFrame);
}

long CSelvaneCtrl::TakeAudioFrame(long lStreamId, long lReaderId, PullFramePtr* pFrame)
{
    return m_pControl->TakeAudioFrame(lStreamId, lReaderId, pFrame);
}

long CSelvaneCtrl::ReaderDropped(long lStreamId, long lReaderId, uint64_t* pCount)
{
    return m_pControl->ReaderDropped(lStreamId, lReaderId, pCount);
}

long CSelvaneCtrl::SendStreamCommand(long lStreamId, const std::string& strXml)
{
    return m_pControl->SendStreamCommand(lStreamId, strXml);
}

long CSelvaneCtrl::SetSpeak(long lStreamId, long lOn)
{
    return m_pControl->SetSpeak(lStreamId, lOn);
}
