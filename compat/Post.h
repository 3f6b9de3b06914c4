// Posting a numbered message with an owned payload to a window.
//
// Workers, event sinks and library callbacks never touch a window; they post.
// A post carries the message number (WM_USER + n, as each window defines it),
// two integers and at most one payload of any movable type. The event is
// delivered on the target's own thread (the UI thread for every window) and
// handed to the target's event(); the payload is owned by the event, so it is
// freed whatever happens to it: handled, ignored, or dropped because the
// target was destroyed before delivery.
//
// A target must be registered (RegisterPostTarget) before anyone posts to it.
// Registration ends by itself when the object is destroyed; a post to an
// unregistered or destroyed target frees the payload and returns false. This
// makes it safe for a worker to keep posting to a window that the UI thread
// closes meanwhile.
#pragma once

#include "compat/UiThread.h"

#include <QEvent>
#include <QObject>

#include <cstdint>
#include <memory>
#include <utility>



constexpr unsigned WM_USER = 0x0400;

struct IPayload {
    virtual ~IPayload() = default;
};

template <class T>
struct TPayload final : IPayload {
    explicit TPayload(T v) : value(std::move(v)) {}
    T value;
};

class CPostedEvent final : public QEvent {
public:
    static QEvent::Type EventType();

    CPostedEvent(unsigned nMsg, intptr_t wParam, intptr_t lParam, std::unique_ptr<IPayload> pPayload);

    unsigned Message() const { return m_nMsg; }
    intptr_t WParam() const { return m_wParam; }
    intptr_t LParam() const { return m_lParam; }
    bool HasPayload() const { return m_pPayload != nullptr; }

    // The payload when it is of type T, else null. The event keeps ownership.
    template <class T>
    T* Payload() const
    {
        auto* p = dynamic_cast<TPayload<T>*>(m_pPayload.get());
        return p ? &p->value : nullptr;
    }

    // Moves the payload out when it is of type T; the caller then owns it.
    template <class T>
    std::unique_ptr<T> TakePayload()
    {
        auto* p = dynamic_cast<TPayload<T>*>(m_pPayload.get());
        if (!p)
            return nullptr;
        auto pOut = std::make_unique<T>(std::move(p->value));
        m_pPayload.reset();
        return pOut;
    }

private:
    unsigned m_nMsg;
    intptr_t m_wParam;
    intptr_t m_lParam;
    std::unique_ptr<IPayload> m_pPayload;
};

// Makes pTarget a valid destination for posts until it is destroyed.
// Call on the target's own thread, usually in its constructor.
void RegisterPostTarget(QObject* pTarget);
void UnregisterPostTarget(QObject* pTarget);
bool IsPostTarget(const QObject* pTarget);

// Any thread. Returns false (and frees the payload) when the target is not
// registered or is already gone.
bool PostRaw(QObject* pTarget, unsigned nMsg, intptr_t wParam, intptr_t lParam, std::unique_ptr<IPayload> pPayload);

inline bool PostToWindow(QObject* pTarget, unsigned nMsg, intptr_t wParam = 0, intptr_t lParam = 0)
{
    return PostRaw(pTarget, nMsg, wParam, lParam, nullptr);
}

template <class T>
bool PostToWindow(QObject* pTarget, unsigned nMsg, T payload, intptr_t wParam = 0, intptr_t lParam = 0)
{
    return PostRaw(pTarget, nMsg, wParam, lParam, std::make_unique<TPayload<T>>(std::move(payload)));
}

// Synchronous delivery on the caller's thread (the Windows client's
// SendMessage); only for a target that lives on the calling thread. Returns
// whether the target accepted the event.
template <class T>
bool SendToWindow(QObject* pTarget, unsigned nMsg, T payload, intptr_t wParam = 0, intptr_t lParam = 0);

bool SendRaw(QObject* pTarget, unsigned nMsg, intptr_t wParam, intptr_t lParam, std::unique_ptr<IPayload> pPayload);

template <class T>
bool SendToWindow(QObject* pTarget, unsigned nMsg, T payload, intptr_t wParam, intptr_t lParam)
{
    return SendRaw(pTarget, nMsg, wParam, lParam, std::make_unique<TPayload<T>>(std::move(payload)));
}

