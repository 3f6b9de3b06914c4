// Checks of what a dialog shows the operator, for the tests of every
// dialog: no text wider than its control; in the English interface, no
// Chinese character left anywhere the operator can see; picture buttons
// that read as buttons.
#pragma once

#include "controls/CGdipButton.h"
#include "controls/CXImageButton.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QRadioButton>
#include <QStyle>

#include <cstdlib>
#include <string>
#include <vector>

// True when the text holds a CJK ideograph or CJK punctuation.
inline bool HasCjk(const QString& strText)
{
    for (const QChar c : strText) {
        const char16_t u = c.unicode();
        if ((u >= 0x4E00 && u <= 0x9FFF) || (u >= 0x3400 && u <= 0x4DBF) || (u >= 0x3000 && u <= 0x303F) ||
            (u >= 0xFF00 && u <= 0xFFEF))
            return true;
    }
    return false;
}

inline std::string WidgetName(const QWidget* p)
{
    return (p->objectName().isEmpty() ? std::string(p->metaObject()->className()) : p->objectName().toStdString());
}

// Each label, check box, radio button and button under pRoot that the
// operator can see and whose one-line text is wider than the room its
// control leaves for it, as "id 'text' needs N, has M".
inline std::vector<std::string> TextsCutOff(const QWidget* pRoot)
{
    std::vector<std::string> vecCut;
    auto note = [&](const QWidget* p, const QString& strText, int nRoom) {
        if (strText.isEmpty() || strText.contains(QLatin1Char('\n')))
            return;
        const int nNeed = QFontMetrics(p->font()).horizontalAdvance(strText);
        if (nNeed > nRoom)
            vecCut.push_back(WidgetName(p) + " '" + strText.toStdString() + "' needs " + std::to_string(nNeed) +
                             ", has " + std::to_string(nRoom));
    };
    for (const QWidget* p : pRoot->findChildren<QWidget*>()) {
        if (!p->isVisibleTo(pRoot))
            continue;
        const QStyle* pStyle = p->style();
        if (const auto* pBtn = qobject_cast<const CGdipButton*>(p)) {
            note(p, pBtn->Caption(), p->width() - 6); // clear of the face's frame
        } else if (const auto* pTab = qobject_cast<const CXImageButton*>(p)) {
            const QString strCaption = pTab->Caption(); // in its own fixed font
            if (QFontMetrics(CXImageButton::CaptionFont()).horizontalAdvance(strCaption) > p->width())
                vecCut.push_back(WidgetName(p) + " '" + strCaption.toStdString() + "' is wider than " +
                                 std::to_string(p->width()));
        } else if (const auto* pLabel = qobject_cast<const QLabel*>(p)) {
            note(p, pLabel->text(), pLabel->contentsRect().width());
        } else if (const auto* pCheck = qobject_cast<const QCheckBox*>(p)) {
            note(p, pCheck->text(),
                 p->width() - pStyle->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, p) -
                     pStyle->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, p));
        } else if (const auto* pRadio = qobject_cast<const QRadioButton*>(p)) {
            note(p, pRadio->text(),
                 p->width() - pStyle->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, p) -
                     pStyle->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, p));
        } else if (const auto* pButton = qobject_cast<const QAbstractButton*>(p)) {
            // Inside the frame that the style draws around a push button.
            note(p, pButton->text(),
                 p->contentsRect().width() - 2 * pStyle->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, p));
        }
    }
    return vecCut;
}

// Every text under pRoot (and pRoot's own title and tooltip) that the
// operator can see or hover and that holds a CJK character: label and
// button texts, captions, tooltips, combo box entries, list and tree cells
// and headers, menu entries.
inline std::vector<std::string> ChineseTexts(const QWidget* pRoot)
{
    std::vector<std::string> vecFound;
    auto check = [&](const QWidget* p, const QString& strText) {
        if (HasCjk(strText))
            vecFound.push_back(WidgetName(p) + " '" + strText.toStdString() + "'");
    };
    auto checkWidget = [&](const QWidget* p) {
        check(p, p->toolTip());
        if (p->isWindow())
            check(p, p->windowTitle());
        if (const auto* pBtn = qobject_cast<const CGdipButton*>(p))
            check(p, pBtn->Caption());
        if (const auto* pTab = qobject_cast<const CXImageButton*>(p))
            check(p, pTab->Caption());
        if (const auto* pLabel = qobject_cast<const QLabel*>(p))
            check(p, pLabel->text());
        if (const auto* pButton = qobject_cast<const QAbstractButton*>(p))
            check(p, pButton->text());
        if (const auto* pCombo = qobject_cast<const QComboBox*>(p))
            for (int i = 0; i < pCombo->count(); ++i)
                check(p, pCombo->itemText(i));
        if (const auto* pMenu = qobject_cast<const QMenu*>(p))
            for (const QAction* pAction : pMenu->actions())
                check(p, pAction->text());
        if (const auto* pView = qobject_cast<const QAbstractItemView*>(p); pView && pView->model()) {
            const QAbstractItemModel* pModel = pView->model();
            for (int c = 0; c < pModel->columnCount(); ++c)
                check(p, pModel->headerData(c, Qt::Horizontal).toString());
            std::vector<QModelIndex> vecTodo{QModelIndex()};
            while (!vecTodo.empty()) {
                const QModelIndex parent = vecTodo.back();
                vecTodo.pop_back();
                for (int r = 0; r < pModel->rowCount(parent); ++r)
                    for (int c = 0; c < pModel->columnCount(parent); ++c) {
                        const QModelIndex idx = pModel->index(r, c, parent);
                        check(p, idx.data().toString());
                        if (c == 0)
                            vecTodo.push_back(idx);
                    }
            }
        }
    };
    checkWidget(pRoot);
    for (const QWidget* p : pRoot->findChildren<QWidget*>())
        if (p->isVisibleTo(pRoot) || qobject_cast<const QMenu*>(p))
            checkWidget(p);
    return vecFound;
}

// Each visible picture button under pRoot whose face, as it is drawn, is
// just its caption on the parent's background: fewer than half of the
// pixels of its outermost ring differ from the parent's own drawing there.
inline std::vector<std::string> ButtonsWithoutFrame(const QWidget* pRoot)
{
    std::vector<std::string> vecFlat;
    for (CGdipButton* pBtn : pRoot->findChildren<CGdipButton*>()) {
        if (!pBtn->isVisibleTo(pRoot) || pBtn->width() < 3 || pBtn->height() < 3)
            continue;
        const QImage imgFace = pBtn->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        QImage imgBack(pBtn->size(), QImage::Format_ARGB32);
        imgBack.fill(Qt::transparent);
        pBtn->parentWidget()->render(&imgBack, QPoint(), QRegion(pBtn->geometry()), QWidget::DrawWindowBackground);
        int nRing = 0, nDiffer = 0;
        const int w = pBtn->width(), h = pBtn->height();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                if (x != 0 && y != 0 && x != w - 1 && y != h - 1)
                    continue;
                ++nRing;
                const QRgb a = imgFace.pixel(x, y), b = imgBack.pixel(x, y);
                if (std::abs(qRed(a) - qRed(b)) > 24 || std::abs(qGreen(a) - qGreen(b)) > 24 ||
                    std::abs(qBlue(a) - qBlue(b)) > 24)
                    ++nDiffer;
            }
        if (nDiffer * 2 < nRing)
            vecFlat.push_back(WidgetName(pBtn) + " (" + std::to_string(nDiffer) + " of " + std::to_string(nRing) +
                              " edge pixels differ)");
    }
    return vecFlat;
}
