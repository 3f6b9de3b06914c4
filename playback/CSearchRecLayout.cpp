// The record search page's layout, views, full screen, scrolling and input.
#include "playback/CSearchRecDlg.h"

#include "controls/CGdipButton.h"
#include "controls/CReportCtrl.h"
#include "controls/CTransparentStatic.h"
#include "controls/StringTable.h"
#include "controls/TextFit.h"
#include "devices/tree/CDeviceListDlg.h"
#include "playback/CPlayBackAtl.h"
#include "foundation/AppGlobals.h"
#include "foundation/DevInfo.h"
#include "playback/CPlayBackTollBar.h"
#include "video/CVideoToolbarDlg.h"

#include <QApplication>
#include <QAbstractButton>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

void CSearchRecDlg::SetPageRect(bool bFullScreen)
{
    const int nLeft = 235;
    const int nTop = g_nLayoutHeight * 52 / 768 + 39;
    const int nRight = bFullScreen ? g_nScreenWidth - 8 : 1016;
    const int nBottom = bFullScreen ? g_nScreenHeight - 10 : 758;
    m_rcPage = QRect(nLeft, nTop, nRight - nLeft, nBottom - nTop);
    setGeometry(m_rcPage);
    update();
}

void CSearchRecDlg::SetPaneCount(int n)
{
    if (n == m_nPaneCount || n < 1 || n > PANE_COUNT)
        return;
    m_nPaneCount = n;
    if (m_nSelPane >= n)
        m_nSelPane = 0;
    DrawPaneFrame(m_nSelPane, false);
    Layout();
    DrawPaneFrame(m_nSelPane, true);
}

int CSearchRecDlg::SetMouseMode(int nMode)
{
    m_nMouseMode = nMode;
    for (CPlayBackAtl* p : m_pPlayer)
        if (p)
            p->SetZoomMode(nMode);
    return 0;
}

void CSearchRecDlg::SetPageActive(int bOn)
{
    m_bOnExtScreen = bOn ? 1 : 0;
    if (m_pVideoToolbar)
        m_pVideoToolbar->SetPageShown(m_bOnExtScreen);
    if (m_bInited)
        Layout();
}

void CSearchRecDlg::SetScreen(int n)
{
    m_nScreen = n;
    if (m_bInited)
        UpdateVScrollBar(); // lays the page out again
}

void CSearchRecDlg::RedrawTimeline()
{
    if (m_pTimeLine)
        m_pTimeLine->RedrawAllRows();
}

void CSearchRecDlg::SetPanesFullPane(int bOn)
{
    for (CPlayBackAtl* p : m_pPlayer)
        if (p)
            p->SetFullPane(bOn);
}

QRect CSearchRecDlg::PaneFrameRect(int nIndex) const
{
    CPlayBackAtl* p = GetPane(nIndex);
    if (!p || !p->GetWindow())
        return {};
    return p->GetWindow()->geometry().adjusted(-2, -2, 2, 2).adjusted(1, 1, -1, -1);
}

void CSearchRecDlg::DrawPaneFrame(int nIndex, bool bSelected)
{
    if (nIndex < 0 || nIndex >= PANE_COUNT)
        return;
    // The frames are painted with the page; a change repaints the frame.
    update(PaneFrameRect(nIndex).adjusted(-2, -2, 2, 2));
    (void)bSelected;
}

void CSearchRecDlg::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(230, 229, 227));
    for (int i = 0; i < PANE_COUNT; ++i) {
        CPlayBackAtl* pPane = GetPane(i);
        if (!pPane || !pPane->GetWindow() || !pPane->GetWindow()->isVisible())
            continue;
        const QRect rc = PaneFrameRect(i);
        p.setPen(QPen(i == m_nSelPane ? QColor(255, 0, 0) : QColor(236, 233, 216), 2));
        p.drawPolyline(QPolygon({rc.topLeft(), rc.topRight(), rc.bottomRight(), rc.bottomLeft(), rc.topLeft()}));
    }
}

bool CSearchRecDlg::KeepPageRect()
{
    // In the main window the page stays at its page rectangle, whatever
    // frame it is given.
    if (!m_bInited || m_bFullScreen || m_nScreen != 0 || !parentWidget() || geometry() == m_rcPage)
        return false;
    setGeometry(m_rcPage);
    return true;
}

void CSearchRecDlg::resizeEvent(QResizeEvent*)
{
    if (m_bInited && !KeepPageRect()) {
        UpdateVScrollBar();
        Layout();
    }
}

void CSearchRecDlg::moveEvent(QMoveEvent*) { KeepPageRect(); }

void CSearchRecDlg::UpdateVScrollBar()
{
    const bool bShow = m_bTimeMode && !m_bFullScreen && m_bShowPanel;
    m_nScrollPos = 0;
    if (!m_pVScroll)
        return;
    const QSignalBlocker block(m_pVScroll);
    m_pVScroll->setPageStep(std::max(height(), 1));
    m_pVScroll->setRange(0, std::max(1000 - height(), 0));
    m_pVScroll->setValue(0);
    m_pVScroll->setVisible(bShow);
    if (m_bInited)
        Layout();
}

void CSearchRecDlg::OnScroll(int nNewPos)
{
    if (nNewPos == m_nScrollPos)
        return;
    m_nScrollPos = nNewPos;
    Layout();
}

void CSearchRecDlg::wheelEvent(QWheelEvent* pEvent)
{
    if (m_bTimeMode && m_pVScroll && m_pVScroll->isVisible()) {
        const int nStep = m_pVScroll->pageStep();
        m_pVScroll->setValue(m_pVScroll->value() + (pEvent->angleDelta().y() > 0 ? -nStep : nStep));
    }
    pEvent->accept();
}

void CSearchRecDlg::Layout()
{
    if (!m_bInited)
        return;
    // The scroll bar lies over the page's right edge: the widths below are
    // counted from the whole client width, scroll bar or not.
    const int W = width();
    const int H = height();
    if (m_pVScroll && m_pVScroll->isVisible()) {
        m_pVScroll->setGeometry(W - 16, 0, 16, H);
        m_pVScroll->raise();
    }
    const bool bExt = m_nScreen != 0;
    const bool bOwnTree = m_bOnExtScreen && !(bExt && m_bFullScreen);
    const int X0 = bOwnTree ? 225 : 0;
    const int T = (bExt && bOwnTree) ? 40 : 0;
    const int Hp = H - T;
    const int nBase = bExt ? Hp : m_rcPage.height();
    const int PH = (m_bShowPanel && !m_bFullScreen) ? nBase - 360 : nBase - 5;
    // The page's own device tree and toolbar: on an extension screen, where
    // the main window's are out of reach.
    if (m_pDevListDlg) {
        if (bOwnTree) {
            m_pDevListDlg->setGeometry(5, T + 5, 220, std::max(Hp - 5, 1));
            m_pDevListDlg->show();
        } else {
            m_pDevListDlg->hide();
        }
    }
    if (m_pVideoToolbar) {
        if (bExt && bOwnTree) {
            m_pVideoToolbar->setGeometry(10, 0, std::max(W - 18, 1), 40);
            m_pVideoToolbar->show();
            m_pVideoToolbar->raise();
        } else {
            m_pVideoToolbar->hide();
        }
    }
    LayoutPanes(X0, T - m_nScrollPos, PH, W);
    ShowViewControls();
    if (!m_bFullScreen && m_bShowPanel)
        LayoutPanel(X0, T - m_nScrollPos, W, Hp, PH, bExt);
    update();
}

void CSearchRecDlg::LayoutPanes(int X0, int T, int PH, int W)
{
    for (CPlayBackAtl* p : m_pPlayer)
        if (p && p->GetWindow())
            p->GetWindow()->hide();
    auto place = [this](int i, int x, int y, int w, int h) {
        CPlayBackAtl* p = GetPane(i);
        if (!p || !p->GetWindow())
            return;
        p->MoveWindow(QRect(x, y, std::max(w, 1), std::max(h, 1)));
        p->GetWindow()->show();
    };
    const int nHalf = (W - X0) / 2;
    switch (m_nPaneCount) {
    case 1:
        if (m_nSelPane >= 0 && m_nSelPane <= 3)
            place(m_nSelPane, X0 + 3, T + 3, W - X0 - 11, PH);
        break;
    case 2:
        place(0, X0 + 3, T + 3, nHalf, PH);
        place(1, X0 + nHalf + 8, T + 3, (W - X0 - 22) / 2, PH);
        break;
    case 4:
        place(0, X0 + 3, T + 3, nHalf, PH / 2 - 2);
        place(1, X0 + nHalf + 8, T + 3, (W - X0 - 22) / 2, PH / 2 - 2);
        place(2, X0 + 3, T + PH / 2 + 5, nHalf, PH / 2 - 2);
        place(3, X0 + nHalf + 8, T + PH / 2 + 5, (W - X0 - 22) / 2, PH / 2 - 2);
        break;
    default: {
        int n = 1;
        while (n * n < m_nPaneCount)
            ++n;
        const int cw = (W - 2 * X0) / n;
        const int ch = PH / n;
        // The grid lies right of the page's own device tree and below its
        // toolbar, like the smaller layouts.
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c)
                place(r * n + c, X0 + c * cw + 2, T + r * ch + 2, cw - 4, ch - 4);
        break;
    }
    }
}

void CSearchRecDlg::LayoutPanel(int X0, int T, int W, int Hp, int PH, bool bExt)
{
    const int Y0 = T + PH;
    const int Y1 = Y0 + 35;
    const int Y2 = Y1 + 28;
    const int Y3 = Y2 - 25;
    auto mv = [this, X0](int nId, int x, int y, int w, int h) {
        if (QWidget* p = Ctrl(nId))
            p->setGeometry(X0 + x, y, std::max(w, 1), std::max(h, 1));
    };
    {
        int x = 3;
        for (int nId : {IDC_FILE_VIEW, IDC_TIME_VIEW, IDC_CUT}) {
            const int w = CaptionWidth(nId, 77);
            mv(nId, x, Y0 + 15, w, 28);
            x += w + 8;
        }
    }
    if (!bExt) {
        mv(1371, 3, Y1 + 15, 100, 20);
        mv(IDC_QUERY_DAY, 108, Y1 + 15, 110, 20);
        mv(IDC_SYNC_CHECK, 240, Y1 + 15, 150, 20);
        mv(IDC_SYNC_TIME, 400, Y1 + 15, 70, 20);
        // The label as wide as its text; the device text stops where the
        // status label starts (on a wide page the recorder channel's name,
        // "<address>_Channel-N", gets room for itself), and the progress
        // number has room for the failure text as well.
        const int nLabel = std::max(80, fontMetrics().horizontalAdvance(ShownText(Ctrl(1428))) + 4);
        const int nDev = std::clamp(W - X0 - 850 + 95, 95, 220);
        mv(1428, 420, Y1 - 10, nLabel, 18);
        mv(1376, 425 + nLabel, Y1 - 10, nDev, 18);
        mv(1374, 430 + nLabel + nDev, Y1 - 10, 140, 18);
        mv(1375, 575 + nLabel + nDev, Y1 - 10, 90, 20);
        mv(1372, 495, Y1 + 14, 55, 20);
        mv(1402, 558, Y1 + 12, 70, 20);
        mv(1373, 635, Y1 + 14, 50, 20);
        mv(1403, 690, Y1 + 12, 70, 20);
    } else {
        mv(1371, 3, Y1 + 15, 120, 20);
        mv(IDC_QUERY_DAY, 128, Y1 + 15, 150, 20);
        mv(IDC_SYNC_CHECK, 340, Y1 + 15, 150, 20);
        mv(IDC_SYNC_TIME, 500, Y1 + 15, 70, 20);
        mv(IDC_SYNC_PLAY, 500, Y1 + 34, 55, 20);
    }
    // The legend: each text as wide as it is, one after the other; in the
    // main window the play button and the download-by-time buttons follow
    // on the same line.
    {
        const int nHeight = std::max(15, fontMetrics().height());
        int x = 3;
        for (int nId : {1395, 1396, 1397, 1398}) {
            const int w = std::min(fontMetrics().horizontalAdvance(ShownText(Ctrl(nId))) + 4, W - X0 - 10 - x);
            mv(nId, x, Y2 + 15, w, nHeight);
            x += w + 10;
        }
        if (!bExt) {
            const int xPlay = std::max(455, x);
            mv(IDC_SYNC_PLAY, xPlay, Y1 + 39, CaptionWidth(IDC_SYNC_PLAY, 55), 20);
            const int xDown = std::max(590, xPlay + CaptionWidth(IDC_SYNC_PLAY, 55) + 10);
            mv(1425, xDown, Y1 + 37, CaptionWidth(1425, 80), 20);
            mv(1427, xDown + 10 + CaptionWidth(1425, 80), Y1 + 37, CaptionWidth(1427, 80), 20);
        }
    }
    mv(1076, 3, Y3 + 15, W - X0 - 10, Hp - (Y3 - T) - 18);
    mv(1126, 14, Y3 + 34, 85, 25);
    mv(IDC_DEVNAME, 104, Y3 + 31, 220, 23);
    mv(IDC_HINT, 324, Y3 + 26, 350, 33);
    // The form's columns: each label and combo as wide as its longest text
    // (the templates' widths at least), the columns after it moved along.
    const QFontMetrics fm = fontMetrics();
    auto labelWidth = [&](int nMin, std::initializer_list<int> ids) {
        int n = nMin;
        for (int nId : ids)
            n = std::max(n, fm.horizontalAdvance(ShownText(Ctrl(nId))) + 4);
        return n;
    };
    auto comboWidth = [&](std::initializer_list<QComboBox*> combos, const QStringList& extra = {}) {
        int n = 0;
        for (QComboBox* p : combos)
            for (int i = 0; p && i < p->count(); ++i)
                n = std::max(n, fm.horizontalAdvance(p->itemText(i)));
        for (const QString& str : extra)
            n = std::max(n, fm.horizontalAdvance(str));
        return std::max(100, n + 30); // clear of the arrow
    };
    const int w0 = labelWidth(70, {1240, 1245});
    const int x1 = 14 + w0 + 5;
    const int w1 = comboWidth({m_pSource, m_pMedia}, {ResText(508)}); // the media's remote item
    const int x2 = x1 + w1 + 10;
    const int w2 = labelWidth(70, {1241, 1246});
    const int x3 = x2 + w2 + 10;
    const int w3 = comboWidth({m_pRecType, m_pStream});
    const int x4 = x3 + w3 + 15;
    const int w4 = labelWidth(65, {1242, 1247});
    const int x5 = x4 + w4 + 5;
    mv(1240, 14, Y3 + 64, w0, 25);
    mv(IDC_SOURCE, x1, Y3 + 64, w1, 25);
    mv(1241, x2, Y3 + 64, w2, 25);
    mv(IDC_RECTYPE, x3, Y3 + 64, w3, 25);
    mv(1242, x4, Y3 + 64, w4, 25);
    mv(IDC_START, x5, Y3 + 64, 140, 25);
    mv(1243, x5 + 142, Y3 + 64, 20, 25);
    mv(IDC_END, x5 + 167, Y3 + 64, 140, 25);
    mv(1245, 14, Y3 + 92, w0, 25);
    mv(IDC_MEDIA, x1, Y3 + 92, w1, 25);
    mv(1246, x2, Y3 + 92, w2, 25);
    mv(IDC_STREAM, x3, Y3 + 92, w3, 25);
    mv(1247, x4, Y3 + 92, w4, 25);
    mv(IDC_MINSIZE, x5, Y3 + 92, 100, 25);
    mv(1248, x5 + 105, Y3 + 92, 20, 25);
    mv(IDC_MAXSIZE, x5 + 127, Y3 + 92, 100, 25);
    // The size unit's note reaches as far as its text inside the group.
    mv(1249, x5 + 232, Y3 + 92,
       std::max(g_nScreenWidth >= 1280 ? 100 : 80,
                std::min(fm.horizontalAdvance(ShownText(Ctrl(1249))) + 4, W - X0 - 14 - x5 - 232)),
       25);
    // The query buttons as wide as their captions, the rest after them.
    int x = 14;
    for (int nId : {IDC_QUERY, IDC_PREPAGE, IDC_NEXTPAGE}) {
        const int w = CaptionWidth(nId, 57);
        mv(nId, x, Y3 + 120, w, 28);
        x += w;
    }
    mv(IDC_SELECT_ALL, x + 20, Y3 + 125, labelWidth(50, {IDC_SELECT_ALL}) + 20, 20);
    mv(IDC_STATUS, x + 90 + std::max(labelWidth(50, {IDC_SELECT_ALL}) - 50, 0), Y3 + 130, 260, 20);
    // The download buttons at the right end, as wide as their captions.
    const int nDownload = CaptionWidth(IDC_DOWNLOAD, 80);
    const int nStop = CaptionWidth(IDC_STOPDOWNLOAD, 57);
    if (QWidget* p = Ctrl(IDC_STOPDOWNLOAD))
        p->setGeometry(W - 14 - nDownload - nStop, Y3 + 120, nStop, 28);
    if (QWidget* p = Ctrl(IDC_DOWNLOAD))
        p->setGeometry(W - 14 - nDownload, Y3 + 120, nDownload, 28);
    mv(IDC_LIST, 14, Y3 + 153, W - 28, Hp - (Y3 - T) - 166);
    // The file path takes what the three status columns leave; each of
    // them is as wide as its heading at least.
    const int nQuarter = m_pList->contentsRect().width() / 4 - 100;
    m_pList->FitColumns(0, {0, nQuarter, nQuarter, nQuarter});
    FitPanelTexts();
    if (m_pTimeLine) {
        const int nHeight = bExt ? Hp - (Y3 - T + 50) - 18 : height() - (Y3 - T + 50) + 222;
        m_pTimeLine->setGeometry(X0 + 3, Y3 + 65, std::max(W - X0 - 12, 1), std::max(nHeight, 1));
    }
}

int CSearchRecDlg::CaptionWidth(int nId, int nMin) const
{
    // The caption in the page's font, clear of the picture's frame; a
    // button wider than its picture has the picture fitted to it.
    const int w = std::max(nMin, fontMetrics().horizontalAdvance(ShownText(Ctrl(nId))) + 14);
    if (auto* p = qobject_cast<CGdipButton*>(Ctrl(nId)); p && w > nMin)
        p->SetFitFace(true);
    return w;
}

void CSearchRecDlg::FitPanelTexts()
{
    // The rectangles were made for an 8-point dialog font: texts on one
    // line, in a smaller font where they would be cut.
    for (auto& [nId, p] : m_mapCtrl) {
        // Texts that change later (device, hint, progress, page) keep the
        // page's font; the device name has its tooltip.
        if (nId == IDC_DEVNAME || nId == IDC_HINT || nId == IDC_STATUS || nId == 1375 || nId == 1376)
            continue;
        if (auto* pLabel = qobject_cast<QLabel*>(p))
            pLabel->setWordWrap(false);
        if (qobject_cast<QLabel*>(p) || qobject_cast<QAbstractButton*>(p))
            FitText(p);
    }
    // Date and time fields: the whole value beside the field's button.
    for (QDateTimeEdit* p : findChildren<QDateTimeEdit*>()) {
        p->setFont(font());
        QFont f = p->font();
        const QString strText = p->dateTime().toString(p->displayFormat());
        while (f.pointSizeF() > MIN_FIT_POINT_SIZE &&
               QFontMetrics(f).horizontalAdvance(strText) > p->width() - 26) {
            f.setPointSizeF(f.pointSizeF() - 0.5);
            p->setFont(f);
        }
    }
}

void CSearchRecDlg::SetViewSet(bool bTime, bool bShow)
{
    for (int nId : bTime ? m_vecTimeSet : m_vecFileSet)
        if (QWidget* p = Ctrl(nId))
            p->setVisible(bShow);
}

void CSearchRecDlg::OnBnClickedBtnFilePlayback()
{
    SetViewSet(false, true);
    SetViewSet(true, false);
    m_bTimeMode = 0;
    ShowTimeDownloadCtrls(false);
    UpdateVScrollBar();
}

void CSearchRecDlg::OnBnClickedBtnTimePlayback()
{
    SetViewSet(false, false);
    if (QWidget* p = Ctrl(IDC_STOPDOWNLOAD))
        p->hide();
    SetViewSet(true, true);
    m_bTimeMode = 1;
    ShowTimeDownloadCtrls(m_nScreen == 0 && m_stNvrDevInfo.lTravikId >= 1 && m_stNvrDevInfo.CurNVRChannel >= 1);
    UpdateVScrollBar();
    RedrawTimeline();
}

void CSearchRecDlg::ShowViewControls()
{
    const bool bShow = !m_bFullScreen && m_bShowPanel;
    for (int nId : {IDC_TIME_VIEW, IDC_FILE_VIEW, IDC_CUT})
        if (QWidget* p = Ctrl(nId))
            p->setVisible(bShow);
    if (bShow) {
        SetViewSet(!m_bTimeMode, false);
        SetViewSet(m_bTimeMode != 0, true);
    } else {
        SetViewSet(false, false);
        SetViewSet(true, false);
    }
}

void CSearchRecDlg::ToggleSearchPanel()
{
    m_bShowPanel = !m_bShowPanel;
    UpdateVScrollBar();
    Layout();
    update();
}

void CSearchRecDlg::SwitchFullScreen()
{
    if (!m_bFullScreen) {
        m_bFullScreen = 1;
        CPlayBackAtl* p0 = GetPane(0);
        if (m_nPaneCount == 1 && p0 && p0->IsPlaying()) {
            p0->SetFullScreen(1);
            m_bPaneFullScreen = 1;
            return;
        }
        m_rcSavedGeometry = geometry();
        m_pSavedParent = parentWidget();
        QRect rc;
        if (m_nScreen != 0)
            rc = QRect(mapToGlobal(QPoint(0, 0)), size());
        else
            rc = QRect(0, 0, g_nScreenWidth, g_nScreenHeight);
        m_rcPage = rc;
        // A window of its own over everything, as the desktop's child.
        setParent(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        setGeometry(rc);
        UpdateVScrollBar();
        Layout();
        show();
        raise();
        activateWindow();
        update();
        return;
    }
    m_bFullScreen = 0;
    CPlayBackAtl* p0 = GetPane(0);
    if (m_nPaneCount == 1 && p0 && p0->IsPlaying() && m_bPaneFullScreen) {
        m_bPaneFullScreen = 0;
        p0->SetFullScreen(0);
        return;
    }
    m_bPaneFullScreen = 0;
    m_rcPage = m_rcCreated;
    if (m_pSavedParent)
        setParent(m_pSavedParent, Qt::Widget);
    setGeometry(m_rcSavedGeometry.isValid() ? m_rcSavedGeometry : m_rcCreated);
    show();
    UpdateVScrollBar();
    Layout();
    update();
}

bool CSearchRecDlg::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    const QEvent::Type t = pEvent->type();
    if (t != QEvent::KeyPress && t != QEvent::KeyRelease && t != QEvent::MouseMove)
        return QWidget::eventFilter(pWatched, pEvent);
    auto* pWidget = qobject_cast<QWidget*>(pWatched);
    const bool bMine = pWidget && (pWidget == this || isAncestorOf(pWidget));
    if (t == QEvent::MouseMove) {
        if (bMine && m_nMouseMode != 0)
            for (int i = 0; i < PANE_COUNT; ++i) {
                CPlayBackAtl* p = GetPane(i);
                if (p && p->GetWindow() == pWidget) {
                    pWidget->setFocus();
                    break;
                }
            }
        return false;
    }
    auto* pKey = static_cast<QKeyEvent*>(pEvent);
    // Esc released anywhere leaves the page's full screen, whatever has the focus.
    if (t == QEvent::KeyRelease && pKey->key() == Qt::Key_Escape && m_bFullScreen && !pKey->isAutoRepeat()) {
        SwitchFullScreen();
        return true;
    }
    if (!bMine)
        return false;
    if (t == QEvent::KeyPress && (pKey->key() == Qt::Key_Escape || pKey->key() == Qt::Key_Return ||
                                  pKey->key() == Qt::Key_Enter))
        return true;
    if (pKey->key() == Qt::Key_F4 && (pKey->modifiers() & Qt::AltModifier))
        return true;
    return false;
}

void CSearchRecDlg::OnCbnSelchangeSource()
{
    const int nOld = m_pMedia->currentIndex();
    m_pMedia->clear();
    m_pMedia->addItem(ResText(472));
    m_pMedia->addItem(ResText(473));
    if (m_pSource->currentIndex() != 0) {
        m_pMedia->addItem(ResText(508));
        m_pMedia->setCurrentIndex(std::max(nOld, 0));
        Ctrl(IDC_DOWNLOAD)->setEnabled(true);
    } else {
        Ctrl(IDC_DOWNLOAD)->setEnabled(false);
        m_pMedia->setCurrentIndex(nOld == 0 || nOld == 1 ? nOld : 0);
    }
    OnCbnSelchangeMedia();
}

void CSearchRecDlg::OnCbnSelchangeMedia()
{
    m_pStream->setEnabled(m_pMedia->currentIndex() != 2);
}
