/*
 * Paints on a private premultiplied image set up in the constructor and hands it to the target in
 * the destructor, so the target painter must outlive this object and still be painting at that
 * moment.
 */
#include "controls/CMemDC.h"

#include <QPaintDevice>
#include <QPixmap>

CMemDC::CMemDC(QPainter* pTarget, const QRect& rc, bool bCopyFirst) : m_target(pTarget)
{
    m_area = rc;
    if (m_area.isEmpty() && pTarget && pTarget->device()) {
        m_area = pTarget->hasClipping() ? pTarget->clipBoundingRect().toAlignedRect()
                                         : QRect(0, 0, pTarget->device()->width(), pTarget->device()->height());
    }
    if (!m_target || m_area.isEmpty())
        return;
    m_surfaceBitmap = QImage(m_area.size(), QImage::Format_ARGB32_Premultiplied);
    m_surfaceBitmap.fill(Qt::transparent);
    if (bCopyFirst) {
        QPaintDevice* pDevice = m_target->device();
        // The device knows nothing of the painter's transform, so the area is mapped first: with
        // the target translated by (10, 5), an area at (0, 0) is read from (10, 5).
        const QRect rcDevice = m_target->transform().mapRect(m_area);
        if (pDevice && pDevice->devType() == QInternal::Image)
            m_surfaceBitmap = static_cast<QImage*>(pDevice)->copy(rcDevice).convertToFormat(
                QImage::Format_ARGB32_Premultiplied);
        else if (pDevice && pDevice->devType() == QInternal::Pixmap)
            m_surfaceBitmap = static_cast<QPixmap*>(pDevice)->copy(rcDevice).toImage().convertToFormat(
                QImage::Format_ARGB32_Premultiplied);
    }
    begin(&m_surfaceBitmap);
    // The caller draws in the target's coordinates.
    setWindow(m_area);
    setViewport(0, 0, m_area.width(), m_area.height());
}

CMemDC::~CMemDC()
{
    // Painting never began if the constructor left early for want of a target or an area; nothing
    // is written back then.
    if (!isActive())
        return;
    end();
    m_target->save();
    m_target->setCompositionMode(QPainter::CompositionMode_Source); // a plain copy
    m_target->drawImage(m_area.topLeft(), m_surfaceBitmap);
    m_target->restore();
}
