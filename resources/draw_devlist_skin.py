#!/usr/bin/env python3
"""Draws the skin pictures of the device list panel.

Run from anywhere: python3 resources/draw_devlist_skin.py
Writes into resources/Images:
  DevlistBk.png   the panel's background, stretched over the panel: a light
                  band behind the find box, the tree's frame colour, and a
                  darker band behind the three view buttons at the bottom
  Res/155.png     the face of the pressed view button (73 x 23)
  Res/156.png     the face of the other view buttons (73 x 23)
  Res/172.png     the find button: a magnifier on a raised button face
                  (22 x 22)
"""
import os

from skin_png import mix, raised_button, write_png

PANEL = (0xE4, 0xE9, 0xEF)
BAND = (0xC6, 0xCF, 0xD9)
EDGE = (0x8A, 0x95, 0xA3)
ACCENT = (0x2F, 0x86, 0xD8)
PRESSED_TOP = (0xF6, 0xF8, 0xFA)
PRESSED_BOTTOM = (0xDD, 0xE3, 0xEA)
PLAIN_TOP = (0xB8, 0xC1, 0xCC)
PLAIN_BOTTOM = (0x93, 0x9E, 0xAB)


def background(x, y):
    # 64 rows stand for the panel's height: the find band on top, the view
    # button band at the bottom.
    if y < 3:
        return BAND
    if y >= 61:
        return mix(BAND, EDGE, (y - 61) / 3)
    return PANEL


def button(top, bottom, w, h, underline):
    def pixel(x, y):
        if x in (0, w - 1) or y == 0:
            return EDGE
        if underline and y >= h - 2:
            return ACCENT
        return mix(top, bottom, y / (h - 1))
    return pixel


def magnifier(x, y):
    cx, cy, r = 9.0, 9.0, 5.0
    d = ((x - cx) ** 2 + (y - cy) ** 2) ** 0.5
    if r - 1.6 <= d <= r + 0.4:
        return ACCENT
    # the handle, down and to the right
    if 13 <= x <= 17 and 13 <= y <= 17 and abs((x - 13) - (y - 13)) <= 1:
        return ACCENT
    return FIND_FACE(x, y)


FIND_FACE = raised_button(22, 22)


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "Images")
    res = os.path.join(out, "Res")
    os.makedirs(res, exist_ok=True)
    write_png(os.path.join(out, "DevlistBk.png"), 8, 64, background)
    write_png(os.path.join(res, "155.png"), 73, 23, button(PRESSED_TOP, PRESSED_BOTTOM, 73, 23, True))
    write_png(os.path.join(res, "156.png"), 73, 23, button(PLAIN_TOP, PLAIN_BOTTOM, 73, 23, False))
    write_png(os.path.join(res, "172.png"), 22, 22, magnifier)


if __name__ == "__main__":
    main()
