// The saved surveillance layout: g_lstSurStatusInfo and Config/Recover.xml.
//
// The file holds the open panes of every user side by side, each element
// tagged with its user name; g_lstSurStatusInfo holds those of the
// logged-in user (GetCurUser(), foundation/Log.h) only. The list is read and
// changed on the UI thread only and has no lock; a save on the writer thread
// works on a copy taken when it was asked for. Pane numbers and layouts are
// kept as stored: the live-video code that reopens them checks them against
// its panes and layouts.
#pragma once

#include <functional>
#include <list>
#include <string>

struct _SUR_STATUS_INFO {
    std::string DevId; // char[256]
    std::string DevName; // char[256]
    int WndNo = 0; // pane in its screen's video manager, from 0
    int MonitorNum = 0; // 0 main screen, 1.. extension screens
    int DispMode = 0; // that screen's layout, as its number of panes

    bool operator==(const _SUR_STATUS_INFO&) const = default;
};

extern std::list<_SUR_STATUS_INFO> g_lstSurStatusInfo;

// Appends the logged-in user's entries (user names compared exactly). A
// missing file is replaced by the template; a broken one is kept as
// Recover.xml.bad (logged) first. False when no entries could be read.
bool LoadRecoverInfo();
// Replaces the logged-in user's elements by the entries of the list and
// leaves every other user's elements where they are. A missing or broken
// file is recreated (a broken one kept as .bad). False, and a log line, when
// it cannot be written.
bool SaveRecoverInfo();
// The same without waiting for the disk: the list and the user are taken
// now and the file is written on a thread of its own, saves in the order
// asked. fnDone, if given, runs on that thread with the result. Any thread.
void SaveRecoverInfoLater(std::function<void(bool bOk)> fnDone = {});
// Returns once every save asked for before has been written. SaveRecoverInfo
// and LoadRecoverInfo wait so themselves.
void WaitRecoverInfoSaved();
