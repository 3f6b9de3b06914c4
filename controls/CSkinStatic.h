// A static text on a fixed pale-green background (RGB(248,255,248)), drawn
// from the top-left corner; lines break only at line feeds. UI thread only.
#pragma once

#include "controls/ControlTypes.h"

#include <QLabel>

class CSkinStatic : public QLabel {
    Q_OBJECT
public:
    static constexpr COLORREF BACKGROUND = RGB(248, 255, 248); // 0xF8FFF8

    explicit CSkinStatic(QWidget* pParent = nullptr);

protected:
    void paintEvent(QPaintEvent* pEvent) override;
};
