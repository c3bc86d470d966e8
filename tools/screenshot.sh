#!/usr/bin/env bash
# Renders the real window under Xvfb, with a few boxes ticked, to
# docs/screenshot.png.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --build build --target Ticksheet >/dev/null
display=:97
Xvfb "$display" -screen 0 1024x768x24 >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$app" "$xvfb" 2>/dev/null || true' EXIT
sleep 1
export DISPLAY=$display LANG=en_US.UTF-8 QT_QPA_PLATFORM=xcb
build/app/Ticksheet &
app=$!
sleep 2
# The window's client area is at (192, 124); tick EmpNo 11, 45 and 110.
geometry=$(xdotool search --name "Ticksheet Demo" getwindowgeometry --shell)
eval "$geometry"
# Rows are 19 pixels high under the title row; tick the boxes of EmpNo 11,
# 15 and 45.
click() {
  xdotool mousemove "$1" "$2"
  sleep 0.3
  xdotool click 1
  sleep 0.3
}
row=19
for r in 6 9 18; do
  click $((X + 12)) $((Y + row * r + row / 2))
done
mkdir -p docs
import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage docs/screenshot.png
echo "wrote docs/screenshot.png (${WIDTH}x${HEIGHT})"
