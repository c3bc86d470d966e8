#!/usr/bin/env bash
# Installs what is missing, builds the demo and the viewer, and starts
# Ticksheet Demo.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target Ticksheet ticksheet-view
exec build/app/Ticksheet
