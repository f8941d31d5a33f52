#!/usr/bin/python3
"""Writes a fax-like document: A4 pages of typed text, bilevel, CCITT G4 (through Pillow's libtiff).

Usage: make_a4_fax.py OUT.tif [PAGES] [--fine]
20 pages of 2480 x 3508 at 300 dpi by default; --fine makes fax pages of 1728 x 2292 at 204 x 196 dpi.
The text is set in DejaVu Serif when the font is installed, else drawn as word-shaped bars.
"""
import random
import sys

from PIL import Image, ImageDraw, ImageFont

arguments = [a for a in sys.argv[1:] if a != "--fine"]
fine = "--fine" in sys.argv
out = arguments[0]
count = int(arguments[1]) if len(arguments) > 1 else 20
width, height, dpi = (1728, 2292, (204, 196)) if fine else (2480, 3508, (300, 300))
margin = width // 12
WORDS = ("the of and to in a is that for it as with was on be by at this have from or an they which "
         "invoice order delivery shipment account payment terms agreement please confirm receipt "
         "attached documents signature schedule meeting regarding request customer office department "
         "number total amount date reference enclosed review approve contract period service").split()


def font(size, bold=False):
    name = "DejaVuSerif-Bold.ttf" if bold else "DejaVuSerif.ttf"
    try:
        return ImageFont.truetype("/usr/share/fonts/truetype/dejavu/" + name, size)
    except OSError:
        return None


def words_line(rng, draw, x, y, right, size, typeface):
    while x < right:
        word = rng.choice(WORDS)
        if typeface is not None:
            w = draw.textlength(word + " ", font=typeface)
            if x + w > right:
                break
            draw.text((x, y), word, font=typeface, fill=0)
            x += w
        else:
            w = len(word) * size // 2
            draw.rectangle([x, y, min(x + w, right), y + size // 2], fill=0)
            x += w + size // 2


pages = []
for n in range(count):
    page = Image.new("1", (width, height), 1)
    draw = ImageDraw.Draw(page)
    rng = random.Random(n)
    size = height // 80
    body, head = font(size), font(size * 2, bold=True)
    small = font(size)
    y = margin
    if head is not None:
        draw.text((margin, y), "FACSIMILE", font=head, fill=0)
    else:
        draw.rectangle([margin, y, width // 3, y + size * 2], fill=0)
    y += size * 3
    for label in ("To:", "From:", "Date:", "Pages:"):
        if small is not None:
            value = {"Pages:": "%d of %d" % (n + 1, count), "Date:": "12 December 2026"}.get(
                label, rng.choice(("Accounts Department", "Sales Office", "Customer Service")))
            draw.text((margin, y), label + "  " + value, font=small, fill=0)
        y += size * 3 // 2
    draw.line([margin, y, width - margin, y], fill=0, width=max(2, size // 6))
    y += size * 2
    line_step = size * 3 // 2
    while y < height - margin - line_step:
        for _ in range(rng.randint(4, 9)):
            if y >= height - margin - line_step:
                break
            words_line(rng, draw, margin, y, width - margin, size, body)
            y += line_step
        y += line_step
    pages.append(page)
pages[0].save(out, save_all=True, append_images=pages[1:], compression="group4", dpi=dpi)
