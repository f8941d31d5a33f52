"""The share of BMP assembly in page images, from a profile: runs bench_page_road --profile under
`perf record` (frame-pointer call chains; build the library with -fno-omit-frame-pointer) for each
document and mode, from the end of its warm-up render, and sorts every sample of the page export by
what it was doing.

BMP assembly is the writer's own work (headers, zero rows, each row converted and stored, with the
copies and page faults below it), the memory storages, the copy into the caller's block, and freeing
the storage blocks and the caller's bytes; everything the writer's pull of a source line runs is the
page's decoding and processing.

Usage: assembly_share.py BENCH_PAGE_ROAD DOCUMENTS LIBZOT.so [LIBZOT.so ...]
"""
import os
import subprocess
import sys
import tempfile

DOCUMENTS = ["g4.tif", "g3-2d.tif", "packbits.tif", "lzw-rgb.tif", "deflate-rgb.tif", "jpeg-rgb.tif",
             "old-jpeg-rgb.tif", "a3-g4.tif"]
MODES = ["100%", "1000x1400", "128x128"]

# Frames (innermost first, as perf prints them) below the export that are the image's assembly.
ASSEMBLY = ("ZOT_WriteDIBRawEngine::", "ZOT_WriteBMPRawEngine::", "ZOT_WriteBMP::", "ZOT_MemoryOutputStorage::",
            "ZOT_MemoryInputStorage::", "ZOT_MemoryBlockVector::", "ZOT_ByteArrayOutputStorage::",
            "ZOT_BitmapInfoHeader::", "ZOT_BitmapFileHeader::", "ZOTIFThreadDeleteZOTBytes",
            "delete_page_image", "CallerBytes")
PULL = ("ZOT_SrcBufferImpl::", "ZOT_STBlockDstBuffer::src_get", "ZOT_BlockWorkflow::")


def classify(frames):
    """'assembly', 'page' (inside the export, anything else) or None (outside the export)."""
    inside = None
    for i, f in enumerate(frames):
        if "ZOTIFThreadCreateImage" in f or "create_page_image" in f or "ZOTIFThreadDeleteZOTBytes" in f:
            inside = i
            break
    if inside is None:
        return None
    below = frames[:inside]  # innermost first
    if "ZOTIFThreadDeleteZOTBytes" in frames[inside]:
        return "assembly"
    # The writer's pull of a source line runs the whole chain above it.
    if any(f.startswith(PULL) or any(p in f for p in PULL) for f in below):
        return "page"
    if any(any(a in f for a in ASSEMBLY) for f in below):
        return "assembly"
    # The export's own lines: the copy into the caller's block and the release of the storage.
    if not below and "create_page_image" in frames[inside]:
        return "assembly"
    if any("finish" in f or "ZOT_RelationForST" in f or "ZOT_DependMap" in f for f in below) and any(
            "MemoryBlock" in f or "ZOT_MemoryOutputStorage" in f for f in below):
        return "assembly"
    return "page"


def samples(script_output):
    frames = []
    for line in script_output.splitlines():
        if not line.strip():
            if frames:
                yield frames
            frames = []
            continue
        if line.startswith("\t") or line.startswith(" "):
            parts = line.strip().split(" ", 1)
            frames.append(parts[1] if len(parts) > 1 else parts[0])
    if frames:
        yield frames


def share(bench, documents, library, document, mode):
    with tempfile.TemporaryDirectory() as tmp:
        data = os.path.join(tmp, "perf.data")
        control = os.path.join(tmp, "control")
        os.mkfifo(control)
        repeat = "3" if "rgb" in document else "10"
        # The profile starts after the benchmark's warm-up render (the steady state of the pages).
        subprocess.run(["perf", "record", "-q", "-e", "cpu-clock", "-F", "4000", "--call-graph", "fp", "-D", "-1",
                        "--control", "fifo:" + control, "-o", data, "--", bench, "--documents", documents,
                        "--library", library, "--profile", document, mode, "--repeat", repeat], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=dict(os.environ, ZOT_PERF_CONTROL=control))
        out = subprocess.run(["perf", "script", "-i", data, "-F", "ip,sym"], check=True, capture_output=True,
                             text=True).stdout
    counts = {"assembly": 0, "page": 0}
    for frames in samples(out):
        kind = classify(frames)
        if kind:
            counts[kind] += 1
    total = counts["assembly"] + counts["page"]
    return 100.0 * counts["assembly"] / total if total else 0.0, total


def main():
    bench, documents, libraries = sys.argv[1], sys.argv[2], sys.argv[3:]
    print("%-16s %-10s " % ("document", "mode") + " ".join("%14s" % os.path.basename(os.path.dirname(os.path.dirname(l)))
                                                        for l in libraries))
    for document in DOCUMENTS:
        for mode in MODES:
            cells = []
            for library in libraries:
                pct, n = share(bench, documents, library, document, mode)
                cells.append("%6.1f%% (%4d)" % (pct, n))
            print("%-16s %-10s %s" % (document, mode, " ".join(cells)), flush=True)


if __name__ == "__main__":
    main()
