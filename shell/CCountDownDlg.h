// The modal box that counts seconds down while the first-run LAN search
// runs. OK when the time ran out, cancel when the operator closed it.
#pragma once

#include <QDialog>

class QLabel;

class CCountDownDlg : public QDialog {
    Q_OBJECT
public:
    enum { IDD = 357, IDC_TEXT = 1431 };

    explicit CCountDownDlg(QWidget* pParent = nullptr);

    int m_nCount = 0; // seconds left; set by the owner before exec()

    int exec() override;
    QString Text() const;

protected:
    void timerEvent(QTimerEvent* pEvent) override;

private:
    void ShowCount();

    QLabel* m_pText;
    QString m_strMessage;
    int m_nTimer = 0;
};
