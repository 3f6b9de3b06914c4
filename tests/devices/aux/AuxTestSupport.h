// A recording sink for the auxiliary control's events and a wait that keeps
// the event loop turning.
#pragma once

#include "compat/Post.h"
#include "devices/conn/ITravikEvents.h"
#include "support/PumpUntil.h"

#include <functional>
#include <string>
#include <vector>

// Turns each callback it overrides into one flat SAuxEvent and keeps them in arrival order, so a
// test can look up afterwards what a control reported. The callbacks fill the event through
// MakeEvent and pass it to Add, which notes the thread and stores it. The lookups read the same
// list and nothing locks it, so callbacks and lookups belong on one thread.
struct SAuxEvent {
    int nDispId = 0;
    long lId = 0;
    long lArg1 = 0;
    long lArg2 = 0;
    std::string strText;
    std::vector<unsigned char> data;
    _ALARM_INFO alarm{};
    bool bOnUiThread = false;
};

inline SAuxEvent MakeEvent(int nDispId, long lId, long lArg1 = 0, long lArg2 = 0, std::string strText = {})
{
    SAuxEvent e;
    e.nDispId = nDispId;
    e.lId = lId;
    e.lArg1 = lArg1;
    e.lArg2 = lArg2;
    e.strText = std::move(strText);
    return e;
}

class CRecordingSink : public ITravikEvents {
public:
    std::vector<SAuxEvent> events;

    long OnStatus(long id, long type, const std::string& text) override { return Add(MakeEvent(DISPID_OnStatus, id, type, 0, text)); }
    long PTZResponse(long id, long msg, const std::string& text) override
    {
        return Add(MakeEvent(DISPID_PTZResponse, id, msg, 0, text));
    }
    long AUXResponse(long id, long msg, const std::string& body) override
    {
        return Add(MakeEvent(DISPID_AUXResponse, id, msg, 0, body));
    }
    long OnAlarm(long id, const _ALARM_INFO* p, long) override
    {
        SAuxEvent e = MakeEvent(DISPID_OnAlarm, id);
        e.alarm = *p;
        return Add(e);
    }
    long OnMediaData(long id, const unsigned char* p, long n, const unsigned char*, long kind) override
    {
        SAuxEvent e = MakeEvent(DISPID_OnMediaData, id, kind);
        // The n bytes are copied, so the record stays good after the caller's buffer is gone.
        e.data.assign(p, p + n);
        return Add(e);
    }
    long MediaParamRecv(long id, const std::string& param, long kind) override
    {
        return Add(MakeEvent(DISPID_MediaParamRecv, id, kind, 0, param));
    }
    long OnReplayEvent(long id, long code, long value) override { return Add(MakeEvent(DISPID_OnReplayEvent, id, code, value)); }
    long OnDownloadPos(long id, long value) override { return Add(MakeEvent(DISPID_OnDownloadPos, id, value)); }

    // Events of one kind for one device.
    std::vector<SAuxEvent> Of(int nDispId, long lId) const
    {
        std::vector<SAuxEvent> out;
        for (const auto& e : events)
            if (e.nDispId == nDispId && e.lId == lId)
                out.push_back(e);
        return out;
    }
    bool HasStatus(long lId, long lType) const
    {
        for (const auto& e : Of(DISPID_OnStatus, lId))
            if (e.lArg1 == lType)
                return true;
        return false;
    }
    // Compares only the low 24 bits of the message, so 0x010003F4 matches 0x3F4. The pointer goes
    // into events and holds only until the next event is added, because push_back may move the
    // elements.
    const SAuxEvent* FindAux(long lId, int nCode) const
    {
        for (const auto& e : events)
            if (e.nDispId == DISPID_AUXResponse && e.lId == lId && (e.lArg1 & 0xFFFFFF) == nCode)
                return &e;
        return nullptr;
    }

private:
    long Add(SAuxEvent e)
    {
        // Asked inside the callback, because only here is the delivering thread the current one.
        e.bOnUiThread = IsUiThread();
        events.push_back(std::move(e));
        return 0;
    }
};
