// The WZ relay library: joins the client to a video platform.
//
// Two roles share one library instance (WZ_Init .. WZ_Release):
//  - client of platform servers: WZ_Login opens an account session; device
//    lists, invited live video, presets, record search, replay and download
//    are asked for with the WZ_Invite* calls and arrive later as messages or
//    through the data callbacks;
//  - node: the platform (over an account session) and cascaded clients (over
//    the forwarding server started by WZ_StartWZ) ask this client for its
//    device list, live video, PTZ, search, replay and download; the requests
//    arrive as messages carrying a session number, and the WZ_Rsp*/WZ_Report*
//    calls answer them.
//
// Messages: the library posts WM_WZ_* (WM_USER + 8000 .. 8064) to the window
// given to WZ_SetMsgWnd through compat's PostToWindow. wParam carries a record
// (or text) allocated by the library, lParam a session number, login id or
// state. The handler releases the record with WZ_Delete(record, 1), an inner
// array or list first with WZ_Delete(inner, 2). A record whose message is
// never handled (the window is gone, the event is dropped) is released by the
// event itself, so nothing leaks and nothing is freed twice.
//
// Callbacks run on the library's own threads. They must only copy data and
// post. Unregistering a data callback (or closing its stream) returns only
// after a call in progress has finished.
//
// Texts in records and calls are UTF-8 and NUL-terminated; fixed fields are
// cut at a character boundary. Records keep the layouts (offsets, sizes) the
// client reads them by; every one is checked at compile time below.
//
// The wire protocol towards the platform is ours and is described in
// sdk/wz/README.md.
#pragma once

#include <cstddef>
#include <cstdint>

class QObject;

// ---------------------------------------------------------------- messages
constexpr unsigned WZ_MSG_BASE = 0x0400 + 8000; // WM_USER + 8000
constexpr unsigned WM_WZ_ACCOUNT_LOST = WZ_MSG_BASE + 0;
constexpr unsigned WM_WZ_CHECK_CASCADE = WZ_MSG_BASE + 2;
constexpr unsigned WM_WZ_GET_DEVICE_LIST = WZ_MSG_BASE + 4;
constexpr unsigned WM_WZ_DEVICE_LIST = WZ_MSG_BASE + 6;
constexpr unsigned WM_WZ_DEVICE_STATE = WZ_MSG_BASE + 8;
constexpr unsigned WM_WZ_ALARM = WZ_MSG_BASE + 10;
constexpr unsigned WM_WZ_REFRESH_DEVICE_LIST = WZ_MSG_BASE + 11;
constexpr unsigned WM_WZ_VIDEO_REQUEST = WZ_MSG_BASE + 14;
constexpr unsigned WM_WZ_OPEN_VIDEO = WZ_MSG_BASE + 16;
constexpr unsigned WM_WZ_CLOSE_VIDEO = WZ_MSG_BASE + 18;
constexpr unsigned WM_WZ_REPLAY_SEARCH = WZ_MSG_BASE + 20;
constexpr unsigned WM_WZ_REPLAY_SEARCH_RESULT = WZ_MSG_BASE + 22;
constexpr unsigned WM_WZ_REPLAY_START = WZ_MSG_BASE + 24;
constexpr unsigned WM_WZ_REPLAY_START_RESULT = WZ_MSG_BASE + 25;
constexpr unsigned WM_WZ_REPLAY_CONTROL = WZ_MSG_BASE + 26;
constexpr unsigned WM_WZ_REPLAY_SEEK = WZ_MSG_BASE + 27;
constexpr unsigned WM_WZ_REPLAY_SPEED = WZ_MSG_BASE + 28;
constexpr unsigned WM_WZ_REPLAY_STOPPED = WZ_MSG_BASE + 29;
constexpr unsigned WM_WZ_DLOAD_START = WZ_MSG_BASE + 30;
constexpr unsigned WM_WZ_DLOAD_START_RESULT = WZ_MSG_BASE + 32;
constexpr unsigned WM_WZ_DLOAD_STOP = WZ_MSG_BASE + 34;
constexpr unsigned WM_WZ_DLOAD_STOPPED = WZ_MSG_BASE + 35;
constexpr unsigned WM_WZ_PTZ_DIRECTION = WZ_MSG_BASE + 42;
constexpr unsigned WM_WZ_GET_PRESETS = WZ_MSG_BASE + 44;
constexpr unsigned WM_WZ_PRESET_LIST = WZ_MSG_BASE + 45;
constexpr unsigned WM_WZ_PRESET_COMMAND = WZ_MSG_BASE + 46;
constexpr unsigned WM_WZ_PTZ_ADVANCE = WZ_MSG_BASE + 48;
constexpr unsigned WM_WZ_REPLAY_SEARCH_BY_DATE = WZ_MSG_BASE + 50;
constexpr unsigned WM_WZ_REPLAY_SEARCH_BY_DATE_RESULT = WZ_MSG_BASE + 52;
constexpr unsigned WM_WZ_REPLAY_START_BY_DATE = WZ_MSG_BASE + 54;
constexpr unsigned WM_WZ_REPLAY_CONTROL_BY_DATE = WZ_MSG_BASE + 58;
constexpr unsigned WM_WZ_REPLAY_SEEK_BY_DATE = WZ_MSG_BASE + 60;
constexpr unsigned WM_WZ_REPLAY_SPEED_BY_DATE = WZ_MSG_BASE + 62;
constexpr unsigned WM_WZ_REPLAY_STOPPED_BY_DATE = WZ_MSG_BASE + 64;

// ----------------------------------------------------------------- records
constexpr size_t WZ_KEY_LEN = 40; // "MAC:address", NUL included
constexpr size_t WZ_PATH_LEN = 260;
constexpr size_t WZ_VIDEO_PARAM_LEN = 536; // the stream slot's _VIDEO_PARAM
constexpr size_t WZ_AUDIO_PARAM_LEN = 276; // the stream slot's _AUDIO_PARAM
constexpr size_t WZ_PRESET_TEXT_LEN = 10240;
constexpr size_t WZ_MINUTES_PER_DAY = 1440;

// One entry of a device list (360 bytes).
struct _WZ_DEVICE_ITEM {
    int nType; // DevType (0 video server, 1 camera, 4 recorder channel); 3 node
    char szAddress[33];
    char szName[256];
    char szSN[33];
    char szMac[18]; // MAC text of the node that owns the device
    int nParent; // node id of the parent, 0 top level
    int nNodeId;
    int nState; // 0 offline, 1 online, 3 online and recording
    int nMain; // 1 offered on the main stream, 0 on the sub stream
};

// WM_WZ_DEVICE_LIST: the array is released with WZ_Delete(pItems, 2).
struct _WZ_DEVICE_LIST {
    _WZ_DEVICE_ITEM* pItems;
    int nCount;
};

// The head every keyed record starts with (48 bytes); the replay head of a
// platform replay is exactly this.
struct _WZ_REPLAY_HEAD {
    char szKey[WZ_KEY_LEN];
    int nStream; // 1 main, 0 sub
    int nChannel;
};
using _WZ_DEVICE_STATE = _WZ_REPLAY_HEAD; // WM_WZ_DEVICE_STATE; lParam = state

// WM_WZ_VIDEO_REQUEST, WM_WZ_CLOSE_VIDEO.
struct _WZ_VIDEO_REQ {
    _WZ_REPLAY_HEAD head;
    int nRequester;
};

// WM_WZ_OPEN_VIDEO: the invited stream is ready.
struct _WZ_OPEN_VIDEO {
    _WZ_REPLAY_HEAD head;
    unsigned char audio[WZ_AUDIO_PARAM_LEN]; // text at its start
    unsigned char video[WZ_VIDEO_PARAM_LEN]; // text at its start
};

// WM_WZ_PTZ_DIRECTION.
struct _WZ_PTZ_REQ {
    _WZ_REPLAY_HEAD head;
    int nPanSpeed;
    int nTiltSpeed;
    int nCommand; // 1..16
};

// WM_WZ_GET_PRESETS, WM_WZ_PRESET_COMMAND, WM_WZ_PRESET_LIST.
struct _WZ_PRESET_REQ {
    _WZ_REPLAY_HEAD head;
    char szText[WZ_PRESET_TEXT_LEN];
};

// WM_WZ_PTZ_ADVANCE.
struct _WZ_PTZ_ADVANCE_REQ {
    _WZ_REPLAY_HEAD head;
    int nCommand; // 1..37
};

// WM_WZ_REPLAY_SEARCH (144 bytes).
struct _WZ_REPLAY_SEARCH_REQ {
    _WZ_REPLAY_HEAD head; // stream: 2 means all
    int nMedia; // 3 video, 1 audio and video, other pictures
    int nRecordKind; // record kind + 1
    int nSource; // 1 local records, other the device's own
    int nPage;
    int64_t nMinSize;
    int64_t nMaxSize;
    char szStart[30];
    char szEnd[30];
    int nRequester;
};

// WM_WZ_REPLAY_SEARCH_RESULT: the list text is released with
// WZ_Delete(pszList, 2). Each file is "path?length|".
struct _WZ_REPLAY_SEARCH_RESULT {
    _WZ_REPLAY_HEAD head;
    int nResult; // 0 found
    int nFileCount;
    char* pszList;
};

// WM_WZ_REPLAY_SEARCH_BY_DATE (the request up to the day, then the start
// second) and WM_WZ_REPLAY_START_BY_DATE (68 bytes).
struct _WZ_REPLAY_BYDATE_REQ {
    _WZ_REPLAY_HEAD head;
    int nRequester;
    int nYear;
    int nMonth;
    int nDay;
    int nStartSecond;
};

// WM_WZ_REPLAY_SEARCH_BY_DATE_RESULT: the minute map ('A' schedule, 'B'
// alarm, other none) is released with WZ_Delete(pMap, 2).
struct _WZ_RECORD_DAY {
    char szKey[WZ_KEY_LEN];
    int nChannel;
    int nYear;
    int nMonth;
    int nDay;
    char* pMap; // 1440 bytes
};

// WM_WZ_REPLAY_START, WM_WZ_DLOAD_START (316 bytes).
struct _WZ_REPLAY_REQ {
    _WZ_REPLAY_HEAD head;
    char szPath[WZ_PATH_LEN];
    int nReserved;
    int nRequester;
};

// WM_WZ_REPLAY_CONTROL, WM_WZ_REPLAY_SEEK, WM_WZ_REPLAY_SPEED, WM_WZ_DLOAD_STOP.
struct _WZ_REPLAY_CONTROL {
    _WZ_REPLAY_HEAD head;
    int nValue; // speed code, control code or second
    char szPath[WZ_PATH_LEN];
};

// WM_WZ_REPLAY_CONTROL_BY_DATE, ..._SEEK_BY_DATE, ..._SPEED_BY_DATE.
struct _WZ_REPLAY_CONTROL_BY_DATE {
    _WZ_REPLAY_HEAD head;
    int nValue; // speed code, control code or second of the day
};

// WM_WZ_REPLAY_START_RESULT; lParam = the replay id.
struct _WZ_REPLAY_START_RESULT {
    _WZ_REPLAY_HEAD head;
    unsigned char audio[WZ_AUDIO_PARAM_LEN];
    unsigned char video[WZ_VIDEO_PARAM_LEN];
    int nResult; // 0 started
    int nTotalSeconds;
    char szPath[WZ_PATH_LEN];
};

// WM_WZ_REPLAY_STOPPED, WM_WZ_DLOAD_START_RESULT, WM_WZ_DLOAD_STOPPED.
struct _WZ_FILE_NOTICE {
    _WZ_REPLAY_HEAD head;
    char szPath[WZ_PATH_LEN];
    int nResult;
    int64_t nFileLength;
};
using _WZ_REPLAY_STOPPED = _WZ_FILE_NOTICE;
using _WZ_DLOAD_STOPPED = _WZ_FILE_NOTICE;
using _WZ_REPLAY_STOPPED_BY_DATE = _WZ_REPLAY_HEAD;

// The frame record of live and replay frames (24 bytes). Live frames carry
// the stream's 16-byte frame header in the first 16 bytes.
struct _WZ_REPLAY_FRAME_INFO {
    int nKeyFrame; // 1 key frame; audio frames always 1
    int nReserved;
    double dTime; // milliseconds
    int nSequence; // from 1
    int nReserved2;
};

// WM_WZ_ALARM's lParam: the client's alarm record layout (168 bytes).
struct _WZ_ALARM_INFO {
    int nYear;
    int nMonth;
    int nDay;
    int nWeekday;
    int nHour;
    int nMinute;
    int nSecond;
    int nType;
    int nValue;
    int nReserved;
    char szInfo[128];
};

static_assert(sizeof(_WZ_DEVICE_ITEM) == 360);
static_assert(offsetof(_WZ_DEVICE_ITEM, szMac) == 326 && offsetof(_WZ_DEVICE_ITEM, nParent) == 344 &&
              offsetof(_WZ_DEVICE_ITEM, nMain) == 356);
static_assert(offsetof(_WZ_DEVICE_LIST, nCount) == 8);
static_assert(sizeof(_WZ_REPLAY_HEAD) == 48 && offsetof(_WZ_REPLAY_HEAD, nChannel) == 44);
static_assert(sizeof(_WZ_VIDEO_REQ) == 52);
static_assert(sizeof(_WZ_OPEN_VIDEO) == 860 && offsetof(_WZ_OPEN_VIDEO, video) == 324);
static_assert(offsetof(_WZ_PTZ_REQ, nCommand) == 56);
static_assert(offsetof(_WZ_PRESET_REQ, szText) == 48);
static_assert(offsetof(_WZ_PTZ_ADVANCE_REQ, nCommand) == 48);
static_assert(sizeof(_WZ_REPLAY_SEARCH_REQ) == 144 && offsetof(_WZ_REPLAY_SEARCH_REQ, nMinSize) == 64 &&
              offsetof(_WZ_REPLAY_SEARCH_REQ, szStart) == 80 && offsetof(_WZ_REPLAY_SEARCH_REQ, szEnd) == 110 &&
              offsetof(_WZ_REPLAY_SEARCH_REQ, nRequester) == 140);
static_assert(offsetof(_WZ_REPLAY_SEARCH_RESULT, pszList) == 56);
static_assert(sizeof(_WZ_REPLAY_BYDATE_REQ) == 68 && offsetof(_WZ_REPLAY_BYDATE_REQ, nStartSecond) == 64);
static_assert(offsetof(_WZ_RECORD_DAY, pMap) == 56);
static_assert(sizeof(_WZ_REPLAY_REQ) == 316 && offsetof(_WZ_REPLAY_REQ, nRequester) == 312);
static_assert(offsetof(_WZ_REPLAY_CONTROL, szPath) == 52);
static_assert(offsetof(_WZ_REPLAY_START_RESULT, nResult) == 860 &&
              offsetof(_WZ_REPLAY_START_RESULT, nTotalSeconds) == 864 &&
              offsetof(_WZ_REPLAY_START_RESULT, szPath) == 868);
static_assert(offsetof(_WZ_FILE_NOTICE, szPath) == 48);
static_assert(sizeof(_WZ_REPLAY_FRAME_INFO) == 24 && offsetof(_WZ_REPLAY_FRAME_INFO, dTime) == 8 &&
              offsetof(_WZ_REPLAY_FRAME_INFO, nSequence) == 16);
static_assert(sizeof(_WZ_ALARM_INFO) == 168);

// A calendar time (the Windows SYSTEMTIME layout).
struct WZ_SYSTEMTIME {
    uint16_t wYear, wMonth, wDayOfWeek, wDay, wHour, wMinute, wSecond, wMilliseconds;
};

// ---------------------------------------------------------------- callbacks
// The three leading values name the stream (login id, key, channel); the
// client ignores them.
using WZ_GETUSERID_CB = int (*)(const char* pszKey, int nReserved1, int nReserved2, void* pUser);
using WZ_REALDATA_CB = int (*)(int nLoginId, const char* pszKey, int nChannel, int nKind, const unsigned char* pData,
                               int nLen, const _WZ_REPLAY_FRAME_INFO* pInfo, void* pUser);
using WZ_REALREPLAY_CB = int (*)(int nReplayId, const char* pszKey, int nStream, int nChannel, int nKind,
                                 const unsigned char* pData, int nLen, const _WZ_REPLAY_FRAME_INFO* pInfo,
                                 const char* pszPath, void* pUser);
using WZ_DOWNLOAD_CB = int (*)(int nLoginId, const char* pszKey, int nStream, int nChannel, int nFlag,
                               const unsigned char* pData, int nLen, int64_t nOffset, int64_t nTotal,
                               const char* pszPath, void* pUser);
using WZ_REPLAYBYDATE_CB = int (*)(int nLoginId, const char* pszKey, int nValue, int nChannel, int nKind,
                                   const unsigned char* pData, int nLen, const _WZ_REPLAY_FRAME_INFO* pInfo,
                                   const unsigned char* pVideo, const unsigned char* pAudio, int nParamFlag,
                                   int nTotalSeconds, int nStartSecond, void* pUser);

// ------------------------------------------------------------ library life
int WZ_Init();
void WZ_Release(); // logs out, stops the server, joins every thread
void WZ_SetMsgWnd(QObject* pWnd);
void WZ_SetGetUserIdCallback(WZ_GETUSERID_CB pfn, void* pUser);
void WZ_SetRealReplayCallback(WZ_REALREPLAY_CB pfn, void* pUser);
void WZ_SetDownloadRealDataCallback(WZ_DOWNLOAD_CB pfn, void* pUser);
void WZ_SetReplayByDateCallback(WZ_REPLAYBYDATE_CB pfn, void* pUser);

// Releases a record the library posted: nKind 1 a record, 2 an inner array,
// list or map. Unknown pointers (and second releases) are refused with -1.
int WZ_Delete(void* p, int nKind);

// The answer to WM_WZ_CHECK_CASCADE: its handler gives its verdict here
// (0 accept, 1 refuse) with the wParam it received. A request nobody answers
// within a few seconds is refused.
void WZ_AnswerCheckCascade(const char* pszUser, int nVerdict);

// ---------------------------------------------------- client of a platform
// host: dotted IPv4 text; password: the 32-digit upper-case MD5 text.
// Returns the login id, 0 on failure. Blocks up to a few seconds.
int WZ_Login(const char* pszHost, int nPort, const char* pszUser, const char* pszPassword);
// WZ_Login that a stopping caller can break off: pfnCancelled(pUser) is
// asked every tenth of a second while the login waits (connection, answer),
// and a nonzero answer ends the login at once with 0. The answer must be in
// whole within the login's time however the platform trickles it.
int WZ_LoginEx(const char* pszHost, int nPort, const char* pszUser, const char* pszPassword,
               int (*pfnCancelled)(void* pUser), void* pUser);
int WZ_LoginOut(int nLoginId);
int WZ_IsInnerIp(int nLoginId);
int WZ_InviteDeviceList(int nLoginId); // 1 when sent
int WZ_InviteDeviceVideo(int nLoginId, const char* pszKey, int nStream, int nChannel);
int WZ_InviteCloseDeviceVideo(int nLoginId, const char* pszKey, int nStream, int nChannel);
// Frames of (key, stream, channel) go to pfn until the stream is closed or
// pfn is null; returns after a call in progress for that stream finished.
int WZ_SetRealDataCallback(WZ_REALDATA_CB pfn, const char* pszKey, int nStream, int nChannel, void* pUser);
int WZ_SetPtzDirection(int nLoginId, const char* pszKey, int nStream, int nChannel, int nDirection, int nSpeed1,
                       int nSpeed2);
int WZ_SetPtzAdvance(int nLoginId, const char* pszKey, int nStream, int nChannel, int nCommand);
int WZ_InvitePreset(int nLoginId, const char* pszKey, int nStream, int nChannel);
int WZ_SetPtzPreset(int nLoginId, const char* pszKey, int nStream, int nChannel, int nAction, const char* pszText);
int WZ_InviteReplaySearch(int nLoginId, const char* pszKey, int nStream, int nChannel, int nMedia, int nRecordType,
                          int nFlag, int nPage, const WZ_SYSTEMTIME* pStart, const WZ_SYSTEMTIME* pEnd,
                          int64_t nMinSize, int64_t nMaxSize);
int WZ_InviteReplaySearchByDate(int nLoginId, const char* pszKey, int nChannel, const WZ_SYSTEMTIME* pDay);
int WZ_InviteReplayStart(int nLoginId, const char* pszKey, int nStream, int nChannel, int nFlag, const char* pszPath);
// File replay controls: R the replay id of the start answer, H its head.
int WZ_InviteReplaySpeed(int nReplayId, const _WZ_REPLAY_HEAD* pHead, int nStream, int nChannel, int nLevel,
                         const char* pszPath);
int WZ_InviteReplaySeek(int nReplayId, const _WZ_REPLAY_HEAD* pHead, int nStream, int nChannel, int nSeconds,
                        const char* pszPath);
int WZ_InvitePeplayContinue(int nReplayId, const _WZ_REPLAY_HEAD* pHead, int nStream, int nChannel,
                            const char* pszPath);
int WZ_InviteReplayPause(int nReplayId, const _WZ_REPLAY_HEAD* pHead, int nStream, int nChannel, const char* pszPath);
int WZ_InviteReplayStop(int nReplayId, const _WZ_REPLAY_HEAD* pHead, int nStream, int nChannel, const char* pszPath);
int WZ_InviteModuleReplayPause(int nReplayId, const _WZ_REPLAY_HEAD* pHead, int nStream, int nChannel,
                               const char* pszPath);
int WZ_InviteModulePeplayContinue(int nReplayId, const _WZ_REPLAY_HEAD* pHead, int nStream, int nChannel,
                                  const char* pszPath);
int WZ_InviteReplayPre(int nReplayId, const _WZ_REPLAY_HEAD* pHead, int nStream, int nChannel, const char* pszPath);
int WZ_InviteReplayNext(int nReplayId, const _WZ_REPLAY_HEAD* pHead, int nStream, int nChannel, const char* pszPath);
// Day replay: the day is a date value (days since 1899-12-30, the class
// library's date type) at 00:00:00.
int WZ_InviteReplayStartByDate(int nLoginId, const char* pszKey, int nChannel, double dDay, int nSecond);
int WZ_InviteReplaySpeedByDate(int nLoginId, const char* pszKey, int nChannel, int nLevel);
int WZ_InviteReplaySeekByDate(int nLoginId, const char* pszKey, int nChannel, int nSecond);
int WZ_InvitePeplayContinueByDate(int nLoginId, const char* pszKey, int nChannel);
int WZ_InviteReplayPauseByDate(int nLoginId, const char* pszKey, int nChannel);
int WZ_InviteReplayStopByDate(int nLoginId, const char* pszKey, int nChannel);
int WZ_InviteModuleReplayByDatePause(int nLoginId, const char* pszKey, int nChannel);
int WZ_InviteModulePeplayByDateContinue(int nLoginId, const char* pszKey, int nChannel);
int WZ_InviteReplayPreByDate(int nLoginId, const char* pszKey, int nChannel);
int WZ_InviteReplayNextByDate(int nLoginId, const char* pszKey, int nChannel);
int WZ_InviteDloadStart(int nLoginId, const char* pszKey, int nStream, int nChannel, int nFlag, const char* pszPath);
int WZ_InviteDloadStop(int nLoginId, const char* pszKey, int nStream, int nChannel, const char* pszPath);

// ------------------------------------------------------------- node role
// Reports go to every platform session (account sessions and cascaded
// clients that passed the check).
int WZ_ReportDeviceState(const char* pszKey, int nChannel, int nState);
int WZ_NotifyUpdateDeviceList();
int WZ_ReportAlarmInfo(const char* pszKey, int nChannel, const _WZ_ALARM_INFO* pAlarm);
int WZ_RspDeviceList(int nResult, int nSession, const _WZ_DEVICE_ITEM* pItems, int nCount);
// Returns the stream handle (null on refusal or when the session is gone).
void* WZ_RspDeviceVideo(int nResult, const char* pszKey, int nStream, int nChannel, int nRequester, int nSession,
                        const unsigned char* pVideo, const unsigned char* pAudio);
int WZ_ReportAVData(void* hStream, const char* pszKey, int nStream, int nChannel, int nKind,
                    const unsigned char* pData, int nLen, const _WZ_REPLAY_FRAME_INFO* pInfo);
int WZ_CloseDeviceVideo(void* hStream);
// The peer connection a node request's session came over: an account
// session's login id, or the negative number of a cascaded client; 0 when
// the session is unknown or its connection has gone. Requests of one peer
// (a video request and its close) share it.
int WZ_GetSessionPeer(int nSession);
int WZ_RspInvitePreset(const char* pszKey, int nStream, int nChannel, const char* pszList);
int WZ_RspReplaySearch(int nResult, int nRequester, int nSession, const _WZ_REPLAY_SEARCH_REQ* pReq, int nMedia,
                       int nSource, int nFileCount, const char* pszList);
int WZ_RspReplaySearchByDate(int nResult, int nRequester, int nSession, const _WZ_REPLAY_BYDATE_REQ* pReq,
                             int nChannel, const char* pMap, double dDay);
int WZ_RspReplayStart(int nResult, int nRequester, int nSession, const char* pszKey, int nA, int nB,
                      const unsigned char* pVideo, const unsigned char* pAudio, const char* pszPath,
                      int nTotalSeconds);
int WZ_ReportReplayData(int nRequester, int nSession, const char* pszKey, int nA, int nB, int nKind,
                        const unsigned char* pData, int nLen, const _WZ_REPLAY_FRAME_INFO* pInfo,
                        const char* pszPath);
int WZ_NotifyReplayStop(int nRequester, int nSession, const char* pszKey, int nA, int nB, const char* pszPath);
int WZ_ReportReplayDataByDate(int nRequester, int nSession, const char* pszKey, int nChannel, int nKind,
                              const unsigned char* pData, int nLen, const _WZ_REPLAY_FRAME_INFO* pInfo,
                              const unsigned char* pVideo, const unsigned char* pAudio, int nFirstFrame,
                              int nTotalSeconds, int nStartSecond);
int WZ_NotifyReplayStopByDate(int nRequester, int nSession, const char* pszKey, int nChannel);
int WZ_RspDloadStart(int nResult, int nRequester, int nSession, const char* pszKey, int nA, int nB, int nFlag,
                     int64_t nFileLength, const char* pszPath);
int WZ_ReportDloadData(int nRequester, int nSession, const char* pszKey, int nA, int nB, int nFlag,
                       const unsigned char* pData, int nLen, int64_t nOffset, int64_t nFileLength,
                       const char* pszPath);
int WZ_NotifyDloadStop(int nRequester, int nSession, const char* pszKey, int nA, int nB, const char* pszPath);

// The forwarding server: cascaded clients log in to it (each login is put to
// the client as WM_WZ_CHECK_CASCADE) and are then served as the platform is.
// Returns 1 when the server runs.
int WZ_StartWZ(const char* pszAddress, int nPort, int nChannels, int nUsers);
void WZ_StopWZ();
int WZ_ModifyChannelCount(int nChannels, int nUsers);
// The port the forwarding server listens on (useful when started on port 0).
int WZ_GetServerPort();
