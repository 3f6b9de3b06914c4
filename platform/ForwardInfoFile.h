// Config/ForwardInfo.xml: the forwarding service's settings (address,
// port, forwarded videos, users, and whether it ran at the last save).
//
// <Forwarded><Forward IPAddr=".." Port=".." ChannelCount=".." UserCount=".."
// Running="0|1"/></Forwarded>; the first child element of the root is read,
// whatever its name. Saves are atomic; a broken file is kept as .bad before
// the template (its text alone) replaces it.
#pragma once

#include <string>

struct CForwardInfo {
    std::string strAddress;
    std::string strPort;
    std::string strChannels;
    std::string strUsers;
    int nRunning = 0;
};

std::string ForwardInfoPath();

// The start-up read. False when the file was missing or broken: the
// template has then been written (a broken file kept as .bad first) and
// nothing is to start. Present attributes replace those of *pInfo.
bool LoadForwardInfo(CForwardInfo* pInfo);
// Writes the one Forward element. A missing file is created; a file that
// exists but does not load is left as it is (false, logged).
bool SaveForwardInfo(const CForwardInfo& info);
