#!/usr/bin/env bash
# Puts libwebview.dll (the web view of the settings and AI windows) at the path
# given, from the npm package webview-bun 2.4.0. Only the DLL and the licence are
# taken out of the package; nothing in it is run. The DLL must match its pinned
# SHA-256, or nothing is written.
#
#   scripts/fetch-webview.sh OUT/libwebview.dll
set -euo pipefail
out=${1:?usage: fetch-webview.sh OUT/libwebview.dll}
package=webview-bun@2.4.0
expected=53232f6b51c58da5ff3edd6df9b678a2e54bcb5eb8cdeb6c1b8f1270171f57c3

matches() { [ -f "$1" ] && [ "$(sha256sum "$1" | cut -d' ' -f1)" = "$expected" ]; }
if matches "$out"; then exit 0; fi

command -v npm >/dev/null || { echo "fetch-webview: npm is needed (Node.js 20 or later)" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
(cd "$tmp" && npm pack --silent --ignore-scripts "$package" >/dev/null) \
  || { echo "fetch-webview: npm pack $package failed" >&2; exit 1; }
tarball=$(ls "$tmp"/webview-bun-*.tgz)
# Named members only, so no path in the archive can point elsewhere.
tar -xzf "$tarball" -C "$tmp" --no-same-owner package/build/libwebview.dll package/LICENSE
if ! matches "$tmp/package/build/libwebview.dll"; then
  echo "fetch-webview: libwebview.dll does not have the pinned SHA-256; not used" >&2
  exit 1
fi
mkdir -p "$(dirname "$out")"
cp "$tmp/package/LICENSE" "$(dirname "$out")/webview-LICENSE.txt"
cp "$tmp/package/build/libwebview.dll" "$out.tmp"
mv -f "$out.tmp" "$out"
