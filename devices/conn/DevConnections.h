// The device connections shared by start-up wiring, the main window's
// status handlers and the paths that add or remove devices: registration
// with the auxiliary control, the two stream slots of a record, the cloud
// login stream, and their release.
//
// UI thread unless said otherwise. Functions that take a record from
// g_lstDevInfo expect the caller to hold g_csDevInfo while it changes it.
#pragma once

#include "foundation/DevInfo.h"

#include <list>
#include <string>

class CTravikCtrl;
class CTravikEvents;
class CSelvaneCtrl;

// The shared media controls (made at start-up by the tree, null before).
extern CTravikCtrl* g_pTravikCtrl;
extern CTravikEvents* g_pTravikEvents;
extern CSelvaneCtrl* g_pSelvaneCtrl;

// True when a text may go into a peer-to-peer login address: letters,
// digits and ".-_:,;" only, so it cannot add options (CR/LF), a user ('@'),
// a path ('/') or a server list ('#') of its own.
bool IsSafeP2pField(const std::string& strText);
// The cloud "onlylogin" address of an IP camera or a recorder's own record;
// empty for other records or when a field is unsafe (logged).
std::string MakeP2pLoginUrl(const _DEV_INFO& dev);

// Registers the record with the auxiliary control (AddNatDevice for NAT
// access, else AddDevice), logs it and, with bTimeSync, turns on its time
// synchronisation. Returns the TravikId, also stored in the record.
long RegisterDevice(_DEV_INFO& dev, bool bTimeSync);
// Gives the record two new stream slots advised on g_pSelvaneCtrl.
void CreateStreamSlots(_DEV_INFO& dev);
// Stops everything the record's slots carry (records, streams, players,
// poll threads), unadvises and deletes them; the record's stream ids go to
// 0. Safe on a record without slots.
void ReleaseStreamSlots(_DEV_INFO& dev);

// The cloud host of a device: the text after the first '.' of its domain
// text, or the whole text without a '.'.
std::string CloudHostOf(const std::string& strDomain);
// Applies one cloud reply to a pending copy and to the pending channel
// copies of a recorder. The largest channel count taken from a reply.
constexpr int MAX_CLOUD_CHANNELS = 256;
constexpr int CLOUD_ERR_DEVICE = -8378952; // 0xFF8025B8: the device is unknown or refused
// False when the reply does not parse (nothing changes).
bool ApplyCloudDevStatus(const std::string& strReply, _DEV_INFO& dev, std::list<_DEV_INFO>& lstPending);
