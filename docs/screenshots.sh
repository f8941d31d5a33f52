#!/usr/bin/env bash
# Takes the README's screenshots of quillon under Xvfb, in English and Japanese, showing a six-page
# fax document (fit page, thumbnails shown, sizes in millimetres), the pictures of its dialogs
# (docs/dialogs/<dialog>-<language>.png) filled in for the same document, each at the size it opens
# at, the Printing dialog of a 100-page print (docs/printing-<language>.png), under openbox the
# window on a 1024 x 700 screen (docs/quillon-1024x700-en.png), the Japanese message of a 200 x 3000
# page that cannot be read, at Fit Page (docs/failed-page-ja.png), and Open over a folder of long names
# (docs/dialogs/open-long-names-<language>.png), and under icewm on a 1024 x 700 screen Print Preview
# (docs/preview-1024x700-icewm-en.png) and Open over long names (docs/dialogs/open-long-names-icewm-en.png).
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
letters="$docs/Scanned letters of the 2024 spring and summer correspondence"
made=("$docs/fax.tif" "$docs/fax100.tif" "$docs/printed.pdf" "$letters")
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
  # The window alone, on a screen where it opens at its full size.
  xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
    "$0" --lang="$1" "$2" & pid=$!
    sleep 4; import -window "$(xdotool search --onlyvisible --pid $pid | head -1)" "$3"; kill $pid' \
    "$build/viewer/quillon" "$lang" "$docs/fax.tif" "$shot"
  echo "wrote $shot"
done
# Under openbox, as a user's desktop frames it: quillon on a 1024 x 700 screen (the whole screen), and
# in Japanese on a 200 x 3000 page whose compressed data is damaged (the window, once its message box
# is closed with Return).
/usr/bin/python3 - "$work/damaged.tif" <<'PY'
import sys
from PIL import Image, ImageDraw
page = Image.new("L", (200, 3000), 255)
draw = ImageDraw.Draw(page)
for y in range(0, 3000, 40):
    draw.rectangle([20, y + 10, 180, y + 25], fill=0)
page.save(sys.argv[1], compression="tiff_adobe_deflate", dpi=(100, 100))
data = bytearray(open(sys.argv[1], "rb").read())
data[8:200] = bytes((i * 37 + 11) & 0xFF for i in range(192))  # inside the first strip
open(sys.argv[1], "wb").write(bytes(data))
PY
shoot_framed() {  # SCREEN SHOT root|window KEYS QUILLON-ARGUMENTS...  (under $WM, default openbox)
  xvfb-run -a -s "-screen 0 $1x24" bash -c '
    case "${WM:-openbox}" in
      openbox) openbox --sm-disable 2>/dev/null & ;;
      icewm) HOME="$(mktemp -d)" icewm 2>/dev/null & ;;
    esac
    wm=$!
    sleep 2
    "$0" "${@:4}" & pid=$!
    sleep 4
    [ -z "$3" ] || { xdotool key $3; sleep 2; }
    if [ "$2" = root ]; then import -window root "$1"
    else import -window "$(xdotool search --onlyvisible --pid $pid | head -1)" "$1"; fi
    kill $pid $wm' "$build/viewer/quillon" "${@:2}"
  echo "wrote $2"
}
shoot_framed 1024x700 "$root/docs/quillon-1024x700-en.png" root "" --lang=en "$docs/fax.tif"
shoot_framed 1280x1024 "$root/docs/failed-page-ja.png" window Return --lang=ja "$work/damaged.tif"
# Under icewm, whose task bar takes the foot of the 1024 x 700 screen: Print Preview (File > Print
# Preview from the keyboard) whole above the task bar, its title bar on the screen.
WM=icewm shoot_framed 1024x700 "$root/docs/preview-1024x700-icewm-en.png" root "--delay 700 alt+f v" --lang=en "$docs/fax.tif"
# Open over a folder of long names on the 1024 x 700 screen, started in that folder (Open lists the
# current folder): the dialog whole on the screen.
mkdir -p "$letters"
cp "$docs/fax.tif" "$letters/scan.tif"
cp "$docs/fax.tif" "$letters/The April notice about the repairs to the north stairs.tif"
cp "$docs/fax.tif" "$letters/The March letter to the tenants of the river houses.tif"
for lang in en ja; do
  (cd "$letters" && shoot_framed 1024x700 "$root/docs/dialogs/open-long-names-$lang.png" root ctrl+o --lang=$lang scan.tif)
done
# The same under icewm, with a name longer than the screen is wide: the dialog as wide as the work area
# allows with its frame, every edge of the frame on the screen.
cp "$docs/fax.tif" "$letters/The March letter to the tenants of the river houses about the repairs to the north stairs and the roof over the laundry.tif"
(cd "$letters" && WM=icewm shoot_framed 1024x700 "$root/docs/dialogs/open-long-names-icewm-en.png" root ctrl+o --lang=en scan.tif)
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
