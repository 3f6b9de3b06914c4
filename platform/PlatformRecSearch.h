// The platform's record searches of this client's devices (the node side):
// the local search over the record folders, the device's own (front-end)
// search, the answer text of a local search, and the path rule that every
// replay and download request of the platform passes.
//
// No window: the functions run on the UI thread (the request handlers) and
// on the replay workers; the schemes are read under g_csDevInfo.
#pragma once

#include "playback/LocalRecSearch.h"
#include "sdk/wz/WZ.h"

#include <cstdint>
#include <string>
#include <vector>

// Local search: the files of the device at strAddress in [tStart, tEnd].
// nStream 0 any, 1 main, 2 sub; nMedia 0 video only, 1 audio and video,
// 2 any; nTrigger 0 all, 1 "Schedule", 2 "IO", 3 "Motion"; sizes -1 no
// limit. Every scheme that records the device is searched, each day folder
// and each file once, and the times compare as whole date-times. Returns 0.
int SearchLocalRecords(const std::string& strAddress, int nStream, int nMedia, int nTrigger, const CRecTime& tStart,
                       const CRecTime& tEnd, int64_t nMinSize, int64_t nMaxSize, std::vector<_REC_FILE_INFO>* pOut);

// Front-end search: hands the 1021 request to the command channel of the
// first device record at strAddress that has one. True when it was sent.
// *pTravikId (when given) gets the channel's device id.
bool SearchFrontEndRecords(const std::string& strAddress, int nStreamIndex, int nMedia, int nRecordMode,
                           const CRecTime& tStart, const CRecTime& tEnd, int64_t nMinSize, int64_t nMaxSize,
                           int nPage, long* pTravikId = nullptr);

// A search request's time text as the platform writes it: "YYYY-MM-DD
// HH:MM:SS" (also with '/' between the date's parts, and without seconds
// or time). False for anything else, a date that does not exist or a year
// before 1900.
bool ParseRelayTime(const char* pszText, size_t nSize, CRecTime* pOut);

// The converted search request.
struct CPlatformSearch {
    std::string strMac;
    std::string strAddress;
    int nStream = 0; // 0 any, 1 main, 2 sub
    int nMedia = 0; // 0 video, 1 audio and video, 2 pictures / any
    int nRecordKind = 0; // 0 any, 1 schedule, 2 alarm input, 3 motion
    int64_t nMinSize = -1;
    int64_t nMaxSize = -1;
    CRecTime tStart;
    CRecTime tEnd;
};
// False when the key has no ':' or a time does not parse.
bool ConvertSearchRequest(const _WZ_REPLAY_SEARCH_REQ& req, CPlatformSearch* pOut);

// The answer text of a local search: "path?length|" per file. False (no
// answer text: the platform gets result 1) when there is no file, when the
// text would reach LOCAL_ANSWER_LIMIT bytes, or when a path holds '?' or
// '|'.
constexpr size_t LOCAL_ANSWER_LIMIT = 2096128;
bool BuildLocalAnswer(const std::vector<_REC_FILE_INFO>& files, std::string* pOut);

// The path rule of replay and download requests: the key names this
// workstation (its MAC before the first ':'), the path field is
// NUL-terminated within its 260 bytes, and the path, with links followed,
// is a regular ".avi" file under "<storage path>/Record/" of a record
// scheme. *pResolved gets the resolved path to open; *pWhy (for the log)
// the reason of a refusal.
bool CheckPlatformRecPath(const _WZ_REPLAY_HEAD& head, const char (&szPath)[WZ_PATH_LEN],
                          const std::string& strLocalMac, std::string* pResolved, std::string* pWhy);

// A fixed text field up to its first NUL (the whole field when none).
std::string FixedText(const char* p, size_t nSize);
