#!/usr/bin/env bash
# The main job on its embedded default: the development build of Quorvane against the
# bundled demo site (demo/, served on 127.0.0.1:3456).
#
# With a display, the window opens there and the script waits until you close it.
# Without one, it starts Xvfb and a window manager itself, lets the page load, saves a
# screenshot to out/demo-screenshot.png (and one with the menu bar shown, after Alt, to
# out/demo-menu-bar.png) and ends the program cleanly.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

tools/setup-debian.sh

build=build/demo
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVANE_DEVELOPMENT=ON >/dev/null
cmake --build "$build" --parallel --target quorvane

pids=()
cleanup() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; }
trap cleanup EXIT

python3 tools/serve_demo.py --root demo --port 3456 >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do
  python3 -c 'import socket; socket.create_connection(("127.0.0.1", 3456), 0.2)' 2>/dev/null && break
  sleep 0.1
done

if [ -n "${DISPLAY:-}" ]; then
  exec "$build/quorvane"
fi

# No display: a private X server, a window manager and a session bus for the tray icon.
display=":$((90 + RANDOM % 100))"
Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
openbox >/dev/null 2>&1 &
pids+=($!)

mkdir -p out
status=0
dbus-run-session -- bash -c '
  set -u
  "$1/quorvane" &
  app=$!
  # Wait for the window, then for the page to settle.
  for _ in $(seq 100); do
    xdotool search --onlyvisible --name "^Quorvane$" >/dev/null 2>&1 && break
    sleep 0.1
  done
  sleep 4
  import -window root "$2"
  # The menu bar is hidden until Alt is pressed; a second screenshot shows it.
  xdotool key alt
  sleep 0.5
  import -window root "$4"
  xdotool key alt
  # Close the window as its close button does; the program ends with status 0.
  window=$(xdotool search --onlyvisible --name "^Quorvane$" | head -n 1)
  python3 "$3" --via-window-manager "$window" || kill "$app"
  wait "$app"
' _ "$root/$build" "$root/out/demo-screenshot.png" "$root/tests/e2e/xclose.py" \
  "$root/out/demo-menu-bar.png" || status=$?
echo "Screenshots: out/demo-screenshot.png, out/demo-menu-bar.png (Quorvane exited with status $status)"
exit "$status"
