#include "compat/Post.h"

#include <QCoreApplication>
#include <QThread>

#include <mutex>
#include <unordered_set>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
extern "C" void __tsan_ignore_thread_begin();
extern "C" void __tsan_ignore_thread_end();
#endif


namespace {

// The live targets. A poster holds the lock across postEvent, and an object
// leaves the set (in its destroyed signal, on its own thread) before Qt drops
// its pending events, so no post can reach a half-destroyed object.
struct TargetSet {
    std::mutex mtx;
    std::unordered_set<const QObject*> set;
};

TargetSet& Targets()
{
    static TargetSet s;
    return s;
}

// Race checking (ThreadSanitizer builds only). A post hands the event and
// its payload to the target's thread through Qt's event queue, whose lock
// the checker cannot see, so it would take every read of a payload on the
// target's thread for a race with the poster's writes. The poster therefore
// marks the hand-over (release on the event) and the target's thread takes
// it up (acquire) in a filter of the target, before the event reaches it.
// Events dropped with their target need no mark: the target leaves the set
// under the lock that every post held. The event object itself is made
// without leaving marks, since filters of the whole application look at its
// type before the target's own filter runs.
#if defined(__SANITIZE_THREAD__)
class CHandOverMark final : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject*, QEvent* pEvent) override
    {
        if (pEvent->type() == CPostedEvent::EventType())
            __tsan_acquire(pEvent);
        return false;
    }
};
#endif

CPostedEvent* NewPostedEvent(unsigned nMsg, intptr_t wParam, intptr_t lParam, std::unique_ptr<IPayload> pPayload)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_ignore_thread_begin();
    auto* pEvent = new CPostedEvent(nMsg, wParam, lParam, std::move(pPayload));
    __tsan_ignore_thread_end();
    __tsan_release(pEvent);
    return pEvent;
#else
    return new CPostedEvent(nMsg, wParam, lParam, std::move(pPayload));
#endif
}

} // namespace

QEvent::Type CPostedEvent::EventType()
{
    static const QEvent::Type s_type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return s_type;
}

CPostedEvent::CPostedEvent(unsigned nMsg, intptr_t wParam, intptr_t lParam, std::unique_ptr<IPayload> pPayload)
    : QEvent(EventType()), m_nMsg(nMsg), m_wParam(wParam), m_lParam(lParam), m_pPayload(std::move(pPayload))
{
}

void RegisterPostTarget(QObject* pTarget)
{
    if (!pTarget)
        return;
    {
        std::lock_guard lock(Targets().mtx);
        if (!Targets().set.insert(pTarget).second)
            return;
    }
    QObject::connect(pTarget, &QObject::destroyed, pTarget, [pTarget] { UnregisterPostTarget(pTarget); },
                     Qt::DirectConnection);
#if defined(__SANITIZE_THREAD__)
    pTarget->installEventFilter(new CHandOverMark(pTarget));
#endif
}

void UnregisterPostTarget(QObject* pTarget)
{
    std::lock_guard lock(Targets().mtx);
    Targets().set.erase(pTarget);
}

bool IsPostTarget(const QObject* pTarget)
{
    std::lock_guard lock(Targets().mtx);
    return Targets().set.count(pTarget) != 0;
}

bool PostRaw(QObject* pTarget, unsigned nMsg, intptr_t wParam, intptr_t lParam, std::unique_ptr<IPayload> pPayload)
{
    std::lock_guard lock(Targets().mtx);
    if (!pTarget || !Targets().set.count(pTarget))
        return false; // pPayload is freed here
    QCoreApplication::postEvent(pTarget, NewPostedEvent(nMsg, wParam, lParam, std::move(pPayload)));
    return true;
}

bool SendRaw(QObject* pTarget, unsigned nMsg, intptr_t wParam, intptr_t lParam, std::unique_ptr<IPayload> pPayload)
{
    if (!pTarget || !IsPostTarget(pTarget) || pTarget->thread() != QThread::currentThread())
        return false;
    CPostedEvent ev(nMsg, wParam, lParam, std::move(pPayload));
    return QCoreApplication::sendEvent(pTarget, &ev);
}
