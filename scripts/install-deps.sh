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
  libgcrypt20-dev libgcrypt-mingw-w64-dev
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "install-deps: installing ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
