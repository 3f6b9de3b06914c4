// Devices found by the LAN search become device records here, for the device
// page's batch add and for the first-run search alike: one kind table, one
// record layout, one wiring.
#pragma once

#include "devices/settings/SearchModelKind.h"
#include "foundation/DevInfo.h"

#include <string>
#include <vector>

class QWidget;

// The record of one search result by its kind: the result's texts and
// numbers, the group, "cif" as resolution, and the kind's fields (type,
// visit mode, transport, recorder ports, the decoders' group). Name and
// identifier are the address; the credentials are left to the caller.
_DEV_INFO MakeSearchedRecord(const _SEARCH_NET_INFO& net, ESearchKind kind, const std::string& strGroup);

// Appends the records of one found device to g_lstDevInfo and wires them as
// an added device is wired: a video server as five stream records
// ("<address>-Stream1" ...), a decoder registered without stream slots, time
// synchronisation or scheme, a camera or recorder with both. Records reach
// the default scheme when the record page made one. The caller holds
// g_csDevInfo. Returns the number of records added.
int AppendSearchedDevice(const _DEV_INFO& d, ESearchKind kind);

// The group "Decoder" is added once; true when it was missing.
bool EnsureDecoderGroup();

// True when the search result still announces the factory credentials
// (user "admin" with the default device password setting).
bool IsOnFactoryCredentials(const _SEARCH_NET_INFO& net);

// Tells the operator which devices still use the factory credentials (and
// logs it); nothing for an empty list.
void ShowFactoryCredentialDevices(QWidget* pParent, const std::vector<std::string>& vecAddrs);
