/*
 * Draws one map picture at a time with its sub-maps and devices as icons, and turns mouse and menu
 * input into view changes or record edits. Records live in m_store; those drawn and hit are picked
 * by comparing their map names with m_strCurMap, which is empty while no map is shown. An edit
 * copies the lists, changes the store and goes through SaveOrUndo, which puts the copies back if
 * the files cannot be written. Item positions are canvas pixels, while m_rcView places the picture
 * alone, so zoom and pan move the picture under icons that stay put. A right click stores the
 * selected device, the property text and the click point, which the menu commands use later.
 */
#include "alarms/CMapDlg.h"

#include "alarms/CMapManagerDlg.h"
#include "compat/ModuleDir.h"
#include "controls/CResMsgDlg.h"
#include "controls/StringTable.h"
#include "controls/SystemMessageBox.h"
#include "devices/tree/CDeviceListDlg.h"
#include "foundation/DevInfo.h"
#include "foundation/Log.h"

#include <QAction>
#include <algorithm>
#include <QFileInfo>
#include <QImageReader>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

namespace {

// The folder and the name are joined as they are, so strMapDir must end with a separator. If
// neither file loads, the result is a null image; paintEvent then draws no icon and IconRect uses
// a fixed size.
QImage LoadIcon(const std::string& strMapDir, const char* pszName)
{
    // The MapData folder's own icon first, else the one shipped in Images.
    QImage img(QString::fromStdString(strMapDir + pszName));
    if (img.isNull())
        img = QImage(QString::fromStdString(GetModuleDir() + "Images/" + pszName));
    return img;
}

// All four texts go into one arg() call, which fills the places in a single pass. With chained
// calls, a path that itself contains "%1" would be taken for a place to fill.
QString PropertyLine(unsigned nA, const std::string& a, unsigned nB, const std::string& b)
{
    return QStringLiteral("%1:%2\n%3:%4")
        .arg(ResText(nA), QString::fromStdString(a), ResText(nB), QString::fromStdString(b));
}

// The canvas's cursor of a mouse mode (set on the canvas only).
Qt::CursorShape ModeCursor(int nMode)
{
    switch (nMode) {
    case CMapDlg::MODE_ZOOM_IN: return Qt::CrossCursor;
    case CMapDlg::MODE_ZOOM_OUT: return Qt::SizeAllCursor;
    case CMapDlg::MODE_PAN: return Qt::OpenHandCursor;
    default: return Qt::ArrowCursor;
    }
}

} // namespace

CMapDlg::CMapDlg(QWidget* pParent, std::string strMapDir)
    : QWidget(pParent), m_store(strMapDir.empty() ? GetModuleDir() + "MapData/" : std::move(strMapDir))
{
    setObjectName(QString::number(IDD));
    // Without tracking, Qt reports moves only while a button is held, and OnMouseMove could not
    // show the hand cursor over an item.
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    m_pMsgDlg = new CResMsgDlg(this);
    m_pAddMapDlg = new CAddMapDlg(this);
    m_pVideoDlg = new CMapVideodlg(this);
    // The icons are looked up in the store's folder, which the initializer list has settled by
    // now. An empty strMapDir means MapData under the module folder.
    m_imgPoint = LoadIcon(m_store.Dir(), "Point.png");
    m_imgCamera = LoadIcon(m_store.Dir(), "camera.png");
    m_imgCameraAlarm = LoadIcon(m_store.Dir(), "camera_alarm.png");
    // The yes/no question is held as a replaceable function; Ask takes an empty one as a yes.
    m_fnAsk = [this](const QString& s) { return AskSystemYesNo(this, s); };
    LoadMapData();
    RestoreNormalCursor();
}

CMapDlg::~CMapDlg()
{
    // The menu is built on the first right click, so it may still be null here. It is also a child
    // of this widget; deleting it first takes it off the child list, so Qt does not delete it
    // again.
    delete m_pMenu;
}

// ---- records and files ----------------------------------------------------------------

void CMapDlg::LoadMapData()
{
    m_store.Load();
}

bool CMapDlg::SaveMapData()
{
    std::string strError;
    if (m_store.Save(&strError))
        return true;
    // The failure is both logged and shown here, so callers need only act on the false result.
    WriteLog(LOG_ERROR, "CMapDlg: the map files could not be written: %s", strError.c_str());
    m_pMsgDlg->ShowMessage(ResText(1720).arg(QString::fromStdString(strError)), CResMsgDlg::MSG_NOTICE);
    return false;
}

// lstMap and lstDev are the lists as they were before the caller's change. A false result means
// the change is undone, and the caller must leave the view and the trees as they are.
bool CMapDlg::SaveOrUndo(const std::vector<_MAP_INFO>& lstMap, const std::vector<_MAP_DEV_INFO>& lstDev)
{
    if (SaveMapData())
        return true;
    // What the files hold stays what the program shows.
    m_store.m_lstMap = lstMap;
    // A caller that changed only the devices passes m_lstMap itself, which makes the assignment
    // above a harmless self-assignment. The old lists are then saved again in case the failed
    // attempt had already written part of the new ones. A second error is dropped because the user
    // has just been told.
    m_store.m_lstDev = lstDev;
    std::string strIgnored;
    m_store.Save(&strIgnored);
    return false;
}

bool CMapDlg::Ask(unsigned nStringId)
{
    return m_fnAsk ? m_fnAsk(ResText(nStringId)) : true;
}

CMapDlg::EAddMap CMapDlg::AddMap(const std::string& strName, const std::string& strPicture)
{
    // Records refer to maps by name, in szParentName and in the devices' szMapName, so a second
    // map of the same name would make those links ambiguous.
    if (m_store.FindMap(strName)) {
        m_pMsgDlg->ShowMessage(ResText(1005), CResMsgDlg::MSG_NOTICE);
        return EAddMap::NameUsed;
    }
    const auto lstMap = m_store.m_lstMap;
    const auto lstDev = m_store.m_lstDev;
    _MAP_INFO m;
    // The level tells a top map from a sub-map and no more: a sub-map of a sub-map also gets 1.
    // The real nesting is in szParentName.
    m.nLevel = m_bSubMap ? 1 : 0;
    m.szMapName = strName;
    m.szPicPath = strPicture;
    if (m_bSubMap) {
        m.szParentName = m_strCurMap;
        // The new sub-map's icon goes where the menu was opened. That point was kept in screen
        // coordinates and is turned into canvas pixels here.
        const QPoint pt = mapFromGlobal(m_ptRightClick);
        m.nX = pt.x();
        m.nY = pt.y();
    }
    m_store.m_lstMap.push_back(m);
    if (!SaveOrUndo(lstMap, lstDev))
        return EAddMap::SaveFailed;
    // The panel that serves the page gets the new item in place; any other
    // panel showing the map list is built again.
    CDeviceListDlg* pServing = ServingPanel();
    // The trees are touched only after a successful save, so a failed one leaves no item without a
    // record.
    if (pServing)
        pServing->AddMapItem(strName, m.szParentName);
    for (CDeviceListDlg* p : CDeviceListDlg::AllPanels()) {
        if (p == pServing || p->TreeMode() != CDeviceListDlg::MODE_MAPLIST)
            continue;
        p->ShowMapList();
        p->SelectMapItem(strName);
    }
    ShowMap(strName);
    return EAddMap::Added;
}

// Drops a device on the shown map at a screen point. A device has one place at most: if it already
// has a record, the user is asked and that record is moved, also from another map.
void CMapDlg::PlaceDevice(QPoint ptScreen, const _DEV_INFO* pDev)
{
    if (!pDev)
        return;
    const QPoint pt = mapFromGlobal(ptScreen);
    // The copies must be taken before FindDevice, because the found record is changed in place
    // through its pointer.
    const auto lstMap = m_store.m_lstMap;
    const auto lstDev = m_store.m_lstDev;
    if (_MAP_DEV_INFO* p = m_store.FindDevice(pDev->DevName)) {
        if (!Ask(1006))
            return;
        p->nX = pt.x();
        p->nY = pt.y();
        p->szMapName = m_strCurMap;
    } else {
        _MAP_DEV_INFO d;
        d.szMapName = m_strCurMap;
        d.szDevName = pDev->DevName;
        d.nX = pt.x();
        d.nY = pt.y();
        m_store.m_lstDev.push_back(d);
    }
    SaveOrUndo(lstMap, lstDev);
    update();
}

void CMapDlg::RemoveDevice(const std::string& strDevName)
{
    const auto lstDev = m_store.m_lstDev;
    // When the store reports that nothing was erased, the files are not written again.
    if (!m_store.EraseDevice(strDevName))
        return;
    SaveOrUndo(m_store.m_lstMap, lstDev);
    update();
}

void CMapDlg::RenameDevice(const std::string& strOld, const std::string& strNew)
{
    const auto lstDev = m_store.m_lstDev;
    if (!m_store.RenameDevice(strOld, strNew))
        return;
    SaveOrUndo(m_store.m_lstMap, lstDev);
    update();
}

void CMapDlg::OnDeleteDevice()
{
    // The device is the one under the last right click; OnRButtonDown clears the name on each
    // click, so a click beside the icons leaves nothing to delete.
    if (m_strSelDev.empty())
        return;
    const auto lstDev = m_store.m_lstDev;
    if (!m_store.EraseDevice(m_strSelDev))
        return;
    m_strSelDev.clear();
    SaveOrUndo(m_store.m_lstMap, lstDev);
    update();
}

void CMapDlg::OnDeleteMap()
{
    if (m_strCurMap.empty())
        return;
    const auto lstMap = m_store.m_lstMap;
    const auto lstDev = m_store.m_lstDev;
    bool bHasDevices = false;
    for (const _MAP_DEV_INFO& d : m_store.m_lstDev)
        bHasDevices = bHasDevices || d.szMapName == m_strCurMap;
    if (bHasDevices && !Ask(1007))
        return;
    const _MAP_INFO* pMap = m_store.FindMap(m_strCurMap);
    // The parent's name is copied now because pMap points into the list that EraseMapTree is about
    // to change.
    const std::string strParent = pMap ? pMap->szParentName : std::string();
    // The devices of the sub-maps go with them: no record is left that no
    // map shows.
    m_store.EraseMapTree(m_strCurMap);
    if (!SaveOrUndo(lstMap, lstDev))
        return;
    // The erased map's name and picture are dropped before the trees are rebuilt. For a top map
    // there is no parent to show, so the canvas stays blank.
    m_strCurMap.clear();
    m_strPicPath.clear();
    m_imgPicture = QImage();
    m_imgScaled = QImage();
    m_szPicture = QSize(0, 0);
    RefreshMapTrees(strParent);
    if (!strParent.empty())
        ShowMap(strParent);
    update();
}

void CMapDlg::SetDeviceAlarm(const std::string& strDevName, int nState)
{
    // The state is kept in the device's record, and only for a device on the shown map. An
    // unchanged state causes no repaint, so repeated reports of the same alarm cost nothing to
    // draw.
    for (_MAP_DEV_INFO& d : m_store.m_lstDev) {
        if (d.szDevName != strDevName || d.szMapName != m_strCurMap)
            continue;
        if (d.nAlarm != nState) {
            d.nAlarm = nState;
            // Only the icon changes; zoom and pan stay.
            update(IconRect(d.nX, d.nY, true));
        }
        return;
    }
}

// Makes a map current and fits its picture to the canvas, undoing zoom and pan. An unknown name
// leaves the current map and view alone and just repaints.
void CMapDlg::ShowMap(const std::string& strName)
{
    if (const _MAP_INFO* p = m_store.FindMap(strName)) {
        m_strCurMap = p->szMapName;
        // A picture already loaded is not decoded again when two maps share its path. A picture
        // that failed to load is null and is tried again on each call.
        if (m_strPicPath != p->szPicPath || m_imgPicture.isNull()) {
            m_strPicPath = p->szPicPath;
            QImageReader reader(QString::fromStdString(m_strPicPath));
            // Turns the picture as its stored orientation says, so a photo taken upright is not
            // shown on its side.
            reader.setAutoTransform(true);
            m_imgPicture = reader.read();
            m_szPicture = m_imgPicture.isNull() ? QSize(0, 0) : m_imgPicture.size();
            // ScaledPicture compares sizes only; without this reset it would return the former
            // picture whenever the view size is the same.
            m_imgScaled = QImage();
        }
        m_rcView = rect();
    }
    update();
}

// ---- tree panels --------------------------------------------------------------------------

CDeviceListDlg* CMapDlg::ServingPanel() const
{
    // The page's own panel on an extension screen, else the main window's.
    if (m_bOwnPanels)
        if (auto* pPage = dynamic_cast<CMapManagerDlg*>(parentWidget()))
            return pPage->Panel();
    // Also reached when the page has its own panel but the parent is not a CMapManagerDlg. AddMap
    // checks the result for null before using it.
    return CDeviceListDlg::MainPanel();
}

void CMapDlg::RefreshMapTrees(const std::string& strSelect)
{
    for (CDeviceListDlg* p : CDeviceListDlg::AllPanels()) {
        if (p->TreeMode() != CDeviceListDlg::MODE_MAPLIST)
            continue;
        // Rebuilding comes before selecting, since the item to select may exist only in the new
        // list. An empty strSelect leaves the selection to the rebuilt list.
        p->ShowMapList();
        if (!strSelect.empty())
            p->SelectMapItem(strSelect);
    }
}

void CMapDlg::SelectInMapTrees(const std::string& strName)
{
    for (CDeviceListDlg* p : CDeviceListDlg::AllPanels())
        if (p->TreeMode() == CDeviceListDlg::MODE_MAPLIST)
            p->SelectMapItem(strName);
}

// ---- view arithmetic ---------------------------------------------------------------------

QRect CMapDlg::ZoomStep(const QRect& rcView, QSize szClient, QSize szPicture, bool bIn)
{
    // Edges as the window system keeps them: right and bottom exclusive.
    int l = rcView.left(), t = rcView.top(), r = rcView.left() + rcView.width(), b = rcView.top() + rcView.height();
    // One step moves each edge by a tenth of the difference between picture and canvas. Canvas
    // 800x600 and picture 1800x1100 give dx 1000 and dy 500, so the fitted view grows to left
    // -100, top -50, size 1000x700. Five steps reach the picture's own size. A difference under 10
    // pixels gives a step of 0.
    const int dx = szPicture.width() - szClient.width();
    const int dy = szPicture.height() - szClient.height();
    if (bIn) {
        if (r - l < szPicture.width()) {
            l -= dx / 10;
            r += dx / 10;
        }
        if (b - t < szPicture.height()) {
            t -= dy / 10;
            b += dy / 10;
        }
    } else {
        // Zooming out mirrors zooming in and stops at the canvas size. With a picture smaller than
        // the canvas dx is negative, but a fitted view passes neither test, so it does not change
        // in either direction.
        if (szClient.width() < r - l) {
            l += dx / 10;
            r -= dx / 10;
        }
        if (szClient.height() < b - t) {
            t += dy / 10;
            b -= dy / 10;
        }
    }
    return QRect(QPoint(l, t), QSize(r - l, b - t));
}

// Moves the view by d but keeps it covering the canvas: the origin stays between canvas size minus
// view size and 0. Canvas width 800 and view width 1000 give a minimum of -200; from -100, a step
// of -150 stops at -200 and a step of +150 stops at 0. A fitted view has the minimum 0 and cannot
// move.
QRect CMapDlg::PanStep(const QRect& rcView, QPoint d, QSize szClient)
{
    auto clamp = [](int nOrigin, int nStep, int nMin) {
        if (nOrigin + nStep > 0)
            return 0;
        if (nOrigin + nStep < nMin)
            return nMin;
        return nOrigin + nStep;
    };
    const int x = clamp(rcView.left(), d.x(), szClient.width() - rcView.width());
    const int y = clamp(rcView.top(), d.y(), szClient.height() - rcView.height());
    return QRect(QPoint(x, y), rcView.size());
}

// The hit area is a square around the stored point, edges excluded: a point exactly HIT_RADIUS
// away misses. Both points are canvas pixels, so zoom and pan play no part.
bool CMapDlg::HitTest(int nX, int nY, QPoint pt)
{
    return nX - HIT_RADIUS < pt.x() && pt.x() < nX + HIT_RADIUS && nY - HIT_RADIUS < pt.y() &&
           pt.y() < nY + HIT_RADIUS;
}

QRect CMapDlg::IconRect(int nX, int nY, bool bDevice) const
{
    // The larger of the two camera icons counts in each direction, so a repaint after an alarm
    // change also covers what the other icon left behind.
    QSize sz = bDevice ? m_imgCamera.size().expandedTo(m_imgCameraAlarm.size()) : m_imgPoint.size();
    if (sz.isEmpty())
        sz = QSize(28, 28);
    return QRect(nX - ICON_OFFSET, nY - ICON_OFFSET, sz.width(), sz.height());
}

// ---- drawing ---------------------------------------------------------------------------------

const QImage& CMapDlg::ScaledPicture(QSize sz)
{
    // The scaled copy is kept until the wanted size changes. Panning keeps the size, so dragging
    // redraws from the copy; a zoom step or a resize scales again from the full picture.
    if (m_imgScaled.size() != sz && !m_imgPicture.isNull() && !sz.isEmpty())
        m_imgScaled = m_imgPicture.scaled(sz, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return m_imgScaled;
}

void CMapDlg::paintEvent(QPaintEvent* pEvent)
{
    m_rcLastPaint = pEvent->rect();
    QPainter dc(this);
    dc.setClipRect(pEvent->rect());
    dc.fillRect(pEvent->rect(), palette().window());
    if (m_strCurMap.empty())
        return;
    const QRect rcView = ViewRect();
    if (!m_imgPicture.isNull()) {
        const QImage& img = ScaledPicture(rcView.size());
        // Only the part that needs painting is copied.
        const QRect rcPart = pEvent->rect().intersected(rcView);
        // The part is moved from canvas to picture coordinates. With the view at (-100, -50), the
        // canvas part starting at (0, 0) is read from (100, 50) of the scaled picture.
        if (!rcPart.isEmpty())
            dc.drawImage(rcPart, img, rcPart.translated(-rcView.topLeft()));
    }
    for (const _MAP_INFO& m : m_store.m_lstMap)
        if (m.szParentName == m_strCurMap && !m_imgPoint.isNull())
            dc.drawImage(m.nX - ICON_OFFSET, m.nY - ICON_OFFSET, m_imgPoint);
    const QFontMetrics fm = dc.fontMetrics();
    for (const _MAP_DEV_INFO& d : m_store.m_lstDev) {
        if (d.szMapName != m_strCurMap)
            continue;
        const QRect rcIcon = IconRect(d.nX, d.nY, true);
        const QString strName = QString::fromStdString(d.szDevName);
        const int w = fm.horizontalAdvance(strName), h = fm.height();
        // The box is centred on the icon's left edge and ends at its top. A name 60 wide and 14
        // high starts 30 pixels left of that edge and 14 above the icon.
        const QRect rcText(d.nX - ICON_OFFSET - w / 2, d.nY - ICON_OFFSET - h, w, h);
        if (!rcIcon.intersects(pEvent->rect()) && !rcText.intersects(pEvent->rect()))
            continue;
        const QImage& img = d.nAlarm ? m_imgCameraAlarm : m_imgCamera;
        if (!img.isNull())
            dc.drawImage(rcIcon.topLeft(), img);
        // The name stands over the icon's corner, with the icon wherever the
        // view is: dark text on an opaque light box, readable over any
        // picture.
        dc.fillRect(rcText, QColor::fromRgba(LABEL_BACKGROUND));
        dc.setPen(QColor::fromRgba(LABEL_TEXT));
        dc.drawText(rcText, Qt::AlignLeft | Qt::AlignTop, strName);
    }
}

void CMapDlg::resizeEvent(QResizeEvent* pEvent)
{
    QWidget::resizeEvent(pEvent);
    // A resize fits the picture to the new canvas and so drops zoom and pan; the video window is
    // then moved to the new middle.
    m_rcView = rect();
    PlaceVideoDlg();
}

void CMapDlg::PlaceVideoDlg()
{
    if (!m_pVideoDlg)
        return;
    // Bottom-right corner at the canvas's middle: its left and top plus
    // half its width and height (rect().center() lies one pixel short).
    const QPoint ptCentre = mapToGlobal(QPoint(width() / 2, height() / 2));
    m_pVideoDlg->setGeometry(ptCentre.x() - CMapVideodlg::WIDTH, ptCentre.y() - CMapVideodlg::HEIGHT,
                             CMapVideodlg::WIDTH, CMapVideodlg::HEIGHT);
}

// ---- mouse ------------------------------------------------------------------------------------

void CMapDlg::RestoreNormalCursor()
{
    setCursor(Qt::ArrowCursor);
}

// Does nothing while no map is shown. Normal mode also fits the picture again; the other modes
// keep the present view, so a user can zoom in and then switch to panning.
void CMapDlg::SetMouseMode(int nMode)
{
    if (m_strCurMap.empty())
        return;
    m_bTrackingAllowed = true;
    m_nMouseMode = nMode;
    if (nMode == MODE_NORMAL) {
        m_rcView = rect();
        update();
    }
    setCursor(ModeCursor(nMode));
}

// A click is offered to sub-map icons first, then to device icons, and only a click on bare
// picture reaches the zoom or pan tool.
void CMapDlg::OnLButtonDown(QPoint pt)
{
    if (m_strCurMap.empty())
        return;
    for (const _MAP_INFO& m : m_store.m_lstMap) {
        if (m.szParentName != m_strCurMap || !HitTest(m.nX, m.nY, pt))
            continue;
        const std::string strName = m.szMapName; // ShowMap may not move the list, but keep a copy
        ShowMap(strName);
        SelectInMapTrees(strName);
        // ShowMap has already fitted the new picture, so the tool that was in use on the former
        // map is put away as well.
        if (m_nMouseMode != MODE_NORMAL) {
            m_nMouseMode = MODE_NORMAL;
            RestoreNormalCursor();
        }
        // The search must end here: m_strCurMap now names the map just opened, and going on would
        // test its sub-maps against the same click.
        return;
    }
    for (const _MAP_DEV_INFO& d : m_store.m_lstDev) {
        if (d.szMapName != m_strCurMap || !HitTest(d.nX, d.nY, pt))
            continue;
        if (m_pVideoDlg) {
            const _DEV_INFO* pFound = nullptr;
            for (const _DEV_INFO& r : g_lstDevInfo)
                if (r.DevName == d.szDevName) {
                    pFound = &r;
                    break;
                }
            if (pFound) {
                m_pVideoDlg->PlayDevice(pFound);
                PlaceVideoDlg();
                m_pVideoDlg->show();
                m_pVideoDlg->raise();
                // Here the tool is put away but the view is kept, since m_rcView is not touched.
                if (m_nMouseMode != MODE_NORMAL) {
                    m_nMouseMode = MODE_NORMAL;
                    RestoreNormalCursor();
                }
            }
        }
        // A hit on a device icon uses up the click even if g_lstDevInfo has no such device, so it
        // does not zoom or start a drag.
        return;
    }
    if (m_nMouseMode == MODE_ZOOM_IN || m_nMouseMode == MODE_ZOOM_OUT) {
        m_rcView = ZoomStep(ViewRect(), size(), m_szPicture, m_nMouseMode == MODE_ZOOM_IN);
        update();
    } else if (m_nMouseMode == MODE_PAN) {
        // The press only marks the start; OnMouseMove moves the view, and a release or leaving the
        // canvas ends the drag.
        m_bDrag = true;
        m_ptLast = pt;
    }
}

void CMapDlg::OnLButtonUp()
{
    m_bDrag = false;
}

void CMapDlg::OnMouseMove(QPoint pt)
{
    if (m_strCurMap.empty())
        return;
    bool bOverItem = false;
    for (const _MAP_INFO& m : m_store.m_lstMap)
        bOverItem = bOverItem || (m.szParentName == m_strCurMap && HitTest(m.nX, m.nY, pt));
    for (const _MAP_DEV_INFO& d : m_store.m_lstDev)
        bOverItem = bOverItem || (d.szMapName == m_strCurMap && HitTest(d.nX, d.nY, pt));
    // The hand cursor over an item wins over the mode's cursor, in line with OnLButtonDown, where
    // an item also comes before the tool.
    if (bOverItem)
        setCursor(Qt::PointingHandCursor);
    else if (m_bTrackingAllowed)
        setCursor(ModeCursor(m_nMouseMode));
    else
        RestoreNormalCursor();
    if (!m_bDrag || m_nMouseMode != MODE_PAN || pt == m_ptLast)
        return;
    // Each step follows the mouse one to one from its last position.
    m_rcView = PanStep(ViewRect(), pt - m_ptLast, size());
    // The last position advances even when PanStep stopped at an edge, so turning the mouse back
    // moves the picture at once.
    m_ptLast = pt;
    update();
}

void CMapDlg::OnRButtonDown(QPoint pt, QPoint ptScreen)
{
    // Both are cleared first so that nothing from an earlier click stays. The property text is
    // then set from the general to the particular: the shown map, a sub-map under the mouse, a
    // device under the mouse; the last match stands.
    m_strProperty.clear();
    m_strSelDev.clear();
    if (const _MAP_INFO* p = m_store.FindMap(m_strCurMap); p && !m_strCurMap.empty())
        m_strProperty = PropertyLine(1000, p->szPicPath, 1001, p->szMapName);
    for (const _MAP_INFO& m : m_store.m_lstMap)
        if (!m_strCurMap.empty() && m.szParentName == m_strCurMap && HitTest(m.nX, m.nY, pt))
            m_strProperty = PropertyLine(1000, m.szPicPath, 1002, m.szMapName);
    for (const _MAP_DEV_INFO& d : m_store.m_lstDev) {
        if (m_strCurMap.empty() || d.szMapName != m_strCurMap || !HitTest(d.nX, d.nY, pt))
            continue;
        // The name is taken before the search in g_lstDevInfo, so a record whose device is not in
        // that list can still be deleted; the property text then stays as it was.
        m_strSelDev = d.szDevName;
        for (const _DEV_INFO& r : g_lstDevInfo)
            if (r.DevName == d.szDevName) {
                m_strProperty = PropertyLine(1003, r.DevName, 1004, r.IPAddr);
                break;
            }
        break;
    }
    m_ptRightClick = ptScreen;
    // The menu is built once, with empty texts; each action carries its command number as data,
    // and 0 in the table stands for a separator. OnInitMenuPopup sets texts and enabled states at
    // each opening.
    if (!m_pMenu) {
        m_pMenu = new QMenu(this);
        const int aCmd[] = {ID_ADD_MAP, ID_ADD_SUBMAP, ID_DELETE_MAP, ID_DELETE_DEVICE, 0, ID_PROPERTY, ID_BACK};
        for (int nCmd : aCmd) {
            if (nCmd == 0) {
                m_pMenu->addSeparator();
                continue;
            }
            QAction* a = m_pMenu->addAction(QString());
            a->setData(nCmd);
            a->setObjectName(QString::number(nCmd));
        }
        connect(m_pMenu, &QMenu::triggered, this, [this](QAction* a) { OnMenuCommand(a->data().toInt()); });
    }
    OnInitMenuPopup(m_pMenu);
    // popup() returns at once, so the chosen command runs later and depends on the members set
    // above.
    m_pMenu->popup(ptScreen);
}

void CMapDlg::OnInitMenuPopup(QMenu* pMenu)
{
    if (!pMenu)
        return;
    for (QAction* a : pMenu->actions()) {
        switch (a->data().toInt()) {
        case ID_ADD_MAP: a->setText(ResText(942)); break;
        case ID_ADD_SUBMAP:
            a->setText(ResText(943));
            a->setEnabled(!m_strCurMap.empty());
            break;
        case ID_DELETE_MAP:
            // Nothing to delete while no map is shown.
            a->setText(ResText(944));
            a->setEnabled(!m_strCurMap.empty());
            break;
        case ID_DELETE_DEVICE:
            a->setText(ResText(945));
            a->setEnabled(!m_strSelDev.empty());
            break;
        case ID_PROPERTY: a->setText(ResText(946)); break;
        case ID_BACK: a->setText(ResText(947)); break;
        default: break;
        }
    }
}

void CMapDlg::OnMenuCommand(int nCommand)
{
    switch (nCommand) {
    case ID_ADD_MAP:
    case ID_ADD_SUBMAP: {
        if (nCommand == ID_ADD_SUBMAP && m_strCurMap.empty())
            return;
        // AddMap reads this flag when the name and picture are known, so it must be set before the
        // dialog is shown.
        m_bSubMap = nCommand == ID_ADD_SUBMAP ? 1 : 0;
        m_pAddMapDlg->Reset();
        const QPoint ptCentre = mapToGlobal(rect().center());
        m_pAddMapDlg->move(ptCentre - QPoint(m_pAddMapDlg->width() / 2, m_pAddMapDlg->height() / 2));
        m_pAddMapDlg->show();
        m_pAddMapDlg->raise();
        break;
    }
    case ID_DELETE_MAP: OnDeleteMap(); break;
    case ID_DELETE_DEVICE: OnDeleteDevice(); break;
    case ID_PROPERTY:
        if (!m_strProperty.isEmpty())
            m_pMsgDlg->ShowMessage(m_strProperty, CResMsgDlg::MSG_NOTICE);
        break;
    case ID_BACK: {
        const _MAP_INFO* p = m_store.FindMap(m_strCurMap);
        // A top map has no parent, so going back from it does nothing.
        if (!p || p->szParentName.empty())
            return;
        // Copied because p points into the store's list, while the name is needed for two further
        // calls.
        const std::string strParent = p->szParentName;
        ShowMap(strParent);
        SelectInMapTrees(strParent);
        break;
    }
    default: break;
    }
}

void CMapDlg::mousePressEvent(QMouseEvent* pEvent)
{
    const QPoint pt = pEvent->position().toPoint();
    if (pEvent->button() == Qt::LeftButton)
        OnLButtonDown(pt);
    else if (pEvent->button() == Qt::RightButton)
        OnRButtonDown(pt, pEvent->globalPosition().toPoint());
    pEvent->accept();
}

void CMapDlg::mouseReleaseEvent(QMouseEvent* pEvent)
{
    if (pEvent->button() == Qt::LeftButton)
        OnLButtonUp();
    pEvent->accept();
}

void CMapDlg::mouseMoveEvent(QMouseEvent* pEvent)
{
    OnMouseMove(pEvent->position().toPoint());
    pEvent->accept();
}

void CMapDlg::leaveEvent(QEvent* pEvent)
{
    // Leaving the canvas ends a drag; later moves set only the cursor until the next press in pan
    // mode.
    m_bDrag = false;
    QWidget::leaveEvent(pEvent);
}

void CMapDlg::keyPressEvent(QKeyEvent* pEvent)
{
    // The canvas never closes by keyboard.
    if (pEvent->key() == Qt::Key_Return || pEvent->key() == Qt::Key_Enter || pEvent->key() == Qt::Key_Escape) {
        // Accepting the key keeps Qt from passing it on to the parent widget, where it could still
        // act.
        pEvent->accept();
        return;
    }
    QWidget::keyPressEvent(pEvent);
}
