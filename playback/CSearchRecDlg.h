// The record search page (dialog 149): 36 playback panes beside a side
// panel that holds either the by-file search (form, result list, pages of
// 20) or the by-time view (one day of records per row on the time line).
// The main window creates it once through the playback module and shows it
// as the record page; the video toolbar reaches it through the playback
// face; device-tree clicks arrive through SetSearchDevInfo and
// SetSearchPlatformDev.
//
// Everything runs on the UI thread but the by-file local search's walk of
// the record folders, which runs on a worker of its own and posts its
// results back (playback/LocalSearchWorker.h). The panes' workers and the
// search worker are stopped and joined by DestroyPanes (and by the
// destructors).
#pragma once

#include "compat/Post.h"
#include "compat/TimerMap.h"
#include "devices/conn/CTravikEvents.h"
#include "foundation/DevInfo.h"
#include "playback/LocalRecSearch.h"
#include "sdk/cadmor/ICadmorEvents.h"
#include "sdk/wz/WZ.h"

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <array>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class CDeviceListDlg;
class CGdipButton;
class CLocalSearchWorker;
class CPlayBackAtl;
class CPlayBackTollBar;
class CReportCtrl;
class CResMsgDlg;
class CTransparentStatic;
class CVideoToolbarDlg;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QDateTimeEdit;
class QLineEdit;
class QScrollBar;
class QTimeEdit;
class TiXmlElement;

// One by-time row of a local, camera or recorder device.
struct CLocalSearchResult;

struct _PB_STATUS {
    int playing = 0;
    int nIndex = -1; // the row's own number, -1 unused
    int pane = -1;
    int year = 0, month = 0, day = 0;
    std::string szDevice; // DevId in a cloud login, else IPAddr
    int nStartSec = 0; // second of the day at the pane's play position 0
    _REC_DAY_INFO stDay;
    bool bDeviceMap = false; // stDay.szMap is the recorder's answer, not the local tree's
};

// One by-date row of a platform channel.
struct _PLT_REPLAY_INFO {
    int playing = 0;
    int row = -1;
    int pane = -1;
    int year = 0, month = 0, day = 0;
    std::string szKey; // "MAC:address"
    int channel = -1;
    int nStartSec = 0;
    int nReqSec = 0;
    std::string szMap; // 1440 characters once answered
    // The relay's parameter records of the replay now shown (empty: none yet).
    std::vector<uint8_t> video;
    std::vector<uint8_t> audio;
};

struct CPltFrame;

class CSearchRecDlg : public QWidget, public ICadmorEvents, public ISearchRecPage {
    Q_OBJECT
public:
    enum {
        IDD = 149,
        PANE_COUNT = 36,
        PANE_ID_BASE = 10000,
        PB_ROWS = 18,
        NO_PANE = 200,
        TIMER_PLAY_STATUS = 200,
        IDC_SOURCE = 1114,
        IDC_RECTYPE = 1054,
        IDC_MEDIA = 1115,
        IDC_STREAM = 1050,
        IDC_START = 1234,
        IDC_END = 1244,
        IDC_MINSIZE = 1051,
        IDC_MAXSIZE = 1052,
        IDC_QUERY = 1218,
        IDC_PREPAGE = 1237,
        IDC_NEXTPAGE = 1238,
        IDC_DOWNLOAD = 1219,
        IDC_STOPDOWNLOAD = 1220,
        IDC_LIST = 1239,
        IDC_STATUS = 1250,
        IDC_DEVNAME = 1233,
        IDC_HINT = 1251,
        IDC_FILE_VIEW = 1380,
        IDC_TIME_VIEW = 1381,
        IDC_CUT = 1489,
        IDC_SELECT_ALL = 1481,
        IDC_QUERY_DAY = 1370,
        IDC_SYNC_CHECK = 1399,
        IDC_SYNC_TIME = 1400,
        IDC_SYNC_PLAY = 1401,
    };
    // Why a download by time ended without its file.
    enum {
        IDS_TIME_DLOAD_BROKEN = 1593,
        IDS_TIME_DLOAD_NO_RECORD = 1594,
        IDS_TIME_DLOAD_NOT_SENT = 1595,
        IDS_RECORDER_BY_DAY = 1596,
        IDS_CARD_CANNOT_PLAY = 1597,
        IDS_PLATFORM_RECORD = 1598,
    };

    // rcPage: the page rectangle in the main window.
    CSearchRecDlg(const QRect& rcPage, QWidget* pParent);
    ~CSearchRecDlg() override;

    bool OnInitDialog();

    // Device choice (tree clicks while the page is shown).
    void SetSearchDevInfo(const _DEV_INFO* pDev);
    void SetSearchPlatformDev(const _WZ_DEVICE_ITEM* pEntry);
    int OnReplaySearchByDateRsp(const std::string& strKey, int nChannel, const char* pszMap, int nYear, int nMonth,
                                int nDay);
    static bool FindPlatformAccountName(const _WZ_DEVICE_ITEM& e, std::string* pOut);

    // By file.
    void OnBnClickedBtnSearch();
    void OnBnClickedBtnPrePage();
    void OnBnClickedBtnNextPage();
    int ShowFirstPage();
    void OnNMDblclkListRecFile(int nRow);
    void OnBnClickedBtnPlay();
    void OnBnClickedChkSyncPlay();
    // A time-line position asks to play (second) or stop (-100) a row.
    void OnTimelineDblClk(int nRow, int nSecond);

    // Device card, recorder and platform searches.
    long SearchRemoteRecFile(int nPageIndex, int bClearList);
    int OnSearchRemoteRecFileResponse(long lTravikId, const std::string& strText);
    long SearchNVRRecByDate(const _DEV_INFO& dev, _REC_DAY_INFO day);
    int OnQueryNVRRecFileResponse(long lTravikId, const std::string& strText);
    unsigned char SearchPlatformRecFile(int nPageIndex);
    void OnReplaySearchRsp(const _WZ_REPLAY_SEARCH_RESULT* pAnswer);
    void ParseRecFileList(const char* pszText);
    int AddRemoteRecRows();
    // A relay search the main window forwards to the card of lTravikId:
    // answered with that device's next card answer, or with no files once
    // it waited nTimeoutMs.
    void AddPlatformSearchReq(long lTravikId, const _WZ_REPLAY_SEARCH_REQ& req, int nRequester, int nSession,
                              int nTimeoutMs = 30000);
    size_t PendingPlatformSearches() const { return m_lstPltSearchReq.size(); }

    // Downloads by file (device card).
    void OnBnClickedBtnDownload();
    void OnAuxFileStatus(long lTravikId, long lStatus);
    int OnDownloadProgress(long lTravikId, const std::string& strText);
    bool IsDownloading() const { return m_bDownload != 0; }
    // Download by time of the chosen recorder channel (buttons 1425, 1427):
    // one MP4 file of the day's period from picker 1402 to 1403 under
    // Record/<id>_<name>/Remotion/ of the data root; its progress shows in
    // static 1375. The path asked for last ("" none).
    void OnBnClickedBtnDownloadByTime();
    void OnBnClickedBtnStopDownloadByTime();
    const std::string& TimeDownloadTarget() const { return m_strTimeDloadTarget; }
    // Shows the download-by-time group in the by-time view while a recorder
    // channel is chosen.
    void ShowTimeDownloadCtrls(bool bShow);
    int DownloadItem() const { return m_nDownloadItem; }
    CReportCtrl* List() const { return m_pList; }
    QWidget* Control(int nId) const { return Ctrl(nId); }

    // Views and full screen.
    void OnBnClickedBtnFilePlayback();
    void OnBnClickedBtnTimePlayback();
    void ShowViewControls();
    void ToggleSearchPanel();
    void SwitchFullScreen();
    void SetPanesFullPane(int bOn);
    void DrawPaneFrame(int nIndex, bool bSelected);
    CPlayBackAtl* GetPane(int nIndex) const;

    // Layout and page operations.
    void SetPageRect(bool bFullScreen);
    void SetPaneCount(int n);
    int SetMouseMode(int nMode);
    void SetPageActive(int bOn);
    void RedrawTimeline();
    int StopAllPlayback();
    int DestroyPanes();
    bool HasIdlePane() const;
    bool IsPaneUsedByRow(int nPane) const;
    void UpdateVScrollBar();
    void OnCbnSelchangeSource();
    void OnCbnSelchangeMedia();
    void OnBnClickedBtnCut();
    void OnTimer(unsigned nId);

    // ICadmorEvents: the panes' events.
    long OnMouseEvent(long nCtrlId, long nMessage, long nX, long nY) override;
    long OnPlayEvent(long nCtrlId, long nKind, const std::string& strText) override;
    long OnStateEvent(long, long) override { return 0; }
    long OnToolbarCommand(long nCtrlId, long nCommand, long nValue) override;

    // The auxiliary control's replay and download events (ISearchRecPage):
    // recorder replays are fed into their panes; camera-card replays are not
    // offered yet (their media is dropped). The download position shows for
    // the chosen recorder channel.
    void OnMediaDataRecv(long lTravikId, const unsigned char* pData, long nLen, const unsigned char* pHeader,
                         uint32_t nFirstWord) override;
    void OnMediaParamRecv(long lTravikId, const std::string& strParam, int nKind) override;
    void OnAuxReplayEvent(long lTravikId, long lCode, long lValue) override;
    // Recorder replays: a row from a second of its day; a command of a
    // pane's toolbar for the row's replay.
    int OnNVRReplay(_PB_STATUS row, int nSecond);
    void OnCtrolNVRReplay(int nCommand, int nValue, int nRow);
    // The pane that plays the recorder replay of a device, -1 none.
    int NvrReplayPane(long lTravikId) const;
    // A file of the chosen camera's card played from the device in a pane
    // (the result list's double click when no local copy exists): -1 when
    // the device refuses a new replay, else 0.
    int StartFrontEndPlay(const std::string& strPath, int nListRow);
    // The pane that plays a card file of a device, -1 none.
    int CardReplayPane(long lTravikId) const;
    void OnAuxDownloadProgress(long lTravikId, long lValue) override;
    // Makes the page the receiver of the auxiliary control's page events
    // (the control is made after the page, when the device tree starts).
    void AttachTravikEvents();

    // Platform replays and downloads: the relay's answers and notices (the
    // playback module forwards them from the main window), the frames the
    // library's callbacks hand over (posted, see RelayHandOver.h), and the
    // pane's commands.
    void OnPlatformReplayStart(const unsigned char* pVideo, const unsigned char* pAudio, int nTotalSeconds,
                               const std::string& strPath, const _WZ_REPLAY_HEAD& head, int nReplayId);
    void OnPlatformReplayData(const CPltFrame& f);
    void OnPlatformReplayStop(const std::string& strPath);
    int OnPlatformReplayByDateData(const CPltFrame& f);
    void OnPlatformReplayByDateStop(const std::string& strKey, int nChannel);
    void OnPlatformDloadStartResult(const std::string& strPath, int nResult);
    void OnPlatformDloadStop(const std::string& strPath);
    void OnPlatformDloadProgress(int nPercent);
    // Stops every platform replay and download of the page (the close).
    void StopAllPlatformReplay();
    // The pane that plays a platform file, -1 none.
    int PlatformFilePane(const std::string& strPath) const;
    int PlatformReplayId(int nPane) const { return m_nPltReplayId[static_cast<size_t>(nPane)]; }

    // State, for the page's neighbours and tests.
    const std::vector<_REC_FILE_INFO>& Results() const { return m_lstRecFile; }
    int CurPage() const { return m_nCurPage; }
    int TotalPage() const { return m_nTotalPage; }
    int PaneCount() const { return m_nPaneCount; }
    int SelPane() const { return m_nSelPane; }
    bool IsTimeMode() const { return m_bTimeMode != 0; }
    bool IsFullScreen() const { return m_bFullScreen != 0; }
    bool IsPanelShown() const { return m_bShowPanel != 0; }
    const std::string& DownloadDir() const { return m_strDownloadDir; }
    const _PB_STATUS& PBStatus(int n) const { return m_oPBStatus[static_cast<size_t>(n)]; }
    const _PLT_REPLAY_INFO& PltReplay(int n) const { return m_oPltReplay[static_cast<size_t>(n)]; }
    int PaneListRow(int nPane) const { return m_nPaneListRow[static_cast<size_t>(nPane)]; }
    const std::string& PaneFile(int nPane) const { return m_szPaneFile[static_cast<size_t>(nPane)]; }
    CPlayBackTollBar* TimeLine() const { return m_pTimeLine; }
    CResMsgDlg* MsgBox() const { return m_pMsgDlg; }
    const QRect& PageRect() const { return m_rcPage; }
    // The frame DrawPaneFrame draws around a pane, in page coordinates.
    QRect PaneFrameRect(int nIndex) const;
    bool IsTimerActive(unsigned nId) const { return m_timers.IsActive(nId); }
    // A local search was started and its result has not arrived yet.
    bool IsSearching() const { return m_bSearchPending; }
    // The by-time row's local day search was started and its result has not
    // arrived yet.
    bool IsDaySearching(int nRow) const { return m_nDaySeq[static_cast<size_t>(nRow)] != 0; }
    // The page's own device tree and video toolbar (shown on an extension
    // screen).
    CDeviceListDlg* DevicePanel() const { return m_pDevListDlg; }
    CVideoToolbarDlg* VideoToolbar() const { return m_pVideoToolbar; }
    int Screen() const { return m_nScreen; }
    // The page's screen (0 the main window; 1..3 an extension screen).
    void SetScreen(int n);

protected:
    bool event(QEvent* pEvent) override;
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;
    void paintEvent(QPaintEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;
    void showEvent(QShowEvent* pEvent) override;
    void moveEvent(QMoveEvent* pEvent) override;
    void wheelEvent(QWheelEvent* pEvent) override;
    void timerEvent(QTimerEvent* pEvent) override;

private:
    void CreateControls();
    bool KeepPageRect();
    void Layout();
    void LayoutPanes(int X0, int T, int PH, int W);
    void FitPanelTexts();
    // A picture button's width for its caption, nMin at least.
    int CaptionWidth(int nId, int nMin) const;
    void LayoutPanel(int X0, int T, int W, int Hp, int PH, bool bExt);
    void SetStatusText(const QString& strText);
    QString PageText() const;
    void ShowMessage(unsigned nStringId);
    void ListRows(int nFirst);
    void ClearPaneListRows();
    bool ReadQuery(CLocalRecQuery* pQuery, bool* pSizesBad) const;
    int SearchLocalRecFile();
    // Stops and joins the running local search; a result it posted before
    // is dropped when it arrives.
    void StopLocalSearch();
    void OnLocalSearchDone(int nSeq, CLocalSearchResult* pResult);
    // One by-time row's local day, on a worker of its own: a newer search
    // of the row stops the older one, whose answer is dropped.
    void StartDaySearch(int nRow);
    void StopDaySearch(int nRow);
    void StopDaySearches();
    void OnLocalDayDone(int nSeq, int nRow, CLocalSearchResult* pResult);
    void SetViewSet(bool bTime, bool bShow);
    void OnScroll(int nNewPos);
    void ReleaseRowOfPane(int nPane);
    int FreePaneForTimeline() const;
    CTransparentStatic* Static(int nId) const;
    QWidget* Ctrl(int nId) const;
    void RemotePageStep(bool bNext);
    // The recorder channel record of a by-time row (copied under the lock);
    // false when the row is no recorder channel's.
    bool FindNvrOfRow(const _PB_STATUS& r, _DEV_INFO* pOut) const;
    void StopNvrReplayOfRow(_PB_STATUS& r);
    void AnswerPlatformSearch(long lTravikId, const std::vector<_REC_FILE_INFO>& files, int nFileCount);
    void DropExpiredPlatformSearches();
    bool StartCardDownloadFrom(int nFirstRow);
    void EndDownloadBatch(bool bByOperator);
    void SetDownloadCaption(unsigned nText);

    std::array<CPlayBackAtl*, PANE_COUNT> m_pPlayer{};
    CPlayBackTollBar* m_pTimeLine = nullptr;
    CResMsgDlg* m_pMsgDlg = nullptr;
    std::array<_PB_STATUS, PB_ROWS> m_oPBStatus{};
    std::array<_PLT_REPLAY_INFO, PB_ROWS> m_oPltReplay{};
    int m_nPBCount = PB_ROWS;
    int m_nNextRow = 0;
    std::array<std::string, PANE_COUNT> m_szPaneFile{};
    std::array<int, PANE_COUNT> m_nPaneListRow{};
    std::array<std::string, PANE_COUNT> m_szPltFile{};
    std::array<int, PANE_COUNT> m_nPltReplayId{};
    std::array<_WZ_REPLAY_HEAD, PANE_COUNT> m_stPltReq{};
    std::set<std::string> m_setPltAsked; // files whose replay the page asked for
    std::string m_szDloadFile; // the platform file being downloaded
    bool OnPlatformToolbarCommand(int nPane, long nCommand, long nValue);
    bool OnPlatformFileCommand(int nPane, long nCommand, long nValue);
    bool OpenPlatformLine(int nRow, int nSecond);
    void RemovePlatformLine(int nRow);
    int PlatformLoginOf(const std::string& strKey) const;
    void PlayPlatformFile(const std::string& strPath);
    bool StartPlatformDownloadFrom(int nFirstRow, bool bSkipReplayed);
    int IdleStreamPane(bool bSelectedFirst) const;
    int m_nPaneCount = 4;
    int m_nSelPane = 0;
    int m_bFullScreen = 0;
    int m_bPaneFullScreen = 0;
    int m_bTimeMode = 0;
    int m_bPltMode = 0;
    int m_bDownload = 0;
    int m_bInited = 0;
    int m_bShowPanel = 1;
    int m_nScreen = 0;
    int m_bOnExtScreen = 0;
    int m_nMouseMode = 0;
    _DEV_INFO m_stDevInfo;
    _WZ_DEVICE_ITEM m_stPltDev{};
    _DEV_INFO m_stNvrDevInfo;
    std::string m_strDownloadDir;
    QRect m_rcPage;
    QRect m_rcCreated;
    QPointer<QWidget> m_pSavedParent;
    QRect m_rcSavedGeometry;

    // By-file search state.
    std::vector<_REC_FILE_INFO> m_lstRecFile;
    int m_nCurPage = 1;
    int m_nPageIndex = 0;
    int m_nFirstItem = 0;
    int m_nTotalPage = 0;
    int m_nFileCount = 0;
    int m_nRemotePages = 0;
    int m_nRemotePagesGot = 0;
    long m_lCardSearchId = 0; // the device whose card answers the page waits for
    struct CPltSearchReq {
        long lTravikId = 0;
        _WZ_REPLAY_SEARCH_REQ req{};
        int nRequester = 0;
        int nSession = 0;
        int64_t tDeadline = 0; // steady ms
    };
    std::deque<CPltSearchReq> m_lstPltSearchReq;

    // Recorder and card replays: the device's TravikId to its pane. A
    // replay is "starting" until its media parameters arrive: an end report
    // then belongs to the replay it replaced (or to a start that failed
    // before any parameters), and is not this one's.
    std::map<long, int> m_mapNvr;
    std::set<long> m_setCardReplay;
    std::set<long> m_setReplayStarting;
    // Card replays whose camera gave usable picture parameters.
    std::set<long> m_setCardPictured;
    void EndDeviceReplay(long lTravikId);
    // Tells every device that streams into a pane to stop, and frees the panes.
    void StopDeviceReplays();
    bool OnCardReplayCommand(int nPane, long nCommand, long nValue);
    void OnCardMediaParam(long lTravikId, CPlayBackAtl* p, const TiXmlElement& root, const std::string& strParam);

    // By-file download batch.
    int m_nDownloadItem = -1;
    int m_bDownloadDone = 0;
    long m_lDloadTravikId = 0;
    std::string m_strDloadTarget; // the final path of the running file
    std::string m_strTimeDloadTarget; // the last download by time asked for

    std::map<int, QWidget*> m_mapCtrl; // control id -> control
    std::vector<int> m_vecFileSet;
    std::vector<int> m_vecTimeSet;
    CReportCtrl* m_pList = nullptr;
    QComboBox* m_pSource = nullptr;
    QComboBox* m_pRecType = nullptr;
    QComboBox* m_pMedia = nullptr;
    QComboBox* m_pStream = nullptr;
    QDateTimeEdit* m_pStart = nullptr;
    QDateTimeEdit* m_pEnd = nullptr;
    QLineEdit* m_pMinSize = nullptr;
    QLineEdit* m_pMaxSize = nullptr;
    QDateEdit* m_pQueryDay = nullptr;
    QTimeEdit* m_pSyncTime = nullptr;
    QCheckBox* m_pSyncCheck = nullptr;
    QScrollBar* m_pVScroll = nullptr;
    int m_nScrollPos = 0;
    CTimerMap m_timers;

    // The by-file local search in progress.
    std::unique_ptr<CLocalSearchWorker> m_pLocalSearch;
    int m_nSearchSeq = 0;
    bool m_bSearchPending = false;
    // The by-time rows' local day searches; m_nDaySeq holds the number of
    // the answer a row waits for, 0 none.
    std::array<std::unique_ptr<CLocalSearchWorker>, PB_ROWS> m_pDaySearch;
    std::array<int, PB_ROWS> m_nDaySeq{};
    int m_nDaySeqLast = 0;

    // Shown while the page is on an extension screen.
    CDeviceListDlg* m_pDevListDlg = nullptr;
    CVideoToolbarDlg* m_pVideoToolbar = nullptr;
};
