// A modal box that counts the seconds while a job runs on a worker thread;
// mode 1 stops all live video of the main screen.
#pragma once

#include <QDialog>

#include <functional>
#include <thread>

class QLabel;

class CWaitDlg : public QDialog {
    Q_OBJECT
public:
    enum { IDD = 1293, IDC_TEXT = 1469 };
    enum { WM_WAITDLG_DONE = 0x0400 + 1 };

    explicit CWaitDlg(QWidget* pParent = nullptr);
    ~CWaitDlg() override;

    void SetMode(int nMode) { m_nMode = nMode; }
    void SetText(const QString& strText) { m_strText2 = strText; }
    // The job of mode 1 (stop all live video); set by whoever owns the video.
    void SetJob(std::function<void()> job) { m_job = std::move(job); }

    int exec() override;
    int Seconds() const { return m_nSeconds; }

    int m_nMode = 0;

protected:
    bool event(QEvent* pEvent) override;
    void timerEvent(QTimerEvent* pEvent) override;

private:
    void ShowSeconds();

    QLabel* m_pText;
    QString m_strMessage;
    QString m_strText2;
    int m_nSeconds = 0;
    int m_nTimer = 0;
    std::function<void()> m_job;
    std::thread m_worker;
};
