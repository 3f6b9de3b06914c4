// Choosing a device for the record search page: the by-time rows and the
// by-file form, the download folder, and the platform's by-date answers.
#include "playback/CSearchRecDlg.h"
#include "playback/RemoteRecSearch.h"

#include "compat/ModuleDir.h"
#include "controls/CReportCtrl.h"
#include "controls/CTransparentStatic.h"
#include "controls/StringTable.h"
#include "devices/tree/CDeviceListDlg.h"
#include "devices/face/DevFaces.h"
#include "foundation/Log.h"
#include "foundation/RecInfo.h"
#include "playback/CPlayBackTollBar.h"
#include "recording/RecPaths.h"

#include <QComboBox>
#include <QDateEdit>

#include <cstring>

namespace {

// Reads a fixed-size character field that may fill its array with no terminating zero; at most n
// characters are taken.
std::string EntryText(const char* p, size_t n) { return std::string(p, strnlen(p, n)); }

std::string PltKey(const _WZ_DEVICE_ITEM& e) { return PltEntryKey(e); }

int PltChannel(const _WZ_DEVICE_ITEM& e) { return PltEntryChannel(e); }

// The first non-empty storage path of a scheme, "" when it has none.
std::string FirstStoragePath(const _REC_SCHEME_INFO& s)
{
    for (const std::string* p : {&s.StoragePath1, &s.StoragePath2, &s.StoragePath3})
        if (!p->empty())
            return *p;
    return {};
}

// An empty string stays empty, so that a missing path does not become the root "/". "D:/rec"
// becomes "D:/rec/", and a path already ending in a slash is unchanged.
std::string WithSlash(std::string s)
{
    if (!s.empty() && s.back() != '/')
        s += '/';
    return s;
}

} // namespace

// Finds the account whose device list holds an entry with the same MAC and the same address, and
// gives its name. The first match wins. When nothing matches, *pOut is left untouched and the
// caller supplies its own name.
bool CSearchRecDlg::FindPlatformAccountName(const _WZ_DEVICE_ITEM& e, std::string* pOut)
{
    const std::string strMac = EntryText(e.szMac, sizeof e.szMac);
    const std::string strAddr = EntryText(e.szAddress, sizeof e.szAddress);
    for (const CVssTreeAccount& acc : DevPlatform().VssAccounts()) {
        if (!acc.pItems)
            continue;
        for (const _WZ_DEVICE_ITEM& x : *acc.pItems)
            if (EntryText(x.szMac, sizeof x.szMac) == strMac && EntryText(x.szAddress, sizeof x.szAddress) == strAddr) {
                *pOut = acc.DevName;
                return true;
            }
    }
    return false;
}

// Gives a local device to the page. In time mode it takes one row of the time line, starts the
// searches for the chosen day and returns; otherwise it resets the by-file form and works out the
// download folder. Nothing changes hands while a download runs.
void CSearchRecDlg::SetSearchDevInfo(const _DEV_INFO* pDev)
{
    if (!pDev)
        return;
    AttachTravikEvents();
    if (m_bDownload) {
        WriteLog(LOG_TRACE, "SetSearchDevInfo: search record refused. m_bDownload=true.");
        return;
    }
    const bool bNvrChannel = pDev->lTravikId >= 1 && pDev->CurNVRChannel >= 1;
    Ctrl(1425)->setEnabled(bNvrChannel);
    Ctrl(1427)->setEnabled(bNvrChannel);
    if (m_bTimeMode) {
        // Only as many lines as the time line can show take a device.
        const int nLines = m_pTimeLine ? std::min<int>(m_pTimeLine->RowCount(), PB_ROWS) : PB_ROWS;
        // Three passes choose the row, each running only if the one before found none: the row
        // that already shows this device and channel, then the first row without a device, then
        // the first that is not playing. With rows 0 and 1 taken and row 2 empty, a new device
        // gets row 2.
        int n = -1;
        for (int i = 0; i < nLines && n < 0; ++i) {
            const _PB_STATUS& r = m_oPBStatus[static_cast<size_t>(i)];
            if (r.nIndex >= 0 && r.stDay.IPAddr == pDev->IPAddr && r.stDay.nChannel == pDev->CurNVRChannel &&
                r.szDevice == (g_nLoginType ? pDev->DevId : pDev->IPAddr))
                n = i;
        }
        for (int i = 0; i < nLines && n < 0; ++i)
            if (m_oPBStatus[static_cast<size_t>(i)].szDevice.empty())
                n = i;
        for (int i = 0; i < nLines && n < 0; ++i)
            if (!m_oPBStatus[static_cast<size_t>(i)].playing)
                n = i;
        if (n < 0)
            return;
        m_nNextRow = n;
        // Stays 0 for device types other than the two below.
        int nChannel = 0;
        if (pDev->DevType == DEV_TYPE_VIDEO_SERVER)
            nChannel = ChannelFromName(pDev->DevName);
        else if (pDev->DevType == DEV_TYPE_NVR)
            nChannel = pDev->CurNVRChannel;
        if (g_nLoginType) {
            // The same device and channel may not fill two rows. Row n itself is left out of the
            // check, so choosing a device again reloads its own row.
            for (int i = 0; i < PB_ROWS; ++i) {
                const _PB_STATUS& r = m_oPBStatus[static_cast<size_t>(i)];
                if (i != n && r.nIndex != -1 && r.szDevice == pDev->DevId && r.stDay.nChannel == nChannel) {
                    WriteLog(LOG_TRACE, "SetSearchDevInfo: search record refused. the device in m_oPBStatus list.");
                    return;
                }
            }
        } else if (pDev->DevType == DEV_TYPE_NVR) {
            m_stNvrDevInfo = *pDev;
            if (CTransparentStatic* p = Static(1376))
                p->setText(pDev->DevId.empty() ? QString()
                                               : QString::fromStdString(pDev->DevId + "_" + pDev->DevName).left(63));
            ShowTimeDownloadCtrls(m_nScreen == 0 && bNvrChannel);
        }
        // A row belongs either to a local device or to a platform channel. Setting row to -1
        // releases the platform side, and a late by-date answer for it then finds no row in
        // OnReplaySearchByDateRsp.
        _PLT_REPLAY_INFO& pr = m_oPltReplay[static_cast<size_t>(n)];
        if (pr.row != -1) {
            pr.row = -1;
            pr.szKey.clear();
        }
        _PB_STATUS& r = m_oPBStatus[static_cast<size_t>(n)];
        const QDate d = m_pQueryDay->date();
        // The whole day record is replaced, so no map or file position of the row's earlier device
        // survives.
        r.stDay = _REC_DAY_INFO();
        r.stDay.year = static_cast<uint16_t>(d.year());
        r.stDay.month = static_cast<uint16_t>(d.month());
        r.stDay.day = static_cast<uint8_t>(d.day());
        r.stDay.IPAddr = pDev->IPAddr;
        r.stDay.nChannel = nChannel;
        r.stDay.DevSN = pDev->DevSN;
        r.stDay.nCurFile = -1;
        r.bDeviceMap = false;
        // A recorder channel's day comes from the recorder; the local tree
        // has what this client recorded of it. The tree is read on a worker
        // (a busy day is hundreds of files to open); its answer fills the
        // row later.
        StartDaySearch(n);
        // A recorder channel's day map comes from the recorder; its answer
        // repaints the row.
        if (pDev->DevType == DEV_TYPE_NVR && pDev->CurNVRChannel > 0) {
            // The row already carries its channel, device and index when the request goes out.
            r.stDay.nChannel = pDev->CurNVRChannel;
            r.szDevice = g_nLoginType ? pDev->DevId : r.stDay.IPAddr;
            r.nIndex = n;
            SearchNVRRecByDate(*pDev, r.stDay);
        }
        if (m_pTimeLine) {
            m_pTimeLine->ClearRow(n);
            // Shows the new label at once; the strip starts from the reset day and is coloured as
            // the searches answer.
            m_pTimeLine->SetRowData(r.stDay.szMap.c_str(), pDev->DevName.c_str(), n);
            m_pTimeLine->SetRowDate(n, d.year(), d.month(), d.day());
        }
        // An nIndex of -1 marks a row without a local device. The pane of -1 says that no pane
        // plays this row yet.
        r.nIndex = n;
        r.szDevice = g_nLoginType ? pDev->DevId : r.stDay.IPAddr;
        r.playing = 0;
        r.pane = -1;
        r.year = d.year();
        r.month = d.month();
        r.day = d.day();
        // May equal the number of lines; SetSearchPlatformDev takes it modulo that number, so with
        // 4 lines a value of 4 starts at row 0.
        m_nNextRow = n + 1;
        return;
    }
    if (m_bPltMode) {
        // The combo held only the platform entry, so the two local sources are put back. The
        // handler is called directly because adding the first item already selects index 0, and
        // setting 0 again signals no change.
        m_pSource->clear();
        m_pSource->addItem(ResText(466));
        m_pSource->addItem(ResText(467));
        m_pSource->setCurrentIndex(0);
        OnCbnSelchangeSource();
    }
    ClearPaneListRows();
    Ctrl(IDC_PREPAGE)->setEnabled(false);
    Ctrl(IDC_NEXTPAGE)->setEnabled(false);
    SetStatusText(QString());
    m_pList->setUpdatesEnabled(false);
    m_pList->DeleteAllItems();
    m_pList->setUpdatesEnabled(true);
    // A search of the device chosen before ends here: its results would
    // land in the new device's list.
    StopLocalSearch();
    m_lstRecFile.clear();
    Ctrl(IDC_STOPDOWNLOAD)->setEnabled(false);
    m_stDevInfo = *pDev;
    // Only one of m_stDevInfo and m_stPltDev describes a device at a time; SetSearchPlatformDev
    // clears the other one.
    memset(&m_stPltDev, 0, sizeof m_stPltDev);
    if (CTransparentStatic* p = Static(IDC_DEVNAME)) {
        p->setText(QString::fromStdString(pDev->DevName));
        p->setToolTip(QString::fromStdString(pDev->DevName)); // a long name is cut in the form
        p->PaintText();
    }
    // Downloads go under the record tree of the scheme that records the
    // device, else under the data root; every name is one clean component.
    const std::string strName = RecDeviceFolder(*pDev);
    // The default, kept when no scheme with a storage path lists the device.
    m_strDownloadDir = GetDataRoot() + "Record/" + SafePathComponent(pDev->DevId) + "/Remotion/";
    {
        // The scheme list is shared, so the lock is held for the whole walk and released before
        // the folder is created.
        std::lock_guard lock(g_csDevInfo);
        for (const auto& s : g_lstRecSchemeInfo) {
            if (!s)
                continue;
            for (const _DEV_INFO& e : s->lstDevInfo) {
                if (e.DevName != pDev->DevName)
                    continue;
                const std::string strPath = FirstStoragePath(*s);
                // Storage path "D:/rec" and folder name "cam1" give
                // "D:/rec/Record/cam1/Remotion/".
                if (!strPath.empty())
                    m_strDownloadDir = WithSlash(strPath) + "Record/" + strName + "/Remotion/";
            }
        }
    }
    if (CTransparentStatic* p = Static(IDC_HINT); p && p->text().isEmpty())
        p->setText(ResText(484));
    CreateDirectoryTree(m_strDownloadDir);
    // Cleared at the end, since the test above needs the mode left by the previous device.
    m_bPltMode = 0;
}

// Counterpart of SetSearchDevInfo for a platform channel. In time mode it claims a free row and
// asks the platform for the day's map, which OnReplaySearchByDateRsp later receives; otherwise it
// sets the by-file form to platform records. Ignored during a download.
void CSearchRecDlg::SetSearchPlatformDev(const _WZ_DEVICE_ITEM* pEntry)
{
    if (!pEntry || m_bDownload)
        return;
    const std::string strKey = PltKey(*pEntry);
    const int nChannel = PltChannel(*pEntry);
    if (m_bTimeMode) {
        const int nLines = m_pTimeLine ? std::min<int>(m_pTimeLine->RowCount(), PB_ROWS) : PB_ROWS;
        // Also keeps the modulo below from dividing by zero.
        if (nLines <= 0)
            return;
        int n = -1;
        // Rows are handed out in turn. With 4 lines and m_nNextRow at 6 the search starts at row
        // 2; if that row is playing, 7 gives row 3. If all four are busy the counter ends at 10,
        // which is row 2 again.
        int nTry = m_nNextRow % nLines;
        for (int k = 0; k < nLines; ++k) {
            if (!m_oPBStatus[static_cast<size_t>(nTry)].playing && !m_oPltReplay[static_cast<size_t>(nTry)].playing) {
                n = nTry;
                break;
            }
            ++m_nNextRow;
            nTry = m_nNextRow % nLines;
        }
        if (n < 0)
            return;
        // Answers carry only key and channel, and the first row that matches takes them. A second
        // row with the same pair would never get its map.
        for (const _PLT_REPLAY_INFO& pr : m_oPltReplay)
            if (pr.row != -1 && pr.szKey == strKey && pr.channel == nChannel)
                return;
        _PB_STATUS& r = m_oPBStatus[static_cast<size_t>(n)];
        if (r.nIndex != -1) {
            r.nIndex = -1;
            r.szDevice.clear();
        }
        StopDaySearch(n); // the row is the platform channel's now
        const QDate d = m_pQueryDay->date();
        // Zeroed first, so the time of day is 0 and only the date is set.
        WZ_SYSTEMTIME st{};
        st.wYear = static_cast<uint16_t>(d.year());
        st.wMonth = static_cast<uint16_t>(d.month());
        st.wDay = static_cast<uint16_t>(d.day());
        WZ_InviteReplaySearchByDate(CDeviceListDlg::GetVssLoginId(pEntry), strKey.c_str(), nChannel, &st);
        _PLT_REPLAY_INFO& pr = m_oPltReplay[static_cast<size_t>(n)];
        // The answer comes back as a posted message through CPlaybackModule::OnMessage, so these
        // fields are in place when it is matched against them.
        pr.row = n;
        pr.szKey = strKey;
        pr.channel = nChannel;
        ++m_nNextRow;
        return;
    }
    // The records are the platform's, whatever the combo's first entry means
    // for a local device.
    m_pSource->clear();
    m_pSource->addItem(ResText(IDS_PLATFORM_RECORD));
    m_pSource->setCurrentIndex(0);
    Ctrl(IDC_TIME_VIEW)->setEnabled(true);
    ClearPaneListRows();
    Ctrl(IDC_PREPAGE)->setEnabled(false);
    Ctrl(IDC_NEXTPAGE)->setEnabled(false);
    SetStatusText(QString());
    m_pList->DeleteAllItems();
    // A search of the device chosen before ends here: its results would
    // land in the new device's list.
    StopLocalSearch();
    m_lstRecFile.clear();
    Ctrl(IDC_STOPDOWNLOAD)->setEnabled(false);
    m_stPltDev = *pEntry;
    m_stDevInfo = _DEV_INFO();
    // The operator knows the channel by its name; the platform's key (MAC and
    // address) stays at hand in the tooltip.
    if (CTransparentStatic* p = Static(IDC_DEVNAME)) {
        const std::string strName = EntryText(pEntry->szName, sizeof pEntry->szName);
        // An entry without a name shows its key instead.
        p->setText(QString::fromStdString(strName.empty() ? strKey : strName));
        p->setToolTip(QString::fromStdString(strKey));
    }
    if (CTransparentStatic* p = Static(IDC_HINT); p && p->text().isEmpty())
        p->setText(ResText(484));
    // Read before clear(), which drops the selection. Choice 0 or 1 is kept across the refill;
    // anything else, such as -1 for no selection, becomes 0.
    const int nOld = m_pMedia->currentIndex();
    m_pMedia->clear();
    m_pMedia->addItem(ResText(472));
    m_pMedia->addItem(ResText(473));
    m_pMedia->setCurrentIndex(nOld == 0 || nOld == 1 ? nOld : 0);
    OnCbnSelchangeMedia();
    // Tells the next SetSearchDevInfo to put the local sources back into the combo.
    m_bPltMode = 1;
    Ctrl(IDC_DOWNLOAD)->setEnabled(true);
    std::string strAccount;
    // Keeps the account level in the folder path when no account lists the entry.
    if (!FindPlatformAccountName(*pEntry, &strAccount))
        strAccount = "NoName";
    const std::string strTail = "Record/VSS/" + SafePathComponent(strAccount) + "/" +
                                SafePathComponent(EntryText(pEntry->szName, sizeof pEntry->szName)) + "/";
    m_strDownloadDir = GetDataRoot() + strTail;
    std::lock_guard lock(g_csDevInfo);
    for (const auto& s : g_lstRecSchemeInfo) {
        // A null scheme counts as one without a path. Unlike local devices, platform channels are
        // not looked up in the scheme; a storage path is enough to replace the data root.
        const std::string strPath = s ? FirstStoragePath(*s) : std::string();
        if (!strPath.empty())
            m_strDownloadDir = WithSlash(strPath) + strTail;
    }
}

// Stores a platform day map in the row that asked for it and draws it. Returns PB_ROWS when no row
// is waiting for this key and channel, 0 when there is no time line, else the result of
// SetRowData.
int CSearchRecDlg::OnReplaySearchByDateRsp(const std::string& strKey, int nChannel, const char* pszMap, int nYear,
                                           int nMonth, int nDay)
{
    for (int n = 0; n < PB_ROWS; ++n) {
        _PLT_REPLAY_INFO& pr = m_oPltReplay[static_cast<size_t>(n)];
        // Rows since given to a local device have row -1, so answers that come too late for them
        // are dropped.
        if (pr.row == -1 || pr.szKey != strKey || pr.channel != nChannel)
            continue;
        pr.year = nYear;
        pr.month = nMonth;
        pr.day = nDay;
        // One character stands for one minute, so 1440 cover the day and index 600 is 10:00. The
        // text may lack a terminating zero; a null map becomes an empty one.
        pr.szMap = pszMap ? std::string(pszMap, strnlen(pszMap, 1440)) : std::string();
        if (!m_pTimeLine)
            return 0;
        // Clears the row first, so nothing of the day shown before remains under the new map.
        m_pTimeLine->ClearRow(n);
        const int nResult = m_pTimeLine->SetRowData(pr.szMap.c_str(), strKey.c_str(), n);
        m_pTimeLine->SetRowDate(n, nYear, nMonth, nDay);
        return nResult;
    }
    return PB_ROWS;
}
