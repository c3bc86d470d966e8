#!/usr/bin/env bash
# The viewer end to end in a real window on a screen reader's desktop
# (tools/a11y_bus.sh), driven by tools/viewer_e2e.py. BUILD is the build tree.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bash tools/a11y_bus.sh :96 /usr/bin/python3 -u tools/viewer_e2e.py "$build/viewer/ticksheet-view" "$work"
