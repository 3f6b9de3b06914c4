// A button that shows a picture file stretched to its size with a caption in
// 11-point "宋体". It has no pressed or hover look: its owner (the page bar)
// switches the picture file instead. The file is decoded at every drawing.
// A double click counts as a second click. UI thread only.
#pragma once

#include "controls/CGdiManger.h"
#include "controls/ControlTypes.h"

#include <QPushButton>

#include <string>

class CXImageButton : public QPushButton {
    Q_OBJECT
public:
    explicit CXImageButton(QWidget* pParent = nullptr);

    // Stores the picture path and repaints; the type is not used. True.
    bool SetImage(const std::string& strPath, const std::string& strType = std::string());
    void SetCaption(const QString& strCaption);
    void SetTextColor(COLORREF clr);

    const std::string& ImagePath() const { return m_imagePath; }
    const QString& Caption() const { return m_caption; }
    COLORREF GetTextColor() const { return m_captionColour; }
    // The caption font: 11 points, face "宋体" (or the nearest CJK face here).
    static QFont CaptionFont();

protected:
    void paintEvent(QPaintEvent* pEvent) override;
    void mouseDoubleClickEvent(QMouseEvent* pEvent) override;

private:
    CGdiManger m_drawer;
    std::string m_imagePath;
    QString m_caption;
    bool m_hasCaption = false;
    COLORREF m_captionColour = 0;
};
