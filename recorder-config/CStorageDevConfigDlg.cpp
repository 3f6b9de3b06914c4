/*
 * Shows the recorder's disks and its storage policy, and sends format and policy orders back.
 * Replies arrive in OnReplyEvent, which fills the list and the policy box or shows the verdict on
 * an order. The list row is the key into m_mapDisks, so the selected row leads the format order to
 * the identifiers the recorder sent for that disk. Both orders go out only with a login handle
 * above zero while 3500 is the window's current request. A format verdict makes the page request
 * its data again.
 */
#include "recorder-config/CStorageDevConfigDlg.h"

#include "recorder-config/CHarlixDlg.h"
#include "recorder-config/PageUi.h"
#include "recorder-config/ZoltStrings.h"
#include "recorder-config/ZoltTrace.h"
#include "sdk/pondel/PondelNet.h"

#include "controls/CReportCtrl.h"

#include <QComboBox>
#include <QPushButton>
#include <QSignalBlocker>

#include <tinyxml.h>


CStorageDevConfigDlg::CStorageDevConfigDlg(CHarlixDlg* pOwner)
    : CConfigPage(pOwner, PAGE_STORAGE, IDD, {3500, 3501, 3502, 3503})
{
    m_listDisks = new CReportCtrl(this);
    const QRect rc = Dlu(29, 24, 335, 150);
    m_listDisks->Create(this, IDC_LIST, &rc);
    m_listDisks->SetExtendedStyle(LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
    m_listDisks->InsertColumn(0, ZoltText(1011), LVCFMT_CENTER, 60);
    m_listDisks->InsertColumn(1, ZoltText(1121), LVCFMT_CENTER, 120);
    m_listDisks->InsertColumn(2, ZoltText(1122), LVCFMT_LEFT, 80);
    m_listDisks->InsertColumn(3, ZoltText(1123), LVCFMT_LEFT, 80);
    m_listDisks->InsertColumn(4, ZoltText(1124), LVCFMT_LEFT, 80);
    m_listDisks->InsertColumn(5, ZoltText(1378), LVCFMT_LEFT, 80);
    auto* pFormat = MakeButton(this, IDC_FORMAT, 278, 179, 68, 14);
    MakeLabel(this, 2119, 29, 188, 33, 8);
    // The position in this list is the value sent and received as StoragePolicy, so the order of
    // the two texts must not change.
    m_cmbPolicy = MakeList(this, IDC_POLICY, {1125, 1126}, 68, 186);
    connect(pFormat, &QPushButton::clicked, this, &CStorageDevConfigDlg::OnBnClickedFormat);
    // Qt emits currentIndexChanged for changes made by code as well as by the user. Without the
    // m_bFilling test, showing the recorder's own policy would send it straight back as a store.
    connect(m_cmbPolicy, &QComboBox::currentIndexChanged, this, [this](int n) {
        if (!m_bFilling)
            OnCbnSelchangePolicy(n);
    });
}

bool CStorageDevConfigDlg::Awaits(int nReplyCode, int nReqCode) const
{
    // The page request asks for the disks and then the policy: both answer it.
    return nReplyCode == nReqCode || (nReqCode == 3500 && nReplyCode == 3502);
}

// Data replies (3500, 3502) are used only if they succeeded and this page's request is still the
// current one. Verdicts on orders (3501, 3503) are shown even after the window has moved to
// another page.
void CStorageDevConfigDlg::OnReplyEvent(const CSDKEvent& ev)
{
    const bool bCurrent = CurrentSetCode(m_pOwner) == 3500;
    switch (ReplyCode(ev.nCode)) {
    case 3500:
        if (bCurrent && !ReplyFailed(ev.nCode))
            OnDiskInfoReply(ev.strData);
        break;
    case 3502:
        if (bCurrent && !ReplyFailed(ev.nCode))
            OnStoragePolicyReply(ev.strData);
        break;
    case 3503: ShowStoreResult(ev.nCode); break;
    case 3501:
        // The new request follows a failed format too, so the list shows the recorder's state
        // either way.
        ShowStoreResult(ev.nCode);
        // What the disks look like now.
        if (bCurrent)
            m_pOwner->RequestPageConfig(PAGE_STORAGE);
        break;
    default: break;
    }
}

// Rebuilds the list and the disk records together, one row per accepted element.
void CStorageDevConfigDlg::OnDiskInfoReply(const std::string& strXml)
{
    // Emptying comes before parsing, so an unreadable reply or one without disks leaves a blank
    // list and nothing to select for formatting.
    m_listDisks->DeleteAllItems();
    ZoltTrace(strXml + "\n");
    TiXmlDocument doc;
    const TiXmlElement* pRoot = ParseReply(doc, strXml);
    if (!pRoot || !pRoot->FirstChild())
        return;
    // Counts accepted disks only: a skipped element leaves no gap, and list row and map key stay
    // equal, as OnBnClickedFormat needs.
    int nRow = 0;
    for (const TiXmlElement* pDisk = pRoot->FirstChildElement(); pDisk; pDisk = pDisk->NextSiblingElement()) {
        if (pDisk->FirstChild())
            continue; // a disk is an empty element
        m_listDisks->InsertItem(nRow, QString::number(nRow + 1));
        // A fresh record per disk means an attribute absent from this reply reads as 0 or empty,
        // not as the value of an earlier reply.
        auto pInfo = std::make_unique<_StorageDevInfo>();
        for (const TiXmlAttribute* a = pDisk->FirstAttribute(); a; a = a->Next()) {
            const std::string strName = a->Name();
            const std::string strValue = a->Value();
            // Converted for every attribute, whatever its kind; atoi gives 0 for text that does
            // not start with a number, such as a device name.
            const int nValue = std::atoi(strValue.c_str());
            if (strName == "DevName") {
                pInfo->szDevName = CutUtf8(strValue, MAX_DEV_NAME);
                m_listDisks->SetItemText(nRow, 1, QString::fromStdString(pInfo->szDevName));
            } else if (strName == "Used") {
                pInfo->nUsed = nValue;
                m_listDisks->SetItemText(nRow, 2, QString::fromStdString(strValue));
            } else if (strName == "Total") {
                pInfo->nTotal = nValue;
                m_listDisks->SetItemText(nRow, 3, QString::fromStdString(strValue));
            } else if (strName == "Status") {
                pInfo->nStatus = nValue;
                // Indexed by the status value, and the text numbers are not in sequence: status 1
                // shows text 1376 and status 2 shows 1375. A value outside 0..3 leaves the cell
                // blank.
                static const unsigned STATUS_TEXT[4] = {1374, 1376, 1375, 1377};
                m_listDisks->SetItemText(nRow, 4, nValue >= 0 && nValue <= 3 ? ZoltText(STATUS_TEXT[nValue]) : QString());
            } else if (strName == "Mounted") {
                pInfo->nMounted = nValue;
                m_listDisks->SetItemText(nRow, 5, nValue == 1 ? ZoltText(1379) : nValue == 0 ? ZoltText(1380) : QString());
            } else if (strName == "DevIndex") {
                // DevIndex and VerifyMark have no column; they are kept for the format order,
                // which sends both back.
                pInfo->nDevIndex = nValue;
            } else if (strName == "VerifyMark") {
                pInfo->nVerifyMark = nValue;
            }
        }
        m_mapDisks[nRow] = std::move(pInfo);
        ++nRow;
    }
    // Records beyond the rows of this reply belong to disks that are gone.
    m_mapDisks.erase(m_mapDisks.lower_bound(nRow), m_mapDisks.end());
}

// Takes the policy from the attributes of a root without children; a reply without StoragePolicy
// leaves the box as it was.
void CStorageDevConfigDlg::OnStoragePolicyReply(const std::string& strXml)
{
    ZoltTrace(strXml + "\n");
    TiXmlDocument doc;
    const TiXmlElement* pRoot = ParseReply(doc, strXml);
    if (!pRoot || pRoot->FirstChild())
        return;
    if (const char* p = pRoot->Attribute("StoragePolicy")) {
        const int n = std::atoi(p);
        m_bFilling = true;
        // Index -1 clears the selection, so a policy other than 0 or 1 is shown as no choice. The
        // signal fires inside this call, which is why the flag is set just around it.
        m_cmbPolicy->setCurrentIndex(n == 0 || n == 1 ? n : -1);
        m_bFilling = false;
    }
}

// Stores the policy at once when the operator picks it; there is no separate apply step.
void CStorageDevConfigDlg::OnCbnSelchangePolicy(int nIndex)
{
    const int nHandle = m_pOwner->m_nLoginHandle;
    if (nHandle <= 0) {
        m_pOwner->m_pMsgDlg->ShowMessage(ZoltText(1134), 2);
        return;
    }
    // A cleared selection arrives as -1 and is not a policy to store.
    if (CurrentSetCode(m_pOwner) != 3500 || nIndex < 0)
        return;
    // The recorder's verdict on the store is awaited and shown.
    SetPending(m_pOwner, 3503, nHandle);
    const std::string strText = "<StrategyConfig\r\nStoragePolicy=\"" + std::to_string(nIndex) + "\"\r\n/>";
    ZoltTrace(strText + "\n");
    if (IP_NET_DVR_SetDVRConfig(nHandle, 3503, 0, strText.c_str(), static_cast<int>(strText.size())) != 0)
        m_pOwner->m_pMsgDlg->ShowMessage(ZoltText(1132), 2);
}

// Sends a format order for the selected disk, after checks on the selection, the login and the
// operator's consent.
void CStorageDevConfigDlg::OnBnClickedFormat()
{
    const int nRow = m_listDisks->GetNextSelectedItem(-1);
    if (nRow < 0) {
        m_pOwner->m_pMsgDlg->ShowMessage(ZoltText(1381), 2);
        return;
    }
    auto it = m_mapDisks.find(nRow);
    if (it == m_mapDisks.end())
        return;
    // Kept from before the question, so that a login made while it is open can be told apart from
    // the one the operator was asked about.
    const int nHandle = m_pOwner->m_nLoginHandle;
    if (nHandle <= 0) {
        m_pOwner->m_pMsgDlg->ShowMessage(ZoltText(1134), 2);
        return;
    }
    // Formatting erases the disk's recordings: the operator confirms first.
    const QString strDisk = QString::fromStdString(it->second->szDevName);
    if (!ZoltAsk(this, ZoltText(1454).arg(strDisk)))
        return;
    if (CurrentSetCode(m_pOwner) != 3500 || m_pOwner->m_nLoginHandle != nHandle)
        return; // the window moved on while the question was open
    // The disk is named by the recorder's own index and mark, not by its row: the first row may
    // well carry DevIndex 3.
    const std::string strText = "<FORMAT_PARAM\r\nDevIndex=\"" + std::to_string(it->second->nDevIndex) +
                                "\"\r\nVerifyMark=\"" + std::to_string(it->second->nVerifyMark) + "\"\r\n/>";
    ZoltTrace(strText + "\n");
    // Marked as pending before the call, so the verdict is already awaited when the order leaves.
    SetPending(m_pOwner, 3501, nHandle);
    if (IP_NET_DVR_SystemControl(nHandle, 3501, 0, strText.c_str()) != 0)
        m_pOwner->m_pMsgDlg->ShowMessage(ZoltText(1132), 2);
}
