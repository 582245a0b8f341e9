#!/usr/bin/env bash
# Installs what is needed, builds Mirtel and runs the typing tool: each argument
# (or each line of standard input when there is none) is typed as keys, and the
# text the application would show is printed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/install-deps.sh
cmake --preset bench >/dev/null
cmake --build --preset bench --target mirtel-type >/dev/null
tool=build/bench/tools/mirtel_type/mirtel-type
if [ $# -eq 0 ] && [ -t 0 ]; then
  set -- "tieengs Vieetj"
fi
exec "$tool" "$@"
