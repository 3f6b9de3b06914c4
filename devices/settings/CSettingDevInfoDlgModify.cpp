// The device page's modify button. A change of name or group only is
// written into the device's records; a change of the connection settings
// tears the records down through the shared teardown and builds them again
// as a new device is wired, in the same place of the list, with their
// record-scheme entries carried over and their panes reopened 4 s later.
#include "devices/settings/CSettingDevInfoDlg.h"

#include "compat/CodePage.h"
#include "controls/CResMsgDlg.h"
#include "controls/StringTable.h"
#include "devices/tree/CDevTree.h"
#include "devices/conn/CRtspEvents.h"
#include "devices/face/CSettingDevInfoDlgHost.h"
#include "devices/conn/CTravikCtrl.h"
#include "devices/conn/DevConnections.h"
#include "devices/face/DevFaces.h"
#include "devices/conn/DevRemoval.h"
#include "foundation/DevInfoFile.h"
#include "foundation/Log.h"
#include "foundation/OnvifReq.h"
#include "foundation/RecInfo.h"

#include <QComboBox>

#include <vector>

namespace {
// The resolutions below and the stream labels at string numbers 588 to 592 follow this count and
// must change with it.
constexpr int DVS_STREAMS = 5;
const char* const DVS_RESOLUTION[DVS_STREAMS] = {"10", "20", "30", "40", "cif"};
constexpr long SYSTEM_VERSION_REQUEST = 1012;

// A scheme entry of the device being rebuilt, with its place.
struct SSchemeEntry {
    _REC_SCHEME_INFO* pScheme;
    // Counted from 0 before the teardown, over all entries of the scheme, those of other devices
    // included.
    size_t nIndex;
    _DEV_INFO entry;
};
} // namespace

// Expects dev to carry the new name already, with the old one passed apart. The rename loop calls
// this while holding g_csDevInfo, so the mutex must let the same thread lock it again.
void CSettingDevInfoDlg::RenameSchemeDevice(const _DEV_INFO& dev, const std::string& strOldName)
{
    std::lock_guard lock(g_csDevInfo);
    if (RenameDeviceInSchemes(dev.DevId, strOldName, dev.DevName))
        SaveRecInfo();
}

void CSettingDevInfoDlg::OnBnClickedBtnDevModify()
{
    if (m_nDevSource == SOURCE_P2P) {
        const std::string strAddr = Text(IDC_EDIT_ADDR).toStdString();
        for (int nId : {int(IDC_EDIT_ADDR), int(IDC_EDIT_LOGIN), int(IDC_EDIT_PASSWORD)})
            if (Text(nId).isEmpty()) {
                Ctrl(nId)->setFocus();
                return;
            }
        // The identifier is the text before the first dot, at most 255 characters: "abc12.example"
        // gives "abc12". Without a dot find returns npos, so the limit of 255 applies and a short
        // address is taken whole.
        const std::string strDevId = strAddr.substr(0, std::min<size_t>(strAddr.find('.'), 255));
        bool bExists = false;
        {
            // The lock covers the search alone and is released before AddCloudDevice. A device
            // that is not listed, or listed only with nPltDev 0, ends the press without a message.
            std::lock_guard lock(g_csDevInfo);
            for (const _DEV_INFO& d : g_lstDevInfo)
                bExists |= d.DevId == strDevId && d.nPltDev != 0;
        }
        // The old records go only once the service described the device
        // again, so a failed re-add loses nothing.
        if (bExists)
            AddCloudDevice(1);
        return;
    }
    const int nTypeIndex = static_cast<QComboBox*>(Ctrl(IDC_COMBO_DEVTYPE))->currentIndex();
    if (m_stDevInfo.DevName.empty() && nTypeIndex != TYPE_VSS)
        return ShowMsg(612);
    // DevType plus GxlNvr gives the combo position of the shown device: a recorder with GxlNvr 1
    // sits one place after a plain one. Another choice needs a yes to go on.
    if (nTypeIndex != TYPE_VSS && nTypeIndex != m_stDevInfo.DevType + m_stDevInfo.GxlNvr &&
        !DevPage().AskYesNo(this, LoadResString(629)))
        return;
    const SInputs in = ReadInputs();
    if (in.strGroup.empty() || in.strName.empty() || in.strAddr.empty() || in.strLogin.empty())
        return ShowMsg(613);
    if (!InputsFitFields(in))
        return ShowMsg(613);

    const _DEV_INFO& c = m_stDevInfo;
    const bool bRecorder = c.DevType == DEV_TYPE_NVR;
    // The PTZ edit shows the configuration port of a recorder.
    const int nShownPtz = (bRecorder && c.PtzPort != 0) ? c.CfgPort : c.PtzPort;
    const std::string strShownAddr = c.VisitMod == VISIT_NAT ? c.DevSN : c.IPAddr;
    // Stream 0 is stored as "cif" and any other choice as an empty text, so a "cif" record with
    // stream 1 chosen counts as changed. Video servers are left out because each of their records
    // has a fixed resolution.
    const bool bStreamDiffers =
        c.DevType != DEV_TYPE_VIDEO_SERVER && in.nType != TYPE_DVS && (in.nStream == 0 ? "cif" : "") != c.Resolution;
    // The rebuild stores the result of the same StoredPassword call that is compared here; the two
    // must stay alike, or the comparison would judge a value other than the one written.
    const bool bConnChanged = in.strAddr != strShownAddr || in.nVideoPort != c.VideoPort ||
                              in.nPtzPort != nShownPtz || in.nPtzAddr != c.PtzAddr || in.strLogin != c.LoginName ||
                              StoredPassword(in.strPassword, c.LoginPsw) != c.LoginPsw ||
                              in.nTransport != c.RtpOverRtsp || in.nVisitMod != c.VisitMod || bStreamDiffers;
    if (!bConnChanged && nTypeIndex != TYPE_VSS)
        return ModifyRenameRegroup(in);
    if (nTypeIndex == TYPE_VSS)
        return ModifyVssAccount(in);
    ModifyRebuild(in);
}

void CSettingDevInfoDlg::ModifyRenameRegroup(const SInputs& in)
{
    const std::string strOldName = m_stDevInfo.DevName;
    if (in.strGroup == m_stDevInfo.GroupName && in.strName == strOldName)
        return;
    const bool bRename = in.strName != strOldName;
    if (bRename && in.strName.find('#') != std::string::npos)
        return ShowMsg(630);
    // A string of one NUL differs from an empty address and from a typed one, so this asks about
    // the name and not the address.
    if (bRename && NameOrAddressTaken(in.strName, std::string(1, '\0'), m_stDevInfo.DevId))
        return ShowMsg(608);
    std::string strLastName;
    {
        std::lock_guard lock(g_csDevInfo);
        for (_DEV_INFO& r : g_lstDevInfo) {
            if (r.DevId != m_stDevInfo.DevId)
                continue;
            // The group applies to every record of the device, channels and streams included; the
            // name goes only to the records picked below.
            r.GroupName = in.strGroup;
            // Recorder channels and video server streams have names of their own, which a rename
            // of the device must not overwrite.
            const bool bOwnName = r.DevType == DEV_TYPE_CAMERA || r.DevType == DEV_TYPE_DECODER ||
                                  r.DevType == DEV_TYPE_DECODER2 ||
                                  (r.DevType == DEV_TYPE_NVR && r.CurNVRChannel == 0);
            if (bOwnName && r.DevName != in.strName) {
                // The map and the schemes look the record up by its old name, so it is saved
                // before being overwritten.
                const std::string strPrev = r.DevName;
                r.DevName = in.strName;
                DevMaint().RenameInMaintenance(r);
                DevMap().RenameOnMap(strPrev, r.DevName);
                if (m_stDevInfo.OnvifDev != 1 && r.pTravikCtrl && r.lTravikId > 0)
                    r.pTravikCtrl->WriteAUXStringEx(r.lTravikId, "SYSTEM_CONTROL_MESSAGE", SYSTEM_VERSION_REQUEST, 0,
                                                    "");
                RenameSchemeDevice(r, strPrev);
                strLastName = r.DevName;
            }
            // This stands outside the name branch so that a pane also learns of a change of group
            // alone.
            if (r.bWatching) {
                const int nPane = DevPageHost().FindWatchPane(r);
                if (nPane >= 0)
                    DevPageHost().RenamePaneDevice(nPane, r.GroupName, r.DevName);
            }
        }
    }
    m_stDevInfo.GroupName = in.strGroup;
    if (!strLastName.empty())
        m_stDevInfo.DevName = strLastName;
    AfterDevListChange();
    ShowMsg(614);
    DevPlatform().NotifyDeviceListChanged();
}

// Runs all input checks first, then prepares the new records in vecNew, and only then swaps them
// in during one hold of g_csDevInfo. A refusal before the swap leaves the lists as they were.
void CSettingDevInfoDlg::ModifyRebuild(const SInputs& in)
{
    if (in.nType != TYPE_DECODER && (in.strVideoPort.empty() || in.strPtzPort.empty()))
        return ShowMsg(613);
    if (in.nType == TYPE_DECODER && DevPageHost().IsDecoderInUse(m_stDevInfo))
        return ShowMsg(634);
    if (in.strName.find('#') != std::string::npos || in.strAddr.find('#') != std::string::npos ||
        in.strLogin.find('#') != std::string::npos)
        return ShowMsg(630);
    // With VISIT_NAT the box holds a serial number, so the address check does not apply.
    if (in.nVisitMod != VISIT_NAT && !IsValidDeviceAddress(in.strAddr))
        return ShowMsg(1546);
    if ((in.nType != TYPE_DECODER && (!IsValidPortText(in.strVideoPort) || !IsValidPortText(in.strPtzPort))))
        return ShowMsg(1547);
    const std::string strOldId = m_stDevInfo.DevId;
    {
        // Another device (records of this one aside) with the name, or with
        // the address and ports.
        std::lock_guard lock(g_csDevInfo);
        for (const _DEV_INFO& r : g_lstDevInfo) {
            if (r.DevId == strOldId)
                continue;
            // Recorder records are compared by name only. For the others address, video port and
            // PTZ port must all be equal, so devices behind one address may differ by port.
            if (r.DevName == in.strName ||
                (r.IPAddr == in.strAddr && r.VideoPort == in.nVideoPort && r.PtzPort == in.nPtzPort &&
                 r.DevType != DEV_TYPE_NVR))
                return ShowMsg(608);
        }
    }

    // The new records, from the shown one and the inputs; run-time state
    // starts afresh so events of the old streams cannot reach them.
    _DEV_INFO base;
    const _DEV_INFO& c = m_stDevInfo;
    base.DevSN = c.DevSN;
    base.MACAddr = c.MACAddr;
    base.NetMask = c.NetMask;
    base.GateWay = c.GateWay;
    base.DNS1 = c.DNS1;
    base.DNS2 = c.DNS2;
    base.ProtocolType = c.ProtocolType;
    base.OnvifDev = c.OnvifDev;
    base.OnvifSerAddr = c.OnvifSerAddr;
    base.WebPort = c.WebPort;
    base.AlarmLink = c.AlarmLink;
    base.CurStoragePath = c.CurStoragePath;
    base.GxlNvr = c.GxlNvr;
    base.stSearchInfo = c.stSearchInfo;
    base.DevName = in.strName;
    base.GroupName = in.strGroup;
    base.IPAddr = in.strAddr;
    // The identifier is the address itself, so a new address means a new DevId; the old records
    // must be found by strOldId.
    base.DevId = in.strAddr;
    base.LoginName = in.strLogin;
    base.LoginPsw = StoredPassword(in.strPassword, c.LoginPsw);
    base.VideoPort = in.nVideoPort;
    base.PtzPort = in.nPtzPort;
    base.PtzAddr = in.nPtzAddr;
    base.RtpOverRtsp = in.nTransport;
    base.VisitMod = in.nVisitMod;
    if (base.VisitMod == VISIT_NAT)
        base.DevSN = CutToField(in.strAddr, DevField::DevSN);
    // Both recorder choices become DEV_TYPE_NVR and are told apart by GxlNvr.
    base.DevType = in.nType == TYPE_NVR_GXL ? DEV_TYPE_NVR : in.nType;
    if (in.nType == TYPE_NVR_GXL)
        base.GxlNvr = 1;
    else if (in.nType == TYPE_NVR)
        base.GxlNvr = 0;
    std::vector<_DEV_INFO> vecNew;
    if (base.DevType == DEV_TYPE_VIDEO_SERVER) {
        for (int i = 0; i < DVS_STREAMS; ++i) {
            _DEV_INFO s = base;
            s.DevName = base.DevId + "-" + LoadResString(588 + i);
            s.Resolution = DVS_RESOLUTION[i];
            vecNew.push_back(s);
        }
    } else {
        if (base.DevType != DEV_TYPE_DECODER && base.DevType != DEV_TYPE_DECODER2) {
            base.Resolution = in.nStream == 0 ? "cif" : "";
            base.DefRes = base.Resolution;
        }
        if (base.DevType == DEV_TYPE_NVR) {
            // For a recorder the PTZ box holds the configuration port, so PtzPort is derived
            // instead: video port 8000 gives PtzPort 8001, and the typed value goes to CfgPort.
            base.PtzPort = base.VideoPort + 1;
            base.CfgPort = in.nPtzPort;
        }
        vecNew.push_back(base);
    }

    bool bSchemes = false;
    int nErased = 0;
    {
        std::lock_guard lock(g_csDevInfo);
        // The scheme entries of the device, kept with their places.
        std::vector<SSchemeEntry> vecEntries;
        // This has to run before the teardown, which takes the device's entries out of the
        // schemes.
        for (auto& pScheme : g_lstRecSchemeInfo) {
            size_t n = 0;
            for (const _DEV_INFO& e : pScheme->lstDevInfo) {
                if (e.DevId == strOldId)
                    vecEntries.push_back({pScheme.get(), n, e});
                ++n;
            }
        }
        // Tear the old records down, noting the panes that showed them.
        auto itPos = g_lstDevInfo.end();
        size_t nOldIndex = 0;
        for (auto it = g_lstDevInfo.begin(); it != g_lstDevInfo.end();) {
            if (it->DevId != strOldId) {
                ++it;
                continue;
            }
            // The pane lookup and the copy need the live record, so they come before
            // RemoveDeviceRecord. The n-th old record takes the identity of the n-th new one: if
            // three old records become one, index 0 matches while 1 and 2 keep their old name and
            // identifier.
            if (it->bWatching) {
                const int nPane = DevPageHost().FindWatchPane(*it);
                if (nPane >= 0) {
                    _DEV_INFO copy = *it;
                    const bool bMatch = nOldIndex < vecNew.size();
                    if (bMatch) {
                        copy.DevName = vecNew[nOldIndex].DevName;
                        copy.IPAddr = vecNew[nOldIndex].IPAddr;
                        copy.DevId = vecNew[nOldIndex].DevId;
                    }
                    m_lstReopenDev.push_back({copy, nPane});
                }
            }
            WriteLog(LOG_TRACE, "CSettingDevInfoDlg::OnBnClickedBtnDevModify(): rebuild DevName=%s",
                     it->DevName.c_str());
            it = RemoveDeviceRecord(it, &bSchemes);
            // After the loop this is the element that followed the last old record, or the end of
            // the list.
            itPos = it;
            ++nOldIndex;
            ++nErased;
        }
        if (nErased == 0) {
            ShowMsg(615);
            return;
        }
        // The new records take the place of the old ones.
        int32_t lServerId = 0;
        for (size_t i = 0; i < vecNew.size(); ++i) {
            // Inserting before the same itPos each time keeps the order of vecNew. Wiring works on
            // the list element r and not on the copy in vecNew, because the connections and
            // requests refer to the listed record.
            auto itNew = g_lstDevInfo.insert(itPos, vecNew[i]);
            _DEV_INFO& r = *itNew;
            const bool bDecoder = r.DevType == DEV_TYPE_DECODER || r.DevType == DEV_TYPE_DECODER2;
            if (r.OnvifDev == 1) {
                WireRecord(r, false, false);
                // The flags belong to the event objects of the new record, so WireRecord must come
                // first.
                r.pRtspEvent1->m_bOnvifInfo = 1;
                r.pRtspEvent2->m_bOnvifInfo = 1;
                AddOnvifReq(&r);
            } else if (r.DevType == DEV_TYPE_VIDEO_SERVER) {
                // The first stream record supplies the lTravikId that the other four share, so it
                // has to be wired before them.
                WireRecord(r, i == 0, false);
                if (i == 0)
                    lServerId = r.lTravikId;
                else
                    r.lTravikId = lServerId;
            } else {
                WireRecord(r, true, !bDecoder);
            }
        }
        // The scheme entries follow the device to its new records: the
        // n-th old record's entries belong to the n-th new one; entries of
        // recorder channels keep their names under the new identifier.
        for (const SSchemeEntry& se : vecEntries) {
            _DEV_INFO e = se.entry;
            bool bMapped = false;
            const std::string strOldName = e.DevName;
            // A one-record device: its entry takes the new record.
            if (vecNew.size() == 1 && (e.CurNVRChannel == 0)) {
                e = vecNew.front();
                bMapped = true;
            }
            // A video server: the stream entry with the same stream label.
            if (!bMapped && vecNew.size() > 1) {
                // The label is the text after the last dash. Without a dash, npos + 1 wraps to 0
                // and the whole name is compared.
                const std::string strLabel = strOldName.substr(strOldName.rfind('-') + 1);
                for (const _DEV_INFO& n : vecNew)
                    if (n.DevName.substr(n.DevName.rfind('-') + 1) == strLabel) {
                        e = n;
                        bMapped = true;
                    }
            }
            if (!bMapped)
                e.DevId = base.DevId;
            auto& lst = se.pScheme->lstDevInfo;
            auto itAt = lst.begin();
            // Entries of a scheme return in rising order of place: with X and Y taken from A, X,
            // B, Y, places 1 and 3 turn A, B back into A, X, B, Y. The limit keeps the iterator
            // from passing the end.
            std::advance(itAt, std::min(se.nIndex, lst.size()));
            lst.insert(itAt, e);
            bSchemes = true;
        }
        // The form gets the copy made before wiring, without the run-time state of the listed
        // record. The reference c names this same member and shows the new values from here on.
        m_stDevInfo = vecNew.front();
    }
    if (bSchemes)
        SaveRecInfo();
    DevPage().RefreshDevTrees();
    SaveDevInfo();
    ShowMsg(614);
    DevPlatform().NotifyDeviceListChanged();
    if (!m_lstReopenDev.empty()) {
        // A second rebuild within the delay restarts the wait; its panes join those still pending,
        // and one timer serves them all.
        if (m_nReopenTimer)
            killTimer(m_nReopenTimer);
        m_nReopenTimer = startTimer(REOPEN_DELAY_MS);
    }
}

// Looks each noted device up afresh, since its record may have been removed or renamed during the
// delay. An entry without a match is dropped and its pane is not reopened.
void CSettingDevInfoDlg::ReopenWatches()
{
    while (!m_lstReopenDev.empty()) {
        SReopen e = std::move(m_lstReopenDev.front());
        m_lstReopenDev.pop_front();
        // The record in the list, not the copy: panes keep pointers to it.
        _DEV_INFO* pDev = nullptr;
        {
            std::lock_guard lock(g_csDevInfo);
            for (_DEV_INFO& r : g_lstDevInfo)
                if (r.DevId == e.dev.DevId && r.DevName == e.dev.DevName && r.CurNVRChannel == e.dev.CurNVRChannel)
                    pDev = &r;
        }
        if (pDev)
            DevGrid().AddWatch(0, e.nPane, pDev);
    }
}
