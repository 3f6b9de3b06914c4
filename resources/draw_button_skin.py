#!/usr/bin/env python3
"""Draws the faces of the picture buttons that the dialogs share.

Run from anywhere: python3 resources/draw_button_skin.py
Writes into resources/Images/Res:
  131.png   the login dialog's Login and Cancel buttons (61 x 22)
  189.png   the device page's Add, Remove and Modify buttons (57 x 28)
  190.png   the ordinary command button: the configuration tool bar, the
            device page's group and search buttons (100 x 28)
  329.png   the configuration tool bar's buttons in the Russian layout
            (160 x 28)

Each face is a raised button: a dark rounded frame, a light top edge and a
pale vertical gradient, so that a button reads as one before it is hovered.
The button draws its caption on top, brightens the face while hovered,
shifts it one pixel while pressed and greys its caption while disabled. A
picture is drawn at its natural size, so each is as large as the buttons
that use it.
"""
import os

from skin_png import raised_button, write_png


def main():
    res = os.path.join(os.path.dirname(os.path.abspath(__file__)), "Images", "Res")
    os.makedirs(res, exist_ok=True)
    for name, w, h in (("131", 61, 22), ("189", 57, 28), ("190", 100, 28), ("329", 160, 28)):
        write_png(os.path.join(res, name + ".png"), w, h, raised_button(w, h))


if __name__ == "__main__":
    main()
