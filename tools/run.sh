#!/usr/bin/env bash
# Installs what is missing, builds, and starts Ticksheet Demo.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target Ticksheet
exec build/app/Ticksheet
