/*
 * Shows the recorder's network settings and stores them. A 2005 reply fills the controls through
 * OnLanConfigReply; Apply turns them back into one LANConfig element and sends it with code 2025,
 * whose verdict comes later through OnReplyEvent. ATTRIBUTES, the rows in the constructor and
 * m_edits share one index, which ties an attribute to its field in both directions.
 */
#include "recorder-config/CNetworkLanConfigDlg.h"

#include "recorder-config/CHarlixDlg.h"
#include "recorder-config/PageUi.h"
#include "recorder-config/ZoltStrings.h"
#include "recorder-config/ZoltTrace.h"
#include "sdk/pondel/PondelNet.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <tinyxml.h>

namespace {

// The recorder's XML is read and written with exactly these spellings, CloundID included, so a
// changed letter would lose the field.
const char* const ATTRIBUTES[8] = {"IPAddress", "Netmask", "Gateway", "MacAddress",
                                   "DNS1",      "DNS2",    "Login",   "CloundID"};

} // namespace

CNetworkLanConfigDlg::CNetworkLanConfigDlg(CHarlixDlg* pOwner)
    : CConfigPage(pOwner, PAGE_ETHERNET, IDD, {2005, 2025})
{
    MakeLabel(this, 2064, 131, 28, 40, 8);
    m_cmbDhcp = MakeList(this, IDC_DHCP, {1010, 1009}, 188, 25);
    struct SRow {
        int nLabel, nLabelX, nLabelW, nEdit, y;
    };
    // The order is that of ATTRIBUTES, not of the screen: Login comes before CloundID here
    // although its y of 201 puts it below the other's 176.
    const SRow rows[8] = {
        {2068, 146, 24, IDC_IP, 47},       {2072, 137, 33, IDC_NETMASK, 66}, {2076, 153, 17, IDC_GATEWAY, 88},
        {2080, 138, 32, IDC_MAC, 108},     {2083, 140, 30, IDC_DNS1, 132},   {2084, 140, 30, IDC_DNS2, 154},
        {2088, 145, 25, IDC_CLOUD_LOGIN, 201}, {2087, 146, 24, IDC_CLOUD_ID, 176},
    };
    for (size_t i = 0; i < 8; ++i) {
        MakeLabel(this, rows[i].nLabel, rows[i].nLabelX, rows[i].y, rows[i].nLabelW, 8);
        m_edits[i] = MakeEdit(this, rows[i].nEdit, 188, rows[i].y);
    }
    m_edits[6]->setReadOnly(true);
    m_edits[7]->setReadOnly(true);
    auto* pApply = MakeButton(this, IDC_APPLY, 348, 244, 50, 14);
    MakeLine(this, 0, 227, 498);
    connect(pApply, &QPushButton::clicked, this, &CNetworkLanConfigDlg::OnBnClickedApply);
}

void CNetworkLanConfigDlg::EnableAddressEdits(bool bEnable)
{
    for (QLineEdit* p : m_edits)
        p->setEnabled(bEnable);
}

std::string CNetworkLanConfigDlg::BuildStoreText() const
{
    // All eight fields are sent, the two read-only ones as last reported. List entry 1 means DHCP
    // on, as in OnLanConfigReply.
    std::string s = "<LANConfig\r\nDHCP=\"";
    s += m_cmbDhcp->currentIndex() == 1 ? "1" : "0";
    s += "\"";
    for (size_t i = 0; i < 8; ++i)
        s += std::string("\r\n") + ATTRIBUTES[i] + "=\"" + XmlValue(m_edits[i]->text()) + "\"";
    s += "\n/>";
    return s;
}

void CNetworkLanConfigDlg::OnBnClickedApply()
{
    const int nHandle = m_pOwner->m_nLoginHandle;
    if (nHandle <= 0) {
        m_pOwner->m_pMsgDlg->ShowMessage(ZoltText(1134), 2);
        return;
    }
    const int nSetCode = CurrentSetCode(m_pOwner);
    SetPending(m_pOwner, nSetCode, nHandle);
    m_nLastHandle = nHandle;
    if (nSetCode != 2025)
        return;
    const std::string strText = BuildStoreText();
    if (IP_NET_DVR_SetDVRConfig(nHandle, 2025, 0, strText.c_str(), static_cast<int>(strText.size())) != 0)
        m_pOwner->m_pMsgDlg->ShowMessage(ZoltText(1132), 2);
}

void CNetworkLanConfigDlg::OnReplyEvent(const CSDKEvent& ev)
{
    const int nCode = ReplyCode(ev.nCode);
    if (nCode == 2025) {
        ShowStoreResult(ev.nCode);
        // The fields follow the DHCP choice only once the recorder has accepted it; after a
        // failure they stay as they were.
        if (!ReplyFailed(ev.nCode))
            EnableAddressEdits(m_cmbDhcp->currentIndex() != 1);
        return;
    }
    if (nCode == 2005 && !ReplyFailed(ev.nCode) && CurrentSetCode(m_pOwner) == 2025)
        OnLanConfigReply(ev.strData);
}

void CNetworkLanConfigDlg::OnLanConfigReply(const std::string& strXml)
{
    ZoltTrace(strXml + "\n");
    TiXmlDocument doc;
    const TiXmlElement* pRoot = ParseReply(doc, strXml);
    if (!pRoot || pRoot->FirstChild())
        return;
    for (const TiXmlAttribute* a = pRoot->FirstAttribute(); a; a = a->Next()) {
        const std::string strName = a->Name();
        const QString strValue = QString::fromUtf8(a->Value());
        // DHCP on locks all eight fields. Any value but 1 counts as off, and an absent attribute
        // leaves its control unchanged.
        if (strName == "DHCP") {
            const bool bOn = strValue == "1";
            m_cmbDhcp->setCurrentIndex(bOn ? 1 : 0);
            EnableAddressEdits(!bOn);
            continue;
        }
        for (size_t i = 0; i < 8; ++i)
            if (strName == ATTRIBUTES[i])
                m_edits[i]->setText(strValue);
    }
}
