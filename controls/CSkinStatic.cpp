/*
 * Paints the label's text itself over a solid fill, so QLabel's own alignment and word-wrap
 * settings have no effect here.
 */
#include "controls/CSkinStatic.h"

#include <QPainter>

CSkinStatic::CSkinStatic(QWidget* pParent) : QLabel(pParent)
{
    setTextFormat(Qt::PlainText);
}

void CSkinStatic::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), ColorFromRef(BACKGROUND));
    p.setFont(font());
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignTop, text());
}
