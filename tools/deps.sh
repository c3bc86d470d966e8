#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the program need,
# when any is missing, and the German locale a formatting test runs under.
# Run as root.
set -euo pipefail
packages=(build-essential cmake qt6-base-dev libgtest-dev libgmock-dev libbenchmark-dev locales desktop-file-utils
          at-spi2-core dbus dbus-x11 python3-pyatspi orca speech-dispatcher espeak-ng openbox x11-xkb-utils
          xvfb xdotool xclip python3-xlib imagemagick hyperfine valgrind clang libclang-rt-14-dev fonts-dejavu-core
          lintian file libqt6sql6-sqlite qt6-tools-dev doxygen libcsv-dev
          postgresql libqt6sql6-psql libpq-dev libsqlite3-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
fi
if ! locale -a | grep -qi '^de_DE\.utf-\?8$'; then
  grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null || echo 'de_DE.UTF-8 UTF-8' >>/etc/locale.gen
  locale-gen >/dev/null
fi
