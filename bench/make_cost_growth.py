"""Makes the cost-growth benchmark's files in FOLDER (Pillow, tiffcp and cjpeg; the directories and shared
blocks that only a hand-written file can hold are written here).
Usage: make_cost_growth.py FOLDER [--old-jpeg-saves]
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
                                   100,000,000 rows
  icc-pages-{100,1000}.tif         N 16 x 16 gray pages whose ICC profiles all lead to one block of 3,144
                                   bytes
  exif-makernote-pages-{100,1000}.tif
                                   N 16 x 16 gray pages whose Exif pointers name one Exif directory, which
                                   holds a MakerNote of 60,000 bytes
  fill-order-2-shared-strips.tif   a 256 x 504 8-bit gray page in FillOrder 2 whose 504 one-row strips all
                                   lead to one block
  old-jpeg-{2000,4000}-strips-{twin,padded}.tif
                                   an 8 x 16,000 (8 x 32,000) gray old-style JPEG page (Compression 6) of
                                   2,000 (4,000) strips of 8 rows, each one restart interval of a
                                   `cjpeg -restart 1` stream, StripByteCounts 0; the padded page's
                                   interchange stream carries 500,000 (1,000,000) bytes of empty APP9
                                   segments between SOI and the tables
  old-jpeg-{2000,4000}-strips-{twin,padded}-counts.tif
                                   the same pages with their strips' lengths stated: libtiff reads a page of
                                   StripByteCounts 0 as strips that run to the end of the file and fails,
                                   so its tools are timed on these; each is checked here to decode in
                                   tiff2rgba as djpeg decodes the cjpeg stream (within 2 levels)
  old-jpeg-strip-0-{twin,shared}[-counts].tif
                                   a 64 x 32,000 gray old-style JPEG page of 4,000 strips of 8 rows of
                                   unknown length, each at its own offset (twin) or every one naming strip
                                   0's bytes (shared), and the same with the lengths stated
  old-jpeg-zeros-{1000,8000}-{twin,entries}[-counts].tif
                                   an 8 x 8 gray old-style JPEG page whose StripOffsets hold one entry (twin)
                                   or 1,000 (8,000) entries, all naming its entropy-coded data, which 1 MB
                                   of zeros follows (no EOI), StripByteCounts 0; and with the length stated
  old-jpeg-*.jpg                   each page's cjpeg stream, whose djpeg image the benchmark holds our images
                                   to
With --old-jpeg-saves, only the pages bench/old_jpeg_save.cpp saves:
  old-jpeg-save-{1000,4000-padded,8000}[-counts].tif
                                   8-pixel-wide old-style JPEG pages of 1,000, 4,000 and 8,000 strips made as
                                   the pages above, the 4,000 strips behind 1,000,000 bytes of padding"""
import os
import random
import struct
import subprocess
import sys

import numpy
from PIL import Image

SHORT, LONG, RATIONAL, UNDEFINED = 3, 4, 5, 7
FORMATS = {SHORT: "H", LONG: "I", RATIONAL: "I"}


def field(kind, values, where, blocks):
    """(count, bytes, offset) of an entry: its values packed, or the offset of the block an UNDEFINED
    ("block", i) leads to (bytes None then). SHORT, LONG and RATIONAL values may be ("block", i) or
    ("child", k), the offset of blocks[i] or of child directory k; RATIONAL values come flat, numerator
    then denominator."""
    if kind == UNDEFINED:
        if isinstance(values, tuple):
            return len(blocks[values[1]]), None, where(values)
        return len(values), bytes(values), None
    values = [where(v) if isinstance(v, tuple) else v for v in values]
    count = len(values) // 2 if kind == RATIONAL else len(values)
    return count, struct.pack("<%d%s" % (len(values), FORMATS[kind]), *values), None


def directory(entries, at, next_at, where, blocks):
    """The bytes of a directory placed at `at`, its values that do not fit their entry right after it."""
    out = bytearray(struct.pack("<H", len(entries)))
    spill = at + 2 + 12 * len(entries) + 4
    extra = bytearray()
    for tag, kind, values in sorted(entries, key=lambda e: e[0]):
        count, data, offset = field(kind, values, where, blocks)
        out += struct.pack("<HHI", tag, kind, count)
        if offset is not None:
            out += struct.pack("<I", offset)
        elif len(data) <= 4:
            out += data.ljust(4, b"\0")
        else:
            out += struct.pack("<I", spill + len(extra))
            extra += data
            if len(extra) % 2:
                extra += b"\0"
    return bytes(out + struct.pack("<I", next_at) + extra)


def tiff_file(pages, blocks, children=()):
    """A little-endian classic TIFF: the blocks after the header, then the child directories (not chained),
    then the pages' directories chained in order. pages and children: lists of entries (tag, type,
    values), see field()."""
    places, at = {}, 8
    for i, b in enumerate(blocks):
        places[("block", i)] = at
        at += len(b) + len(b) % 2
    directories = list(children) + list(pages)
    starts = []
    for entries in directories:
        starts.append(at)
        at += len(directory(entries, 0, 0, lambda ref: 0, blocks))
    for k in range(len(children)):
        places[("child", k)] = starts[k]
    out = bytearray(b"II*\0" + struct.pack("<I", starts[len(children)]))
    for b in blocks:
        out += b + b"\0" * (len(b) % 2)
    for k, entries in enumerate(directories):
        chained = len(children) <= k < len(directories) - 1
        out += directory(entries, starts[k], starts[k + 1] if chained else 0, places.__getitem__, blocks)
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
            f.write(tiff_file([entries], [small, pixels, bytes(exif)]))


def pattern(n, seed):
    """`n` bytes of a pattern of their own for each seed."""
    return random.Random(seed).randbytes(n)


def gray_16_page(strip_block):
    """A 16 x 16 gray page of one uncompressed strip at blocks[strip_block], with a resolution."""
    return gray_page_entries(16, 16, 1, 256, strip_block=strip_block) + [
        (282, RATIONAL, [72, 1]), (283, RATIONAL, [72, 1]), (296, SHORT, [2])]


def gray_16_pixels(seed):
    """The 256 bytes of a 16 x 16 gray page, a pattern of its own for each seed."""
    return bytes((i * 29 + seed) % 256 for i in range(256))


def shared_value_pages(out):
    """N 16 x 16 gray pages whose ICC profiles lead to one block of 3,144 bytes, and N such pages whose Exif
    pointers name one Exif directory holding an exposure time, an Exif version, a user comment and a
    MakerNote of 60,000 bytes."""
    profile, note = pattern(3144, 3), pattern(60000, 5)
    exif = [(33434, RATIONAL, [1, 125]), (36864, UNDEFINED, b"0230"),
            (37510, UNDEFINED, b"ASCII\0\0\0a comment"), (37500, UNDEFINED, ("block", 0))]
    for n in (100, 1000):
        pixels = [gray_16_pixels(p) for p in range(n)]
        icc = [gray_16_page(1 + p) + [(34675, UNDEFINED, ("block", 0))] for p in range(n)]
        with open(os.path.join(out, "icc-pages-%d.tif" % n), "wb") as f:
            f.write(tiff_file(icc, [profile] + pixels))
        named = [gray_16_page(1 + p) + [(34665, LONG, [("child", 0)])] for p in range(n)]
        with open(os.path.join(out, "exif-makernote-pages-%d.tif" % n), "wb") as f:
            f.write(tiff_file(named, [note] + pixels, [exif]))


def fill_order_2_page(out):
    """A 256 x 504 8-bit gray page in FillOrder 2 of one-row strips, all at one block of 256 bytes."""
    strips = 504
    entries = [(256, LONG, [256]), (257, LONG, [strips]), (258, SHORT, [8]), (259, SHORT, [1]),
               (262, SHORT, [1]), (266, SHORT, [2]), (273, LONG, [("block", 0)] * strips), (277, SHORT, [1]),
               (278, LONG, [1]), (279, LONG, [256] * strips)]
    with open(os.path.join(out, "fill-order-2-shared-strips.tif"), "wb") as f:
        f.write(tiff_file([entries], [pattern(256, 7)]))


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
            f.write(tiff_file([gray_page_entries(8, height, 5, len(strip), bits)], [strip]))
    pgm = os.path.join(out, "frame.pgm")
    with open(pgm, "wb") as f:
        f.write(b"P5 8 8 255\n" + bytes((x * 30 + y * 7) % 256 for y in range(8) for x in range(8)))
    frame = subprocess.check_output(["cjpeg", "-quality", "90", pgm])
    os.remove(pgm)
    with open(os.path.join(out, "far-jpeg-gray.tif"), "wb") as f:
        f.write(tiff_file([gray_page_entries(8, 100000000, 7, len(frame))], [frame]))


def jpeg_segments(stream):
    """(code, start, end) of the segments of a JPEG stream from SOI up to and including SOS."""
    out, at = [(0xD8, 0, 2)], 2
    while True:
        if stream[at] != 0xFF:
            raise ValueError("no marker at %d" % at)
        code = stream[at + 1]
        end = at + 2 + struct.unpack_from(">H", stream, at + 2)[0]
        out.append((code, at, end))
        if code == 0xDA:
            return out
        at = end


def restart_intervals(stream, entropy):
    """The entropy-coded data from `entropy` on cut at its RST markers, each interval without its marker,
    the last one followed by EOI (stuffed 0xFF00 bytes are data)."""
    intervals, start, at = [], entropy, entropy
    while at + 1 < len(stream):
        if stream[at] == 0xFF and (0xD0 <= stream[at + 1] <= 0xD7 or stream[at + 1] == 0xD9):
            if stream[at + 1] == 0xD9:
                intervals.append(stream[start:at + 2])
                return intervals
            intervals.append(stream[start:at])
            start = at = at + 2
            continue
        at += 1
    raise ValueError("no EOI")


def old_jpeg_strips_page(path, stream, padding, stated_counts):
    """An old-style JPEG page of the cjpeg stream's restart intervals as strips of 8 rows, stored one after
    another right behind the interchange stream (SOI to the end of SOS without DRI, `padding` bytes of empty
    APP9 segments after SOI); StripByteCounts 0 for each unless `stated_counts`."""
    segments = jpeg_segments(stream)
    header = b"".join(stream[a:b] for code, a, b in segments if code != 0xDD)
    header = header[:2] + b"\xff\xe9\x00\x02" * (padding // 4) + header[2:]
    strips = restart_intervals(stream, segments[-1][2])
    sof = next(a for code, a, b in segments if code == 0xC0)
    height, width = struct.unpack_from(">HH", stream, sof + 5)
    if len(strips) * 8 != height:
        raise ValueError("%d restart intervals for %d rows" % (len(strips), height))
    offsets, at = [], 8 + len(header)  # the one block starts right after the file header
    for strip in strips:
        offsets.append(at)
        at += len(strip)
    counts = [len(strip) for strip in strips] if stated_counts else [0] * len(strips)
    entries = [(256, LONG, [width]), (257, LONG, [height]), (258, SHORT, [8]), (259, SHORT, [6]),
               (262, SHORT, [1]), (273, LONG, offsets), (277, SHORT, [1]), (278, LONG, [8]),
               (279, LONG, counts), (512, SHORT, [1]), (513, LONG, [8]), (514, LONG, [len(header)])]
    with open(path, "wb") as f:
        f.write(tiff_file([entries], [header + b"".join(strips)]))


def old_jpeg_page_entries(width, height, rows, offsets, counts, header_at, header_length):
    """The directory entries of a gray old-style JPEG page."""
    return [(256, LONG, [width]), (257, LONG, [height]), (258, SHORT, [8]), (259, SHORT, [6]),
            (262, SHORT, [1]), (273, LONG, offsets), (277, SHORT, [1]), (278, LONG, [rows]),
            (279, LONG, counts), (512, SHORT, [1]), (513, LONG, [header_at]), (514, LONG, [header_length])]


def old_jpeg_strip_0_pages(out, rnd):
    """The 64 x 32,000 page of 4,000 strips of unknown length at their own offsets, and the same page whose
    every entry names strip 0's bytes; each also with the lengths stated."""
    width, height = 64, 32000
    base = os.path.join(out, "old-jpeg-strip-0")
    rows = bytes((x * 13 + y * 5 + (rnd.randrange(32) if (x + y) % 7 == 0 else 0)) % 256
                 for y in range(height) for x in range(width))
    with open(base + ".pgm", "wb") as f:
        f.write(b"P5 %d %d 255\n" % (width, height) + rows)
    stream = subprocess.check_output(["cjpeg", "-quality", "90", "-restart", "1", base + ".pgm"])
    os.remove(base + ".pgm")
    with open(base + ".jpg", "wb") as f:
        f.write(stream)
    segments = jpeg_segments(stream)
    header = b"".join(stream[a:b] for code, a, b in segments if code != 0xDD)
    strips = restart_intervals(stream, segments[-1][2])
    offsets, at = [], 8 + len(header)
    for strip in strips:
        offsets.append(at)
        at += len(strip)
    lengths = [len(strip) for strip in strips]
    for name, places, stated in (("twin", offsets, lengths), ("shared", [offsets[0]] * len(strips),
                                                               [lengths[0]] * len(strips))):
        for suffix, counts in (("", [0] * len(strips)), ("-counts", stated)):
            entries = old_jpeg_page_entries(width, height, 8, places, counts, 8, len(header))
            with open("%s-%s%s.tif" % (base, name, suffix), "wb") as f:
                f.write(tiff_file([entries], [header + b"".join(strips)]))
    check_libtiff_decodes_as_djpeg(base + "-twin-counts.tif", base + ".jpg", out)


def old_jpeg_zeros_pages(out):
    """The 8 x 8 page whose 1,000 (8,000) entries name its entropy-coded data before 1 MB of zeros, and its
    twin of one entry; each also with the data's length stated."""
    base = os.path.join(out, "old-jpeg-zeros")
    with open(base + ".pgm", "wb") as f:
        f.write(b"P5 8 8 255\n" + bytes((x * 30 + y * 7) % 256 for y in range(8) for x in range(8)))
    stream = subprocess.check_output(["cjpeg", "-quality", "90", base + ".pgm"])
    os.remove(base + ".pgm")
    with open(base + ".jpg", "wb") as f:
        f.write(stream)
    segments = jpeg_segments(stream)
    header = stream[:segments[-1][2]]
    data = stream[segments[-1][2]:-2]
    block = header + data + bytes(1 << 20)
    for n in (1000, 8000):
        for name, entries in (("twin", 1), ("entries", n)):
            for suffix, count in (("", 0), ("-counts", len(data))):
                page = old_jpeg_page_entries(8, 8, 8, [8 + len(header)] * entries, [count] * entries, 8,
                                             len(header))
                with open("%s-%d-%s%s.tif" % (base, n, name, suffix), "wb") as f:
                    f.write(tiff_file([page], [block]))


def check_libtiff_decodes_as_djpeg(page, stream_path, out):
    """Fails unless tiff2rgba decodes the page as djpeg decodes the stream, within 2 levels."""
    rgba = os.path.join(out, "check-rgba.tif")
    subprocess.run(["tiff2rgba", page, rgba], check=True, capture_output=True)
    decoded = Image.open(rgba).convert("L").tobytes()
    os.remove(rgba)
    pgm = subprocess.check_output(["djpeg", "-grayscale", "-pnm", stream_path])
    oracle = pgm[len(pgm) - len(decoded):]
    worst = max(abs(a - b) for a, b in zip(decoded, oracle))
    if worst > 2:
        raise SystemExit("%s: tiff2rgba differs from djpeg by %d levels" % (page, worst))


def restart_stream(base, strips, rnd):
    """A gray picture 8 pixels wide of `strips` bands of 8 rows, compressed by cjpeg with a restart interval
    a band; the picture is kept as `base`.pgm and the stream as `base`.jpg."""
    height = strips * 8
    rows = [bytes((x * 29 + y * 3 + (rnd.randrange(48) if y % 5 == 0 else 0)) % 256 for x in range(8))
            for y in range(height)]
    with open(base + ".pgm", "wb") as f:
        f.write(b"P5 8 %d 255\n" % height + b"".join(rows))
    stream = subprocess.check_output(["cjpeg", "-quality", "90", "-restart", "1", base + ".pgm"])
    with open(base + ".jpg", "wb") as f:
        f.write(stream)
    return stream


def old_jpeg_pages(out):
    """The 2,000- and 4,000-strip old-style JPEG pages, each padded and as its twin without the padding,
    with StripByteCounts 0 and stated."""
    rnd = random.Random(11)
    for strips, padding in ((2000, 500000), (4000, 1000000)):
        base = os.path.join(out, "old-jpeg-%d-strips" % strips)
        stream = restart_stream(base, strips, rnd)
        for name, pad in (("twin", 0), ("padded", padding)):
            old_jpeg_strips_page("%s-%s.tif" % (base, name), stream, pad, False)
            old_jpeg_strips_page("%s-%s-counts.tif" % (base, name), stream, pad, True)
            check_libtiff_decodes_as_djpeg("%s-%s-counts.tif" % (base, name), base + ".jpg", out)


def old_jpeg_save_pages(out):
    """The pages bench/old_jpeg_save.cpp saves: 1,000 strips, 4,000 strips behind 1,000,000 bytes of
    padding and 8,000 strips, each with StripByteCounts 0 and stated."""
    rnd = random.Random(11)
    for strips, padding, name in ((1000, 0, "1000"), (4000, 1000000, "4000-padded"), (8000, 0, "8000")):
        base = os.path.join(out, "old-jpeg-save-%s" % name)
        stream = restart_stream(base, strips, rnd)
        old_jpeg_strips_page(base + ".tif", stream, padding, False)
        old_jpeg_strips_page(base + "-counts.tif", stream, padding, True)
        check_libtiff_decodes_as_djpeg(base + "-counts.tif", base + ".jpg", out)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    if sys.argv[2:] == ["--old-jpeg-saves"]:
        old_jpeg_save_pages(out)
        return
    many_pages(out)
    exif_pages(out)
    shuffled_pages(out)
    far_past_pages(out)
    shared_value_pages(out)
    fill_order_2_page(out)
    old_jpeg_pages(out)
    old_jpeg_strip_0_pages(out, random.Random(13))
    old_jpeg_zeros_pages(out)


if __name__ == "__main__":
    main()
