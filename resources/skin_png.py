"""Helpers shared by the skin drawing scripts: a colour blend, the face of a
raised button and a writer of 8-bit RGBA PNG files (no outside imaging
library needed)."""
import struct
import zlib


def mix(a, b, t):
    """The colour a fraction t of the way from a to b."""
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


def write_png(path, width, height, pixel):
    """Writes pixel(x, y) -> (r, g, b), (r, g, b, a) for a partly clear
    pixel, or None for a clear pixel."""
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        for x in range(width):
            p = pixel(x, y)
            raw.extend((0, 0, 0, 0) if p is None else (p[0], p[1], p[2], p[3] if len(p) > 3 else 255))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


BUTTON_FRAME = (0x5E, 0x6A, 0x78)
BUTTON_TOP = (0xFB, 0xFC, 0xFD)
BUTTON_BOTTOM = (0xCF, 0xD6, 0xDF)
BUTTON_HIGHLIGHT = (0xFF, 0xFF, 0xFF)
BUTTON_SHADOW = (0xA9, 0xB3, 0xBF)
BUTTON_RADIUS = 3


def raised_button(w, h):
    """pixel(x, y) of a raised button face w x h: a dark rounded frame, a
    light upper and a shaded lower inner edge, a pale vertical gradient."""
    def inside(x, y, inset):
        left, top, right, bottom = inset, inset, w - 1 - inset, h - 1 - inset
        r = max(BUTTON_RADIUS - inset, 0)
        cx = min(max(x, left + r), right - r)
        cy = min(max(y, top + r), bottom - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r + 0.5 and left <= x <= right and top <= y <= bottom

    def pixel(x, y):
        if not inside(x, y, 0):
            return None
        if not inside(x, y, 1):
            return BUTTON_FRAME
        if not inside(x, y, 2):
            return BUTTON_HIGHLIGHT if y < h / 2 else BUTTON_SHADOW
        return mix(BUTTON_TOP, BUTTON_BOTTOM, (y - 2) / max(h - 5, 1))
    return pixel
