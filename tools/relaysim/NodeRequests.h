// The platform's requests to a client as its node, for the local
// recordings: record search, day search, replay of a file or of a day with
// their controls, and download. Each builds the frame that CRelaySim
// sends with SendToClients; the client's answers are recorded by the
// simulator and taken with WaitFor (or TakeAll below).
//
// sid is the platform's number for the request; the node echoes it.
#pragma once

#include "sdk/wz/WzProtocol.h"

#include <cstdint>
#include <string>
#include <vector>

class CRelaySim;

namespace relaynode {

// media and kind as the request carries them (media 3 video, 1 audio and
// video; kind = record kind + 1); flag 1 the node's local records.
wz::CFrame Search(const std::string& strKey, int nStream, int nMedia, int nKind, int nFlag, const std::string& strStart,
                  const std::string& strEnd, int64_t nMin = -1, int64_t nMax = -1, int nSid = 1, int nRequester = 7,
                  int nPage = 0);
wz::CFrame SearchDay(const std::string& strKey, int nChannel, int nYear, int nMonth, int nDay, int nSid = 1,
                     int nRequester = 7);
wz::CFrame ReplayStart(const std::string& strKey, const std::string& strPath, int nSid = 1, int nRequester = 7);
wz::CFrame DownloadStart(const std::string& strKey, const std::string& strPath, int nSid = 1, int nRequester = 7);
wz::CFrame DownloadStop(const std::string& strPath, int nSid = 1);
// op: pre, next, pause, continue, stop, module_pause, module_continue,
// seek (value: second), speed (value: speed code).
wz::CFrame ReplayControl(const std::string& strOp, int nValue, const std::string& strPath, int nSid = 1);
wz::CFrame DayReplayStart(const std::string& strKey, int nChannel, int nYear, int nMonth, int nDay, int nSecond,
                          int nSid = 1, int nRequester = 7);
wz::CFrame DayReplayControl(const std::string& strKey, int nChannel, const std::string& strOp, int nValue,
                            int nSid = 1);

// Takes every recorded frame of that verb now waiting (in arrival order).
std::vector<wz::CFrame> TakeAll(CRelaySim& sim, const std::string& strVerb);

} // namespace relaynode
