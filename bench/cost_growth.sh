#!/usr/bin/env bash
# Builds the bench tree and prints the cost-growth table (about 4 minutes on the shared machine, and some 10
# more while the padded old-style JPEG pages cost tens of seconds a route; longer where a run is stopped at the
# CPU limit): bench/cost_growth.sh [--cap SECONDS] [--keep FOLDER] [--only TEXT]
# --only runs the cases whose name holds TEXT (e.g. --only "old-style JPEG": every old-style JPEG page beside
# its twin on every route, and page 1 of each held to djpeg, about 5 minutes; --only "naming" the pages of
# shared or surplus strip entries alone).
# The table is also written to build/bench/cost_growth.txt.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
ZOT_TARGETS=bench_cost_growth "$root/scripts/build" bench "${launcher[@]}"
"$root/build/bench/bench/bench_cost_growth" "$@" | tee "$root/build/bench/cost_growth.txt"
