#!/usr/bin/env bash
# Checks that the C++ sources of the folders in scripts/formatted-folders.txt are
# as clang-format (Debian's, with .clang-format) writes them; names those that
# are not. Exits 1 on any difference, or when there is nothing to check.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

command -v clang-format >/dev/null || { echo "format: clang-format is not installed" >&2; exit 1; }
mapfile -t folders < <(grep -v -e '^\s*#' -e '^\s*$' scripts/formatted-folders.txt)
[ ${#folders[@]} -gt 0 ] || { echo "format: no folder listed" >&2; exit 1; }

# Tracked and new files alike, so that a file not yet committed is checked too.
mapfile -t files < <(git ls-files --cached --others --exclude-standard -- "${folders[@]}" \
  | grep -E '\.(cpp|h|hpp|cc)$' | sort -u)
[ ${#files[@]} -gt 0 ] || { echo "format: no source in ${folders[*]}" >&2; exit 1; }

bad=()
for f in "${files[@]}"; do
  [ -f "$f" ] || continue
  clang-format --dry-run -Werror "$f" >/dev/null 2>&1 || bad+=("$f")
done
if [ ${#bad[@]} -gt 0 ]; then
  echo "format: not formatted (run clang-format -i on them):"
  printf '  %s\n' "${bad[@]}"
  exit 1
fi
echo "format: ${#files[@]} files in ${folders[*]} are formatted"
