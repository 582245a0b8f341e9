#!/usr/bin/env bash
# Runs one Windows program under Wine, as wine-run.sh does, where the system hands
# out a single port: in a network namespace of its own (which needs root, as the
# test script and CI run) whose range of ports for a bind to port 0 is one port
# wide, and a Wine prefix of its own, whose wineserver starts in that namespace (Wine
# makes the sockets there) and is stopped afterwards. A program that holds that port
# leaves none for anyone else. Usage: wine-run-one-port.sh PREFIX program.exe [args...]
set -u
prefix=$1; shift
# Without the right to make a namespace (not root) the test cannot run: skipped (77).
if ! unshare --net true 2>/dev/null; then
  echo "wine-run-one-port: no network namespace here (needs root): skipped"
  exit 77
fi
WINEPREFIX=$prefix wineserver -k 2>/dev/null
unshare --net bash -c 'sysctl -qw net.ipv4.ip_local_port_range="40000 40000" &&
  MIRTEL_WINEPREFIX="$0" exec "$@"' "$prefix" "$(dirname "$0")/wine-run.sh" "$@"
status=$?
WINEPREFIX=$prefix wineserver -k 2>/dev/null
exit $status
