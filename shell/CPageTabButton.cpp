/*
 * Paints a button as a stretched picture or a plain face under its caption, repaints when a setter
 * changes something, and reports right presses by signal.
 */
#include "shell/CPageTabButton.h"

#include <QMouseEvent>
#include <QPainter>

CPageTabButton::CPageTabButton(int nId, QWidget* pParent) : QPushButton(pParent)
{
    setObjectName(QString::number(nId));
    setFocusPolicy(Qt::NoFocus);
}

void CPageTabButton::SetPicture(const QString& strPath)
{
    // A path whose load failed is kept too, so setting it again does not retry the file.
    if (strPath == m_strPicture)
        return;
    m_strPicture = strPath;
    m_pixmap = QPixmap();
    if (!strPath.isEmpty())
        m_pixmap.load(strPath);
    update();
}

void CPageTabButton::SetCaptionColor(const QColor& color)
{
    if (color == m_colorCaption)
        return;
    m_colorCaption = color;
    update();
}

void CPageTabButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (!m_pixmap.isNull()) {
        painter.drawPixmap(rect(), m_pixmap);
    } else if (isEnabled()) {
        // Without the skin a tab still reads as a tab.
        painter.fillRect(rect().adjusted(0, 2, 0, 0), QColor(0xDD, 0xE1, 0xE6));
        painter.setPen(QColor(0x9A, 0xA3, 0xAE));
        // The outline reaches one pixel past the rectangle's right and bottom; with the -1, that
        // of a 100x40 button stays within x 0..99, y 2..39.
        painter.drawRect(rect().adjusted(0, 2, -1, -1));
    }
    if (!text().isEmpty()) {
        painter.setPen(m_colorCaption);
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
}

void CPageTabButton::mousePressEvent(QMouseEvent* pEvent)
{
    // The tab menu opens on the press of the right button, not its release.
    if (pEvent->button() == Qt::RightButton) {
        emit rightPressed();
        // An accepted press does not go on to the parent widget.
        pEvent->accept();
        return;
    }
    QPushButton::mousePressEvent(pEvent);
}
