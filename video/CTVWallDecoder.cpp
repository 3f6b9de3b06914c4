// What the TV wall sends to decoders: play lists (5001) and stop (5002).
#include "video/CTVWallDlg.h"

#include "controls/CResMsgDlg.h"
#include "controls/StringTable.h"
#include "devices/tree/CDevTree.h"
#include "devices/conn/CTravikCtrl.h"
#include "foundation/DevInfo.h"
#include "foundation/Log.h"
#include "foundation/XmlFile.h"
#include "devices/face/DevMessages.h"
#include "devices/conn/ITravikEvents.h"
#include "foundation/UserInfo.h"
#include "video/PatrolInfo.h"

#include <QTimer>

#include <algorithm>
#include <regex>

namespace {

constexpr const char* MSG_TYPE = "SYSTEM_CONTROL_MESSAGE";
constexpr size_t LOG_TEXT_ROOM = 4800; // the logger's 5,120 characters less the line's own words

// A value that TvWallEscapeAttr() refuses comes back empty, so the attribute is still written,
// with nothing between its quotes.
std::string Attr(const std::string& s)
{
    std::string strOut;
    TvWallEscapeAttr(s, &strOut);
    return strOut;
}

} // namespace

// Goes byte by byte, so an entity it has written is not escaped again: R&D becomes R&amp;D. Tab
// and line break count as control characters and are refused. On false *pOut is empty.
bool TvWallEscapeAttr(const std::string& strValue, std::string* pOut)
{
    std::string strOut;
    for (char c : strValue) {
        // A plain char may be signed; bytes from 0x80 up would then be negative and fall below
        // 0x20. The cast lets them pass unchanged.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
            pOut->clear();
            return false;
        }
        switch (c) {
        case '&': strOut += "&amp;"; break;
        case '<': strOut += "&lt;"; break;
        case '>': strOut += "&gt;"; break;
        case '"': strOut += "&quot;"; break;
        case '\'': strOut += "&apos;"; break;
        default: strOut += c;
        }
    }
    *pOut = std::move(strOut);
    return true;
}

std::string TvWallBlankPasswords(const std::string& strXml)
{
    // Values are escaped, so a Password value never holds a quote.
    static const std::regex re("Password=\"[^\"]*\"");
    return std::regex_replace(strXml, re, "Password=\"\"");
}

// Pane 0 means the whole screen and writes no PlayIndex. The loop goes on after a match, so the
// last device of that name decides the result, even when it is one that had to be skipped. An
// unknown name gives an empty string.
std::string CTVWallDlg::BuildPlayEntry(const std::string& strPointName, int nPane) const
{
    std::string strName;
    int nStream = 0;
    ParsePatrolDevName(strPointName.c_str(), &strName, &nStream);
    std::string strResult;
    for (const _DEV_INFO& d : g_lstDevInfo) {
        if (d.DevName != strName)
            continue;
        std::string strUser, strPsw, strIp, strRes;
        // A value that cannot go into an attribute makes no entry at all.
        if (!TvWallEscapeAttr(d.LoginName, &strUser) || !TvWallEscapeAttr(d.LoginPsw, &strPsw) ||
            !TvWallEscapeAttr(d.IPAddr, &strIp) || !TvWallEscapeAttr(d.Resolution, &strRes)) {
            WriteLog(LOG_ERROR, "CTVWallDlg::BuildPlayEntry(): %s holds a control character, skipped",
                     d.DevName.c_str());
            strResult.clear();
            continue;
        }
        std::string strPath;
        // A video server's path depends on the pane and not on nStream: pane 3 gets h264cif, the
        // whole screen h264- and the resolution text. Other devices go by nStream alone.
        if (d.DevType == DEV_TYPE_VIDEO_SERVER)
            strPath = nPane >= 1 ? "h264cif" : "h264-" + strRes;
        else
            strPath = nStream == 1 ? "mpeg4cif" : "mpeg4";
        std::string s = "<PlayEntry  ";
        if (nPane >= 1)
            s += "PlayIndex=\"" + std::to_string(nPane) + "\" ";
        s += "Username=\"" + strUser + "\" Password=\"" + strPsw + "\" Url=\"rtsp://" + strIp + ":" +
             std::to_string(d.VideoPort) + "/" + strPath + "\"  RtspOverTcp=\"" + std::to_string(d.RtpOverRtsp) +
             "\" PtzPort=\"" + std::to_string(d.PtzPort) + "\" />";
        strResult = std::move(s);
    }
    return strResult;
}

// Writes one SchemeEntry for each patrol point. A null decoder or one without a patrol gives an
// empty string. A match starts strResult anew, so the last patrol that names the decoder is
// returned.
std::string CTVWallDlg::BuildPatrolScheme(const _DEV_INFO* pDecoder) const
{
    if (!pDecoder)
        return {};
    std::string strResult;
    for (const _PATROL_INFO& info : PatrolList()) {
        if (info.szDecodeName != pDecoder->DevName)
            continue;
        strResult = "<PlayListConfig>";
        for (const _PATROL_POINT& pt : info.lstPoint) {
            strResult += "<SchemeEntry SchemeMode=\"" + Attr(pt.szDispMode) + "\" PlayTime=\"" +
                         Attr(pt.szStayTime) + "\">";
            // Mode 1 means four panes, 9 and 16 mean that many, and other numbers give one
            // whole-screen entry from szDevName[0].
            const int nMode = TextToInt(pt.szDispMode);
            int nPanes = 0; // 0: one whole-screen entry
            if (nMode == 1)
                nPanes = 4;
            else if (nMode == 9 || nMode == 16)
                nPanes = nMode;
            if (nPanes == 0) {
                if (!pt.szDevName[0].empty())
                    strResult += BuildPlayEntry(pt.szDevName[0], 0);
            } else {
                // Names count from 0, panes from 1. An empty name leaves its pane out without
                // moving the others: with four panes and the third name empty, PlayIndex 3 is
                // missing and the fourth name still gets 4.
                for (int i = 0; i < nPanes; ++i)
                    if (!pt.szDevName[static_cast<size_t>(i)].empty())
                        strResult += BuildPlayEntry(pt.szDevName[static_cast<size_t>(i)], i + 1);
            }
            strResult += "</SchemeEntry>";
        }
        strResult += "</PlayListConfig>";
    }
    return strResult;
}

// The decoders' answers to 5001 and 5002 come as answers of the auxiliary
// control, on the user-interface thread.
class CTVWallDlg::CAnswerSink : public ITravikEvents {
public:
    explicit CAnswerSink(CTVWallDlg& wall) : m_wall(wall) {}
    long OnStatus(long, long, const std::string&) override { return 0; }
    long PTZResponse(long, long, const std::string&) override { return 0; }
    long AUXResponse(long lTravikId, long lMsg, const std::string&) override
    {
        const long lCode = AuxMsgCode(lMsg);
        if (lCode == TVWALL_CODE_PLAY || lCode == TVWALL_CODE_STOP)
            m_wall.OnAnswer(lTravikId, static_cast<int>(lCode), AuxMsgFlag(lMsg));
        return 0;
    }
    long OnAlarm(long, const _ALARM_INFO*, long) override { return 0; }
    long OnMediaData(long, const unsigned char*, long, const unsigned char*, long) override { return 0; }
    long MediaParamRecv(long, const std::string&, long) override { return 0; }
    long OnReplayEvent(long, long, long) override { return 0; }
    long OnDownloadPos(long, long) override { return 0; }

private:
    CTVWallDlg& m_wall;
};

CTVWallDlg::~CTVWallDlg()
{
    if (m_pAdvised && m_pAdvised == g_pTravikCtrl)
        m_pAdvised->Unadvise(m_pSink);
    delete m_pSink;
    delete m_pMsgDlg;
}

// True while a command for this monitor is neither answered nor timed out. OnAnswer() and
// OnAnswerTimeout() remove the entry before they call back, so a callback does not find its own
// command here.
bool CTVWallDlg::IsWaiting(int nIndex) const
{
    return std::any_of(m_vecPending.begin(), m_vecPending.end(),
                       [&](const SPending& p) { return p.nMonitor == nIndex; });
}

_TVWALL_MONITOR* CTVWallDlg::MonitorByIndex(int nIndex)
{
    for (_TVWALL_MONITOR& m : m_lstMonitor)
        if (m.nIndex == nIndex)
            return &m;
    return nullptr;
}

bool CTVWallDlg::MayCommand()
{
    if (g_stUserRights.TVWallMap)
        return true;
    ShowMsg(ResText(290));
    return false;
}

// A return of 0 means the command went out, not that the decoder accepted it; fnDone tells that
// later, from OnAnswer() or OnAnswerTimeout(). On failure, and whenever m_fnSend is set, fnDone
// has already run when this returns, so callers must be ready for that.
int CTVWallDlg::Command(const _TVWALL_MONITOR& m, _DEV_INFO& dec, int nCode, const std::string& strBody,
                        std::function<void(bool)> fnDone)
{
    if (m_fnSend) {
        const bool bOk = m_fnSend(dec, nCode, strBody) == 0;
        fnDone(bOk);
        return bOk ? 0 : -1;
    }
    CTravikCtrl* pCtrl = dec.pTravikCtrl ? dec.pTravikCtrl : g_pTravikCtrl;
    if (!pCtrl) {
        fnDone(false);
        return -1;
    }
    if (!m_pSink)
        m_pSink = new CAnswerSink(*this);
    if (m_pAdvised != pCtrl) {
        pCtrl->Advise(m_pSink);
        m_pAdvised = pCtrl;
    }
    // The message is small and the connection's thread takes it at once; a
    // decoder that is away refuses it here.
    if (pCtrl->WriteAUXStringEx(dec.lTravikId, MSG_TYPE, nCode, TV_WALL_MSG_FLAG, strBody) != 0) {
        fnDone(false);
        return -1;
    }
    // Queued only after the write succeeded, so a refused command leaves nothing waiting. Answers
    // are handled on this same thread, so none can be looked up before the entry is in the list.
    SPending p;
    p.nSerial = m_nNextSerial++;
    p.nMonitor = m.nIndex;
    p.lTravikId = dec.lTravikId;
    p.nCode = nCode;
    p.fnDone = std::move(fnDone);
    const int nSerial = p.nSerial;
    m_vecPending.push_back(std::move(p));
    // The timer carries the serial because positions in the vector shift and two commands may
    // share decoder and code. With this as its context it does not fire into a destroyed wall.
    QTimer::singleShot(m_nAnswerTimeoutMs, this, [this, nSerial] { OnAnswerTimeout(nSerial); });
    return 0;
}

// New commands are appended, so the first match is the oldest: with two stops waiting for decoder
// 7, the first answer settles the earlier one. Flag 0 means accepted. An answer that matches no
// waiting command is ignored.
void CTVWallDlg::OnAnswer(long lTravikId, int nCode, int nFlag)
{
    // The oldest command of that code to that decoder is the one answered.
    auto it = std::find_if(m_vecPending.begin(), m_vecPending.end(),
                           [&](const SPending& p) { return p.lTravikId == lTravikId && p.nCode == nCode; });
    if (it == m_vecPending.end())
        return;
    // Moved out and erased before the call, since a callback could send a new command and so
    // change this vector while the iterator is in use.
    std::function<void(bool)> fn = std::move(it->fnDone);
    m_vecPending.erase(it);
    if (nFlag != 0)
        WriteLog(LOG_ERROR, "CTVWallDlg: the decoder refused command %d, lTravikId=%ld, flag=%d", nCode, lTravikId,
                 nFlag);
    fn(nFlag == 0);
}

// A timer is not cancelled when the answer arrives; its serial is then no longer in the list and
// nothing happens.
void CTVWallDlg::OnAnswerTimeout(int nSerial)
{
    auto it = std::find_if(m_vecPending.begin(), m_vecPending.end(),
                           [&](const SPending& p) { return p.nSerial == nSerial; });
    if (it == m_vecPending.end())
        return;
    std::function<void(bool)> fn = std::move(it->fnDone);
    WriteLog(LOG_ERROR, "CTVWallDlg: no answer to command %d, lTravikId=%ld", it->nCode, it->lTravikId);
    m_vecPending.erase(it);
    fn(false);
}

// Shows a device on the monitor at a screen position. A play command is sent only if that monitor
// has a decoder; otherwise the monitor is just selected and 0 is returned.
int CTVWallDlg::OnDecodeStreaming(QPoint ptScreen, _DEV_INFO* pDevice)
{
    if (!pDevice)
        return -1;
    _TVWALL_MONITOR* m = MonitorAt(mapFromGlobal(ptScreen));
    if (!m)
        return -1;
    Select(*m);
    _DEV_INFO* pDec = Decoder(*m);
    if (m->nStatus != TVWALL_DRAWN && pDec) {
        if (!MayCommand()) {
            update();
            return -1;
        }
        if (pDec->lTravikId < 1) {
            WriteLog(LOG_ERROR, " CTVWallDlg::OnDecodeStreaming() failed, lTravikId=%ld",
                     static_cast<long>(pDec->lTravikId));
            ShowMsg(ResText(1690).arg(QString::fromStdString(pDec->DevName)));
            update();
            return -1;
        }
        if (IsWaiting(m->nIndex)) {
            ShowMsg(ResText(1770).arg(QString::fromStdString(pDec->DevName)));
            update();
            return -1;
        }
        // The stream is added in the name:stream form that ParsePatrolDevName() takes apart; pane
        // 0 asks for the whole screen.
        const std::string strEntry = BuildPlayEntry(pDevice->DevName + ":" + PATROL_MAIN_STREAM, 0);
        if (strEntry.empty()) {
            ShowMsg(ResText(1692));
            update();
            return -1;
        }
        const std::string strBody =
            "<PlayListConfig><SchemeEntry SchemeMode=\"0\" PlayTime=\"30\">" + strEntry + "</SchemeEntry></PlayListConfig>";
        // Passwords are blanked before the text is cut. Cut first, a Password value split at
        // character 4800 would lose its closing quote, miss the pattern and reach the log.
        WriteLog(LOG_TRACE, "CTVWallDlg::OnDecodeStreaming(): play xml: %s",
                 TvWallBlankPasswords(strBody).substr(0, LOG_TEXT_ROOM).c_str());
        const int nIndex = m->nIndex;
        const std::string strDecName = pDec->DevName;
        const std::string strSrcName = pDevice->DevName, strSrcId = pDevice->DevId;
        // Source and status change only in this callback, so a monitor keeps its old state until
        // the decoder accepts. The names are captured as copies because the monitor or the device
        // may be gone by then.
        const int nResult = Command(*m, *pDec, TVWALL_CODE_PLAY, strBody, [=, this](bool bOk) {
            _TVWALL_MONITOR* pMon = MonitorByIndex(nIndex);
            if (!bOk) {
                // The decoder did not take it: the monitor keeps what it showed.
                WriteLog(LOG_ERROR, "CTVWallDlg::OnDecodeStreaming(): %s did not take the play list",
                         strDecName.c_str());
                ShowMsg(ResText(1690).arg(QString::fromStdString(strDecName)));
                update();
                return;
            }
            if (!pMon || pMon->strDecName != strDecName)
                return; // deleted or given another decoder meanwhile
            pMon->strDevName = strSrcName;
            pMon->strDevId = strSrcId;
            pMon->nStatus = TVWALL_DECODING;
            SetTourImage(false, true);
            update();
            SaveTVWall();
        });
        return nResult;
    }
    update();
    SaveTVWall();
    return 0;
}

// Works as a toggle: a touring monitor is stopped, a bound or decoding one is sent its decoder's
// patrol, and the rest are refused with message 921.
int CTVWallDlg::OnPatrol()
{
    _TVWALL_MONITOR* m = SelectedMonitor();
    if (!m)
        return -1;
    _DEV_INFO* pDec = Decoder(*m);
    const bool bStop = m->nStatus == TVWALL_TOURING && pDec;
    if (!bStop && ((m->nStatus != TVWALL_BOUND && m->nStatus != TVWALL_DECODING) || !pDec)) {
        ShowMsg(ResText(921));
        return -1;
    }
    if (!MayCommand())
        return -1;
    if (pDec->lTravikId < 1) {
        WriteLog(LOG_ERROR, " CTVWallDlg::OnPatrol() failed, lTravikId=%ld", static_cast<long>(pDec->lTravikId));
        ShowMsg(ResText(1690).arg(QString::fromStdString(pDec->DevName)));
        return -1;
    }
    if (IsWaiting(m->nIndex)) {
        ShowMsg(ResText(1770).arg(QString::fromStdString(pDec->DevName)));
        return -1;
    }
    std::string strXml;
    if (!bStop) {
        EnsurePatrolListLoaded();
        strXml = BuildPatrolScheme(pDec);
        // A scheme can have points and still no PlayEntry, when their names are empty or match no
        // device. That is refused like a missing patrol.
        if (strXml.empty() || strXml.find("PlayEntry") == std::string::npos) {
            ShowMsg(ResText(920));
            return -1;
        }
        WriteLog(LOG_TRACE, "CTVWallDlg::OnPatrol(): begin patrol xml: %s",
                 TvWallBlankPasswords(strXml).substr(0, LOG_TEXT_ROOM).c_str());
    }
    const int nIndex = m->nIndex;
    const std::string strDecName = pDec->DevName;
    return Command(*m, *pDec, bStop ? TVWALL_CODE_STOP : TVWALL_CODE_PLAY, strXml, [=, this](bool bOk) {
        if (!bOk) {
            ShowMsg(ResText(1690).arg(QString::fromStdString(strDecName)));
            return;
        }
        _TVWALL_MONITOR* pMon = MonitorByIndex(nIndex);
        if (!pMon || pMon->strDecName != strDecName)
            return;
        // A stopped monitor goes back to bound, even if it was decoding a single device before the
        // patrol.
        pMon->nStatus = bStop ? TVWALL_BOUND : TVWALL_TOURING;
        // The button shows the selected monitor's state.
        if (pMon->ptB == m_ptSelB && pMon->ptE == m_ptSelE)
            SetTourImage(!bStop, false);
        SaveTVWall();
        update();
    });
}
