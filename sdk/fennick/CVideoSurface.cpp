/*
 * Shows the latest picture from a feed's mailbox in a Qt widget, with zoom, vertical flip and two
 * corner marks. Visible surfaces register with one shared timer; each tick compares the mailbox's
 * serial with the one last painted and asks for a repaint only when they differ. Resize, show and
 * hide events write the surface's pixel size and visibility into the feed. Mouse handlers change
 * only the zoom state, which paintEvent clamps and turns into a source rectangle.
 */
#include "sdk/fennick/CVideoSurface.h"

#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QTimer>

#include <algorithm>
#include <set>

namespace {
// The process's one paint clock: a single timer for every visible surface,
// so a grid of panes costs one timer event per tick, not one per pane.
class CPaintClock {
public:
    static CPaintClock& Instance()
    {
        static CPaintClock s_clock;
        return s_clock;
    }
    void Add(CVideoSurface* p)
    {
        m_surfaces.insert(p);
        // Starting a running QTimer restarts its interval, so a newly shown surface would delay
        // the others' tick.
        if (!m_timer.isActive())
            m_timer.start();
    }
    void Remove(CVideoSurface* p)
    {
        m_surfaces.erase(p);
        if (m_surfaces.empty())
            m_timer.stop();
    }

private:
    CPaintClock()
    {
        m_timer.setInterval(40);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            // OnPaintTick only calls update(), which queues the paint, so the set does not change
            // during this loop.
            for (CVideoSurface* p : m_surfaces)
                p->OnPaintTick();
        });
    }
    QTimer m_timer;
    std::set<CVideoSurface*> m_surfaces;
};

constexpr double kMaxZoom = 8.0;
} // namespace

CVideoSurface::CVideoSurface(QWidget* pParent) : QWidget(pParent)
{
    // Qt no longer erases the background first, so paintEvent must cover the whole widget itself,
    // bars included.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
}

CVideoSurface::~CVideoSurface()
{
    // Erasing an absent pointer does nothing, so this is harmless after hideEvent has already
    // removed it.
    CPaintClock::Instance().Remove(this);
}

QSize CVideoSurface::TargetSize() const
{
    return m_pFeed->TargetSize();
}

void CVideoSurface::SetStretch(bool bOn)
{
    m_pFeed->bStretch = bOn;
    update();
}

void CVideoSurface::SetFlip(bool bOn)
{
    m_bFlip = bOn;
    update();
}

void CVideoSurface::SetRecordMark(bool bOn)
{
    m_bRecordMark = bOn;
    update();
}

void CVideoSurface::SetSpeakMark(bool bOn)
{
    m_bSpeakMark = bOn;
    update();
}

void CVideoSurface::SetZoomMode(int nMode)
{
    m_nZoomMode = nMode;
    // Other modes keep the current zoom and centre, so a zoomed view can then be dragged in mode
    // 3.
    if (nMode == 0) {
        m_dZoom = 1.0;
        m_ptCentre = {0.5, 0.5};
        update();
    }
}

void CVideoSurface::OnPaintTick()
{
    if (m_pFeed->mailbox.Serial() != m_nShownSerial)
        update();
}

void CVideoSurface::resizeEvent(QResizeEvent*)
{
    // Device pixels, not Qt's logical units: a width of 400 at ratio 1.5 gives 600.
    const qreal dpr = devicePixelRatioF();
    m_pFeed->nTargetW = static_cast<int>(width() * dpr);
    m_pFeed->nTargetH = static_cast<int>(height() * dpr);
}

void CVideoSurface::showEvent(QShowEvent*)
{
    m_pFeed->bShown = true;
    CPaintClock::Instance().Add(this);
}

void CVideoSurface::hideEvent(QHideEvent*)
{
    m_pFeed->bShown = false;
    CPaintClock::Instance().Remove(this);
}

void CVideoSurface::mousePressEvent(QMouseEvent* pEvent)
{
    if (m_nZoomMode == 1 || m_nZoomMode == 2) {
        // The offset is divided by the old zoom, so it must be applied before the zoom changes: at
        // zoom 2, a click at 0.75 moves the centre by 0.125.
        const QPointF pt(pEvent->position().x() / std::max(1, width()), pEvent->position().y() / std::max(1, height()));
        // The clicked point becomes the centre of the new view.
        m_ptCentre += (pt - QPointF(0.5, 0.5)) / m_dZoom;
        m_dZoom = std::clamp(m_nZoomMode == 1 ? m_dZoom * 2 : m_dZoom / 2, 1.0, kMaxZoom);
        update();
    }
    m_ptDrag = pEvent->position().toPoint();
    QWidget::mousePressEvent(pEvent);
}

void CVideoSurface::mouseMoveEvent(QMouseEvent* pEvent)
{
    if (m_nZoomMode == 3 && (pEvent->buttons() & Qt::LeftButton) && m_dZoom > 1.0) {
        const QPoint d = pEvent->position().toPoint() - m_ptDrag;
        m_ptDrag = pEvent->position().toPoint();
        // Subtracting makes the view follow the drag: at zoom 2, 100 units right in a 400-wide
        // widget moves the centre 0.125 left.
        m_ptCentre -= QPointF(double(d.x()) / std::max(1, width()), double(d.y()) / std::max(1, height())) / m_dZoom;
        update();
    }
    QWidget::mouseMoveEvent(pEvent);
}

void CVideoSurface::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Read before the picture: if a newer one arrives in between, the older serial is remembered
    // and the next tick merely repaints. The reverse order could miss a picture.
    m_nShownSerial = m_pFeed->mailbox.Serial();
    const PicturePtr pPicture = m_pFeed->mailbox.Get(); // holds the pixels while we paint
    if (!pPicture || pPicture->image.isNull()) {
        painter.fillRect(rect(), Qt::black);
    } else {
        const QImage& img = pPicture->image;
        const qreal dpr = devicePixelRatioF();
        if (m_dZoom == 1.0 && !m_bFlip && dpr == 1.0) {
            // The usual case: the picture was made at the size it is shown
            // at, so it is copied as it is, and only the bars beside it are
            // filled (not the whole pane first and the picture over it).
            const QRect target(QPoint((width() - img.width()) / 2, (height() - img.height()) / 2), img.size());
            for (const QRect& bar : QRegion(rect()).subtracted(target))
                painter.fillRect(bar, Qt::black);
            painter.drawImage(target.topLeft(), img);
        } else {
            painter.fillRect(rect(), Qt::black);
            const QSizeF size(img.width() / dpr, img.height() / dpr);
            QRectF target(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
            // The part of the picture in view: all of it, or the zoomed part.
            const double dHalf = 0.5 / m_dZoom;
            // Keeps the view inside the picture: at zoom 4 the centre stays within 0.125 to 0.875.
            m_ptCentre.setX(std::clamp(m_ptCentre.x(), dHalf, 1.0 - dHalf));
            m_ptCentre.setY(std::clamp(m_ptCentre.y(), dHalf, 1.0 - dHalf));
            const QRectF source((m_ptCentre.x() - dHalf) * img.width(), (m_ptCentre.y() - dHalf) * img.height(),
                                img.width() / m_dZoom, img.height() / m_dZoom);
            if (m_bFlip) {
                painter.translate(0, height());
                painter.scale(1, -1);
                // Mirrors the target beforehand so the flipped picture lands where it was: in a
                // height of 100, 10 to 70 becomes 30 to 90, which the transform maps back.
                target.moveTop(height() - target.bottom());
            }
            painter.drawImage(target, img, source);
            // The marks below use plain widget coordinates and would otherwise be drawn at the
            // bottom when flipped.
            painter.resetTransform();
        }
    }
    if (m_bRecordMark) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::red);
        painter.drawEllipse(QRectF(width() - 16, 6, 10, 10));
    }
    if (m_bSpeakMark) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::green);
        painter.drawEllipse(QRectF(width() - 32, 6, 10, 10));
    }
}
