/*
 * Passes calls from the user-interface thread into the travik control and brings the control's
 * events back the other way. An event enters through a sink method of CBridge, becomes an SEvent
 * in the bridge's queue, and makes the queue post WM_TRAVIK_EVENT to the wrapper; event() then
 * runs DrainEvents, which gives each event to Deliver and so to the advised sinks. The other
 * methods are thin: they narrow their long arguments and return what the control returns. The
 * control holds a raw pointer to the bridge, so the bridge is built before it and outlives it.
 */
#include "devices/conn/CTravikCtrl.h"

#include "compat/Post.h"
#include "devices/conn/CTravikEventQueue.h"
#include "foundation/Log.h"
#include "sdk/travik/TravikControl.h"

#include <QElapsedTimer>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {
// Private to the wrapper: the one message it posts to itself.
constexpr unsigned WM_TRAVIK_EVENT = WM_USER + 0x7F01;
} // namespace

// Runs on the control's threads: copies each event into the queue of its
// device; the queue wakes the wrapper with one posted message.
class CTravikCtrl::CBridge final : public travik::ITravikControlSink {
public:
    // The queue calls this lambda on whichever thread pushed or took the event, after releasing
    // its lock, so it may do no more than post. It keeps a raw pointer to the owner, which is why
    // the owner stops the control before it goes away.
    explicit CBridge(CTravikCtrl* pOwner)
        : m_queue([pOwner] { PostToWindow(pOwner, WM_TRAVIK_EVENT); })
    {
    }
    CTravikEventQueue& Queue() { return m_queue; }

    void OnStatus(int32_t lId, int32_t nType, const std::string& strText) override
    {
        // The type travels in lArg1, which is the field the queue compares when it replaces a
        // waiting status by a newer one.
        PostEvent(ITravikEvents::DISPID_OnStatus, lId, nType, strText);
    }
    void OnPtzResponse(int32_t lId, int32_t nMsg, const std::string& strText) override
    {
        PostEvent(ITravikEvents::DISPID_PTZResponse, lId, nMsg, strText);
    }
    void OnAuxResponse(int32_t lId, int32_t nMsg, const std::string& strBody) override
    {
        PostEvent(ITravikEvents::DISPID_AUXResponse, lId, nMsg, strBody);
    }
    // Built by hand rather than through PostEvent because the alarm has its own structure in
    // SEvent. Every field is copied, since the event is handled after this call has returned and
    // the reference has ended.
    void OnAlarm(int32_t lId, const travik::SAlarm& a) override
    {
        SEvent ev;
        ev.nDispId = ITravikEvents::DISPID_OnAlarm;
        ev.lTravikId = lId;
        _ALARM_INFO& r = ev.alarm;
        r.year = a.nYear;
        r.month = a.nMonth;
        r.day = a.nDay;
        r.weekday = a.nWeekday;
        r.hour = a.nHour;
        r.minute = a.nMinute;
        r.second = a.nSecond;
        r.type = a.nType;
        r.value = a.nValue;
        r.reserved = 0;
        // The target is a fixed-size character array, so the text goes through a helper instead of
        // a plain assignment.
        SetAlarmText(r.info, a.strInfo);
        Post(std::move(ev));
    }
    void OnMediaData(int32_t lId, const std::vector<uint8_t>& data, const std::vector<uint8_t>& header,
                     int32_t nKind) override
    {
        SEvent ev;
        ev.nDispId = ITravikEvents::DISPID_OnMediaData;
        ev.lTravikId = lId;
        ev.lArg1 = nKind;
        // Both buffers are copied for the same reason as the alarm: the vectors belong to the
        // caller and the event waits in the queue.
        ev.data.assign(data.begin(), data.end());
        ev.header.assign(header.begin(), header.end());
        // Sinks get the header as a bare pointer without a length, so at least 16 bytes must be
        // readable behind it. A 10-byte header gains six zero bytes, an empty one becomes 16
        // zeros, and a 24-byte one keeps its length.
        ev.header.resize(std::max<size_t>(ev.header.size(), 16)); // the frame header is 16 bytes
        Post(std::move(ev));
    }
    void OnMediaParam(int32_t lId, const std::string& strParam, int32_t nKind) override
    {
        PostEvent(ITravikEvents::DISPID_MediaParamRecv, lId, nKind, strParam);
    }
    void OnReplayEvent(int32_t lId, int32_t nCode, int32_t nValue) override
    {
        // The empty braces stand for the text, which this event lacks; they are needed to reach
        // the second number, lArg2.
        PostEvent(ITravikEvents::DISPID_OnReplayEvent, lId, nCode, {}, nValue);
    }
    void OnDownloadPos(int32_t lId, int32_t nValue) override
    {
        PostEvent(ITravikEvents::DISPID_OnDownloadPos, lId, nValue);
    }

private:
    void Post(SEvent ev) { m_queue.Push(std::move(ev)); }
    // An event that carries up to two numbers and a text.
    void PostEvent(int nDispId, int32_t lId, int32_t lArg1, const std::string& strText = {}, int32_t lArg2 = 0)
    {
        SEvent ev;
        ev.nDispId = nDispId;
        ev.lTravikId = lId;
        ev.lArg1 = lArg1;
        ev.lArg2 = lArg2;
        ev.strText = strText;
        Post(std::move(ev));
    }
    // Shared by the control's threads and the user-interface thread; the queue does its own
    // locking.
    CTravikEventQueue m_queue;
};

// Members are initialised in the order the class declares them, bridge before control, whatever
// the order here. Swapping the declarations would hand the control a null bridge pointer.
CTravikCtrl::CTravikCtrl(QObject* pParent)
    : QObject(pParent), m_pBridge(std::make_unique<CBridge>(this)),
      m_pControl(std::make_unique<travik::CTravikControl>(m_pBridge.get()))
{
    ASSERT_UI_THREAD();
    RegisterPostTarget(this);
}

CTravikCtrl::~CTravikCtrl()
{
    // Joins every connection thread: nothing posts after this line; what
    // still waits is let go with its data.
    m_pControl->StopAll();
    // Destroyed by hand, not left to the member destructors, so that the queue is cleared only
    // when the control that feeds it is gone. The bridge is still alive at this point.
    m_pControl.reset();
    m_pBridge->Queue().Clear();
    UnregisterPostTarget(this);
}

// Null and repeated sinks are ignored, so a sink advised twice still gets each event once and a
// single Unadvise removes it. The pointers are not owned: a sink must be unadvised before it is
// deleted. Sinks are called in the order they were advised.
void CTravikCtrl::Advise(ITravikEvents* pSink)
{
    ASSERT_UI_THREAD();
    if (pSink && std::find(m_vecSinks.begin(), m_vecSinks.end(), pSink) == m_vecSinks.end())
        m_vecSinks.push_back(pSink);
}

void CTravikCtrl::Unadvise(ITravikEvents* pSink) { std::erase(m_vecSinks, pSink); }

bool CTravikCtrl::event(QEvent* pEvent)
{
    // The cast below is valid only for this event type, so the test has to come first; everything
    // else is left to QObject.
    if (pEvent->type() != CPostedEvent::EventType())
        return QObject::event(pEvent);
    auto* pPosted = static_cast<CPostedEvent*>(pEvent);
    if (pPosted->Message() != WM_TRAVIK_EVENT)
        return false;
    DrainEvents();
    return true;
}

void CTravikCtrl::DrainEvents()
{
    // A share of the user-interface thread at a time: what is left waits
    // for the next turn of the event loop, after input and painting. The
    // count bounds the messages the sinks post on in one turn as well.
    constexpr qint64 SLICE_MS = 20;
    constexpr int SLICE_EVENTS = 32;
    CTravikEventQueue& queue = m_pBridge->Queue();
    // Must come before the first Take. Take posts a new wake for the remaining events only while
    // none is marked as posted; with the old mark still set, whatever is left after this turn
    // would have no message to bring it. With 40 events waiting, the first Take posts the wake,
    // this turn delivers up to 32, and the next turn goes on with the rest.
    queue.WakeTaken();
    QElapsedTimer timer;
    timer.start();
    // Local on purpose: a handler that runs its own event loop can enter DrainEvents again, and
    // that inner run fills its own event.
    SEvent ev;
    // The count is tested before Take, so reaching the limit does not remove an event that nobody
    // would deliver.
    for (int n = 0; n < SLICE_EVENTS && queue.Take(ev); ++n) {
        Deliver(ev);
        // Tested after delivery, so each turn handles at least one event if any waits. A handler
        // that needs 50 ms ends the turn after its own event.
        if (timer.elapsed() >= SLICE_MS)
            break;
    }
    // The steady clock does not jump when the system time is set, so the one-second spacing of the
    // drop reports holds.
    const int64_t nNowMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    // Drops are logged only from here; a count held back by the one-second limit waits for a later
    // drain.
    for (const auto& [lId, nDropped] : queue.TakeDropped(nNowMs))
        WriteLog(LOG_TRACE, "CTravikCtrl: TravikId=%ld sends faster than it can be handled, %llu events dropped",
                 lId, static_cast<unsigned long long>(nDropped));
}

size_t CTravikCtrl::PendingEvents() const { return m_pBridge->Queue().PendingEvents(); }
size_t CTravikCtrl::PendingEventBytes() const { return m_pBridge->Queue().PendingBytes(); }
uint64_t CTravikCtrl::DroppedEvents() const { return m_pBridge->Queue().DroppedEvents(); }

// All sinks get the same event by reference, and the alarm, data and header pointers lead into it.
// They hold only during the call, because DrainEvents refills the event for the next one; a sink
// must copy what it keeps.
void CTravikCtrl::Deliver(const SEvent& ev)
{
    // A sink may unadvise itself (or another) from its handler: walk a copy
    // and skip sinks that left meanwhile.
    std::vector<ITravikEvents*> vecSinks = m_vecSinks;
    for (ITravikEvents* p : vecSinks) {
        // Compares the pointer without using it, so a sink that was unadvised and deleted by an
        // earlier handler is not touched.
        if (std::find(m_vecSinks.begin(), m_vecSinks.end(), p) == m_vecSinks.end())
            continue;
        switch (ev.nDispId) {
        case ITravikEvents::DISPID_OnStatus:
            p->OnStatus(ev.lTravikId, ev.lArg1, ev.strText);
            break;
        case ITravikEvents::DISPID_PTZResponse:
            p->PTZResponse(ev.lTravikId, ev.lArg1, ev.strText);
            break;
        case ITravikEvents::DISPID_AUXResponse:
            p->AUXResponse(ev.lTravikId, ev.lArg1, ev.strText);
            break;
        case ITravikEvents::DISPID_OnAlarm:
            p->OnAlarm(ev.lTravikId, &ev.alarm, 0);
            break;
        case ITravikEvents::DISPID_OnMediaData:
            // The kind in lArg1 goes last here and in MediaParamRecv, while the status and
            // response calls take lArg1 before the text.
            p->OnMediaData(ev.lTravikId, ev.data.data(), static_cast<long>(ev.data.size()), ev.header.data(),
                           ev.lArg1);
            break;
        case ITravikEvents::DISPID_MediaParamRecv:
            p->MediaParamRecv(ev.lTravikId, ev.strText, ev.lArg1);
            break;
        case ITravikEvents::DISPID_OnReplayEvent:
            p->OnReplayEvent(ev.lTravikId, ev.lArg1, ev.lArg2);
            break;
        case ITravikEvents::DISPID_OnDownloadPos:
            p->OnDownloadPos(ev.lTravikId, ev.lArg1);
            break;
        default:
            break;
        }
    }
}

// The port is not range-checked here, whereas AddNatDevice limits it to 0..65535 by its parameter
// type.
long CTravikCtrl::AddDevice(const std::string& strIPAddr, long lPtzPort, const std::string& strUser,
                            const std::string& strPassword)
{
    return m_pControl->AddDevice(strIPAddr, static_cast<int>(lPtzPort), strUser, strPassword);
}

long CTravikCtrl::AddNatDevice(const std::string& strIPAddr, unsigned short nPtzPort, const std::string& strUser,
                               const std::string& strPassword)
{
    // A device behind NAT is reached the same way here: its forwarded
    // address and port.
    return m_pControl->AddDevice(strIPAddr, nPtzPort, strUser, strPassword);
}

// The control's numbers are 32 bits wide, while long has 64 bits on some platforms; a value
// outside the 32-bit range would not survive this cast, which the methods below share.
long CTravikCtrl::DelDevice(long lTravikId) { return m_pControl->DelDevice(static_cast<int32_t>(lTravikId)); }

long CTravikCtrl::WriteAUXString(long lTravikId, const std::string& strXml)
{
    return m_pControl->WriteAUXString(static_cast<int32_t>(lTravikId), strXml);
}

long CTravikCtrl::SetSpeak(long lTravikId, long lOn)
{
    return m_pControl->SetSpeak(static_cast<int32_t>(lTravikId), static_cast<int32_t>(lOn));
}

long CTravikCtrl::UploadFile(long lTravikId, long lKind, const std::string& strLocalPath)
{
    return m_pControl->UploadFile(static_cast<int32_t>(lTravikId), static_cast<int32_t>(lKind), strLocalPath);
}

// The remote path comes before the local one. Both are strings, so swapped arguments compile
// without a warning.
long CTravikCtrl::DownloadFile(long lTravikId, long lMode, const std::string& strRemotePath,
                               const std::string& strLocalPath)
{
    return m_pControl->DownloadFile(static_cast<int32_t>(lTravikId), static_cast<int32_t>(lMode), strRemotePath,
                                    strLocalPath);
}

long CTravikCtrl::WriteAUXStringEx(long lTravikId, const std::string& strMsgType, long lMsgCode, long lMsgFlag,
                                   const std::string& strBody)
{
    return m_pControl->WriteAUXStringEx(static_cast<int32_t>(lTravikId), strMsgType, static_cast<int32_t>(lMsgCode),
                                        static_cast<int32_t>(lMsgFlag), strBody);
}

// Asks the control directly, past the event queue, so the answer can be ahead of the last
// OnDownloadPos a sink has seen.
long CTravikCtrl::GetDownloadPos(long lTravikId) { return m_pControl->GetDownloadPos(static_cast<int32_t>(lTravikId)); }

long CTravikCtrl::GetUploadPos(long lTravikId) { return m_pControl->GetUploadPos(static_cast<int32_t>(lTravikId)); }

long CTravikCtrl::StopDownload(long lTravikId) { return m_pControl->StopDownload(static_cast<int32_t>(lTravikId)); }

// Unlike the destructor, this keeps the control, the sinks and the queue: events already waiting
// are still delivered afterwards.
long CTravikCtrl::StopAll() { return m_pControl->StopAll(); }

long CTravikCtrl::StartRemotePlay(long lTravikId, const std::string& strRemoteFile)
{
    return m_pControl->StartRemotePlay(static_cast<int32_t>(lTravikId), strRemoteFile);
}

long CTravikCtrl::RemotePlayControl(long lTravikId, long lCommand, long lValue)
{
    return m_pControl->RemotePlayControl(static_cast<int32_t>(lTravikId), static_cast<int32_t>(lCommand),
                                         static_cast<int32_t>(lValue));
}

unsigned long CTravikCtrl::GetRemotePlayParam(long lTravikId)
{
    return m_pControl->GetRemotePlayParam(static_cast<int32_t>(lTravikId));
}

unsigned long CTravikCtrl::GetRemotePlayState(long lTravikId)
{
    return m_pControl->GetRemotePlayState(static_cast<int32_t>(lTravikId));
}

long CTravikCtrl::MakeIFrame(long lTravikId, long lStream)
{
    return m_pControl->MakeIFrame(static_cast<int32_t>(lTravikId), static_cast<int32_t>(lStream));
}

// Takes the audio format but no TravikId; the devices are named one by one through
// AddBroadcastDevice, and StopBroadcast takes no device either.
long CTravikCtrl::StartBroadcast(long lCodec, long lSampleRate, long lBitsPerSample, long lChannels)
{
    return m_pControl->StartBroadcast(static_cast<int32_t>(lCodec), static_cast<int32_t>(lSampleRate),
                                      static_cast<int32_t>(lBitsPerSample), static_cast<int32_t>(lChannels));
}

long CTravikCtrl::AddBroadcastDevice(long lTravikId)
{
    return m_pControl->AddBroadcastDevice(static_cast<int32_t>(lTravikId));
}

long CTravikCtrl::StopBroadcast() { return m_pControl->StopBroadcast(); }

long CTravikCtrl::StartNvrReplay(long lTravikId, long lChannel, const std::string& strTime)
{
    return m_pControl->StartNvrReplay(static_cast<int32_t>(lTravikId), static_cast<int32_t>(lChannel), strTime);
}

// The time goes along with every command, as text and unparsed, whether or not the command uses
// it.
long CTravikCtrl::NvrReplayControl(long lTravikId, long lChannel, long lCommand, long lValue,
                                   const std::string& strTime)
{
    return m_pControl->NvrReplayControl(static_cast<int32_t>(lTravikId), static_cast<int32_t>(lChannel),
                                        static_cast<int32_t>(lCommand), static_cast<int32_t>(lValue), strTime);
}

long CTravikCtrl::SetTimeSync(long lTravikId, long lEnable, long lMaxDiff, long lInterval)
{
    return m_pControl->SetTimeSync(static_cast<int32_t>(lTravikId), static_cast<int32_t>(lEnable),
                                   static_cast<int32_t>(lMaxDiff), static_cast<int32_t>(lInterval));
}

// Start, end and directory are three strings in a row, so their order is not checked by the
// compiler.
long CTravikCtrl::DownloadByTime(long lTravikId, long lChannel, const std::string& strStart,
                                 const std::string& strEnd, const std::string& strDirectory)
{
    return m_pControl->DownloadByTime(static_cast<int32_t>(lTravikId), static_cast<int32_t>(lChannel), strStart,
                                      strEnd, strDirectory);
}

long CTravikCtrl::StopDownloadByTime(long lTravikId, long lChannel)
{
    return m_pControl->StopDownloadByTime(static_cast<int32_t>(lTravikId), static_cast<int32_t>(lChannel));
}
