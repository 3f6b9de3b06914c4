// The device page's lower half: the LAN search (the page's COstrelCtrl) and
// the ONVIF search (the onvif library) run in the background; timer 100
// takes their new results over into the check-box list 1124 every 3 s.
#include "devices/settings/CSettingDevInfoDlg.h"

#include "controls/CGdipButton.h"
#include "controls/CReportCtrl.h"
#include "controls/StringTable.h"
#include "devices/conn/COstrelCtrl.h"
#include "foundation/Log.h"
#include "foundation/LoginSession.h"
#include "foundation/NetProbe.h"
#include "sdk/onvif/Onvif.h"
#include "sdk/ostrel/SearchNetInfo.h"
#include "shell/MainWindowFace.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTimerEvent>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// The five address controls, in the order of list columns 0 to 4.
constexpr int ADDR_EDITS[5] = {1141, 1142, 1144, 1143, 1145};

// Only the ASCII letters a to z change, whatever the locale; other bytes pass through, so "ab-12"
// becomes "AB-12".
std::string ToUpper(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// VQ_ONVIF_SEARCH_TARGET=ADDRESS:PORT aims the ONVIF probe at one address
// (the simulators on loopback) instead of the multicast group.
void AimOnvifSearch()
{
    const char* psz = getenv("VQ_ONVIF_SEARCH_TARGET");
    if (!psz || !*psz)
        return;
    const std::string s = psz;
    const size_t nColon = s.rfind(':');
    if (nColon == std::string::npos)
        return;
    // atoi gives 0 for text that is no number, so the range test below refuses it together with
    // ports above 65535.
    const int nPort = atoi(s.c_str() + nColon + 1);
    if (nPort > 0 && nPort < 65536)
        OVF_SetSearchTarget(s.substr(0, nColon).c_str(), nPort);
}

} // namespace

// The text goes both to the button's own caption and to the Qt text. OnBeginSearch sets string
// 626, OnStopSearch sets 616.
void CSettingDevInfoDlg::SetSearchCaption(unsigned nStringId)
{
    auto* p = static_cast<CGdipButton*>(Ctrl(IDC_BTN_IPC_SEARCH));
    p->SetCaption(ResText(nStringId));
    p->setText(ResText(nStringId));
}

void CSettingDevInfoDlg::ConnectSearchHalf()
{
    connect(static_cast<QPushButton*>(Ctrl(IDC_BTN_IPC_SEARCH)), &QPushButton::clicked, this,
            &CSettingDevInfoDlg::OnBnClickedBtnIpcSearch);
    connect(static_cast<QPushButton*>(Ctrl(IDC_BTN_IPC_ADD)), &QPushButton::clicked, this,
            &CSettingDevInfoDlg::OnBnClickedBtnIpcAdd);
    connect(static_cast<QPushButton*>(Ctrl(IDC_BTN_ONEKEY_ADD)), &QPushButton::clicked, this,
            &CSettingDevInfoDlg::OnBnClickedBtnOneKeyAdd);
    // The two check boxes use clicked, which setChecked does not emit; each handler can therefore
    // clear the other box without starting the other handler.
    connect(static_cast<QCheckBox*>(Ctrl(IDC_CHECK_ALL)), &QCheckBox::clicked, this,
            &CSettingDevInfoDlg::OnBnClickedCheckAll);
    connect(static_cast<QCheckBox*>(Ctrl(IDC_CHECK_INVERT)), &QCheckBox::clicked, this,
            &CSettingDevInfoDlg::OnBnClickedCheckInvert);
    connect(m_pSearchList, &QTableWidget::cellClicked, this, [this](int, int) { OnNMClickListSearch(); });
}

// The list keeps each row's record as an integer in its item data. The rows own these records:
// ForgetRow frees them, and item data 0 reads back as null.
_SEARCH_ROW_INFO* CSettingDevInfoDlg::RowInfo(int nRow) const
{
    return reinterpret_cast<_SEARCH_ROW_INFO*>(m_pSearchList->GetItemData(nRow));
}

void CSettingDevInfoDlg::OnBnClickedBtnIpcSearch()
{
    // The LAN search control is required even when only the ONVIF box is ticked.
    if (!m_pSearchCtrl) {
        WriteLog(LOG_ERROR, "CSettingDevInfoDlg::OnBnClickedBtnIpcSearch(): m_pSearchCtrl is null.");
        return;
    }
    if (m_bSearching)
        OnStopSearch();
    else
        OnBeginSearch();
}

void CSettingDevInfoDlg::OnBeginSearch()
{
    WriteLog(LOG_TRACE, "CSettingDevInfoDlg::OnBeginSearch(): Begin IPC search.");
    // The old rows go first and the poll positions return to 0, because result indexes count from
    // 0 again in the new search.
    ClearSearchResult();
    m_lstBatchSel.clear();
    if (static_cast<QCheckBox*>(Ctrl(IDC_CHECK_PRIVATE))->isChecked() && m_pSearchCtrl)
        m_pSearchCtrl->StartSearch();
    if (static_cast<QCheckBox*>(Ctrl(IDC_CHECK_ONVIF))->isChecked()) {
        AimOnvifSearch();
        OVF_StartSearch();
    }
    SetSearchCaption(626);
    Enable({IDC_BTN_IPC_MODIFY, IDC_BTN_RESTORE, IDC_BTN_AUTO_ADDR, IDC_BTN_BATCH_IP}, true);
    // Both source boxes stay locked while the search runs: OnSearchTimer and OnStopSearch read
    // them again to decide which search to poll and which to stop.
    Enable({IDC_CHECK_PRIVATE, IDC_CHECK_ONVIF, IDC_BTN_ONEKEY_ADD}, false);
    // An older timer is ended first, as its id would be lost when the new one is stored.
    if (m_nSearchTimer)
        killTimer(m_nSearchTimer);
    m_nSearchTimer = startTimer(SEARCH_POLL_MS);
    m_bSearching = 1;
}

void CSettingDevInfoDlg::OnStopSearch()
{
    WriteLog(LOG_TRACE, "CSettingDevInfoDlg::OnStopSearch(): Stop IPC search.");
    if (m_nSearchTimer) {
        killTimer(m_nSearchTimer);
        m_nSearchTimer = 0;
    }
    // Only a search this page started is stopped (the page switches call
    // this whether or not one runs).
    if (m_bSearching && static_cast<QCheckBox*>(Ctrl(IDC_CHECK_ONVIF))->isChecked())
        OVF_StopSearch();
    if (!m_pSearchCtrl)
        return;
    // This test and the ONVIF one above need m_bSearching as the search left it, so the flag is
    // cleared only after both.
    if (m_bSearching && static_cast<QCheckBox*>(Ctrl(IDC_CHECK_PRIVATE))->isChecked())
        m_pSearchCtrl->StopSearch();
    // The rows found so far stay in the list; OnBeginSearch empties it before the positions are
    // used again.
    m_nLanPollPos = 0;
    m_nOnvifPollPos = 0;
    m_bSearching = 0;
    SetSearchCaption(616);
    Enable({IDC_BTN_IPC_MODIFY, IDC_BTN_RESTORE, IDC_BTN_AUTO_ADDR, IDC_BTN_BATCH_IP}, false);
    Enable({IDC_CHECK_PRIVATE, IDC_CHECK_ONVIF}, true);
    // One-key add stays off for a viewing login, as the page set it up.
    Ctrl(IDC_BTN_ONEKEY_ADD)->setEnabled(g_nLoginType != 1);
}

// LAN results are taken before ONVIF ones, so a device new in both on the same tick gets its LAN
// row at once and its ONVIF answer is then skipped.
void CSettingDevInfoDlg::OnSearchTimer()
{
    if (static_cast<QCheckBox*>(Ctrl(IDC_CHECK_PRIVATE))->isChecked())
        PollLanSearch();
    if (static_cast<QCheckBox*>(Ctrl(IDC_CHECK_ONVIF))->isChecked())
        PollOnvifSearch();
    SetText(IDC_ST_COUNT, QString("%1 %2").arg(m_pSearchList->GetItemCount()).arg(ResText(625)).trimmed());
    Ctrl(IDC_ST_COUNT)->update();
}

// Frees the record and drops the page's own pointers to it. The list still holds the old item data
// afterwards, so the caller must overwrite it or delete the row straight away.
void CSettingDevInfoDlg::ForgetRow(_SEARCH_ROW_INFO* pRow)
{
    if (!pRow)
        return;
    // A replaced or removed row must not stay the clicked row or a member of
    // the last batch add: both are used later by the network actions.
    if (m_pSelRow == pRow) {
        m_pSelRow = nullptr;
        m_nSelRow = 0;
    }
    m_lstBatchSel.erase(std::remove(m_lstBatchSel.begin(), m_lstBatchSel.end(), pRow), m_lstBatchSel.end());
    delete pRow;
}

void CSettingDevInfoDlg::PollLanSearch()
{
    if (!m_pSearchCtrl)
        return;
    const int n = static_cast<int>(m_pSearchCtrl->GetSearchCount());
    if (n <= m_nLanPollPos)
        return;
    // Only results added since the last tick are read: with position 3 and count 5, indexes 3 and
    // 4.
    for (int i = m_nLanPollPos; i < n; ++i) {
        auto* pRow = new _SEARCH_ROW_INFO;
        pRow->nResultIndex = i;
        // A result that cannot be read is dropped for this search, since the position still moves
        // on to n below.
        if (m_pSearchCtrl->GetSearchInfo(i, pRow->stNetInfo, _SEARCH_NET_INFO::SIZE) != 0) {
            delete pRow;
            continue;
        }
        const std::string strIp = SearchNet::GetText(pRow->stNetInfo, SearchNet::IpAddr);
        _SEARCH_ROW_INFO* pOld = nullptr;
        int nRow = -1;
        // A LAN result takes over the row of an ONVIF result with the same address, so the device
        // is not listed twice; otherwise a new row goes at the end.
        if (FindOnvifRowByIp(strIp, &pOld, &nRow) && nRow >= 0 && nRow < m_pSearchList->GetItemCount()) {
            // This must be noted before ForgetRow, which clears m_pSelRow when it frees the
            // clicked record.
            const bool bWasSelected = m_pSelRow == pOld;
            ForgetRow(pOld);
            // Until the new record is stored at the end of the loop, the row must not point at the
            // freed one.
            m_pSearchList->SetItemData(nRow, 0);
            if (bWasSelected) {
                // The clicked row keeps its place; it now shows the LAN result.
                m_pSelRow = pRow;
                m_nSelRow = nRow;
            }
        } else {
            nRow = m_pSearchList->InsertItem(m_pSearchList->GetItemCount(), QString());
        }
        // The serial number is changed in the record before the columns are filled, so the list
        // and later users of the record see the same upper-case text.
        SearchNet::SetText(pRow->stNetInfo, SearchNet::SerialNo,
                           ToUpper(SearchNet::GetText(pRow->stNetInfo, SearchNet::SerialNo)));
        // The order here is the column order. Columns 0 to 4 must match ADDR_EDITS, from which a
        // click fills the address controls.
        const SearchNet::STextField cols[8] = {SearchNet::IpAddr, SearchNet::NetMask, SearchNet::Gateway,
                                               SearchNet::Dns1,   SearchNet::Dns2,    SearchNet::Model,
                                               SearchNet::SerialNo, SearchNet::MacAddr};
        for (int c = 0; c < 8; ++c)
            m_pSearchList->SetItemText(nRow, c, QString::fromStdString(SearchNet::GetText(pRow->stNetInfo, cols[c])));
        // From here the list row owns the record.
        m_pSearchList->SetItemData(nRow, reinterpret_cast<uintptr_t>(pRow));
    }
    m_nLanPollPos = n;
}

void CSettingDevInfoDlg::PollOnvifSearch()
{
    const int n = OVF_GetSearchCount();
    if (n <= m_nOnvifPollPos)
        return;
    for (int i = m_nOnvifPollPos; i < n; ++i) {
        char szAddr[256] = {};
        if (OVF_GetSearchInfo(szAddr, i) != 0)
            continue;
        // The last byte is forced to zero, so the text ends inside the buffer however much the
        // library wrote.
        szAddr[sizeof(szAddr) - 1] = 0;
        std::string strHost;
        GetHostFromUrl(szAddr, strHost);
        // The host is cut before the lookup, so the text compared is the same text that is stored
        // in the record.
        if (strHost.size() > 127)
            strHost.resize(127);
        // A device already listed by the LAN search keeps that row, and its ONVIF answer is left
        // out.
        if (FindLanRowByIp(strHost, nullptr, nullptr))
            continue;
        auto* pRow = new _SEARCH_ROW_INFO;
        // This flag alone separates the two kinds of row for FindLanRowByIp and FindOnvifRowByIp.
        pRow->bOnvif = 1;
        pRow->nResultIndex = i;
        // The whole service address is kept here, while the record's address field gets just the
        // host, which is what the two searches are matched by.
        pRow->szOnvifAddr = szAddr;
        SearchNet::SetText(pRow->stNetInfo, SearchNet::IpAddr, strHost);
        SearchNet::SetInt(pRow->stNetInfo, SearchNet::LoginSet, 1);
        SearchNet::SetText(pRow->stNetInfo, SearchNet::LoginName, "admin");
        // The operator's default device password (a setting), not a value
        // built into the program.
        SearchNet::SetText(pRow->stNetInfo, SearchNet::LoginPsw, GetDefaultDevicePassword());
        SearchNet::SetText(pRow->stNetInfo, SearchNet::Model, "ONVIF_DEV");
        const int nRow = m_pSearchList->InsertItem(m_pSearchList->GetItemCount(), QString::fromStdString(strHost));
        // Column 5 is the model column, as in PollLanSearch. The search yields no mask, gateway,
        // DNS, serial number or MAC address, so those columns get no text.
        m_pSearchList->SetItemText(nRow, 5, "ONVIF_DEV");
        m_pSearchList->SetItemData(nRow, reinterpret_cast<uintptr_t>(pRow));
    }
    m_nOnvifPollPos = n;
}

void CSettingDevInfoDlg::ClearSearchResult()
{
    m_pSearchList->setUpdatesEnabled(false);
    // Row 0 is removed each time because the rows below move up. The record is freed first, while
    // the row can still be asked for it.
    while (m_pSearchList->GetItemCount() > 0) {
        ForgetRow(RowInfo(0));
        m_pSearchList->DeleteItem(0);
    }
    m_pSearchList->setUpdatesEnabled(true);
    SetText(IDC_ST_COUNT, QString());
    for (int nId : ADDR_EDITS)
        SetText(nId, QString());
    m_pSelRow = nullptr;
    m_nSelRow = 0;
    m_nLanPollPos = 0;
    m_nOnvifPollPos = 0;
}

// Gives the first match from the top and skips rows without a record. Either output pointer may be
// null, and both outputs stay untouched when nothing matches.
bool CSettingDevInfoDlg::FindLanRowByIp(const std::string& strIp, _SEARCH_ROW_INFO** ppRow, int* pnRow) const
{
    for (int i = 0; i < m_pSearchList->GetItemCount(); ++i) {
        _SEARCH_ROW_INFO* p = RowInfo(i);
        if (p && !p->bOnvif && SearchNet::GetText(p->stNetInfo, SearchNet::IpAddr) == strIp) {
            if (ppRow)
                *ppRow = p;
            if (pnRow)
                *pnRow = i;
            return true;
        }
    }
    return false;
}

// The counterpart for ONVIF rows; PollLanSearch uses it to find the row a LAN result replaces.
bool CSettingDevInfoDlg::FindOnvifRowByIp(const std::string& strIp, _SEARCH_ROW_INFO** ppRow, int* pnRow) const
{
    for (int i = 0; i < m_pSearchList->GetItemCount(); ++i) {
        _SEARCH_ROW_INFO* p = RowInfo(i);
        if (p && p->bOnvif && SearchNet::GetText(p->stNetInfo, SearchNet::IpAddr) == strIp) {
            if (ppRow)
                *ppRow = p;
            if (pnRow)
                *pnRow = i;
            return true;
        }
    }
    return false;
}

void CSettingDevInfoDlg::OnNMClickListSearch()
{
    // With no row selected, the earlier clicked row and the address controls stay as they are.
    const int nRow = m_pSearchList->GetNextSelectedItem(-1);
    if (nRow < 0)
        return;
    // This pointer is only borrowed from the list; ForgetRow resets it when the record goes.
    m_pSelRow = RowInfo(nRow);
    m_nSelRow = nRow;
    // The controls do not follow the column numbers: column 2, the gateway, goes to 1144 and
    // column 3, the first DNS, to 1143.
    for (int c = 0; c < 5; ++c)
        SetText(ADDR_EDITS[c], m_pSearchList->GetItemText(nRow, c).left(255));
}

void CSettingDevInfoDlg::OnBnClickedCheckAll()
{
    auto* pAll = static_cast<QCheckBox*>(Ctrl(IDC_CHECK_ALL));
    // The two boxes exclude each other; clearing this one leaves the row checks alone.
    static_cast<QCheckBox*>(Ctrl(IDC_CHECK_INVERT))->setChecked(false);
    const bool bCheck = pAll->isChecked();
    for (int i = 0; i < m_pSearchList->GetItemCount(); ++i)
        m_pSearchList->SetCheck(i, bCheck);
}

void CSettingDevInfoDlg::OnBnClickedCheckInvert()
{
    auto* pInvert = static_cast<QCheckBox*>(Ctrl(IDC_CHECK_INVERT));
    static_cast<QCheckBox*>(Ctrl(IDC_CHECK_ALL))->setChecked(false);
    // Rows are inverted when the box is ticked, not when it is cleared. With rows 0 and 2 of four
    // checked, ticking leaves 1 and 3 checked.
    if (!pInvert->isChecked())
        return;
    for (int i = 0; i < m_pSearchList->GetItemCount(); ++i)
        m_pSearchList->SetCheck(i, !m_pSearchList->GetCheck(i));
}

void CSettingDevInfoDlg::OnBnClickedBtnOneKeyAdd()
{
    // The page's own search must be stopped first; its polling would otherwise go on filling the
    // list cleared below.
    if (m_bSearching)
        return;
    ClearSearchResult();
    // The live page shows and the main window's timer 1006 runs its own
    // LAN search and adds what it finds.
    MainWindow().StartOneKeySearch();
}
