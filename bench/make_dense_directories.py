"""Makes the open-cost benchmark's files: a JBIG page of count-0 strips (256 x 128) whose child
directories are packed so densely that their entries and lists of offsets overlap, so that a reader that
goes through a byte again for every directory reaching it pays for it many times over.
Usage: make_dense_directories.py FOLDER   (needs jbigkit's pbmtojbg)

  dense-100k.tif     SubIFDs naming 100,000 directories 12 bytes apart, each reading as 16 SubIFDs
                     entries (LONG) whose values are lists of 48 offsets naming those directories (2.7 MB)
  dense-30k.tif      the same with 30,000 directories
  ascending-60k.tif  60,000 such directories whose entries have ascending tags of type IFD
  window-16320.tif   an Exif directory of 16,320 entries whose lists of 48 offsets name points inside the
                     entry array that read as directories of 14 entries
  zero-head.tif      SubIFDs naming a place 4 bytes into the JBIG stream, two zero bytes: no directory"""
import os
import random
import struct
import subprocess
import sys

W, H = 256, 128


class File:
    """A little-endian TIFF file built block by block."""

    def __init__(self):
        self.b = bytearray(b"II*\0\0\0\0\0")

    def end(self):
        return len(self.b) + (len(self.b) & 1)

    def block(self, data):
        at = self.end()
        self.b += b"\0" * (at - len(self.b)) + data
        return at

    def pad_to(self, at):
        assert len(self.b) <= at
        self.b += b"\0" * (at - len(self.b))

    def first_directory(self, entries):
        entries = sorted(entries, key=lambda e: e[0])
        d = struct.pack("<H", len(entries)) + b"".join(struct.pack("<HHII", *e) for e in entries) + b"\0" * 4
        self.b[4:8] = struct.pack("<I", self.block(d))

    def save(self, path):
        with open(path, "wb") as f:
            f.write(self.b)


def jbig_stream(folder):
    """A JBIG stream of a page of random text-like runs."""
    rnd = random.Random(7)
    rows = []
    for y in range(H):
        row = bytearray(W // 8)
        if y % 16 < 10:
            for x in range(0, W // 8, 4):
                row[x] = rnd.randint(0, 255)
        rows.append(bytes(row))
    pbm, jbg = os.path.join(folder, "page.pbm"), os.path.join(folder, "page.jbg")
    with open(pbm, "wb") as f:
        f.write(b"P4\n%d %d\n" % (W, H) + b"".join(rows))
    # Typical prediction only, as fax profiles of JBIG in TIFF allow.
    subprocess.check_call(["pbmtojbg", "-q", "-p", "8", pbm, jbg])
    data = open(jbg, "rb").read()
    os.remove(pbm)
    os.remove(jbg)
    return data


def jbig_page(f, jbig):
    """The page's strip and its first directory's entries (count 0)."""
    at = f.block(jbig)
    return at, [(256, 4, 1, W), (257, 4, 1, H), (258, 3, 1, 1), (259, 3, 1, 9), (262, 3, 1, 0), (273, 4, 1, at),
                (277, 3, 1, 1), (278, 4, 1, H), (279, 4, 1, 0)]


def dense(jbig, n_dirs, tag, kind, path, m=16):
    """n_dirs directories 12 bytes apart, each reading as m entries: the high halves of the entries' value
    offsets are the next directory's count m, so every list lies at m << 16 + low, in one region of lists
    of 48 offsets that name the directories."""
    f = File()
    _, entries = jbig_page(f, jbig)
    region = m << 16
    f.pad_to(max(region, f.end()))
    values = 16384 + 48
    assert f.block(b"\0" * (4 * values)) == region
    first = f.end() + 2
    first += (-first) % 4
    f.pad_to(first)
    array = bytearray(struct.pack("<H", m))
    for k in range(n_dirs + m):
        array += struct.pack("<HHIHH", tag(k), kind, 48, (4 * (k % 16384)) & 0xFFFF, m)
    f.block(bytes(array) + b"\0" * 4)
    directories = [first + 12 * k for k in range(n_dirs)]
    f.b[region:region + 4 * values] = b"".join(struct.pack("<I", directories[(j * 7) % n_dirs])
                                               for j in range(values))
    named = f.block(b"".join(struct.pack("<I", d) for d in directories))
    f.first_directory(entries + [(330, 4, n_dirs, named)])
    f.save(path)


def window(jbig, path, n=16320, m=14, count=48):
    """An Exif directory of n entries whose value offsets' high halves are m: read from an entry's byte 10,
    the entries after it form a directory of m entries; each entry's list of `count` offsets lies in the
    window m << 16 those offsets name, and names such directories."""
    f = File()
    _, entries = jbig_page(f, jbig)
    start = (m << 16) - 2 - 12 * n - 8
    f.pad_to(start)
    array = bytearray(struct.pack("<H", n))
    for k in range(n):
        array += struct.pack("<HHIHH", 1 + k, 13, count, (4 * k) % 0xFF00, m)
    assert f.block(bytes(array) + b"\0" * 4) == start
    f.pad_to(m << 16)
    f.block(b"".join(struct.pack("<I", start + 2 + 12 * ((j * 5) % (n - m)) + 10)
                     for j in range(0xFF00 // 4 + count)))
    f.first_directory(entries + [(34665, 4, 1, start)])
    f.save(path)


def zero_head(jbig, path):
    f = File()
    at, entries = jbig_page(f, jbig)
    f.first_directory(entries + [(330, 4, 1, at + 4)])
    f.save(path)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    jbig = jbig_stream(out)
    dense(jbig, 100000, lambda k: 330, 4, os.path.join(out, "dense-100k.tif"))
    dense(jbig, 30000, lambda k: 330, 4, os.path.join(out, "dense-30k.tif"))
    dense(jbig, 60000, lambda k: 1000 + k, 13, os.path.join(out, "ascending-60k.tif"))
    window(jbig, os.path.join(out, "window-16320.tif"))
    zero_head(jbig, os.path.join(out, "zero-head.tif"))


if __name__ == "__main__":
    main()
