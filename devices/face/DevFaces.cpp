/*
 * Supplies the device faces' slots, the message boxes CDevPageFace shows by default, and the
 * replaceable host of the device settings page. Callers reach the host through DevPageHost(),
 * which yields the default object until SetDevPageHost installs another.
 */
#include "devices/face/DevFaces.h"
#include "devices/face/CSettingDevInfoDlgHost.h"

#include "controls/CResMsgDlg.h"
#include "controls/SystemMessageBox.h"
#include "foundation/DevInfo.h"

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
    // Only direct children are searched, so a box belonging to a nested widget is not taken for
    // this owner's.
    CResMsgDlg* pBox = pParent ? pParent->findChild<CResMsgDlg*>(QStringLiteral("DevPageNotice"), Qt::FindDirectChildrenOnly)
                               : s_pOwnerless.data();
    if (!pBox) {
        pBox = new CResMsgDlg(pParent);
        // The name is what the search above finds next time; without it every notice would add
        // another box.
        pBox->setObjectName(QStringLiteral("DevPageNotice"));
        if (!pParent)
            s_pOwnerless = pBox;
    }
    pBox->ShowMessage(QString::fromStdString(strText), CResMsgDlg::MSG_NOTICE);
}

namespace {
CDevPageHost g_defaultPageHost;
// Never null, which lets DevPageHost() dereference it unchecked. The default host still forwards
// its scheme calls to DevRecordPage().
CDevPageHost* g_pPageHost = &g_defaultPageHost;
} // namespace

CDevPageHost& DevPageHost()
{
    return *g_pPageHost;
}

void SetDevPageHost(CDevPageHost* pHost)
{
    g_pPageHost = pHost ? pHost : &g_defaultPageHost;
}
