// The platform devices shown at the last close and their file
// Config/RemoteDevInfo.xml, which the main window reads five seconds after
// start to invite them again.
//
// Layout: a "gb2312" document whose root DevList holds one empty element
// RemodeDev (the Windows client's spelling) per device, with the attributes
// ParentIp, ParentPort, MyIp, Mac and DevName. Every child of the root is
// read as a device, whatever its name.
#pragma once

#include <string>
#include <vector>

// One platform device: the account's server and the device entry.
struct SRemoteDevInfo {
    std::string ParentIp;   // the account's address
    int ParentPort = 0;     // the account's port
    std::string MyIp;       // the entry's address
    std::string Mac;        // the entry's MAC text
    std::string DevName;    // the entry's name

    bool operator==(const SRemoteDevInfo&) const = default;
};

// GetModuleDir() + "Config/RemoteDevInfo.xml".
std::string GetRemoteDevInfoPath();
// The file's template: a declaration and an empty DevList root.
const char* RemoteDevInfoTemplate();

// Reads every child element of the root into lst (emptied first). A text
// attribute that is missing reads "0" and is cut to 259 bytes; a missing or
// unreadable ParentPort reads 0. A missing file is written from the
// template; a broken one is kept as .bad first; a file that cannot be read
// is left alone. False in those three cases; lst is then empty.
bool LoadRemoteDevInfo(std::vector<SRemoteDevInfo>& lst);

// Writes the devices of lst into the file, replacing the children of the
// root; a broken file is kept as .bad first. The save is atomic. False,
// with the reason logged, when nothing could be written (the old file is
// then untouched).
bool SaveRemoteDevInfo(const std::vector<SRemoteDevInfo>& lst);
