#!/usr/bin/env bash
# End to end, as a person would: starts the demo with the README's run
# command under Xvfb; with the keyboard alone ticks two rows, moves to the
# button, presses it and reads the sum; then with the mouse ticks the boxes
# of EmpNo 11 and 45, presses the button
# and reads the message box (Ctrl+C copies it), toggles the header box to
# the current row and then to every record, reading the sum each time,
# resizes the window and uses the
# button where it went, closes the window and expects exit code 0.
set -euo pipefail
cd "$(dirname "$0")/.."
display=:95
Xvfb "$display" -screen 0 1024x768x24 >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true' EXIT
# Until the server answers: a loaded machine takes its time to start it.
for _ in $(seq 100); do
  DISPLAY=$display xdotool getdisplaygeometry >/dev/null 2>&1 && break
  sleep 0.1
done
export DISPLAY=$display LANG=en_US.UTF-8 QT_QPA_PLATFORM=xcb
bash tools/run.sh >/tmp/ticksheet-e2e.log 2>&1 &
app=$!

fail() {
  echo "e2e: $*" >&2
  kill "$app" 2>/dev/null || true
  exit 1
}
click() {
  xdotool mousemove "$1" "$2"
  sleep 0.2
  xdotool click 1
  sleep 0.3
}
# Prints the text of the message box that comes up, then closes it.
box_text() {
  local box=""
  for _ in $(seq 20); do
    box=$(xdotool search --onlyvisible --name "^Ticksheet$" 2>/dev/null | head -n 1 || true)
    [ -n "$box" ] && break
    sleep 0.25
  done
  [ -n "$box" ] || fail "no message box after pressing the button"
  xdotool windowfocus "$box"
  sleep 0.2
  xdotool key ctrl+c
  sleep 0.3
  xclip -o -selection clipboard | grep '^Salary = ' || true
  xdotool key Return
  sleep 0.3
}
# Presses the button at the window's bottom edge and prints the box's text.
sum_shown() {
  click $((X + WIDTH / 2)) $((Y + HEIGHT - 12))
  box_text
}
check() { # expected, shown
  [ "$2" = "$1" ] || fail "expected '$1', the box said '$2'"
  echo "e2e: $2"
}
expect_sum() {
  check "$1" "$(sum_shown)"
}
key() {
  xdotool key "$@"
  sleep 0.3
}

main=""
for _ in $(seq 300); do # the first run builds the program
  main=$(xdotool search --onlyvisible --name "^Ticksheet Demo$" 2>/dev/null | head -n 1 || true)
  [ -n "$main" ] && break
  kill -0 "$app" 2>/dev/null || fail "the program ended early: $(tail -n 5 /tmp/ticksheet-e2e.log)"
  sleep 1
done
[ -n "$main" ] || fail "the window did not appear"
sleep 1
eval "$(xdotool getwindowgeometry --shell "$main")"
row=19 # the height of a row and its line

# Keys alone: the grid has the focus at start. Shift+Down ticks EmpNo 2 and
# 4, Ctrl+Tab goes to the button, Space presses it; back in the grid,
# Escape unticks both.
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) # where the keys go without a window manager
sleep 0.3
key shift+Down
key ctrl+Tab
key space
check "Salary = 95500" "$(box_text)"
key ctrl+shift+Tab
key Escape

click $((X + 12)) $((Y + row * 6 + row / 2))  # the box of EmpNo 11
click $((X + 12)) $((Y + row * 18 + row / 2)) # the box of EmpNo 45
expect_sum "Salary = 66585.8775"

# The header box with two rows selected keeps only the current one (45, the
# last the sum visited); with one selected it selects every record.
click $((X + 12)) $((Y + row / 2))
expect_sum "Salary = 33292.94"
click $((X + 12)) $((Y + row / 2))
expect_sum "Salary = 1386202.2925"

xdotool windowsize "$main" 800 600
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$main")"
[ "$WIDTH" = 800 ] && [ "$HEIGHT" = 600 ] || fail "the window is ${WIDTH}x${HEIGHT} after resizing"
expect_sum "Salary = 1386202.2925" # the button followed the bottom edge

/usr/bin/python3 tools/close_window.py "$main"
status=0
wait "$app" || status=$?
[ "$status" = 0 ] || fail "the program ended with exit code $status"
echo "e2e: passed"
