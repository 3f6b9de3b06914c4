// A slider painted from the skin picture Images/bar.bmp: column 13 of the
// picture fills the control, column 0 the margins beside the channel, and
// columns 23 to 31 the thumb; every piece spans the picture's height and is
// stretched to its place. Without a usable picture (missing, undecodable or
// narrower than 32 pixels) it paints as a standard slider. UI thread only.
#pragma once

#include <QImage>
#include <QSlider>

class CSkinSlider : public QSlider {
    Q_OBJECT
public:
    explicit CSkinSlider(QWidget* pParent = nullptr);
    explicit CSkinSlider(Qt::Orientation eOrientation, QWidget* pParent = nullptr);

    // Shows or hides the painted thumb; redraws at once when it changes.
    void ShowThumb(bool bShow);
    bool IsThumbShown() const { return m_showThumb; }
    bool HasSkin() const { return !m_pBar.isNull(); }

    // The channel and thumb rectangles the painting uses.
    QRect ChannelRect() const;
    QRect ThumbRect() const;

    // Picture columns of bar.bmp.
    enum { BAR_MARGIN_COLUMN = 0, BAR_CHANNEL_COLUMN = 13, BAR_THUMB_FIRST = 23, BAR_THUMB_WIDTH = 9, BAR_MIN_WIDTH = 32 };

protected:
    void paintEvent(QPaintEvent* pEvent) override;

private:
    void LoadBar();

    QImage m_pBar;
    bool m_showThumb = true;
};
