/*
 * Carries out for the recording engine what needs the outside world: it reads clocks and file
 * systems, drives a device's two stream slots, and opens or releases streams. Requests that touch
 * streams, controllers or message boxes are packed into small value structs and posted to this
 * object, and event() unpacks them on the UI thread. The structs carry device names and ids rather
 * than pointers, so a handler looks the device up again in g_lstDevInfo under g_csDevInfo and does
 * nothing if it has gone. AddWatch and ReleaseNow do the opening and releasing. A stream whose
 * ONVIF addresses are not known yet is opened by a later request, after the answer has been stored
 * in the device list.
 */
#include "recording/CRealRecEnv.h"

#include "recording/CSettingRecordDlg.h"

#include "controls/CResMsgDlg.h"
#include "controls/StringTable.h"
#include "shell/MainWindowFace.h"

#include "compat/Clock.h"
#include "compat/Post.h"
#include "devices/tree/CDevTree.h"
#include "devices/conn/CRtspEvents.h"
#include "devices/conn/CSelvaneCtrl.h"
#include "devices/conn/CTravikCtrl.h"
#include "foundation/DevInfo.h"
#include "foundation/LoginSession.h"
#include "foundation/Log.h"
#include "foundation/Messages.h"
#include "foundation/OnvifReq.h"
#include "recording/RecPaths.h"
#include "recording/RecStreamAddress.h"
#include "sdk/onvif/Onvif.h"
#include "sdk/wz/WZ.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Shortest gap, in steady-clock milliseconds, between two queries to the same ONVIF service
// address.
constexpr int64_t ONVIF_RETRY_MS = 10000;
// Longest relay key in bytes that is still reported; a longer one is logged and dropped, not cut,
// since a shortened key would name something else.
constexpr size_t MAX_RELAY_KEY = 259;

// The path itself or its nearest parent that exists (a storage path whose
// folders are not made yet still has a file system).
fs::path ExistingAncestor(const std::string& strPath)
{
    // An error from exists() counts as not there, so an unreadable folder also sends the search
    // one level up. With only /mnt present, /mnt/rec/cam1 gives /mnt; a relative path with no
    // existing part ends empty, which the callers treat as failure.
    std::error_code ec;
    fs::path p = fs::path(strPath).lexically_normal();
    while (!p.empty() && !fs::exists(p, ec)) {
        const fs::path parent = p.parent_path();
        // The root is its own parent; without this test the loop would not end if the root itself
        // could not be read.
        if (parent == p)
            break;
        p = parent;
    }
    return p;
}

// Identifies one stream request by device and stream type. The line breaks keep the parts apart,
// so that "ab" with "c" and "a" with "bc" give different keys.
std::string PendingKey(const _DEV_INFO& d, int nType)
{
    return d.DevName + '\n' + d.DevId + '\n' + std::to_string(nType);
}

// The pointer leads into g_lstDevInfo itself, so the caller holds g_csDevInfo for the lookup and
// for as long as it uses the result.
_DEV_INFO* FindDevice(const std::string& strName, const std::string& strId)
{
    for (_DEV_INFO& d : g_lstDevInfo)
        if (d.DevName == strName && d.DevId == strId)
            return &d;
    return nullptr;
}

} // namespace

CRealRecEnv::CRealRecEnv()
{
    RegisterPostTarget(this);
}

CRealRecEnv::~CRealRecEnv()
{
    // The record closer's jobs post to this object.
    CRtspEvents::WaitRecordsClosed();
}

void CRealRecEnv::SetLocalMac(const std::string& strMac)
{
    std::lock_guard lock(m_mtx);
    m_strMac = strMac;
}

SLocalTime CRealRecEnv::Now()
{
    return LocalNow();
}

// Works for a storage path that has not been created yet, by asking about its nearest existing
// parent. On failure it returns false and leaves out untouched, so the caller must not read it
// then.
bool CRealRecEnv::QuerySpace(const std::string& strPath, SDiskSpace& out)
{
    const fs::path p = ExistingAncestor(strPath);
    if (p.empty())
        return false;
    std::error_code ec;
    const fs::space_info info = fs::space(p, ec);
    if (ec)
        return false;
    // The space open to an unprivileged process, which can be less than the free space because
    // file systems may hold blocks back for root.
    out.nAvailable = info.available;
    out.nCapacity = info.capacity;
    return true;
}

bool CRealRecEnv::VolumeOf(const std::string& strPath, uint64_t& nId)
{
    const fs::path p = ExistingAncestor(strPath);
    struct stat st {};
    if (p.empty() || stat(p.c_str(), &st) != 0)
        return false;
    // The device number is the same for all paths on one mounted file system, which lets the file
    // manager count a volume once even when several storage paths lie on it.
    nId = static_cast<uint64_t>(st.st_dev);
    return true;
}

// Slots are numbered from 1; any other number gives null, as does a slot the device does not have,
// and the callers test for that.
CRtspEvents* CRealRecEnv::SlotOf(const _DEV_INFO& dev, int nSlot)
{
    return nSlot == 1 ? dev.pRtspEvent1 : nSlot == 2 ? dev.pRtspEvent2 : nullptr;
}

SSlotState CRealRecEnv::Slot(const _DEV_INFO& dev, int nSlot)
{
    SSlotState st;
    CRtspEvents* p = SlotOf(dev, nSlot);
    if (!p)
        return st;
    st.bExists = true;
    st.lStreamId = p->StreamId();
    st.nStreamType = p->StreamType();
    st.bRender = p->IsRendering();
    // A stream counts as polling only after its first video frame has arrived, so one that is
    // connected but silent does not look ready.
    st.bPolling = p->IsPolling() && p->VideoFrames() > 0;
    st.bRecording = p->IsRecording();
    st.bRelay = p->m_bRelayWanted.load() != 0;
    st.bClosing = p->IsClosingRecord();
    st.bFailed = p->IsRecordFailed();
    return st;
}

void CRealRecEnv::EnableRecordWrite(_DEV_INFO& dev, int nSlot, int bRecAudio)
{
    if (CRtspEvents* p = SlotOf(dev, nSlot))
        p->EnableRecordWrite(bRecAudio);
}

long CRealRecEnv::StartRecord(_DEV_INFO& dev, int nSlot, long lStreamId, int nTotalSeconds, int nFileSeconds,
                              const std::string& strFolder, int nMode, int nPreRecSeconds)
{
    CRtspEvents* p = SlotOf(dev, nSlot);
    return p ? p->StartRecord(lStreamId, nTotalSeconds, nFileSeconds, strFolder, nMode, nPreRecSeconds) : 0;
}

void CRealRecEnv::CloseRecordFile(_DEV_INFO& dev, int nSlot)
{
    if (CRtspEvents* p = SlotOf(dev, nSlot))
        p->CloseRecordFile();
}

void CRealRecEnv::StopRecord(_DEV_INFO& dev, int nSlot)
{
    if (CRtspEvents* p = SlotOf(dev, nSlot))
        p->StopRecord();
}

// Stops the record through a request and, if asked, releases the stream only once that request
// reports completion. The callback copies the device's name and id instead of keeping dev, because
// the device list may have changed by the time it runs. It merely posts; ReleaseNow then decides
// on the UI thread.
void CRealRecEnv::StopRecordAndRelease(_DEV_INFO& dev, int nSlot, bool bRelease)
{
    CRtspEvents* p = SlotOf(dev, nSlot);
    if (!p)
        return;
    std::function<void()> fnDone;
    if (bRelease)
        fnDone = [this, slot = SDevSlot{dev.DevName, dev.DevId, nSlot}] { PostToWindow(this, WM_REC_RELEASE, slot); };
    p->RequestStopRecord(std::move(fnDone));
}

void CRealRecEnv::SetPreRecTime(_DEV_INFO& dev, int nSlot, int nSeconds, int bRecAudio)
{
    CRtspEvents* p = SlotOf(dev, nSlot);
    if (!p)
        return;
    // The slot's pre-record buffer is armed once per stream, not on every
    // pass (arming it anew would drop what it holds).
    const auto key = std::make_pair(static_cast<const CRtspEvents*>(p), p->StreamId());
    // Seconds and the audio flag are folded into one number: 10 seconds give 20 without audio and
    // 21 with it, so a change of either arms the buffer again. A new stream in the same slot has
    // another id and hence another key.
    auto it = m_mapPreRec.find(key);
    if (it != m_mapPreRec.end() && it->second == nSeconds * 2 + (bRecAudio ? 1 : 0))
        return;
    m_mapPreRec[key] = nSeconds * 2 + (bRecAudio ? 1 : 0);
    p->SetPreRecTime(nSeconds, bRecAudio);
}

// Opens at once on the UI thread; from another thread it posts a copy of the device, and the
// pending set keeps repeated engine passes from queueing the same request again.
void CRealRecEnv::RequestStream(const _DEV_INFO& dev, int nStreamType, int nPreRecSeconds, int bRecAudio)
{
    if (IsUiThread()) {
        AddWatch(dev, nStreamType, nPreRecSeconds, bRecAudio);
        return;
    }
    {
        std::lock_guard lock(m_mtx);
        if (!m_setPendingOpen.insert(PendingKey(dev, nStreamType)).second)
            return; // asked already; the UI thread has not come to it yet
    }
    SStreamReq req{dev, nStreamType, nPreRecSeconds, bRecAudio};
    // A request that could not be posted will not be handled, so its key has to go here; left in
    // the set, it would block every later request for this stream.
    if (!PostToWindow(this, WM_REC_ADD_WATCH, std::move(req))) {
        std::lock_guard lock(m_mtx);
        m_setPendingOpen.erase(PendingKey(dev, nStreamType));
    }
}

void CRealRecEnv::ReleaseStream(_DEV_INFO& dev, int nSlot)
{
    if (IsUiThread()) {
        ReleaseNow(dev.DevName, dev.DevId, nSlot);
        return;
    }
    PostToWindow(this, WM_REC_RELEASE, SDevSlot{dev.DevName, dev.DevId, nSlot});
}

// The stream index travels in the nSlot field of SDevSlot and is handed to the device's controller
// as it is; here it is not a CRtspEvents slot number.
void CRealRecEnv::MakeIFrame(_DEV_INFO& dev, int nStreamIndex)
{
    PostToWindow(this, WM_REC_IFRAME, SDevSlot{dev.DevName, dev.DevId, nStreamIndex});
}

void CRealRecEnv::ReportDeviceState(const _DEV_INFO& dev, int nChannel, int nState)
{
    std::string strKey;
    {
        // SetLocalMac may change the address from another thread, so the key is put together under
        // the lock and posted after it is released.
        std::lock_guard lock(m_mtx);
        strKey = m_strMac + ":" + dev.IPAddr;
    }
    if (strKey.size() > MAX_RELAY_KEY) {
        WriteLog(LOG_ERROR, "CRecSchemeManager: the relay key of %s is too long; its record state is not reported.",
                 dev.DevName.c_str());
        return;
    }
    PostToWindow(this, WM_REC_REPORT, SReport{strKey, nChannel, nState});
}

void CRealRecEnv::PostDevListRefresh()
{
    if (QObject* p = MainWindowTarget())
        PostToWindow(p, WM_DEVLIST_REFRESH);
    // The lock is held across the post, so SetRecordPage cannot withdraw the page between the test
    // and the use of the pointer.
    std::lock_guard lock(m_mtxPage);
    if (m_pRecPage)
        PostToWindow(m_pRecPage, CSettingRecordDlg::WM_RECSET_REFRESH);
}

void CRealRecEnv::SetRecordPage(QObject* pPage, bool bShown)
{
    std::lock_guard lock(m_mtxPage);
    m_pRecPage = bShown ? pPage : nullptr;
}

int CRealRecEnv::LoginType()
{
    return g_nLoginType;
}

// Takes R only as a description: the live entry is looked up in the device list, and the slot and
// stream ids are written there. The list stays locked from the lookup to the last write, so the
// free slot found cannot be taken in between by code that uses the same lock.
int CRealRecEnv::AddWatch(const _DEV_INFO& R, int nStreamType, int nPreRecSeconds, int bRecAudio)
{
    ASSERT_UI_THREAD();
    if (g_bLoginServer && R.DevSN.empty() && R.VisitMod == VISIT_NAT)
        return -1;
    if (!g_pSelvaneCtrl)
        return 0;
    std::lock_guard lock(g_csDevInfo);
    _DEV_INFO* pE = nullptr;
    for (_DEV_INFO& d : g_lstDevInfo) {
        if (d.DevName != R.DevName || d.DevId != R.DevId)
            continue;
        // Entries of an NVR can share name and id and differ in channel, so the channel must match
        // too.
        if (d.DevType == DEV_TYPE_NVR && d.CurNVRChannel != R.CurNVRChannel)
            continue;
        pE = &d;
        break;
    }
    // Both slots must exist, because the checks below look into each without testing for null
    // again.
    if (!pE || pE->Online == 0 || !pE->pRtspEvent1 || !pE->pRtspEvent2)
        return 0;
    _DEV_INFO& E = *pE;
    CRtspEvents* aSlot[3] = {nullptr, E.pRtspEvent1, E.pRtspEvent2};
    // Asked twice before the first answer came: already open.
    for (int n = 1; n <= 2; ++n)
        if (aSlot[n]->StreamId() != 0 && aSlot[n]->StreamType() == nStreamType)
            return 0;

    SStreamAddress addr;
    bool bOk = BuildRecordStreamAddress(E, nStreamType, addr);
    _ONVIF_STREAM onvif;
    const bool bOnvif = E.OnvifDev == 1 && E.DevType == DEV_TYPE_CAMERA && E.VisitMod == VISIT_RTSP;
    if (bOnvif) {
        if (E.stOvfDevInfo.nProfileCount < 1) {
            // The device is asked on a worker, outside the device list lock;
            // the next pass opens the stream with the answer.
            const int64_t nNow = SteadyMs();
            // Keyed by service address, so devices behind one address share the waiting time.
            // Asked at 1000 ms, the address is not asked again before 11000 ms, however many
            // requests come.
            auto it = m_mapOnvifAsked.find(E.OnvifSerAddr);
            if (!E.OnvifSerAddr.empty() && (it == m_mapOnvifAsked.end() || nNow - it->second >= ONVIF_RETRY_MS)) {
                // Stamped before the answer is known, so a query that fails also waits out the
                // interval.
                m_mapOnvifAsked[E.OnvifSerAddr] = nNow;
                m_onvif.Ask(this, WM_REC_ONVIF, E.OnvifSerAddr, E.LoginName, E.LoginPsw);
            }
            return 0;
        }
        _OVF_STREAM_INFO entry;
        GetOnvifStream(&E.stOvfDevInfo, nStreamType == STREAM_MAIN ? 0 : 1, &entry);
        onvif.uri = entry.szUri;
        onvif.width = entry.nWidth;
        onvif.height = entry.nHeight;
        addr.strUrl = entry.szUri;
        // The address from the device's profile replaces the one built above, and so does the
        // verdict: an ONVIF camera can be opened even if BuildRecordStreamAddress failed.
        bOk = !addr.strUrl.empty() && addr.strUrl.size() <= REC_MAX_URL;
    }
    if (!bOk) {
        WriteLog(LOG_ERROR, "CRecSchemeManager: no record stream address for DevName=%s", E.DevName.c_str());
        return 0;
    }
    // A stream id of 0 marks a free slot, and slot 1 is preferred. With slot 1 in use and slot 2
    // at 0 this gives 2; with both in use it gives 0 and the request is refused.
    const int nSlot = aSlot[1]->StreamId() == 0 ? 1 : (aSlot[2]->StreamId() == 0 ? 2 : 0);
    if (nSlot == 0) {
        WriteLog(LOG_TRACE, "CRecSchemeManager:Add stream refused,RtspEvent1 and RtspEvent2 is using. URL=%s",
                 UrlForLog(addr.strUrl).c_str());
        return 0;
    }
    CRtspEvents* pSlot = aSlot[nSlot];
    long lId = 0;
    // A NAT device other than an NVR is reached by serial number, port and stream name; the others
    // are opened by URL.
    if (E.VisitMod == VISIT_NAT && E.DevType != DEV_TYPE_NVR)
        lId = g_pSelvaneCtrl->AddNatStream(E.DevSN, static_cast<unsigned short>(E.VideoPort), addr.strStreamName,
                                           E.LoginName, E.LoginPsw, E.RtpOverRtsp);
    else
        lId = g_pSelvaneCtrl->AddStream(addr.strUrl, E.LoginName, E.LoginPsw, E.RtpOverRtsp);
    const std::string strShown = addr.strUrl.empty() ? addr.strStreamName : UrlForLog(addr.strUrl);
    // Ids start at 1. On failure nothing is written to the slot, so it stays free for the next
    // request, yet its number is returned as the one tried.
    if (lId < 1) {
        WriteLog(LOG_TRACE, "CRecSchemeManager:Add stream failed, error=%ld, URL=%s", lId, strShown.c_str());
        return nSlot;
    }
    if (bOnvif) {
        pSlot->SetOnvifStreamInfo(&onvif);
        pSlot->m_bOnvifInfo = 1;
    }
    (nSlot == 1 ? E.lStreamId1 : E.lStreamId2) = static_cast<int32_t>(lId);
    pSlot->SetStreamInfo(lId, nStreamType, nPreRecSeconds, bRecAudio);
    pSlot->m_nDevKind = E.DevType;
    E.nRecStreamType = nStreamType;
    WriteLog(LOG_TRACE, "CRecSchemeManager:Add stream success, URL=%s, pRtspEvent%d set StreamId=%ld, CurStreamType=%d",
             strShown.c_str(), nSlot, lId, nStreamType);
    return nSlot;
}

// Looks at the slot afresh, since a release may have waited in the queue while the stream found
// another user.
void CRealRecEnv::ReleaseNow(const std::string& strDevName, const std::string& strDevId, int nSlot)
{
    ASSERT_UI_THREAD();
    std::lock_guard lock(g_csDevInfo);
    _DEV_INFO* pDev = FindDevice(strDevName, strDevId);
    if (!pDev)
        return;
    CRtspEvents* p = SlotOf(*pDev, nSlot);
    // A pane or a new record may have taken the stream since the engine
    // let it go.
    if (!p || p->StreamId() == 0 || p->IsRendering() || p->IsRecording() || p->IsManualRecording())
        return;
    if (p->m_bRelayWanted.load()) {
        // The relay still forwards it: the stream and its id stay.
        p->CloseAllDecoder();
        return;
    }
    // Reached only when nothing uses the stream any more; the id kept in the device entry is
    // cleared along with it so that it does not name a stopped stream.
    p->StopStream();
    p->CloseAllDecoder();
    (nSlot == 1 ? pDev->lStreamId1 : pDev->lStreamId2) = 0;
}

void CRealRecEnv::NotifyStorageFull(const std::string& strPath)
{
    PostToWindow(this, WM_REC_STORAGE_FULL, std::string(strPath));
}

bool CRealRecEnv::event(QEvent* pEvent)
{
    if (pEvent->type() != CPostedEvent::EventType())
        return QObject::event(pEvent);
    auto* ev = static_cast<CPostedEvent*>(pEvent);
    switch (ev->Message()) {
    // The key is removed before AddWatch runs, so a request made while the stream is being opened
    // is posted anew instead of being taken for one still waiting.
    case WM_REC_ADD_WATCH:
        if (auto* p = ev->Payload<SStreamReq>()) {
            {
                std::lock_guard lock(m_mtx);
                m_setPendingOpen.erase(PendingKey(p->dev, p->nStreamType));
            }
            AddWatch(p->dev, p->nStreamType, p->nPreRec, p->bAudio);
        }
        return true;
    case WM_REC_RELEASE:
        if (auto* p = ev->Payload<SDevSlot>())
            ReleaseNow(p->strDevName, p->strDevId, p->nSlot);
        return true;
    case WM_REC_IFRAME:
        if (auto* p = ev->Payload<SDevSlot>()) {
            std::lock_guard lock(g_csDevInfo);
            if (_DEV_INFO* d = FindDevice(p->strDevName, p->strDevId))
                if (d->pTravikCtrl)
                    d->pTravikCtrl->MakeIFrame(d->lTravikId, p->nSlot);
        }
        return true;
    case WM_REC_STORAGE_FULL:
        if (auto* p = ev->Payload<std::string>())
            if (CResMsgDlg* pBox = MainWindow().MsgBox())
                pBox->ShowMessage(ResText(IDS_REC_STORAGE_FULL).arg(QString::fromStdString(*p)),
                                  CResMsgDlg::MSG_NOTICE);
        return true;
    case WM_REC_REPORT:
        if (auto* p = ev->Payload<SReport>())
            WZ_ReportDeviceState(p->strKey.c_str(), p->nChannel, p->nState);
        return true;
    case WM_REC_ONVIF:
        if (auto* p = ev->Payload<SOnvifProfileAnswer>()) {
            if (p->nResult == OVF_OK) {
                std::lock_guard lock(g_csDevInfo);
                // Several devices may share one service address; each gets the profiles, and the
                // next stream request for them finds nProfileCount filled if the device listed
                // any.
                for (_DEV_INFO& d : g_lstDevInfo)
                    if (d.OnvifDev == 1 && d.OnvifSerAddr == p->strAddr)
                        d.stOvfDevInfo = p->info;
            } else {
                WriteLog(LOG_ERROR, "CRecSchemeManager: the ONVIF device %s gave no stream addresses, result=%d",
                         p->strAddr.c_str(), p->nResult);
            }
        }
        return true;
    default:
        return QObject::event(pEvent);
    }
}
