#!/usr/bin/env python3
"""Draws the skin pictures of the main window and its page bar.

Run from anywhere: python3 resources/draw_shell_skin.py
Writes into resources/Images:
  Maindlgbk.png   the main window's background, stretched over the window:
                  its top 52 of 768 rows are the caption band, so the band
                  ends on the page bar's base line at any window height
  tab1.png..tab9.png  the page bar's faces (stretched to each button):
                  tab2 the selected tab, tab4 the other tabs, tab3/tab7 the
                  slopes right/left of the selected tab, tab5 the divider
                  between two plain tabs, tab1/tab9 the end slopes of a
                  selected first/last tab, tab8/tab6 the plain ends
"""
import os

from skin_png import mix, write_png

BAND_TOP = (0xEC, 0xF0, 0xF4)
BAND_BOTTOM = (0xC6, 0xCF, 0xD9)
ACCENT = (0x2F, 0x86, 0xD8)
BODY = (0x1C, 0x20, 0x26)
SEL_TOP = (0xF6, 0xF8, 0xFA)
SEL_BOTTOM = (0xDD, 0xE3, 0xEA)
TAB_TOP = (0xB8, 0xC1, 0xCC)
TAB_BOTTOM = (0x93, 0x9E, 0xAB)
DIVIDER = (0x8A, 0x95, 0xA3)
CLEAR = None


def background(x, y):
    if y < 48:
        return mix(BAND_TOP, BAND_BOTTOM, y / 47)
    if y < 51:
        return ACCENT  # the line under the page bar
    return BODY


def face(top, bottom, h):
    def pixel(x, y):
        if y < 2:
            return CLEAR
        if y == 2:
            return ACCENT if top == SEL_TOP else mix(top, (255, 255, 255), 0.3)
        return mix(top, bottom, (y - 3) / max(1, h - 4))
    return pixel


def slope(w, h, rising):
    """The selected face cut by a diagonal: rising (the face on the right,
    as left of the selected tab) or falling (the face on the left)."""
    sel = face(SEL_TOP, SEL_BOTTOM, h)
    def pixel(x, y):
        edge = (h - 1 - y) * (w - 1) / (h - 1)  # 0 at the bottom, w-1 at the top
        inside = x >= w - 1 - edge if rising else x <= edge
        return sel(x, y) if inside else CLEAR
    return pixel


def divider(w, h):
    def pixel(x, y):
        return DIVIDER if x == w // 2 and 8 <= y < h - 4 else CLEAR
    return pixel


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "Images")
    os.makedirs(out, exist_ok=True)
    write_png(os.path.join(out, "Maindlgbk.png"), 16, 768, background)
    sw, tw, h = 29, 136, 34
    pictures = {
        "tab1.png": (sw, slope(sw, h, True)),
        "tab2.png": (tw, face(SEL_TOP, SEL_BOTTOM, h)),
        "tab3.png": (sw, slope(sw, h, False)),
        "tab4.png": (tw, face(TAB_TOP, TAB_BOTTOM, h)),
        "tab5.png": (sw, divider(sw, h)),
        "tab6.png": (sw, lambda x, y: CLEAR),
        "tab7.png": (sw, slope(sw, h, True)),
        "tab8.png": (sw, lambda x, y: CLEAR),
        "tab9.png": (sw, slope(sw, h, False)),
    }
    for name, (w, pixel) in pictures.items():
        write_png(os.path.join(out, name), w, h, pixel)


if __name__ == "__main__":
    main()
