#!/usr/bin/python3
"""Writes the print tests' page as a TIFF file for the real library: black, with a white notch over
10 % to 30 % of the page across and down.

Usage: make_print_page.py OUT.tif WIDTH HEIGHT DPI BITS PAGES
BITS 1 writes G4 bilevel pages, 8 LZW gray ones; every page is the same.
"""
import sys

from PIL import Image


def main():
    out, width, height, dpi, bits, pages = sys.argv[1], *map(int, sys.argv[2:7])
    mode = '1' if bits == 1 else 'L'
    page = Image.new(mode, (width, height), 0)
    notch = (round(0.1 * width), round(0.1 * height), round(0.3 * width), round(0.3 * height))
    page.paste(1 if bits == 1 else 255, notch)
    compression = 'group4' if bits == 1 else 'tiff_lzw'
    page.save(out, compression=compression, dpi=(dpi, dpi), save_all=True,
              append_images=[page.copy() for _ in range(pages - 1)])


if __name__ == '__main__':
    main()
