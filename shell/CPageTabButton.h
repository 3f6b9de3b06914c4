// One button of the page bar: a picture stretched over the button with a
// caption drawn over it in a chosen colour. A picture that cannot be loaded
// leaves a plain face; the caption is still drawn.
#pragma once

#include <QColor>
#include <QPixmap>
#include <QPushButton>
#include <QString>

class CPageTabButton : public QPushButton {
    Q_OBJECT
public:
    CPageTabButton(int nId, QWidget* pParent);

    // Loads the picture file; an empty or unreadable file clears it.
    void SetPicture(const QString& strPath);
    const QString& PicturePath() const { return m_strPicture; }
    bool HasPicture() const { return !m_pixmap.isNull(); }
    void SetCaptionColor(const QColor& color);
    QColor CaptionColor() const { return m_colorCaption; }

signals:
    void rightPressed();

protected:
    void paintEvent(QPaintEvent* pEvent) override;
    void mousePressEvent(QMouseEvent* pEvent) override;

private:
    QString m_strPicture;
    QPixmap m_pixmap;
    QColor m_colorCaption{Qt::black};
};
