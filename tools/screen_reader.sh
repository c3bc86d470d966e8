#!/usr/bin/env bash
# Runs the demo under Xvfb with the AT-SPI accessibility bus and walks it as
# a screen reader does (tools/screen_reader.py). BUILD is the build tree.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
display=:93
Xvfb "$display" -screen 0 1280x1024x24 >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true' EXIT
sleep 1
export DISPLAY=$display QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 LANG=en_US.UTF-8
dbus-run-session -- bash -c '
  /usr/libexec/at-spi-bus-launcher --launch-immediately &
  sleep 1
  "$0"/app/Ticksheet >/tmp/ticksheet-a11y.log 2>&1 &
  app=$!
  xdotool search --sync --onlyvisible --name "^Ticksheet Demo$" >/dev/null
  xdotool mousemove 400 400
  status=0
  /usr/bin/python3 tools/screen_reader.py || status=$?
  kill $app 2>/dev/null || true
  exit $status
' "$build" 2>&1 | grep -v "Failed to set fd limit\|dbus-daemon\|SpiRegistry"
