#!/usr/bin/env bash
# Runs one Windows program under Wine: ctest's emulator for the Windows build.
#
# The Wine prefix is private to the build folder (created once, Windows 10). The X
# display is the one the test script started (MIRTEL_DISPLAY); run on its own, the
# wrapper starts a private Xvfb and stops it afterwards. It never touches a
# display, wineserver or prefix that it did not start or create.
set -u
exe=$1; shift

find_build_dir() {
  local d
  d=$(cd "$(dirname "$exe")" && pwd)
  while [ "$d" != "/" ]; do
    [ -f "$d/CMakeCache.txt" ] && { echo "$d"; return; }
    d=$(dirname "$d")
  done
  echo "$(cd "$(dirname "$exe")" && pwd)"
}

export WINEPREFIX=${MIRTEL_WINEPREFIX:-$(find_build_dir)/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export WINEARCH=win64

started_xvfb=""
cleanup() {
  if [ -n "$started_xvfb" ]; then
    kill "$started_xvfb" 2>/dev/null
    wait "$started_xvfb" 2>/dev/null
  fi
}
trap cleanup EXIT

if [ -n "${MIRTEL_DISPLAY:-}" ]; then
  export DISPLAY=$MIRTEL_DISPLAY
else
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  started_xvfb=$!
  read -r -t 20 num <"$fifo"
  rm -f "$fifo"
  [ -n "${num:-}" ] || { echo "wine-run: Xvfb did not start" >&2; exit 1; }
  export DISPLAY=:$num
fi

"$(dirname "$0")/wine-prefix.sh" || { echo "wine-run: the Wine prefix could not be prepared" >&2; exit 1; }

# Wine starts long-lived helpers (services, the desktop process) from the first
# program that needs them, and they inherit its stdout and stderr. Under the test
# script's persistent wineserver they never exit, so ctest, waiting for the end of
# the test's output, would hang until the timeout. The program therefore writes to
# a file that is copied out when it ends.
log=$(mktemp "${TMPDIR:-/tmp}/wine-run.XXXXXX") || exit 1
wine "$exe" "$@" >"$log" 2>&1
status=$?
cat "$log"
if [ "$status" -ne 0 ] && [ ! -s "$log" ]; then
  echo "wine-run: $(basename "$exe") ended with status $status without printing anything" >&2
fi
rm -f "$log"
exit $status
