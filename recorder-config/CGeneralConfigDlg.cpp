/*
 * Builds the general page's controls, turns their values into one XML element for a store, and
 * fills them again from the recorder's reply. Apply records the pending code and handle in the
 * owner window and then sends the text. The base class later hands the matching reply to
 * OnReplyEvent, where 2520 reports the store and 2500 loads the controls. List positions are the
 * stored values, so the item order, BuildStoreText and OnGeneralConfigReply must change together.
 */
#include "recorder-config/CGeneralConfigDlg.h"

#include "compat/SafeXml.h"
#include "recorder-config/CHarlixDlg.h"
#include "recorder-config/PageUi.h"
#include "recorder-config/ZoltStrings.h"
#include "recorder-config/ZoltTrace.h"
#include "sdk/pondel/PondelNet.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <tinyxml.h>


CGeneralConfigDlg::CGeneralConfigDlg(CHarlixDlg* pOwner)
    : CConfigPage(pOwner, PAGE_GENERAL, IDD, {2500, 2520})
{
    MakeLabel(this, 2044, 133, 122, 33, 8, false);
    m_cmbLanguage = MakeList(this, IDC_LANGUAGE, {1001, 1002, 1003}, 178, 121, 120, false);
    MakeLabel(this, 2045, 141, 27, 25, 8, true);
    m_cmbTransparency = MakeList(this, IDC_TRANSPARENCY, {1004, 1005, 1006}, 176, 24);
    MakeLabel(this, 2049, 141, 49, 25, 8, true);
    m_editDevId = MakeEdit(this, IDC_DEVID, 176, 47);
    MakeLabel(this, 2055, 117, 68, 49, 8, true);
    // Text 1010 is index 0 and is stored as "0", text 1009 is index 1 and is stored as "1";
    // swapping them inverts the setting.
    m_cmbGuide = MakeList(this, IDC_GUIDE, {1010, 1009}, 176, 69);
    MakeLabel(this, 2053, 141, 145, 25, 8, false);
    m_cmbResolution = MakeList(this, IDC_RESOLUTION, {1007, 1008}, 178, 143, 120, false);
    m_btnApply = MakeButton(this, IDC_APPLY, 245, 94, 50, 14);
    MakeLine(this, 0, 88, 498);
    connect(m_btnApply, &QPushButton::clicked, this, &CGeneralConfigDlg::OnBnClickedApply);
}

std::string CGeneralConfigDlg::BuildStoreText() const
{
    // A list without a selection has index -1, which the clamp stores as "0".
    const std::string strLanguage = std::to_string(std::max(0, m_cmbLanguage->currentIndex()));
    const std::string strTransparency = std::to_string(std::max(0, m_cmbTransparency->currentIndex()));
    const std::string strResolution = m_cmbResolution->currentIndex() == 1 ? "1280*1024" : "1024*768";
    const std::string strGuide = m_cmbGuide->currentIndex() == 1 ? "1" : "0";
    return "<GeneralConfig\r\nLanguage=\"" + strLanguage + "\"\r\nTransparency=\"" + strTransparency +
           "\"\r\nDevID=\"" + XmlValue(m_editDevId->text().toStdString()) + "\"\r\nResolution=\"" + strResolution +
           "\"\r\nGuideEnable=\"" + strGuide + "\"\n/>";
}

void CGeneralConfigDlg::OnBnClickedApply()
{
    const int nHandle = m_pOwner->m_nLoginHandle;
    if (nHandle <= 0) {
        m_pOwner->m_pMsgDlg->ShowMessage(ZoltText(1134), 2);
        return;
    }
    const int nPage = m_pOwner->m_nCurPage;
    // A page outside the table gives code 0, which ends the method below without a send.
    const int nSetCode = nPage >= 0 && nPage < CONFIG_PAGE_COUNT ? g_ConfigPages[nPage].nSetCode : 0;
    // The base drain compares replies with this code and handle, so a late 2500 answer to the
    // earlier load counts as stale from here on.
    m_pOwner->m_nReqCode = nSetCode;
    m_pOwner->m_nReqHandle = nHandle;
    m_nLastHandle = nHandle;
    if (nSetCode != 2520)
        return;
    const std::string strText = BuildStoreText();
    // Message 1132 covers only a send that fails at once; the recorder's own verdict comes later
    // as a 2520 reply.
    if (IP_NET_DVR_SetDVRConfig(nHandle, 2520, 0, strText.c_str(), static_cast<int>(strText.size())) != 0)
        m_pOwner->m_pMsgDlg->ShowMessage(ZoltText(1132), 2);
}

void CGeneralConfigDlg::OnReplyEvent(const CSDKEvent& ev)
{
    const int nCode = ReplyCode(ev.nCode);
    if (nCode == 2520) {
        // The full code is passed on, because the failure mark lies outside the bits that
        // ReplyCode keeps.
        ShowStoreResult(ev.nCode);
        return;
    }
    const int nPage = m_pOwner->m_nCurPage;
    if (nCode == 2500 && !ReplyFailed(ev.nCode) && nPage >= 0 && nPage < CONFIG_PAGE_COUNT &&
        g_ConfigPages[nPage].nSetCode == 2520)
        OnGeneralConfigReply(ev.strData);
}

void CGeneralConfigDlg::OnGeneralConfigReply(const std::string& strXml)
{
    ZoltTrace(strXml + "\n");
    TiXmlDocument doc;
    const TiXmlElement* pRoot = ParseReply(doc, strXml);
    if (!pRoot || pRoot->FirstChild())
        return; // not XML, or not one empty element: nothing changes
    // Attributes may come in any order; a missing one leaves its control as it was, an unknown one
    // is ignored.
    for (const TiXmlAttribute* a = pRoot->FirstAttribute(); a; a = a->Next()) {
        const std::string strName = a->Name();
        const std::string strValue = a->Value();
        // Unlisted values still select something: "7" picks the third language, while an unknown
        // resolution picks the second entry and an unknown guide value the first.
        if (strName == "Language")
            m_cmbLanguage->setCurrentIndex(strValue == "0" ? 0 : strValue == "1" ? 1 : 2);
        else if (strName == "Transparency")
            m_cmbTransparency->setCurrentIndex(strValue == "0" ? 0 : strValue == "1" ? 1 : 2);
        else if (strName == "DevID")
            m_editDevId->setText(QString::fromStdString(strValue));
        else if (strName == "Resolution")
            m_cmbResolution->setCurrentIndex(strValue == "1024*768" ? 0 : 1);
        else if (strName == "GuideEnable")
            m_cmbGuide->setCurrentIndex(strValue == "1" ? 1 : 0);
    }
}
