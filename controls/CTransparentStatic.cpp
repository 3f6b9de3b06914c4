/*
 * Draws a label's text straight over whatever lies behind the widget. The setters only store state
 * and ask for a repaint; paintEvent then works out the drawing flags and the eliding afresh from
 * m_nStyle, so no derived value can go stale. A separate helper sets the text of whichever kind of
 * widget it is handed.
 */
#include "controls/CTransparentStatic.h"

#include "controls/ControlTypes.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLineEdit>
#include <QPainter>

CTransparentStatic::CTransparentStatic(QWidget* pParent) : QLabel(pParent)
{
    setTextFormat(Qt::PlainText);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
}

void CTransparentStatic::SetStyle(unsigned nStyle)
{
    m_nStyle = nStyle;
    update();
}

void CTransparentStatic::PaintText()
{
    // repaint() runs paintEvent before it returns, while update() waits for the event loop; a
    // caller that goes on to block still gets its text shown.
    repaint();
}

void CTransparentStatic::SetTextW(const QString& strText)
{
    setText(strText);
}

int CTransparentStatic::TextFlags() const
{
    int nFlags = 0;
    if (m_nStyle & SS_RIGHT)
        nFlags |= Qt::AlignRight;
    if (m_nStyle & SS_CENTER)
        nFlags |= Qt::AlignHCenter;
    // SS_LEFT is 0 and cannot be tested as a bit, so left is what remains when neither other
    // alignment is set.
    if (!(nFlags & (Qt::AlignRight | Qt::AlignHCenter)))
        nFlags |= Qt::AlignLeft;
    if (m_nStyle & SS_CENTERIMAGE)
        nFlags |= Qt::AlignVCenter | Qt::TextSingleLine;
    else
        nFlags |= Qt::AlignTop;
    if (!(m_nStyle & SS_NOPREFIX))
        nFlags |= Qt::TextShowMnemonic;
    // Style 0 wraps, while 0x4201 (end ellipsis, centred image, centre) gives one elided line.
    if (!(m_nStyle & (SS_ELLIPSISMASK | SS_CENTERIMAGE | 0x4 | 0x8)))
        nFlags |= Qt::TextWordWrap;
    return nFlags;
}

Qt::TextElideMode CTransparentStatic::ElideMode() const
{
    // SS_WORDELLIPSIS holds both bits of the mask, so the masked value is compared whole; testing
    // single bits would take it for one of the others.
    switch (m_nStyle & SS_ELLIPSISMASK) {
    case SS_PATHELLIPSIS: return Qt::ElideMiddle;
    case SS_ENDELLIPSIS:
    case SS_WORDELLIPSIS: return Qt::ElideRight;
    default: return Qt::ElideNone;
    }
}

void CTransparentStatic::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setFont(font());
    // Only the enabled state picks the colour group, so the text keeps its colour when the window
    // loses focus.
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    QString strText = text();
    const Qt::TextElideMode eElide = ElideMode();
    if (eElide != Qt::ElideNone)
        strText = p.fontMetrics().elidedText(strText, eElide, width(), TextFlags());
    p.drawText(rect(), TextFlags(), strText);
}

bool SetCtrlText(QWidget* pWnd, const std::string& strText)
{
    if (!pWnd)
        return false;
    const QString str = QString::fromStdString(strText);
    // The first matching cast wins; a widget of no listed kind gets a window title instead.
    if (auto* pLabel = qobject_cast<QLabel*>(pWnd))
        pLabel->setText(str);
    else if (auto* pButton = qobject_cast<QAbstractButton*>(pWnd))
        pButton->setText(str);
    else if (auto* pEdit = qobject_cast<QLineEdit*>(pWnd))
        pEdit->setText(str);
    else if (auto* pGroup = qobject_cast<QGroupBox*>(pWnd))
        pGroup->setTitle(str);
    else
        pWnd->setWindowTitle(str);
    return true;
}
