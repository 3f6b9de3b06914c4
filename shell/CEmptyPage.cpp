#include "shell/CEmptyPage.h"

#include <QLabel>
#include <QVBoxLayout>

CEmptyPage::CEmptyPage(int nTemplateId, const QString& strTitle, QWidget* pParent) : QFrame(pParent)
{
    setObjectName(QString::number(nTemplateId));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0x2B, 0x30, 0x38));
    pal.setColor(QPalette::WindowText, QColor(0xB8, 0xC0, 0xCC));
    setPalette(pal);
    m_pTitle = new QLabel(strTitle, this);
    m_pTitle->setAlignment(Qt::AlignCenter);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addWidget(m_pTitle);
}

void CEmptyPage::SetTitle(const QString& strTitle)
{
    m_pTitle->setText(strTitle);
}

QString CEmptyPage::Title() const
{
    return m_pTitle->text();
}
