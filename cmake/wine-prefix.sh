#!/usr/bin/env bash
# Creates the private Wine prefix named by WINEPREFIX once (Windows 10), safely when
# several test programs start at the same moment. Needs DISPLAY.
set -u
: "${WINEPREFIX:?}"
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export WINEARCH=win64
mkdir -p "$WINEPREFIX"
(
  flock 9
  if [ ! -f "$WINEPREFIX/.mirtel-ready" ]; then
    wineboot -i >/dev/null 2>&1 || { echo "wine-prefix: wineboot failed" >&2; exit 1; }
    wine reg add 'HKCU\Software\Wine' /v Version /d win10 /f >/dev/null 2>&1 \
      || { echo "wine-prefix: cannot set the Windows version" >&2; exit 1; }
    touch "$WINEPREFIX/.mirtel-ready"
  fi
) 9>"$WINEPREFIX.lock"
