#!/usr/bin/env bash
# Builds Mirtel and shows it typing Vietnamese: starts the agent (under Wine, on a
# private virtual display when there is no display), opens a test window, types a
# sample as real key presses and prints what the window received. Then it ends the
# agent, and the display and Wine server it started, and exits with the result.
#
#   scripts/run.sh                   the sample sentence
#   scripts/run.sh "tieengs Vieetj " your own keys (Telex, ASCII; "<" is Backspace)
#   scripts/run.sh --settings        asks the agent for its settings page and gives
#                                    its address to your browser (or prints it)
#
# It also makes the ready folder for Windows, build/windows/dist/Mirtel, and its zip.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
say() { echo "run: $*"; }

say "checking the Debian packages"
scripts/install-deps.sh
say "configuring build/windows"
cmake --preset windows >/dev/null
say "building mirtel.exe, the ready folder and the demonstration (minutes the first time)"
cmake --build --preset windows --target mirtel dist mirtel-demo mirtel-testwin
bin=build/windows/windows/agent
settings=""
if [ "${1:-}" = "--settings" ]; then settings=1; shift; fi

export WINEPREFIX=${MIRTEL_WINEPREFIX:-$root/build/windows/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export WINEARCH=win64

xvfb=""       # the virtual display started here
own_server="" # set when the prefix's Wine server was started here
agent=""      # the agent's process (wine execs into the Windows program)

# alive_after SECONDS PID: true while PID still runs after waiting up to SECONDS.
alive_after() {
  local i
  for ((i = 0; i < $1 * 10; i++)); do
    kill -0 "$2" 2>/dev/null || return 1
    sleep 0.1
  done
  kill -0 "$2" 2>/dev/null
}

# stop_agent GRACE: lets the agent end within GRACE seconds (it was asked to quit),
# else ends its process.
stop_agent() {
  [ -n "$agent" ] || return 0
  if alive_after "$1" "$agent"; then
    [ "$1" -gt 0 ] && say "the agent did not quit within $1 s; ending its process"
    kill "$agent" 2>/dev/null || true
    alive_after 3 "$agent" && kill -KILL "$agent" 2>/dev/null
  fi
  wait "$agent" 2>/dev/null || true
  agent=""
}

cleanup() {
  stop_agent 0
  # Wine's own helpers (services, the desktop process) live as long as their server:
  # a server started here is ended with them; any other is left alone.
  if [ -n "$own_server" ]; then
    wineserver -k 2>/dev/null || true
    timeout 20 wineserver -w 2>/dev/null || true
    own_server=""
  fi
  if [ -n "$xvfb" ]; then
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
    xvfb=""
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

host_display=${DISPLAY:-}
if [ -z "${DISPLAY:-}" ]; then
  fifo=$(mktemp -u); mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  xvfb=$!
  read -r -t 20 num <"$fifo" || true
  rm -f "$fifo"
  [ -n "${num:-}" ] || { echo "run: Xvfb did not start" >&2; exit 1; }
  export DISPLAY=:$num
  say "started a virtual display $DISPLAY"
fi
mkdir -p "$WINEPREFIX"
# Exits 2 when the prefix's server already runs (someone else's: left alone).
if wineserver -p 2>/dev/null; then own_server=1; fi
say "preparing the Wine prefix $WINEPREFIX (a minute the first time)"
cmake/wine-prefix.sh

status=0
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
  log=$(mktemp)
  wine "$bin/mirtel.exe" --background >"$log" 2>&1 &
  agent=$!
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
  stop_agent 0
else
  say "starting the agent; its settings: $WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming/Mirtel"
  wine "$bin/mirtel.exe" --background &
  agent=$!
  say "typing into the test window"
  wine "$bin/mirtel-demo.exe" "$@" || status=$?
  # The demonstration asked the agent to quit; a short grace, then its process.
  stop_agent 5
fi
cleanup
say "the ready folder for Windows: build/windows/dist/Mirtel (zipped: $(ls build/windows/dist/*.zip))"
exit $status
