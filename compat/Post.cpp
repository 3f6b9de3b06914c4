#include "compat/Post.h"

#include <QCoreApplication>
#include <QThread>

#include <mutex>
#include <unordered_set>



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
    QCoreApplication::postEvent(pTarget, new CPostedEvent(nMsg, wParam, lParam, std::move(pPayload)));
    return true;
}

bool SendRaw(QObject* pTarget, unsigned nMsg, intptr_t wParam, intptr_t lParam, std::unique_ptr<IPayload> pPayload)
{
    if (!pTarget || !IsPostTarget(pTarget) || pTarget->thread() != QThread::currentThread())
        return false;
    CPostedEvent ev(nMsg, wParam, lParam, std::move(pPayload));
    return QCoreApplication::sendEvent(pTarget, &ev);
}
