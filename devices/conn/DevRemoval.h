// Removing device records: the one teardown that every removal path runs,
// so no pane, slot, scheme entry, map placement or TV-wall source is left
// pointing at a record that is gone.
#pragma once

#include "foundation/DevInfo.h"

#include <list>
#include <string>

// The one teardown of a device record: every removal path (the device
// page, the device list's group delete, a recorder's shrinking channel
// count, CDevStatus::RemoveDeviceById) runs it.
//
// Removes the record at it from g_lstDevInfo with everything that refers to
// it: the panes that show it are stopped, its connections in the media
// controls and its stream slots are released (DevConn().DisconnectDevice),
// its maintenance row, map placement and TV-wall sources
// go, and its entries leave every record scheme. The caller holds
// g_csDevInfo, has asked the operator, and afterwards saves DevInfo.xml
// (and RecInfo.xml when *pbSchemesChanged was set) and rebuilds the trees.
// Returns the iterator after the erased record. UI thread.
std::list<_DEV_INFO>::iterator RemoveDeviceRecord(std::list<_DEV_INFO>::iterator it, bool* pbSchemesChanged);

// Removes the scheme entries of one record (matched by DevId and DevName);
// the caller holds g_csDevInfo. True when a scheme changed.
bool RemoveDeviceFromSchemes(const std::string& strDevId, const std::string& strDevName);

// Gives the scheme entries of a record its new name; the caller holds
// g_csDevInfo. True when a scheme changed.
bool RenameDeviceInSchemes(const std::string& strDevId, const std::string& strOldName,
                           const std::string& strNewName);
