#include "controls/TextFit.h"

#include "controls/CGdipButton.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>

#include <algorithm>

namespace {

// What a picture button's caption keeps clear on either side.
constexpr int CAPTION_PADDING = 4;

// The style's text rectangle of a check box, radio button or push button.
int ButtonContentsWidth(const QAbstractButton* p, QStyle::SubElement eElement)
{
    QStyleOptionButton opt;
    opt.initFrom(p);
    opt.text = p->text();
    opt.icon = p->icon();
    opt.iconSize = p->iconSize();
    return p->style()->subElementRect(eElement, &opt, p).width();
}

bool IsFitted(const QWidget* p)
{
    return qobject_cast<const QLabel*>(p) || qobject_cast<const QCheckBox*>(p) ||
           qobject_cast<const QRadioButton*>(p) || qobject_cast<const QPushButton*>(p);
}

int TextWidth(const QWidget* p, const QString& strText)
{
    return QFontMetrics(p->font()).horizontalAdvance(strText);
}

} // namespace

QString ShownText(const QWidget* pControl)
{
    if (const auto* p = qobject_cast<const CGdipButton*>(pControl))
        return p->Caption();
    if (const auto* p = qobject_cast<const QLabel*>(pControl))
        return p->text();
    if (const auto* p = qobject_cast<const QAbstractButton*>(pControl))
        return p->text();
    return {};
}

int TextRoom(const QWidget* pControl)
{
    if (qobject_cast<const CGdipButton*>(pControl))
        return pControl->width() - 2 * CAPTION_PADDING; // centred over the button, clear of its frame
    if (const auto* p = qobject_cast<const QLabel*>(pControl))
        return p->contentsRect().width() - 2 * p->margin() - std::max(p->indent(), 0);
    if (const auto* p = qobject_cast<const QCheckBox*>(pControl))
        return ButtonContentsWidth(p, QStyle::SE_CheckBoxContents);
    if (const auto* p = qobject_cast<const QRadioButton*>(pControl))
        return ButtonContentsWidth(p, QStyle::SE_RadioButtonContents);
    if (const auto* p = qobject_cast<const QPushButton*>(pControl))
        return ButtonContentsWidth(p, QStyle::SE_PushButtonContents);
    return pControl->contentsRect().width();
}

int WidthForText(const QWidget* pControl)
{
    return pControl->width() - TextRoom(pControl) + TextWidth(pControl, ShownText(pControl));
}

bool FitText(QWidget* pControl)
{
    const QString strText = ShownText(pControl);
    pControl->setFont(QFont()); // the parent's font again
    if (strText.isEmpty() || strText.contains(QLatin1Char('\n')))
        return true;
    const int nRoom = TextRoom(pControl);
    double rSize = pControl->font().pointSizeF();
    while (TextWidth(pControl, strText) > nRoom) {
        if (rSize <= 0 || rSize - 0.5 < MIN_FIT_POINT_SIZE)
            return false;
        rSize -= 0.5;
        QFont font; // only the size: the family and the rest stay the parent's
        font.setPointSizeF(rSize);
        pControl->setFont(font);
    }
    return true;
}

bool FitTexts(QWidget* pRoot)
{
    bool bAll = true;
    // Boxes and pop-ups that the dialog owns are windows of their own.
    for (QWidget* p : pRoot->findChildren<QWidget*>())
        if (IsFitted(p) && p->window() == pRoot->window())
            bAll = FitText(p) && bAll;
    return bAll;
}
