#!/usr/bin/python3
"""Writes a 3-page uncompressed 8-bit gray TIFF, byte by byte, with every directory ahead of the pixels.

Usage: make_three_pages.py OUT.tif [--unsupported-page N] [--twelve-bit-page N] [--no-width-page N]
                           [--truncate-after-page N]
                           [--pages N --width W --height H --bilevel --cut-at BYTES]

Each page is 240 x 320 at 100 dpi, white, with a dark 80 x 80 square in its top-left corner whose gray
level is 60 x (page - 1), so a page and its turn can be told apart on screen. --pages, --width and
--height change the page count and size; --bilevel writes 1-bit pages (white is zero) whose square is
black. --unsupported-page marks
that page's Compression as 12345 (no such scheme); --twelve-bit-page gives that page 12 bits per sample,
samples the library does not read; --no-width-page gives that page an ImageWidth of 0, a
directory no reader can take; --truncate-after-page cuts the file right after that page's pixels, so
the later pages keep their directories but lose their data; --cut-at keeps only the first BYTES bytes.
"""
import struct
import sys

SQUARE = 80


def option(name, default=0):
    if name in sys.argv:
        return int(sys.argv[sys.argv.index(name) + 1])
    return default


out = sys.argv[1]
unsupported = option("--unsupported-page")
twelve_bit = option("--twelve-bit-page")
no_width = option("--no-width-page")
truncate_after = option("--truncate-after-page")
cut_at = option("--cut-at")
PAGES = option("--pages", 3)
WIDTH = option("--width", 240)
HEIGHT = option("--height", 320)
BILEVEL = "--bilevel" in sys.argv


def bilevel_pixels():
    stride = (WIDTH + 7) // 8
    square = b"\xff" * (SQUARE // 8) + b"\x00" * (stride - SQUARE // 8)
    return square * SQUARE + b"\x00" * stride * (HEIGHT - SQUARE)


def pixels(page):
    if BILEVEL:
        return bilevel_pixels()
    shade = 60 * (page - 1)
    rows = []
    for y in range(HEIGHT):
        left = bytes([shade]) * SQUARE if y < SQUARE else b"\xff" * SQUARE
        rows.append(left + b"\xff" * (WIDTH - SQUARE))
    return b"".join(rows)


ENTRIES = 12
IFD_SIZE = 2 + ENTRIES * 12 + 4
RATIONALS = 16  # x and y resolution, 100/1 each
header_size = 8
ifd_offsets = [header_size + n * (IFD_SIZE + RATIONALS) for n in range(PAGES)]
data_start = header_size + PAGES * (IFD_SIZE + RATIONALS)
strip_size = (WIDTH + 7) // 8 * HEIGHT if BILEVEL else WIDTH * HEIGHT
data_offsets = [data_start + n * strip_size for n in range(PAGES)]

body = bytearray(b"II*\x00" + struct.pack("<I", ifd_offsets[0]))
for n in range(PAGES):
    page = n + 1
    rational = ifd_offsets[n] + IFD_SIZE
    entries = [
        (256, 3, 1, 0 if page == no_width else WIDTH),
        (257, 3, 1, HEIGHT),
        (258, 3, 1, 1 if BILEVEL else 12 if page == twelve_bit else 8),
        (259, 3, 1, 12345 if page == unsupported else 1),
        (262, 3, 1, 0 if BILEVEL else 1),
        (273, 4, 1, data_offsets[n]),
        (277, 3, 1, 1),
        (278, 3, 1, HEIGHT),
        (279, 4, 1, strip_size),
        (282, 5, 1, rational),
        (283, 5, 1, rational + 8),
        (296, 3, 1, 2),
    ]
    assert len(entries) == ENTRIES
    body += struct.pack("<H", ENTRIES)
    for tag, kind, count, value in entries:
        packed = struct.pack("<HI", value, 0)[:4] if kind == 3 else struct.pack("<I", value)
        body += struct.pack("<HHI", tag, kind, count) + packed
    body += struct.pack("<I", ifd_offsets[n + 1] if page < PAGES else 0)
    body += struct.pack("<IIII", 100, 1, 100, 1)
assert len(body) == data_start
for n in range(PAGES):
    body += pixels(n + 1)
if truncate_after:
    del body[data_offsets[truncate_after - 1] + strip_size:]
if cut_at:
    del body[cut_at:]
with open(out, "wb") as f:
    f.write(body)
