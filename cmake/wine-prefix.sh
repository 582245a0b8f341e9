#!/usr/bin/env bash
# Creates the private Wine prefix named by WINEPREFIX once (Windows 10) and makes sure
# its wineserver is up, safely when several test programs start at the same moment.
# Needs DISPLAY.
set -u
: "${WINEPREFIX:?}"
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export WINEARCH=win64
mkdir -p "$WINEPREFIX"
(
  flock 9
  if [ ! -f "$WINEPREFIX/.mirtel-ready" ]; then
    wineboot -i >/dev/null 2>&1 9>&- || { echo "wine-prefix: wineboot failed" >&2; exit 1; }
    wine reg add 'HKCU\Software\Wine' /v Version /d win10 /f >/dev/null 2>&1 9>&- \
      || { echo "wine-prefix: cannot set the Windows version" >&2; exit 1; }
    touch "$WINEPREFIX/.mirtel-ready"
  fi
  # Wine starts its desktop and services with the first program of a wineserver;
  # several programs starting together at that moment can hang for good. Start one
  # trivial program first, alone (almost free once the server runs). The services it
  # starts live on, so they must not inherit the lock. Its own exit status says
  # nothing about the prefix, so it never fails the caller.
  wine cmd.exe /c exit >/dev/null 2>&1 9>&- || true
) 9>"$WINEPREFIX.lock"
