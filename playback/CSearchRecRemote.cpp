// The record search page's remote back ends: the device card search with
// its page chaining, the recorder day maps, the platform search, and the
// by-file downloads from a device card.
//
// Everything here runs on the UI thread: device answers and transfer events
// arrive as posted messages (CTravikEvents), relay answers through the main
// window's handlers.
#include "playback/CSearchRecDlg.h"

#include "compat/ModuleDir.h"
#include "controls/CGdipButton.h"
#include "controls/CReportCtrl.h"
#include "controls/CResMsgDlg.h"
#include "controls/CTransparentStatic.h"
#include "controls/StringTable.h"
#include "devices/tree/CDeviceListDlg.h"
#include "devices/conn/CTravikCtrl.h"
#include "foundation/Log.h"
#include "playback/CPlayBackTollBar.h"
#include "playback/RemoteRecSearch.h"
#include "playback/RelayHandOver.h"
#include "recording/RecPaths.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <cstring>

namespace {

// Deadlines are counted on the steady clock, so a change of the PC's date or time neither expires
// a waiting platform search early nor holds it longer.
int64_t SteadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The entry fields are fixed-size arrays that may be full to the last byte with no terminator.
// strnlen stops at n, so the copy does not read past the field.
std::string EntryText(const char* p, size_t n) { return std::string(p, strnlen(p, n)); }

WZ_SYSTEMTIME ToSystemTime(const QDateTime& t)
{
    WZ_SYSTEMTIME st{};
    st.wYear = static_cast<uint16_t>(t.date().year());
    st.wMonth = static_cast<uint16_t>(t.date().month());
    st.wDay = static_cast<uint16_t>(t.date().day());
    // Qt numbers the days Monday 1 to Sunday 7, while a system time wants Sunday 0. The remainder
    // leaves 1 to 6 as they are and turns 7 into 0.
    st.wDayOfWeek = static_cast<uint16_t>(t.date().dayOfWeek() % 7);
    st.wHour = static_cast<uint16_t>(t.time().hour());
    st.wMinute = static_cast<uint16_t>(t.time().minute());
    st.wSecond = static_cast<uint16_t>(t.time().second());
    return st;
}

} // namespace

// ------------------------------------------------------------ card search

long CSearchRecDlg::SearchRemoteRecFile(int nPageIndex, int bClearList)
{
    // A nonzero bClearList starts the list afresh, as RemotePageStep does. The page chaining in
    // OnSearchRemoteRecFileResponse passes 0, so the next page's rows are added below those
    // already shown. The files themselves are not returned here; they come later through that
    // handler.
    if (bClearList) {
        m_pList->setUpdatesEnabled(false);
        m_pList->DeleteAllItems();
        m_pList->setUpdatesEnabled(true);
    }
    // The member holds one page of files at a time. It is emptied even when the rows stay, because
    // the rows carry their own copy of path and size.
    m_lstRecFile.clear();
    CCardQuery q;
    q.nRecType = m_pRecType->currentIndex();
    q.strStart = m_pStart->dateTime().toString(QStringLiteral("yyyyMMdd HH:mm:ss")).toStdString();
    q.strEnd = m_pEnd->dateTime().toString(QStringLiteral("yyyyMMdd HH:mm:ss")).toStdString();
    q.nMedia = m_pMedia->currentIndex();
    q.nStream = m_pStream->currentIndex();
    // The size edits go out as numbers; the Query button refused anything
    // that is not one.
    if (!ParseSizeLimit(m_pMinSize->text().toStdString(), &q.nMinSize))
        q.nMinSize = -1;
    // When the text does not parse, -1 is written here, so the query does not depend on what the
    // parser left in the field.
    if (!ParseSizeLimit(m_pMaxSize->text().toStdString(), &q.nMaxSize))
        q.nMaxSize = -1;
    q.nPage = nPageIndex;
    const std::string strBody = BuildCardSearchBody(q);
    if (!m_stDevInfo.pTravikCtrl) {
        WriteLog(LOG_TRACE, "Search remote record file failed. the device TravikCtrl is NULL.");
        return 0;
    }
    // The id is noted before the request goes out. The response handler compares against it and
    // drops a card answer whose id matches neither this one nor a waiting platform request.
    m_lCardSearchId = m_stDevInfo.lTravikId;
    const long nCode = m_stDevInfo.pTravikCtrl->WriteAUXStringEx(m_stDevInfo.lTravikId, "SYSTEM_CONTROL_MESSAGE", 1021,
                                                                 0, strBody);
    WriteLog(LOG_TRACE, "WriteAUXStringEx: ReturnCode = %ld, TravikId = %ld, MsgType = SYSTEM_CONTROL_MESSAGE, Cmd = %s",
             nCode, static_cast<long>(m_stDevInfo.lTravikId), strBody.c_str());
    return nCode;
}

int CSearchRecDlg::OnSearchRemoteRecFileResponse(long lTravikId, const std::string& strText)
{
    // Overdue platform requests are settled first, so a late answer is not matched to a request
    // whose time has run out. Then the answer's owner is decided: a platform request waiting on
    // this device comes before the page's own search.
    DropExpiredPlatformSearches();
    bool bForPlatform = false;
    for (const CPltSearchReq& r : m_lstPltSearchReq)
        bForPlatform = bForPlatform || r.lTravikId == lTravikId;
    // An answer is taken only from the device that was asked.
    if (!bForPlatform && (lTravikId == 0 || lTravikId != m_lCardSearchId)) {
        WriteLog(LOG_TRACE, "CSearchRecDlg::OnSearchRemoteRecFileResponse(): answer of TravikId=%ld not asked for, dropped.",
                 lTravikId);
        return 0;
    }
    WriteLog(LOG_TRACE, "CSearchRecDlg::OnSearchRemoteRecFileResponse(): recv remote rec file response,begin parse...");
    CCardAnswer answer;
    if (!ParseCardAnswer(strText, &answer)) {
        WriteLog(LOG_TRACE, "CSearchRecDlg::OnSearchRemoteRecFileResponse():Parse remote rec file failed.");
        // For a platform request nothing is sent back at this point. It stays queued, and
        // DropExpiredPlatformSearches reports the failure once its deadline passes.
        if (!bForPlatform)
            SetStatusText(QString());
        return -1;
    }
    m_nFileCount = answer.nFileCount;
    if (bForPlatform) {
        // With a count below 1 an empty list is handed over even if the answer carried files, and
        // AnswerPlatformSearch reports an empty list as result 1. The page's list and status text
        // stay untouched on this path.
        AnswerPlatformSearch(lTravikId, answer.nFileCount >= 1 ? answer.files : std::vector<_REC_FILE_INFO>(),
                             answer.nFileCount);
        return 0;
    }
    if (answer.bResponse && m_nFileCount < 1) {
        ShowMessage(489);
        SetStatusText(QString());
        return 0;
    }
    m_lstRecFile = std::move(answer.files);
    WriteLog(LOG_TRACE, "CSearchRecDlg::OnSearchRemoteRecFileResponse(): recv remote rec file response,record file count=%d",
             m_nFileCount);
    // A count below 1 gets this far when bResponse is false, since the check above has already
    // returned for the other case.
    if (m_nFileCount <= 0) {
        ShowMessage(489);
        SetStatusText(QString());
        return 0;
    }
    if (!m_lstRecFile.empty()) {
        Ctrl(IDC_STOPDOWNLOAD)->setEnabled(true);
        Ctrl(IDC_DOWNLOAD)->setEnabled(true);
        AddRemoteRecRows();
    }
    // Pages are numbered from 0, so the number of pages received is also the index of the next
    // one. With three pages, the first answer makes the counter 1 and asks for page 1, the second
    // makes it 2 and asks for page 2, and the third makes it 3 and ends the chain.
    m_nRemotePages = RecPageCount(m_nFileCount);
    m_nRemotePagesGot += 1;
    // The next request goes to the device in m_stDevInfo. If that is no longer the one that
    // answered, the chain stops, so pages of two devices are not mixed.
    if (m_nRemotePagesGot < m_nRemotePages && lTravikId == m_stDevInfo.lTravikId)
        SearchRemoteRecFile(m_nRemotePagesGot, 0);
    return 0;
}

int CSearchRecDlg::AddRemoteRecRows()
{
    // Rows are told apart by the whole path and size the page holds, not by
    // cell texts cut short.
    for (const _REC_FILE_INFO& f : m_lstRecFile) {
        const QString strPath = QString::fromStdString(f.FilePath);
        const QString strLen = QString::fromStdString(f.FileLength);
        bool bListed = false;
        // Both cells must match for a file to count as listed. The same path with another size
        // gets a row of its own.
        for (int i = 0; i < m_pList->GetItemCount() && !bListed; ++i)
            bListed = m_pList->GetItemText(i, 0) == strPath && m_pList->GetItemText(i, 1) == strLen;
        if (bListed)
            continue;
        // Column 0 must keep the full remote path unchanged: StartCardDownloadFrom reads it back
        // from the cell as the file to fetch.
        const int nRow = m_pList->InsertItem(m_pList->GetItemCount(), strPath);
        m_pList->SetItemText(nRow, 1, strLen);
    }
    // The number shown is the rows listed so far, so it grows as chained pages arrive; it is not
    // the total the device reported.
    SetStatusText(QString::asprintf("%s: %d", qPrintable(ResText(1501)), m_pList->GetItemCount()));
    return 0;
}

void CSearchRecDlg::AddPlatformSearchReq(long lTravikId, const _WZ_REPLAY_SEARCH_REQ& req, int nRequester,
                                         int nSession, int nTimeoutMs)
{
    // The request is copied into the queue, so the caller's req need not outlive this call. From
    // here it leaves the queue in one of two ways: AnswerPlatformSearch when the card replies, or
    // DropExpiredPlatformSearches when it does not.
    CPltSearchReq r;
    r.lTravikId = lTravikId;
    r.req = req;
    r.nRequester = nRequester;
    r.nSession = nSession;
    // With the clock at 100000 and a timeout of 5000 the deadline is 105000. A timeout of zero or
    // less gives a deadline already reached, and the next sweep answers it as failed.
    r.tDeadline = SteadyMs() + nTimeoutMs;
    m_lstPltSearchReq.push_back(r);
    // The card's answer comes to this page also when the operator has not
    // opened it since the start.
    AttachTravikEvents();
    // A card that never answers does not keep the platform waiting.
    QTimer::singleShot(std::max(nTimeoutMs, 0) + 10, this, [this] { DropExpiredPlatformSearches(); });
}

void CSearchRecDlg::DropExpiredPlatformSearches()
{
    // Runs from the timer of each queued request and again before a card answer is matched. One
    // sweep settles all overdue requests, so a later timer may find nothing left to do.
    const int64_t tNow = SteadyMs();
    for (auto it = m_lstPltSearchReq.begin(); it != m_lstPltSearchReq.end();) {
        // A deadline equal to the current time counts as expired.
        if (it->tDeadline > tNow) {
            ++it;
            continue;
        }
        WriteLog(LOG_TRACE, "CSearchRecDlg: platform record search for TravikId=%ld timed out.", it->lTravikId);
        // The reply must go out before the erase, because it points at the request inside the
        // queue entry. Result 1 with count 0 and no list tells the platform that the search
        // failed.
        WZ_RspReplaySearch(1, it->nRequester, it->nSession, &it->req, it->req.nMedia, it->req.nSource, 0, nullptr);
        it = m_lstPltSearchReq.erase(it);
    }
}

void CSearchRecDlg::AnswerPlatformSearch(long lTravikId, const std::vector<_REC_FILE_INFO>& files, int nFileCount)
{
    // One card answer settles one request: the oldest one waiting for that device. Further
    // requests for the same device stay queued for an answer of their own or for their deadline.
    for (auto it = m_lstPltSearchReq.begin(); it != m_lstPltSearchReq.end(); ++it) {
        if (it->lTravikId != lTravikId)
            continue;
        // The entry is copied because the erase makes the iterator invalid, and the reply below
        // still needs the requester, the session and the request.
        const CPltSearchReq r = *it;
        m_lstPltSearchReq.erase(it);
        std::string strList;
        // A list that is empty, cannot be packed, or reaches 2096128 bytes is reported as failed
        // instead of being sent cut short. The longest list that goes out has 2096127 bytes.
        const bool bPacked = !files.empty() && PackRecFileList(files, &strList) && strList.size() < 2096128;
        if (bPacked)
            WZ_RspReplaySearch(0, r.nRequester, r.nSession, &r.req, r.req.nMedia, r.req.nSource, nFileCount,
                               strList.c_str());
        else
            WZ_RspReplaySearch(1, r.nRequester, r.nSession, &r.req, r.req.nMedia, r.req.nSource, 0, nullptr);
        return;
    }
}

// ------------------------------------------------------------ recorder day

long CSearchRecDlg::SearchNVRRecByDate(const _DEV_INFO& dev, _REC_DAY_INFO day)
{
    // Asks the recorder for one channel's record map of one day. The map comes back through
    // OnQueryNVRRecFileResponse, which looks for the timeline row of that device and channel.
    if (!dev.pTravikCtrl) {
        WriteLog(LOG_TRACE, "SearchNVRRecByDate:Search NVR record file failed. the device TravikCtrl is NULL.");
        return 0;
    }
    return dev.pTravikCtrl->WriteAUXStringEx(dev.lTravikId, "NVR_REPLAY_MESSAGE", 3001, 0,
                                             BuildNvrDayBody(day.nChannel, day.year, day.month, day.day));
}

int CSearchRecDlg::OnQueryNVRRecFileResponse(long lTravikId, const std::string& strText)
{
    WriteLog(LOG_TRACE, "CSearchRecDlg::OnQueryNVRRecFileResponse(): recv remote NVR rec file response,begin parse...");
    CNvrDayAnswer answer;
    if (!ParseNvrDayAnswer(strText, &answer)) {
        WriteLog(LOG_TRACE, "CSearchRecDlg::OnQueryNVRRecFileResponse():Parse remote NVR rec file failed.");
        return -1;
    }
    std::string strKey, strName;
    bool bFound = false;
    {
        // Key and name are copied out under the lock, so it is already released when the timeline
        // is drawn. The device must match by id, by type and by its current channel; an answer for
        // a channel it has since left finds nothing and is ignored.
        std::lock_guard lock(g_csDevInfo);
        for (const _DEV_INFO& d : g_lstDevInfo) {
            if (d.lTravikId != lTravikId || d.DevType != DEV_TYPE_NVR || d.CurNVRChannel != answer.nChannel)
                continue;
            // The key has to be built the same way as szDevice in the playback rows, which is
            // compared with it below: the device id for login type 1, the IP address otherwise.
            strKey = g_nLoginType == 1 ? d.DevId : d.IPAddr;
            strName = d.DevName;
            bFound = true;
            break;
        }
    }
    if (!bFound || answer.nChannel <= 0)
        return 0;
    for (int n = 0; n < PB_ROWS; ++n) {
        _PB_STATUS& r = m_oPBStatus[static_cast<size_t>(n)];
        // A row is considered when its nIndex equals its own position; after that, device key and
        // channel must both agree.
        if (r.nIndex != n || r.szDevice != strKey || r.stDay.nChannel != answer.nChannel)
            continue;
        // The map covers the day from its first minute; minutes it does not
        // reach have no record.
        std::string strMap = answer.strMap;
        // The map has one character per minute, 24 x 60 = 1440. A map of 600 characters covers
        // 00:00 to 09:59 and gets 840 times 'C' added; a longer one is cut at midnight.
        strMap.resize(1440, 'C');
        r.stDay.szMap = strMap;
        r.bDeviceMap = true;
        if (m_pTimeLine) {
            // The old bars are cleared before the new map is set, and the date is written last
            // from the row's own day.
            m_pTimeLine->ClearRow(n);
            m_pTimeLine->SetRowData(r.stDay.szMap.c_str(), strName.c_str(), n);
            m_pTimeLine->SetRowDate(n, r.stDay.year, r.stDay.month, r.stDay.day);
        }
        break;
    }
    return 0;
}

// ------------------------------------------------------------ platform

unsigned char CSearchRecDlg::SearchPlatformRecFile(int nPageIndex)
{
    // Returns 1 when a search was sent and 0 when nothing was asked. The result arrives in
    // OnReplaySearchRsp.
    if (!m_bPltMode)
        return 0;
    // The platform knows the device by szMac and szAddress joined with a colon, cut to 259
    // characters.
    const std::string strKey = (EntryText(m_stPltDev.szMac, sizeof m_stPltDev.szMac) + ":" +
                                EntryText(m_stPltDev.szAddress, sizeof m_stPltDev.szAddress))
                                   .substr(0, 259);
    const int nLoginId = CDeviceListDlg::GetVssLoginId(&m_stPltDev);
    const int nChannel = m_stPltDev.nType == 0 ? ChannelFromName(EntryText(m_stPltDev.szName, sizeof m_stPltDev.szName))
                                               : 0;
    const QDateTime tStart = m_pStart->dateTime();
    const QDateTime tEnd = m_pEnd->dateTime();
    // Equal start and end times pass; a start later than the end is refused with a message.
    if (tStart > tEnd) {
        ShowMessage(491);
        return 0;
    }
    if (m_pSource->currentIndex() != 0)
        return 0;
    // The platform has its own codes, so the combo positions are translated, where the card search
    // sends them as they are. Record type goes from 0 to 1 and so on, media 0 becomes 3 and any
    // other 1, and stream 0, 1 and 2 become 2, 1 and 0.
    const int nRecType = m_pRecType->currentIndex() + 1;
    const int nMedia = m_pMedia->currentIndex() == 0 ? 3 : 1;
    const int nStream = m_pStream->currentIndex() == 0 ? 2 : (m_pStream->currentIndex() == 1 ? 1 : 0);
    int64_t nMin = -1, nMax = -1;
    if (!ParseSizeLimit(m_pMinSize->text().toStdString(), &nMin))
        nMin = -1;
    if (!ParseSizeLimit(m_pMaxSize->text().toStdString(), &nMax))
        nMax = -1;
    // The platform call gets -2 where the card query carries -1, so both limits are converted
    // after parsing.
    if (nMin == -1)
        nMin = -2;
    if (nMax == -1)
        nMax = -2;
    const WZ_SYSTEMTIME stStart = ToSystemTime(tStart);
    const WZ_SYSTEMTIME stEnd = ToSystemTime(tEnd);
    WZ_InviteReplaySearch(nLoginId, strKey.c_str(), nStream, nChannel, nMedia, nRecType, 1, nPageIndex, &stStart,
                          &stEnd, nMin, nMax);
    return 1;
}

void CSearchRecDlg::OnReplaySearchRsp(const _WZ_REPLAY_SEARCH_RESULT* pAnswer)
{
    // The list is parsed and the count stored before ShowFirstPage runs. A missing answer is
    // treated like a failed one: the status text is cleared and message 489 shown.
    if (pAnswer && pAnswer->nResult == 0) {
        ParseRecFileList(pAnswer->pszList);
        m_nFileCount = std::max(pAnswer->nFileCount, 0);
        ShowFirstPage();
        // Every page of the platform's count is asked of the platform.
        Ctrl(IDC_NEXTPAGE)->setEnabled(m_nCurPage < m_nTotalPage);
        Ctrl(IDC_PREPAGE)->setEnabled(m_nCurPage > 1);
        return;
    }
    SetStatusText(QString());
    ShowMessage(489);
}

void CSearchRecDlg::ParseRecFileList(const char* pszText)
{
    // Without text the previous list stays as it is.
    if (!pszText)
        return;
    // The leading :: picks the free function of the same name; without it the name would mean this
    // member.
    m_lstRecFile = ::ParseRecFileList(pszText);
}

void CSearchRecDlg::RemotePageStep(bool bNext)
{
    // m_nPageIndex counts from 0 and is what gets sent, while m_nCurPage counts from 1 and drives
    // the buttons, so the two must move together. Going forward has no upper check here; the Next
    // button, disabled on the last page, is what sets the limit.
    if (bNext) {
        ++m_nPageIndex;
        ++m_nCurPage;
    } else {
        if (m_nPageIndex - 1 < 0)
            return;
        --m_nPageIndex;
        --m_nCurPage;
    }
    if (m_bPltMode)
        SearchPlatformRecFile(m_nPageIndex);
    else
        SearchRemoteRecFile(m_nPageIndex, 1);
    Ctrl(IDC_NEXTPAGE)->setEnabled(m_nCurPage < m_nTotalPage);
    Ctrl(IDC_PREPAGE)->setEnabled(m_nCurPage >= 2);
}

// ------------------------------------------------------------ downloads

void CSearchRecDlg::SetDownloadCaption(unsigned nText)
{
    if (auto* p = qobject_cast<CGdipButton*>(Ctrl(IDC_DOWNLOAD)))
        p->SetCaption(ResText(nText));
}

// Starts the first ticked row from nFirstRow on whose file can be fetched;
// rows that cannot are marked failed on the way. False when none started.
bool CSearchRecDlg::StartCardDownloadFrom(int nFirstRow)
{
    // Shared by the first click and by OnAuxFileStatus, which calls it again for the row after the
    // finished one. One file is transferred at a time.
    CTravikCtrl* pCtrl = m_stDevInfo.pTravikCtrl;
    for (int i = std::max(nFirstRow, 0); i < m_pList->GetItemCount(); ++i) {
        if (!m_pList->GetCheck(i))
            continue;
        const std::string strRemote = m_pList->GetItemText(i, 0).toStdString().substr(0, 1023);
        const std::string strName = CardFileBaseName(strRemote);
        CreateDirectoryTree(m_strDownloadDir);
        // Only the base name of the remote path goes into the local target. If no usable name
        // comes out of it, the target stays empty, the row is marked and the search moves on.
        const std::string strTarget = strName.empty() ? std::string() : UniqueDownloadTarget(m_strDownloadDir, strName);
        // Progress and status events carry no row number. They are shown in this row, so it must
        // be set before a transfer can start.
        m_nDownloadItem = i;
        if (strTarget.empty()) {
            WriteLog(LOG_TRACE, "Download refused. TravikId=%ld, unsafe name, RemoteFilePath = %s",
                     static_cast<long>(m_stDevInfo.lTravikId), strRemote.c_str());
            m_pList->SetItemText(i, 2, ResText(1750));
            continue;
        }
        // Without a device control the result is -1, so the ticked rows are marked failed one
        // after another and the method returns false.
        const long nRet = pCtrl ? pCtrl->DownloadFile(m_stDevInfo.lTravikId, 0, strRemote, strTarget) : -1;
        if (nRet != 0) {
            WriteLog(LOG_TRACE, "Download failed. TravikId=%ld, ret=%ld, RemoteFilePath = %s",
                     static_cast<long>(m_stDevInfo.lTravikId), nRet, strRemote.c_str());
            m_pList->SetItemText(i, 2, ResText(506));
            continue;
        }
        WriteLog(LOG_TRACE, "Download success. RemoteFilePath = %s", strRemote.c_str());
        // Id and target are stored once the transfer is accepted. OnAuxFileStatus and
        // OnDownloadProgress use the id to recognise their own events, and the target to check
        // that the file arrived.
        m_lDloadTravikId = m_stDevInfo.lTravikId;
        m_strDloadTarget = strTarget;
        m_pList->SetItemText(i, 2, QString::asprintf("%s (%d%%)...", qPrintable(ResText(496)), 0));
        return true;
    }
    return false;
}

void CSearchRecDlg::OnBnClickedBtnDownload()
{
    // The same button starts and stops: while a batch runs, a click ends it.
    if (m_bDownload) {
        EndDownloadBatch(true);
        return;
    }
    m_bDownloadDone = 0;
    // If no row could be started, the page keeps its idle state and the buttons stay usable.
    if (m_bPltMode ? !StartPlatformDownloadFrom(0, true) : !StartCardDownloadFrom(0))
        return;
    Ctrl(IDC_QUERY)->setEnabled(false);
    Ctrl(IDC_PREPAGE)->setEnabled(false);
    Ctrl(IDC_NEXTPAGE)->setEnabled(false);
    // List, caption and buttons are switched for the length of the batch, so rows and pages do not
    // change under the stored row number. EndDownloadBatch puts them back.
    m_pList->SetCheckboxes(3);
    m_bDownload = 1;
    SetDownloadCaption(464);
}

void CSearchRecDlg::EndDownloadBatch(bool bByOperator)
{
    // Cleared before the transfer is stopped, so a status event that follows the stop is ignored
    // by OnAuxFileStatus and does not start the next row.
    m_bDownload = 0;
    Ctrl(IDC_QUERY)->setEnabled(true);
    // The page buttons lead only where there are pages.
    Ctrl(IDC_PREPAGE)->setEnabled(m_nCurPage > 1);
    Ctrl(IDC_NEXTPAGE)->setEnabled(m_nCurPage < m_nTotalPage);
    m_pList->SetCheckboxes(1);
    SetDownloadCaption(465);
    if (bByOperator && m_bPltMode) {
        // The partial copy goes; the platform stops sending.
        if (!m_bDownloadDone && m_nDownloadItem >= 0 && m_nDownloadItem < m_pList->GetItemCount())
            m_pList->SetItemText(m_nDownloadItem, 2, ResText(464));
        CRelayHandOver::Instance().Writer().Abort();
        if (!m_szDloadFile.empty())
            WZ_InviteDloadStop(CDeviceListDlg::GetVssLoginId(&m_stPltDev), PltEntryKey(m_stPltDev).c_str(),
                               m_stPltDev.nMain, PltEntryChannel(m_stPltDev), m_szDloadFile.c_str());
        // The name is cleared after the stop request, which still needs it.
        m_szDloadFile.clear();
    } else if (bByOperator) {
        // The control drops the partial file; nothing lands under the name.
        if (m_stDevInfo.pTravikCtrl && m_lDloadTravikId)
            m_stDevInfo.pTravikCtrl->StopDownload(m_lDloadTravikId);
        if (!m_bDownloadDone && m_nDownloadItem >= 0 && m_nDownloadItem < m_pList->GetItemCount())
            m_pList->SetItemText(m_nDownloadItem, 2, ResText(464));
    }
    // StopDownload above needs the id, so it is reset last. With the id at 0, later card events no
    // longer match.
    m_lDloadTravikId = 0;
    m_strDloadTarget.clear();
}

void CSearchRecDlg::OnAuxFileStatus(long lTravikId, long lStatus)
{
    WriteLog(LOG_TRACE, "CSearchRecDlg: receive download %s event. TravikId=%ld",
             lStatus == AUX_STATUS_DOWNLOAD_DONE ? "complete" : "failed", lTravikId);
    // Only the page's own transfer counts: the maintenance page's downloads
    // report through the same message.
    if (!m_bDownload || lTravikId == 0 || lTravikId != m_lDloadTravikId)
        return;
    // A completed transfer counts as success when a regular file is really there under the target
    // name; otherwise the row shows the failure text. The error_code form keeps a file system
    // error from throwing.
    if (m_nDownloadItem >= 0 && m_nDownloadItem < m_pList->GetItemCount()) {
        std::error_code ec;
        const bool bLanded = !m_strDloadTarget.empty() && std::filesystem::is_regular_file(m_strDloadTarget, ec);
        if (lStatus == AUX_STATUS_DOWNLOAD_DONE)
            m_pList->SetItemText(m_nDownloadItem, 2, ResText(bLanded ? 494 : 506));
        else if (lStatus == AUX_STATUS_DOWNLOAD_FAILED)
            m_pList->SetItemText(m_nDownloadItem, 2, ResText(506));
    }
    // The batch goes on whether this file succeeded or not. With rows 2 and 5 ticked, the end of
    // row 2 starts the search at row 3 and fetches row 5; after row 5 nothing is left and the
    // batch ends.
    if (StartCardDownloadFrom(m_nDownloadItem + 1))
        return;
    m_bDownloadDone = 1;
    EndDownloadBatch(false);
}

int CSearchRecDlg::OnDownloadProgress(long lTravikId, const std::string& strText)
{
    // Same test as in OnAuxFileStatus: progress of a foreign transfer, or progress after the batch
    // has ended, leaves the list alone.
    if (!m_bDownload || lTravikId == 0 || lTravikId != m_lDloadTravikId)
        return 0;
    int nPercent = 0;
    if (!ParseDownloadProgress(strText, &nPercent)) {
        WriteLog(LOG_TRACE, "CSearchRecDlg::OnDownloadProgress():Parse download progress file failed.");
        return -1;
    }
    if (m_nDownloadItem >= 0 && m_nDownloadItem < m_pList->GetItemCount())
        m_pList->SetItemText(m_nDownloadItem, 2, QString::asprintf("%s (%d%%)...", qPrintable(ResText(496)), nPercent));
    return 0;
}

// ------------------------------------------------------------ by time

void CSearchRecDlg::OnBnClickedBtnDownloadByTime()
{
    if (CTransparentStatic* p = Static(1375))
        p->setText(QString());
    const QDate day = m_pQueryDay->date();
    const QTime tStart = qobject_cast<QTimeEdit*>(Ctrl(1402))->time();
    const QTime tEnd = qobject_cast<QTimeEdit*>(Ctrl(1403))->time();
    // Both times belong to the one chosen day, so a period cannot run past midnight, and equal
    // times are refused as well.
    if (tStart >= tEnd) {
        if (m_pMsgDlg)
            m_pMsgDlg->ShowMessage(ResText(1479), 2);
        return;
    }
    const _DEV_INFO& nvr = m_stNvrDevInfo;
    if (!nvr.pTravikCtrl || nvr.lTravikId < 1 || nvr.CurNVRChannel < 1)
        return;
    // Date and time without separators, as the recorder request takes them: 5 March 2024, 07:08:09
    // becomes 20240305070809.
    auto text = [&day](const QTime& t) {
        return QString::asprintf("%04d%02d%02d%02d%02d%02d", day.year(), day.month(), day.day(), t.hour(), t.minute(),
                                 t.second())
            .toStdString();
    };
    // The device's id and name are one clean folder name.
    const std::string strDir =
        GetDataRoot() + "Record/" + SafePathComponent(nvr.DevId + "_" + nvr.DevName) + "/Remotion/";
    CreateDirectoryTree(strDir);
    // For 07:08:09 to 08:15:00 on that day the name is 20240305_070809-081500.mp4.
    const std::string strName =
        QString::asprintf("%04d%02d%02d_%02d%02d%02d-%02d%02d%02d.mp4", day.year(), day.month(), day.day(),
                          tStart.hour(), tStart.minute(), tStart.second(), tEnd.hour(), tEnd.minute(), tEnd.second())
            .toStdString();
    // An earlier download of the same period stays; the new one takes a free name.
    const std::string strTarget = UniqueDownloadTarget(strDir, strName);
    // A missing target or a path longer than 259 characters ends the call before anything is sent
    // to the recorder.
    if (strTarget.empty() || strTarget.size() > 259)
        return;
    const long nRet =
        nvr.pTravikCtrl->DownloadByTime(nvr.lTravikId, nvr.CurNVRChannel, text(tStart), text(tEnd), strTarget);
    WriteLog(LOG_TRACE, "CSearchRecDlg: download by time, TravikId=%ld, ret=%ld, file=%s",
             static_cast<long>(nvr.lTravikId), nRet, strTarget.c_str());
    // -5 has a message of its own, and the progress text stays empty as set at the start. Any
    // other nonzero result is handled as not sent further down.
    if (nRet == -5 && m_pMsgDlg)
        m_pMsgDlg->ShowMessage(ResText(1480), 2);
    if (nRet == 0) {
        // The target is remembered only for an accepted transfer, so a refused attempt does not
        // replace the one stored before.
        m_strTimeDloadTarget = strTarget;
        if (CTransparentStatic* p = Static(1375))
            p->setText(QStringLiteral("0%"));
    } else if (nRet != -5) {
        // Not sent (not connected, refused at once): said, not left silent.
        if (CTransparentStatic* p = Static(1375))
            p->setText(ResText(506));
        if (m_pMsgDlg)
            m_pMsgDlg->ShowMessage(ResText(IDS_TIME_DLOAD_NOT_SENT).arg(nRet), 2);
    }
}

void CSearchRecDlg::OnBnClickedBtnStopDownloadByTime()
{
    const _DEV_INFO& nvr = m_stNvrDevInfo;
    // The stop names the recorder's current channel, the same field the start used. The progress
    // text is cleared even when there is no recorder to stop.
    if (nvr.pTravikCtrl && nvr.lTravikId >= 1)
        nvr.pTravikCtrl->StopDownloadByTime(nvr.lTravikId, nvr.CurNVRChannel);
    if (CTransparentStatic* p = Static(1375))
        p->setText(QString());
}

void CSearchRecDlg::ShowTimeDownloadCtrls(bool bShow)
{
    // The ids include the two time edits, 1402 and 1403, and the progress text, 1375. An id
    // without a control on the page is skipped.
    for (int nId : {1428, 1376, 1374, 1375, 1372, 1402, 1373, 1403, 1425, 1427})
        if (QWidget* p = Ctrl(nId))
            p->setVisible(bShow);
}
