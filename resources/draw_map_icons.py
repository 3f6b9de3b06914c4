#!/usr/bin/env python3
"""Draws the electronic map's marks.

Run from anywhere: python3 resources/draw_map_icons.py
Writes into resources/Images (copied beside the program; a picture of the
same name in the MapData folder takes precedence):
  Point.png          a sub-map's point: a blue pin head with a white ring
  camera.png         a placed device: a grey camera body with a dark lens
  camera_alarm.png   the same camera in red, shown while the device alarms

Each picture is 28 x 28 pixels; the map draws it with its top-left corner
14 pixels left of and above the stored point, so its centre sits on it.
"""
import os

from skin_png import mix, write_png

SIZE = 28


def point(x, y):
    cx = cy = 13.5
    d = ((x - cx) ** 2 + (y - cy) ** 2) ** 0.5
    if d <= 6:
        return mix((40, 110, 220), (20, 60, 160), d / 6)
    if d <= 9:
        return (255, 255, 255)
    if d <= 11:
        return (20, 60, 160)
    return None


def camera(body, dark):
    def pixel(x, y):
        # Body: a rounded box; lens: a circle at its front; a small mount.
        if 6 <= x <= 21 and 9 <= y <= 19:
            cx, cy = 17.5, 14
            if ((x - cx) ** 2 + (y - cy) ** 2) ** 0.5 <= 3.2:
                return (20, 20, 20)
            if x in (6, 21) or y in (9, 19):
                return dark
            return mix(body, dark, (y - 9) / 20)
        if 21 < x <= 25 and 11 <= y <= 17:
            return dark
        if 11 <= x <= 14 and 19 < y <= 24:
            return dark
        return None
    return pixel


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "Images")
    os.makedirs(out, exist_ok=True)
    write_png(os.path.join(out, "Point.png"), SIZE, SIZE, point)
    write_png(os.path.join(out, "camera.png"), SIZE, SIZE, camera((200, 200, 205), (70, 70, 80)))
    write_png(os.path.join(out, "camera_alarm.png"), SIZE, SIZE, camera((255, 70, 60), (150, 0, 0)))


if __name__ == "__main__":
    main()
