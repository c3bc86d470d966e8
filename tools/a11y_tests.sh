#!/usr/bin/env bash
# Runs the accessibility tests where Qt's accessibility bridge is active, as
# a screen reader's desktop has it: on the X platform under Xvfb, with a
# D-Bus session and the AT-SPI bus. BUILD is the build tree.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
display=:94
Xvfb "$display" -screen 0 1280x1024x24 >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true' EXIT
sleep 1
export DISPLAY=$display QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 TICKSHEET_A11Y_BUS=1
dbus-run-session -- bash -c '
  /usr/libexec/at-spi-bus-launcher --launch-immediately &
  sleep 1
  "$0"/tests/ticksheet_tests --gtest_filter="*Accessib*" --gtest_brief=1
' "$build" 2>&1 | grep -v "Failed to set fd limit"
