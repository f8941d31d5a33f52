#!/usr/bin/python3
"""Writes an uncompressed 8-bit gray TIFF of several pages with Pillow.

Usage: make_gray_pages.py OUT.tif PAGES SHADE

Each page is 240 x 320 at 100 dpi and of one gray level, SHADE + 10 x page (mod 256), so that two
files made with other shades hold other pixels on every page.
"""
import sys

from PIL import Image

out, pages, shade = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
images = [Image.new("L", (240, 320), (shade + 10 * page) % 256) for page in range(1, pages + 1)]
images[0].save(out, save_all=True, append_images=images[1:], compression="raw", dpi=(100, 100))
