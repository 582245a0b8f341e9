#!/usr/bin/env bash
# Installs what is needed, builds both targets and runs every test: native unit
# tests (with sanitizers) and the pages in headless Chromium (the ctest entry
# ui_pages, whose JUnit report joins the others), Windows tests under Wine on a
# private virtual display, and the benchmarks in a short mode. Ends with one
# "N passed, N failed" line.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

scripts/install-deps.sh || exit 1

jobs=$(nproc)
build() {
  cmake --preset "$1" >/dev/null && cmake --build --preset "$1" -j "$jobs"
}
build native || { echo "native build failed"; exit 1; }
build windows || { echo "windows build failed"; exit 1; }
build bench || { echo "benchmark build failed"; exit 1; }

rm -f build/native/test-results/*.xml build/windows/test-results/*.xml
status=0

ctest --preset native --output-junit "$root/build/native/ctest.xml" || status=1

# One virtual display and one persistent wineserver for the whole Windows run;
# both are stopped here, and nothing else is touched.
export MIRTEL_WINEPREFIX=$root/build/windows/wineprefix
fifo=$(mktemp -u); mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
xvfb_pid=$!
read -r -t 20 num <"$fifo"; rm -f "$fifo"
if [ -z "${num:-}" ]; then
  echo "Xvfb did not start"; status=1
else
  export MIRTEL_DISPLAY=:$num
  mkdir -p "$MIRTEL_WINEPREFIX"
  WINEPREFIX=$MIRTEL_WINEPREFIX wineserver -p
  WINEPREFIX=$MIRTEL_WINEPREFIX DISPLAY=$MIRTEL_DISPLAY cmake/wine-prefix.sh || status=1
  # Wine itself fails a program now and then (seen: one exit in a few hundred with
  # nothing printed); a failed Windows test runs once more, and the wrapper's line
  # in the log tells such a failure from a test's own.
  ctest --preset windows --repeat until-pass:2 --output-junit "$root/build/windows/ctest.xml" || status=1
  WINEPREFIX=$MIRTEL_WINEPREFIX wineserver -k 2>/dev/null
fi
kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null

# Benchmarks: short runs that print their figures; they pass or fail on their own
# checks only, never on time.
ctest --preset bench || status=1

python3 tools/test_summary.py build/native build/windows || status=1
exit $status
