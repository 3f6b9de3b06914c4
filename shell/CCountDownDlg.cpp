/*
 * Shows a message with the seconds left and accepts itself when they run out. The owner sets the
 * count first; exec then loads the text and starts a one-second timer, whose events lower the
 * count and redraw it.
 */
#include "shell/CCountDownDlg.h"

#include "controls/StringTable.h"
#include "foundation/DevInfo.h"

#include <QLabel>
#include <QThread>
#include <QTimerEvent>
#include <QVBoxLayout>

CCountDownDlg::CCountDownDlg(QWidget* pParent) : QDialog(pParent), m_pText(new QLabel(this))
{
    setObjectName(QString::number(IDD));
    m_pText->setObjectName(QString::number(IDC_TEXT));
    m_pText->setAlignment(Qt::AlignCenter);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addWidget(m_pText);
    resize(485, 172);
}

int CCountDownDlg::exec()
{
    setWindowTitle(QString::fromStdString(g_strTitle));
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    m_strMessage = ResText(1486);
    ShowCount();
    m_nTimer = startTimer(1000);
    return QDialog::exec();
}

QString CCountDownDlg::Text() const
{
    return m_pText->text();
}

void CCountDownDlg::ShowCount()
{
    m_pText->setText(m_strMessage + QStringLiteral("...%1s").arg(m_nCount));
}

void CCountDownDlg::timerEvent(QTimerEvent* pEvent)
{
    if (pEvent->timerId() != m_nTimer) {
        QDialog::timerEvent(pEvent);
        return;
    }
    // Starting from 3, the box shows 3, 2, 1 and 0 and closes on the third tick. A start of 0 or
    // less closes on the first.
    --m_nCount;
    ShowCount();
    if (m_nCount < 1) {
        QThread::msleep(300); // the 0 stays readable for a moment
        killTimer(m_nTimer);
        m_nTimer = 0;
        accept();
    }
}
