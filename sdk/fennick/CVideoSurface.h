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
#include <memory>

// What decoding threads use of a surface. Shared with the decoders: a
// decode that ends after its widget went still writes into a live mailbox.
struct CSurfaceFeed {
    CFrameMailbox mailbox;
    std::atomic<int> nTargetW{0};
    std::atomic<int> nTargetH{0};
    std::atomic<bool> bStretch{false};
    // The surface is on screen; a hidden one (a pane outside the layout, a
    // page not shown) gets no pictures converted for it.
    std::atomic<bool> bShown{false};
    QSize TargetSize() const { return QSize(nTargetW.load(), nTargetH.load()); }
};

class CVideoSurface : public QWidget {
    Q_OBJECT
public:
    explicit CVideoSurface(QWidget* pParent = nullptr);
    ~CVideoSurface() override;

    CFrameMailbox& Mailbox() { return m_pFeed->mailbox; }
    // For a decoder: the mailbox, the size and the stretch, kept alive by
    // whoever holds it.
    std::shared_ptr<CSurfaceFeed> Feed() const { return m_pFeed; }

    // Any thread: the size pictures should be converted to, and whether
    // they fill it (stretch) or keep their aspect.
    QSize TargetSize() const;
    bool Stretch() const { return m_pFeed->bStretch.load(); }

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
    const std::shared_ptr<CSurfaceFeed> m_pFeed = std::make_shared<CSurfaceFeed>();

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
