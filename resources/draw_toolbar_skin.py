#!/usr/bin/env python3
"""Draws the live-video tool bar: its background and the pictures of its
buttons.

Run from anywhere: python3 resources/draw_toolbar_skin.py
Writes into resources/Images:
  VideoTablebk.png  the bar's background, stretched over the bar (40 rows)
and into resources/Images/Res, one picture per button state (22 x 22; the
separator 7 x 22):
  294 pointer, 293 move, 292 zoom in, 295 zoom out   the mouse modes
  343        the separator
  188        full screen
  187        main/sub stream
  175        snapshot
  177 / 211  talk off / on
  176 / 212  sound off / on
  967 / 968  broadcast off / on
  276 / 275  local record off / on
  240 / 238  tour off / on
  230 / 229  alarm linkage off / on
  232 / 233  fill off (picture kept in proportion) / on (picture fills)
  280 / 279  lock: unlocked / locked
  178        stop
  208        stop all (also stop playback)
  331 / 330  record-all off / on
  179 180 181 182 183 328 325 184 185 186 326 327 374
             the layouts of 1, 4, 6, 8, 9, 10, 13, 16, 25, 36, 49, 64 and
             100 panes (the playback layouts reuse 1, 4, 9, 16, 25, 36)
  1408       the playback layout of 2 panes
  1409       hide/show the record page's search panel
  239        the TV-wall layout

Each picture is a raised face of 21 x 21 pixels (the last column and row
stay clear, so the pressed face, drawn one pixel right and down, is whole)
with a dark glyph. A button whose state is on has a face tinted in the
state's colour and its glyph in that colour, so an operator sees at a glance
what runs. The button brightens the face itself while hovered and moves it
while pressed; the bar fades the buttons it disables.
"""
import math
import os

from skin_png import mix, write_png

SIZE = 22
FACE = 21

INK = (0x26, 0x33, 0x44)
INK_SOFT = (0x74, 0x80, 0x8F)
WHITE = (0xFF, 0xFF, 0xFF)
FRAME = (0x7D, 0x89, 0x98)
FACE_TOP = (0xFC, 0xFD, 0xFE)
FACE_BOTTOM = (0xD9, 0xDF, 0xE7)
SCREEN = (0x3E, 0x7F, 0xC4)       # a pane in the layout pictures
BLUE = (0x1F, 0x6F, 0xC8)
GREEN = (0x1E, 0x8C, 0x3C)
RED = (0xD0, 0x2B, 0x2B)
ORANGE = (0xD9, 0x6F, 0x0B)

BAR_TOP = (0xF8, 0xF9, 0xFB)
BAR_BOTTOM = (0xDC, 0xE1, 0xE8)
BAR_LINE = (0x9A, 0xA4, 0xB1)

SUB = 4  # samples per pixel along each axis


# ---------------------------------------------------------------- shapes
# A shape is a function (x, y) -> bool over pixel coordinates; the pixel
# (i, j) covers [i, i + 1) x [j, j + 1).

def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x < x1 and y0 <= y < y1


def rrect(x0, y0, x1, y1, r):
    def inside(x, y):
        if not (x0 <= x < x1 and y0 <= y < y1):
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, r, w):
    lo, hi = (r - w / 2) ** 2, (r + w / 2) ** 2
    return lambda x, y: lo <= (x - cx) ** 2 + (y - cy) ** 2 <= hi


def arc(cx, cy, r, w, a0, a1):
    """Part of a ring from angle a0 to a1 (degrees, clockwise on screen,
    0 pointing right)."""
    full = ring(cx, cy, r, w)

    def inside(x, y):
        if not full(x, y):
            return False
        a = math.degrees(math.atan2(y - cy, x - cx)) % 360
        return (a - a0) % 360 <= (a1 - a0) % 360
    return inside


def seg(x0, y0, x1, y1, w):
    dx, dy = x1 - x0, y1 - y0
    ll = dx * dx + dy * dy

    def inside(x, y):
        t = 0 if ll == 0 else max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / ll))
        px, py = x0 + t * dx - x, y0 + t * dy - y
        return px * px + py * py <= w * w / 4
    return inside


def path(points, w):
    return union(*[seg(*points[i], *points[i + 1], w) for i in range(len(points) - 1)])


def poly(points):
    def inside(x, y):
        c = False
        n = len(points)
        for i in range(n):
            (xa, ya), (xb, yb) = points[i], points[(i + 1) % n]
            if (ya > y) != (yb > y) and x < (xb - xa) * (y - ya) / (yb - ya) + xa:
                c = not c
        return c
    return inside


def union(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


def minus(a, b):
    return lambda x, y: a(x, y) and not b(x, y)


def arrow_head(cx, cy, r, angle, size):
    """A triangle at the end of an arc at angle, pointing clockwise."""
    a = math.radians(angle)
    px, py = cx + r * math.cos(a), cy + r * math.sin(a)
    tx, ty = -math.sin(a), math.cos(a)        # clockwise tangent
    nx, ny = math.cos(a), math.sin(a)         # outward
    return poly([(px + tx * size, py + ty * size),
                 (px + nx * size * 0.9 - tx * size * 0.3, py + ny * size * 0.9 - ty * size * 0.3),
                 (px - nx * size * 0.9 - tx * size * 0.3, py - ny * size * 0.9 - ty * size * 0.3)])


# ---------------------------------------------------------------- canvas

class Canvas:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.px = [[(0.0, 0.0, 0.0, 0.0) for _ in range(w)] for _ in range(h)]

    def fill(self, shape, colour):
        """Paints shape with colour (an (r, g, b) or a function (x, y) ->
        (r, g, b)), its edges smoothed."""
        step = 1.0 / SUB
        for j in range(self.h):
            for i in range(self.w):
                hits = 0
                for sy in range(SUB):
                    for sx in range(SUB):
                        if shape(i + (sx + 0.5) * step, j + (sy + 0.5) * step):
                            hits += 1
                if not hits:
                    continue
                a = hits / (SUB * SUB)
                c = colour(i + 0.5, j + 0.5) if callable(colour) else colour
                r0, g0, b0, a0 = self.px[j][i]
                out = a + a0 * (1 - a)
                blend = [(c[k] * a + (r0, g0, b0)[k] * a0 * (1 - a)) / out for k in range(3)]
                self.px[j][i] = (blend[0], blend[1], blend[2], out)

    def write(self, path_):
        def pixel(x, y):
            r, g, b, a = self.px[y][x]
            if a <= 0:
                return None
            return (int(round(r)), int(round(g)), int(round(b)), int(round(a * 255)))
        write_png(path_, self.w, self.h, pixel)


def tint(colour, amount):
    return mix(colour, WHITE, amount)


def face(tint_colour=None):
    """A canvas with the raised face: plain, or tinted in a state's colour."""
    c = Canvas(SIZE, SIZE)
    if tint_colour is None:
        frame, top, bottom = FRAME, FACE_TOP, FACE_BOTTOM
    else:
        frame, top, bottom = tint_colour, tint(tint_colour, 0.9), tint(tint_colour, 0.62)
    c.fill(rrect(0, 0, FACE, FACE, 3.5), frame)
    c.fill(rrect(1, 1, FACE - 1, FACE - 1, 2.5), lambda x, y: mix(top, bottom, (y - 1) / (FACE - 2)))
    c.fill(minus(rrect(1, 1, FACE - 1, FACE - 1, 2.5), rrect(1, 2, FACE - 1, FACE - 1, 2.5)),
           WHITE if tint_colour is None else tint(tint_colour, 0.95))
    return c


def ink_of(state):
    return INK if state is None else mix(state, (0, 0, 0), 0.25)


# ---------------------------------------------------------------- glyphs

def pointer(c, ink):
    c.fill(poly([(7, 3.5), (7, 16.5), (9.9, 13.8), (11.9, 18), (13.7, 17.2), (11.8, 13.1), (15.5, 13.1)]), ink)


def move(c, ink):
    m = 10.5
    c.fill(union(seg(m, 5.5, m, 15.5, 1.6), seg(5.5, m, 15.5, m, 1.6)), ink)
    for tip, b1, b2 in (((m, 3), (m - 2.8, 6.3), (m + 2.8, 6.3)), ((m, 18), (m - 2.8, 14.7), (m + 2.8, 14.7)),
                        ((3, m), (6.3, m - 2.8), (6.3, m + 2.8)), ((18, m), (14.7, m - 2.8), (14.7, m + 2.8))):
        c.fill(poly([tip, b1, b2]), ink)


def magnifier(c, ink, plus):
    c.fill(ring(9, 9, 4.6, 1.8), ink)
    c.fill(seg(12.6, 12.6, 16.6, 16.6, 2.8), ink)
    c.fill(seg(6.8, 9, 11.2, 9, 1.5), ink)
    if plus:
        c.fill(seg(9, 6.8, 9, 11.2, 1.5), ink)


def full_screen(c, ink):
    w = 1.8
    for pts in (((4.5, 8.5), (4.5, 4.5), (8.5, 4.5)), ((12.5, 4.5), (16.5, 4.5), (16.5, 8.5)),
                ((16.5, 12.5), (16.5, 16.5), (12.5, 16.5)), ((8.5, 16.5), (4.5, 16.5), (4.5, 12.5))):
        c.fill(path(pts, w), ink)
    c.fill(rect(8, 8, 13, 13), SCREEN)


def main_sub(c, ink):
    c.fill(minus(rect(3, 4, 15, 14), rect(4.4, 5.4, 13.6, 12.6)), ink)
    c.fill(rect(9, 9.5, 18, 17), WHITE)
    c.fill(rect(10, 10.5, 17, 16), ink)
    c.fill(rect(11.2, 11.7, 15.8, 14.8), SCREEN)


def snapshot(c, ink):
    c.fill(union(rrect(3, 7, 18, 16.5, 1.8), rrect(7, 4.8, 12.5, 8, 1)), ink)
    c.fill(circle(10.5, 11.6, 3.4), WHITE)
    c.fill(circle(10.5, 11.6, 2.0), ink)
    c.fill(circle(15.3, 9.2, 0.8), WHITE)


def microphone(c, ink):
    c.fill(rrect(8.3, 3, 12.7, 12, 2.2), ink)
    c.fill(arc(10.5, 9.5, 4.4, 1.5, 0, 180), ink)
    c.fill(seg(10.5, 14, 10.5, 16.5, 1.5), ink)
    c.fill(seg(7.5, 17, 13.5, 17, 1.5), ink)


def speaker(c, ink):
    c.fill(poly([(3.5, 8.3), (6.5, 8.3), (10.5, 4.8), (10.5, 16.2), (6.5, 12.7), (3.5, 12.7)]), ink)


def sound_off(c, ink):
    speaker(c, ink)
    c.fill(union(seg(13, 8.3, 17, 12.7, 1.5), seg(17, 8.3, 13, 12.7, 1.5)), RED)


def sound_on(c, ink):
    speaker(c, ink)
    c.fill(arc(10.5, 10.5, 3.2, 1.4, 315, 45), ink)
    c.fill(arc(10.5, 10.5, 6.0, 1.4, 305, 55), ink)


def broadcast(c, ink):
    c.fill(poly([(3, 8.5), (6.5, 8.5), (12, 4.5), (12, 16.5), (6.5, 12.5), (3, 12.5)]), ink)
    c.fill(poly([(4.8, 12.5), (7.1, 12.5), (8.1, 16.8), (6, 16.8)]), ink)
    c.fill(arc(11.5, 10.5, 3.0, 1.3, 310, 50), ink)
    c.fill(arc(11.5, 10.5, 5.6, 1.3, 305, 55), ink)


def local_record(on):
    def draw(c, ink):
        c.fill(ring(10.5, 10.5, 6.2, 1.4), ink)
        c.fill(circle(10.5, 10.5, 3.9 if on else 3.4), RED)
        if on:
            c.fill(circle(9.4, 9.3, 1.1), tint(RED, 0.6))
    return draw


def tour(on):
    def draw(c, ink):
        cx, cy, r = 10.5, 10.5, 5.6
        c.fill(arc(cx, cy, r, 1.7, 195, 330), ink)
        c.fill(arrow_head(cx, cy, r, 330, 3.0), ink)
        c.fill(arc(cx, cy, r, 1.7, 15, 150), ink)
        c.fill(arrow_head(cx, cy, r, 150, 3.0), ink)
        if on:
            c.fill(poly([(9, 8), (13, 10.5), (9, 13)]), ink)
    return draw


def bell(on):
    def draw(c, ink):
        body = union(circle(10.5, 8.6, 4.4), rect(6.1, 8.6, 14.9, 13.5),
                     poly([(4.3, 15.2), (16.7, 15.2), (14.9, 12.6), (6.1, 12.6)]))
        c.fill(body, ink)
        c.fill(circle(10.5, 3.9, 1.1), ink)
        c.fill(circle(10.5, 16.6, 1.6), ink)
        if on:
            c.fill(arc(10.5, 9.5, 7.6, 1.2, 190, 230), ink)
            c.fill(arc(10.5, 9.5, 7.6, 1.2, 310, 350), ink)
    return draw


def fill_mode(on):
    def draw(c, ink):
        c.fill(minus(rect(3, 5, 18, 16), rect(4.3, 6.3, 16.7, 14.7)), ink)
        if on:
            c.fill(rect(5, 7, 16, 14), SCREEN)
        else:
            c.fill(rect(7.5, 7, 13.5, 14), SCREEN)
    return draw


def padlock(locked):
    def draw(c, ink):
        c.fill(rrect(5, 9.8, 16, 17.5, 1.3), ink)
        if locked:
            c.fill(arc(10.5, 7.6, 3.3, 1.7, 180, 360), ink)
            c.fill(union(seg(7.2, 7.6, 7.2, 10.2, 1.7), seg(13.8, 7.6, 13.8, 10.2, 1.7)), ink)
        else:
            c.fill(arc(13.2, 5.6, 3.3, 1.7, 180, 360), ink)
            c.fill(union(seg(9.9, 5.6, 9.9, 7.0, 1.7), seg(16.5, 5.6, 16.5, 10.2, 1.7)), ink)
        c.fill(union(circle(10.5, 12.7, 1.2), seg(10.5, 12.7, 10.5, 15.4, 1.1)), WHITE)
    return draw


def stop(c, ink):
    c.fill(rrect(5.5, 5.5, 15.5, 15.5, 1.2), ink)


def stop_all(c, ink):
    c.fill(rrect(8, 3.5, 17.5, 13, 1.2), INK_SOFT)
    c.fill(rrect(2.8, 7.3, 13.7, 18.2, 1.6), WHITE)
    c.fill(rrect(3.5, 8, 13, 17.5, 1.2), ink)


def record_all(on):
    def draw(c, ink):
        c.fill(ring(10.5, 10.5, 6.6, 1.3), ink)
        dot = RED
        for (x, y) in ((10.5, 7.2), (7.6, 12.3), (13.4, 12.3)):
            c.fill(circle(x, y, 2.0 if on else 1.7), dot)
    return draw


def fit(n, lo, hi):
    """A length from lo to hi that n cells one pixel apart fill in whole
    pixels, when there is one (else hi)."""
    for length in range(hi, lo - 1, -1):
        if (length - (n - 1)) % n == 0:
            return length
    return hi


def cells(boxes, cols, rows, x0=None, y0=None, w=None, h=None, colour=SCREEN):
    """Panes of a layout: boxes of (column, row, span x, span y) on a grid
    of cols x rows cells, one pixel apart, in a frame; the box is centred
    on the face unless placed."""
    w = w if w is not None else fit(cols, 13, 15)
    h = h if h is not None else fit(rows, 12, 14)
    x0 = x0 if x0 is not None else (FACE - w) // 2 + (1 if (FACE - w) % 2 else 0)
    y0 = y0 if y0 is not None else (FACE - h) // 2 + (1 if (FACE - h) % 2 else 0)

    def draw(c, ink):
        c.fill(rect(x0 - 1, y0 - 1, x0 + w + 1, y0 + h + 1), ink)
        cw, ch = (w - (cols - 1)) / cols, (h - (rows - 1)) / rows
        for (col, row, sx, sy) in boxes:
            c.fill(rect(x0 + col * (cw + 1), y0 + row * (ch + 1), x0 + (col + sx) * (cw + 1) - 1,
                        y0 + (row + sy) * (ch + 1) - 1), colour)
    return draw


def regular(k):
    return cells([(i % k, i // k, 1, 1) for i in range(k * k)], k, k)


DIGITS = {
    "0": ("111", "101", "101", "101", "111"),
    "1": ("010", "110", "010", "010", "111"),
    "4": ("101", "101", "111", "001", "001"),
    "6": ("111", "100", "111", "101", "111"),
    "9": ("111", "101", "111", "001", "111"),
}


def counted(k, text):
    """A dense layout: its grid with the pane count written over it."""
    grid = regular(k)

    def draw(c, ink):
        grid(c, ink)
        width = 4 * len(text) - 1
        x0 = 11 - (width + 1) // 2
        y0 = 8
        c.fill(rect(x0 - 1, y0 - 1, x0 + width + 1, y0 + 6), WHITE)
        for n, ch in enumerate(text):
            for j, row in enumerate(DIGITS[ch]):
                for i, bit in enumerate(row):
                    if bit == "1":
                        c.fill(rect(x0 + 4 * n + i, y0 + j, x0 + 4 * n + i + 1, y0 + j + 1), ink)
    return draw


def hide_show(c, ink):
    c.fill(minus(rect(3, 4, 18, 17), rect(4.3, 5.3, 16.7, 15.7)), ink)
    c.fill(rect(4.3, 5.3, 8.3, 15.7), INK_SOFT)
    c.fill(path(((14, 7.3), (11, 10.5), (14, 13.7)), 1.7), ink)


def tv_wall(c, ink):
    cells([(0, 0, 1, 1), (1, 0, 1, 1), (0, 1, 1, 1), (1, 1, 1, 1)], 2, 2, 4, 3, 13, 9)(c, ink)
    c.fill(seg(10.5, 13.5, 10.5, 16, 1.6), ink)
    c.fill(seg(6.5, 16.8, 14.5, 16.8, 1.6), ink)


def separator():
    c = Canvas(7, SIZE)
    c.fill(rect(3, 2, 4, 20), BAR_LINE)
    c.fill(rect(4, 2, 5, 20), WHITE)
    return c


BUTTONS = [
    # id, glyph, tint of the "on" state (None: plain face)
    (294, pointer, None),
    (293, move, None),
    (292, lambda c, ink: magnifier(c, ink, True), None),
    (295, lambda c, ink: magnifier(c, ink, False), None),
    (188, full_screen, None),
    (187, main_sub, None),
    (175, snapshot, None),
    (177, microphone, None),
    (211, microphone, GREEN),
    (176, sound_off, None),
    (212, sound_on, GREEN),
    (967, broadcast, None),
    (968, broadcast, GREEN),
    (276, local_record(False), None),
    (275, local_record(True), RED),
    (240, tour(False), None),
    (238, tour(True), BLUE),
    (230, bell(False), None),
    (229, bell(True), ORANGE),
    (232, fill_mode(False), None),
    (233, fill_mode(True), BLUE),
    (280, padlock(False), None),
    (279, padlock(True), ORANGE),
    (178, stop, None),
    (208, stop_all, None),
    (331, record_all(False), None),
    (330, record_all(True), RED),
    (179, regular(1), None),
    (180, regular(2), None),
    (181, cells([(0, 0, 2, 2), (2, 0, 1, 1), (2, 1, 1, 1), (2, 2, 1, 1), (1, 2, 1, 1), (0, 2, 1, 1)], 3, 3), None),
    (182, cells([(0, 0, 3, 3), (3, 0, 1, 1), (3, 1, 1, 1), (3, 2, 1, 1), (3, 3, 1, 1), (2, 3, 1, 1), (1, 3, 1, 1),
                 (0, 3, 1, 1)], 4, 4), None),
    (183, regular(3), None),
    (328, cells([(0, 0, 2, 1), (2, 0, 2, 1)] + [(i % 4, 1 + i // 4, 1, 1) for i in range(8)], 4, 3), None),
    (325, cells([(0, 0, 1, 1), (1, 0, 1, 1), (2, 0, 1, 1), (3, 0, 1, 1), (0, 1, 1, 1), (1, 1, 2, 2), (3, 1, 1, 1),
                 (0, 2, 1, 1), (3, 2, 1, 1), (0, 3, 1, 1), (1, 3, 1, 1), (2, 3, 1, 1), (3, 3, 1, 1)], 4, 4), None),
    (184, regular(4), None),
    (185, regular(5), None),
    (186, regular(6), None),
    (326, counted(7, "49"), None),
    (327, counted(8, "64"), None),
    (374, counted(10, "100"), None),
    (1408, cells([(0, 0, 1, 1), (1, 0, 1, 1)], 2, 1, 4, 6, 13, 9), None),
    (1409, hide_show, None),
    (239, tv_wall, None),
]


def background():
    """The bar: a pale gradient with a light top edge and a line at its foot."""
    def pixel(x, y):
        if y == 0:
            return WHITE
        if y == 39:
            return BAR_LINE
        return mix(BAR_TOP, BAR_BOTTOM, (y - 1) / 37)
    return pixel


def main():
    images = os.path.join(os.path.dirname(os.path.abspath(__file__)), "Images")
    res = os.path.join(images, "Res")
    os.makedirs(res, exist_ok=True)
    write_png(os.path.join(images, "VideoTablebk.png"), 8, 40, background())
    separator().write(os.path.join(res, "343.png"))
    for nid, glyph, state in BUTTONS:
        c = face(state)
        glyph(c, ink_of(state))
        c.write(os.path.join(res, "%d.png" % nid))


if __name__ == "__main__":
    main()
