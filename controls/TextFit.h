// Texts that must fit the fixed rectangles of the skinned dialogs. The
// Windows client's rectangles were sized for its Chinese texts and its
// 8-point dialog font; an English text that is wider than its control gets
// a smaller font here, in half-point steps down to MIN_FIT_POINT_SIZE,
// rather than being cut. The dialogs call FitTexts after their texts and
// their layout are set, and FitText after they change one text.
// UI thread only.
#pragma once

#include <QString>

class QWidget;

inline constexpr double MIN_FIT_POINT_SIZE = 7.0;

// The text a control shows on one line: a label's text, a check box's or
// radio button's text, a picture button's caption (its button text is not
// drawn), a push button's text; "" for other widgets.
QString ShownText(const QWidget* pControl);

// The width the control gives its text: a label's contents, the part of a
// check box or radio button beside its indicator, a picture button's width
// less a few pixels on either side (its frame), a push button's contents.
int TextRoom(const QWidget* pControl);

// The width the control needs to show its one-line text whole in its
// current font: its present width less its TextRoom, plus the text's width.
int WidthForText(const QWidget* pControl);

// Gives the control its parent's font again, then a smaller one while the
// text is wider than its room. True when the text fits (also with the
// smallest font).
bool FitText(QWidget* pControl);

// FitText on every label, check box, radio button and button below pRoot,
// shown or hidden, in pRoot's own window. True when every text fits.
bool FitTexts(QWidget* pRoot);
