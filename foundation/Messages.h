// The numbers of the posted messages the client's windows exchange.
//
// Every notification of a worker thread, an event sink, a library callback
// or another window is posted with compat's PostToWindow as WM_USER + n.
// Numbers are per window: the same number may mean different things in
// different windows, so each constant names the window that receives it.
// The payload types below are what the posters attach; the event owns the
// payload, so a message that is dropped or never handled frees it.
#pragma once

#include "compat/Post.h"
#include "foundation/AlarmInfo.h"

#include <string>

class QObject;

// The main window as the target of the messages below: workers, event sinks
// and library callbacks of every subsystem post to it. The main window sets
// it while it exists (null before and after); a post to null or to a
// window that has gone frees its payload (compat/Post.h). Any thread.
QObject* MainWindowTarget();
void SetMainWindowTarget(QObject* pTarget);

// ---------------------------------------------------------- main window
// The close request; the main window acts on it only when its own final
// exit step posted it.
constexpr unsigned WM_CLOSE = 0x0010;
// wParam: payload COnvifOnlineMsg; lParam: 0 the ONVIF online thread,
// 1 the ONVIF information thread.
constexpr unsigned WM_ONVIF_ONLINE_CHANGED = WM_USER + 2;
// The device tree's cloud status thread: the device trees are refreshed.
constexpr unsigned WM_CLOUD_DEV_STATUS = WM_USER + 10;
// The record-scheme thread: device states changed.
constexpr unsigned WM_DEVLIST_REFRESH = WM_USER + 11;
// A stream's audio parameters changed after they had been described once;
// wParam: the stream id.
constexpr unsigned WM_AUDIO_PARAM_CHANGED = WM_USER + 4000;
// Auxiliary-control sink: wParam TravikId, lParam event type.
constexpr unsigned WM_DEV_STATUS = WM_USER + 5300;
// Stream slot: payload std::string DevId, lParam status code.
constexpr unsigned WM_STREAM_STATUS = WM_USER + 5302;
// Auxiliary-control sink: wParam TravikId, payload std::string.
constexpr unsigned WM_DEV_CHANNEL_COUNT = WM_USER + 5305;
// Auxiliary-control sink, stream slot: wParam id, payload std::string of
// state digits.
constexpr unsigned WM_DEV_CHANNEL_STATE = WM_USER + 5310;
// Payload CDeviceAlarmMsg.
constexpr unsigned WM_DEVICE_ALARM = WM_USER + 5400;
// Platform login and relay login retry threads: payload the platform node.
constexpr unsigned WM_VQ2_LOGIN_OK = WM_USER + 5910;
constexpr unsigned WM_VQ2_LOGIN_FAILED = WM_USER + 5912;
// Ended platform replay, download and by-date replay threads: wParam key.
constexpr unsigned WM_REPLAY_THREAD_END = WM_USER + 6000;
constexpr unsigned WM_DOWNLOAD_THREAD_END = WM_USER + 6001;
constexpr unsigned WM_REPLAY_BYDATE_THREAD_END = WM_USER + 6002;
// The watchdog start thread ended.
constexpr unsigned WM_START_THREAD_END = WM_USER + 6003;
// UDP alarm login: wParam status / payload the alarm packet.
constexpr unsigned WM_UDP_LOGIN_STATUS = WM_USER + 7000;
constexpr unsigned WM_UDP_ALARM_NOTIFY = WM_USER + 7001;
// The relay library's requests and answers (WM_WZ_ACCOUNT_LOST to
// WM_WZ_REPLAY_STOPPED_BY_DATE; the library's header names each one). Their
// records belong to the library, which releases them.
constexpr unsigned WM_WZ_FIRST = WM_USER + 8000;
constexpr unsigned WM_WZ_LAST = WM_USER + 8064;

// ------------------------------------------------------- other windows
// Video manager: a tour adds a pane's watch.
constexpr unsigned WM_PATROL_ADD_WATCH = WM_USER + 6000;
// Record search page: the time line moved.
constexpr unsigned WM_TIMELINE_CHANGED = WM_USER + 6000;

// ---------------------------------------------------------------- payloads
// WM_ONVIF_ONLINE_CHANGED: the service address of the ONVIF device and its
// new state (1 online, 0 offline, -1 unknown).
struct COnvifOnlineMsg {
    std::string strSerAddr;
    int nOnline = 0;
};

// WM_DEVICE_ALARM: where the alarm came from and the alarm.
struct CDeviceAlarmMsg {
    _ALARM_SOURCE stSource;
    _ALARM_INFO stAlarm;
};
