#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Mirtel need.
# Idempotent: packages already present are skipped, and apt-get update runs only
# when something is missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ python3
  g++-mingw-w64-x86-64-posix
  wine wine64 xvfb xauth xdotool x11-utils
  libtomlplusplus-dev nlohmann-json3-dev
  googletest libbenchmark-dev valgrind
  unicode-data libicu-dev
  openssl
  clang-format
  libgcrypt20-dev libgcrypt-mingw-w64-dev
  libboost1.81-dev chromium fonts-dejavu-core
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "install-deps: installing ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The page tests drive Chromium with playwright-core (pinned in package-lock.json),
# which needs Node 20 or later; Debian 12's own nodejs is 18.
root=$(cd "$(dirname "$0")/.." && pwd)
node_major=$(node -p 'process.versions.node.split(".")[0]' 2>/dev/null || echo 0)
if [ "$node_major" -lt 20 ]; then
  echo "install-deps: the page tests need Node.js 20 or later; found $(node --version 2>/dev/null || echo none)" >&2
  exit 1
fi
if [ ! "$root/node_modules/.package-lock.json" -nt "$root/package-lock.json" ]; then
  (cd "$root" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error) || exit 1
fi
