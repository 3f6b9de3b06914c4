// The ONVIF library: a client for ONVIF cameras of any maker.
//
// WS-Discovery over UDP, and the device, media, PTZ and event services over
// SOAP 1.2 on HTTP with WS-UsernameToken (password digest) authentication.
// Every call blocks its caller until the device answered or a timeout ran
// out; alarm subscriptions and the search run on threads of the library.
//
// Results: 0 success; OVF_ERR_AUTH (-99) the device refused the login (wrong
// user or password); other negative values: OVF_ERR_NET (not reachable),
// OVF_ERR_ANSWER (an answer that is too large, too deeply nested, not
// well-formed or of the wrong type; it is refused whole), OVF_ERR_FAULT (the
// device answered with another SOAP fault), OVF_ERR_ARG (bad arguments).
//
// Texts are UTF-8 and NUL-terminated.
#pragma once

#include "foundation/DevInfo.h"

#include <atomic>
#include <cstdint>

constexpr int OVF_OK = 0;
constexpr int OVF_ERR_AUTH = -99;
constexpr int OVF_ERR_NET = -1;
constexpr int OVF_ERR_ANSWER = -2;
constexpr int OVF_ERR_FAULT = -3;
constexpr int OVF_ERR_ARG = -4;

constexpr int OVF_CAPABILITIES_SIZE = 1556;
constexpr int OVF_NETWORK_BLOCK_SIZE = 1024; // four texts of 256 bytes
constexpr int OVF_PRESET_NAME_LEN = 64;
constexpr int OVF_MAX_PRESETS = 256;

// Direction codes of OVF_PTZ_ContinuousMove, zoom codes of OVF_PTZ_Zoom.
enum OVF_PTZ_CODE : int {
    OVF_PTZ_UP = 0,
    OVF_PTZ_DOWN = 1,
    OVF_PTZ_LEFT = 2,
    OVF_PTZ_RIGHT = 3,
    OVF_PTZ_UP_LEFT = 4,
    OVF_PTZ_DOWN_LEFT = 5,
    OVF_PTZ_UP_RIGHT = 6,
    OVF_PTZ_DOWN_RIGHT = 7,
    OVF_PTZ_ZOOM_IN = 8,
    OVF_PTZ_ZOOM_OUT = 9,
};

struct OVF_SYSTEMTIME {
    uint16_t wYear, wMonth, wDayOfWeek, wDay, wHour, wMinute, wSecond, wMilliseconds;
};

// One alarm of a subscribed device, handed to the alarm callback.
struct _OVF_ALARM_INFO {
    char szDevAddr[64]; // the device's host address
    OVF_SYSTEMTIME stTime; // local time of the alarm
    int nType; // the client's alarm code; 0 = not one the client knows
    char szText[128]; // topic and source of the event
};
static_assert(sizeof(_OVF_ALARM_INFO) == 212);
static_assert(offsetof(_OVF_ALARM_INFO, stTime) == 64 && offsetof(_OVF_ALARM_INFO, nType) == 80 &&
              offsetof(_OVF_ALARM_INFO, szText) == 84);

// Alarm codes the library reports (the client's camera alarm codes).
constexpr int OVF_ALARM_VIDEO_LOST = 12;
constexpr int OVF_ALARM_VIDEO_BLOCK = 13;
constexpr int OVF_ALARM_MOTION = 14;
constexpr int OVF_ALARM_INPUT_HIGH_TO_LOW = 15;
constexpr int OVF_ALARM_INPUT_LOW_TO_HIGH = 16;

// Runs on a thread of the library; must only copy and post. The record is
// valid during the call only.
using OVF_ALARM_CB = int (*)(const _OVF_ALARM_INFO* pAlarm, void* pUser);

// Reachability: 0 or OVF_ERR_AUTH mean the device answers. pBuffer (1,556
// bytes) receives the media, PTZ and event service addresses as texts of
// 260 bytes at offsets 0, 260 and 520.
int OVF_GetCapabilities(const char* pszAddr, const char* pszUser, const char* pszPassword, void* pBuffer);

// Fills the information block: service addresses, device identity, media
// profiles (at most five) with their stream addresses. pStop, when given,
// cuts a waiting call short once it is set (the result is then OVF_ERR_NET).
int OVF_GetDevInfo(const char* pszAddr, const char* pszUser, const char* pszPassword, _OVF_DEV_INFO* pInfo,
                   const std::atomic<bool>* pStop = nullptr);

// Subscribes to the device's events through a pull point. Returns a handle
// (> 0), or 0 when the subscription could not be made.
long OVF_SetCallBackAlarmInfo(const char* pszEventAddr, const char* pszUser, const char* pszPassword,
                              OVF_ALARM_CB pfn, void* pUser);
// Ends the subscription; returns after the last callback of it finished.
int OVF_UnSetCallBackAlarmInfo(long nHandle);

// WS-Discovery. The probe goes to the multicast group 239.255.255.250:3702
// unless OVF_SetSearchTarget names another (dotted IPv4) address and port.
void OVF_SetSearchTarget(const char* pszAddress, int nPort);
int OVF_StartSearch();
int OVF_StopSearch();
int OVF_GetSearchCount();
// Copies the device service address ("http://...") of result nIndex into a
// 256-byte buffer. 0, or -1 for an index out of range.
int OVF_GetSearchInfo(char* pszBuffer, int nIndex);

// Network block: IP address, subnet mask, gateway, DNS server as texts at
// offsets 0, 256, 512, 768. On failure pszError receives a readable reason.
int OVF_SetNetworkInterface(const char* pszAddr, const char* pszUser, const char* pszPassword, const char* pNetwork,
                            char* pszError, int nErrorSize);

int OVF_PTZ_ContinuousMove(const _OVF_DEV_INFO* pInfo, int nDirection, float fPanSpeed, float fTiltSpeed,
                           const char* pszUser, const char* pszPassword);
int OVF_PTZ_StopMove(const _OVF_DEV_INFO* pInfo, const char* pszUser, const char* pszPassword);
int OVF_PTZ_Zoom(const _OVF_DEV_INFO* pInfo, int nZoom, float fSpeed, const char* pszUser, const char* pszPassword);
int OVF_PTZ_StopZoom(const _OVF_DEV_INFO* pInfo, const char* pszUser, const char* pszPassword);
// pNames: *pCount entries of 64 bytes (at most 256); receives the tokens.
int OVF_PTZ_GetPresets(const _OVF_DEV_INFO* pInfo, const char* pszUser, const char* pszPassword, char* pNames,
                       int* pCount);
int OVF_PTZ_GotoPreset(const _OVF_DEV_INFO* pInfo, const char* pszUser, const char* pszPassword,
                       const char* pszToken);
// pszPreset: a 64-byte buffer with the preset number; receives the token the
// device gave the new preset.
int OVF_PTZ_AddPreset(const _OVF_DEV_INFO* pInfo, const char* pszUser, const char* pszPassword, char* pszPreset);
int OVF_PTZ_RemovePreset(const _OVF_DEV_INFO* pInfo, const char* pszUser, const char* pszPassword,
                         const char* pszToken);
