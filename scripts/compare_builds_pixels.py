#!/usr/bin/python3
"""How far apart two builds' images are where both answer 0 with other bytes: for every page route of a
digest diff that compare_builds wrote (the `- ` line of the earlier build, the `+ ` line of the current
one, both 0 and of the same size), both libraries' images of the file are dumped by zot_route_digest and
compared sample by sample. Prints the largest difference per file and route, then how many routes differ
by each largest difference, so that a reader tells a decoder's rounding (1 or 2 levels) from another
picture.

With a layouts folder of build/compare (its manifest.tsv and files/), each file that is, byte for byte, a
page the layout check holds to djpeg is named with its family: the check's verdict on the current build
stands for it.

Usage: compare_builds_pixels.py DIFF FOLDER_OF_FILES ROUTE_DIGEST OLD_LIBZOT NEW_LIBZOT [LAYOUTS]
  DIFF             a fixtures-*-current.diff or corpus-*-current.diff of a run under build/compare/runs
  FOLDER_OF_FILES  the folder the diff's file names are relative to
  LAYOUTS          build/compare/layouts/<key>
Needs Pillow and numpy (python3-pil, python3-numpy)."""
import collections
import hashlib
import os
import subprocess
import sys
import tempfile

import numpy
from PIL import Image


# The routes whose images zot_route_digest dumps: the file's own pages.
PAGE_ROUTES = ("full", "fit", "thumb", "turn", "print")


def changed_routes(diff):
    """{file: {(page, route)}} where both builds answer 0 with images of one size and other bytes."""
    old, new = {}, {}
    for line in open(diff):
        line = line.strip()
        if not line.startswith(("- ", "+ ")):
            continue
        fields = line[2:].split()
        if len(fields) < 6 or fields[2] not in PAGE_ROUTES or fields[3] != "0" or not fields[4].startswith("bytes="):
            continue
        key = (fields[0], fields[1], fields[2])
        (old if line[0] == "-" else new)[key] = (fields[4], fields[-1])
    routes = collections.defaultdict(set)
    for key, (size, digest) in new.items():
        if key in old and old[key][0] == size and old[key][1] != digest:
            routes[key[0]].add((key[1], key[2]))
    return routes


def digest_of(path):
    with open(path, "rb") as f:
        return hashlib.sha1(f.read()).hexdigest()


def layout_families(layouts):
    """{content digest: family} of every file the layout check's manifest names."""
    if layouts is None:
        return {}
    families = {}
    for line in open(os.path.join(layouts, "manifest.tsv")):
        fields = line.rstrip("\n").split("\t")
        if len(fields) < 5 or fields[0] != "page":
            continue
        for name in (fields[4], fields[8] if len(fields) > 8 else ""):
            path = os.path.join(layouts, "files", name)
            if name and os.path.isfile(path):
                families.setdefault(digest_of(path), fields[1])
    return families


def images(digest, library, path, folder):
    """Dumps the file's page images with the library into folder."""
    env = dict(os.environ, ZOT_ROUTE_DUMP=folder)
    subprocess.run([digest, library, path], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=600)


def main():
    if len(sys.argv) not in (6, 7):
        print(__doc__, file=sys.stderr)
        return 2
    diff, files, digest, old_lib, new_lib = sys.argv[1:6]
    families = layout_families(sys.argv[6] if len(sys.argv) == 7 else None)
    routes = changed_routes(diff)
    held = collections.Counter()
    largest = collections.Counter()
    for name in sorted(routes):
        path = os.path.join(files, name.split("/", 1)[1] if name.startswith("fixtures/") else name)
        family = families.get(digest_of(path), "") if os.path.isfile(path) else ""
        with tempfile.TemporaryDirectory() as a, tempfile.TemporaryDirectory() as b:
            images(digest, old_lib, path, a)
            images(digest, new_lib, path, b)
            for page, route in sorted(routes[name]):
                image = "%s-%s.bmp" % (page, route)
                try:
                    x = numpy.asarray(Image.open(os.path.join(a, image)).convert("RGB"), dtype=numpy.int16)
                    y = numpy.asarray(Image.open(os.path.join(b, image)).convert("RGB"), dtype=numpy.int16)
                    d = int(numpy.abs(x - y).max()) if x.shape == y.shape else -1
                except OSError:
                    d = -2
                largest[d] += 1
                held[bool(family)] += 1
                print("%s page %s %s: largest difference %d%s" % (name, page, route, d,
                                                                  " (a page of " + family + ")" if family else ""))
    print("routes by largest difference (-1 other shape, -2 no image):",
          ", ".join("%d: %d" % (d, n) for d, n in sorted(largest.items())))
    if families:
        print("routes of files the layout check holds to djpeg: %d; of other files: %d" % (held[True], held[False]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
