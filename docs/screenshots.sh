#!/usr/bin/env bash
# Takes the README's screenshots of quillon under Xvfb, in English and Japanese, showing a six-page
# fax document (fit page, thumbnails shown, sizes in millimetres), the pictures of its dialogs
# (docs/dialogs/<dialog>-<language>.png) filled in for the same document, each at the size it opens
# at, and the Printing dialog of a 100-page print (docs/printing-<language>.png).
# Usage: docs/screenshots.sh [BUILD_DIR]   (default build/release)
# The viewer renders through the build's libzot.so; with FAKE=1 it uses the tests' fake library,
# which draws synthetic fax pages, instead.
# The pictures show the document in the Documents folder of a neutral home, SHOTS_HOME (default
# /home/user), never the folders of this machine; a home the script has to create is removed again.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
work=$(mktemp -d)
home=${SHOTS_HOME:-/home/user}
made_home=
if [ ! -e "$home" ]; then
  mkdir -p "$home"
  made_home=$home
fi
docs="$home/Documents"
made_docs=
[ -e "$docs" ] || made_docs=$docs
mkdir -p "$docs"
made=("$docs/fax.tif" "$docs/fax100.tif" "$docs/printed.pdf")
for file in "${made[@]}"; do
  if [ -e "$file" ]; then
    echo "$file is there already; set SHOTS_HOME to another home" >&2
    exit 1
  fi
done
trap 'rm -rf "$work" "${made[@]}" ${made_docs:+"$made_docs"} ${made_home:+"$made_home"}' EXIT
export HOME="$home"
/usr/bin/python3 "$root/tests/viewer/e2e/make_a4_fax.py" "$docs/fax.tif" 6 --fine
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
    sleep 4; import -window root "$3"; kill $pid' "$build/viewer/quillon" "$lang" "$docs/fax.tif" "$shot"
  echo "wrote $shot"
done
# Taken in the document's folder, as when quillon is started there: without a printer the Print dialog
# proposes print.pdf in the current folder.
for lang in en ja; do
  (cd "$docs" && xvfb-run -a -s "-screen 0 1280x1024x24" \
    "$build/tests/viewer/quillon_dialog_shots" "$root/docs/dialogs" "$lang" "$docs/fax.tif")
done
# Printing a 100-page document (the six pages over and over) to a PDF file: the Printing dialog in
# front of the window, on page 5, which is then cancelled.
pages=("$docs/fax.tif")
for _ in $(seq 15); do pages+=("$docs/fax.tif"); done
tiffcp "${pages[@]}" "$docs/fax.tif,0,1,2,3" "$docs/fax100.tif"
for lang in en ja; do
  xvfb-run -a -s "-screen 0 1000x800x24" \
    "$build/tests/viewer/quillon_printing_shots" "$root/docs/printing-$lang.png" "$lang" "$docs/fax100.tif" \
    "$docs/printed.pdf"
  pdfinfo "$docs/printed.pdf" | grep '^Pages:'
done
