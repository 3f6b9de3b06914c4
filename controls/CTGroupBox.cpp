/*
 * Paints a group box whose frame is broken where the caption stands. GetCaptionGap works out the
 * gap from the style bits, the font and the width; paintEvent then runs the frame from the gap's
 * left end round the box to its right end and puts the caption in the opening. No measurements are
 * kept, so a new title, font or size counts at the next paint.
 */
#include "controls/CTGroupBox.h"

#include "controls/ControlTypes.h"

#include <QPainter>
#include <QStyle>

CTGroupBox::CTGroupBox(QWidget* pParent) : QGroupBox(pParent) {}

CTGroupBox::CTGroupBox(const QString& strTitle, QWidget* pParent) : QGroupBox(strTitle, pParent) {}

void CTGroupBox::SetStyle(unsigned nStyle)
{
    m_nStyle = nStyle;
    update();
}

QString CTGroupBox::CaptionText() const
{
    // The blanks are measured and drawn with the title, which keeps the frame line off its
    // letters.
    return QStringLiteral(" %1 ").arg(title());
}

void CTGroupBox::GetCaptionGap(int& xs, int& xe, int& y) const
{
    const QFontMetrics fm(font());
    const int cx = fm.horizontalAdvance(CaptionText());
    const int cy = fm.height();
    y = cy / 2;
    // BS_CENTER doubles as the mask for the alignment bits. With a width of 200 and a caption of
    // 60, the gap is 130 to 190 for right, 70 to 130 for centre and 10 to 70 otherwise.
    switch (m_nStyle & BS_CENTER) {
    case BS_RIGHT:
        xe = width() - 10;
        xs = xe - cx;
        break;
    case BS_CENTER:
        xs = (width() - cx) / 2;
        xe = xs + cx;
        break;
    default:
        xs = 10;
        xe = xs + cx;
        break;
    }
}

void CTGroupBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setFont(font());
    const QString strCaption = CaptionText();
    const QFontMetrics fm(font());
    const int cx = fm.horizontalAdvance(strCaption);
    const int cy = fm.height();
    int xs = 0, xe = 0, y = 0;
    GetCaptionGap(xs, xe, y);
    // The Windows client's rectangle: right and bottom one past the last pixel.
    const int L = 0, R = width(), B = height();
    const QColor clrHighlight = palette().color(QPalette::Light);

    auto polyline = [&](const QColor& clr, std::initializer_list<QPoint> pts) {
        p.setPen(QPen(clr, 1));
        QPolygon poly;
        for (const QPoint& pt : pts)
            poly << pt;
        p.drawPolyline(poly);
    };
    if (m_nStyle & BS_FLAT) {
        polyline(Qt::black, {{xs, y}, {L, y}, {L, B}, {R, B}, {R, y}, {xe, y}});
        polyline(clrHighlight, {{xs, y + 1}, {L + 1, y + 1}, {L + 1, B - 1}, {R - 1, B - 1}, {R - 1, y + 1}, {xe, y + 1}});
    } else {
        polyline(palette().color(QPalette::Dark), {{xs, y}, {L, y}, {L, B - 1}, {R - 1, B - 1}, {R - 1, y}, {xe, y}});
        polyline(clrHighlight, {{xs, y + 1}, {L + 1, y + 1}, {L + 1, B - 1}});
        polyline(clrHighlight, {{L, B}, {R, B}, {R, y - 1}});
        polyline(clrHighlight, {{R - 2, y + 1}, {xe, y + 1}});
    }

    // y is cy / 2, so the caption starts at the top edge and the frame line meets it at half
    // height.
    const QRect rcCaption(xs, y - cy / 2, cx, cy);
    if (isEnabled()) {
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(rcCaption, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip, strCaption);
    } else {
        style()->drawItemText(&p, rcCaption, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, palette(), false,
                              strCaption, QPalette::WindowText);
    }
}
