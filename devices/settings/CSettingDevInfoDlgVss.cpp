// Platform server accounts on the device page: add (log in and ask for the
// device list), delete (log out), rename, and the writer of VssInfo.xml.
#include "devices/settings/CSettingDevInfoDlg.h"

#include "compat/CodePage.h"
#include "controls/CResMsgDlg.h"
#include "devices/face/DevFaces.h"
#include "devices/settings/VssInfoFile.h"
#include "foundation/Log.h"
#include "foundation/Md5.h"
#include "sdk/wz/WZ.h"
#include "compat/JobThread.h"

#include <QApplication>
#include <QPointer>

#include <algorithm>

#include <arpa/inet.h>
#include <netdb.h>

namespace {
// The dotted IPv4 address of a host: the text itself, or the first IPv4
// address the resolver gives (getaddrinfo: thread-safe). "" when none.
std::string ResolveIpv4(const std::string& strHost)
{
    in_addr a{};
    if (inet_pton(AF_INET, strHost.c_str(), &a) == 1)
        return strHost;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* pList = nullptr;
    if (getaddrinfo(strHost.c_str(), nullptr, &hints, &pList) != 0 || !pList)
        return {};
    char sz[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(pList->ai_addr)->sin_addr, sz, sizeof(sz));
    freeaddrinfo(pList);
    return sz;
}
} // namespace

int CSettingDevInfoDlg::SaveVssInfo()
{
    ::SaveVssInfo(g_lstVssInfo);
    return 0;
}

void CSettingDevInfoDlg::AddVssAccount(const SInputs& in)
{
    const std::string strPassword = MD5HexUpper(in.strPassword);
    const std::string strWho = in.strAddr + ":" + std::to_string(in.nVideoPort);
    for (const _VSS_INFO& v : g_lstVssInfo)
        if ((v.IPAddr == in.strAddr && v.nPort == in.nVideoPort) || v.DevName == in.strName)
            return ShowMsg(608);
    if (std::find(m_vecVssPending.begin(), m_vecVssPending.end(), strWho) != m_vecVssPending.end())
        return ShowMsg(608);
    _VSS_INFO v;
    v.DevName = in.strName;
    v.IPAddr = in.strAddr;
    v.nPort = in.nVideoPort;
    v.LoginName = CutToField(in.strLogin, 260);
    v.Password = strPassword;
    if (!m_pVssLogins)
        m_pVssLogins = std::make_unique<CJobThread>();
    m_vecVssPending.push_back(strWho);
    QPointer<CSettingDevInfoDlg> pThis(this);
    // The login (name lookup, connection, the server's answer) runs off the
    // UI thread; its result comes back to the page, or is undone when the
    // page is gone by then.
    m_pVssLogins->Post([pThis, v, strWho, pCancel = m_pVssLoginCancel]() mutable {
        const std::string strHost = ResolveIpv4(v.IPAddr);
        auto fnCancelled = [](void* p) { return static_cast<std::atomic<bool>*>(p)->load() ? 1 : 0; };
        int nLogin = strHost.empty() ? 0
                                     : WZ_LoginEx(strHost.c_str(), v.nPort, v.LoginName.c_str(), v.Password.c_str(),
                                                  fnCancelled, pCancel.get());
        if (nLogin != 0 && WZ_InviteDeviceList(nLogin) != 1) {
            // The session would otherwise stay open with nobody using it.
            WZ_LoginOut(nLogin);
            nLogin = 0;
        }
        v.nLoginId = nLogin;
        QMetaObject::invokeMethod(qApp, [pThis, v, strWho]() {
            if (!pThis) {
                if (v.nLoginId != 0)
                    WZ_LoginOut(v.nLoginId);
                return;
            }
            pThis->OnVssLoginDone(v, strWho);
        });
    });
}

void CSettingDevInfoDlg::OnVssLoginDone(const _VSS_INFO& v, const std::string& strWho)
{
    std::erase(m_vecVssPending, strWho);
    if (v.nLoginId == 0)
        return ShowMsg(1066);
    g_lstVssInfo.push_back(v);
    SaveVssInfo();
    DevPage().RefreshDevTrees();
    ShowMsg(609);
}

void CSettingDevInfoDlg::DeleteVssAccount()
{
    const std::string strName = Text(IDC_EDIT_DEVNAME).toStdString();
    const std::string strAddr = Text(IDC_EDIT_ADDR).toStdString();
    const int nPort = TextToIntSafe(Text(IDC_EDIT_VIDEOPORT).toStdString());
    auto it = std::find_if(g_lstVssInfo.begin(), g_lstVssInfo.end(), [&](const _VSS_INFO& v) {
        return v.DevName == strName && v.IPAddr == strAddr && v.nPort == nPort;
    });
    if (it == g_lstVssInfo.end())
        return ShowMsg(611);
    if (!AskDelete(strName))
        return;
    // Its panes stop and it leaves the relogin queue: a deleted account is
    // never logged in again.
    DevPlatform().ForgetAccount(*it);
    if (it->nLoginId != 0)
        WZ_LoginOut(it->nLoginId);
    g_lstVssInfo.erase(it);
    DevPage().RefreshDevTrees();
    ClearDevInfo();
    ShowMsg(610);
    SaveVssInfo();
}

void CSettingDevInfoDlg::ModifyVssAccount(const SInputs& in)
{
    for (const _VSS_INFO& v : g_lstVssInfo)
        if (v.DevName == in.strName) {
            if (v.IPAddr != in.strAddr || v.nPort != in.nVideoPort)
                ShowMsg(608);
            return;
        }
    for (_VSS_INFO& v : g_lstVssInfo)
        if (v.IPAddr == in.strAddr && v.nPort == in.nVideoPort) {
            v.DevName = CutToField(in.strName, DevField::Text);
            DevPage().RefreshDevTrees();
            ShowMsg(614);
            // Written at once, so the new name survives a restart.
            SaveVssInfo();
            return;
        }
}
