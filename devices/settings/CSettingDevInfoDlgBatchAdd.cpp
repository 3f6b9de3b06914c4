// The device page's batch add: every checked row of the found list becomes
// device records, in list order. A LAN device's kind (from its model text)
// decides how many records it gets and how they are wired; an ONVIF row
// becomes one ONVIF camera.
#include "devices/settings/CSettingDevInfoDlg.h"

#include "controls/CReportCtrl.h"
#include "controls/CResMsgDlg.h"
#include "controls/StringTable.h"
#include "devices/settings/CInputPasswordDlg.h"
#include "devices/conn/CRtspEvents.h"
#include "devices/face/CSettingDevInfoDlgHost.h"
#include "devices/conn/DevConnections.h"
#include "devices/face/DevFaces.h"
#include "devices/settings/SearchModelKind.h"
#include "devices/settings/SearchedDevices.h"
#include "foundation/AppGlobals.h"
#include "foundation/DevInfo.h"
#include "foundation/Log.h"
#include "foundation/OnvifReq.h"
#include "sdk/ostrel/SearchNetInfo.h"
#include "shell/AppHelpers.h"

#include <algorithm>

// Exact, case-sensitive comparison under its own lock; the result describes the list only at the
// moment of the call.
bool CSettingDevInfoDlg::FindDevByName(const std::string& strName)
{
    std::lock_guard lock(g_csDevInfo);
    for (const _DEV_INFO& d : g_lstDevInfo)
        if (d.DevName == strName)
            return true;
    return false;
}

bool CSettingDevInfoDlg::FindDevByIp(const std::string& strIp)
{
    std::lock_guard lock(g_csDevInfo);
    for (const _DEV_INFO& d : g_lstDevInfo)
        if (d.IPAddr == strIp)
            return true;
    return false;
}

// Used for LAN and ONVIF rows alike, so a whole batch lands in one group: the one in
// m_stGroupInfo, or the default group if that name is empty.
std::string CSettingDevInfoDlg::BatchGroupName() const
{
    const std::string strGroup = m_stGroupInfo.GroupName;
    return strGroup.empty() ? GetDefaultGroupName() : strGroup;
}

// Returns 0 when added, -1 without a row or address, and -2 when the address is already a
// device's; the batch loop counts the first and last of these. The login comes straight from the
// search result, with no dialog.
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
    // The address serves as id, name and IP, since the operator types no name for a found device.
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

// Works in three steps: refuse known devices, settle the credentials, then build and append the
// record. The list lock is taken for the first and last step and not held while the dialog is
// open.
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
    // A device already named after this address is passed over silently, whereas the results below
    // lead to a message or a count.
    if (FindDevByName(strIp))
        return EBatchRow::Skipped;
    {
        std::lock_guard lock(g_csDevInfo);
        // Devices that report no serial must not match each other, so an empty serial skips this
        // test and only the address and name decide.
        if (!strSerial.empty() && IsDevSnExist(strSerial))
            return EBatchRow::KnownSerial;
        for (const _DEV_INFO& d : g_lstDevInfo)
            if (d.IPAddr == strIp || d.DevName == strIp)
                return EBatchRow::Duplicate;
    }

    std::string strUser = SearchNet::GetText(net, SearchNet::LoginName);
    std::string strPassword = SearchNet::GetText(net, SearchNet::LoginPsw);
    // A device still on factory credentials is added with them and remembered for the notice at
    // the end of the batch. For others the operator is asked, and cancelling skips this one row
    // while the batch goes on.
    if (IsOnFactoryCredentials(net)) {
        m_lstFactoryCredentials.push_back(strIp);
    } else {
        CInputPasswordDlg dlg(strIp, this);
        if (dlg.exec() != QDialog::Accepted)
            return EBatchRow::Skipped;
        strUser = dlg.UserName();
        strPassword = dlg.Password();
    }

    const ESearchKind kind = ClassifySearchModel(SearchNet::GetText(net, SearchNet::Model), texts);
    _DEV_INFO d = MakeSearchedRecord(net, kind, BatchGroupName());
    d.LoginName = strUser;
    d.LoginPsw = strPassword;
    *pbDecoder = *pbDecoder || kind == ESearchKind::Decoder || kind == ESearchKind::MultiDecoder;
    // Locked again only now that the dialog has closed and the record is complete.
    std::lock_guard lock(g_csDevInfo);
    AppendSearchedDevice(d, kind);
    return EBatchRow::Added;
}

// Gathers the checked rows, adds them one by one and reports once for the batch. The list is saved
// and the trees refreshed a single time, however many rows were added.
void CSettingDevInfoDlg::OnBnClickedBtnIpcAdd()
{
    // Both lists are members and still hold the previous batch; leftovers would be added again or
    // named in the wrong notice.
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
        // Compares the pointer without following it, so a row that has left m_lstBatchSel is
        // recognised before anything reads from it.
        if (std::find(m_lstBatchSel.begin(), m_lstBatchSel.end(), pRow) == m_lstBatchSel.end())
            continue;
        if (pRow->bOnvif) {
            const int nResult = AddOnvifSearchedDevice(pRow);
            // Each comparison adds 1 or 0, so a result of -1 changes neither counter.
            nAdded += nResult == 0;
            nDuplicates += nResult == -2;
            continue;
        }
        switch (AddLanSearchedDevice(*pRow, texts, &bDecoder)) {
        case EBatchRow::Added:
            ++nAdded;
            break;
        case EBatchRow::KnownSerial:
            // Shown once per batch: three rows with known serials give one message. They are not
            // counted as duplicates, so they do not trigger message 608.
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
    // Waits until the loop is done, so several decoders need only one call. The combo is refilled
    // only if EnsureDecoderGroup returns true.
    if (bDecoder && EnsureDecoderGroup())
        RefreshGroupCombo();
    // Only real additions are saved and reported; rows whose address is
    // already a device's are reported as such.
    if (nAdded == 0) {
        // A batch in which rows were only skipped ends without a message. With two rows added and
        // one duplicate, this branch is not reached and the success message appears.
        if (nDuplicates > 0)
            ShowMsg(608);
        return;
    }
    AfterDevListChange();
    DevPageHost().CreateDefaultScheme();
    ShowMsg(609);
    DevPlatform().NotifyDeviceListChanged();
    // Comes after the success message and names the devices taken over with their factory
    // credentials.
    ShowFactoryCredentialDevices(this, m_lstFactoryCredentials);
}
