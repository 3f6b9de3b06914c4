// The device page's network changes of found devices: new addresses for the
// selected device (LAN devices through the search control, ONVIF devices
// through the onvif library), factory restore, consecutive free addresses
// for every checked LAN device, and the workstation's own values as a start.
//
// These change devices on the network: only the device page's user (the
// administrator) may run them, restore and batch change ask first, and the
// search control sends a change only to the device whose serial number and
// MAC the result carries.
#include "devices/settings/CSettingDevInfoDlg.h"

#include "controls/CReportCtrl.h"
#include "controls/CResMsgDlg.h"
#include "controls/StringTable.h"
#include "devices/settings/AuthenticationDlg.h"
#include "devices/settings/CModifyIPDlg.h"
#include "devices/conn/COstrelCtrl.h"
#include "devices/face/DevFaces.h"
#include "foundation/Log.h"
#include "sdk/onvif/Onvif.h"
#include "sdk/ostrel/SearchNetInfo.h"

#include <QEventLoop>
#include <QPushButton>
#include <QLineEdit>

#include <array>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

using COctets = std::array<int, 4>;

// Four decimal octets 0..255 separated by dots; an empty text reads as
// 0.0.0.0 (a DNS control left empty).
bool ReadOctets(const std::string& s, COctets& o)
{
    o = {0, 0, 0, 0};
    if (s.empty())
        return true;
    char chEnd = 0;
    if (sscanf(s.c_str(), "%d.%d.%d.%d%c", &o[0], &o[1], &o[2], &o[3], &chEnd) != 4)
        return false;
    for (int v : o)
        if (v < 0 || v > 255)
            return false;
    return true;
}

std::string OctetText(const COctets& o)
{
    char sz[20];
    snprintf(sz, sizeof(sz), "%d.%d.%d.%d", o[0], o[1], o[2], o[3]);
    return sz;
}

bool IsPageAdmin()
{
    return g_szCurUser == "admin";
}

// A device off its factory password announces its user only; a change or
// restore must carry the device's login, which the operator gives once
// (kept for the rest of the process). False when the operator cancels.
bool FillDeviceLogin(QWidget* pParent, _SEARCH_NET_INFO& net)
{
    if (!SearchNet::GetText(net, SearchNet::LoginPsw).empty())
        return true;
    AuthenticationDlg auth(pParent);
    if (auth.exec() != QDialog::Accepted)
        return false;
    SearchNet::SetText(net, SearchNet::LoginName, AuthUser());
    SearchNet::SetText(net, SearchNet::LoginPsw, AuthPassword());
    return true;
}

} // namespace

void CSettingDevInfoDlg::ConnectNetworkButtons()
{
    connect(static_cast<QPushButton*>(Ctrl(IDC_BTN_IPC_MODIFY)), &QPushButton::clicked, this,
            &CSettingDevInfoDlg::OnBnClickedBtnIpcModify);
    connect(static_cast<QPushButton*>(Ctrl(IDC_BTN_RESTORE)), &QPushButton::clicked, this,
            &CSettingDevInfoDlg::OnBnClickedBtnRestore);
    connect(static_cast<QPushButton*>(Ctrl(IDC_BTN_BATCH_IP)), &QPushButton::clicked, this,
            &CSettingDevInfoDlg::OnBnClickedBtnBatchModifyIp);
    connect(static_cast<QPushButton*>(Ctrl(IDC_BTN_AUTO_ADDR)), &QPushButton::clicked, this,
            &CSettingDevInfoDlg::OnBnClickedBtnAutoGet);
}

void CSettingDevInfoDlg::OnBnClickedBtnIpcModify()
{
    const std::string strIp = Text(1141).toStdString(), strMask = Text(1142).toStdString(),
                      strGateway = Text(1144).toStdString(), strDns1 = Text(1143).toStdString(),
                      strDns2 = Text(1145).toStdString();
    if (strIp.empty()) {
        ShowMsg(618);
        return;
    }
    if (strMask.empty()) {
        ShowMsg(619);
        return;
    }
    if (strGateway.empty()) {
        ShowMsg(620);
        return;
    }
    if (!m_pSelRow) {
        ShowMsg(635);
        return;
    }
    if (m_nSelRow < 0)
        return;
    if (!IsPageAdmin()) {
        ShowMsg(556);
        return;
    }
    COctets ip, gw, mask, dns1, dns2;
    bool bValid = ReadOctets(strIp, ip) && ReadOctets(strGateway, gw) && ReadOctets(strMask, mask) &&
                  ReadOctets(strDns1, dns1) && ReadOctets(strDns2, dns2) && ip[3] != 255;
    for (int k = 0; bValid && k < 4; ++k)
        bValid = (gw[k] & mask[k]) == (ip[k] & mask[k]);
    if (!bValid) {
        ShowMsg(623);
        return;
    }
    _SEARCH_ROW_INFO* pRow = m_pSelRow;
    // The new values go into a copy; the row's record takes them only once
    // the device did.
    _SEARCH_NET_INFO net = pRow->stNetInfo;
    SearchNet::SetText(net, SearchNet::IpAddr, OctetText(ip));
    SearchNet::SetText(net, SearchNet::Gateway, OctetText(gw));
    SearchNet::SetText(net, SearchNet::NetMask, OctetText(mask));
    SearchNet::SetText(net, SearchNet::Dns1, OctetText(dns1));
    SearchNet::SetText(net, SearchNet::Dns2, OctetText(dns2));

    if (pRow->bOnvif) {
        AuthenticationDlg auth(this);
        if (auth.exec() != QDialog::Accepted)
            return;
        char block[1024] = {};
        snprintf(block, 256, "%s", OctetText(ip).c_str());
        snprintf(block + 256, 256, "%s", OctetText(mask).c_str());
        snprintf(block + 512, 256, "%s", OctetText(gw).c_str());
        if (dns1[0] && dns1[1] && dns1[2] && dns1[3])
            snprintf(block + 768, 256, "%s", OctetText(dns1).c_str());
        const std::string strAddr = pRow->szOnvifAddr, strUser = AuthUser(), strPassword = AuthPassword();
        // The device may take seconds to answer: the call runs on a worker
        // while the page waits, disabled, with its events still served.
        int nResult = -1;
        char szError[512] = {};
        QEventLoop loop;
        setEnabled(false);
        std::thread worker([&] {
            nResult = OVF_SetNetworkInterface(strAddr.c_str(), strUser.c_str(), strPassword.c_str(), block, szError,
                                              sizeof(szError));
            QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
        });
        loop.exec();
        worker.join();
        setEnabled(true);
        if (nResult == 0) {
            pRow->stNetInfo = net;
            ShowMsg(624);
        } else {
            szError[sizeof(szError) - 1] = 0;
            if (szError[0])
                m_pMsgDlg->ShowMessage(QString::fromLocal8Bit(szError), CResMsgDlg::MSG_NOTICE);
            WriteLog(LOG_ALWAYS, "CSettingDevInfoDlg::OnBnClickedBtnIpcModify():Modify ONVIF device failed. error = %d",
                     nResult);
        }
        return;
    }

    if (strDns1.empty() || strDns2.empty()) {
        ShowMsg(621);
        return;
    }
    if (!FillDeviceLogin(this, net))
        return;
    const long lResult = m_pSearchCtrl ? m_pSearchCtrl->ModifyNetwork(pRow->nResultIndex, net, sizeof(net)) : -4;
    if (lResult != 0) {
        WriteLog(LOG_ALWAYS, "CSettingDevInfoDlg::OnBnClickedBtnIpcModify():Modify IPC failed. error = %ld", lResult);
        m_pMsgDlg->ShowMessage(ResText(1569).arg(lResult), CResMsgDlg::MSG_NOTICE);
        return;
    }
    pRow->stNetInfo = net;
    const std::string strSerial = SearchNet::GetText(net, SearchNet::SerialNo);
    for (_SEARCH_ROW_INFO* pTaken : m_lstBatchSel) {
        if (pTaken == pRow || SearchNet::GetText(pTaken->stNetInfo, SearchNet::SerialNo) == strSerial) {
            pTaken->stNetInfo = net;
            const std::string texts[5] = {OctetText(ip), OctetText(mask), OctetText(gw), OctetText(dns1),
                                          OctetText(dns2)};
            for (int c = 0; c < 5; ++c)
                m_pSearchList->SetItemText(m_nSelRow, c, QString::fromStdString(texts[c]));
            break;
        }
    }
    ShowMsg(624);
}

void CSettingDevInfoDlg::OnBnClickedBtnRestore()
{
    if (!m_pSelRow) {
        ShowMsg(637);
        return;
    }
    if (m_nSelRow < 0 || m_pSelRow->bOnvif ||
        SearchNet::GetText(m_pSelRow->stNetInfo, SearchNet::Model) == "ONVIF_DEV")
        return;
    if (!IsPageAdmin()) {
        ShowMsg(556);
        return;
    }
    _SEARCH_ROW_INFO* pRow = m_pSelRow;
    const std::string strIp = SearchNet::GetText(pRow->stNetInfo, SearchNet::IpAddr);
    if (!DevPage().AskYesNo(this, LoadResString(1567) + strIp))
        return;
    if (pRow != m_pSelRow) // the list changed while the question was open
        return;
    _SEARCH_NET_INFO net = pRow->stNetInfo;
    if (!FillDeviceLogin(this, net))
        return;
    // The result's own index: the control checks its serial number and MAC
    // against the record, so no other device can be reset.
    const long lResult = m_pSearchCtrl ? m_pSearchCtrl->RestoreFactory(pRow->nResultIndex, net, sizeof(net)) : -4;
    if (lResult == 0) {
        ShowMsg(638);
        return;
    }
    WriteLog(LOG_ALWAYS, "CSettingDevInfoDlg::OnBnClickedBtnIpcModify():Restore IPC failed. error = %ld", lResult);
    m_pMsgDlg->ShowMessage(ResText(1570).arg(lResult), CResMsgDlg::MSG_NOTICE);
}

void CSettingDevInfoDlg::OnBnClickedBtnBatchModifyIp()
{
    // LAN rows only: an ONVIF row's index belongs to another search.
    std::list<_DEV_INFO> lst;
    for (int i = 0; i < m_pSearchList->GetItemCount(); ++i) {
        if (!m_pSearchList->GetCheck(i))
            continue;
        const _SEARCH_ROW_INFO* pRow = RowInfo(i);
        if (!pRow || pRow->bOnvif)
            continue;
        _DEV_INFO d;
        d.nSearchIndex = pRow->nResultIndex;
        d.stSearchInfo = pRow->stNetInfo;
        lst.push_back(d);
    }
    if (lst.empty()) {
        ShowMsg(635);
        return;
    }
    if (!IsPageAdmin()) {
        ShowMsg(556);
        return;
    }
    if (!DevPage().AskYesNo(this, ResText(1568).arg(lst.size()).toStdString()))
        return;
    // Devices off their factory password get the login the operator gives.
    bool bAsked = false;
    for (_DEV_INFO& d : lst) {
        if (!SearchNet::GetText(d.stSearchInfo, SearchNet::LoginPsw).empty())
            continue;
        if (!bAsked) {
            AuthenticationDlg auth(this);
            if (auth.exec() != QDialog::Accepted)
                return;
            bAsked = true;
        }
        SearchNet::SetText(d.stSearchInfo, SearchNet::LoginName, AuthUser());
        SearchNet::SetText(d.stSearchInfo, SearchNet::LoginPsw, AuthPassword());
    }
    CModifyIPDlg dlg(nullptr);
    dlg.SetDevList(lst);
    dlg.SetSearchCtrl(m_pSearchCtrl);
    if (m_fnPrepareModifyDlg)
        m_fnPrepareModifyDlg(dlg);
    dlg.exec();
    ShowMsg(1503);
}

void CSettingDevInfoDlg::OnBnClickedBtnAutoGet()
{
    if (!m_pSearchCtrl)
        return;
    SetText(1141, QString::fromStdString(m_pSearchCtrl->GetLocalIp()));
    SetText(1142, QString::fromStdString(m_pSearchCtrl->GetLocalNetParam(1)));
    SetText(1144, QString::fromStdString(m_pSearchCtrl->GetLocalNetParam(2)));
    SetText(1143, QString::fromStdString(m_pSearchCtrl->GetLocalNetParam(3)));
    SetText(1145, QString::fromStdString(m_pSearchCtrl->GetLocalNetParam(4)));
}
