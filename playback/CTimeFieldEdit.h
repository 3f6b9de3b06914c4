// A time-of-day field that takes typed digits as the operator expects of a
// time picker: a click or the focus selects the part (hour, minute,
// second) under the cursor, digits replace it, and two digits move on to
// the next part. The plain edit keeps a full part as it is and drops the
// rest of what is typed.
#pragma once

#include <QTimeEdit>

class CTimeFieldEdit : public QTimeEdit {
    Q_OBJECT
public:
    explicit CTimeFieldEdit(const QTime& t, QWidget* pParent = nullptr);

protected:
    void focusInEvent(QFocusEvent* pEvent) override;
    void mouseReleaseEvent(QMouseEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    void SelectCurrentPart();
    int m_nTyped = 0; // digits typed into the current part
};
