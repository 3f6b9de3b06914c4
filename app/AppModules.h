// The subsystems of the client, made and registered in the order they build
// on each other and unregistered in the reverse order: a module goes before
// those it builds on. The main window reaches them through the registration
// table and their faces; they outlive it. Used by the program and by the
// start-up benchmark, which starts the client as the program does.
#pragma once

#include "admin/CAdminModule.h"
#include "alarms/CAlarmModule.h"
#include "devices/CDeviceModule.h"
#include "platform/CCloudModule.h"
#include "platform/CForwardModule.h"
#include "platform/CPlatformRecModule.h"
#include "platform/CRelayBridge.h"
#include "playback/CPlaybackModule.h"
#include "ptz/CPtzModule.h"
#include "recording/CRecordModule.h"
#include "shell/Module.h"
#include "video/CVideoModule.h"

#include <iterator>

class CAppModules {
public:
    CAppModules()
    {
        platformRecords.SetSearchPage([this] { return playback.Page(); });
        for (CShellModule* p : m_modules)
            RegisterModule(*p);
    }
    ~CAppModules() { UnregisterAll(); }
    // Called where the session has ended; once only.
    void UnregisterAll()
    {
        if (m_bUnregistered)
            return;
        m_bUnregistered = true;
        for (auto it = std::rbegin(m_modules); it != std::rend(m_modules); ++it)
            UnregisterModule(**it);
    }
    CAppModules(const CAppModules&) = delete;
    CAppModules& operator=(const CAppModules&) = delete;

private:
    CDeviceModule devices;
    CVideoModule video;
    CRecordModule recording;
    CPlaybackModule playback;
    CPtzModule ptz;
    CAlarmModule alarms;
    CCloudModule cloud;
    CRelayBridge relay;
    CPlatformRecModule platformRecords;
    CForwardModule forward;
    CAdminModule admin;
    CShellModule* const m_modules[11] = {&devices, &video,           &recording, &playback, &ptz,  &alarms,
                                         &cloud,   &relay,           &platformRecords, &forward, &admin};
    bool m_bUnregistered = false;
};
