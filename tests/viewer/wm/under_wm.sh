#!/usr/bin/env bash
# Runs a program on a virtual X screen of its own under a window manager (openbox or icewm), both
# started for it and ended after it, so that it sees windows placed and framed as on a desktop:
#   under_wm.sh [--xft-dpi=DPI] openbox|icewm WIDTHxHEIGHT program [arguments...]
# --xft-dpi scales the desktop as desktops do, by the font resolution on the root window (192: 200 %).
# The program finds the display in DISPLAY; it waits for the window manager and its work area itself.
set -euo pipefail
dpi=
case "$1" in
  --xft-dpi=*) dpi=${1#--xft-dpi=}; shift ;;
esac
wm=$1
size=$2
shift 2
work=$(mktemp -d)
server=
manager=
finish() {
  [ -z "$manager" ] || kill "$manager" 2>/dev/null || true
  [ -z "$server" ] || kill "$server" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap finish EXIT
# Xvfb takes a free display and writes its number once it accepts connections. It is not reset when
# its last client leaves (as between the checks below and the window manager's connecting), which would
# refuse connections for a moment and clear the root window's properties.
Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset 3>"$work/display" 2>"$work/server.log" &
server=$!
for _ in $(seq 200); do
  [ -s "$work/display" ] && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.05
done
if [ ! -s "$work/display" ]; then
  echo "Xvfb did not start:" >&2
  cat "$work/server.log" >&2
  exit 1
fi
export DISPLAY=":$(head -n 1 "$work/display")"
case "$wm" in
  openbox) openbox --sm-disable 2>"$work/manager.log" & ;;
  # In a home of its own, so that no user's preferences change its task bar or its frames.
  icewm) HOME="$work" icewm 2>"$work/manager.log" & ;;
  *) echo "unknown window manager: $wm" >&2; exit 2 ;;
esac
manager=$!
# The window manager has taken the screen once it keeps its check window on the root.
for _ in $(seq 200); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.05
done
# icewm's task bar takes the foot of the screen: the program starts once the work area leaves it out.
if [ "$wm" = icewm ]; then
  height=${size#*x}
  for _ in $(seq 200); do
    area=$(xprop -root _NET_WORKAREA 2>/dev/null | sed -n 's/.*= [0-9]*, [0-9]*, [0-9]*, \([0-9]*\).*/\1/p')
    [ -n "$area" ] && [ "$area" -lt "$height" ] && break
    sleep 0.05
  done
fi
[ -z "$dpi" ] || xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "$(printf 'Xft.dpi:\t%s\n' "$dpi")"
status=0
"$@" || status=$?
if [ "$status" -ne 0 ] && [ -s "$work/manager.log" ]; then
  echo "$wm said:" >&2
  cat "$work/manager.log" >&2
fi
exit "$status"
