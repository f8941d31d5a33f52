#!/usr/bin/env bash
# Runs a program on a virtual X screen of its own under the openbox window manager, both started for
# it and ended after it, so that it sees windows placed and framed as on a desktop:
#   under_openbox.sh WIDTHxHEIGHT program [arguments...]
# The program finds the display in DISPLAY; it waits for the window manager itself.
set -euo pipefail
size=$1
shift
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
# Xvfb takes a free display and writes its number once it accepts connections.
Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$work/display" 2>"$work/server.log" &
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
openbox --sm-disable 2>"$work/manager.log" &
manager=$!
status=0
"$@" || status=$?
if [ "$status" -ne 0 ] && [ -s "$work/manager.log" ]; then
  echo "openbox said:" >&2
  cat "$work/manager.log" >&2
fi
exit "$status"
