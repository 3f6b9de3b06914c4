// CDevTree: start-up wiring of the saved devices to the media controls, the
// cloud online check, and the connection helpers that the paths adding and
// removing devices share with it.
#include "devices/CDevTree.h"

#include "compat/UiThread.h"
#include "devices/CRtspEvents.h"
#include "devices/CSelvaneCtrl.h"
#include "devices/CTravikCtrl.h"
#include "devices/CTravikEvents.h"
#include "devices/DevConnections.h"
#include "devices/DevFaces.h"
#include "devices/DevMessages.h"
#include "foundation/Log.h"
#include "foundation/OnvifReq.h"
#include "foundation/UserInfo.h"
#include "foundation/XmlFile.h"
#include "foundation/Messages.h"
#include "shell/CloudReply.h"
#include "shell/MainWindowFace.h"

#include <tinyxml.h>

#include <algorithm>
#include <chrono>
#include <map>

// Null until Init() creates these three objects, and null again after ReleaseMediaControls(). Code
// that can run outside that span has to test them first, as RegisterDevice() and
// CreateStreamSlots() do.
CTravikCtrl* g_pTravikCtrl = nullptr;
CTravikEvents* g_pTravikEvents = nullptr;
CSelvaneCtrl* g_pSelvaneCtrl = nullptr;

namespace {
constexpr int CLOUD_START_DELAY_MS = 2000;
constexpr int CLOUD_PORT = 80;
} // namespace

// Accepts ASCII letters, digits and . - _ : , ; only, and refuses an empty field. The separators
// that MakeP2pLoginUrl() writes (@, /, #, CR and LF) therefore cannot occur inside a field and
// move its boundaries.
bool IsSafeP2pField(const std::string& strText)
{
    if (strText.empty())
        return false;
    for (unsigned char c : strText) {
        const bool bOk = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
                         c == '-' || c == '_' || c == ':' || c == ',' || c == ';';
        if (!bOk)
            return false;
    }
    return true;
}

// Only a camera or a recorder's own record (channel 0) gets a URL; the empty result tells Init()
// to open no login stream. With server "s" and list "x;y" the part after the DevId reads
// "@s/mpeg4cif#x;y", and a recorder adds "-0" before the line break.
std::string MakeP2pLoginUrl(const _DEV_INFO& dev)
{
    const bool bCamera = dev.DevType == DEV_TYPE_CAMERA;
    const bool bRecorder = dev.DevType == DEV_TYPE_NVR && dev.CurNVRChannel == 0;
    if (!bCamera && !bRecorder)
        return {};
    if (!IsSafeP2pField(dev.DevId) || !IsSafeP2pField(dev.p2pSvr) || !IsSafeP2pField(dev.p2pSvrList)) {
        WriteLog(LOG_WARNING, "CDevTree::Init(): refused the cloud login of DevName=%s: unexpected characters",
                 dev.DevName.c_str());
        return {};
    }
    std::string strUrl = "p2p://" + dev.DevId + "@" + dev.p2pSvr + "/mpeg4cif#" + dev.p2pSvrList;
    if (bRecorder)
        strUrl += "-" + std::to_string(dev.CurNVRChannel);
    return strUrl + "\r\nonlylogin=true";
}

long RegisterDevice(_DEV_INFO& dev, bool bTimeSync)
{
    // The record's own control goes before the global one. With neither, the result is 0 and
    // lTravikId keeps its earlier value.
    CTravikCtrl* pCtrl = dev.pTravikCtrl ? dev.pTravikCtrl : g_pTravikCtrl;
    if (!pCtrl)
        return 0;
    if (dev.VisitMod == VISIT_NAT)
        dev.lTravikId = pCtrl->AddNatDevice(dev.IPAddr, static_cast<unsigned short>(dev.PtzPort), dev.LoginName,
                                            dev.LoginPsw);
    else
        dev.lTravikId = pCtrl->AddDevice(dev.IPAddr, dev.PtzPort, dev.LoginName, dev.LoginPsw);
    WriteLog(LOG_TRACE, "CDevTree::Init():Add a device channel, DevName=%s, TravikId=%ld, ip=%s, port=%d, name=%s",
             dev.DevName.c_str(), static_cast<long>(dev.lTravikId), dev.IPAddr.c_str(), dev.PtzPort,
             dev.LoginName.c_str());
    if (bTimeSync)
        pCtrl->SetTimeSync(dev.lTravikId, g_nSyncTimeEnable, g_nSyncTimeDiff, g_nSyncTimeInterval);
    return dev.lTravikId;
}

// Fills only empty slots, so an existing slot keeps its object and whatever stream it holds.
void CreateStreamSlots(_DEV_INFO& dev)
{
    for (CRtspEvents** ppSlot : {&dev.pRtspEvent1, &dev.pRtspEvent2}) {
        if (*ppSlot)
            continue;
        *ppSlot = new CRtspEvents(nullptr, g_pSelvaneCtrl);
        if (g_pSelvaneCtrl)
            g_pSelvaneCtrl->Advise(*ppSlot);
    }
}

void ReleaseStreamSlots(_DEV_INFO& dev)
{
    for (CRtspEvents** ppSlot : {&dev.pRtspEvent1, &dev.pRtspEvent2}) {
        CRtspEvents* pSlot = *ppSlot;
        // The record lets go of the slot first, then the control stops reporting to it, and only
        // then is it deleted; in another order one of them could still reach a deleted object.
        if (!pSlot)
            continue;
        *ppSlot = nullptr;
        if (g_pSelvaneCtrl)
            g_pSelvaneCtrl->Unadvise(pSlot);
        delete pSlot; // stops records, the stream and its poll thread first
    }
    dev.lStreamId1 = dev.lStreamId2 = 0;
}

void ReleaseMediaControls()
{
    // The worker must be joined before g_csDevInfo is taken: it locks the same mutex to write its
    // results back, so joining it under the lock could wait forever.
    if (g_pDevTree)
        g_pDevTree->StopCloudStatusThread();
    {
        std::lock_guard lock(g_csDevInfo);
        // The slots go while g_pSelvaneCtrl still exists, because releasing them calls Unadvise()
        // on it. Clearing the two pointers keeps the records from referring to objects that are
        // deleted below.
        for (_DEV_INFO& d : g_lstDevInfo) {
            ReleaseStreamSlots(d);
            d.pTravikCtrl = nullptr;
            d.pTravikEvents = nullptr;
        }
    }
    if (g_pTravikCtrl && g_pTravikEvents)
        g_pTravikCtrl->Unadvise(g_pTravikEvents);
    delete g_pTravikCtrl; // ends every device connection; queued events go with it
    g_pTravikCtrl = nullptr;
    delete g_pTravikEvents;
    g_pTravikEvents = nullptr;
    delete g_pSelvaneCtrl;
    g_pSelvaneCtrl = nullptr;
}

// Creates the shared controls if needed, then walks the saved records once under g_csDevInfo. Each
// record gets its pointers and stream slots; after that the login type, the P2P flag, the ONVIF
// flag and the device type, tested in that order, decide how it is connected.
int CDevTree::Init()
{
    ASSERT_UI_THREAD();
    WriteLog(LOG_TRACE, "CDevTree::Init(): Begin initialize... ... ");
    if (!g_pTravikCtrl)
        g_pTravikCtrl = new CTravikCtrl();
    if (!g_pTravikEvents) {
        g_pTravikEvents = new CTravikEvents();
        g_pTravikEvents->m_pMaintWnd = DevMaint().MaintWindow();
        // The PTZ panel exists before the device connections (it registered
        // with the stream events then): the devices' PTZ answers reach it
        // even when the operator never opened it, as a platform's preset
        // request needs.
        g_pTravikEvents->m_pPtzWnd = CRtspEvents::s_pPtzWnd;
        g_pTravikCtrl->Advise(g_pTravikEvents);
    }
    if (!g_pSelvaneCtrl)
        g_pSelvaneCtrl = new CSelvaneCtrl();

    // Joined before the lock below, which the worker also takes, and before the list is cleared,
    // which the worker uses without a lock.
    StopCloudStatusThread();
    m_lstCloudDev.clear();
    // One registration per video server: its stream records share the
    // address and take over the first record's TravikId, so events and
    // commands reach whichever record they look up.
    std::map<std::string, int32_t> mapServerIds;

    std::lock_guard lock(g_csDevInfo);
    for (_DEV_INFO& r : g_lstDevInfo) {
        r.pTravikCtrl = g_pTravikCtrl;
        r.pTravikEvents = g_pTravikEvents;
        CreateStreamSlots(r);

        // Comes before the login type test, so these records get their login stream under every
        // login type.
        if (r.nPltDev == 1 || r.UseP2P != 0) {
            const std::string strUrl = MakeP2pLoginUrl(r);
            if (!strUrl.empty())
                r.lLoginStreamId = g_pSelvaneCtrl->AddStream(strUrl, r.LoginName, r.LoginPsw, r.RtpOverRtsp);
        }
        if (g_nLoginType != 0)
            continue;
        // P2P records are never registered by address. Cameras and recorders are copied for the
        // cloud check, so the worker can change Online in its copies without holding the lock.
        if (r.UseP2P != 0) {
            if (r.DevType == DEV_TYPE_CAMERA || r.DevType == DEV_TYPE_NVR)
                m_lstCloudDev.push_back(r);
            continue;
        }
        if (r.OnvifDev == 1) {
            r.pRtspEvent1->m_bOnvifInfo = 1;
            r.pRtspEvent2->m_bOnvifInfo = 1;
            AddOnvifReq(&r);
            continue;
        }
        if (r.DevType != DEV_TYPE_VIDEO_SERVER) {
            RegisterDevice(r, true);
            continue;
        }
        // Example: three records with one address; the first registers and receives, say, 7, and
        // the other two take 7 from the map without a call to the control.
        auto it = mapServerIds.find(r.IPAddr);
        if (it == mapServerIds.end())
            mapServerIds.emplace(r.IPAddr, static_cast<int32_t>(RegisterDevice(r, false)));
        else
            r.lTravikId = it->second;
    }
    if (!m_lstCloudDev.empty()) {
        // StopCloudStatusThread() left the flag set; unless it is cleared before the thread
        // starts, the worker would skip its delay and ask for nothing.
        m_bCloudStop = false;
        m_thCloud = std::thread(&CDevTree::CloudStatusThread, this);
    }
    return 0;
}

void CDevTree::StopCloudStatusThread()
{
    ASSERT_UI_THREAD();
    m_bCloudStop = true;
    if (m_thCloud.joinable())
        m_thCloud.join();
}

// Drops the first label of the domain: "a.b.c" gives "b.c", and a name without a dot is returned
// whole.
std::string CloudHostOf(const std::string& strDomain)
{
    const size_t nDot = strDomain.find('.');
    return nDot == std::string::npos ? strDomain : strDomain.substr(nDot + 1);
}

// Writes one reply into dev and, for a recorder, into the channel records of the same DevId in
// lstPending. False means the reply could not be read, and then nothing is changed; a device error
// counts as read and sets Online to -1.
bool ApplyCloudDevStatus(const std::string& strReply, _DEV_INFO& dev, std::list<_DEV_INFO>& lstPending)
{
    CloudDeviceReply reply;
    if (!ReadCloudDeviceReply(strReply, std::string(), reply))
        return false;
    if (reply.nErr == CLOUD_ERR_DEVICE) {
        dev.Online = -1;
        return true;
    }
    for (const CloudDeviceEntry& e : reply.vecEntries) {
        if (e.bHasOnline)
            dev.Online = e.dev.Online;
        if (dev.DevType != DEV_TYPE_NVR)
            continue;
        const int nCount = std::clamp(e.dev.NVRChannels, 0, MAX_CLOUD_CHANNELS);
        const std::string& strState = e.strChannelState;
        for (int i = 0; i < nCount; ++i) {
            // Character i holds the state of channel i + 1, and a missing or non-digit character
            // counts as 0. With 4 channels and "101", channels 1 to 4 get 1, 0, 1, 0.
            const int nState = i < static_cast<int>(strState.size()) && strState[i] >= '0' && strState[i] <= '9'
                                   ? strState[i] - '0'
                                   : 0;
            for (_DEV_INFO& ch : lstPending) {
                if (ch.DevType == DEV_TYPE_NVR && ch.DevId == dev.DevId && ch.CurNVRChannel == i + 1) {
                    ch.Online = nState;
                    break;
                }
            }
        }
    }
    return true;
}

void CDevTree::CloudStatusThread(CDevTree* pThis)
{
    ASSERT_WORKER_THREAD();
    if (!pThis)
        return;
    // Waits in 40 steps of 50 ms, testing the stop flag at each, so that a join during the delay
    // returns soon and not after the full two seconds.
    for (int n = 0; n < CLOUD_START_DELAY_MS / 50 && !pThis->m_bCloudStop; ++n)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::list<_DEV_INFO>& lst = pThis->m_lstCloudDev;
    for (_DEV_INFO& p : lst) {
        if (pThis->m_bCloudStop || !DevCloud().HasCloudGetDevInfo())
            break;
        // Channel records need no request of their own; the reply for their recorder's channel 0
        // record fills them in.
        if (p.DevType == DEV_TYPE_NVR && p.CurNVRChannel >= 1)
            continue;
        std::string strReply;
        if (DevCloud().CloudGetDevInfo(CloudHostOf(p.DevDomainName), CLOUD_PORT, p.DevId, p.LoginName, p.LoginPsw,
                                      strReply) != 0)
            continue;
        if (!ApplyCloudDevStatus(strReply, p, lst))
            WriteLog(LOG_WARNING, "CDevTree::CloudStatusThread(): unreadable reply for DevId=%s", p.DevId.c_str());
    }
    {
        // The lock is taken only now, so no cloud request runs under it. Results are matched by
        // type, DevId and channel instead of by pointer, so a record removed in the meantime
        // simply finds no match.
        std::lock_guard lock(g_csDevInfo);
        for (const _DEV_INFO& p : lst) {
            for (_DEV_INFO& d : g_lstDevInfo) {
                if (d.DevType == p.DevType && d.DevId == p.DevId && d.CurNVRChannel == p.CurNVRChannel) {
                    d.Online = p.Online;
                    break;
                }
            }
        }
    }
    lst.clear();
    PostNumbers(MainWindowTarget(), WM_CLOUD_DEV_STATUS, 0, 0);
}
