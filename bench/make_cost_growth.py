"""Makes the cost-growth benchmark's files in FOLDER (Pillow, tiffcp and cjpeg; the directories that only a
hand-written file can hold are written here).
Usage: make_cost_growth.py FOLDER
  pages-g4-{500,2000,8000}.tif     a 16 x 16 white G4 page copied 100 times by tiffcp, that file 5/20/80 times
  pages-gray-{500,2000,8000}.tif   the same of a 1 x 1 uncompressed gray page
  exif-{4096,16384,65535}.tif      a 16 x 16 gray page whose Exif directory holds N SHORT entries
  planar-lzw-{in-order,shuffled}.tif
                                   a 64 x 20,000 RGB page of one-row planar LZW strips; the second with its
                                   strips' bytes stored in a shuffled order (offsets follow, counts intact)
  gray-16m-{in-order,shuffled}.tif, gray-64m-{in-order,shuffled}.tif
                                   a 4096 x 4096 (8192 x 8192) uncompressed gray page of 64 strips of
                                   256 KiB (1 MiB), in order and shuffled in the same way
  far-lzw-bilevel.tif, far-lzw-gray.tif, far-jpeg-gray.tif
                                   8-pixel-wide pages whose one small strip declares 2,147,483,647 or
                                   100,000,000 rows"""
import os
import random
import struct
import subprocess
import sys

import numpy
from PIL import Image

SHORT, LONG = 3, 4


def tiff_file(entries, blocks):
    """A little-endian classic TIFF of one directory. entries: (tag, type, values) where a value may be
    ("block", i), the offset of blocks[i]; the blocks are written after the header, the directory last."""
    out = bytearray(b"II*\0\0\0\0\0")
    places = []
    for b in blocks:
        places.append(len(out))
        out += b
        if len(out) % 2:
            out += b"\0"
    ifd = len(out)
    struct.pack_into("<I", out, 4, ifd)
    out += struct.pack("<H", len(entries))
    spill = ifd + 2 + 12 * len(entries) + 4
    extra = bytearray()
    for tag, kind, values in sorted(entries, key=lambda e: e[0]):
        values = [places[v[1]] if isinstance(v, tuple) else v for v in values]
        data = struct.pack("<%d%s" % (len(values), "H" if kind == SHORT else "I"), *values)
        out += struct.pack("<HHI", tag, kind, len(values))
        if len(data) <= 4:
            out += data.ljust(4, b"\0")
        else:
            out += struct.pack("<I", spill + len(extra))
            extra += data
    out += struct.pack("<I", 0) + extra
    return bytes(out)


def gray_page_entries(width, height, compression, strip_bytes, bits=8, strip_block=0):
    return [(256, LONG, [width]), (257, LONG, [height]), (258, SHORT, [bits]), (259, SHORT, [compression]),
            (262, SHORT, [1]), (273, LONG, [("block", strip_block)]), (277, SHORT, [1]), (278, LONG, [height]),
            (279, LONG, [strip_bytes])]


def copies(out, name, source, times):
    """tiffcp of `source` given `times` times into one file."""
    path = os.path.join(out, name)
    subprocess.check_call(["tiffcp"] + [source] * times + [path])
    return path


def many_pages(out):
    white = os.path.join(out, "white-16.tif")
    Image.new("1", (16, 16), 1).save(white)
    g4 = os.path.join(out, "white-16-g4.tif")
    subprocess.check_call(["tiffcp", "-c", "g4", white, g4])
    gray = os.path.join(out, "gray-1.tif")
    Image.new("L", (1, 1), 200).save(gray)
    for kind, page in (("g4", g4), ("gray", gray)):
        hundred = copies(out, "%s-100.tif" % kind, page, 100)
        for n in (500, 2000, 8000):
            copies(out, "pages-%s-%d.tif" % (kind, n), hundred, n // 100)
        os.remove(hundred)
    for p in (white, g4, gray):
        os.remove(p)


# Tags a save follows (offsets, counts, child directories) or reads as the page's layout, and the value each
# holds where the directory cannot do without them: offsets lead to one directory of a single plain entry at
# offset 8 (a save refuses a child directory of no entries), counts and the Huffman tables' offsets are 0 (no
# tables), the rest plain values. ExtraCameraProfiles (50933) is the one number never used: its profiles
# cannot be such directories.
SMALL_DIRECTORY = 8
LAYOUT_TAGS = {266: 1, 273: SMALL_DIRECTORY, 274: 1, 279: 0, 288: SMALL_DIRECTORY, 289: 0, 322: 16, 323: 16,
               324: SMALL_DIRECTORY, 325: 0, 330: SMALL_DIRECTORY, 400: SMALL_DIRECTORY, 513: SMALL_DIRECTORY,
               514: 0, 519: SMALL_DIRECTORY, 520: 0, 521: 0, 33424: SMALL_DIRECTORY, 34665: SMALL_DIRECTORY,
               34853: SMALL_DIRECTORY, 40965: SMALL_DIRECTORY, 50933: None, 65024: SMALL_DIRECTORY}


def exif_tags(n):
    """The N highest tag numbers that lead nowhere; 65,535 entries need all numbers but one, the layout tags
    among them."""
    plain = [t for t in range(1, 65536) if t not in LAYOUT_TAGS]
    if n <= len(plain):
        return plain[-n:]
    return [t for t in range(65536) if t != 50933][-n:]


def exif_pages(out):
    small = struct.pack("<HHHIII", 1, 1, SHORT, 1, 0, 0)
    pixels = bytes([255]) * 256
    for n in (4096, 16384, 65535):
        exif = bytearray(struct.pack("<H", n))
        for k, tag in enumerate(exif_tags(n)):
            exif += struct.pack("<HHIHH", tag, SHORT, 1, LAYOUT_TAGS.get(tag, k & 0xFFFF), 0)
        exif += struct.pack("<I", 0)
        entries = gray_page_entries(16, 16, 1, len(pixels), strip_block=1) + [(34665, LONG, [("block", 2)])]
        with open(os.path.join(out, "exif-%d.tif" % n), "wb") as f:
            f.write(tiff_file(entries, [small, pixels, bytes(exif)]))


def directory_array(data, tag):
    """(place, values) of a LONG or SHORT array tag in the first directory of a little-endian TIFF."""
    ifd = struct.unpack_from("<I", data, 4)[0]
    for i in range(struct.unpack_from("<H", data, ifd)[0]):
        t, kind, count = struct.unpack_from("<HHI", data, ifd + 2 + 12 * i)
        if t != tag:
            continue
        size = 2 if kind == SHORT else 4
        place = ifd + 2 + 12 * i + 8
        if count * size > 4:
            place = struct.unpack_from("<I", data, place)[0]
        return place, kind, list(struct.unpack_from("<%d%s" % (count, "H" if size == 2 else "I"), data, place))
    raise ValueError("tag %d not found" % tag)


def shuffle_strips(twin, shuffled, rnd):
    """Writes `shuffled`: the page of `twin` (one directory, strips one after another) with its strips'
    bytes stored in a random order within the bytes they took, StripOffsets following them."""
    data = bytearray(open(twin, "rb").read())
    place, kind, offsets = directory_array(data, 273)
    _, _, counts = directory_array(data, 279)
    start, end = min(offsets), max(o + c for o, c in zip(offsets, counts))
    if kind != LONG or sum(counts) != end - start:
        raise ValueError("tiffcp did not store the strips one after another")
    order = list(range(len(offsets)))
    rnd.shuffle(order)
    region, new_offsets = bytearray(), [0] * len(offsets)
    for s in order:
        new_offsets[s] = start + len(region)
        region += data[offsets[s]:offsets[s] + counts[s]]
    data[start:end] = region
    struct.pack_into("<%dI" % len(new_offsets), data, place, *new_offsets)
    with open(shuffled, "wb") as f:
        f.write(data)


def twin_pages(out, name, image, tiffcp_options, rnd):
    """NAME-in-order.tif made from `image` by tiffcp with the options, and NAME-shuffled.tif from it."""
    source = os.path.join(out, name + "-source.tif")
    image.save(source)
    twin = os.path.join(out, name + "-in-order.tif")
    subprocess.check_call(["tiffcp"] + tiffcp_options + [source, twin])
    os.remove(source)
    shuffle_strips(twin, os.path.join(out, name + "-shuffled.tif"), rnd)


def shuffled_pages(out):
    rnd = random.Random(7)
    im = Image.new("RGB", (64, 20000))
    im.putdata([((x * 4 + y) % 256, (y // 3) % 256, rnd.randrange(256) if x % 8 == 0 else x * 3)
                for y in range(20000) for x in range(64)])
    twin_pages(out, "planar-lzw", im, ["-r", "1", "-p", "separate", "-c", "lzw"], rnd)
    for name, side in (("gray-16m", 4096), ("gray-64m", 8192)):
        across = (numpy.arange(side) * 3 % 256).astype(numpy.uint8)
        down = (numpy.arange(side) // 7 % 256).astype(numpy.uint8)
        gray = across[numpy.newaxis, :] ^ down[:, numpy.newaxis]
        twin_pages(out, name, Image.fromarray(gray, "L"), ["-r", str(side // 64), "-c", "none"], rnd)


def clear_codes_strip():
    """16 bytes of 9-bit LZW clear codes (256), most significant bit first, and no end code."""
    bits = "100000000" * 14
    bits += "0" * (128 - len(bits))
    return bytes(int(bits[i:i + 8], 2) for i in range(0, 128, 8))


def far_past_pages(out):
    strip = clear_codes_strip()
    for name, height, bits in (("far-lzw-bilevel.tif", 2147483647, 1), ("far-lzw-gray.tif", 100000000, 8)):
        with open(os.path.join(out, name), "wb") as f:
            f.write(tiff_file(gray_page_entries(8, height, 5, len(strip), bits), [strip]))
    pgm = os.path.join(out, "frame.pgm")
    with open(pgm, "wb") as f:
        f.write(b"P5 8 8 255\n" + bytes((x * 30 + y * 7) % 256 for y in range(8) for x in range(8)))
    frame = subprocess.check_output(["cjpeg", "-quality", "90", pgm])
    os.remove(pgm)
    with open(os.path.join(out, "far-jpeg-gray.tif"), "wb") as f:
        f.write(tiff_file(gray_page_entries(8, 100000000, 7, len(frame)), [frame]))


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    many_pages(out)
    exif_pages(out)
    shuffled_pages(out)
    far_past_pages(out)


if __name__ == "__main__":
    main()
