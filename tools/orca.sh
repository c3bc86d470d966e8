#!/usr/bin/env bash
# The demo and the viewer under the real Orca screen reader (Debian's Orca
# 43), checked for what it says gesture by gesture (tools/orca_test.py).
# Xvfb with openbox and a US keyboard layout, a D-Bus session with the
# AT-SPI bus, and speech-dispatcher whose only output module appends what
# Orca speaks to a file (ALSA's null device stands in for a sound card).
# Orca runs with a home and XDG directories of its own and a process name
# of its own (tools/orca_launch.py), so that it neither meets nor replaces
# another Orca of the same user. BUILD is the build tree.
#   orca.sh [BUILD]
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ ${1:-} == --in-session ]]; then
  # Inside the D-Bus session: the AT-SPI bus, speech-dispatcher, Orca, the test.
  work=$2 build=$3
  # Their output goes to files: a service holding the session's output open would keep the run from ending.
  /usr/libexec/at-spi-bus-launcher --launch-immediately >"$work/at-spi.log" 2>&1 &
  for _ in $(seq 100); do
    dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null 2>&1 && break
    sleep 0.1
  done
  speech-dispatcher --run-single --timeout 0 --config-dir "$work/speechd" --log-dir "$work" >"$work/speechd.log" 2>&1 &
  for _ in $(seq 100); do
    [[ -S $XDG_RUNTIME_DIR/speech-dispatcher/speechd.sock ]] && break
    sleep 0.1
  done
  ORCA_PROCESS_NAME=orca-run$$ /usr/bin/python3 tools/orca_launch.py >"$work/orca.log" 2>&1 &
  exec /usr/bin/python3 -u tools/orca_test.py "$work/speech.log" "$build"
fi

build=${1:-build}
work=$(mktemp -d /tmp/ticksheet-orca.XXXXXX)
# Every process of this run carries the mark, so that all of them, and
# only they, are ended at the close (Orca ignores SIGTERM).
export TICKSHEET_ORCA_RUN=$work
finish() {
  local status=$?
  local pids=()
  for dir in /proc/[0-9]*; do
    pid=${dir#/proc/}
    [[ $pid == "$$" ]] && continue
    { tr '\0' '\n' <"$dir/environ"; } 2>/dev/null | grep -qxF "TICKSHEET_ORCA_RUN=$work" && pids+=("$pid")
  done
  ((${#pids[@]})) && kill -KILL "${pids[@]}" 2>/dev/null
  if ((status)); then
    echo "orca: Orca's log ends:" >&2
    tail -n 20 "$work/orca.log" >&2 || true
  fi
  rm -rf "$work"
  exit "$status"
}
trap finish EXIT

export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
export XDG_CACHE_HOME=$work/home/.cache XDG_STATE_HOME=$work/home/.local/state XDG_RUNTIME_DIR=$work/run
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME" "$XDG_RUNTIME_DIR" "$work/speechd/modules"
chmod 700 "$XDG_RUNTIME_DIR"
printf 'pcm.!default { type null }\nctl.!default { type hw card 0 }\n' >"$HOME/.asoundrc"
cat >"$work/speechd/speechd.conf" <<CONF
LogLevel 3
AddModule "file" "sd_generic" "file.conf"
DefaultModule file
DefaultLanguage "en"
AudioOutputMethod "alsa"
CONF
# The module's command appends each piece of text to the file, a line each.
cat >"$work/speechd/modules/file.conf" <<CONF
GenericExecuteSynth "printf '%s\\\\n' \'\$DATA\' >>$work/speech.log"
GenericLanguage "en" "en" "utf-8"
AddVoice "en" "MALE1" "en"
DefaultVoice "en"
GenericMaxChunkLength 100000
CONF

# A display of its own, the number chosen by the server.
Xvfb -displayfd 3 -screen 0 1280x1024x24 3>"$work/display" >/dev/null 2>&1 &
disown
for _ in $(seq 100); do
  [[ -s $work/display ]] && break
  sleep 0.1
done
export DISPLAY=:$(cat "$work/display")
for _ in $(seq 100); do
  xdotool getdisplaygeometry >/dev/null 2>&1 && break
  sleep 0.1
done
setxkbmap us
openbox >/dev/null 2>&1 &
disown
export QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 LANG=C.UTF-8
dbus-run-session -- bash "$0" --in-session "$work" "$build" 2>&1 |
  grep --line-buffered -v "Failed to set fd limit\|dbus-daemon\|SpiRegistry"
