// The TV wall canvas: the control room's wall of monitors drawn as
// rectangles over a grid of cells, the decoder bound to each monitor and
// what it was told to show, kept in Config/TVWall.xml.
//
// A monitor keeps the DevName and DevId of its decoder and of the device
// the decoder shows and looks the records up in g_lstDevInfo when it needs
// them, so a record leaving the list never leaves a dangling reference.
//
// The decoder commands are XML device messages "SYSTEM_CONTROL_MESSAGE"
// 5001 (a play list) and 5002 (stop) carried by the auxiliary control; the
// decoder pulls the named streams itself. Every value put into a play list
// is escaped for an XML attribute, and logged play lists show every
// Password empty.
//
// UI thread only.
#pragma once

#include <QPoint>
#include <QRect>
#include <QWidget>

#include <functional>
#include <list>
#include <string>
#include <vector>

class CResMsgDlg;
class CTravikCtrl;
struct _DEV_INFO;
struct _PATROL_INFO;

constexpr int TV_WALL_MSG_FLAG = 0x5457; // "TW"
constexpr int TVWALL_CODE_PLAY = 5001;
constexpr int TVWALL_CODE_STOP = 5002;
constexpr int TVWALL_MIN_SIZE = 1;
constexpr int TVWALL_MAX_SIZE = 20;
constexpr int TVWALL_DEFAULT_SIZE = 10;

enum TVWALL_STATUS : int {
    TVWALL_RANGE = 0, // the range being drawn, never stored
    TVWALL_DRAWN = 1,
    TVWALL_BOUND = 2, // a decoder is bound, idle
    TVWALL_DECODING = 3, // one channel
    TVWALL_TOURING = 4,
};

struct _TVWALL_MONITOR {
    int nIndex = 0; // unique among the monitors of the wall
    int nBegin = 0; // top-left cell
    int nEnd = 0; // bottom-right cell
    int nStatus = 0;
    QPoint ptB;
    QPoint ptE;
    // The decoder and the shown device, by name and id; empty for none.
    std::string strDecName, strDecId;
    std::string strDevName, strDevId;
};

// Values of a device record as they go into a play list attribute: & < > "
// ' escaped; control characters refused (empty result, false).
bool TvWallEscapeAttr(const std::string& strValue, std::string* pOut);
// A play list with every Password value emptied, for the log.
std::string TvWallBlankPasswords(const std::string& strXml);

class CTVWallDlg : public QWidget {
    Q_OBJECT
public:
    enum { IDD = 235 };

    explicit CTVWallDlg(QWidget* pParent = nullptr);
    ~CTVWallDlg() override;

    void OnInitDialog();

    // The model and its file.
    int LoadTVWall();
    int SaveTVWall();
    static std::string GetTVWallPath();
    static _DEV_INFO* FindDeviceByName(const std::string& strName);

    // Grid and monitors.
    void SetWallRect(const QRect& rc);
    void RecalcMonitorRects();
    void BuildCells(int nWidth, int nHeight);
    void ApplyWallSize();
    void EndDrawMonitor();
    bool IsRangeFree(QPoint a, QPoint b) const;
    int AssignDecoder(QPoint ptScreen, _DEV_INFO* pDecoder);
    int FindDecoderMonitor(const _DEV_INFO& dev, int bUnbind);
    void RemoveSourceDevice(const std::string& strDevId);
    // A record leaves the device list by any path: a monitor bound to it
    // (as decoder or as source) forgets it.
    void ForgetDevice(const std::string& strDevId, const std::string& strDevName);

    // Decoder commands.
    std::string BuildPlayEntry(const std::string& strPointName, int nPane) const;
    std::string BuildPatrolScheme(const _DEV_INFO* pDecoder) const;
    int OnDecodeStreaming(QPoint ptScreen, _DEV_INFO* pDevice);
    int OnPatrol();

    // Deleting the monitor under a client point (the right button): a
    // decoding or touring monitor asks first and stops its decoder.
    void DeleteMonitorAt(QPoint ptClient);

    // How a command reaches a decoder; the auxiliary control by default,
    // where a command counts only once the decoder answered it with flag 0
    // (within AnswerTimeoutMs; the user-interface thread does not wait for
    // it). A sender given here decides at once: its result 0 is the
    // decoder's yes.
    using SendFn = std::function<long(const _DEV_INFO& dec, int nCode, const std::string& strBody)>;
    void SetSender(SendFn fn) { m_fnSend = std::move(fn); }
    // Where the tour button image goes (true: touring); the toolbar by default.
    using TourImageFn = std::function<void(bool bTouring, bool bOwnToolbar)>;
    void SetTourImageFn(TourImageFn fn) { m_fnTourImage = std::move(fn); }
    // Confirmation before a decoding or touring monitor is deleted; a box by
    // default.
    using AskFn = std::function<bool(const QString&)>;
    void SetAskFn(AskFn fn) { m_fnAsk = std::move(fn); }
    int m_nAnswerTimeoutMs = 5000;
    // True while a command to the decoder of monitor nIndex awaits its answer.
    bool IsWaiting(int nIndex) const;
    // True while the page sits on an extension screen (the tour image then
    // goes to its own toolbar).
    std::function<bool()> m_fnOnExtScreen;

    _DEV_INFO* Decoder(const _TVWALL_MONITOR& m) const;
    _DEV_INFO* Source(const _TVWALL_MONITOR& m) const;
    _TVWALL_MONITOR* MonitorAt(QPoint ptClient);
    _TVWALL_MONITOR* SelectedMonitor();
    int CellAt(QPoint ptClient) const;
    CResMsgDlg* MsgDlg() const { return m_pMsgDlg; }
    // The last text shown to the operator (tests read it).
    QString m_strLastMessage;

    int TVWallX = 8;
    int TVWallY = 8;
    std::vector<_TVWALL_MONITOR> m_lstCells;
    std::list<_TVWALL_MONITOR> m_lstMonitor;
    QPoint m_ptSelB, m_ptSelE;
    int m_nSelIndex = -1;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;

public:
    // The mouse steps with client points (the event handlers call them).
    void OnLButtonDown(QPoint pt);
    void OnMouseMove(QPoint pt);
    void OnLButtonUp(QPoint pt);

private:
    class CAnswerSink;
    struct SPending {
        int nSerial = 0;
        int nMonitor = -1; // nIndex of the monitor
        long lTravikId = 0;
        int nCode = 0;
        std::function<void(bool)> fnDone;
    };
    // Sends a command to the decoder of monitor m. fnDone(true) runs once
    // the decoder took it, fnDone(false) when it did not (refused, not
    // reached, no answer in time); either may come later, on this thread.
    // -1 when it failed at once (fnDone(false) has run), else 0.
    int Command(const _TVWALL_MONITOR& m, _DEV_INFO& dec, int nCode, const std::string& strBody,
                std::function<void(bool)> fnDone);
    void OnAnswer(long lTravikId, int nCode, int nFlag);
    void OnAnswerTimeout(int nSerial);
    // The user may send decoder commands (the TV-wall right); else the
    // operator is told.
    bool MayCommand();
    _TVWALL_MONITOR* MonitorByIndex(int nIndex);
    void Select(const _TVWALL_MONITOR& m);
    void SetTourImage(bool bTouring, bool bMainOnly);
    void ShowMsg(const QString& str);
    int NextIndex() const;
    void DropBadMonitors();
    void FinishDraw();

    bool m_bInit = false;
    QRect m_rcWall;
    bool m_bDrawing = false;
    QPoint m_ptAnchor, m_ptEnd;
    int m_nBeginCell = 0, m_nEndCell = 0;
    bool m_bMoving = false;
    int m_nMovingIndex = -1;
    CResMsgDlg* m_pMsgDlg = nullptr;
    SendFn m_fnSend;
    TourImageFn m_fnTourImage;
    AskFn m_fnAsk;
    std::vector<SPending> m_vecPending;
    int m_nNextSerial = 1;
    CAnswerSink* m_pSink = nullptr; // owned
    CTravikCtrl* m_pAdvised = nullptr;
};
