/*
 * Shows a modal box that counts seconds while a job runs on a second thread. The end of the job is
 * posted to the box, so the box closes on its own thread, and exec() joins the worker before it
 * returns.
 */
#include "shell/CWaitDlg.h"

#include "compat/Post.h"
#include "controls/StringTable.h"

#include <QLabel>
#include <QTimerEvent>
#include <QVBoxLayout>

CWaitDlg::CWaitDlg(QWidget* pParent) : QDialog(pParent), m_pText(new QLabel(this))
{
    setObjectName(QString::number(IDD));
    setWindowTitle(QStringLiteral("VQ"));
    m_pText->setObjectName(QString::number(IDC_TEXT));
    m_pText->setAlignment(Qt::AlignCenter);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addWidget(m_pText);
    resize(485, 172);
    // Done before exec() can start the worker, which posts to this box.
    RegisterPostTarget(this);
}

CWaitDlg::~CWaitDlg()
{
    // Destroying a std::thread that is still joinable would end the program.
    if (m_worker.joinable())
        m_worker.join();
}

int CWaitDlg::exec()
{
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    if (m_nMode == 1)
        m_strMessage = ResText(1504);
    m_nSeconds = 0;
    ShowSeconds();
    m_nTimer = startTimer(1000);
    // The job runs on its own thread and ends by posting the box's end
    // message, so the box keeps counting while it runs.
    m_worker = std::thread([this] {
        if (m_job)
            m_job();
        PostToWindow(this, WM_WAITDLG_DONE);
    });
    int nResult = QDialog::exec();
    // If the box is closed before the job ends, exec() waits here until the job is finished.
    if (m_worker.joinable())
        m_worker.join();
    if (m_nTimer)
        killTimer(m_nTimer);
    m_nTimer = 0;
    return nResult;
}

void CWaitDlg::ShowSeconds()
{
    m_pText->setText(m_strMessage + QStringLiteral("...%1s").arg(m_nSeconds));
}

bool CWaitDlg::event(QEvent* pEvent)
{
    if (pEvent->type() == CPostedEvent::EventType()) {
        if (static_cast<CPostedEvent*>(pEvent)->Message() == WM_WAITDLG_DONE)
            accept();
        return true;
    }
    return QDialog::event(pEvent);
}

void CWaitDlg::timerEvent(QTimerEvent* pEvent)
{
    if (pEvent->timerId() != m_nTimer) {
        QDialog::timerEvent(pEvent);
        return;
    }
    ++m_nSeconds;
    ShowSeconds();
}
