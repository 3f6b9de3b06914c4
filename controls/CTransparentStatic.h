// A static text drawn without a background: the parent's picture shows
// between the letters. Alignment, wrapping, ellipsis and '&' handling come
// from the static-text style bits (SS_*), word-wrapped left by default.
// UI thread only.
#pragma once

#include <QLabel>

#include <string>

class CTransparentStatic : public QLabel {
    Q_OBJECT
public:
    explicit CTransparentStatic(QWidget* pParent = nullptr);

    void SetStyle(unsigned nStyle);
    unsigned GetStyle() const { return m_nStyle; }

    // Redraws the text at once; callers call it right after changing it.
    void PaintText();
    void SetTextW(const QString& strText);

    // The drawing flags the style gives, and the eliding of a single line.
    int TextFlags() const;
    Qt::TextElideMode ElideMode() const;

protected:
    void paintEvent(QPaintEvent* pEvent) override;

private:
    unsigned m_nStyle = 0;
};

// Sets the text of a control (label, button, edit, group box) or the title
// of a window, from an 8-bit (UTF-8) text. False for a null window.
bool SetCtrlText(QWidget* pWnd, const std::string& strText);
