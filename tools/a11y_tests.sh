#!/usr/bin/env bash
# Runs the accessibility tests where Qt's accessibility bridge is active, as
# a screen reader's desktop has it (tools/a11y_bus.sh). BUILD is the build tree.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
TICKSHEET_A11Y_BUS=1 bash tools/a11y_bus.sh :94 "$build/tests/ticksheet_tests" --gtest_filter='*Accessib*' --gtest_brief=1
