#!/usr/bin/env bash
# Runs the demo on a screen reader's desktop (tools/a11y_bus.sh) and walks
# it as a screen reader does (tools/screen_reader.py). BUILD is the build tree.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
bash tools/a11y_bus.sh :93 bash -c '
  "$0"/app/Ticksheet >/tmp/ticksheet-a11y.log 2>&1 &
  app=$!
  xdotool search --sync --onlyvisible --name "^Ticksheet Demo$" >/dev/null
  xdotool mousemove 400 400
  status=0
  /usr/bin/python3 tools/screen_reader.py || status=$?
  kill $app 2>/dev/null || true
  exit $status
' "$build"
