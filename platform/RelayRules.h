// The relay bridge's rules that need no window and no library: device keys,
// channel numbers, entry states, the PTZ and preset command texts, the
// served-stream addresses and the node's device-list answer. Pure functions,
// any thread.
#pragma once

#include "sdk/wz/WZ.h"

#include <list>
#include <string>
#include <vector>

struct _DEV_INFO;

// Splits "MAC:address" at the first ':'. False (outputs untouched) when the
// ':' is missing or stands first.
bool SplitDeviceKey(const std::string& strKey, std::string& strMac, std::string& strAddress);
// "MAC:address" of an entry.
std::string EntryKey(const _WZ_DEVICE_ITEM& e);
// A fixed text field of an entry as a string (up to its first NUL).
std::string EntryField(const char* p, size_t nSize);

// The channel of a platform entry: for a video server (0) or a recorder
// channel (4) the number after the last '-' of its name, else 0.
int PlatformChannelOf(const _WZ_DEVICE_ITEM& e);

// The state an entry takes when the platform reports nReceived (0 offline,
// 1 online, 2 recording, 3 recording stopped) while it is in nOld. Entries
// shown in a pane hold 2 (online) or 4 (recording).
int NextEntryState(int nOld, int nReceived);
// The state while a pane shows the entry, and after it stopped.
inline int ShownState(int nOld) { return (nOld == 3 || nOld == 4) ? 4 : 2; }
inline int UnshownState(int nOld) { return (nOld == 3 || nOld == 4) ? 3 : 1; }

// The command texts sent to a device over its command channel. An unknown
// code gives "" (nothing is sent).
std::string PtzDirectionWord(int nCode); // 1..16
std::string PtzDirectionXml(int nCode, int nPanSpeed, int nTiltSpeed);
std::string PtzAdvanceWord(int nCode); // 1..37
std::string PtzAdvanceXml(int nCode);
// "<xml>\n<cmd>GetPresetList</cmd>\n</xml>"
const char* PresetListRequestXml();

// A preset command of the platform, checked: only setpreset, callpreset and
// clearpreset with a preset number of 1..255 are taken; the text that goes
// to the device is built here, never the platform's own text.
enum class EPresetAction { None, Set, Call, Clear };
struct CPresetCommand {
    EPresetAction eAction = EPresetAction::None;
    int nPreset = 0;
};
CPresetCommand ParsePresetCommand(const std::string& strXml);
std::string PresetCommandXml(const CPresetCommand& cmd);
// A recorder channel's form: "<channelid>N</channelid>\n" + text (N =
// CurNVRChannel - 1).
std::string WrapForChannel(int nCurNvrChannel, const std::string& strXml);

// The address (or, for a NAT device, the stream name) of the stream a
// platform request opens on a device; nStream 1 main, 0 sub. The device's
// own Resolution is read, never written.
struct CRelayStreamAddr {
    bool bNat = false;
    std::string strUrl; // rtsp:// or gxl://; "" when the mode has none
    std::string strNatName;
};
CRelayStreamAddr RelayStreamAddress(const _DEV_INFO& dev, int nStream);

// One platform account as the node's answer sees it.
struct CAccountTree {
    std::string strName;
    std::string strAddress;
    const std::vector<_WZ_DEVICE_ITEM>* pItems = nullptr; // null: no list yet
};
// The node's device list: local devices (no decoders), then each account
// as a node entry with its sub-tree, depth first. Only entries that hang
// from the top level are written, and the answer counts what was written.
std::vector<_WZ_DEVICE_ITEM> BuildNodeDeviceList(const std::list<_DEV_INFO>& devs,
                                                 const std::vector<CAccountTree>& accounts,
                                                 const std::string& strLocalMac);

// Whether two entries of an account's lists stand for the same device (a
// later list keeps the state and pane of a matching entry).
bool SameListedDevice(const _WZ_DEVICE_ITEM& o, const _WZ_DEVICE_ITEM& n);
