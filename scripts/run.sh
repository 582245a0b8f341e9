#!/usr/bin/env bash
# Builds Mirtel and shows it typing Vietnamese: starts the agent (under Wine, on a
# private virtual display when there is no display), opens a test window, types a
# sample as real key presses and prints what the window received.
#
#   scripts/run.sh                   the sample sentence
#   scripts/run.sh "tieengs Vieetj " your own keys (Telex, ASCII; "<" is Backspace)
#
# On Windows, run build/windows/windows/agent/mirtel.exe itself.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
say() { echo "run: $*"; }

say "checking the Debian packages"
scripts/install-deps.sh
say "configuring build/windows"
cmake --preset windows >/dev/null
say "building mirtel.exe, mirtel-demo.exe and mirtel-testwin.exe (minutes the first time)"
cmake --build --preset windows --target mirtel mirtel-demo mirtel-testwin
bin=build/windows/windows/agent

export WINEPREFIX=${MIRTEL_WINEPREFIX:-$root/build/windows/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export WINEARCH=win64

xvfb=""
agent=""
cleanup() {
  [ -n "$agent" ] && kill "$agent" 2>/dev/null && wait "$agent" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  true
}
trap cleanup EXIT

if [ -z "${DISPLAY:-}" ]; then
  fifo=$(mktemp -u); mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  xvfb=$!
  read -r -t 20 num <"$fifo"; rm -f "$fifo"
  [ -n "${num:-}" ] || { echo "run: Xvfb did not start" >&2; exit 1; }
  export DISPLAY=:$num
  say "started a virtual display $DISPLAY"
fi
say "preparing the Wine prefix $WINEPREFIX (a minute the first time)"
cmake/wine-prefix.sh

say "starting the agent; its settings: $WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming/Mirtel"
wine "$bin/mirtel.exe" &
agent=$!
status=0
say "typing into the test window"
wine "$bin/mirtel-demo.exe" "$@" || status=$?
wait "$agent" 2>/dev/null || true
# Let Wine finish with the display before it goes away.
[ -n "$xvfb" ] && timeout 10 wineserver -w 2>/dev/null || true
agent=""
exit $status
