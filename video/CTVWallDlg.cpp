/*
 * Runs the canvas page of the TV wall: a grid of cells on which the user draws monitors, binds
 * decoders to them, swaps and deletes them. A monitor's lasting place is its first and last cell
 * number; the pixel corners used for hit tests and selection are worked out again from the cells
 * in SetWallRect(), which takes effect once OnInitDialog() has run. Mouse events pass through
 * OnLButtonDown(), OnMouseMove() and OnLButtonUp(), which share the drawing and moving state. A
 * finished drawing, swap, deletion or binding is written to the settings file by SaveTVWall().
 */
#include "video/CTVWallDlg.h"

#include "compat/ModuleDir.h"
#include "controls/CResMsgDlg.h"
#include "controls/StringTable.h"
#include "foundation/DevInfo.h"
#include "foundation/Log.h"
#include "foundation/XmlFile.h"

#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cstring>
#include <set>

namespace {

constexpr const char* TEMPLATE = "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n"
                                 "<TVWallInfo>\n"
                                 "\t<TVWallX>10</TVWallX>\n"
                                 "\t<TVWallY>10</TVWallY>\n"
                                 "\t<MonitorList>\n"
                                 "\t</MonitorList>\n"
                                 "</TVWallInfo>\n";

constexpr size_t NAME_WIDTH = 256; // DevName, NUL included

// Points on the border are outside, so a click on a grid line hits nothing and two monitors may
// share an edge. With b.x 200 and e.x 300, x may be 201 to 299.
bool StrictlyInside(QPoint pt, QPoint b, QPoint e)
{
    return b.x() < pt.x() && pt.x() < e.x() && b.y() < pt.y() && pt.y() < e.y();
}

// A size outside the limits becomes the default, not the nearest limit.
int ValidSize(int n)
{
    return n >= TVWALL_MIN_SIZE && n <= TVWALL_MAX_SIZE ? n : TVWALL_DEFAULT_SIZE;
}

} // namespace

CTVWallDlg::CTVWallDlg(QWidget* pParent) : QWidget(pParent)
{
    setObjectName(QString::number(IDD));
    // Without tracking, move events come only while a button is held, which is all that drawing
    // needs.
    setMouseTracking(false);
    setFocusPolicy(Qt::ClickFocus);
}

// A size that SetWallRect() got before this point was only remembered. It is applied here, after
// the monitors are loaded, so that their corners are taken from the cells.
void CTVWallDlg::OnInitDialog()
{
    LoadTVWall();
    m_pMsgDlg = new CResMsgDlg(this);
    m_bInit = true;
    if (!m_rcWall.isNull())
        SetWallRect(m_rcWall);
}

// The folder text is used as it comes, so it must end with a separator.
std::string CTVWallDlg::GetTVWallPath()
{
    return GetModuleDir() + "Config/TVWall.xml";
}

_DEV_INFO* CTVWallDlg::FindDeviceByName(const std::string& strName)
{
    for (_DEV_INFO& d : g_lstDevInfo)
        if (d.DevName == strName)
            return &d;
    return nullptr;
}

// The id is compared only when one is stored; otherwise the name alone decides. Null means that no
// decoder is bound or that the bound one is not in the device list.
_DEV_INFO* CTVWallDlg::Decoder(const _TVWALL_MONITOR& m) const
{
    if (m.strDecName.empty())
        return nullptr;
    for (_DEV_INFO& d : g_lstDevInfo)
        if (d.DevName == m.strDecName && (m.strDecId.empty() || d.DevId == m.strDecId))
            return &d;
    return nullptr;
}

_DEV_INFO* CTVWallDlg::Source(const _TVWALL_MONITOR& m) const
{
    if (m.strDevName.empty())
        return nullptr;
    for (_DEV_INFO& d : g_lstDevInfo)
        if (d.DevName == m.strDevName && (m.strDevId.empty() || d.DevId == m.strDevId))
            return &d;
    return nullptr;
}

// ---- the file ----

int CTVWallDlg::LoadTVWall()
{
    const std::string strPath = GetTVWallPath();
    m_lstMonitor.clear();
    TiXmlDocument doc;
    if (!LoadSettingsFile(strPath, TEMPLATE, "LoadTVWall", doc)) {
        // The template was written (or the file cannot be read at all): the
        // wall is the template's, so what is shown and what is saved agree.
        TVWallX = TVWallY = TVWALL_DEFAULT_SIZE;
        return -1;
    }
    const TiXmlElement* pRoot = doc.RootElement();
    if (!pRoot)
        return 0;
    // Starting from the present size means that a file without these elements leaves it as it is.
    int nX = TVWallX, nY = TVWallY;
    for (const TiXmlElement* p = pRoot->FirstChildElement(); p; p = p->NextSiblingElement()) {
        const char* pszName = p->Value();
        if (std::strcmp(pszName, "TVWallX") == 0) {
            nX = TextToInt(GetNodeText(p));
        } else if (std::strcmp(pszName, "TVWallY") == 0) {
            nY = TextToInt(GetNodeText(p));
        } else if (std::strcmp(pszName, "MonitorList") == 0) {
            for (const TiXmlElement* pMon = p->FirstChildElement("Monitor"); pMon;
                 pMon = pMon->NextSiblingElement("Monitor")) {
                _TVWALL_MONITOR m;
                for (const TiXmlElement* q = pMon->FirstChildElement(); q; q = q->NextSiblingElement()) {
                    const std::string strName = q->Value();
                    const std::string strText = GetNodeText(q);
                    const int n = TextToInt(strText);
                    if (strName == "nIndex")
                        m.nIndex = n;
                    else if (strName == "nBegin")
                        m.nBegin = n;
                    else if (strName == "nEnd")
                        m.nEnd = n;
                    else if (strName == "ptBx")
                        m.ptB.setX(n);
                    else if (strName == "ptBy")
                        m.ptB.setY(n);
                    else if (strName == "ptEx")
                        m.ptE.setX(n);
                    else if (strName == "ptEy")
                        m.ptE.setY(n);
                    else if (strName == "Status")
                        m.nStatus = n;
                    else if (strName == "DevName" || strName == "DecName") {
                        // The file keeps names only, so the id comes from the present device list.
                        // A name that is not in the list is dropped, and DropBadMonitors() then
                        // sets a monitor without a decoder back to drawn.
                        const _DEV_INFO* pDev = strText.empty() ? nullptr : FindDeviceByName(strText);
                        std::string& rName = strName == "DevName" ? m.strDevName : m.strDecName;
                        std::string& rId = strName == "DevName" ? m.strDevId : m.strDecId;
                        rName = pDev ? pDev->DevName : std::string();
                        rId = pDev ? pDev->DevId : std::string();
                    }
                }
                m_lstMonitor.push_back(std::move(m));
            }
        }
    }
    if (ValidSize(nX) != nX || ValidSize(nY) != nY)
        WriteLog(LOG_ALWAYS, "LoadTVWall: wall size %d x %d out of range, %d x %d used", nX, nY, ValidSize(nX),
                 ValidSize(nY));
    TVWallX = ValidSize(nX);
    TVWallY = ValidSize(nY);
    DropBadMonitors();
    return 0;
}

// Monitors a hand-edited file may hold that the grid cannot place, two
// bindings of one decoder, statuses without a decoder and repeated numbers
// are mended here, once, so the rest of the canvas can trust the list.
void CTVWallDlg::DropBadMonitors()
{
    const int nCells = TVWallX * TVWallY;
    std::set<std::string> setDecoders;
    std::set<int> setIndex;
    int nNext = 0;
    // Starts above the highest number in use, so a renumbered monitor cannot clash with a later
    // one: numbers 0, 1, 1 become 0, 1, 2.
    for (const _TVWALL_MONITOR& m : m_lstMonitor)
        nNext = std::max(nNext, m.nIndex + 1);
    for (auto it = m_lstMonitor.begin(); it != m_lstMonitor.end();) {
        _TVWALL_MONITOR& m = *it;
        // Cells are numbered down the columns: n / TVWallX is the column, n % TVWallX the row. The
        // last cell may be neither left of nor above the first. With TVWallX 10, 23 to 41 runs
        // from column 2, row 3 to column 4, row 1 and is dropped.
        const bool bCells = m.nBegin >= 0 && m.nEnd >= 0 && m.nBegin < nCells && m.nEnd < nCells &&
                            m.nBegin / TVWallX <= m.nEnd / TVWallX && m.nBegin % TVWallX <= m.nEnd % TVWallX;
        bool bOverlap = false;
        if (bCells) {
            // Compared only with the monitors before it, which have already been accepted; of two
            // that overlap, the earlier one stays.
            for (auto jt = m_lstMonitor.begin(); jt != it && !bOverlap; ++jt) {
                const int c1 = m.nBegin / TVWallX, r1 = m.nBegin % TVWallX, c2 = m.nEnd / TVWallX, r2 = m.nEnd % TVWallX;
                const int d1 = jt->nBegin / TVWallX, s1 = jt->nBegin % TVWallX, d2 = jt->nEnd / TVWallX,
                          s2 = jt->nEnd % TVWallX;
                // Both end cells are covered, hence the <=. With TVWallX 10, cells 0 to 11 and 11
                // to 22 share column 1, row 1, so the second is dropped.
                bOverlap = c1 <= d2 && d1 <= c2 && r1 <= s2 && s1 <= r2;
            }
        }
        if (!bCells || bOverlap) {
            WriteLog(LOG_ALWAYS, "LoadTVWall: monitor %d (cells %d..%d) does not fit the wall, dropped", m.nIndex,
                     m.nBegin, m.nEnd);
            it = m_lstMonitor.erase(it);
            continue;
        }
        // A decoder belongs to one monitor, and a later one that names it loses it. This comes
        // before the next test so that the loser is also reset to drawn.
        if (!m.strDecName.empty() && !setDecoders.insert(m.strDecName).second)
            m.strDecName.clear(), m.strDecId.clear();
        if (m.strDecName.empty())
            m.nStatus = TVWALL_DRAWN, m.strDevName.clear(), m.strDevId.clear();
        else if (m.nStatus < TVWALL_BOUND || m.nStatus > TVWALL_TOURING)
            m.nStatus = TVWALL_BOUND;
        if (!setIndex.insert(m.nIndex).second)
            m.nIndex = nNext++, setIndex.insert(m.nIndex);
        ++it;
    }
}

// Edits the loaded file instead of building a new one, so elements the wall does not handle are
// kept. Returns -1 if the file cannot be loaded or written.
int CTVWallDlg::SaveTVWall()
{
    const std::string strPath = GetTVWallPath();
    TiXmlDocument doc;
    if (!LoadSettingsFileForSave(strPath, TEMPLATE, "SaveTVWall", doc))
        return -1;
    TiXmlElement* pRoot = doc.RootElement();
    if (!pRoot) {
        pRoot = new TiXmlElement("TVWallInfo");
        doc.LinkEndChild(pRoot);
    }
    // Asks for the first match again each time, because RemoveChild() deletes the node p points
    // to.
    while (TiXmlElement* p = pRoot->FirstChildElement("MonitorList"))
        pRoot->RemoveChild(p);
    for (const char* pszName : {"TVWallX", "TVWallY"}) {
        const int nValue = std::strcmp(pszName, "TVWallX") == 0 ? TVWallX : TVWallY;
        TiXmlElement* p = pRoot->FirstChildElement(pszName);
        if (!p) {
            AddIntElement(pRoot, pszName, nValue);
            continue;
        }
        // LoadTVWall() lets the last element of a name win, so repeats get the value too. Clear()
        // takes the old text out; without it the new text would be added behind it.
        for (; p; p = p->NextSiblingElement(pszName)) {
            p->Clear();
            p->LinkEndChild(new TiXmlText(std::to_string(nValue)));
        }
    }
    if (!m_lstMonitor.empty()) {
        auto* pList = new TiXmlElement("MonitorList");
        for (const _TVWALL_MONITOR& m : m_lstMonitor) {
            auto* pMon = new TiXmlElement("Monitor");
            AddIntElement(pMon, "nIndex", m.nIndex);
            AddIntElement(pMon, "nBegin", m.nBegin);
            AddIntElement(pMon, "nEnd", m.nEnd);
            AddIntElement(pMon, "ptBx", m.ptB.x());
            AddIntElement(pMon, "ptBy", m.ptB.y());
            AddIntElement(pMon, "ptEx", m.ptE.x());
            AddIntElement(pMon, "ptEy", m.ptE.y());
            AddIntElement(pMon, "Status", m.nStatus);
            AddTextElement(pMon, "DevName", m.strDevName);
            AddTextElement(pMon, "DecName", m.strDecName);
            pList->LinkEndChild(pMon);
        }
        pRoot->LinkEndChild(pList);
    }
    std::string strError;
    if (!SaveXmlFile(strPath, doc, &strError)) {
        WriteLog(LOG_ALWAYS, "Failed to save file, %s: %s", strPath.c_str(), strError.c_str());
        return -1;
    }
    return 0;
}

// ---- the grid ----

void CTVWallDlg::BuildCells(int nWidth, int nHeight)
{
    m_lstCells.clear();
    // TVWallY is the number of columns and TVWallX the number of rows; neither may be 0. The
    // remainder is lost: at width 1005 with 10 columns a cell is 100 wide and the last 5 pixels
    // belong to no cell.
    const int cw = nWidth / TVWallY;
    const int ch = nHeight / TVWallX;
    int nIndex = 0;
    // The row runs fastest, so nIndex is c * TVWallX + r and equals the position in m_lstCells,
    // which callers of CellAt() use as a subscript. With 10 rows and cells of 100 by 50, cell 23
    // spans (200, 150) to (300, 200).
    for (int c = 0; c < TVWallY; ++c)
        for (int r = 0; r < TVWallX; ++r) {
            _TVWALL_MONITOR cell;
            cell.nIndex = nIndex++;
            cell.ptB = QPoint(c * cw, r * ch);
            cell.ptE = QPoint((c + 1) * cw, (r + 1) * ch);
            m_lstCells.push_back(cell);
        }
}

void CTVWallDlg::SetWallRect(const QRect& rc)
{
    m_rcWall = rc;
    if (!m_bInit)
        return;
    BuildCells(rc.width(), rc.height());
    RecalcMonitorRects();
    update();
}

void CTVWallDlg::RecalcMonitorRects()
{
    const int nCells = static_cast<int>(m_lstCells.size());
    for (_TVWALL_MONITOR& m : m_lstMonitor) {
        if (m.nBegin < 0 || m.nEnd < 0 || m.nBegin >= nCells || m.nEnd >= nCells)
            continue;
        m.ptB = m_lstCells[static_cast<size_t>(m.nBegin)].ptB;
        m.ptE = m_lstCells[static_cast<size_t>(m.nEnd)].ptE;
        // SelectedMonitor() finds the selection by its corners, so these must follow the monitor;
        // the number tells which one it is.
        if (m.nIndex == m_nSelIndex)
            m_ptSelB = m.ptB, m_ptSelE = m.ptE;
    }
}

int CTVWallDlg::CellAt(QPoint pt) const
{
    for (const _TVWALL_MONITOR& c : m_lstCells)
        if (StrictlyInside(pt, c.ptB, c.ptE))
            return c.nIndex;
    return -1;
}

_TVWALL_MONITOR* CTVWallDlg::MonitorAt(QPoint pt)
{
    for (_TVWALL_MONITOR& m : m_lstMonitor)
        if (StrictlyInside(pt, m.ptB, m.ptE))
            return &m;
    return nullptr;
}

_TVWALL_MONITOR* CTVWallDlg::SelectedMonitor()
{
    // Two corners at (0, 0) stand for no selection. A monitor at the top left also begins there,
    // but its end differs.
    if (m_ptSelB == QPoint() && m_ptSelE == QPoint())
        return nullptr;
    for (_TVWALL_MONITOR& m : m_lstMonitor)
        if (m.ptB == m_ptSelB && m.ptE == m_ptSelE)
            return &m;
    return nullptr;
}

bool CTVWallDlg::IsRangeFree(QPoint a, QPoint b) const
{
    for (const _TVWALL_MONITOR& m : m_lstMonitor) {
        const QPoint L(m.ptB), R(m.ptE);
        for (QPoint pt : {a, QPoint(b.x(), a.y()), b, QPoint(a.x(), b.y())})
            if (StrictlyInside(pt, L, R))
                return false;
        // The test is needed both ways: a range from (0, 0) to (300, 300) has no corner inside a
        // monitor from (100, 100) to (200, 200), but the monitor's corners lie inside the range.
        for (QPoint pt : {L, QPoint(R.x(), L.y()), R, QPoint(L.x(), R.y())})
            if (StrictlyInside(pt, a, b))
                return false;
    }
    return true;
}

// One above the highest number, or 0 for an empty list. Deleting the highest frees its number:
// once 2 is removed from 0, 1, 2, the next is 2 again, so a number alone does not prove that it is
// the same monitor.
int CTVWallDlg::NextIndex() const
{
    int n = 0;
    for (const _TVWALL_MONITOR& m : m_lstMonitor)
        n = std::max(n, m.nIndex + 1);
    return n;
}

void CTVWallDlg::Select(const _TVWALL_MONITOR& m)
{
    m_ptSelB = m.ptB;
    m_ptSelE = m.ptE;
    m_nSelIndex = m.nIndex;
}

// With bMainOnly set, m_fnOnExtScreen is not asked and the second argument is false. Both
// callbacks may be unset.
void CTVWallDlg::SetTourImage(bool bTouring, bool bMainOnly)
{
    const bool bOwn = !bMainOnly && m_fnOnExtScreen && m_fnOnExtScreen();
    if (m_fnTourImage)
        m_fnTourImage(bTouring, bOwn);
}

void CTVWallDlg::ShowMsg(const QString& str)
{
    m_strLastMessage = str;
    if (m_pMsgDlg)
        m_pMsgDlg->ShowMessage(str, CResMsgDlg::MSG_NOTICE);
}

// The caller sets TVWallX and TVWallY first. The monitors are cleared because their cell numbers
// depend on TVWallX: cell 23 is column 2, row 3 with ten rows, but column 2, row 7 with eight.
void CTVWallDlg::ApplyWallSize()
{
    TVWallX = ValidSize(TVWallX);
    TVWallY = ValidSize(TVWallY);
    m_lstMonitor.clear();
    m_lstCells.clear();
    m_ptSelB = m_ptSelE = QPoint();
    m_nSelIndex = -1;
    BuildCells(width(), height());
    SetTourImage(false, true);
    SaveTVWall();
    update();
}

void CTVWallDlg::OnLButtonDown(QPoint pt)
{
    if (_TVWALL_MONITOR* m = MonitorAt(pt)) {
        Select(*m);
        SetTourImage(m->nStatus == TVWALL_TOURING, false);
        m_bMoving = true;
        m_nMovingIndex = m->nIndex;
        setCursor(Qt::SizeAllCursor);
        update();
        return;
    }
    setCursor(Qt::SizeAllCursor);
    const int nCell = CellAt(pt);
    if (nCell >= 0) {
        // Anchor and end start as the same point, so a press and release without a move draws
        // nothing. m_nEndCell counts only once OnMouseMove() has moved the end.
        m_ptAnchor = m_ptEnd = m_lstCells[static_cast<size_t>(nCell)].ptB;
        m_nBeginCell = nCell;
        m_nEndCell = 0;
        m_bDrawing = true;
    } else {
        m_bDrawing = false;
    }
}

void CTVWallDlg::OnMouseMove(QPoint pt)
{
    if (!m_bDrawing)
        return;
    if (MonitorAt(pt)) {
        m_bDrawing = false;
        update();
        return;
    }
    const int nCell = CellAt(pt);
    if (nCell >= 0) {
        // The end is the far corner of the cell under the mouse, so that whole cell belongs to the
        // range. With cells of 100 by 50, cell 23 to cell 34 gives (200, 150) to (400, 250), two
        // columns by two rows. On a grid line the last end stays.
        m_ptEnd = m_lstCells[static_cast<size_t>(nCell)].ptE;
        m_nEndCell = nCell;
    }
    // A range that goes left or up of its first cell is no monitor. One
    // that is still of zero size (the mouse on a grid line before it left
    // the first cell, or in the column or row right before it) goes on; the
    // release refuses it if it stays so.
    if (m_ptEnd.x() - m_ptAnchor.x() < 0 || m_ptEnd.y() - m_ptAnchor.y() < 0) {
        m_bDrawing = false;
        update();
        return;
    }
    if (m_ptEnd.x() > m_ptAnchor.x() && m_ptEnd.y() > m_ptAnchor.y() && !IsRangeFree(m_ptAnchor, m_ptEnd))
        m_bDrawing = false;
    update();
}

void CTVWallDlg::OnLButtonUp(QPoint pt)
{
    unsetCursor();
    if (m_bMoving) {
        m_bMoving = false;
        _TVWALL_MONITOR* pMoving = nullptr;
        for (_TVWALL_MONITOR& m : m_lstMonitor)
            if (m.nIndex == m_nMovingIndex)
                pMoving = &m;
        _TVWALL_MONITOR* pTarget = MonitorAt(pt);
        m_nMovingIndex = -1;
        // Only the places are swapped: number, decoder and status stay with each monitor, which
        // takes on the other's size. A drop on itself or on free space changes nothing.
        if (pMoving && pTarget && pTarget->nBegin != pMoving->nBegin && pTarget->nEnd != pMoving->nEnd) {
            std::swap(pMoving->nBegin, pTarget->nBegin);
            std::swap(pMoving->nEnd, pTarget->nEnd);
            std::swap(pMoving->ptB, pTarget->ptB);
            std::swap(pMoving->ptE, pTarget->ptE);
            Select(*pMoving);
            SaveTVWall();
            update();
        }
        return;
    }
    FinishDraw();
}

void CTVWallDlg::EndDrawMonitor()
{
    unsetCursor();
    FinishDraw();
}

void CTVWallDlg::FinishDraw()
{
    if (!m_bDrawing)
        return;
    m_bDrawing = false;
    // The same tests as during the drag, on the final range. A refused range needs only the
    // repaint below, which takes its preview off the canvas.
    if (m_nEndCell >= 0 && m_ptEnd.x() > m_ptAnchor.x() && m_ptEnd.y() > m_ptAnchor.y() &&
        IsRangeFree(m_ptAnchor, m_ptEnd)) {
        _TVWALL_MONITOR m;
        m.nIndex = NextIndex();
        m.nBegin = m_nBeginCell;
        m.nEnd = m_nEndCell;
        m.nStatus = TVWALL_DRAWN;
        m.ptB = m_ptAnchor;
        m.ptE = m_ptEnd;
        m_lstMonitor.push_back(m);
        update();
        SaveTVWall();
        return;
    }
    update();
}

void CTVWallDlg::DeleteMonitorAt(QPoint pt)
{
    const int nCells = static_cast<int>(m_lstCells.size());
    for (auto it = m_lstMonitor.begin(); it != m_lstMonitor.end(); ++it) {
        if (it->nBegin >= nCells || it->nEnd >= nCells)
            continue;
        const QPoint b = m_lstCells[static_cast<size_t>(it->nBegin)].ptB;
        const QPoint e = m_lstCells[static_cast<size_t>(it->nEnd)].ptE;
        if (!StrictlyInside(pt, b, e))
            continue;
        // A decoder that shows video would go on showing it with no monitor
        // left to stop it from: ask, then stop it.
        _DEV_INFO* pDec = Decoder(*it);
        if (pDec && (it->nStatus == TVWALL_DECODING || it->nStatus == TVWALL_TOURING)) {
            const QString strAsk = ResText(1691);
            const bool bYes = m_fnAsk ? m_fnAsk(strAsk)
                                      : QMessageBox::question(this, windowTitle(), strAsk) == QMessageBox::Yes;
            if (!bYes || !MayCommand())
                return;
            const std::string strDecName = pDec->DevName;
            // The monitor is removed at once, without waiting for the answer and even if the stop
            // fails. The callback may run when it no longer exists, so it holds just the name for
            // its message.
            Command(*it, *pDec, TVWALL_CODE_STOP, "", [this, strDecName](bool bOk) {
                if (!bOk)
                    ShowMsg(ResText(1690).arg(QString::fromStdString(strDecName)));
            });
        }
        if (b == m_ptSelB && e == m_ptSelE)
            m_ptSelB = m_ptSelE = QPoint(), m_nSelIndex = -1;
        m_lstMonitor.erase(it);
        SetTourImage(false, true);
        update();
        SaveTVWall();
        return;
    }
}

// Returns 1 if a monitor holds this decoder, otherwise 0. With bUnbind set it also frees that
// monitor but does not save; AssignDecoder() does so afterwards.
int CTVWallDlg::FindDecoderMonitor(const _DEV_INFO& dev, int bUnbind)
{
    for (_TVWALL_MONITOR& m : m_lstMonitor) {
        if (m.strDecName.empty() || m.strDecName != dev.DevName)
            continue;
        if (bUnbind) {
            m.nStatus = TVWALL_DRAWN;
            m.strDecName.clear(), m.strDecId.clear();
            m.strDevName.clear(), m.strDevId.clear();
            update();
        }
        return 1;
    }
    return 0;
}

// Clears the source alone: the status stays, and there is no repaint or save here.
void CTVWallDlg::RemoveSourceDevice(const std::string& strDevId)
{
    for (_TVWALL_MONITOR& m : m_lstMonitor)
        if (!m.strDevName.empty() && m.strDevId == strDevId)
            m.strDevName.clear(), m.strDevId.clear();
}

// Id and name must both match. Losing the source leaves the status as it is, while losing the
// decoder also drops the source and puts the monitor back to drawn. The file is written only if
// something changed.
void CTVWallDlg::ForgetDevice(const std::string& strDevId, const std::string& strDevName)
{
    bool bChanged = false;
    for (_TVWALL_MONITOR& m : m_lstMonitor) {
        if (!m.strDevName.empty() && m.strDevId == strDevId && m.strDevName == strDevName)
            m.strDevName.clear(), m.strDevId.clear(), bChanged = true;
        if (!m.strDecName.empty() && m.strDecId == strDevId && m.strDecName == strDevName) {
            m.strDecName.clear(), m.strDecId.clear(), m.strDevName.clear(), m.strDevId.clear();
            m.nStatus = TVWALL_DRAWN;
            bChanged = true;
        }
    }
    if (bChanged) {
        update();
        SaveTVWall();
    }
}

int CTVWallDlg::AssignDecoder(QPoint ptScreen, _DEV_INFO* pDecoder)
{
    if (!pDecoder)
        return -1;
    const QPoint pt = mapFromGlobal(ptScreen);
    _TVWALL_MONITOR* pTarget = MonitorAt(pt);
    if (!pTarget || !MayCommand())
        return -1;
    // Frees the decoder wherever it was bound, which may be the target itself; assigning the same
    // decoder again therefore also ends as bound without a source. No entry is removed, so pTarget
    // stays valid.
    FindDecoderMonitor(*pDecoder, 1);
    Select(*pTarget);
    // A monitor given another decoder no longer shows what the old one did.
    if (pTarget->strDecName != pDecoder->DevName)
        pTarget->strDevName.clear(), pTarget->strDevId.clear();
    pTarget->nStatus = TVWALL_BOUND;
    pTarget->strDecName = pDecoder->DevName;
    pTarget->strDecId = pDecoder->DevId;
    SetTourImage(false, true);
    update();
    SaveTVWall();
    return 0;
}

// ---- painting and mouse ----

void CTVWallDlg::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    const int W = width(), H = height();
    // Must be the same divisions as in BuildCells(), or the lines would not meet the cells.
    const int ch = H / TVWallX, cw = W / TVWallY;
    p.setPen(QPen(Qt::black, 1));
    for (int i = 0; i <= TVWallX; ++i)
        p.drawLine(0, i * ch, W - 1, i * ch);
    for (int j = 0; j <= TVWallY; ++j)
        p.drawLine(j * cw, 0, j * cw, H - 1);
    if (m_ptSelB != m_ptSelE) {
        p.setPen(QPen(QColor(255, 0, 0), 2));
        p.setBrush(Qt::NoBrush);
        // The second corner of a QRect is inclusive, so one pixel comes off. The monitors painted
        // later start one pixel further in and leave part of this frame visible.
        p.drawRect(QRect(m_ptSelB, m_ptSelE - QPoint(1, 1)));
    }
    // Bound is black, decoding and touring are yellow; a monitor that is only drawn, and the range
    // still being drawn, are white and have no text.
    auto drawMonitor = [&](QPoint b, QPoint e, int nStatus, const _DEV_INFO* pDec, const _DEV_INFO* pSrc) {
        QColor fill = Qt::white;
        if (nStatus == TVWALL_BOUND)
            fill = Qt::black;
        else if (nStatus == TVWALL_DECODING || nStatus == TVWALL_TOURING)
            fill = QColor(255, 255, 0);
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(fill);
        p.drawRect(QRect(b + QPoint(1, 1), e - QPoint(2, 2)));
        QString strText;
        const QString strDec = pDec ? QString::fromStdString(pDec->DevName) : QString();
        if (nStatus == TVWALL_BOUND && pDec)
            strText = ResText(958) + strDec;
        else if (nStatus == TVWALL_DECODING)
            strText = ResText(958) + strDec + "\n" + ResText(959) +
                      (pSrc ? QString::fromStdString(pSrc->DevName) : QString());
        else if (nStatus == TVWALL_TOURING)
            strText = ResText(958) + strDec + "\n" + ResText(964);
        if (!strText.isEmpty()) {
            p.setPen(QColor(255, 0, 0));
            p.drawText(QRect(b + QPoint(3, 3), e - QPoint(3, 3)), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
                       strText);
        }
    };
    const int nCells = static_cast<int>(m_lstCells.size());
    for (const _TVWALL_MONITOR& m : m_lstMonitor) {
        // Keeps the subscripts below in range. Before the cells are built the count is 0 and no
        // monitor is painted.
        if (m.nBegin < 0 || m.nEnd < 0 || m.nBegin >= nCells || m.nEnd >= nCells)
            continue;
        drawMonitor(m_lstCells[static_cast<size_t>(m.nBegin)].ptB, m_lstCells[static_cast<size_t>(m.nEnd)].ptE,
                    m.nStatus, Decoder(m), Source(m));
    }
    if (m_bDrawing && m_ptEnd.x() > m_ptAnchor.x() && m_ptEnd.y() > m_ptAnchor.y())
        drawMonitor(m_ptAnchor, m_ptEnd, TVWALL_RANGE, nullptr, nullptr);
}

void CTVWallDlg::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        OnLButtonDown(e->position().toPoint());
    else if (e->button() == Qt::RightButton)
        DeleteMonitorAt(e->position().toPoint());
}

void CTVWallDlg::mouseMoveEvent(QMouseEvent* e)
{
    OnMouseMove(e->position().toPoint());
}

void CTVWallDlg::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        OnLButtonUp(e->position().toPoint());
}

void CTVWallDlg::keyPressEvent(QKeyEvent* e)
{
    // Escape and Enter would close a dialog; the canvas is a page.
    if (e->key() == Qt::Key_Escape || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter ||
        (e->key() == Qt::Key_F4 && (e->modifiers() & Qt::AltModifier))) {
        // Accepting the event keeps Qt from passing the key on to the parent widget.
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
}
