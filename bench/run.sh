#!/usr/bin/env bash
# Builds the benchmarks (Release) and runs them all; each prints RATIO lines.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build-bench -j"$(nproc)"
export QT_QPA_PLATFORM=offscreen
build-bench/bench/DataSetBench
bash bench/startup.sh build-bench
bash bench/grid_cost.sh build-bench
build-bench/bench/GestureBench
build-bench/bench/QtCompare
build-bench/bench/SelectionEventBench
build-bench/bench/CheckGridBench
bash bench/check_grid_cost.sh build-bench
build-bench/bench/RealDataBench
build-bench/bench/CsvMemoryBench
build-bench/bench/CsvFirstScreenBench
build-bench/bench/TableFeaturesBench
build-bench/bench/ReadingBench
build-bench/bench/PaintBench
build-bench/bench/SqlDeleteBench
build-bench/bench/SqlWindowBench
