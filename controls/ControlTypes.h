// Small shared vocabulary of the skinned controls: colour values as the
// dialogs and the settings store give them, the window-style bits that pick
// a control's look, and the mouse-message numbers that the report list
// reports to its parent.
#pragma once

#include <QColor>

#include <cstdint>

// A colour as 0x00BBGGRR (red in the low byte), the form the dialogs and
// the stored settings use.
using COLORREF = uint32_t;

constexpr COLORREF RGB(int r, int g, int b)
{
    return static_cast<COLORREF>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}

inline QColor ColorFromRef(COLORREF c)
{
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

inline COLORREF RefFromColor(const QColor& c)
{
    return RGB(c.red(), c.green(), c.blue());
}

// The caption colour that marks a picture button as the selected one.
constexpr COLORREF CAPTION_HIGHLIGHT = RGB(247, 113, 33); // 0x2171F7

// Group-box styles (alignment of the caption, flat frame).
constexpr unsigned BS_LEFT = 0x0100;
constexpr unsigned BS_RIGHT = 0x0200;
constexpr unsigned BS_CENTER = 0x0300;
constexpr unsigned BS_FLAT = 0x8000;

// Static-text styles.
constexpr unsigned SS_LEFT = 0x0000;
constexpr unsigned SS_CENTER = 0x0001;
constexpr unsigned SS_RIGHT = 0x0002;
constexpr unsigned SS_NOPREFIX = 0x0080;
constexpr unsigned SS_CENTERIMAGE = 0x0200;
constexpr unsigned SS_ENDELLIPSIS = 0x4000;
constexpr unsigned SS_PATHELLIPSIS = 0x8000;
constexpr unsigned SS_WORDELLIPSIS = 0xC000;
constexpr unsigned SS_ELLIPSISMASK = 0xC000;

// Mouse messages, as the report list names the click that changed a box.
constexpr unsigned WM_LBUTTONDOWN = 0x0201;
constexpr unsigned WM_LBUTTONDBLCLK = 0x0203;
constexpr unsigned WM_RBUTTONDOWN = 0x0204;
constexpr unsigned WM_RBUTTONDBLCLK = 0x0206;
constexpr unsigned WM_MBUTTONDOWN = 0x0207;
constexpr unsigned WM_MBUTTONDBLCLK = 0x0209;
