// What the device settings page needs from pages that other subsystems
// build: the record settings page's default scheme, the TV wall's decoder
// bindings, and the main video grid's panes.
//
// Every operation has a default that does nothing (or says "nothing
// there"), so the page works on its own and in tests; the subsystem that
// owns the real operation installs an override with SetDevPageHost(). The
// installer keeps ownership and removes it (SetDevPageHost(nullptr)) before
// it goes. The trees, the panes' stop, the map and the relay notices go
// through the faces of devices/face/DevFaces.h as for the device panel.
//
// UI thread only.
#pragma once

#include "compat/FaceSlot.h"

#include <string>

struct _DEV_INFO;
struct _REC_SCHEME_INFO;

// The record settings page of the recording subsystem: its default scheme,
// the scheme clicked in the record-strategy view and its device tree. The
// recording module installs it (SetDevRecordPage) while the page exists.
class CDevRecordPageFace {
public:
    virtual ~CDevRecordPageFace() = default;
    virtual bool DefaultSchemeMade() const { return false; }
    virtual void AddDevToDefaultScheme(const _DEV_INFO&) {}
    virtual void CreateDefaultScheme() {}
    // A scheme of g_lstRecSchemeInfo (checked against the list before use).
    virtual void ShowRecordScheme(const _REC_SCHEME_INFO*) {}
    virtual void FillDeviceTree() {}
    // The device panels were redrawn: the page follows while it is visible
    // (WM_RECSET_REFRESH).
    virtual void RefreshRecordPage() {}
};
FACE_ACCESSORS(CDevRecordPageFace, DevRecordPage)

class CDevPageHost {
public:
    virtual ~CDevPageHost() = default;

    // --- record settings page
    // True when the record settings page exists and has made its default
    // scheme; new devices then join that scheme.
    virtual bool DefaultSchemeMade() const { return DevRecordPage().DefaultSchemeMade(); }
    virtual void AddDevToDefaultScheme(const _DEV_INFO& dev) { DevRecordPage().AddDevToDefaultScheme(dev); }
    // Makes the default scheme once (nothing when the page does not exist).
    virtual void CreateDefaultScheme() { DevRecordPage().CreateDefaultScheme(); }

    // --- TV wall
    // True when a monitor of the TV wall is bound to the decoder.
    virtual bool IsDecoderInUse(const _DEV_INFO&) const { return false; }

    // --- main video grid
    // The pane (0..99) of the main grid that shows the record, or -1.
    virtual int FindWatchPane(const _DEV_INFO&) const { return -1; }
    // The pane's own copy of the device takes a new name and group.
    virtual void RenamePaneDevice(int /*nPane*/, const std::string& /*strGroup*/, const std::string& /*strName*/) {}
};

CDevPageHost& DevPageHost();
void SetDevPageHost(CDevPageHost* pHost);
