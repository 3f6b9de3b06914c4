// An off-screen drawing surface over a rectangle of another surface: drawn
// on in the target's coordinates, copied back to the same place when it is
// destroyed. Used for one drawing pass.
//
// An empty rectangle covers the target's clipping box (the whole device when
// the target has no clip). With bCopyFirst the target's pixels are copied in
// first, which is possible when the target paints on an image or pixmap;
// otherwise the surface starts transparent.
#pragma once

#include <QImage>
#include <QPainter>
#include <QRect>

class CMemDC : public QPainter {
public:
    CMemDC(QPainter* pTarget, const QRect& rc = QRect(), bool bCopyFirst = false);
    ~CMemDC();
    CMemDC(const CMemDC&) = delete;
    CMemDC& operator=(const CMemDC&) = delete;

    const QRect& Area() const { return m_area; }
    const QImage& Surface() const { return m_surfaceBitmap; }

private:
    QImage m_surfaceBitmap;
    QPainter* m_target; // not owned
    QRect m_area;
};
