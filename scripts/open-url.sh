#!/bin/sh
# The Wine prefix's browser while scripts/run.sh --settings runs: Wine hands it the
# address of the settings page. It goes to your own browser when run.sh found one
# (MIRTEL_HOST_BROWSER with MIRTEL_HOST_DISPLAY), and is always written to
# MIRTEL_URL_FILE for run.sh to print.
url=$1
[ -n "${MIRTEL_URL_FILE:-}" ] && printf '%s\n' "$url" >>"$MIRTEL_URL_FILE"
if [ -n "${MIRTEL_HOST_BROWSER:-}" ]; then
  DISPLAY=${MIRTEL_HOST_DISPLAY:-} "$MIRTEL_HOST_BROWSER" "$url" >/dev/null 2>&1 &
fi
exit 0
