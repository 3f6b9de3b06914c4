// The recorder network library: login to a recorder, XML configuration
// texts, file transfers, reboot and the recorder's status events.
//
// Handles are ints above 0. Requests return 0 when the recorder took them
// (its answer comes later through the configuration-reply callback) and a
// negative PONDEL_ERR_* value when they could not be sent or were refused.
// Both callbacks run on the library's threads and must only copy and hand
// on (post); while a callback runs, setting callbacks waits for it, so after
// Set...CallBack(null) returns no call of the old callback is running or
// will come. Every other call belongs to one thread at a time per handle
// (the plug-in calls from its UI thread).
#pragma once

#include <functional>
#include <string>

// Status event: login handle, type, data (a zero-ended text; records for
// types 23, 24, 25, 30), user pointer.
using PONDEL_STATUS_CALLBACK = int (*)(int nLoginHandle, int nType, const char* pData, void* pUser);
// Configuration reply: login handle, reply code (low 24 bits the request or
// set code, a non-zero high byte = failure), XML text (lives only during the
// call), user pointer.
using PONDEL_AUX_CALLBACK = int (*)(int nLoginHandle, int nCode, const char* pszXml, void* pUser);

enum : int {
    PONDEL_OK = 0,
    PONDEL_ERR_NOT_INIT = -1,
    PONDEL_ERR_BAD_HANDLE = -2,
    PONDEL_ERR_CONNECT = -3,
    PONDEL_ERR_REFUSED = -4, // the recorder refused the request or the login
    PONDEL_ERR_TIMEOUT = -5, // the recorder did not answer in time
    PONDEL_ERR_NOT_CONNECTED = -6,
    PONDEL_ERR_ARGUMENT = -7,
    PONDEL_ERR_BUSY = -8, // a transfer of the same kind runs
    PONDEL_ERR_FILE = -9,
};

// Status event types the library and the recorder raise.
enum : int {
    PONDEL_STATUS_LOGIN = 4,
    PONDEL_STATUS_LOGOUT = 5,
    PONDEL_STATUS_UPLOAD_DONE = 14,
    PONDEL_STATUS_UPLOAD_FAILED = 15,
    PONDEL_STATUS_DOWNLOAD_DONE = 16,
    PONDEL_STATUS_DOWNLOAD_FAILED = 17,
    PONDEL_STATUS_MEDIA_STOPPED = 28,
    PONDEL_STATUS_CHANNEL_COUNT = 50,
    PONDEL_STATUS_CHANNEL_FLAGS = 51,
};

int IP_NET_DVR_Init();
// bEnable 1: a lost connection is followed by a new connection and login
// every reconnect interval (status 5 when it is lost, 4 when back).
int IP_NET_DVR_SetAutoReconnect(int nReserved, int bEnable);
int IP_NET_DVR_SetStatusEventCallBack(PONDEL_STATUS_CALLBACK fn, void* pUser);
int IP_NET_DVR_SetAUXResponseCallBack(PONDEL_AUX_CALLBACK fn, void* pUser);
// A handle > 0, or a PONDEL_ERR_* value. Blocks until the recorder answered
// (at most the connect and answer time-outs).
int IP_NET_DVR_Login(const char* pszAddress, unsigned short nPort, const char* pszUser, const char* pszPassword,
                     void* pReserved);
// Ends the session and joins its threads; no callback for it follows.
int IP_NET_DVR_Logout(int nLoginHandle);
int IP_NET_DVR_GetDVRConfig(int nLoginHandle, int nCode, int nChannel, void* pOut, int nOutLen, void* pReserved);
int IP_NET_DVR_SetDVRConfig(int nLoginHandle, int nCode, int nChannel, const char* pszXml, int nLen);
int IP_NET_DVR_SystemControl(int nLoginHandle, int nCode, int nChannel, const char* pszText);
// 0: the upload started; progress through GetUpgradeProgress, the end as
// status 14 or 15.
int IP_NET_DVR_Upgrade(int nLoginHandle, const char* pszPath);
// 0..100 as the recorder confirmed it; a negative value for a bad handle.
int IP_NET_DVR_GetUpgradeProgress(int nLoginHandle);
// 0: the upload of a configuration file started; its end as status 14 or 15.
int IP_NET_DVR_SetConfigFile(int nLoginHandle, const char* pszPath);
// Non-zero: the recorder's configuration file was saved at pszPath (status
// 16 follows; 17 on failure). Blocks until done.
int IP_NET_DVR_GetConfigFile(int nLoginHandle, const char* pszPath);
// 0: restored.
int IP_NET_DVR_RestoreConfig(int nLoginHandle);
int IP_NET_DVR_RebootDVR(int nLoginHandle);

namespace pondel {

// Time-outs in ms: connect, the recorder's answer to a request, the pause
// between reconnects. Values <= 0 keep the current one.
void SetTimeouts(int nConnectMs, int nAnswerMs, int nReconnectMs);

// Where the library's own trace lines go (none by default). Lines carry
// no password or digest.
void SetTraceSink(std::function<void(const std::string&)> fn);

// Logs out every session and joins every thread; the library can be used
// again afterwards. Runs by itself when the program or plug-in unloads.
void Shutdown();

} // namespace pondel
