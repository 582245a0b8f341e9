#!/usr/bin/env bash
# Instructions per key of Engine::process under callgrind, for each method: a
# repeatable figure on a shared machine. Usage: engine_callgrind.sh BENCH CORPUS
set -euo pipefail
bench=$1 corpus=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for method in telex vni viqr; do
  info=$(valgrind --tool=callgrind --callgrind-out-file="$out/$method.out" --collect-atstart=no \
           --toggle-collect='*feed_stream*' "$bench" --corpus="$corpus" --callgrind=$method 2>/dev/null)
  keys=$(sed -n 's/.* \([0-9]*\) keys.*/\1/p' <<<"$info")
  ir=$(sed -n 's/^summary: *\([0-9]*\).*/\1/p' "$out/$method.out")
  [ -n "$keys" ] && [ -n "$ir" ] || { echo "callgrind run failed for $method"; exit 1; }
  awk -v m="$method" -v ir="$ir" -v k="$keys" \
    'BEGIN { printf "callgrind %s: %d instructions for %d keys, %.0f per key\n", m, ir, k, ir / k }'
done
