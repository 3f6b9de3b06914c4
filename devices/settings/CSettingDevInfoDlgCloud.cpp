// Cloud (peer-to-peer) devices on the device page: adding one by its domain
// text, and replacing one on modify. The cloud service describes the device;
// every entry of its reply is checked before anything is added, so a reply
// that is refused part-way adds nothing.
#include "devices/settings/CSettingDevInfoDlg.h"

#include "compat/CodePage.h"
#include "controls/CResMsgDlg.h"
#include "controls/StringTable.h"
#include "devices/tree/CDevTree.h"
#include "devices/conn/CSelvaneCtrl.h"
#include "devices/face/CSettingDevInfoDlgHost.h"
#include "devices/conn/DevConnections.h"
#include "devices/face/DevFaces.h"
#include "foundation/DevInfoFile.h"
#include "foundation/Log.h"
#include "foundation/RecInfo.h"
#include "foundation/XmlFile.h"
#include "foundation/LoginSession.h"
#include "shell/CloudReply.h"

#include <QLineEdit>

#include <tinyxml.h>

#include <algorithm>
#include <vector>

namespace {
constexpr int CLOUD_PORT = 80;

// Text made up of blanks gives an empty string; without that early return, substr would throw on
// npos. For " a b " the first kept index is 1 and the last 3, so the length is 3 - 1 + 1 = 3 and
// the inner blank stays.
std::string Trim(const std::string& s)
{
    const size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return {};
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// The sizes are compared first because std::equal with three iterators would read past the end of
// a shorter b.
bool EqualNoCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return tolower(x) == tolower(y); });
}

} // namespace

// Mode 1 replaces the cloud device of the typed id, other modes add. The order is page checks, the
// service call, checks of the reply, and only then changes to the list. Returns 0 on success;
// negative results leave the list as it was.
int CSettingDevInfoDlg::AddCloudDevice(int nMode)
{
    const std::string strDomainTyped = Text(IDC_EDIT_ADDR).toStdString();
    const std::string strUser = Trim(Text(IDC_EDIT_LOGIN).toStdString());
    const std::string strPassword = Trim(Text(IDC_EDIT_PASSWORD).toStdString());
    const std::string strGroup = Text(IDC_COMBO_GROUP).toStdString();
    // Hands back the given result after moving the focus, so a refusal can point at its box and
    // return in one statement.
    auto focus = [&](int nId, int nResult) {
        Ctrl(nId)->setFocus();
        return nResult;
    };
    if (strGroup.empty())
        return -1;
    if (strDomainTyped.empty())
        return focus(IDC_EDIT_ADDR, -2);
    if (strUser.empty())
        return focus(IDC_EDIT_LOGIN, -3);
    if (strPassword.empty())
        return focus(IDC_EDIT_PASSWORD, -4);
    std::string strDomain = Trim(strDomainTyped);
    const std::string strService = GetCloudDeviceDomain();
    // A bare id such as "cam42" gets the configured service domain appended. After this the text
    // contains a dot in either case, so the find below succeeds.
    if (strDomain.find('.') == std::string::npos)
        strDomain += "." + strService;
    const size_t nDot = strDomain.find('.');
    // Reached by ".host" and also by a box holding only blanks: that passes the empty test above,
    // is trimmed to nothing and becomes "." plus the service domain.
    if (nDot == 0)
        return focus(IDC_EDIT_ADDR, -4);
    // Split at the first dot only: "a.b.c" gives id "a" and host "b.c". The host may contain
    // further dots.
    const std::string strDevId = strDomain.substr(0, nDot);
    const std::string strHost = strDomain.substr(nDot + 1);
    if (strHost.empty())
        return focus(IDC_EDIT_ADDR, -5);
    // The credentials go to the configured cloud service only; the domain
    // text names the device, it does not choose where passwords are sent.
    if (!EqualNoCase(strHost, strService) || !IsSafeP2pField(strDevId)) {
        ShowMsg(1444);
        return focus(IDC_EDIT_ADDR, -5);
    }
    const bool bReplace = nMode == 1;
    {
        // A replace ignores the platform records of this same id, since they are about to be
        // removed. A record with that id whose nPltDev is 0 still blocks it.
        std::lock_guard lock(g_csDevInfo);
        for (const _DEV_INFO& d : g_lstDevInfo)
            if (d.DevId == strDevId && !(bReplace && d.nPltDev != 0)) {
                DevPage().ShowSystemMessage(this, LoadResString(1476));
                return -6;
            }
    }
    std::string strReply;
    // The list lock was released at the end of the block above, so waiting for the service does
    // not hold up other users of the list.
    const int nCall = DevCloud().CloudGetDevInfo(strHost, CLOUD_PORT, strDevId, strUser, strPassword, strReply);
    if (nCall != 0) {
        ShowMsg(1444);
        return -7;
    }

    // Read the whole reply first.
    CloudDeviceReply reply;
    if (!ReadCloudDeviceReply(strReply, std::string(), reply)) {
        ShowMsg(1444);
        return -7;
    }
    if (reply.nErr != 0) {
        if (reply.nErr == CLOUD_ERR_DEVICE)
            m_pMsgDlg->ShowMessage(ResText(1444) + "," + ResText(1505) + "!", CResMsgDlg::MSG_NOTICE);
        else
            ShowMsg(1444);
        return -7;
    }
    // Each entry with an address becomes the device and, for a recorder,
    // its channel records (the cloud service's one conversion).
    std::vector<std::vector<_DEV_INFO>> vecEntries;
    // One inner vector per entry, the device first and its channels after it; the steps below rely
    // on that order. Entries that give no records are dropped.
    for (const CloudDeviceEntry& e : reply.vecEntries) {
        std::vector<_DEV_INFO> vec;
        CloudEntryToRecords(reply, e, vec, MAX_CLOUD_CHANNELS);
        if (!vec.empty())
            vecEntries.push_back(std::move(vec));
    }
    if (vecEntries.empty())
        return -7;
    // The texts that go into the login stream's address (an empty server
    // text only means no login stream).
    auto safe = [](const std::string& s) { return s.empty() || IsSafeP2pField(s); };
    // Only the first record of an entry is tested, because only that one gets a login stream. A
    // single bad entry refuses the whole reply, not just itself.
    for (const auto& vec : vecEntries)
        if (!IsSafeP2pField(vec.front().DevId) || !safe(vec.front().p2pSvr) || !safe(vec.front().p2pSvrList) ||
            !FitsDevField(strUser, DevField::Login) || !FitsDevField(strPassword, DevField::Login)) {
            WriteLog(LOG_WARNING, "CSettingDevInfoDlg::AddCloudDevice(): refused a reply with unexpected texts");
            ShowMsg(1444);
            return -7;
        }
    {
        // The id was compared before the call, but the addresses are known only from the reply, so
        // they are compared here. As before, a replace does not collide with the records it will
        // remove.
        std::lock_guard lock(g_csDevInfo);
        for (const auto& vec : vecEntries)
            for (const _DEV_INFO& d : g_lstDevInfo)
                if (d.IPAddr == vec.front().IPAddr && !(bReplace && d.DevId == strDevId && d.nPltDev != 0)) {
                    DevPage().ShowSystemMessage(this, LoadResString(608));
                    return -6;
                }
    }

    // Everything checked: replace (modify) and add.
    bool bSchemes = false;
    // The old records go only after the last check; removing them earlier would lose the device if
    // the reply were refused.
    if (bReplace)
        RemoveDeviceRecords(strDevId, true, &bSchemes);
    CDevPageHost& page = DevPageHost();
    {
        std::lock_guard lock(g_csDevInfo);
        for (std::vector<_DEV_INFO>& vec : vecEntries) {
            // Channels get the same login, group and domain as their device. This happens before
            // the appends, which copy the records into the list.
            for (_DEV_INFO& d : vec) {
                d.LoginName = strUser;
                d.LoginPsw = strPassword;
                d.GroupName = strGroup;
                d.DevDomainName = CutToField(strDomain, DevField::Text);
            }
            g_lstDevInfo.push_back(vec.front());
            // This reference is still used after the channels have been appended below, so the
            // list must be a container whose push_back leaves references to earlier elements
            // valid.
            _DEV_INFO& r = g_lstDevInfo.back();
            WireRecord(r, false, false);
            const std::string strUrl = MakeP2pLoginUrl(r);
            // Without a URL or a stream control the device is still added, only without a login
            // stream.
            if (!strUrl.empty() && g_pSelvaneCtrl)
                r.lLoginStreamId = g_pSelvaneCtrl->AddStream(strUrl, r.LoginName, r.LoginPsw, r.RtpOverRtsp);
            // Starts at 1 because the device itself is already in the list. Channels are wired,
            // but get no login stream and are not passed to the default scheme.
            for (size_t i = 1; i < vec.size(); ++i) {
                g_lstDevInfo.push_back(vec[i]);
                WireRecord(g_lstDevInfo.back(), false, false);
            }
            WriteLog(LOG_TRACE,
                     "CSettingDevInfoDlg::OnBnClickedBtnIpcAdd():Add a device channel, DevName=%s, TravikId=%ld, "
                     "ip=%s, port=%d, name=%s",
                     r.DevName.c_str(), static_cast<long>(r.lTravikId), r.IPAddr.c_str(), r.PtzPort,
                     r.LoginName.c_str());
            if (page.DefaultSchemeMade())
                page.AddDevToDefaultScheme(r);
        }
    }
    // bSchemes can become true only through RemoveDeviceRecords, so a plain add never saves here.
    if (bSchemes)
        SaveRecInfo();
    AfterDevListChange();
    page.CreateDefaultScheme();
    ShowMsg(nMode == 1 ? 614 : 609);
    return 0;
}
