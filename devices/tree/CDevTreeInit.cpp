// CDevTree: start-up wiring of the saved devices to the media controls, the
// cloud online check, and the release of the controls at close (the
// connection helpers are conn/DevConnections.cpp's).
#include "devices/tree/CDevTree.h"

#include "compat/UiThread.h"
#include "devices/conn/CRtspEvents.h"
#include "devices/conn/CSelvaneCtrl.h"
#include "devices/conn/CTravikCtrl.h"
#include "devices/conn/CTravikEvents.h"
#include "devices/conn/DevConnections.h"
#include "devices/face/DevFaces.h"
#include "devices/face/DevMessages.h"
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


namespace {
constexpr int CLOUD_START_DELAY_MS = 2000;
constexpr int CLOUD_PORT = 80;
} // namespace

void ReleaseMediaControls()
{
    if (g_pDevTree)
        g_pDevTree->StopCloudStatusThread();
    {
        std::lock_guard lock(g_csDevInfo);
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

        if (r.nPltDev == 1 || r.UseP2P != 0) {
            const std::string strUrl = MakeP2pLoginUrl(r);
            if (!strUrl.empty())
                r.lLoginStreamId = g_pSelvaneCtrl->AddStream(strUrl, r.LoginName, r.LoginPsw, r.RtpOverRtsp);
        }
        if (g_nLoginType != 0)
            continue;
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
        auto it = mapServerIds.find(r.IPAddr);
        if (it == mapServerIds.end())
            mapServerIds.emplace(r.IPAddr, static_cast<int32_t>(RegisterDevice(r, false)));
        else
            r.lTravikId = it->second;
    }
    if (!m_lstCloudDev.empty()) {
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

void CDevTree::CloudStatusThread(CDevTree* pThis)
{
    ASSERT_WORKER_THREAD();
    if (!pThis)
        return;
    for (int n = 0; n < CLOUD_START_DELAY_MS / 50 && !pThis->m_bCloudStop; ++n)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::list<_DEV_INFO>& lst = pThis->m_lstCloudDev;
    for (_DEV_INFO& p : lst) {
        if (pThis->m_bCloudStop || !DevCloud().HasCloudGetDevInfo())
            break;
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
