#!/usr/bin/env bash
# Installs what is needed, builds every target and runs every test: the format
# check, native unit tests (with sanitizers) and the pages in headless Chromium
# (the ctest entry ui_pages), Windows tests under Wine on a private
# virtual display, the tests again in the optimised build, and the benchmarks in a
# short mode. Ends with one "N passed, N failed" line that counts every ctest entry
# and every check below; the exit status agrees with it. A new step is a ctest run
# (run_ctest) or a check of its own (check NAME COMMAND): either is counted.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

jobs=${MIRTEL_JOBS:-$(nproc)} # build jobs; MIRTEL_JOBS sets fewer on a shared machine
mkdir -p build
steps=$root/build/test-steps.txt # the checks that are not ctest entries
: >"$steps"
reports=()                       # the ctest runs' junit reports

# check NAME COMMAND...: runs one check of the script's own and records its outcome.
check() {
  local name=$1
  shift
  if "$@"; then echo "pass $name" >>"$steps"; else echo "fail $name" >>"$steps"; return 1; fi
}

# run_ctest PRESET REPORT [ARGS...]: one ctest run. REPORT.xml is its junit report
# and REPORT.log its console log, which names the tests that needed a rerun.
run_ctest() {
  local preset=$1 report=$2
  shift 2
  reports+=("$report.xml")
  rm -f "$report.xml" "$report.log"
  ctest --preset "$preset" --output-junit "$report.xml" --output-log "$report.log" "$@"
}

# Counts everything recorded so far, prints the closing line and ends the script.
finish() {
  python3 tools/test_summary.py --steps "$steps" "${reports[@]}"
  exit $?
}

build() {
  echo "== building preset $1"
  cmake --preset "$1" >/dev/null && cmake --build --preset "$1" -j "$jobs"
}

# build_without_tests PRESET: the preset configured and built with MIRTEL_TESTS=OFF,
# in a folder of its own, as the README offers.
build_without_tests() {
  echo "== building preset $1 without tests"
  cmake --preset "$1" -B "build/no-tests/$1" -DMIRTEL_TESTS=OFF >/dev/null &&
    cmake --build "build/no-tests/$1" -j "$jobs"
}

# run_command PREFIX [DEMO_LEAVES_AGENT]: scripts/run.sh as a newcomer runs it, with
# no display and the Wine prefix PREFIX; with the second argument 1 the demonstration
# does not ask the agent to quit, so run.sh must end it itself. Passes when run.sh
# ends by itself with 0, shows the typed text, and leaves no process behind: every
# process it starts inherits a mark in its environment, looked for afterwards (and
# ended, so that a failure leaves nothing either).
run_command() {
  local mark=mirtel-run-check-$$-$RANDOM out status=0 left pid shown=""
  out=$(env -u DISPLAY -u MIRTEL_DISPLAY MIRTEL_RUN_MARK="$mark" MIRTEL_WINEPREFIX="$1" \
    MIRTEL_DEMO_LEAVE_AGENT="${2:-}" timeout 600 scripts/run.sh "tieengs Vieetj " </dev/null 2>&1) ||
    status=$?
  echo "$out" | tail -n 4
  left=$(grep -lzx "MIRTEL_RUN_MARK=$mark" /proc/[0-9]*/environ 2>/dev/null | cut -d/ -f3)
  for pid in $left; do
    echo "run.sh left process $pid: $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)"
    kill -KILL "$pid" 2>/dev/null
  done
  [ "$status" -eq 0 ] || echo "run.sh ended with $status"
  # The demonstration's lines end with CR LF, as Windows programs write them.
  tr -d '\r' <<<"$out" | grep -qx "Cửa sổ nhận:   tiếng Việt " && shown=1
  [ -n "$shown" ] || echo "run.sh did not show the typed text"
  [ "$status" -eq 0 ] && [ -z "$left" ] && [ -n "$shown" ]
}

check "Debian packages" scripts/install-deps.sh || finish
check format scripts/check-format.sh

check "native build" build native || finish
check "windows build" build windows || finish
# The optimised build holds the tests too: warnings and faults that only the
# optimiser shows fail here.
check "optimised build" build bench || finish
# Every documented build option builds: each preset without its tests.
for preset in native windows bench; do
  check "$preset build without tests" build_without_tests "$preset"
done

rm -f build/{native,windows,bench}/test-results/*.xml

# The page suite against mirtel.exe under Wine runs below, beside the Windows tests.
run_ctest native "$root/build/native/ctest" -E '^ui_settings_wine$'

# One virtual display and one persistent wineserver for the whole Windows run;
# both are stopped here, and nothing else is touched.
export MIRTEL_WINEPREFIX=$root/build/windows/wineprefix
fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
xvfb_pid=$!
read -r -t 20 num <"$fifo"
rm -f "$fifo"
if [ -z "${num:-}" ]; then
  echo "Xvfb did not start"
  echo "fail virtual display for the Windows tests" >>"$steps"
else
  export MIRTEL_DISPLAY=:$num
  mkdir -p "$MIRTEL_WINEPREFIX"
  WINEPREFIX=$MIRTEL_WINEPREFIX wineserver -p
  WINEPREFIX=$MIRTEL_WINEPREFIX DISPLAY=$MIRTEL_DISPLAY check "wine prefix" cmake/wine-prefix.sh
  # Wine itself fails a program now and then (seen: one exit in a few hundred with
  # nothing printed); a failed Windows test runs once more, and the wrapper's line
  # in the log tells such a failure from a test's own. The summary names every
  # test that needed the rerun.
  run_ctest windows "$root/build/windows/ctest" --repeat until-pass:2
  # The settings page in Chromium against mirtel.exe under Wine, in a prefix of its own.
  MIRTEL_AGENT_EXE=$root/build/windows/windows/agent/mirtel.exe \
    run_ctest native "$root/build/native/ctest-wine" -R '^ui_settings_wine$'
  WINEPREFIX=$MIRTEL_WINEPREFIX wineserver -k 2>/dev/null
fi
kill "$xvfb_pid" 2>/dev/null
wait "$xvfb_pid" 2>/dev/null

# The run command in a fresh Wine prefix, as on a newcomer's first run, then again
# with an agent that stays after the demonstration.
run_prefix=$(mktemp -d "${TMPDIR:-/tmp}/mirtel-run-prefix.XXXXXX")
check "run command in a fresh prefix" run_command "$run_prefix"
check "run command ends an agent that ignores the quit" run_command "$run_prefix" 1
rm -rf "$run_prefix" "$run_prefix.lock"

# The same tests, optimised and without sanitizers.
run_ctest release "$root/build/bench/ctest-release" -E '^ui_settings_wine$'

# Benchmarks: short runs that print their figures; they pass or fail on their own
# checks only, never on time.
run_ctest bench "$root/build/bench/ctest-bench"

finish
