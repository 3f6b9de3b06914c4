// Stands where the main window stands for posted messages: registered as a
// post target, it hands every posted message to the installed modules.
#pragma once

#include "compat/Post.h"
#include "shell/Module.h"

#include <QObject>

class CModuleHub : public QObject {
public:
    CModuleHub() { RegisterPostTarget(this); }
    ~CModuleHub() override { UnregisterPostTarget(this); }
    bool event(QEvent* pEvent) override
    {
        if (pEvent->type() == CPostedEvent::EventType()) {
            DispatchModuleMessage(*static_cast<CPostedEvent*>(pEvent));
            return true;
        }
        return QObject::event(pEvent);
    }
};
