// The device page's delete button: a device with all its records (the five
// stream records of a video server, a recorder's channel records), or a
// platform server account. Every record goes through the one teardown that
// all removal paths share (RemoveDeviceRecord), so no pane, slot, scheme
// entry, map placement or TV-wall source is left pointing at it.
#include "devices/settings/CSettingDevInfoDlg.h"

#include "controls/CResMsgDlg.h"
#include "controls/StringTable.h"
#include "devices/face/CSettingDevInfoDlgHost.h"
#include "devices/face/DevFaces.h"
#include "devices/conn/DevRemoval.h"
#include "foundation/DevInfoFile.h"
#include "foundation/Log.h"
#include "foundation/RecInfo.h"

#include <QComboBox>

namespace {
// The relay platform learns that the record is gone: a recorder's list
// changed, any other device went offline.
void NotifyPlatform(const _DEV_INFO& r)
{
    if (r.DevType == DEV_TYPE_NVR)
        DevPlatform().NotifyDeviceListChanged();
    else
        DevPlatform().ReportDeviceOffline(r);
}
} // namespace

int CSettingDevInfoDlg::RemoveDeviceRecords(const std::string& strDevId, bool bCloudOnly, bool* pbSchemes)
{
    int nErased = 0;
    std::lock_guard lock(g_csDevInfo);
    for (auto it = g_lstDevInfo.begin(); it != g_lstDevInfo.end();) {
        if (it->DevId != strDevId || (bCloudOnly && it->nPltDev == 0)) {
            ++it;
            continue;
        }
        NotifyPlatform(*it);
        it = RemoveDeviceRecord(it, pbSchemes);
        ++nErased;
    }
    // Entries of the device that carry an older name of it leave as well.
    if (!bCloudOnly)
        for (auto& pScheme : g_lstRecSchemeInfo) {
            const size_t nBefore = pScheme->lstDevInfo.size();
            pScheme->lstDevInfo.remove_if([&](const _DEV_INFO& c) { return c.DevId == strDevId; });
            *pbSchemes |= pScheme->lstDevInfo.size() != nBefore;
        }
    return nErased;
}

void CSettingDevInfoDlg::OnBnClickedBtnDevDel()
{
    if (m_nDevSource == SOURCE_P2P) {
        const std::string strAddr = Text(IDC_EDIT_ADDR).toStdString();
        if (strAddr.empty())
            return ShowMsg(613);
        if (!AskDelete(strAddr))
            return;
        DeleteDevice(strAddr.substr(0, std::min<size_t>(strAddr.find('.'), 255)), 1);
        return;
    }
    if (static_cast<QComboBox*>(Ctrl(IDC_COMBO_DEVTYPE))->currentIndex() == TYPE_VSS) {
        DeleteVssAccount();
        return;
    }
    if (static_cast<QComboBox*>(Ctrl(IDC_COMBO_DEVTYPE))->currentIndex() == TYPE_DECODER &&
        DevPageHost().IsDecoderInUse(m_stDevInfo))
        return ShowMsg(634);
    const std::string strDevId = m_stDevInfo.DevId;
    if (strDevId.empty() || !AskDelete(m_stDevInfo.DevName))
        return strDevId.empty() ? ShowMsg(611) : void();
    bool bSchemes = false;
    const int nErased = RemoveDeviceRecords(strDevId, false, &bSchemes);
    if (nErased == 0)
        return ShowMsg(611);
    if (bSchemes)
        SaveRecInfo();
    AfterDevListChange();
    // The form no longer shows the device that is gone.
    m_stDevInfo = _DEV_INFO();
    ClearDevInfo();
    ShowMsg(610);
}

bool CSettingDevInfoDlg::AskDelete(const std::string& strName)
{
    return DevPage().AskYesNo(this, ResText(IDS_ASK_DELETE_DEVICE).arg(QString::fromStdString(strName)).toStdString());
}

void CSettingDevInfoDlg::DeleteDevice(const std::string& strDevId, int bShowResult)
{
    bool bSchemes = false;
    const int nErased = RemoveDeviceRecords(strDevId, true, &bSchemes);
    if (bSchemes)
        SaveRecInfo();
    if (nErased > 0)
        DevPage().RefreshDevTrees();
    if (!bShowResult)
        return;
    if (nErased == 0)
        return ShowMsg(611);
    SaveDevInfo();
    ClearDevInfo();
    ShowMsg(610);
}
