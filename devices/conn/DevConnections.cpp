// The connections of a device record to the media controls: the shared
// controls, registration, stream slots, the cloud online check's reply, and
// the connection face's real operations.
#include "devices/conn/DevConnections.h"

#include "compat/UiThread.h"
#include "devices/conn/CRtspEvents.h"
#include "devices/conn/CSelvaneCtrl.h"
#include "devices/conn/CTravikCtrl.h"
#include "devices/face/DevFaces.h"
#include "devices/face/DevMessages.h"
#include "foundation/Log.h"
#include "foundation/OnvifReq.h"
#include "foundation/UserInfo.h"
#include "foundation/XmlFile.h"
#include "foundation/Messages.h"
#include "sdk/onvif/Onvif.h"
#include "shell/CloudReply.h"
#include "shell/MainWindowFace.h"

#include <tinyxml.h>

#include <algorithm>
#include <map>

// Ties a device record to the shared media controls and takes it off them again. RegisterDevice
// and CreateStreamSlots leave a registration id and slot pointers in the record; DisconnectDevice
// gives these back, zeroes the ids and ends in ReleaseStreamSlots. ApplyCloudDevStatus touches no
// control and only writes online states read from a cloud reply. The control pointers may be null,
// so the code tests one before calling through it.
CTravikCtrl* g_pTravikCtrl = nullptr;
CTravikEvents* g_pTravikEvents = nullptr;
CSelvaneCtrl* g_pSelvaneCtrl = nullptr;

FACE_SLOT(CDevConnFace, DevConn)

bool IsSafeP2pField(const std::string& strText)
{
    // An empty field fails too, since the login address needs each of its parts.
    if (strText.empty())
        return false;
    for (unsigned char c : strText) {
        // Explicit ASCII ranges keep the test independent of the locale; bytes above 0x7F, as in
        // UTF-8 text, are refused.
        const bool bOk = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
                         c == '-' || c == '_' || c == ':' || c == ',' || c == ';';
        if (!bOk)
            return false;
    }
    return true;
}

std::string MakeP2pLoginUrl(const _DEV_INFO& dev)
{
    const bool bCamera = dev.DevType == DEV_TYPE_CAMERA;
    // CurNVRChannel 0 marks the recorder's own record; its channel records count from 1 and get no
    // address.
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
    // The record's own control goes before the shared one. DisconnectDevice chooses by the same
    // rule, so that the id returns to the control that issued it.
    CTravikCtrl* pCtrl = dev.pTravikCtrl ? dev.pTravikCtrl : g_pTravikCtrl;
    // Without a control, lTravikId keeps its former value and only the result is 0.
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

void CreateStreamSlots(_DEV_INFO& dev)
{
    for (CRtspEvents** ppSlot : {&dev.pRtspEvent1, &dev.pRtspEvent2}) {
        // A slot already present is kept, so a repeated call fills only the missing ones.
        if (*ppSlot)
            continue;
        *ppSlot = new CRtspEvents(nullptr, g_pSelvaneCtrl);
        // Without the control the slot is still made, but it is not advised.
        if (g_pSelvaneCtrl)
            g_pSelvaneCtrl->Advise(*ppSlot);
    }
}

void ReleaseStreamSlots(_DEV_INFO& dev)
{
    for (CRtspEvents** ppSlot : {&dev.pRtspEvent1, &dev.pRtspEvent2}) {
        CRtspEvents* pSlot = *ppSlot;
        if (!pSlot)
            continue;
        *ppSlot = nullptr;
        // The control must let go of the slot before the delete, or it would be left with a
        // pointer to freed memory.
        if (g_pSelvaneCtrl)
            g_pSelvaneCtrl->Unadvise(pSlot);
        delete pSlot; // stops records, the stream and its poll thread first
    }
    dev.lStreamId1 = dev.lStreamId2 = 0;
}

std::string CloudHostOf(const std::string& strDomain)
{
    const size_t nDot = strDomain.find('.');
    // "a.b.c" gives "b.c", and "a." gives an empty text.
    return nDot == std::string::npos ? strDomain : strDomain.substr(nDot + 1);
}

bool ApplyCloudDevStatus(const std::string& strReply, _DEV_INFO& dev, std::list<_DEV_INFO>& lstPending)
{
    CloudDeviceReply reply;
    if (!ReadCloudDeviceReply(strReply, std::string(), reply))
        return false;
    // This error still counts as an applied reply: the device gets -1, its entries are not read
    // and the pending channels keep their state.
    if (reply.nErr == CLOUD_ERR_DEVICE) {
        dev.Online = -1;
        return true;
    }
    for (const CloudDeviceEntry& e : reply.vecEntries) {
        if (e.bHasOnline)
            dev.Online = e.dev.Online;
        if (dev.DevType != DEV_TYPE_NVR)
            continue;
        // The count comes from outside: a negative one becomes 0 and skips the loop, a huge one
        // stops at MAX_CLOUD_CHANNELS.
        const int nCount = std::clamp(e.dev.NVRChannels, 0, MAX_CLOUD_CHANNELS);
        const std::string& strState = e.strChannelState;
        for (int i = 0; i < nCount; ++i) {
            // One digit per channel; a missing or non-digit character reads as 0. With a count of
            // 4 and the text "1x2", channels 1 to 4 get 1, 0, 2 and 0.
            const int nState = i < static_cast<int>(strState.size()) && strState[i] >= '0' && strState[i] <= '9'
                                   ? strState[i] - '0'
                                   : 0;
            for (_DEV_INFO& ch : lstPending) {
                // Channel copies carry the recorder's DevId, and their numbers start at 1 while
                // the text index starts at 0.
                if (ch.DevType == DEV_TYPE_NVR && ch.DevId == dev.DevId && ch.CurNVRChannel == i + 1) {
                    ch.Online = nState;
                    break;
                }
            }
        }
    }
    return true;
}

void CDevConnFace::DisconnectDevice(_DEV_INFO& dev)
{
    // The record is going: its registration, its cloud login stream, its
    // ONVIF alarm subscription and both stream slots go with it.
    CTravikCtrl* pCtrl = dev.pTravikCtrl ? dev.pTravikCtrl : g_pTravikCtrl;
    // Only a positive id is taken as a registration. Each handle is zeroed after its release, so a
    // second call finds nothing left to release.
    if (pCtrl && dev.lTravikId > 0)
        pCtrl->DelDevice(dev.lTravikId);
    dev.lTravikId = 0;
    if (g_pSelvaneCtrl && dev.lLoginStreamId != 0)
        g_pSelvaneCtrl->DelStream(dev.lLoginStreamId);
    dev.lLoginStreamId = 0;
    if (dev.lOvfAlarmHandle != 0)
        OVF_UnSetCallBackAlarmInfo(dev.lOvfAlarmHandle);
    dev.lOvfAlarmHandle = 0;
    ReleaseStreamSlots(dev);
}

bool CDevConnFace::IsDeviceStreamBusy(const _DEV_INFO& dev) const
{
    // A manual recording makes the device busy even when both stream ids are 0.
    for (const CRtspEvents* pSlot : {dev.pRtspEvent1, dev.pRtspEvent2})
        if (pSlot && pSlot->IsManualRecording())
            return true;
    return dev.lStreamId1 != 0 || dev.lStreamId2 != 0;
}
