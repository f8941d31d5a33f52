#!/usr/bin/env bash
# Runs a program on a virtual X screen of its own under a window manager (openbox, icewm or xfwm4), both
# started for it and ended after it, so that it sees windows placed and framed as on a desktop:
#   under_wm.sh [--xft-dpi=DPI] openbox|icewm|xfwm4 WIDTHxHEIGHT program [arguments...]
# --xft-dpi scales the desktop as desktops do, by the font resolution on the root window (192: 200 %).
# The program finds the display in DISPLAY. It starts once the window manager has taken the screen and
# published its work area; a window manager that does not within 10 seconds fails the run.
set -euo pipefail
dpi=
case "$1" in
  --xft-dpi=*) dpi=${1#--xft-dpi=}; shift ;;
esac
wm=$1
size=$2
shift 2
case "$wm" in
  openbox|icewm|xfwm4) ;;
  *) echo "unknown window manager: $wm" >&2; exit 2 ;;
esac
work=$(mktemp -d)
server=
manager=
finish() {
  # The server first: the window manager ends with its display, and xfwm4's session bus with xfwm4
  # (ending the bus's runner first would leave the bus running).
  [ -z "$server" ] || kill "$server" 2>/dev/null || true
  if [ -n "$manager" ]; then
    for _ in $(seq 100); do
      kill -0 "$manager" 2>/dev/null || break
      sleep 0.05
    done
    kill "$manager" 2>/dev/null || true
  fi
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap finish EXIT
# Waits up to 10 seconds for the command "$@" to succeed, however long each try takes.
await() {
  local deadline=$((SECONDS + 10))
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.05
  done
}
# Xvfb takes a free display and writes its number once it accepts connections. It is not reset when
# its last client leaves (as between the checks below and the window manager's connecting), which would
# refuse connections for a moment and clear the root window's properties.
Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset 3>"$work/display" 2>"$work/server.log" &
server=$!
server_up() { [ -s "$work/display" ] || ! kill -0 "$server" 2>/dev/null; }
await server_up || true
if [ ! -s "$work/display" ]; then
  echo "Xvfb did not start:" >&2
  cat "$work/server.log" >&2
  exit 1
fi
export DISPLAY=":$(head -n 1 "$work/display")"
# In a home of its own, so that no user's preferences change the frames or the task bar.
case "$wm" in
  openbox) HOME="$work" openbox --sm-disable 2>"$work/manager.log" & ;;
  icewm) HOME="$work" icewm 2>"$work/manager.log" & ;;
  # xfwm4 reads its settings over a session bus, here one of its own, on which no accessibility bus is
  # started (it would outlive the session bus).
  xfwm4) HOME="$work" NO_AT_BRIDGE=1 dbus-run-session xfwm4 --compositor=off 2>"$work/manager.log" & ;;
esac
manager=$!
# The window manager has taken the screen once it keeps its check window on the root and publishes the
# work area; icewm's task bar takes the foot of the screen, and the work area leaves it out.
height=${size#*x}
managed() {
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' || return 1
  local area
  area=$(xprop -root _NET_WORKAREA 2>/dev/null | sed -n 's/.*= [0-9]*, [0-9]*, [0-9]*, \([0-9]*\).*/\1/p')
  [ -n "$area" ] || return 1
  [ "$wm" != icewm ] || [ "$area" -lt "$height" ]
}
if ! await managed; then
  echo "$wm did not take the screen within 10 seconds:" >&2
  cat "$work/manager.log" >&2
  exit 1
fi
[ -z "$dpi" ] || xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "$(printf 'Xft.dpi:\t%s\n' "$dpi")"
status=0
"$@" || status=$?
if [ "$status" -ne 0 ] && [ -s "$work/manager.log" ]; then
  echo "$wm said:" >&2
  cat "$work/manager.log" >&2
fi
exit "$status"
