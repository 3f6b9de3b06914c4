/*
 * Draws a slider by stretching strips of one picture over the control, in layers that must keep
 * their order because each covers part of the one before. The constructors load the picture once;
 * paintEvent hands over to QSlider when there is none. The channel and thumb places come from the
 * style, which QSlider also asks when it handles the mouse, so the painted thumb sits where it can
 * be grabbed.
 */
#include "controls/CSkinSlider.h"

#include "controls/CGdiManger.h"

#include <QPainter>
#include <QStyleOptionSlider>

CSkinSlider::CSkinSlider(QWidget* pParent) : CSkinSlider(Qt::Horizontal, pParent) {}

CSkinSlider::CSkinSlider(Qt::Orientation eOrientation, QWidget* pParent) : QSlider(eOrientation, pParent)
{
    LoadBar();
}

void CSkinSlider::LoadBar()
{
    QImage img(QString::fromStdString(GetSkinPicturePath("bar.bmp")), "BMP");
    // The thumb strip ends at column 23 + 9 = 32, so a narrower picture is dropped and m_pBar
    // stays null.
    if (!img.isNull() && img.width() >= BAR_MIN_WIDTH)
        m_pBar = img;
}

void CSkinSlider::ShowThumb(bool bShow)
{
    if (bShow == m_showThumb)
        return;
    m_showThumb = bShow;
    repaint();
}

QRect CSkinSlider::ChannelRect() const
{
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    return style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, this);
}

QRect CSkinSlider::ThumbRect() const
{
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    return style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
}

void CSkinSlider::paintEvent(QPaintEvent* pEvent)
{
    if (m_pBar.isNull()) {
        QSlider::paintEvent(pEvent);
        return;
    }
    QPainter p(this);
    const int W = width();
    const int H = height();
    const int nBarH = m_pBar.height();
    auto stretch = [&](const QRect& rcTo, int nColumn, int nColumns) {
        if (rcTo.width() > 0 && rcTo.height() > 0)
            p.drawImage(rcTo, m_pBar, QRect(nColumn, 0, nColumns, nBarH));
    };
    stretch(QRect(0, 0, W, H), BAR_CHANNEL_COLUMN, 1);
    const QRect rcChannel = ChannelRect();
    // With x 5 and width 90 this is 95, where the right margin starts.
    const int nRight = rcChannel.x() + rcChannel.width(); // one past the channel
    if (rcChannel.x() != 0)
        stretch(QRect(0, 0, rcChannel.x(), H), BAR_MARGIN_COLUMN, 1);
    if (nRight != W)
        stretch(QRect(nRight, 0, W - nRight, H), BAR_MARGIN_COLUMN, 1);
    if (m_showThumb)
        stretch(ThumbRect(), BAR_THUMB_FIRST, BAR_THUMB_WIDTH);
}
