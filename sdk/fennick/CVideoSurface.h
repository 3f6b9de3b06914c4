// A widget that shows the newest picture of a mailbox.
//
// Pictures are converted on the decoding thread to this widget's size (see
// TargetSize); the widget only paints a view of them. It repaints on the
// one paint clock of the process (every 40 ms), and only when the
// mailbox holds a picture it has not shown; hidden surfaces are skipped.
#pragma once

#include "sdk/fennick/CFrameMailbox.h"

#include <QWidget>

#include <atomic>

class CVideoSurface : public QWidget {
    Q_OBJECT
public:
    explicit CVideoSurface(QWidget* pParent = nullptr);
    ~CVideoSurface() override;

    CFrameMailbox& Mailbox() { return m_mailbox; }

    // Any thread: the size pictures should be converted to, and whether
    // they fill it (stretch) or keep their aspect.
    QSize TargetSize() const;
    bool Stretch() const { return m_bStretch.load(); }

    // UI thread.
    void SetStretch(bool bOn);
    void SetFlip(bool bOn);
    void SetRecordMark(bool bOn);
    void SetSpeakMark(bool bOn);
    bool RecordMark() const { return m_bRecordMark; }
    // Electronic zoom of the mouse: 0 pointer, 1 zoom in, 2 zoom out, 3 move.
    void SetZoomMode(int nMode);
    double ZoomFactor() const { return m_dZoom; }

    // The paint clock's call: repaint when there is something new.
    void OnPaintTick();

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;
    void mousePressEvent(QMouseEvent* pEvent) override;
    void mouseMoveEvent(QMouseEvent* pEvent) override;

private:
    CFrameMailbox m_mailbox;
    std::atomic<int> m_nTargetW{0};
    std::atomic<int> m_nTargetH{0};
    std::atomic<bool> m_bStretch{false};

    // UI thread only
    uint64_t m_nShownSerial = ~0ull;
    bool m_bFlip = false;
    bool m_bRecordMark = false;
    bool m_bSpeakMark = false;
    int m_nZoomMode = 0;
    double m_dZoom = 1.0;
    QPointF m_ptCentre{0.5, 0.5}; // of the zoomed view, in picture fractions
    QPoint m_ptDrag;
};
