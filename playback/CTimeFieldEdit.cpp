#include "playback/CTimeFieldEdit.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>

CTimeFieldEdit::CTimeFieldEdit(const QTime& t, QWidget* pParent) : QTimeEdit(t, pParent)
{
    // A click lands on the text inside: its release picks the part.
    lineEdit()->installEventFilter(this);
}

void CTimeFieldEdit::SelectCurrentPart()
{
    m_nTyped = 0;
    setSelectedSection(currentSection());
}

void CTimeFieldEdit::focusInEvent(QFocusEvent* pEvent)
{
    QTimeEdit::focusInEvent(pEvent);
    SelectCurrentPart();
}

void CTimeFieldEdit::mouseReleaseEvent(QMouseEvent* pEvent)
{
    QTimeEdit::mouseReleaseEvent(pEvent);
    SelectCurrentPart();
}

bool CTimeFieldEdit::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    if (pWatched == lineEdit() && pEvent->type() == QEvent::MouseButtonRelease) {
        // After the text has placed its cursor.
        QTimer::singleShot(0, this, [this] { SelectCurrentPart(); });
    }
    return QTimeEdit::eventFilter(pWatched, pEvent);
}

void CTimeFieldEdit::keyPressEvent(QKeyEvent* pEvent)
{
    const QString strText = pEvent->text();
    const bool bDigit = strText.size() == 1 && strText[0].isDigit();
    if (!bDigit) {
        QTimeEdit::keyPressEvent(pEvent);
        m_nTyped = 0;
        return;
    }
    if (m_nTyped == 0)
        setSelectedSection(currentSection()); // the first digit replaces the part
    const int nPart = currentSectionIndex();
    QTimeEdit::keyPressEvent(pEvent);
    if (currentSectionIndex() != nPart) {
        m_nTyped = 0; // the edit moved on by itself
        return;
    }
    if (++m_nTyped >= 2 && nPart + 1 < sectionCount()) {
        setCurrentSectionIndex(nPart + 1);
        SelectCurrentPart();
    }
}
