// The texts the record search page exchanges with device cards, recorders
// and the relay platform, and the rules for the files it copies home. No
// UI and no sockets: the page (CSearchRecDlg) sends and receives, these
// build and read.
#pragma once

#include "playback/LocalRecSearch.h"
#include "sdk/wz/WZ.h"

#include <cstdint>
#include <string>
#include <vector>

// The by-file form as a device card request carries it.
struct CCardQuery {
    int nRecType = 0; // 0 all, 1 schedule, 2 alarm, 3 motion
    std::string strStart; // "%Y%m%d %H:%M:%S"
    std::string strEnd;
    int nMedia = 0; // 0 video, 1 audio and video, 2 picture
    int nStream = 0; // 0 all, 1..4 the stream index
    int64_t nMinSize = -1; // bytes, -1 no limit
    int64_t nMaxSize = -1;
    int nPage = 0; // from 0
};

// The body of the card search request (SYSTEM_CONTROL_MESSAGE 1021). The
// sizes are numbers, never the operator's text.
std::string BuildCardSearchBody(const CCardQuery& q);
// The body of the recorder day query (NVR_REPLAY_MESSAGE 3001).
std::string BuildNvrDayBody(int nChannel, int nYear, int nMonth, int nDay);

// A card answer. False when the text is not XML with a root element.
// bResponse: the root is RESPONSE_PARAM; nFileCount its FileCount (0 when
// it is missing, not a whole number, negative or beyond 1,000,000); files
// in order, each (path, length) once; an entry whose path does not fit
// (over 1023 characters) or whose length is not a whole number is left out.
struct CCardAnswer {
    bool bResponse = false;
    int nFileCount = 0;
    std::vector<_REC_FILE_INFO> files;
};
bool ParseCardAnswer(const std::string& strText, CCardAnswer* pOut);

// A recorder day answer. False when the text is not XML with a root. The
// map is at most 1440 characters (a longer one is refused: false).
struct CNvrDayAnswer {
    bool bResponse = false;
    int nChannel = 0;
    std::string strMap;
};
bool ParseNvrDayAnswer(const std::string& strText, CNvrDayAnswer* pOut);

// The packed file list of the relay library: "path?length|" per file.
// PackRecFileList refuses (false) an entry whose path holds '?' or '|'.
bool PackRecFileList(const std::vector<_REC_FILE_INFO>& files, std::string* pOut);
std::vector<_REC_FILE_INFO> ParseRecFileList(const char* pszText);

// Where a device-card file lands: the text after the last '/' of a path
// that begins with '/'. Refused ("" returned) when the path does not begin
// with '/', has a ".." part, a '\' or a control character, or the name is
// empty, "." or "..".
std::string CardFileBaseName(const std::string& strRemote);
// The target for a new download of strName into strDir (ending in '/'):
// strDir + strName, or "NAME (n).EXT" for the first n from 1 where neither
// the name nor its ".part" / ".tmp" companion exists. "" when strName is no
// single component or the result would leave strDir.
std::string UniqueDownloadTarget(const std::string& strDir, const std::string& strName);

// The progress text of a running card download: percent of "start" in
// "filesize" (0 when the total is 0 or missing, at most 100). False when
// the text is not XML.
bool ParseDownloadProgress(const std::string& strText, int* pPercent);

// Recorder replays run in ten-minute blocks: a frame time in milliseconds
// of the day becomes the position in its block (ms) and the block's first
// second of the day.
void RecorderFrameBlock(int64_t nFrameMs, int64_t* pPosMs, int* pBlockStart);
// "YYYYMMDDHHMMSS" of a day and a second of it.
std::string DaySecondText(int nYear, int nMonth, int nDay, int nSecond);
// The relay platform's speed level for a pane toolbar command: faster
// (4) by 2..32 gives 2..6, slower (8) by 2..32 gives 7..11, any other
// factor 1; command 12 gives 0.
int PlatformSpeedLevel(int nCommand, int nValue);
// A media parameter block from a device: standard base64 that decodes to
// exactly nBytes bytes. False for anything else.
bool IsParamBlockText(const std::string& strBase64, size_t nBytes);

// A platform channel entry's device key ("MAC:address") and channel number
// (the number at the end of the name for an entry of type 0, else 0).
std::string PltEntryKey(const _WZ_DEVICE_ITEM& e);
int PltEntryChannel(const _WZ_DEVICE_ITEM& e);
// The name a platform file lands under: the reported path's last component
// (after the last '/' or '\\') without its extension, plus ".avi". "" when
// that is no single safe component.
std::string PlatformFileTargetName(const std::string& strRemote);
// A date as the relay library takes a day (days since 1899-12-30).
double RelayDayValue(int nYear, int nMonth, int nDay);
