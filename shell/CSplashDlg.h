// The splash window that covers the primary screen from start-up until the
// main window is up.
#pragma once

#include "controls/CGdiManger.h"

#include <QDialog>

class CSplashDlg : public QDialog {
    Q_OBJECT
public:
    enum { IDD = 129 };

    explicit CSplashDlg(QWidget* pParent = nullptr);
    ~CSplashDlg() override;

    // Moves the window over the whole primary screen and sets its caption.
    bool OnInitDialog();

    // A status line drawn over the picture; the next repaint of the splash
    // removes it.
    void SetStatusText(const QString& strText);
    const QString& StatusText() const { return m_strStatus; }

protected:
    void paintEvent(QPaintEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;

private:
    CGdiManger m_gdi;
    QString m_strStatus;
    bool m_bStatusPending = false; // shown by the next paint only
};

extern CSplashDlg* g_pSplashDlg;
