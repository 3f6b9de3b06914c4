/*
 * Answers the device modules' requests for questions, notices and connection teardown. The page
 * face turns std::string texts into QString and passes them to message boxes, reusing one notice
 * box per owner. The connection face releases what a device record holds and tells whether its
 * streams are in use. Each handle is cleared after its release, so a second teardown finds nothing
 * left to release.
 */
#include "devices/DevFaces.h"
#include "devices/CSettingDevInfoDlgHost.h"

#include "controls/CResMsgDlg.h"
#include "controls/SystemMessageBox.h"
#include "devices/CRtspEvents.h"
#include "devices/CDevTree.h"
#include "devices/CSelvaneCtrl.h"
#include "devices/CTravikCtrl.h"
#include "devices/DevConnections.h"
#include "foundation/DevInfo.h"
#include "sdk/onvif/Onvif.h"

#include <QPointer>

FACE_SLOT(CDevPageFace, DevPage)
FACE_SLOT(CDevRecordPageFace, DevRecordPage)
FACE_SLOT(CDevGridFace, DevGrid)
FACE_SLOT(CDevPlatformFace, DevPlatform)
FACE_SLOT(CDevTalkAudioFace, DevTalkAudio)
FACE_SLOT(CDevTvWallFace, DevTvWall)
FACE_SLOT(CDevMapFace, DevMap)
FACE_SLOT(CDevMaintFace, DevMaint)
FACE_SLOT(CDevCloudFace, DevCloud)
FACE_SLOT(CDevConnFace, DevConn)

bool CDevPageFace::AskYesNo(QWidget* pParent, const std::string& strText)
{
    return AskSystemYesNo(pParent, QString::fromStdString(strText));
}

void CDevPageFace::ShowSystemMessage(QWidget* pParent, const std::string& strText)
{
    ShowSystemNotice(pParent, QString::fromStdString(strText));
}

void CDevPageFace::ShowNotice(QWidget* pParent, const std::string& strText)
{
    // One box per owner, kept with it; a box without an owner lives as long
    // as the program.
    static QPointer<CResMsgDlg> s_pOwnerless;
    // Only direct children are searched, so a notice box that belongs to a nested widget is not
    // taken for the owner's own.
    CResMsgDlg* pBox = pParent ? pParent->findChild<CResMsgDlg*>(QStringLiteral("DevPageNotice"), Qt::FindDirectChildrenOnly)
                               : s_pOwnerless.data();
    if (!pBox) {
        pBox = new CResMsgDlg(pParent);
        // The search above finds the box by this name; without it each call would create another
        // one.
        pBox->setObjectName(QStringLiteral("DevPageNotice"));
        if (!pParent)
            s_pOwnerless = pBox;
    }
    pBox->ShowMessage(QString::fromStdString(strText), CResMsgDlg::MSG_NOTICE);
}

void CDevConnFace::DisconnectDevice(_DEV_INFO& dev)
{
    // The record is going: its registration, its cloud login stream, its
    // ONVIF alarm subscription and both stream slots go with it.
    CTravikCtrl* pCtrl = dev.pTravikCtrl ? dev.pTravikCtrl : g_pTravikCtrl;
    if (pCtrl && dev.lTravikId > 0)
        pCtrl->DelDevice(dev.lTravikId);
    // Cleared even when no control was there to ask, so the record never keeps a stale
    // registration id.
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
    // Hand recording counts as busy even when both stream ids are 0; empty slots are skipped.
    for (const CRtspEvents* pSlot : {dev.pRtspEvent1, dev.pRtspEvent2})
        if (pSlot && pSlot->IsManualRecording())
            return true;
    return dev.lStreamId1 != 0 || dev.lStreamId2 != 0;
}
