// The device page's batch add: every checked row of the found list becomes
// device records, in list order. A LAN device's kind (from its model text)
// decides how many records it gets and how they are wired; an ONVIF row
// becomes one ONVIF camera.
#include "devices/CSettingDevInfoDlg.h"

#include "controls/CReportCtrl.h"
#include "controls/CResMsgDlg.h"
#include "controls/StringTable.h"
#include "devices/CInputPasswordDlg.h"
#include "devices/CRtspEvents.h"
#include "devices/CSettingDevInfoDlgHost.h"
#include "devices/DevConnections.h"
#include "devices/DevFaces.h"
#include "devices/SearchModelKind.h"
#include "foundation/AppGlobals.h"
#include "foundation/DevInfo.h"
#include "foundation/Log.h"
#include "foundation/OnvifReq.h"
#include "sdk/ostrel/SearchNetInfo.h"
#include "shell/AppHelpers.h"

#include <algorithm>

namespace {

// Sets the number of records one video server becomes. The stream names use the string resources
// 588 to 592, one per entry of VS_RESOLUTION, so a further stream needs a text in both places.
constexpr int VS_STREAMS = 5;
const char* const VS_RESOLUTION[VS_STREAMS] = {"10", "20", "30", "40", "cif"};
// Serves both as the GroupName of decoder records and as the name of the group made for them after
// the batch; the two must stay equal or the records would belong to no listed group.
const char* const DECODER_GROUP = "Decoder";

// Gives the next record its position in the list, counted from 1, and 0 once that no longer fits
// 255: with 254 records stored it returns 255, with 255 it returns 0. Call it with g_csDevInfo
// held and before the push_back, or the number is one too high.
int NextPtzAddr()
{
    const size_t nNext = g_lstDevInfo.size() + 1;
    return nNext > 255 ? 0 : static_cast<int>(nNext);
}

void LogAdded(const _DEV_INFO& r)
{
    WriteLog(LOG_TRACE,
             "CSettingDevInfoDlg::OnBnClickedBtnIpcAdd():Add a device channel, DevName=%s, TravikId=%ld, ip=%s, "
             "port=%d, name=%s",
             r.DevName.c_str(), static_cast<long>(r.lTravikId), r.IPAddr.c_str(), r.PtzPort, r.LoginName.c_str());
}

} // namespace

bool CSettingDevInfoDlg::FindDevByName(const std::string& strName)
{
    std::lock_guard lock(g_csDevInfo);
    for (const _DEV_INFO& d : g_lstDevInfo)
        if (d.DevName == strName)
            return true;
    return false;
}

// Takes g_csDevInfo itself and releases it on return, so the answer holds only for that moment.
// The comparison is of exact text.
bool CSettingDevInfoDlg::FindDevByIp(const std::string& strIp)
{
    std::lock_guard lock(g_csDevInfo);
    for (const _DEV_INFO& d : g_lstDevInfo)
        if (d.IPAddr == strIp)
            return true;
    return false;
}

std::string CSettingDevInfoDlg::BatchGroupName() const
{
    const std::string strGroup = m_stGroupInfo.GroupName;
    return strGroup.empty() ? GetDefaultGroupName() : strGroup;
}

// Returns 0 when a record was added, -1 for no row or no address, and -2 when a device already has
// the address. The caller counts 0 as an addition and -2 as a duplicate; -1 goes uncounted.
int CSettingDevInfoDlg::AddOnvifSearchedDevice(const _SEARCH_ROW_INFO* pRow)
{
    if (!pRow)
        return -1;
    const std::string strIp = SearchNet::GetText(pRow->stNetInfo, SearchNet::IpAddr);
    if (strIp.empty())
        return -1;
    if (FindDevByIp(strIp))
        return -2;
    _DEV_INFO d;
    d.DevId = d.DevName = d.IPAddr = strIp;
    d.GroupName = BatchGroupName();
    d.LoginName = SearchNet::GetText(pRow->stNetInfo, SearchNet::LoginName);
    d.LoginPsw = SearchNet::GetText(pRow->stNetInfo, SearchNet::LoginPsw);
    d.OnvifDev = 1;
    d.OnvifSerAddr = pRow->szOnvifAddr;
    d.stSearchInfo = pRow->stNetInfo;
    d.DevType = DEV_TYPE_CAMERA;
    d.RtpOverRtsp = 1;
    d.Resolution = d.DefRes = "cif";
    std::lock_guard lock(g_csDevInfo);
    AppendOnvifRecord(d);
    return 0;
}

// Turns one LAN row into one record, or five for a video server. Everything that can refuse the
// row comes before the record is built, so from the classification on the result is always Added.
// *pbDecoder is only ever set to true, which lets the caller share one flag over the whole batch.
CSettingDevInfoDlg::EBatchRow CSettingDevInfoDlg::AddLanSearchedDevice(const _SEARCH_ROW_INFO& row,
                                                                       const SSearchModelTexts& texts,
                                                                       bool* pbDecoder)
{
    const _SEARCH_NET_INFO& net = row.stNetInfo;
    const std::string strIp = SearchNet::GetText(net, SearchNet::IpAddr);
    const std::string strSerial = SearchNet::GetText(net, SearchNet::SerialNo);
    // A result without an address cannot be reached: it is never added.
    if (strIp.empty())
        return EBatchRow::Skipped;
    if (FindDevByName(strIp))
        return EBatchRow::Skipped;
    {
        // The lock ends with this block, before the credentials dialog can open, so the device
        // list is not held while the user types. The serial is tested before the address: a device
        // matching in both is reported as KnownSerial. An empty serial proves nothing and is not
        // tested.
        std::lock_guard lock(g_csDevInfo);
        if (!strSerial.empty() && IsDevSnExist(strSerial))
            return EBatchRow::KnownSerial;
        for (const _DEV_INFO& d : g_lstDevInfo)
            if (d.IPAddr == strIp || d.DevName == strIp)
                return EBatchRow::Duplicate;
    }

    std::string strUser = SearchNet::GetText(net, SearchNet::LoginName);
    std::string strPassword = SearchNet::GetText(net, SearchNet::LoginPsw);
    // Default credentials are taken without asking, and the address is noted for the warning
    // logged after the batch. Any other pair opens the dialog, and cancelling it skips only this
    // row.
    if (strUser == "admin" && strPassword == GetDefaultDevicePassword()) {
        m_lstFactoryCredentials.push_back(strIp);
    } else {
        CInputPasswordDlg dlg(strIp, this);
        if (dlg.exec() != QDialog::Accepted)
            return EBatchRow::Skipped;
        strUser = dlg.UserName();
        strPassword = dlg.Password();
    }

    const ESearchKind kind = ClassifySearchModel(SearchNet::GetText(net, SearchNet::Model), texts);
    _DEV_INFO d;
    d.DevSN = strSerial;
    d.DevId = d.IPAddr = d.DevName = strIp;
    d.GroupName = BatchGroupName();
    d.LoginName = strUser;
    d.LoginPsw = strPassword;
    d.Status = SearchNet::GetText(net, SearchNet::StatusText).substr(0, DevField::Status - 1);
    d.Auth = SearchNet::GetInt(net, SearchNet::Auth);
    d.VideoPort = SearchNet::GetInt(net, SearchNet::VideoPort);
    d.PtzPort = SearchNet::GetInt(net, SearchNet::PtzPort);
    d.WebPort = SearchNet::GetInt(net, SearchNet::WebPort);
    d.EnableDHCP = SearchNet::GetInt(net, SearchNet::EnableDHCP);
    d.MACAddr = SearchNet::GetText(net, SearchNet::MacAddr);
    d.NetMask = SearchNet::GetText(net, SearchNet::NetMask);
    d.GateWay = SearchNet::GetText(net, SearchNet::Gateway);
    d.DNS1 = SearchNet::GetText(net, SearchNet::Dns1);
    d.DNS2 = SearchNet::GetText(net, SearchNet::Dns2);
    d.stSearchInfo = net;
    d.RtpOverRtsp = 1;
    d.VisitMod = VISIT_RTSP;
    d.Resolution = d.DefRes = "cif";
    // The kind overrides the common values set above. Decoders leave the chosen group for their
    // own, and recorders and H.265 cameras change the visit mode.
    switch (kind) {
    case ESearchKind::VideoServer:
        d.DevType = DEV_TYPE_VIDEO_SERVER;
        break;
    case ESearchKind::Decoder:
    case ESearchKind::MultiDecoder:
        d.DevType = kind == ESearchKind::Decoder ? DEV_TYPE_DECODER : DEV_TYPE_DECODER2;
        d.GroupName = DECODER_GROUP;
        *pbDecoder = true;
        break;
    case ESearchKind::Recorder:
    case ESearchKind::GxlRecorder:
        d.DevType = DEV_TYPE_NVR;
        d.GxlNvr = kind == ESearchKind::GxlRecorder ? 1 : 0;
        d.VisitMod = VISIT_GXL;
        d.RtpOverRtsp = 2;
        // The found PtzPort must move to CfgPort before it is overwritten. A recorder found with
        // PtzPort 8000 and VideoPort 554 ends with CfgPort 8000, PtzPort 555 and VideoPort 554.
        d.CfgPort = d.PtzPort;
        d.PtzPort = d.VideoPort + 1;
        break;
    case ESearchKind::H265Camera:
        d.DevType = DEV_TYPE_CAMERA;
        d.VisitMod = VISIT_GXL;
        break;
    case ESearchKind::Camera:
        d.DevType = DEV_TYPE_CAMERA;
        break;
    }

    CDevPageHost& page = DevPageHost();
    // Held to the end of the method, so the numbering, the append and the wiring of a record see
    // one unchanged list.
    std::lock_guard lock(g_csDevInfo);
    if (kind == ESearchKind::VideoServer) {
        for (int i = 0; i < VS_STREAMS; ++i) {
            // Each stream is a copy of the same device, with the same address, serial and login;
            // name, Resolution and PtzAddr tell the copies apart, while DefRes stays "cif". With
            // 10 records stored, the five streams get PtzAddr 11 to 15.
            _DEV_INFO s = d;
            s.DevName = strIp + "-" + LoadResString(588 + i);
            s.Resolution = VS_RESOLUTION[i];
            s.PtzAddr = NextPtzAddr();
            g_lstDevInfo.push_back(s);
            // Wiring and logging work on the stored element, not on the local copy, so that what
            // they read or change is the record the program keeps.
            _DEV_INFO& r = g_lstDevInfo.back();
            WireRecord(r, true, false);
            LogAdded(r);
            if (page.DefaultSchemeMade())
                page.AddDevToDefaultScheme(r);
        }
        return EBatchRow::Added;
    }
    d.PtzAddr = NextPtzAddr();
    g_lstDevInfo.push_back(d);
    _DEV_INFO& r = g_lstDevInfo.back();
    // Decoders are wired with the last argument false and are left out of the default record
    // scheme. For other devices the scheme is extended here only if it already exists; otherwise
    // CreateDefaultScheme runs after the batch.
    const bool bDecoder = d.DevType == DEV_TYPE_DECODER || d.DevType == DEV_TYPE_DECODER2;
    WireRecord(r, true, !bDecoder);
    LogAdded(r);
    if (!bDecoder && page.DefaultSchemeMade())
        page.AddDevToDefaultScheme(r);
    return EBatchRow::Added;
}

void CSettingDevInfoDlg::OnBnClickedBtnIpcAdd()
{
    // Both lists are members and still hold the last batch; without clearing, old rows would be
    // taken again and old addresses would appear in the warning.
    m_lstBatchSel.clear();
    m_lstFactoryCredentials.clear();
    for (int i = 0; i < m_pSearchList->GetItemCount(); ++i)
        if (m_pSearchList->GetCheck(i))
            if (_SEARCH_ROW_INFO* p = RowInfo(i))
                m_lstBatchSel.push_back(p);

    const SSearchModelTexts texts = LoadSearchModelTexts();
    int nAdded = 0, nDuplicates = 0;
    bool bDecoder = false, bSerialShown = false;
    // A modal credentials dialog may run the event loop: the rows are taken
    // from a copy, and a row gone meanwhile is not touched.
    const std::vector<_SEARCH_ROW_INFO*> rows = m_lstBatchSel;
    for (_SEARCH_ROW_INFO* pRow : rows) {
        // Compares pointers only and so never reads through pRow, which may no longer be valid at
        // this point.
        if (std::find(m_lstBatchSel.begin(), m_lstBatchSel.end(), pRow) == m_lstBatchSel.end())
            continue;
        if (pRow->bOnvif) {
            const int nResult = AddOnvifSearchedDevice(pRow);
            // The comparison adds 1 or 0, so a row refused with -1 changes neither counter.
            nAdded += nResult == 0;
            nDuplicates += nResult == -2;
            continue;
        }
        switch (AddLanSearchedDevice(*pRow, texts, &bDecoder)) {
        case EBatchRow::Added:
            ++nAdded;
            break;
        case EBatchRow::KnownSerial:
            // The message is shown once per batch, however many rows have a known serial.
            if (!bSerialShown) {
                bSerialShown = true;
                DevPage().ShowSystemMessage(this, LoadResString(1476));
            }
            break;
        case EBatchRow::Duplicate:
            ++nDuplicates;
            break;
        case EBatchRow::Skipped:
            break;
        }
    }
    // The flag is set only for rows that end as Added, so this group is never made for a batch
    // that added nothing. An existing group of that name is kept.
    if (bDecoder) {
        bool bHave = false;
        for (const _DEV_GROUP_INFO& g : g_lstDevGroupInfo)
            bHave = bHave || g.GroupName == DECODER_GROUP;
        if (!bHave) {
            g_lstDevGroupInfo.push_back({DECODER_GROUP, 0});
            RefreshGroupCombo();
        }
    }
    // Only real additions are saved and reported; rows whose address is
    // already a device's are reported as such.
    if (nAdded == 0) {
        if (nDuplicates > 0)
            ShowMsg(608);
        return;
    }
    AfterDevListChange();
    DevPageHost().CreateDefaultScheme();
    ShowMsg(609);
    DevPlatform().NotifyDeviceListChanged();
    if (!m_lstFactoryCredentials.empty()) {
        std::string strList;
        for (const std::string& s : m_lstFactoryCredentials)
            strList += (strList.empty() ? "" : ", ") + s;
        WriteLog(LOG_WARNING, "CSettingDevInfoDlg::OnBnClickedBtnIpcAdd(): still on factory credentials: %s",
                 strList.c_str());
    }
}
