// CDevStatus: device status handling. The auxiliary control's sink and the
// stream slots post device events to the main window, whose hub forwards
// them here (the device module registers their numbers); these handlers
// keep each record's online state, a recorder's channel records and the
// talk state of panes, report device states to the relay platform and
// refresh the device panels.
//
// Every change of a listed record holds g_csDevInfo (the recording engine
// and the ONVIF information thread walk the list under it). The windows of
// later subsystems are reached through their faces (devices/face/DevFaces.h).
#include "devices/conn/CDevStatus.h"

#include "compat/SafeXml.h"
#include "compat/UiThread.h"
#include "devices/conn/CRtspEvents.h"
#include "devices/face/CSettingDevInfoDlgHost.h"
#include "devices/conn/CTravikCtrl.h"
#include "devices/conn/CTravikEvents.h"
#include "devices/conn/DevConnections.h"
#include "devices/face/DevFaces.h"
#include "devices/conn/DevRemoval.h"
#include "foundation/DevInfo.h"
#include "foundation/DevInfoFile.h"
#include "foundation/Log.h"
#include "foundation/Messages.h"
#include "foundation/RecInfo.h"
#include "foundation/XmlFile.h"
#include "sdk/wz/WZ.h"
#include "shell/Faces.h"
#include "shell/MainWindowFace.h"

#include <tinyxml.h>

#include <cstring>
#include <ctime>
#include <vector>

namespace {
constexpr int WZ_STATE_OFFLINE = 0;
constexpr int WZ_STATE_ONLINE = 1;
constexpr int WZ_STATE_RECORDING = 2;
constexpr unsigned IDS_SPEAK_FAILED = 272;

// An alarm record of the current local time; false when the clock gives no
// valid date.
bool MakeNowAlarm(int nType, _ALARM_INFO& a)
{
    const time_t t = time(nullptr);
    struct tm tmNow {};
    // Here the caller's record is left untouched; the final year test returns false only after
    // filling it.
    if (t == static_cast<time_t>(-1) || !localtime_r(&t, &tmNow))
        return false;
    a = _ALARM_INFO{};
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 become year 2024, month 1.
    a.year = tmNow.tm_year + 1900;
    a.month = tmNow.tm_mon + 1;
    a.day = tmNow.tm_mday;
    a.weekday = 0;
    a.hour = tmNow.tm_hour;
    a.minute = tmNow.tm_min;
    a.second = tmNow.tm_sec;
    a.type = nType;
    a.value = 0;
    return a.year >= 1970;
}

// Recorder channels have names such as Channel-1 that repeat from one recorder to the next, so the
// address goes in front to keep pane names apart. Other devices use their name alone.
std::string PaneName(const _DEV_INFO& d)
{
    return d.DevType == DEV_TYPE_NVR ? d.IPAddr + "-" + d.DevName : d.DevName;
}

void AskVersion(const _DEV_INFO& d)
{
    // The record's own control comes first, then the global one; with neither, the request is
    // silently skipped.
    CTravikCtrl* pCtrl = d.pTravikCtrl ? d.pTravikCtrl : g_pTravikCtrl;
    if (pCtrl)
        pCtrl->WriteAUXStringEx(d.lTravikId, AUX_TYPE_SYSTEM, AUX_CODE_VERSION, 0, "");
}

bool SetSpeak(int nWhere, const std::string& strPane, int bOn)
{
    return DevGrid().SetSpeakStatus(nWhere, strPane, bOn);
}

bool AskedTalk(int nWhere)
{
    return DevGrid().PaneAskedTalk(nWhere);
}

void MaintRemove(const _DEV_INFO& dev)
{
    DevMaint().RemoveFromMaintenance(dev);
}

void OnDeviceAlarm(_DEV_INFO* pDev, const _ALARM_INFO* pAlarm)
{
    MainWindow().OnDeviceAlarm(pDev, pAlarm);
}

void UpdateDevStatusAll()
{
    ShellDevices().UpdateDevStatusAll();
}

void RefreshDevTrees()
{
    ShellDevices().RefreshDevTrees();
}

CDevStatus* g_pInstalled = nullptr;
} // namespace

// The first instance becomes the installed one; further instances leave it in place.
CDevStatus::CDevStatus()
{
    if (!g_pInstalled)
        g_pInstalled = this;
}

CDevStatus::~CDevStatus()
{
    // Only the installed instance clears the pointer, so deleting another one does not unhook the
    // handler in use.
    if (g_pInstalled == this)
        g_pInstalled = nullptr;
}

CDevStatus* CDevStatus::Installed()
{
    return g_pInstalled;
}

// Sorts posted events to their handlers by message number. True means the event was taken, also
// when its payload was missing; false leaves it to others.
bool CDevStatus::OnMessage(CPostedEvent& ev)
{
    ASSERT_UI_THREAD();
    switch (ev.Message()) {
    case WM_DEV_STATUS:
        OnDevStatusResponse(static_cast<long>(ev.WParam()), static_cast<long>(ev.LParam()));
        return true;
    case WM_STREAM_STATUS:
        if (const std::string* pDevId = ev.Payload<std::string>())
            OnStreamStatus(*pDevId, static_cast<long>(ev.LParam()));
        return true;
    case WM_DEV_CHANNEL_COUNT:
        // The payload may be null here: the handler then only asks the recorder for its version.
        OnNvrChannelCount(static_cast<long>(ev.WParam()), ev.Payload<std::string>());
        return true;
    case WM_DEV_CHANNEL_STATE:
        OnNvrChannelState(static_cast<long>(ev.WParam()), static_cast<int>(ev.LParam()), ev.Payload<std::string>());
        return true;
    default:
        return false;
    }
}

// Builds the name under which the relay platform knows a device: this computer's MAC, a colon and
// the device address, cut to 259 characters. Reports for one device must all use this key, or they
// would not match each other.
std::string CDevStatus::PlatformKey(const _DEV_INFO& dev)
{
    return (MainWindow().LocalMac() + ":" + dev.IPAddr).substr(0, 259);
}

// Handles one event of the auxiliary control. It finds the record by its registration id, deals
// with the talk events, and then applies login and offline events to the online state. It returns
// 1 on every path, so the result tells nothing about success.
int CDevStatus::OnDevStatusResponse(long lTravikId, long lType)
{
    ASSERT_UI_THREAD();
    if (lTravikId <= 0)
        return 1;
    // A unique_lock, because the lock has to be released by hand before the notice and the panel
    // refresh.
    std::unique_lock lock(g_csDevInfo);
    const bool bTalk = lType >= EVENT_STARTAUDIOOK && lType <= 9;
    _DEV_INFO* pDev = nullptr;
    // Login state belongs to a device's main record, so channel records are passed over at first.
    for (_DEV_INFO& d : g_lstDevInfo) {
        if (d.lTravikId == lTravikId && d.CurNVRChannel == 0) {
            pDev = &d;
            break;
        }
    }
    if (!pDev && bTalk) {
        // Talk may run on a recorder's channel with a registration of its own; only for talk
        // events is such a channel record accepted.
        for (_DEV_INFO& d : g_lstDevInfo) {
            if (d.lTravikId == lTravikId && d.DevType == DEV_TYPE_NVR && d.CurNVRChannel != 0) {
                pDev = &d;
                break;
            }
        }
    }
    if (!pDev)
        return 1;
    _DEV_INFO& r = *pDev;
    const std::string strPane = PaneName(r);

    if (lType == EVENT_STARTAUDIOOK) {
        // nTalkState 1 means a broadcast is waiting for the device's answer. Success moves it to 2
        // and switches both slots to broadcasting; no pane is told, since no pane asked.
        if (r.nTalkState == 1) {
            r.nTalkState = 2;
            for (CRtspEvents* p : {r.pRtspEvent1, r.pRtspEvent2})
                if (p)
                    p->SetBroadcastState(1);
            return 1;
        }
        WriteLog(LOG_TRACE, "CDevStatus::OnDevStatusResponse(): Receive  EVENT_STARTAUDIOOK, TravikId=%ld", lTravikId);
        // The slot with an open stream carries the talk, the first one being preferred; with
        // neither stream open there is no slot to mark.
        CRtspEvents* pSlot = r.lStreamId1 > 0 ? r.pRtspEvent1 : (r.lStreamId2 > 0 ? r.pRtspEvent2 : nullptr);
        // Pop-ups are asked first because the same device may also be shown in a grid, which must
        // not take over the talk they requested.
        if (AskedTalk(TALK_PANE_MAP_POPUP)) {
            if (pSlot)
                pSlot->m_nTalkPane = 2;
            SetSpeak(TALK_PANE_MAP_POPUP, strPane, 1);
        } else if (AskedTalk(TALK_PANE_ALARM_POPUP)) {
            if (pSlot)
                pSlot->m_nTalkPane = 1;
            SetSpeak(TALK_PANE_ALARM_POPUP, strPane, 1);
        } else if (!SetSpeak(TALK_PANE_MAIN_GRID, strPane, 1)) {
            // Reached only when the main grid has no pane of that name.
            SetSpeak(TALK_PANE_EXT_GRIDS, strPane, 1);
        }
    } else if (lType == EVENT_STARTAUDIOFAILED) {
        WriteLog(LOG_TRACE, "CDevStatus::OnDevStatusResponse(): Receive  EVENT_STARTAUDIOFAILED, TravikId=%ld",
                 lTravikId);
        // A broadcast that was still waiting just returns to 0; its slots were never switched on.
        if (r.nTalkState == 1) {
            r.nTalkState = 0;
            return 1;
        }
        // A running broadcast also has to be switched off in both slots before the state returns
        // to 0.
        if (r.nTalkState == 2) {
            for (CRtspEvents* p : {r.pRtspEvent1, r.pRtspEvent2})
                if (p)
                    p->SetBroadcastState(0);
            r.nTalkState = 0;
            return 1;
        }
        if (AskedTalk(TALK_PANE_ALARM_POPUP)) {
            SetSpeak(TALK_PANE_ALARM_POPUP, strPane, 0);
        } else if (AskedTalk(TALK_PANE_MAP_POPUP)) {
            SetSpeak(TALK_PANE_MAP_POPUP, strPane, 0);
        } else if (SetSpeak(TALK_PANE_MAIN_GRID, strPane, 0)) {
            // The list is released before the notice appears, so the threads that walk it are not
            // held up by the user interface.
            lock.unlock();
            MainWindow().ShowNotice(IDS_SPEAK_FAILED);
            return 1;
        } else {
            SetSpeak(TALK_PANE_EXT_GRIDS, strPane, 0);
        }
    } else if (lType == EVENT_AUDIOENDED) {
        // Every pane that talks to the device ends its talk: the grids, the
        // linkage pop-up and the map's video window.
        SetSpeak(TALK_PANE_MAIN_GRID, strPane, 0);
        SetSpeak(TALK_PANE_EXT_GRIDS, strPane, 0);
        SetSpeak(TALK_PANE_ALARM_POPUP, strPane, 0);
        SetSpeak(TALK_PANE_MAP_POPUP, strPane, 0);
    }
    // A channel record gets this far only through a talk event, and its online state is kept by
    // the channel state handler instead.
    if (r.CurNVRChannel != 0)
        return 1;

    const bool bOffline = lType == AUX_STATUS_LOGIN_REFUSED || lType == AUX_STATUS_DISCONNECTED ||
                          lType == AUX_STATUS_UNREACHABLE;
    const bool bLogin = lType == AUX_STATUS_LOGIN_OK;
    bool bRefresh = false;
    _ALARM_INFO alarm;
    // Devices with one record are handled here; video servers and recorders, whose channels have
    // records of their own, are handled in the other branch.
    if (r.DevType != DEV_TYPE_VIDEO_SERVER && r.DevType != DEV_TYPE_NVR) {
        if (bLogin) {
            if (MakeNowAlarm(ALARM_DEV_CONNECTED, alarm))
                OnDeviceAlarm(&r, &alarm);
            // A repeated login still raises the alarm and asks for the version, but the platform
            // report and the refresh happen only on a change. Both 0 and -1 count as not online.
            if (r.Online != 1) {
                const std::string strKey = PlatformKey(r);
                WZ_ReportDeviceState(strKey.c_str(), 0, WZ_STATE_ONLINE);
                // Recording is reported after online, so that it is the last state the platform
                // receives.
                if (r.bSchemeRec)
                    WZ_ReportDeviceState(strKey.c_str(), 0, WZ_STATE_RECORDING);
                r.Online = 1;
                bRefresh = true;
            }
            WriteLog(LOG_TRACE, "CDevStatus::OnDevStatusResponse: DevName=%s login ok!", r.DevName.c_str());
            AskVersion(r);
            WriteLog(LOG_TRACE, "CDevStatus::OnDevStatusResponse: get system version info,DevName=%s, lTravikId=%ld",
                     r.DevName.c_str(), lTravikId);
        } else if (bOffline) {
            // Must run before Online is changed below, since only a camera that was online raises
            // the alarm.
            if (r.Online == 1 && r.DevType == DEV_TYPE_CAMERA && MakeNowAlarm(ALARM_DEV_DISCONNECTED, alarm))
                OnDeviceAlarm(&r, &alarm);
            if (r.Online == 1 && r.nPltDev == 0) {
                WZ_ReportDeviceState(PlatformKey(r).c_str(), 0, WZ_STATE_OFFLINE);
                r.Online = 0;
                bRefresh = true;
            }
            // Online is 1 for connected, 0 for offline and -1 for unreachable. A directly reached
            // device that was online passes through 0 first, which sends the offline report, and
            // then ends at -1; a repeat of the event changes nothing.
            if (lType == AUX_STATUS_UNREACHABLE && r.Online != -1) {
                r.Online = -1;
                bRefresh = true;
            }
            if (r.nPltDev != 0) {
                // A platform device that is lost is reached peer-to-peer from
                // now on.
                r.UseP2P = 1;
                r.VisitMod = VISIT_P2P;
                if (r.pTravikCtrl)
                    r.pTravikCtrl->DelDevice(r.lTravikId);
            }
            SetSpeak(TALK_PANE_EXT_GRIDS, r.DevName, 0);
            MaintRemove(r);
            WriteLog(LOG_TRACE, "CDevStatus::OnDevStatusResponse: The device offline. DevName=%s, lTravikId=%ld",
                     r.DevName.c_str(), lTravikId);
        }
    } else {
        if (bOffline) {
            MaintRemove(r);
            if (r.DevType == DEV_TYPE_NVR) {
                if (lType == AUX_STATUS_UNREACHABLE) {
                    if (r.Online != -1) {
                        r.Online = -1;
                        bRefresh = true;
                    }
                } else {
                    r.Online = 0;
                }
                if (lType == AUX_STATUS_DISCONNECTED) {
                    // Forgetting the channel string matters after a reconnection:
                    // OnNvrChannelState ignores a string equal to the stored one, so the channels
                    // set to 0 below would otherwise stay offline when the same string arrives
                    // again.
                    r.szChannelState.clear();
                    for (_DEV_INFO& c : g_lstDevInfo) {
                        // The recorder's channels are found by address; those already at 0 cause
                        // no refresh.
                        if (c.DevType == DEV_TYPE_NVR && c.CurNVRChannel != 0 && c.IPAddr == r.IPAddr &&
                            c.Online != 0) {
                            c.Online = 0;
                            bRefresh = true;
                        }
                    }
                }
            }
        } else if (bLogin) {
            AskVersion(r);
            WriteLog(LOG_TRACE,
                     "CDevStatus::OnDevStatusResponse(): get dvs system version info,DevName=%s, lTravikId=%ld",
                     r.DevName.c_str(), lTravikId);
        }
        if (bOffline || bLogin) {
            // A video server has one record for each channel, all with the same address, but the
            // event reaches just one of them. Its state is therefore applied to every video server
            // record at that address.
            for (_DEV_INFO& c : g_lstDevInfo) {
                if (c.DevType != DEV_TYPE_VIDEO_SERVER || c.IPAddr != r.IPAddr)
                    continue;
                // The channel number is taken from the record's name, so that the platform gets
                // each channel's state separately.
                const int nChannel = ChannelFromName(c.DevName);
                if (bOffline) {
                    if (MakeNowAlarm(ALARM_DEV_DISCONNECTED, alarm))
                        OnDeviceAlarm(&r, &alarm);
                    WriteLog(LOG_TRACE, "CDevStatus::OnDevStatusResponse(): DVS DevName=%s offline!",
                             c.DevName.c_str());
                    if (c.Online != 0) {
                        WZ_ReportDeviceState(PlatformKey(c).c_str(), nChannel, WZ_STATE_OFFLINE);
                        c.Online = 0;
                        bRefresh = true;
                    }
                } else {
                    if (MakeNowAlarm(ALARM_DEV_CONNECTED, alarm))
                        OnDeviceAlarm(&r, &alarm);
                    WriteLog(LOG_TRACE, "CDevStatus::OnDevStatusResponse(): DVS DevName=%s login ok!",
                             c.DevName.c_str());
                    if (c.Online != 1) {
                        WZ_ReportDeviceState(PlatformKey(c).c_str(), nChannel, WZ_STATE_ONLINE);
                        c.Online = 1;
                        bRefresh = true;
                    }
                }
            }
        }
    }
    // The panels are refreshed after the lock is released, and once however many records changed.
    lock.unlock();
    if (bRefresh)
        UpdateDevStatusAll();
    return 1;
}

// Applies a stream's status to the first record with this DevId and refreshes the panels if
// anything changed. Codes other than online and the two offline ones change nothing.
int CDevStatus::OnStreamStatus(const std::string& strDevId, long lCode)
{
    ASSERT_UI_THREAD();
    bool bChanged = false;
    {
        std::lock_guard lock(g_csDevInfo);
        for (_DEV_INFO& d : g_lstDevInfo) {
            if (d.DevId != strDevId)
                continue;
            // A record at -1 also goes to 0 here; one already at 0 is left alone, so repeated
            // offline codes cause no further refresh.
            if ((lCode == RTSP_STATUS_OFFLINE || lCode == RTSP_STATUS_NOTE_LAST) && d.Online != 0) {
                d.Online = 0;
                if (d.DevType == DEV_TYPE_NVR) {
                    // Cleared together with the channels' states, so that the next channel string
                    // is seen as new and applied.
                    d.szChannelState.clear();
                    for (_DEV_INFO& c : g_lstDevInfo)
                        if (c.DevType == DEV_TYPE_NVR && c.CurNVRChannel > 0 && c.DevId == strDevId)
                            c.Online = 0;
                }
                bChanged = true;
            } else if (lCode == RTSP_STATUS_ONLINE && d.Online != 1) {
                d.Online = 1;
                bChanged = true;
            }
            // The search stops at the first match. A recorder's channel records share its DevId
            // and come after it, so the recorder is the one found.
            break;
        }
    }
    if (bChanged)
        UpdateDevStatusAll();
    return 0;
}

// Takes a recorder's channel string, one character per channel, and spreads it over the channel
// records. A missing string is ignored.
int CDevStatus::OnNvrChannelState(long lId, int nKeyKind, const std::string* pState)
{
    ASSERT_UI_THREAD();
    if (!pState)
        return 1;
    bool bRefresh = false;
    {
        std::lock_guard lock(g_csDevInfo);
        auto it = g_lstDevInfo.begin();
        for (; it != g_lstDevInfo.end(); ++it) {
            if (it->DevType != DEV_TYPE_NVR)
                continue;
            // Key kind 0 finds a directly reached recorder by its registration id, kind 1 a
            // platform recorder by its login stream id. The platform flag has to match too, as the
            // two kinds of id could have the same value.
            if ((nKeyKind == 0 && it->lTravikId == lId && it->nPltDev == 0) ||
                (nKeyKind == 1 && it->lLoginStreamId == lId && it->nPltDev == 1))
                break;
        }
        if (it == g_lstDevInfo.end())
            return 1;
        // An unchanged string ends the work here, so repeated reports cost no walk through the
        // channels and send nothing to the platform.
        if (it->CurNVRChannel == 0 && *pState != it->szChannelState) {
            it->szChannelState = pState->substr(0, DevField::ChannelState - 1);
            it->Online = 1;
            const std::string strDevId = it->DevId;
            // The walk starts behind the recorder, which relies on channel records following it in
            // the list, as OnNvrChannelCount inserts them.
            for (auto c = std::next(it); c != g_lstDevInfo.end(); ++c) {
                if (c->DevId != strDevId || c->CurNVRChannel <= 0)
                    continue;
                const size_t n = static_cast<size_t>(c->CurNVRChannel);
                // Channel n is character n-1. With "102", channel 1 gets 1, channel 2 gets 0 and
                // channel 3 gets 2; channel 4 lies past the end and gets 0, as does a character
                // that is no digit.
                const char ch = n <= pState->size() ? (*pState)[n - 1] : '0';
                const int nState = ch >= '0' && ch <= '9' ? ch - '0' : 0;
                if (nState != c->Online) {
                    c->Online = nState;
                    // The digit goes to the platform unchanged, where 0, 1 and 2 match the
                    // offline, online and recording states.
                    WZ_ReportDeviceState(PlatformKey(*c).c_str(), c->CurNVRChannel, nState);
                    bRefresh = true;
                }
            }
        }
    }
    if (bRefresh)
        UpdateDevStatusAll();
    return 1;
}

// Brings a recorder's channel records in line with the count it reports: missing ones are created
// under the lock, and surplus ones are removed after it. Saved schemes, trees and platform are
// updated at the end.
int CDevStatus::OnNvrChannelCount(long lTravikId, const std::string* pCount)
{
    ASSERT_UI_THREAD();
    bool bRefresh = false, bListChanged = false, bSurplus = false;
    int nCount = 0;
    const _DEV_INFO* pNvr = nullptr;
    std::vector<_DEV_INFO> vecNewChannels; // join the default scheme made in this run
    {
        std::lock_guard lock(g_csDevInfo);
        auto it = g_lstDevInfo.begin();
        for (; it != g_lstDevInfo.end(); ++it)
            if (it->DevType == DEV_TYPE_NVR && it->lTravikId == lTravikId)
                break;
        if (it == g_lstDevInfo.end())
            return 1;
        if (it->CurNVRChannel == 0)
            AskVersion(*it);
        if (!pCount)
            return 1;
        nCount = TextToInt(*pCount);
        // A recorder cannot make the client create records without bound.
        if (nCount > MAX_CLOUD_CHANNELS)
            nCount = MAX_CLOUD_CHANNELS;
        // Used after records have been inserted, so the list must keep its elements in place, as
        // std::list does.
        pNvr = &*it;
        if (it->NVRChannels != nCount) {
            if (it->Online == 0) {
                it->Online = 1;
                bRefresh = true;
            }
            // A count of 0 or less leaves both the stored count and the channel records as they
            // are.
            if (nCount >= 1) {
                // Must be worked out before NVRChannels is overwritten: going from 8 to 4 channels
                // sets it, going from 4 to 8 does not.
                bSurplus = nCount < it->NVRChannels;
                it->NVRChannels = nCount;
                bListChanged = true;
                const std::string strDevId = it->DevId;
                // Finds the recorder's last record, so that new channels are added behind it and
                // the group stays together.
                auto last = it;
                for (auto c = it; c != g_lstDevInfo.end(); ++c)
                    if (c->DevId == strDevId)
                        last = c;
                for (int i = 1; i <= nCount; ++i) {
                    // The copy takes over address, login and type from the recorder or its last
                    // channel; whatever belongs to one record alone is reset below.
                    _DEV_INFO copy = *last;
                    copy.Online = 0;
                    copy.CurNVRChannel = i;
                    copy.DevName = "Channel-" + std::to_string(i);
                    // The pointers belong to the record copied from. Left in place, two records
                    // would share the same slots and both would release them.
                    copy.pRtspEvent1 = copy.pRtspEvent2 = nullptr;
                    copy.lStreamId1 = copy.lStreamId2 = copy.lLoginStreamId = 0;
                    copy.lTravikId = 0;
                    copy.bSchemeRec = copy.bWatching = 0;
                    copy.szChannelState.clear();
                    // If the count goes from 2 to 4, Channel-1 and Channel-2 are found and
                    // skipped, and 3 and 4 are created. IsDevExist locks g_csDevInfo again while
                    // it is held here, so that mutex must be recursive.
                    if (IsDevExist(&copy))
                        continue;
                    // Only a new channel record is registered: a record
                    // that exists keeps its one registration.
                    RegisterDevice(copy, true);
                    CreateStreamSlots(copy);
                    last = g_lstDevInfo.insert(std::next(last), std::move(copy));
                    // A copy is kept because the default scheme is extended after the lock has
                    // been released.
                    vecNewChannels.push_back(*last);
                }
            }
        }
    }
    if (bSurplus)
        RemoveNvrChannels(pNvr, nCount);
    // A recorder's channels are known only now: they join the default
    // scheme as the devices added with them did.
    if (!vecNewChannels.empty() && DevPageHost().DefaultSchemeMade())
        for (const _DEV_INFO& ch : vecNewChannels)
            DevPageHost().AddDevToDefaultScheme(ch);
    if (bListChanged) {
        // Done once for added and removed channels alike; RemoveNvrChannels leaves the trees to
        // this call.
        RefreshDevTrees();
        WZ_NotifyUpdateDeviceList();
    }
    if (bRefresh)
        UpdateDevStatusAll();
    return 1;
}

// Both id and name must match, because a recorder and its channels share one DevId. Returns 1 when
// found, and 0 when not or for null.
int CDevStatus::IsDevExist(const _DEV_INFO* pDev)
{
    if (!pDev)
        return 0;
    std::lock_guard lock(g_csDevInfo);
    for (const _DEV_INFO& d : g_lstDevInfo)
        if (d.DevId == pDev->DevId && d.DevName == pDev->DevName)
            return 1;
    return 0;
}

int CDevStatus::RemoveNvrChannels(const _DEV_INFO* pNvr, int nCount)
{
    ASSERT_UI_THREAD();
    if (!pNvr)
        return -1;
    bool bRemoved = false, bSchemes = false;
    {
        std::lock_guard lock(g_csDevInfo);
        const std::string strDevId = pNvr->DevId;
        for (auto it = g_lstDevInfo.begin(); it != g_lstDevInfo.end();) {
            // With a count of 4, channels 5 and up are removed. The recorder's own record has
            // channel 0 and stays.
            if (it->DevId == strDevId && it->DevType == DEV_TYPE_NVR && it->CurNVRChannel > nCount) {
                // The removal returns the next position, so the iterator is advanced only in the
                // other branch.
                it = RemoveDeviceRecord(it, &bSchemes);
                bRemoved = true;
            } else {
                ++it;
            }
        }
    }
    // The flag is gathered over the whole loop, so the schemes are saved at most once and outside
    // the lock.
    if (bSchemes)
        SaveRecInfo();
    // The channel count's handler, the one caller, rebuilds the trees.
    if (bRemoved)
        WZ_NotifyUpdateDeviceList();
    return 0;
}

// Removes every record with this id, so a recorder goes together with its channels. Pass a string
// that is not a record's own DevId, because the loop still compares with it after that record has
// gone.
int CDevStatus::RemoveDeviceById(const std::string& strDevId)
{
    ASSERT_UI_THREAD();
    bool bRemoved = false, bSchemes = false;
    {
        std::lock_guard lock(g_csDevInfo);
        for (auto it = g_lstDevInfo.begin(); it != g_lstDevInfo.end();) {
            if (it->DevId != strDevId) {
                ++it;
                continue;
            }
            if (it->DevType == DEV_TYPE_NVR) {
                WZ_NotifyUpdateDeviceList();
            } else {
                const int nChannel = it->DevType == DEV_TYPE_VIDEO_SERVER ? ChannelFromName(it->DevName) : 0;
                // Reported before the removal, while the record's address and name can still be
                // read.
                WZ_ReportDeviceState(PlatformKey(*it).c_str(), nChannel, WZ_STATE_OFFLINE);
            }
            it = RemoveDeviceRecord(it, &bSchemes);
            bRemoved = true;
        }
    }
    if (bSchemes)
        SaveRecInfo();
    if (bRemoved)
        RefreshDevTrees();
    return 0;
}

// Reads the audio format from a recorder's talk answer and opens the talk decoder with it. Returns
// 0 on success, -1 for unreadable XML, or the decoder's own error code.
int CDevStatus::OnNVRSpeakParam(long lTravikId, const std::string& strXml)
{
    // These values stay for attributes the answer leaves out: 8000 samples a second, 16 bits, one
    // channel and codec 0, which stands for anything but AAC.
    int nCodec = 0, nRate = 8000, nBits = 16, nChannels = 1;
    TiXmlDocument doc;
    if (!ParseSafeXml(strXml, doc)) {
        // The log takes at most 512 characters of the text, however long the answer is.
        WriteLog(LOG_TRACE, "OnNVRSpeakParam(): xml parse failed. xml=%.512s", strXml.c_str());
        return -1;
    }
    auto scan = [&](const TiXmlElement* pBody) {
        for (const TiXmlElement* p = pBody->FirstChildElement("RA_START_RESPONSE"); p;
             p = p->NextSiblingElement("RA_START_RESPONSE")) {
            const char* pszCodec = p->Attribute("AudioCodec");
            if (pszCodec && strstr(pszCodec, "AAC"))
                nCodec = 1;
            // TinyXML leaves the variable alone when the attribute is missing, which keeps the
            // default. With several elements, the last one that has the attribute wins.
            p->QueryIntAttribute("Samplerate", &nRate);
            p->QueryIntAttribute("BitsPerSample", &nBits);
            p->QueryIntAttribute("Channels", &nChannels);
        }
    };
    const TiXmlElement* pRoot = doc.RootElement();
    // The body may be the root itself or a child of it; both forms are read.
    if (strcmp(pRoot->Value(), "MESSAGE_BODY") == 0)
        scan(pRoot);
    for (const TiXmlElement* p = pRoot->FirstChildElement("MESSAGE_BODY"); p; p = p->NextSiblingElement("MESSAGE_BODY"))
        scan(p);

    const int nResult = DevTalkAudio().OpenTalkDecoder(nCodec, nRate, nBits, nChannels);
    if (nResult != 0) {
        WriteLog(LOG_TRACE, "OnNVRSpeakParam(): m_pAudioCodec OpenDec failed. result=%d", nResult);
        return nResult;
    }
    WriteLog(LOG_TRACE,
             "OnNVRSpeakParam(): m_pAudioCodec OpenDec success. audio_type=%d, samplerate=%d, bitspersample=%d, "
             "channels=%d",
             nCodec, nRate, nBits, nChannels);
    return 0;
}

int CDevStatus::OnNVRSpeakMediaData(long, const unsigned char* pData, long nLen)
{
    // The id is not used: the audio goes to the same face on which OnNVRSpeakParam opens the
    // decoder, so that call has to come first.
    return DevTalkAudio().InputTalkAudio(pData, nLen);
}
