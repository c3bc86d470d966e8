#!/usr/bin/env bash
# Checks the grid as other programs get it, from the build tree BUILD:
# installs into a fresh prefix and builds and runs tests/consumer against
# that prefix alone, and checks that the grid's library and a program of
# the grid alone do not link Qt SQL; makes the Debian packages and checks
# their files and dependencies, and runs lintian on them; validates the
# desktop entry.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
cmake -S tests/consumer -B "$work/consumer" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/consumer" -j"$(nproc)" >/dev/null
QT_QPA_PLATFORM=offscreen "$work/consumer/consumer"
QT_QPA_PLATFORM=offscreen "$work/consumer/form_consumer"
QT_QPA_PLATFORM=offscreen "$work/consumer/sql_consumer"
# The grid's library, and a program of the grid alone, do without Qt SQL.
needs_sql() { readelf -d "$1" | grep NEEDED | grep -q 'libQt6Sql'; }
core=$(find "$work/prefix" -name 'libticksheet.so.1' | head -n 1)
for binary in "$core" "$work/consumer/consumer"; do
  if needs_sql "$binary"; then
    echo "package: $(basename "$binary") links Qt SQL" >&2
    exit 1
  fi
done
needs_sql "$(find "$work/prefix" -name 'libticksheet-data.so.1' | head -n 1)" ||
  { echo "package: libticksheet-data.so.1 does not link Qt SQL" >&2; exit 1; }
echo "package: libticksheet.so.1 and a program of the grid alone do not link Qt SQL"

desktop-file-validate app/ticksheet.desktop viewer/ticksheet-view.desktop
echo "package: the desktop entries are valid"

(cd "$build" && cpack -G DEB -B "$work/deb" >/dev/null)
runtime=$(ls "$work"/deb/ticksheet_*.deb)
dev=$(ls "$work"/deb/libticksheet-dev_*.deb)
library=$(ls "$work"/deb/libticksheet1_*.deb)
datalibrary=$(ls "$work"/deb/libticksheet-data1_*.deb)
expect() { # package, a path it must hold
  local contents
  contents=$(dpkg-deb --contents "$1")
  grep -q "$2" <<<"$contents" || { echo "package: $(basename "$1") lacks $2" >&2; exit 1; }
}
expect "$runtime" ' ./usr/bin/Ticksheet$'
expect "$runtime" ' ./usr/share/man/man1/Ticksheet.1.gz$'
expect "$runtime" ' ./usr/bin/ticksheet-view$'
expect "$runtime" ' ./usr/share/man/man1/ticksheet-view.1.gz$'
expect "$runtime" ' ./usr/share/applications/ticksheet-view.desktop$'
for deb in "$runtime" "$library" "$datalibrary" "$dev"; do
  package=$(dpkg-deb --field "$deb" Package)
  expect "$deb" " ./usr/share/doc/$package/copyright$"
  expect "$deb" " ./usr/share/doc/$package/changelog.Debian.gz$"
done
expect "$runtime" ' ./usr/share/applications/ticksheet.desktop$'
expect "$runtime" ' ./usr/share/icons/hicolor/scalable/apps/ticksheet.svg$'
for size in 16 32 48 256; do expect "$runtime" " ./usr/share/icons/hicolor/${size}x${size}/apps/ticksheet.png$"; done
expect "$dev" ' ./usr/include/ticksheet/Ticksheet.h$'
expect "$dev" ' ./usr/include/ticksheet/DBClient.h$'
expect "$dev" ' ./usr/include/ticksheet/CheckGrid.h$'
expect "$dev" ' ./usr/include/ticksheet/ModelDataSet.h$'
expect "$dev" ' ./usr/lib/x86_64-linux-gnu/qt6/plugins/designer/libticksheet_designer.so$'
expect "$dev" ' ./usr/lib/x86_64-linux-gnu/libticksheet.a$'
expect "$dev" ' ./usr/lib/x86_64-linux-gnu/libticksheet-data.a$'
expect "$dev" ' ./usr/lib/x86_64-linux-gnu/libticksheet.so -> libticksheet.so.1$'
expect "$dev" ' ./usr/lib/x86_64-linux-gnu/libticksheet-data.so -> libticksheet-data.so.1$'
expect "$library" ' ./usr/lib/x86_64-linux-gnu/libticksheet.so.1.0.0$'
expect "$datalibrary" ' ./usr/lib/x86_64-linux-gnu/libticksheet-data.so.1.0.0$'
expect "$dev" ' ./usr/lib/x86_64-linux-gnu/cmake/Ticksheet/TicksheetConfig.cmake$'
expect "$dev" ' ./usr/lib/x86_64-linux-gnu/cmake/Ticksheet/TicksheetConfigVersion.cmake$'
if grep -q '_p\.h$' <<<"$(dpkg-deb --contents "$dev")"; then
  echo "package: an internal header was packaged" >&2
  exit 1
fi
grep -q 'libqt6widgets6' <<<"$(dpkg-deb --field "$runtime" Depends)" || { echo "package: the demo does not depend on Qt 6 Widgets" >&2; exit 1; }
if grep -q 'libqt6sql6' <<<"$(dpkg-deb --field "$library" Depends)"; then
  echo "package: libticksheet1 depends on Qt SQL" >&2
  exit 1
fi
grep -q 'qt6-base-dev' <<<"$(dpkg-deb --field "$dev" Depends)" || { echo "package: the dev package does not depend on qt6-base-dev" >&2; exit 1; }
dpkg-deb --fsys-tarfile "$runtime" | tar -xO ./usr/bin/Ticksheet >"$work/Ticksheet"
if file "$work/Ticksheet" | grep -q 'not stripped'; then
  echo "package: /usr/bin/Ticksheet is not stripped" >&2
  exit 1
fi
lintian --fail-on error,warning "$runtime" "$library" "$datalibrary" "$dev"
echo "package: lintian reports no errors or warnings"
echo "package: $(basename "$runtime") depends on $(dpkg-deb --field "$runtime" Depends)"
for deb in "$library" "$datalibrary" "$dev"; do
  echo "package: $(basename "$deb") depends on $(dpkg-deb --field "$deb" Depends)"
done
echo "package: passed"
