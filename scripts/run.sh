#!/usr/bin/env bash
# Builds Mirtel and shows it typing Vietnamese: starts the agent (under Wine, on a
# private virtual display when there is no display), opens a test window, types a
# sample as real key presses and prints what the window received.
#
#   scripts/run.sh                   the sample sentence
#   scripts/run.sh "tieengs Vieetj " your own keys (Telex, ASCII; "<" is Backspace)
#   scripts/run.sh --settings        asks the agent for its settings page and gives
#                                    its address to your browser (or prints it)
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
settings=""
if [ "${1:-}" = "--settings" ]; then settings=1; shift; fi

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

host_display=${DISPLAY:-}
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

if [ -n "$settings" ]; then
  # Wine gives web addresses to the prefix's WineBrowser: point it at our script.
  export MIRTEL_URL_FILE
  MIRTEL_URL_FILE=$(mktemp)
  export MIRTEL_HOST_DISPLAY=${MIRTEL_HOST_DISPLAY:-${host_display:-}}
  export MIRTEL_HOST_BROWSER=""
  if [ -n "$MIRTEL_HOST_DISPLAY" ] && command -v xdg-open >/dev/null; then
    MIRTEL_HOST_BROWSER=xdg-open
  fi
  wine reg add 'HKCU\Software\Wine\WineBrowser' /v Browsers /d "/bin/sh $root/scripts/open-url.sh" /f \
    >/dev/null 2>&1
fi

if [ -n "$settings" ]; then
  log=$(mktemp)
  wine "$bin/mirtel.exe" --background >"$log" 2>&1 &
  agent=$!
  status=0
  # The hook thread tells the Vietnamese mode once its window takes requests; a
  # second start then asks the agent for its settings.
  for _ in $(seq 300); do grep -q "Tiếng Việt" "$log" && break; sleep 0.1; done
  cat "$log"
  wine "$bin/mirtel.exe" --settings || true
  for _ in $(seq 100); do [ -s "$MIRTEL_URL_FILE" ] && break; sleep 0.1; done
  if [ -s "$MIRTEL_URL_FILE" ]; then
    echo "Trang cài đặt: $(head -n 1 "$MIRTEL_URL_FILE")"
    echo "Mirtel chạy tới khi bạn nhấn Enter."
    read -r _ || true
  else
    echo "run: the agent opened no settings page" >&2
    status=1
  fi
  rm -f "$MIRTEL_URL_FILE" "$log"
  kill "$agent" 2>/dev/null
else
  say "starting the agent; its settings: $WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming/Mirtel"
  wine "$bin/mirtel.exe" --background &
  agent=$!
  status=0
  say "typing into the test window"
  wine "$bin/mirtel-demo.exe" "$@" || status=$?
fi
wait "$agent" 2>/dev/null || true
# Let Wine finish with the display before it goes away.
[ -n "$xvfb" ] && timeout 10 wineserver -w 2>/dev/null || true
agent=""
exit $status
