#!/usr/bin/env bash
# Checks the folders of scripts/formatted-folders.txt: their C++ sources are as
# clang-format (Debian's, with .clang-format) writes them, and in the folders
# marked "js" their JavaScript is as Prettier (.prettierrc.json) writes it and
# passes ESLint (eslint.config.mjs), both at the versions package-lock.json pins.
# Names what fails. Exits 1 on any difference or finding, or when there is nothing
# to check.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

command -v clang-format >/dev/null || { echo "format: clang-format is not installed" >&2; exit 1; }
folders=()
js_folders=()
while read -r folder kinds; do
  folders+=("$folder")
  [[ " $kinds " == *" js "* ]] && js_folders+=("$folder")
done < <(grep -v -e '^\s*#' -e '^\s*$' scripts/formatted-folders.txt)
[ ${#folders[@]} -gt 0 ] || { echo "format: no folder listed" >&2; exit 1; }

# Tracked and new files alike, so that a file not yet committed is checked too.
sources() {
  local pattern=$1
  shift
  git ls-files --cached --others --exclude-standard -- "$@" | grep -E "$pattern" | sort -u |
    while read -r f; do [ -f "$f" ] && echo "$f"; done
}

status=0
mapfile -t files < <(sources '\.(cpp|h|hpp|cc)$' "${folders[@]}")
[ ${#files[@]} -gt 0 ] || { echo "format: no source in ${folders[*]}" >&2; exit 1; }
bad=()
for f in "${files[@]}"; do
  clang-format --dry-run -Werror "$f" >/dev/null 2>&1 || bad+=("$f")
done
if [ ${#bad[@]} -gt 0 ]; then
  echo "format: not formatted (run clang-format -i on them):"
  printf '  %s\n' "${bad[@]}"
  status=1
else
  echo "format: ${#files[@]} files in ${folders[*]} are formatted"
fi

[ ${#js_folders[@]} -gt 0 ] || exit $status
bin=$root/node_modules/.bin
if [ ! -x "$bin/prettier" ] || [ ! -x "$bin/eslint" ]; then
  echo "format: Prettier or ESLint is missing: run scripts/install-deps.sh (it runs npm ci)" >&2
  exit 1
fi
mapfile -t scripts < <(sources '\.(js|mjs)$' "${js_folders[@]}")
[ ${#scripts[@]} -gt 0 ] || { echo "format: no script in ${js_folders[*]}" >&2; exit 1; }
mapfile -t unformatted < <("$bin/prettier" --list-different "${scripts[@]}" 2>&1)
if [ ${#unformatted[@]} -gt 0 ]; then
  echo "format: not formatted (run npx prettier --write on them):"
  printf '  %s\n' "${unformatted[@]}"
  status=1
fi
if ! "$bin/eslint" --max-warnings 0 --no-warn-ignored "${scripts[@]}"; then
  echo "format: ESLint found the problems above"
  status=1
fi
[ $status -eq 0 ] && echo "format: ${#scripts[@]} scripts in ${js_folders[*]} are formatted and pass ESLint"
exit $status
