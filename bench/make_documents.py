"""Makes the page-image and save benchmarks' documents from A4 pages at 300 dpi (2480 x 3508) drawn with Pillow
(text lines, rules, a photograph-like block), joined and compressed by libtiff's tiffcp.
Usage: make_documents.py FOLDER          ten-page G4 bilevel, LZW RGB, Deflate gray and planar LZW RGB
                                         (with the horizontal predictor) documents
       make_documents.py FOLDER --road   the page road's set: ten-page bilevel documents (thresholded)
                                         in G4, G3 2-D and PackBits (one strip a page); three-page RGB documents in LZW
                                         and Deflate with the horizontal predictor and in JPEG (64 rows a
                                         strip); the same three in old-style JPEG as scanners wrote it (the
                                         stream's markers stored apart, each 64-row strip one restart
                                         interval without its RST marker, counts stated); one A3 page at
                                         600 dpi in G4"""
import os
import random
import struct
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


def jpeg_segments(jpeg):
    """The stream's markers up to the end of the SOS segment, and its entropy-coded bytes cut at each RST
    marker, the markers and the EOI left out."""
    at = 2
    while True:
        marker = jpeg[at + 1]
        length = struct.unpack(">H", jpeg[at + 2:at + 4])[0]
        at += 2 + length
        if marker == 0xDA:
            break
    head, data = jpeg[:at], jpeg[at:jpeg.rindex(b"\xff\xd9")]
    intervals, start = [], 0
    for i in range(len(data) - 1):
        if data[i] == 0xFF and 0xD0 <= data[i + 1] <= 0xD7:
            intervals.append(data[start:i])
            start = i + 2
    intervals.append(data[start:])
    return head, intervals


def save_old_jpeg(out, name, images, rows):
    """Old-style JPEG pages (YCbCr 2x2, quality 90) as scanners wrote them: per page its stream's markers,
    the directory, then the strips back to back, each one restart interval of `rows` rows without the RST
    marker that ends it (libtiff puts those back between strips); JPEGInterchangeFormat and its length over
    the markers, counts stated."""
    body = bytearray(b"II*\0\0\0\0\0")
    link = 4
    for n, im in enumerate(images):
        ppm = os.path.join(out, "%s-page-%d.ppm" % (name, n))
        im.save(ppm)
        jpeg = subprocess.check_output(["cjpeg", "-quality", "90", "-sample", "2x2", "-restart", str(rows // 16),
                                        ppm])
        os.remove(ppm)
        head, strips = jpeg_segments(jpeg)
        markers = len(body)
        body += head
        values = [(256, 4, [im.width]), (257, 4, [im.height]), (258, 3, [8, 8, 8]), (259, 3, [6]),
                  (262, 3, [6]), (273, 4, None), (277, 3, [3]), (278, 4, [rows]),
                  (279, 4, [len(s) for s in strips]), (284, 3, [1]), (512, 3, [1]), (513, 4, [markers]),
                  (514, 4, [len(head)]), (515, 3, [rows // 16]), (530, 3, [2, 2])]
        directory = len(body) + len(body) % 2
        extra = directory + 2 + 12 * len(values) + 4
        sizes = [len(v) * (2 if kind == 3 else 4) for _, kind, v in values if v is not None]
        first_strip = extra + sum(size for size in sizes if size > 4) + 4 * len(strips)
        offsets, at = [], first_strip
        for s in strips:
            offsets.append(at)
            at += len(s)
        values[5] = (273, 4, offsets)
        entries, tail = b"", b""
        for tag, kind, v in values:
            packed = struct.pack("<%d%s" % (len(v), "H" if kind == 3 else "I"), *v)
            if len(packed) <= 4:
                entries += struct.pack("<HHI", tag, kind, len(v)) + packed.ljust(4, b"\0")
            else:
                entries += struct.pack("<HHII", tag, kind, len(v), extra + len(tail))
                tail += packed
        body += b"\0" * (directory - len(body))
        struct.pack_into("<I", body, link, directory)
        body += struct.pack("<H", len(values)) + entries
        link = len(body)
        body += b"\0\0\0\0" + tail
        assert len(body) == first_strip
        for s in strips:
            body += s
    with open(os.path.join(out, name), "wb") as f:
        f.write(body)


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
    save_old_jpeg(out, "old-jpeg-rgb.tif", pages[:3], 64)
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
