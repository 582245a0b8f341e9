#!/usr/bin/env bash
# Runs one Windows program under Wine, as wine-run.sh does, in a prefix made anew:
# PREFIX is emptied first (its wineserver stopped), so nothing of an earlier run is
# in it. Usage: wine-run-fresh.sh PREFIX program.exe [args...]
set -u
prefix=$1; shift
WINEPREFIX=$prefix wineserver -k 2>/dev/null
rm -rf "$prefix" "$prefix.lock"
MIRTEL_WINEPREFIX=$prefix "$(dirname "$0")/wine-run.sh" "$@"
status=$?
WINEPREFIX=$prefix wineserver -k 2>/dev/null
exit $status
