#!/usr/bin/env bash
# Instructions per key of Engine::process under callgrind, for each method: a
# repeatable figure on a shared machine. Two figures: every key with its word ends
# (feed_stream), and the letters alone (feed_letters, its word-end stand-in
# skip_word_end left out of the count by toggling collection off inside it).
# Each figure is printed beside the goal for the engine at the shipped flags,
# which the bench preset builds with; it is reported, never failed on.
# Usage: engine_callgrind.sh BENCH CORPUS
set -euo pipefail
bench=$1 corpus=$2
goal=230 # instructions per key with word ends
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# Instructions counted in one run, toggling collection on the given functions.
count() {
  local file=$1
  shift
  valgrind --tool=callgrind --callgrind-out-file="$file" --collect-atstart=no "$@" \
    "$bench" --corpus="$corpus" --callgrind="$method" 2>/dev/null
}
for method in telex vni viqr; do
  info=$(count "$out/$method.out" --toggle-collect='*feed_stream*')
  count "$out/$method-letters.out" --toggle-collect='*feed_letters*' --toggle-collect='*skip_word_end*' >/dev/null
  keys=$(sed -n 's/.* \([0-9]*\) keys.*/\1/p' <<<"$info")
  letters=$(sed -n 's/.* \([0-9]*\) letters.*/\1/p' <<<"$info")
  built=$(sed -n 's/.*, built \(.*\)$/\1/p' <<<"$info")
  ir=$(sed -n 's/^summary: *\([0-9]*\).*/\1/p' "$out/$method.out")
  letters_ir=$(sed -n 's/^summary: *\([0-9]*\).*/\1/p' "$out/$method-letters.out")
  [ -n "$keys" ] && [ -n "$letters" ] && [ -n "$ir" ] && [ -n "$letters_ir" ] ||
    { echo "callgrind run failed for $method"; exit 1; }
  awk -v m="$method" -v ir="$ir" -v k="$keys" -v lir="$letters_ir" -v l="$letters" \
    -v goal="$goal" -v built="$built" 'BEGIN {
    per = ir / k
    printf "callgrind %s: %d instructions for %d keys, %.0f per key with word ends (goal %d or fewer%s; built %s)\n",
      m, ir, k, per, goal, (per > goal ? ", OVER" : ""), built
    printf "callgrind %s: %d instructions for %d letters, %.0f per key for letters only\n", m, lir, l, lir / l
  }'
done
