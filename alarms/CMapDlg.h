// CMapDlg: the map canvas (dialog 318) of the electronic-map page. It owns
// the maps and the placed devices (CMapStore), shows the current map's
// picture with its sub-map points and device icons, zooms and pans the
// picture, opens a sub-map or plays a device on a click, and offers the
// right-click menu (add map, add sub-map, delete map, delete device,
// property, back).
//
// Points and icons keep their stored canvas coordinates: zoom and pan move
// and scale only the picture. A device's alarm blink repaints its icon only.
//
// UI thread only.
#pragma once

#include "alarms/MapData.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <functional>
#include <string>

class CAddMapDlg;
class CDeviceListDlg;
class CMapVideodlg;
class CResMsgDlg;
class QMenu;
struct _DEV_INFO;

class CMapDlg : public QWidget {
public:
    enum { IDD = 318 };
    enum {
        ID_ADD_MAP = 32835,
        ID_ADD_SUBMAP = 32836,
        ID_DELETE_MAP = 32860,
        ID_DELETE_DEVICE = 32862,
        ID_PROPERTY = 32854,
        ID_BACK = 32837,
    };
    enum { MODE_NORMAL = 0, MODE_ZOOM_IN = 1, MODE_ZOOM_OUT = 2, MODE_PAN = 3 };
    static constexpr int ICON_OFFSET = 14; // icons drawn at (nX - 14, nY - 14)
    // Device names: black on white, the text colours a plain painter of the
    // desktop gives, on an opaque box.
    static constexpr QRgb LABEL_BACKGROUND = 0xffffffff;
    static constexpr QRgb LABEL_TEXT = 0xff000000;
    static constexpr int HIT_RADIUS = 10; // strict: nX - 10 < x < nX + 10

    // The result of AddMap.
    enum class EAddMap { Added, NameUsed, SaveFailed };

    // strMapDir: the MapData folder (GetModuleDir() + "MapData/" when
    // empty). The lists are read at once.
    explicit CMapDlg(QWidget* pParent, std::string strMapDir = {});
    ~CMapDlg() override;

    // --- records and files
    void LoadMapData();
    // False (and the reason told in the message box) when a file could not
    // be written.
    bool SaveMapData();
    EAddMap AddMap(const std::string& strName, const std::string& strPicture);
    void PlaceDevice(QPoint ptScreen, const _DEV_INFO* pDev);
    void RemoveDevice(const std::string& strDevName);
    void RenameDevice(const std::string& strOld, const std::string& strNew);
    void OnDeleteDevice();
    void OnDeleteMap();
    void SetDeviceAlarm(const std::string& strDevName, int nState);
    void ShowMap(const std::string& strName);

    // --- mouse, menu
    void SetMouseMode(int nMode);
    void OnLButtonDown(QPoint pt);
    void OnLButtonUp();
    void OnMouseMove(QPoint pt);
    void OnRButtonDown(QPoint pt, QPoint ptScreen);
    // Texts and enabling of the six commands before the menu shows.
    void OnInitMenuPopup(QMenu* pMenu);
    void OnMenuCommand(int nCommand);
    QMenu* ContextMenu() const { return m_pMenu; }

    // --- the view arithmetic (client size C, picture size, view V)
    static QRect ZoomStep(const QRect& rcView, QSize szClient, QSize szPicture, bool bIn);
    // The view moved by d, kept so that the picture still covers the client.
    static QRect PanStep(const QRect& rcView, QPoint d, QSize szClient);
    static bool HitTest(int nX, int nY, QPoint pt);

    // --- state for the page, the main window and tests
    void SetPlacementRect(const QRect& rc) { m_rcPlacement = rc; }
    void SetViewRect(const QRect& rc) { m_rcView = rc; }
    void SetOwnPanels(int bOwn) { m_bOwnPanels = bOwn; }
    // The question of strings 1006 and 1007 (OK/Cancel); the default is the
    // system message box.
    void SetAskFunction(std::function<bool(const QString&)> fn) { m_fnAsk = std::move(fn); }

    CMapStore& Store() { return m_store; }
    const std::string& CurrentMap() const { return m_strCurMap; }
    QSize PictureSize() const { return m_szPicture; }
    QRect ViewRect() const { return m_rcView.isEmpty() ? rect() : m_rcView; }
    int MouseMode() const { return m_nMouseMode; }
    const QString& PropertyText() const { return m_strProperty; }
    const std::string& SelectedDevice() const { return m_strSelDev; }
    CResMsgDlg* MsgBox() const { return m_pMsgDlg; }
    CAddMapDlg* AddMapDlg() const { return m_pAddMapDlg; }
    CMapVideodlg* VideoDlg() const { return m_pVideoDlg; }
    // The rectangle of a device icon or sub-map point at (nX, nY).
    QRect IconRect(int nX, int nY, bool bDevice) const;
    // Counts paints, for the benchmark's and tests' look at what a change
    // repaints.
    QRect LastPaintRect() const { return m_rcLastPaint; }

protected:
    void paintEvent(QPaintEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;
    void mousePressEvent(QMouseEvent* pEvent) override;
    void mouseReleaseEvent(QMouseEvent* pEvent) override;
    void mouseMoveEvent(QMouseEvent* pEvent) override;
    void leaveEvent(QEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;

private:
    bool Ask(unsigned nStringId);
    // Snapshot, change, save; the change is undone when the save failed.
    bool SaveOrUndo(const std::vector<_MAP_INFO>& lstMap, const std::vector<_MAP_DEV_INFO>& lstDev);
    void RefreshMapTrees(const std::string& strSelect);
    CDeviceListDlg* ServingPanel() const;
    void SelectInMapTrees(const std::string& strName);
    void PlaceVideoDlg();
    void RestoreNormalCursor();
    const QImage& ScaledPicture(QSize sz);

    CMapStore m_store;
    std::string m_strCurMap;
    std::string m_strPicPath;
    QImage m_imgPicture; // the current map's picture, decoded once
    QImage m_imgScaled; // the picture at the view's size
    QSize m_szPicture{0, 0};
    QRect m_rcView; // where the picture is drawn; empty: the client area
    QRect m_rcPlacement;
    int m_bSubMap = 0;
    QPoint m_ptRightClick; // screen coordinates
    QPoint m_ptLast; // the last position of a drag
    std::string m_strSelDev;
    QString m_strProperty;
    int m_nMouseMode = MODE_NORMAL;
    bool m_bTrackingAllowed = false;
    bool m_bDrag = false;
    int m_bOwnPanels = 0;
    QImage m_imgPoint, m_imgCamera, m_imgCameraAlarm;
    QRect m_rcLastPaint;

    CResMsgDlg* m_pMsgDlg = nullptr;
    CAddMapDlg* m_pAddMapDlg = nullptr;
    CMapVideodlg* m_pVideoDlg = nullptr;
    QMenu* m_pMenu = nullptr;
    std::function<bool(const QString&)> m_fnAsk;
};
