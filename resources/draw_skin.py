#!/usr/bin/env python3
"""Draws the skin pictures of the shared controls that ship as files.

Run from anywhere: python3 resources/draw_skin.py
Writes resources/Images/bar.bmp, the picture of the skinned slider:
  column 0        the margins beside the channel (stretched)
  column 13       the channel, full height (stretched over the control)
  columns 23..31  the thumb (stretched into the thumb's rectangle)
The other columns are not read; they repeat the background so the picture
also looks right when opened on its own.
"""
import os
import struct

WIDTH, HEIGHT = 32, 20

BACK = (0x26, 0x2B, 0x33)      # the time-line bar's dark background
GROOVE = (0x4A, 0x53, 0x60)    # the channel
GROOVE_LIT = (0x6B, 0x76, 0x86)
THUMB = (0x2F, 0x86, 0xD8)     # accent blue
THUMB_EDGE = (0x9C, 0xC8, 0xF2)


def pixel(x, y):
    mid = HEIGHT // 2
    if 23 <= x <= 31:
        # A rounded knob: light edge, blue body, corners of background.
        cx = x - 23
        if (cx in (0, 8)) and (y < 3 or y > HEIGHT - 4):
            return BACK
        if cx in (0, 8) or y in (1, HEIGHT - 2):
            return THUMB_EDGE
        if y == 0 or y == HEIGHT - 1:
            return BACK
        return THUMB
    if x == 13 or 1 <= x <= 22:
        if y == mid - 2:
            return GROOVE_LIT
        if mid - 2 < y <= mid + 1:
            return GROOVE
    return BACK


def write_bmp(path):
    row_bytes = (WIDTH * 3 + 3) & ~3
    data = bytearray()
    for y in range(HEIGHT - 1, -1, -1):  # bottom-up
        row = bytearray()
        for x in range(WIDTH):
            r, g, b = pixel(x, y)
            row += bytes((b, g, r))
        row += b"\0" * (row_bytes - len(row))
        data += row
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + data)


if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    os.makedirs(os.path.join(here, "Images"), exist_ok=True)
    write_bmp(os.path.join(here, "Images", "bar.bmp"))
