#!/usr/bin/env python3
"""Draws the PTZ panel's button pictures.

Run from anywhere: python3 resources/draw_ptz_skin.py
Writes into resources/Images/Res:
  160, 157, 158, 159   up, down, left, right (15 x 15): an arrow
  348, 350, 351, 352   up-left, up-right, down-left, down-right (15 x 15)
  353                  auto (31 x 31): a round button with a ring of arrows
  166, 167             iris open, close (22 x 22): a sun with + or -
  170, 165             focus far, near (22 x 22): a ring with + or -
  168, 169             zoom in, out (22 x 22): a lens with + or -
  174, 173, 171        add, go, remove (23 x 23)
Each picture is a raised button face with a dark glyph on it.
"""
import math
import os

from skin_png import raised_button, write_png

GLYPH = (0x1F, 0x3A, 0x5C)


def arrow(w, h, dx, dy):
    face = raised_button(w, h)
    cx, cy = (w - 1) / 2, (h - 1) / 2
    n = math.hypot(dx, dy)
    ux, uy = dx / n, dy / n

    def pixel(x, y):
        base = face(x, y)
        if base is None:
            return None
        px, py = x - cx, y - cy
        along = px * ux + py * uy  # towards the tip
        across = abs(-px * uy + py * ux)
        if -3.5 <= along <= 4.0 and across <= (4.0 - along) * 0.8:
            return GLYPH
        return base
    return pixel


def sign(w, h, plus, mark):
    face = raised_button(w, h)
    cx, cy = (w - 1) / 2, (h - 1) / 2

    def pixel(x, y):
        base = face(x, y)
        if base is None:
            return None
        px, py = x - cx, y - cy
        if abs(py) <= 1 and abs(px) <= 5:
            return GLYPH
        if plus and abs(px) <= 1 and abs(py) <= 5:
            return GLYPH
        r = math.hypot(px, py)
        if mark == "ring" and 7.5 <= r <= 8.5:
            return GLYPH
        if mark == "sun" and 8 <= r <= 9.5 and int(math.degrees(math.atan2(py, px)) + 360) % 45 < 12:
            return GLYPH
        if mark == "lens" and (7.5 <= r <= 8.5 or (px > 5 and py > 5 and abs(px - py) <= 1)):
            return GLYPH
        return base
    return pixel


def auto(w, h):
    face = raised_button(w, h)
    cx, cy = (w - 1) / 2, (h - 1) / 2

    def pixel(x, y):
        r = math.hypot(x - cx, y - cy)
        if r > w / 2 - 0.5:
            return None
        if 9 <= r <= 11 and int(math.degrees(math.atan2(y - cy, x - cx)) + 360) % 90 < 60:
            return GLYPH
        if r <= 3:
            return GLYPH
        return face(x, y) or (0xE0, 0xE5, 0xEB)
    return pixel


def main():
    res = os.path.join(os.path.dirname(os.path.abspath(__file__)), "Images", "Res")
    os.makedirs(res, exist_ok=True)
    for name, dx, dy in (("160", 0, -1), ("157", 0, 1), ("158", -1, 0), ("159", 1, 0),
                         ("348", -1, -1), ("350", 1, -1), ("351", -1, 1), ("352", 1, 1)):
        write_png(os.path.join(res, name + ".png"), 15, 15, arrow(15, 15, dx, dy))
    write_png(os.path.join(res, "353.png"), 31, 31, auto(31, 31))
    for name, plus, mark in (("166", True, "sun"), ("167", False, "sun"), ("170", True, "ring"),
                             ("165", False, "ring"), ("168", True, "lens"), ("169", False, "lens")):
        write_png(os.path.join(res, name + ".png"), 22, 22, sign(22, 22, plus, mark))
    write_png(os.path.join(res, "174.png"), 23, 23, sign(23, 23, True, ""))
    write_png(os.path.join(res, "171.png"), 23, 23, sign(23, 23, False, ""))
    write_png(os.path.join(res, "173.png"), 23, 23, arrow(23, 23, 1, 0))


if __name__ == "__main__":
    main()
