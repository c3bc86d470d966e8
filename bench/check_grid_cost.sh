#!/usr/bin/env bash
# Instructions (callgrind) of 1,000 setRowChecked calls on a shown CheckGrid
# at 1,000 and at 1,000,000 rows; fails when one of them repainted the grid whole.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
export QT_QPA_PLATFORM=offscreen
count() {
  local out=/tmp/checkgridcost-$1.out
  valgrind --tool=callgrind --toggle-collect="*MeasuredWork*" --callgrind-out-file="$out" \
    "$build/bench/CheckGridCost" "$1" >/tmp/checkgridcost-$1.log 2>&1 || { cat /tmp/checkgridcost-$1.log >&2; exit 1; }
  grep '^summary:' "$out" | awk '{print $2}'
}
small=$(count 1000)
large=$(count 1000000)
echo "setRowChecked x 1,000: $small instructions at 1,000 rows, $large at 1,000,000"
python3 -c "print('RATIO set_row_checked_1m_vs_1k %.3f 1.05' % ($large / $small))"
