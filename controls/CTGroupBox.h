// A group box that draws its own frame and caption: etched by default, a
// black-and-highlight flat frame with BS_FLAT; the caption sits in a gap of
// the top line, 10 pixels from the left (BS_LEFT or no alignment), from the
// right (BS_RIGHT) or centred (BS_CENTER). The interior is not painted.
// UI thread only.
#pragma once

#include <QGroupBox>

class CTGroupBox : public QGroupBox {
    Q_OBJECT
public:
    explicit CTGroupBox(QWidget* pParent = nullptr);
    explicit CTGroupBox(const QString& strTitle, QWidget* pParent = nullptr);

    void SetStyle(unsigned nStyle);
    unsigned GetStyle() const { return m_nStyle; }

    // The caption as drawn (one blank each side), the top line's y and the
    // gap it leaves in that line, from xs to xe. A centred caption wider
    // than the box gives a negative xs.
    QString CaptionText() const;
    void GetCaptionGap(int& xs, int& xe, int& y) const;

protected:
    void paintEvent(QPaintEvent* pEvent) override;

private:
    unsigned m_nStyle = 0;
};
