#!/usr/bin/python3
"""Writes one bilevel page of black bars across and down at irregular places and widths (a plaid), CCITT
G4 through Pillow's libtiff, so that any part of the page, however magnified, looks like no other part.

Usage: make_plaid_page.py OUT.tif [WIDTH HEIGHT DPI]
7016 x 9921 at 600 dpi (an A3 scan) by default.
"""
import random
import sys

from PIL import Image, ImageDraw

out = sys.argv[1]
width, height, dpi = (int(a) for a in sys.argv[2:5]) if len(sys.argv) >= 5 else (7016, 9921, 600)
rng = random.Random(7016)
page = Image.new("1", (width, height), 1)
draw = ImageDraw.Draw(page)
for length, bar in ((width, lambda at, w: (at, 0, at + w - 1, height - 1)),
                    (height, lambda at, w: (0, at, width - 1, at + w - 1))):
    at = rng.randint(3, 40)
    while at < length:
        w = rng.randint(3, 24)
        draw.rectangle(bar(at, w), fill=0)
        at += w + rng.randint(6, 90)
page.save(out, compression="group4", dpi=(dpi, dpi))
