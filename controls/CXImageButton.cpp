/*
 * Paints a button entirely from its own stored picture path, caption and colour. The setters store
 * a value and schedule a repaint, and paintEvent draws the picture first and the caption over it,
 * without calling the base class's painting.
 */
#include "controls/CXImageButton.h"

#include <QMouseEvent>
#include <QPainter>

CXImageButton::CXImageButton(QWidget* pParent) : QPushButton(pParent)
{
    setAttribute(Qt::WA_NoSystemBackground);
}

bool CXImageButton::SetImage(const std::string& strPath, const std::string& strType)
{
    m_imagePath = strPath;
    update();
    return true;
}

void CXImageButton::SetCaption(const QString& strCaption)
{
    m_caption = strCaption;
    m_hasCaption = true;
    update();
}

void CXImageButton::SetTextColor(COLORREF clr)
{
    m_captionColour = clr;
    update();
}

QFont CXImageButton::CaptionFont()
{
    QFont font;
    font.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("Noto Sans CJK SC"),
                      QStringLiteral("WenQuanYi Micro Hei")});
    font.setPointSize(11);
    return font;
}

void CXImageButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (!m_imagePath.empty())
        m_drawer.DrawImageFile(m_imagePath, rect(), &p);
    if (m_hasCaption) {
        p.setFont(CaptionFont());
        p.setPen(ColorFromRef(m_captionColour));
        p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, m_caption);
    }
}

void CXImageButton::mouseDoubleClickEvent(QMouseEvent* pEvent)
{
    // Qt reports the second press of a quick pair as a double click; treating it as a press puts
    // the button down again, so the release that follows emits clicked() a second time.
    if (pEvent->button() == Qt::LeftButton)
        mousePressEvent(pEvent);
    else
        QPushButton::mouseDoubleClickEvent(pEvent);
}
