#!/usr/bin/env bash
# Start-up to the first painted frame: the demo program (its window, the
# check-box grid and the 42 employees) beside a plain Qt program with a
# 42-row table, wall time (hyperfine) and
# peak memory (GNU time), on Qt's offscreen platform.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
export QT_QPA_PLATFORM=offscreen
ours=$build/bench/StartupDemo
qt=$build/bench/StartupTable
hyperfine -N -w 5 -r 40 --export-json /tmp/startup.json "$ours" "$qt"
mean() { python3 -c "import json;d=json.load(open('/tmp/startup.json'));print(d['results'][$1]['mean'])"; }
peak() { /usr/bin/time -f %M "$1" 2>&1 >/dev/null | tail -n 1; }
t_ours=$(mean 0); t_qt=$(mean 1)
m_ours=$(peak "$ours"); m_qt=$(peak "$qt")
python3 -c "print('RATIO startup_time %.3f 1.1' % ($t_ours / $t_qt)); print('RATIO startup_peak_memory %.3f 1.1' % ($m_ours / $m_qt))"
echo "ours ${t_ours}s ${m_ours}KiB, plain Qt ${t_qt}s ${m_qt}KiB"
