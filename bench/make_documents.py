"""Makes the page-image and save benchmarks' documents from A4 pages at 300 dpi (2480 x 3508) drawn with Pillow
(text lines, rules, a photograph-like block), joined and compressed by libtiff's tiffcp.
Usage: make_documents.py FOLDER          ten-page G4 bilevel, LZW RGB, Deflate gray and planar LZW RGB
                                         (with the horizontal predictor) documents
       make_documents.py FOLDER --road   the page road's set: ten-page bilevel documents (thresholded)
                                         in G4, G3 2-D and PackBits (one strip a page); three-page RGB documents in LZW
                                         and Deflate with the horizontal predictor and in JPEG (64 rows a
                                         strip); one A3 page at 600 dpi in G4"""
import os
import random
import subprocess
import sys

from PIL import Image, ImageDraw

W, H = 2480, 3508


def page(n, W=W, H=H, k=1):
    """Page n of W x H pixels; k scales the drawing (2 for 600 dpi)."""
    rnd = random.Random(n)
    im = Image.new("RGB", (W, H), "white")
    d = ImageDraw.Draw(im)
    # A photograph-like block: smooth gradients with noise.
    x0, y0 = 200 * k, (300 + 80 * (n % 5)) * k
    for y in range(0, 900, 3):
        for x in range(0, 1400, 3):
            v = (x * 255 // 1400 + y * 255 // 900 + rnd.randint(0, 40)) // 2
            d.rectangle([x0 + x * k, y0 + y * k, x0 + (x + 3) * k - 1, y0 + (y + 3) * k - 1],
                        fill=(v, (v * 3) % 256, 255 - v))
    # Text-like lines of words.
    y = 1400 * k
    while y < H - 200 * k:
        x = 200 * k
        while x < W - 300 * k:
            w = rnd.randint(40, 220) * k
            d.rectangle([x, y, x + w, y + 28 * k], fill=(rnd.randint(0, 60),) * 3)
            x += w + 24 * k
        y += 56 * k
    d.text((220 * k, 150 * k), "page %d" % (n + 1), fill="black")
    d.rectangle([150 * k, 100 * k, W - 150 * k, H - 100 * k], outline="black", width=6 * k)
    return im


def save_pages(out, name, images, opts):
    """Joins the images into one document with tiffcp and the given options."""
    files = []
    for n, im in enumerate(images):
        p = os.path.join(out, "%s-page-%d.tif" % (name, n))
        im.save(p, dpi=(300, 300) if im.width < 5000 else (600, 600))
        files.append(p)
    subprocess.check_call(["tiffcp"] + opts + files + [os.path.join(out, name)])
    for p in files:
        os.remove(p)


def road(out):
    pages = [page(n) for n in range(10)]
    # Thresholded, not dithered: text and solid areas, as scanned office documents are.
    bilevel = [im.convert("1", dither=Image.Dither.NONE) for im in pages]
    whole = ["-r", str(H)]
    save_pages(out, "g4.tif", bilevel, ["-c", "g4"] + whole)
    save_pages(out, "g3-2d.tif", bilevel, ["-c", "g3:2d"] + whole)
    save_pages(out, "packbits.tif", bilevel, ["-c", "packbits"] + whole)
    save_pages(out, "lzw-rgb.tif", pages[:3], ["-c", "lzw:2", "-r", "64"])
    save_pages(out, "deflate-rgb.tif", pages[:3], ["-c", "zip:2", "-r", "64"])
    save_pages(out, "jpeg-rgb.tif", pages[:3], ["-c", "jpeg:90", "-r", "64"])
    # A3 at 600 dpi: 7016 x 9921.
    a3 = page(0, 7016, 9921, 2).convert("1", dither=Image.Dither.NONE)
    save_pages(out, "a3-g4.tif", [a3], ["-c", "g4", "-r", "9921"])


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    if sys.argv[2:] == ["--road"]:
        road(out)
        return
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
