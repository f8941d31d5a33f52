#!/usr/bin/env python3
"""The report of scripts/compare_builds from the outputs of one run.

Usage: compare_builds_report.py RUN NAME... (the last NAME the current build)

RUN holds, for each NAME, layouts-NAME.txt (zot_layout_check's lines), corpus-NAME.txt and
fixtures-NAME.txt (compare_routes.sh run's digests), and for each earlier NAME the digests' differences
from the current build's, SET-NAME-current.diff. Prints the families' table, the regressions, the current
build's wrong pages and the differing digest lines; exits 1 when a page regressed, when the current build
shows a page wrong or crashes on one, or when a build's layout check holds no line.
"""
import collections
import os
import sys

VERDICTS = ("right", "refused", "wrong", "crashed")
# Differing digest lines printed per comparison; the whole of it stays in its .diff file.
DIFF_LINES_SHOWN = 400


def read_layouts(path):
    """{(family, kind, file, page, rotation): {"routes": [(route, answer, difference, verdict)], "ratio"}}."""
    pages = collections.OrderedDict()
    with open(path) as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            family, kind, name, page, rotation, route, answer, difference, _, verdict, ratio = line.split()
            p = pages.setdefault((family, kind, name, page, rotation), {"routes": [], "ratio": None})
            p["routes"].append((route, answer, difference, verdict))
            if ratio != "-":
                p["ratio"] = float(ratio)
    return pages


def verdict_of(page):
    """A page's verdict over its routes: right on every one, else crashed, wrong or refused on some."""
    verdicts = {r[3] for r in page["routes"]}
    for v in ("crashed", "wrong", "refused"):
        if v in verdicts:
            return v
    return "right"


def describe(key, page):
    family, kind, name, number, rotation = key
    where = "%s page %s" % (name, number) if kind == "source" else "copy at %s of %s page %s" % (rotation, name, number)
    routes = ", ".join("%s %s%s" % (r[0], r[1], " d%s" % r[2] if r[1] == "0" else "") for r in page["routes"])
    return "%s: %s (%s)" % (family, where, routes)


def family_table(names, builds):
    families = []
    for pages in builds.values():
        for key in pages:
            if key[0] not in families:
                families.append(key[0])
    width = max(len(n) for n in names)
    head = "  %-*s   pages: %s   copies: %s   largest copy" % (
        width, "build", " ".join("%7s" % v for v in VERDICTS), " ".join("%7s" % v for v in VERDICTS))
    totals = {n: (collections.Counter(), collections.Counter()) for n in names}
    for family in families + [None]:
        print("== %s" % (family or "all families"))
        print(head)
        for n in names:
            if family is None:
                sources, copies = totals[n]
                ratios = [p["ratio"] for p in builds[n].values() if p["ratio"] is not None]
            else:
                sources, copies = collections.Counter(), collections.Counter()
                ratios = []
                for key, page in builds[n].items():
                    if key[0] != family:
                        continue
                    (sources if key[1] == "source" else copies)[verdict_of(page)] += 1
                    if page["ratio"] is not None:
                        ratios.append(page["ratio"])
                totals[n][0].update(sources)
                totals[n][1].update(copies)
            print("  %-*s          %s           %s   %s" % (
                width, n, " ".join("%7d" % sources[v] for v in VERDICTS),
                " ".join("%7d" % copies[v] for v in VERDICTS), "%.3fx" % max(ratios) if ratios else "-"))
        print()


def main():
    run, names = sys.argv[1], sys.argv[2:]
    current = names[-1]
    builds = {n: read_layouts(os.path.join(run, "layouts-%s.txt" % n)) for n in names}
    failed = False
    for n in names:
        if not builds[n]:
            print("the layout check of %s holds no page" % n)
            failed = True

    print("# Old-style JPEG layout families: pages on every route, copies saved at 0 and 90 (each page of")
    print("# a copy on every route), held to djpeg; the largest copy's size over its source's\n")
    family_table(names, builds)

    regressions = []
    for key, page in builds[current].items():
        if verdict_of(page) == "right":
            continue
        right_in = [n for n in names[:-1] if key in builds[n] and verdict_of(builds[n][key]) == "right"]
        if right_in:
            regressions.append("%s\n    right in %s; now %s" % (describe(key, page), ", ".join(right_in), verdict_of(page)))
    print("# Pages an earlier build read right that the current build does not: %d" % len(regressions))
    for r in regressions:
        print("  " + r)
    wrong = [describe(k, p) for k, p in builds[current].items() if verdict_of(p) in ("wrong", "crashed")]
    print("\n# Pages the current build shows otherwise than djpeg (0 with pixels off, another size) or crashes on: %d"
          % len(wrong))
    for w in wrong:
        print("  " + w)
    failed = failed or bool(regressions) or bool(wrong)

    for digest in ("corpus", "fixtures"):
        with open(os.path.join(run, "%s-%s.txt" % (digest, current))) as f:
            ended = [line.rstrip() for line in f if " 0 crash - " in line or " 0 timeout - " in line]
        print("\n# %s digests: the current build's crashes and timeouts: %d" % (digest, len(ended)))
        for line in ended:
            print("  " + line)
        failed = failed or bool(ended)
        for n in names[:-1]:
            path = os.path.join(run, "%s-%s-current.diff" % (digest, n))
            with open(path) as f:
                lines = f.read().splitlines()
            print("\n# %s digest lines that differ, %s -> current (%s):" % (digest, n, path))
            summary = next((i for i, line in enumerate(lines) if " files and " in line and "pages checked" in line),
                           len(lines))
            shown = lines[:summary][:DIFF_LINES_SHOWN]
            for line in shown:
                print("  " + line)
            if summary > len(shown):
                print("  ... %d lines more in the file" % (summary - len(shown)))
            for line in lines[summary:]:
                print("  " + line)
    print("\n%s" % ("FAILED: a regression, a wrong page or a crash above" if failed else "no regression, no wrong page"))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
