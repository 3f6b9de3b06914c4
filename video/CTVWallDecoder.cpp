// What the TV wall sends to decoders: play lists (5001) and stop (5002).
#include "video/CTVWallDlg.h"

#include "controls/StringTable.h"
#include "devices/CDevTree.h"
#include "devices/CTravikCtrl.h"
#include "foundation/DevInfo.h"
#include "foundation/Log.h"
#include "foundation/XmlFile.h"
#include "video/PatrolInfo.h"

#include <regex>

namespace {

constexpr const char* MSG_TYPE = "SYSTEM_CONTROL_MESSAGE";
constexpr size_t LOG_TEXT_ROOM = 4800; // the logger's 5,120 characters less the line's own words

std::string Attr(const std::string& s)
{
    std::string strOut;
    TvWallEscapeAttr(s, &strOut);
    return strOut;
}

} // namespace

bool TvWallEscapeAttr(const std::string& strValue, std::string* pOut)
{
    std::string strOut;
    for (char c : strValue) {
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

int CTVWallDlg::Send(_DEV_INFO& dec, int nCode, const std::string& strBody)
{
    if (m_fnSend)
        return static_cast<int>(m_fnSend(dec, nCode, strBody));
    CTravikCtrl* pCtrl = dec.pTravikCtrl ? dec.pTravikCtrl : g_pTravikCtrl;
    if (!pCtrl)
        return -1;
    return static_cast<int>(pCtrl->WriteAUXStringEx(dec.lTravikId, MSG_TYPE, nCode, TV_WALL_MSG_FLAG, strBody));
}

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
        if (pDec->lTravikId < 1) {
            WriteLog(LOG_ERROR, " CTVWallDlg::OnDecodeStreaming() failed, lTravikId=%ld",
                     static_cast<long>(pDec->lTravikId));
            ShowMsg(ResText(1690).arg(QString::fromStdString(pDec->DevName)));
            update();
            return -1;
        }
        const std::string strEntry = BuildPlayEntry(pDevice->DevName + ":" + PATROL_MAIN_STREAM, 0);
        if (strEntry.empty()) {
            ShowMsg(ResText(1692));
            update();
            return -1;
        }
        const std::string strBody =
            "<PlayListConfig><SchemeEntry SchemeMode=\"0\" PlayTime=\"30\">" + strEntry + "</SchemeEntry></PlayListConfig>";
        if (Send(*pDec, TVWALL_CODE_PLAY, strBody) != 0) {
            // The decoder did not take it: the monitor keeps what it showed.
            WriteLog(LOG_ERROR, "CTVWallDlg::OnDecodeStreaming(): %s did not take the play list",
                     pDec->DevName.c_str());
            ShowMsg(ResText(1690).arg(QString::fromStdString(pDec->DevName)));
            update();
            return -1;
        }
        WriteLog(LOG_TRACE, "CTVWallDlg::OnDecodeStreaming(): play xml: %s",
                 TvWallBlankPasswords(strBody).substr(0, LOG_TEXT_ROOM).c_str());
        m->strDevName = pDevice->DevName;
        m->strDevId = pDevice->DevId;
        m->nStatus = TVWALL_DECODING;
        SetTourImage(false, true);
    }
    update();
    SaveTVWall();
    return 0;
}

int CTVWallDlg::OnPatrol()
{
    _TVWALL_MONITOR* m = SelectedMonitor();
    if (!m)
        return -1;
    _DEV_INFO* pDec = Decoder(*m);
    if (m->nStatus == TVWALL_TOURING && pDec) {
        if (pDec->lTravikId < 1) {
            WriteLog(LOG_ERROR, " CTVWallDlg::OnPatrol() failed, lTravikId=%ld", static_cast<long>(pDec->lTravikId));
            ShowMsg(ResText(1690).arg(QString::fromStdString(pDec->DevName)));
            return -1;
        }
        if (Send(*pDec, TVWALL_CODE_STOP, "") != 0) {
            ShowMsg(ResText(1690).arg(QString::fromStdString(pDec->DevName)));
            return -1;
        }
        m->nStatus = TVWALL_BOUND;
        SetTourImage(false, false);
    } else {
        if ((m->nStatus != TVWALL_BOUND && m->nStatus != TVWALL_DECODING) || !pDec) {
            ShowMsg(ResText(921));
            return -1;
        }
        if (pDec->lTravikId < 1) {
            WriteLog(LOG_ERROR, " CTVWallDlg::OnPatrol() failed, lTravikId=%ld", static_cast<long>(pDec->lTravikId));
            ShowMsg(ResText(1690).arg(QString::fromStdString(pDec->DevName)));
            return -1;
        }
        EnsurePatrolListLoaded();
        const std::string strXml = BuildPatrolScheme(pDec);
        if (strXml.empty() || strXml.find("PlayEntry") == std::string::npos) {
            ShowMsg(ResText(920));
            return -1;
        }
        if (Send(*pDec, TVWALL_CODE_PLAY, strXml) != 0) {
            ShowMsg(ResText(1690).arg(QString::fromStdString(pDec->DevName)));
            return -1;
        }
        WriteLog(LOG_TRACE, "CTVWallDlg::OnPatrol(): begin patrol xml: %s",
                 TvWallBlankPasswords(strXml).substr(0, LOG_TEXT_ROOM).c_str());
        m->nStatus = TVWALL_TOURING;
        SetTourImage(true, false);
    }
    SaveTVWall();
    update();
    return 0;
}
