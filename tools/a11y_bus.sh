#!/usr/bin/env bash
# Runs a command as on a screen reader's desktop: under Xvfb on display
# DISPLAY, in a D-Bus session with the AT-SPI bus, with Qt's accessibility
# bridge on (the X platform, QT_LINUX_ACCESSIBILITY_ALWAYS_ON).
#   a11y_bus.sh DISPLAY COMMAND [ARGUMENT...]
set -euo pipefail
display=$1
shift
Xvfb "$display" -screen 0 1280x1024x24 >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true' EXIT
# Until the server answers: a loaded machine takes its time to start it.
for _ in $(seq 100); do
  DISPLAY=$display xdotool getdisplaygeometry >/dev/null 2>&1 && break
  sleep 0.1
done
export DISPLAY=$display QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 LANG=en_US.UTF-8
dbus-run-session -- bash -c '/usr/libexec/at-spi-bus-launcher --launch-immediately & sleep 1; "$@"' a11y "$@" 2>&1 |
  grep -v "Failed to set fd limit\|dbus-daemon\|SpiRegistry"
