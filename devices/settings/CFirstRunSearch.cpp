/*
 * Runs one timed LAN search and turns its results into device records. Run waits out the
 * count-down while the search goes on, rebuilds the found list, and then either adds the new
 * devices or hands those of other subnets to the address dialog. One search control serves the
 * whole pass, because the records refer to its results by index.
 */
#include "devices/settings/CFirstRunSearch.h"

#include "controls/StringTable.h"
#include "devices/settings/CModifyIPDlg.h"
#include "devices/conn/COstrelCtrl.h"
#include "devices/settings/CSettingDevInfoDlg.h"
#include "devices/face/CSettingDevInfoDlgHost.h"
#include "devices/face/DevFaces.h"
#include "devices/settings/SearchModelKind.h"
#include "devices/settings/SearchedDevices.h"
#include "foundation/DevInfoFile.h"
#include "foundation/Log.h"
#include "foundation/LoginSession.h"
#include "foundation/NetProbe.h"
#include "sdk/ostrel/SearchNetInfo.h"
#include "shell/CCountDownDlg.h"

CFirstRunSearch::CFirstRunSearch() = default;
CFirstRunSearch::~CFirstRunSearch() = default;

COstrelCtrl& CFirstRunSearch::SearchCtrl()
{
    if (!m_pSearchCtrl)
        m_pSearchCtrl = std::make_unique<COstrelCtrl>();
    return *m_pSearchCtrl;
}

int CFirstRunSearch::LoadSearchResults(int nCount, const CResultReader& read, const std::vector<std::string>& vecLocal)
{
    if (nCount < 1)
        return 0;
    const SSearchModelTexts texts = LoadSearchModelTexts();
    const std::string strGroup = CSettingDevInfoDlg::GetDefaultGroupName();
    const std::string strPassword = GetDefaultDevicePassword();
    // Counting down makes push_front restore the result order of the local devices. With results 0
    // and 2 local, 1 and 3 foreign, the list grows as 3; 2,3; 2,3,1; 0,2,3,1.
    for (int i = nCount - 1; i >= 0; --i) {
        _SEARCH_NET_INFO net{};
        // A result that cannot be read, or one without an address, cannot
        // become a device.
        if (!read(i, net))
            continue;
        const std::string strIp = SearchNet::GetText(net, SearchNet::IpAddr);
        if (strIp.empty())
            continue;
        const ESearchKind kind = ClassifySearchModel(SearchNet::GetText(net, SearchNet::Model), texts);
        _DEV_INFO d = MakeSearchedRecord(net, kind, strGroup);
        if (kind == ESearchKind::VideoServer)
            d.DevName.clear(); // its stream records get names at the add
        d.LoginName = "admin";
        d.LoginPsw = strPassword;
        // The control's own result number, not the list position; CModifyIPDlg passes it back to
        // ModifyNetwork.
        d.nSearchIndex = i;
        // Numbers follow the order of reading, not the final list order: the first record read
        // gets 1, the 255th gets 255, and later ones get 0.
        const size_t nNext = m_lstFoundDev.size() + 1;
        d.PtzAddr = nNext > 255 ? 0 : static_cast<int>(nNext);
        if (IsLocalSubnet(strIp, vecLocal))
            m_lstFoundDev.push_front(d);
        else
            m_lstFoundDev.push_back(d);
    }
    return 0;
}

int CFirstRunSearch::LoadSearchResults()
{
    COstrelCtrl& ctrl = SearchCtrl();
    std::vector<std::string> vecLocal;
    GetLocalIpList(vecLocal, 32);
    return LoadSearchResults(
        static_cast<int>(ctrl.GetSearchCount()),
        [&](int i, _SEARCH_NET_INFO& net) { return ctrl.GetSearchInfo(i, net, sizeof(net)) == 0; }, vecLocal);
}

// Appends without clearing, so Run empties the list first.
int CFirstRunSearch::CollectOtherSubnetDevices(const std::vector<std::string>& vecLocal)
{
    for (const _DEV_INFO& d : m_lstFoundDev)
        if (!IsLocalSubnet(d.IPAddr, vecLocal))
            m_lstOtherSubnetDev.push_back(d);
    return 0;
}

int CFirstRunSearch::AddSearchedDevices(QWidget* pParent)
{
    if (m_lstFoundDev.empty())
        return -1;
    m_lstFactoryCredentials.clear();
    const SSearchModelTexts texts = LoadSearchModelTexts();
    const std::string strGroup = CSettingDevInfoDlg::GetDefaultGroupName();
    const std::string strPassword = GetDefaultDevicePassword();
    int nAdded = 0;
    bool bDecoder = false;
    {
        // The lock covers both the check for known devices and the append, and ends before the
        // list is saved and the pages are refreshed.
        std::lock_guard lock(g_csDevInfo);
        for (const _DEV_INFO& f : m_lstFoundDev) {
            bool bKnown = false;
            // One equal name, id or address makes a device known. Empty names are not compared,
            // because video servers are loaded without one and would match any other nameless
            // record.
            for (const _DEV_INFO& d : g_lstDevInfo)
                bKnown = bKnown || (!f.DevName.empty() && d.DevName == f.DevName) || d.DevId == f.DevId ||
                         d.IPAddr == f.IPAddr;
            if (bKnown)
                continue;
            const ESearchKind kind = ClassifySearchModel(SearchNet::GetText(f.stSearchInfo, SearchNet::Model), texts);
            // Built afresh from the raw search result, not copied from the found record, so the
            // login has to be set again.
            _DEV_INFO n = MakeSearchedRecord(f.stSearchInfo, kind, strGroup);
            n.LoginName = "admin";
            n.LoginPsw = strPassword;
            AppendSearchedDevice(n, kind);
            bDecoder = bDecoder || kind == ESearchKind::Decoder || kind == ESearchKind::MultiDecoder;
            if (IsOnFactoryCredentials(f.stSearchInfo))
                m_lstFactoryCredentials.push_back(f.IPAddr);
            ++nAdded;
        }
    }
    if (bDecoder)
        EnsureDecoderGroup();
    // A failed save does not undo the batch: the steps below still run and the count is still
    // returned.
    if (!SaveDevInfo() && g_nLoginType == 0)
        WriteLog(LOG_ERROR, "CFirstRunSearch::AddSearchedDevices(): the device list could not be saved");
    DevPageHost().CreateDefaultScheme();
    DevPage().RefreshDevTrees();
    DevPlatform().NotifyDeviceListChanged();
    ShowFactoryCredentialDevices(pParent, m_lstFactoryCredentials);
    return nAdded;
}

EFirstRunSearch CFirstRunSearch::Run(QWidget* pMainWnd, bool bSecondPass)
{
    COstrelCtrl& ctrl = SearchCtrl();
    ctrl.StartSearch();
    CCountDownDlg countDown(pMainWnd);
    countDown.m_nCount = bSecondPass ? m_nSecondPassSeconds : m_nFirstPassSeconds;
    // A count-down that is not accepted leaves both device lists as they were.
    if (countDown.exec() != QDialog::Accepted) {
        ctrl.StopSearch();
        return EFirstRunSearch::Cancelled;
    }
    std::vector<std::string> vecLocal;
    GetLocalIpList(vecLocal, 32);
    // Loading appends, so results of the previous pass must go first.
    m_lstFoundDev.clear();
    LoadSearchResults();
    // Cleared in both passes but filled only in the first. The second pass therefore finds it
    // empty, skips the question and goes straight to the add.
    m_lstOtherSubnetDev.clear();
    if (!bSecondPass)
        CollectOtherSubnetDevices(vecLocal);
    // Answering no still adds the whole found list, devices of other subnets included.
    if (m_lstOtherSubnetDev.empty() || !DevPage().AskYesNo(pMainWnd, LoadResString(1499))) {
        ctrl.StopSearch();
        AddSearchedDevices(pMainWnd);
        return EFirstRunSearch::Added;
    }
    CModifyIPDlg dlg(nullptr);
    dlg.SetDevList(m_lstOtherSubnetDev);
    dlg.SetSearchCtrl(&ctrl);
    if (m_fnPrepareModifyDlg)
        m_fnPrepareModifyDlg(dlg);
    dlg.exec();
    // The dialog sends its changes through this control, so the search is stopped only after the
    // dialog has ended. Nothing is added in this pass.
    ctrl.StopSearch();
    return EFirstRunSearch::ChangeAddresses;
}
