#!/usr/bin/python3
"""Writes a fax-like document: A4 pages, bilevel, CCITT G4 (through Pillow's libtiff).

Usage: make_a4_fax.py OUT.tif [PAGES] [--fine]
20 pages of 2480 x 3508 at 300 dpi by default; --fine makes fax pages of 1728 x 2292 at 204 x 196 dpi.
"""
import random
import sys

from PIL import Image, ImageDraw

arguments = [a for a in sys.argv[1:] if a != "--fine"]
fine = "--fine" in sys.argv
out = arguments[0]
count = int(arguments[1]) if len(arguments) > 1 else 20
width, height, dpi = (1728, 2292, (204, 196)) if fine else (2480, 3508, (300, 300))
margin = width // 12
pages = []
for n in range(count):
    page = Image.new("1", (width, height), 1)
    draw = ImageDraw.Draw(page)
    words = random.Random(n)
    draw.rectangle([margin, margin, width // 3, margin + height // 30], fill=0)
    line_step = height // 73
    for line in range(60):
        y = height // 7 + line * line_step
        x = margin
        while x < width - margin:
            word = words.randint(width // 60, width // 12)
            draw.rectangle([x, y, min(x + word, width - margin), y + line_step // 2], fill=0)
            x += word + width // 80
    pages.append(page)
pages[0].save(out, save_all=True, append_images=pages[1:], compression="group4", dpi=dpi)
