#include "shell/CSplashDlg.h"

#include "compat/ModuleDir.h"
#include "foundation/DevInfo.h"

#include <QKeyEvent>
#include <QPainter>

CSplashDlg* g_pSplashDlg = nullptr;

CSplashDlg::CSplashDlg(QWidget* pParent) : QDialog(pParent, Qt::FramelessWindowHint | Qt::Dialog)
{
    setObjectName(QString::number(IDD));
    setModal(false);
    OnInitDialog();
}

CSplashDlg::~CSplashDlg()
{
    if (g_pSplashDlg == this)
        g_pSplashDlg = nullptr;
}

bool CSplashDlg::OnInitDialog()
{
    setGeometry(0, 0, g_nScreenWidth, g_nScreenHeight);
    setWindowTitle(QString::fromStdString(g_strTitle));
    return true;
}

void CSplashDlg::SetStatusText(const QString& strText)
{
    // Windows drew the line straight onto the screen; here it is drawn by
    // the next paint, once, and a later repaint removes it.
    m_strStatus = strText;
    m_bStatusPending = true;
    repaint();
}

void CSplashDlg::paintEvent(QPaintEvent*)
{
    QPainter dc(this);
    m_gdi.DrawImageFile(GetModuleDir() + "Images/Splash.png", rect(), &dc);
    if (m_bStatusPending) {
        m_bStatusPending = false;
        QFont font(QStringLiteral("SimSun"));
        font.setPointSize(12);
        dc.setFont(font);
        dc.setPen(QColor(247, 113, 33));
        dc.drawText(QRect(QPoint(5, 10), QPoint(200, 35)), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                    m_strStatus);
    }
}

void CSplashDlg::keyPressEvent(QKeyEvent* pEvent)
{
    // Escape and Enter never close the splash.
    if (pEvent->key() == Qt::Key_Escape || pEvent->key() == Qt::Key_Return || pEvent->key() == Qt::Key_Enter) {
        pEvent->accept();
        return;
    }
    QDialog::keyPressEvent(pEvent);
}
