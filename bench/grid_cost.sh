#!/usr/bin/env bash
# Instructions (callgrind) of one full repaint, of one left press on a data
# row, and of a screen reader's burst of questions, at 42 and at 1,000,000
# records with every record selected; and of a repaint with the accessible
# interface made but no assistive technology active.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
export QT_QPA_PLATFORM=offscreen
# Prints the instructions and the data rows the grid showed.
count() {
  local out=/tmp/gridcost-$1-$2.out
  local rows
  rows=$(valgrind --tool=callgrind --toggle-collect='*MeasuredWork*' --callgrind-out-file="$out" \
    "$build/bench/GridCost" "$1" "$2" 2>/dev/null | sed -n 's/.*, \([0-9]*\) rows shown/\1/p')
  echo "$(grep '^summary:' "$out" | awk '{print $2}') $rows"
}
for work in paint press; do
  read -r small small_rows < <(count $work 42)
  read -r large large_rows < <(count $work 1000000)
  echo "$work: $small instructions for $small_rows rows at 42 records, $large for $large_rows rows at 1,000,000"
  python3 -c "print('RATIO ${work}_1m_vs_42 %.3f 1.1' % ($large / $small))"
  # 42 records fill only part of a 1080-pixel grid: per row shown.
  python3 -c "print('RATIO ${work}_per_row_1m_vs_42 %.3f 1.1' % (($large / $large_rows) / ($small / $small_rows)))"
done
read -r small _ < <(count a11y 42)
read -r large _ < <(count a11y 1000000)
echo "a11y: $small instructions for the burst at 42 records, $large at 1,000,000"
python3 -c "print('RATIO a11y_walk_1m_vs_42 %.3f 1.1' % ($large / $small))"
read -r without _ < <(count paint 1000000)
read -r with _ < <(count paint-a11y 1000000)
echo "paint at 1,000,000: $without instructions without the accessible interface, $with with it made and inactive"
python3 -c "print('RATIO paint_a11y_inactive_vs_without %.3f 1.02' % ($with / $without))"
