/*
 * Builds the TV-wall page around its canvas, lays it out, and gives other windows a null-checked
 * way in through one shared host. OnInitDialog must run before the page is used, because the
 * canvas, toolbar and device panel are created there and the layout code does nothing until it
 * ends. A parent change decides between two layouts: as a child the canvas fills the page, as a
 * window of its own the page also shows its toolbar and device panel. The size dialog writes rows
 * and columns straight into the canvas, then has it apply them.
 */
#include "video/CTVWallManager.h"

#include "compat/ModuleDir.h"
#include "controls/CGdiManger.h"
#include "controls/StringTable.h"
#include "devices/tree/CDeviceListDlg.h"
#include "foundation/DevInfo.h"
#include "video/CVideoToolbarDlg.h"

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include <algorithm>

CTVWallManager::CTVWallManager(const QRect& rcPage, QWidget* pParent) : QWidget(pParent), m_rcPage(rcPage)
{
    setObjectName(QString::number(IDD));
}

// The canvas goes first because its callbacks read m_nScreen and m_pToolbar. Deleting a child
// widget also takes it off this page's child list, so QWidget does not delete it again.
CTVWallManager::~CTVWallManager()
{
    delete m_pCanvas;
    m_pCanvas = nullptr;
    delete m_pToolbar;
    m_pToolbar = nullptr;
    delete m_pDevList;
    m_pDevList = nullptr;
}

void CTVWallManager::OnInitDialog()
{
    m_pCanvas = new CTVWallDlg(this);
    m_pCanvas->m_fnOnExtScreen = [this] { return m_nScreen != 0; };
    m_pCanvas->SetTourImageFn([this](bool bTouring, bool bOwn) {
        // m_pToolbar is still null while the canvas initializes, so a call that early for the
        // page's own toolbar is dropped.
        CVideoToolbarDlg* p = bOwn ? m_pToolbar : CVideoToolbarDlg::Main();
        if (p)
            p->SetPatrolImage(bTouring);
    });
    m_pCanvas->OnInitDialog();
    m_pCanvas->show();

    m_pToolbar = new CVideoToolbarDlg(this, 1);
    m_pToolbar->OnInitDialog();
    m_pToolbar->setGeometry(10, 0, g_nScreenWidth - 18, 40);
    m_pToolbar->ShowTVWallButtons(1, 0);

    m_pDevList = new CDeviceListDlg(this);
    m_pDevList->OnInitDialog();
    m_pDevList->m_nHostKind = CDeviceListDlg::HOST_TVWALL;

    // Set last: a resize or parent change arriving earlier would reach children that do not exist
    // yet.
    m_bInit = true;
    RecalcLayout();
}

// Stores the choice for the page; the panel, toolbar and canvas move at the next RecalcLayout.
void CTVWallManager::ShowDeviceTree(int bShow)
{
    m_bShowTree = bShow ? 1 : 0;
    if (m_pToolbar)
        m_pToolbar->SetPageShown(bShow == 1);
}

void CTVWallManager::AdjustLayout(bool bFullScreen)
{
    // Scales with the layout height in integer arithmetic: 768 gives 52 + 39 = 91, 1080 gives 73 +
    // 39 = 112.
    const int nTop = g_nLayoutHeight * 52 / 768 + 39;
    // QRect built from two points includes its bottom-right corner, hence the -1. The fixed layout
    // is thus 1016 - 235 = 781 pixels wide.
    m_rcPage = bFullScreen ? QRect(QPoint(235, nTop), QPoint(g_nScreenWidth - 8 - 1, g_nScreenHeight - 10 - 1))
                           : QRect(QPoint(235, nTop), QPoint(1016 - 1, 758 - 1));
    setGeometry(m_rcPage);
    if (m_pCanvas) {
        m_pCanvas->SetWallRect(QRect(0, 0, m_rcPage.width(), m_rcPage.height()));
        m_pCanvas->setGeometry(0, 0, m_rcPage.width(), m_rcPage.height());
        m_pCanvas->RecalcMonitorRects();
        m_pCanvas->update();
    }
}

void CTVWallManager::RecalcLayout()
{
    if (!m_bInit)
        return;
    // The main window places the page (and keeps m_rcPage in step); on an
    // extension screen the page fills its monitor.
    if (m_nScreen == 0 && parentWidget())
        m_rcPage = geometry();
    const int w = width();
    const int h = height();
    QRect rc(0, 0, w, h);
    // setLeft and setTop keep the opposite edges, so the canvas shrinks: a 1920 x 1080 page leaves
    // it 1695 x 1040, with a 5 pixel gap beside the 220 wide panel.
    if (m_bShowTree) {
        m_pDevList->setGeometry(0, 40, 220, h - 40);
        m_pDevList->show();
        m_pToolbar->show();
        rc.setLeft(225);
        rc.setTop(40);
    } else {
        m_pDevList->hide();
        m_pToolbar->hide();
    }
    // The wall rectangle is in the canvas's own coordinates, so it starts at 0,0 even when the
    // canvas is offset in the page.
    m_pCanvas->SetWallRect(QRect(0, 0, rc.width(), rc.height()));
    m_pCanvas->setGeometry(rc);
    m_pCanvas->update();
}

void CTVWallManager::resizeEvent(QResizeEvent*)
{
    RecalcLayout();
}

void CTVWallManager::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    if (e->type() != QEvent::ParentChange || !m_bInit)
        return;
    const bool bOwnWindow = parentWidget() == nullptr;
    // A missing screenNumber property reads as 0 and is raised to 1, so a page in its own window
    // never passes for one on the main screen, which is 0.
    m_nScreen = bOwnWindow ? std::max(1, property("screenNumber").toInt()) : 0;
    ShowDeviceTree(bOwnWindow ? 1 : 0);
    RecalcLayout();
}

void CTVWallManager::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    CGdiManger gdi;
    gdi.DrawImageFile(GetModuleDir() + "Images/Pagebk.jpg", rect(), &p);
}

// ---- the wall-size dialog ----

CDrawTVwallDlg::CDrawTVwallDlg(CTVWallDlg* pCanvas, QWidget* pParent) : QDialog(pParent), m_pCanvas(pCanvas)
{
    setObjectName(QString::number(IDD));
}

void CDrawTVwallDlg::OnInitDialog()
{
    auto* pGrid = new QGridLayout(this);
    auto* pRowsLabel = new QLabel(ResText(858), this);
    pRowsLabel->setObjectName(QString::number(IDC_ROWS_LABEL));
    auto* pColsLabel = new QLabel(ResText(859), this);
    pColsLabel->setObjectName(QString::number(IDC_COLS_LABEL));
    m_pRows = new QComboBox(this);
    m_pRows->setObjectName(QString::number(IDC_ROWS));
    m_pCols = new QComboBox(this);
    m_pCols->setObjectName(QString::number(IDC_COLS));
    for (int i = TVWALL_MIN_SIZE; i <= TVWALL_MAX_SIZE; ++i) {
        m_pRows->addItem(QString::number(i));
        m_pCols->addItem(QString::number(i));
    }
    // The lists start at 1, so the index is the size less one: 8 rows select index 7. TVWallX
    // holds the rows and TVWallY the columns.
    m_pRows->setCurrentIndex(m_pCanvas->TVWallX - 1);
    m_pCols->setCurrentIndex(m_pCanvas->TVWallY - 1);
    auto* pOk = new QPushButton(ResText(1065), this);
    pOk->setObjectName(QString::number(IDC_OK));
    auto* pCancel = new QPushButton(ResText(1015), this);
    pCancel->setObjectName(QString::number(IDC_CANCEL));
    pGrid->addWidget(pRowsLabel, 0, 0);
    pGrid->addWidget(m_pRows, 0, 1);
    pGrid->addWidget(pColsLabel, 1, 0);
    pGrid->addWidget(m_pCols, 1, 1);
    pGrid->addWidget(pOk, 2, 0);
    pGrid->addWidget(pCancel, 2, 1);
    setWindowTitle(ResText(857));
    connect(pOk, &QPushButton::clicked, this, &CDrawTVwallDlg::OnBnClickedOk);
    connect(pCancel, &QPushButton::clicked, this, &CDrawTVwallDlg::OnBnClickedCancel);
}

void CDrawTVwallDlg::OnBnClickedOk()
{
    // An empty selection converts to 0, which the range check below refuses, leaving the wall
    // unchanged.
    const int nX = m_pRows->currentText().toInt();
    const int nY = m_pCols->currentText().toInt();
    // The same size keeps the wall as it is: only a new size redraws it.
    if (nX >= TVWALL_MIN_SIZE && nX <= TVWALL_MAX_SIZE && nY >= TVWALL_MIN_SIZE && nY <= TVWALL_MAX_SIZE &&
        (nX != m_pCanvas->TVWallX || nY != m_pCanvas->TVWallY)) {
        m_pCanvas->TVWallX = nX;
        m_pCanvas->TVWallY = nY;
        m_pCanvas->ApplyWallSize();
    }
    accept();
}

void CDrawTVwallDlg::OnBnClickedCancel()
{
    reject();
}

// ---- the host ----

void CTvWallHost::TvWallOnPatrol()
{
    if (m_pPage)
        m_pPage->OnPatrol();
}

bool CTvWallHost::IsTvWallOnExtScreen() const
{
    return m_pPage && m_pPage->m_nScreen != 0;
}

void CTvWallHost::ShowTvWallLayoutDlg()
{
    if (!m_pDlg)
        return;
    // Changing a window flag hides the widget in Qt, so show() has to come after it.
    m_pDlg->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    m_pDlg->show();
    m_pDlg->raise();
}

void CTvWallHost::TvWallAssignDecoder(QPoint pt, _DEV_INFO* p)
{
    if (m_pPage && p)
        m_pPage->AssignDecoder(pt, p);
}

void CTvWallHost::TvWallDecodeStreaming(QPoint pt, _DEV_INFO* p)
{
    // A decoder is refused as a picture source; it gets onto the wall through TvWallAssignDecoder.
    if (m_pPage && p && p->DevType != DEV_TYPE_DECODER && p->DevType != DEV_TYPE_DECODER2)
        m_pPage->OnDecodeStreaming(pt, p);
}

// Call this while the record is still in g_lstDevInfo: the decoder's type and name are looked up
// there.
void CTvWallHost::RemoveFromTvWall(const std::string& strDevId)
{
    if (!m_pPage)
        return;
    m_pPage->RemoveSourceDevice(strDevId);
    // A decoder that leaves the list leaves its monitor too.
    for (const _DEV_INFO& d : g_lstDevInfo)
        if (d.DevId == strDevId && (d.DevType == DEV_TYPE_DECODER || d.DevType == DEV_TYPE_DECODER2))
            m_pPage->Canvas()->ForgetDevice(d.DevId, d.DevName);
}

CTvWallHost& TheTvWallHost()
{
    static CTvWallHost s;
    return s;
}
