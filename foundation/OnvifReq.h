// The ONVIF devices to watch: one heap entry per ONVIF device in
// g_vecOnvifReq, which owns them. The UI thread adds entries and looks them
// up; the ONVIF workers copy the list and remove entries. Every access to
// the vector holds g_csOnvifReq; the entries' online state and last check
// are written by the ONVIF worker outside that lock, so they are atomic.
#pragma once

#include "foundation/DevInfo.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

struct _OVF_WATCH_INFO {
    std::string szSerAddr; // ONVIF service address (OnvifSerAddr), char[256]
    std::string szHost; // numeric host of the service address, char[32]
    std::string szUser; // LoginName, char[40]
    std::string szPsw; // LoginPsw, char[40]; never logged
    std::atomic<int> nOnline{-10}; // -10 when added, then the worker's state
    std::atomic<uint32_t> dwLastCheck{0}; // tick count of the last query
};

// Owning raw pointers: an entry is freed by RemoveOnvifReq or
// ClearOnvifReq, never by anyone else.
extern std::vector<_OVF_WATCH_INFO*> g_vecOnvifReq;
extern CCriticalSection g_csOnvifReq;

// -1 for no record; else appends an entry built from the record, 0.
int AddOnvifReq(const _DEV_INFO* pDevInfo);
// -1 for no entry; else removes and frees it when it is in the list, 0.
// An entry not in the list is left alone (it is not ours to free).
int RemoveOnvifReq(_OVF_WATCH_INFO* pEntry);
// Frees every entry (at exit, after the ONVIF workers were joined).
void ClearOnvifReq();

// Copies stream nIndex of the device's ONVIF information, or stream 0 when
// the index is negative or not below the stream count. -1 when an argument
// is missing, else 0.
int GetOnvifStream(const _OVF_DEV_INFO* pInfo, int nIndex, _OVF_STREAM_INFO* pOut);
