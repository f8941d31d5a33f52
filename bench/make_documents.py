"""Makes the page-image and save benchmarks' documents: ten A4 pages at 300 dpi (2480 x 3508) drawn with
Pillow (text lines, rules, a photograph-like block), joined and compressed by libtiff's tiffcp as a G4
bilevel, an LZW RGB, a Deflate gray and a planar LZW RGB document (with the horizontal predictor).
Usage: make_documents.py FOLDER"""
import os
import random
import subprocess
import sys

from PIL import Image, ImageDraw

W, H = 2480, 3508


def page(n):
    rnd = random.Random(n)
    im = Image.new("RGB", (W, H), "white")
    d = ImageDraw.Draw(im)
    # A photograph-like block: smooth gradients with noise.
    x0, y0 = 200, 300 + 80 * (n % 5)
    for y in range(0, 900, 3):
        for x in range(0, 1400, 3):
            v = (x * 255 // 1400 + y * 255 // 900 + rnd.randint(0, 40)) // 2
            d.rectangle([x0 + x, y0 + y, x0 + x + 2, y0 + y + 2], fill=(v, (v * 3) % 256, 255 - v))
    # Text-like lines of words.
    y = 1400
    while y < H - 200:
        x = 200
        while x < W - 300:
            w = rnd.randint(40, 220)
            d.rectangle([x, y, x + w, y + 28], fill=(rnd.randint(0, 60),) * 3)
            x += w + 24
        y += 56
    d.text((220, 150), "page %d" % (n + 1), fill="black")
    d.rectangle([150, 100, W - 150, H - 100], outline="black", width=6)
    return im


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    kinds = {"1": [], "L": [], "RGB": []}
    for n in range(10):
        im = page(n)
        for mode in kinds:
            p = os.path.join(out, "page-%s-%d.tif" % (mode, n))
            conv = im.convert(mode) if mode != "RGB" else im
            conv.save(p, dpi=(300, 300))
            kinds[mode].append(p)
    docs = {"g4.tif": ("1", ["-c", "g4"]), "lzw-rgb.tif": ("RGB", ["-c", "lzw", "-r", "64"]),
            "deflate-gray.tif": ("L", ["-c", "zip", "-r", "64"]),
            "lzw-rgb-planar.tif": ("RGB", ["-c", "lzw:2", "-p", "separate", "-r", "64"])}
    for name, (mode, opts) in docs.items():
        subprocess.check_call(["tiffcp"] + opts + kinds[mode] + [os.path.join(out, name)])
    for files in kinds.values():
        for p in files:
            os.remove(p)


if __name__ == "__main__":
    main()
