// The TV-wall page (the canvas, and on an extension screen its own video
// toolbar and device panel), the wall-size dialog, and the object that
// lets the toolbar, the device panel and the device page reach them.
// UI thread only.
#pragma once

#include "devices/face/DevFaces.h"
#include "video/CTVWallDlg.h"
#include "video/VideoHost.h"

#include <QDialog>
#include <QRect>
#include <QWidget>

class CDeviceListDlg;
class CVideoToolbarDlg;
class QComboBox;

class CTVWallManager : public QWidget {
    Q_OBJECT
public:
    enum { IDD = 322 };

    CTVWallManager(const QRect& rcPage, QWidget* pParent);
    ~CTVWallManager() override;

    void OnInitDialog();

    int IsDecoderInUse(const _DEV_INFO& dev, int bUnbind) { return m_pCanvas->FindDecoderMonitor(dev, bUnbind); }
    void RemoveSourceDevice(const std::string& strDevId) { m_pCanvas->RemoveSourceDevice(strDevId); }
    int AssignDecoder(QPoint pt, _DEV_INFO* p) { return m_pCanvas->AssignDecoder(pt, p); }
    int OnDecodeStreaming(QPoint pt, _DEV_INFO* p) { return m_pCanvas->OnDecodeStreaming(pt, p); }
    int OnPatrol() { return m_pCanvas->OnPatrol(); }
    void EndDrawMonitor() { m_pCanvas->EndDrawMonitor(); }
    void SetWallRect(const QRect& rc) { m_pCanvas->SetWallRect(rc); }

    void ShowDeviceTree(int bShow);
    void AdjustLayout(bool bFullScreen);
    void RecalcLayout();

    CTVWallDlg* Canvas() const { return m_pCanvas; }
    CVideoToolbarDlg* Toolbar() const { return m_pToolbar; }
    CDeviceListDlg* DevicePanel() const { return m_pDevList; }

    QRect m_rcPage;
    int m_nScreen = 0;
    int m_bShowTree = 0;

protected:
    void resizeEvent(QResizeEvent*) override;
    // The main window moves the page onto an extension screen by making it a
    // window of its own, and back by making it its child again.
    void changeEvent(QEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    CTVWallDlg* m_pCanvas = nullptr;
    CVideoToolbarDlg* m_pToolbar = nullptr;
    CDeviceListDlg* m_pDevList = nullptr;
    bool m_bInit = false;
};

// The wall-size dialog: rows (1327) and columns (1328), 1 to 20.
class CDrawTVwallDlg : public QDialog {
    Q_OBJECT
public:
    enum { IDD = 241, IDC_ROWS = 1327, IDC_COLS = 1328, IDC_ROWS_LABEL = 1325, IDC_COLS_LABEL = 1326,
           IDC_OK = 1000, IDC_CANCEL = 1001 };

    CDrawTVwallDlg(CTVWallDlg* pCanvas, QWidget* pParent);
    void OnInitDialog();
    void OnBnClickedOk();
    void OnBnClickedCancel();

private:
    CTVWallDlg* m_pCanvas;
    QComboBox* m_pRows = nullptr;
    QComboBox* m_pCols = nullptr;
};

// The TV wall as the toolbar, the device panel and the device page see it.
class CTvWallHost : public CTvWallHostFace, public CDevTvWallFace {
public:
    void SetPage(CTVWallManager* p, CDrawTVwallDlg* pDlg) { m_pPage = p, m_pDlg = pDlg; }
    CTVWallManager* Page() const { return m_pPage; }

    // CTvWallHostFace
    void TvWallOnPatrol() override;
    bool IsTvWallOnExtScreen() const override;
    void ShowTvWallLayoutDlg() override;
    // CDevTvWallFace
    void TvWallAssignDecoder(QPoint pt, _DEV_INFO* p) override;
    void TvWallDecodeStreaming(QPoint pt, _DEV_INFO* p) override;
    void RemoveFromTvWall(const std::string& strDevId) override;

private:
    CTVWallManager* m_pPage = nullptr;
    CDrawTVwallDlg* m_pDlg = nullptr;
};

// The one TV wall host of the program (installed by the video module).
CTvWallHost& TheTvWallHost();
