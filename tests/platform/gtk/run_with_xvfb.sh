#!/bin/sh
# Runs a command on a private X server (a free display that Xvfb picks itself, so parallel
# tests never race for one) inside a private session bus, with a throw-away home, so that
# website data and runtime files of the tests never reach the user's folders.
#
# usage: run_with_xvfb.sh [--window-manager] <width>x<height> <command> [args...]
# With --window-manager, openbox runs on the display too.
set -eu
wm=no
if [ "$1" = "--window-manager" ]; then
  wm=yes
  shift
fi
size=$1
shift
dir=$(mktemp -d)
openbox_pid=
trap 'kill $openbox_pid "$xvfb" 2>/dev/null || true; rm -rf "$dir"' EXIT INT TERM
Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset 3>"$dir/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do
  [ -s "$dir/display" ] && break
  sleep 0.05
done
[ -s "$dir/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
DISPLAY=":$(cat "$dir/display")"
export DISPLAY
unset WAYLAND_DISPLAY
HOME="$dir/home"
XDG_DATA_HOME="$HOME/.local/share"
XDG_CACHE_HOME="$HOME/.cache"
XDG_CONFIG_HOME="$HOME/.config"
XDG_STATE_HOME="$HOME/.local/state"
XDG_RUNTIME_DIR="$dir/runtime"
mkdir -p "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_CONFIG_HOME" "$XDG_STATE_HOME"
mkdir -m 0700 "$XDG_RUNTIME_DIR"
export HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_CONFIG_HOME XDG_STATE_HOME XDG_RUNTIME_DIR
if [ "$wm" = yes ]; then
  openbox --sm-disable >/dev/null 2>&1 &
  openbox_pid=$!
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    sleep 0.05
  done
fi
status=0
dbus-run-session -- "$@" || status=$?
exit "$status"
