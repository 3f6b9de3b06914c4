// The devices that receive a broadcast and its codec, kept in
// Config/BroadcastInfo.xml (a "gb2312" document): the root element (read
// whatever its name) has the attribute audio, non-zero for G.711 and 0 for
// AAC, and one child per device with the attributes DevId and DevName
// (read whatever the child's name, written as DevInfo).
//
// UI thread only.
#pragma once

#include <list>
#include <string>

struct _DEV_INFO;

// One broadcast device, found again in the device list by DevId and DevName.
struct SBroadcastDev {
    std::string DevId;
    std::string DevName;
    int DevType = 0;
    std::string IPAddr;

    bool operator==(const SBroadcastDev&) const = default;
};

SBroadcastDev BroadcastDevOf(const _DEV_INFO& dev);

enum : int { BROADCAST_G711 = 0, BROADCAST_AAC = 1 };

// The broadcast choice of the process (the broadcast page's list and codec).
struct SBroadcastChoice {
    std::list<SBroadcastDev> lstBroadcast;
    int nAudioFormat = BROADCAST_G711;
};
SBroadcastChoice& BroadcastChoice();

std::string GetBroadcastInfoPath();
const char* BroadcastInfoTemplate();

// Loads the file into the choice: the list is emptied, then filled with
// every entry that names a device of g_lstDevInfo (a recorder's own record
// is never taken); the codec changes only when the root has an audio
// attribute. A missing or broken file is kept aside and replaced by the
// template (the list stays empty): -1. Else 0.
int LoadBroadcastInfo(SBroadcastChoice& choice);
// Writes the choice over the file (a broken file is kept aside first);
// -1 when nothing could be written.
int SaveBroadcastInfo(const SBroadcastChoice& choice);
