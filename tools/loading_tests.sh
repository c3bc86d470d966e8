#!/usr/bin/env bash
# The viewer's background load of a large CSV file in a real window: the
# loading tests under Xvfb with openbox, on the X platform.
# Usage: tools/loading_tests.sh [build directory] [display]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
display=${2:-:41}
Xvfb "$display" -screen 0 1280x1024x24 >/dev/null 2>&1 &
xvfb=$!
wm=""
trap 'kill $wm "$xvfb" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  DISPLAY=$display xdotool getdisplaygeometry >/dev/null 2>&1 && break
  sleep 0.1
done
if command -v openbox >/dev/null; then
  DISPLAY=$display openbox >/dev/null 2>&1 &
  wm=$!
  sleep 0.5
fi
DISPLAY=$display QT_QPA_PLATFORM=xcb "$build/tests/ticksheet_tests" --gtest_filter='ViewerLoading.*'
