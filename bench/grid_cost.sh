#!/usr/bin/env bash
# Instructions (callgrind) of work on a 1920 x 1080 check-box grid: a full
# repaint and a press on a row's box at 1,000 and at 1,000,000 records, the
# press and a one-row scroll beside the repaint, select-all per record, a screen reader's burst
# of questions at 42 and at 1,000,000 records, and a repaint with the
# accessible interface made but no assistive technology active; and the
# press with Qt's accessibility bridge active on the accessibility bus
# (tools/a11y_bus.sh) over the same without it.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
export QT_QPA_PLATFORM=offscreen
# count WORK N [FUNCTION]: the instructions of FUNCTION (MeasuredWork unless given).
count() {
  local out=/tmp/gridcost-$1-$2.out
  valgrind --tool=callgrind --toggle-collect="*${3:-MeasuredWork}*" --callgrind-out-file="$out" \
    "$build/bench/GridCost" "$1" "$2" >/dev/null 2>&1
  grep '^summary:' "$out" | awk '{print $2}'
}
ratio() { python3 -c "print('RATIO $1 %.3f $4' % ($2 / $3))"; }

for work in paint press; do
  small=$(count $work 1000)
  large=$(count $work 1000000)
  echo "$work: $small instructions at 1,000 records, $large at 1,000,000"
  ratio "${work}_1m_vs_1k" "$large" "$small" 1.02
  eval "${work}_large=$large"
done
ratio press_vs_paint "$press_large" "$paint_large" 0.2
scroll=$(count scroll 1000000)
echo "scroll one row at 1,000,000: $scroll instructions"
ratio scroll_one_row_vs_full_repaint "$scroll" "$paint_large" 0.2

small=$(count select-all 1000 TTicksheet::SelectAll)
large=$(count select-all 1000000 TTicksheet::SelectAll)
echo "select-all: $small instructions for 1,000 records, $large for 1,000,000"
python3 -c "print('RATIO select_all_per_record_1m_vs_1k %.3f 1.2' % (($large / 1e6) / ($small / 1e3)))"

small=$(count a11y 42)
large=$(count a11y 1000000)
echo "a11y: $small instructions for the burst at 42 records, $large at 1,000,000"
ratio a11y_walk_1m_vs_42 "$large" "$small" 1.1
with=$(count paint-a11y 1000000)
echo "paint at 1,000,000: $paint_large instructions without the accessible interface, $with with it made and inactive"
ratio paint_a11y_inactive_vs_without "$with" "$paint_large" 1.02

# press_on_bus ACTIVE: the press's instructions on the X platform with the
# accessibility bus, the bridge on (1) or off (0: no session bus to find
# the accessibility bus by); fails if it was not so.
press_on_bus() {
  local out=/tmp/gridcost-press-a11y-$1.out unset=()
  ((${1})) || unset=(-u QT_LINUX_ACCESSIBILITY_ALWAYS_ON -u DBUS_SESSION_BUS_ADDRESS)
  local said
  said=$(bash tools/a11y_bus.sh :87 env "${unset[@]}" valgrind --tool=callgrind --toggle-collect="*MeasuredWork*" \
    --callgrind-out-file="$out" "$build/bench/GridCost" press-a11y 1000000 2>/dev/null)
  grep -q "accessibility $( ((${1})) && echo active || echo inactive)" <<<"$said" || {
    echo "the bridge was not as asked: $said" >&2
    exit 1
  }
  grep '^summary:' "$out" | awk '{print $2}'
}
off=$(press_on_bus 0)
on=$(press_on_bus 1)
echo "press at 1,000,000 on the accessibility bus: $off instructions with the bridge off, $on with it active"
ratio press_a11y_active_vs_inactive "$on" "$off" 1.05
