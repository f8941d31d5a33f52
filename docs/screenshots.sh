#!/usr/bin/env bash
# Takes the README's screenshots of quillon under Xvfb, in English and Japanese, showing a six-page
# fax document (fit page, thumbnails shown, sizes in millimetres), the pictures of its dialogs
# (docs/dialogs/<dialog>-<language>.png) filled in for the same document, and the Printing dialog of
# a 100-page print (docs/printing-<language>.png).
# Usage: docs/screenshots.sh [BUILD_DIR]   (default build/release)
# The viewer renders through the build's libzot.so; with FAKE=1 it uses the tests' fake library,
# which draws synthetic fax pages, instead.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 "$root/tests/viewer/e2e/make_a4_fax.py" "$work/fax.tif" 6 --fine
mkdir -p "$work/config/NORVALIS"
printf '[General]\nThumbnail=0\nDisplayKind=1\nMagnification=100\nUnit=0\n' > "$work/config/NORVALIS/Quillon.conf"
export XDG_CONFIG_HOME="$work/config" XDG_CONFIG_DIRS="$work/system"
if [ "${FAKE:-0}" = 1 ]; then
  export QUILLON_LIBRARY="$build/tests/viewer/libfakezot.so" FAKE_ZOT_PAGES=6
fi
for lang in en ja; do
  shot="$root/docs/quillon-$lang.png"
  xvfb-run -a -s "-screen 0 1000x800x24" bash -c '
    "$0" --lang="$1" "$2" & pid=$!
    sleep 4; import -window root "$3"; kill $pid' "$build/viewer/quillon" "$lang" "$work/fax.tif" "$shot"
  echo "wrote $shot"
done
for lang in en ja; do
  xvfb-run -a -s "-screen 0 1280x1024x24" \
    "$build/tests/viewer/quillon_dialog_shots" "$root/docs/dialogs" "$lang" "$work/fax.tif"
done
# Printing a 100-page document (the six pages over and over) to a PDF file: the Printing dialog in
# front of the window, on page 5, which is then cancelled.
pages=("$work/fax.tif")
for _ in $(seq 15); do pages+=("$work/fax.tif"); done
tiffcp "${pages[@]}" "$work/fax.tif,0,1,2,3" "$work/fax100.tif"
for lang in en ja; do
  xvfb-run -a -s "-screen 0 1000x800x24" \
    "$build/tests/viewer/quillon_printing_shots" "$root/docs/printing-$lang.png" "$lang" "$work/fax100.tif" \
    "$work/printed.pdf"
  pdfinfo "$work/printed.pdf" | grep '^Pages:'
done
