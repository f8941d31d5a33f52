#!/usr/bin/python3
"""Writes the print tests' page as a TIFF file for the real library: black, with a white notch over
10 % to 30 % of the page across and down.

Usage: make_print_page.py OUT.tif WIDTH HEIGHT DPI BITS PAGES [VARIED]
BITS 1 writes G4 bilevel pages, 8 LZW gray ones; every page is the same, unless VARIED is 1: then
page k's notch lies (k - 1) x 20 % of the page lower (wrapping after the fourth), so that printed
pages can be told apart.
"""
import sys

from PIL import Image


def make_page(mode, width, height, bits, index):
    page = Image.new(mode, (width, height), 0)
    down = 0.2 * (index % 4)
    notch = (round(0.1 * width), round((0.1 + down) * height), round(0.3 * width), round((0.3 + down) * height))
    page.paste(1 if bits == 1 else 255, notch)
    return page


def main():
    out, width, height, dpi, bits, pages = sys.argv[1], *map(int, sys.argv[2:7])
    varied = len(sys.argv) > 7 and sys.argv[7] == '1'
    mode = '1' if bits == 1 else 'L'
    images = [make_page(mode, width, height, bits, k if varied else 0) for k in range(pages)]
    compression = 'group4' if bits == 1 else 'tiff_lzw'
    images[0].save(out, compression=compression, dpi=(dpi, dpi), save_all=True, append_images=images[1:])


if __name__ == '__main__':
    main()
