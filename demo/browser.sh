#!/bin/sh
# The demo's browser: the bridge starts it with the sign-in page's URL as its
# one argument. It opens the first browser installed, with a profile of its own
# in the demo's working folder. "browser.sh --found" tells whether there is one.
set -eu
for candidate in chromium chromium-browser google-chrome firefox; do
  if command -v "$candidate" >/dev/null 2>&1; then browser=$candidate; break; fi
done
if [ "${1:-}" = "--found" ]; then [ -n "${browser:-}" ]; exit; fi
[ -n "${browser:-}" ] || { echo "demo: no browser installed" >&2; exit 1; }
profile="$(pwd)/browser-profile"
case "$browser" in
  firefox) exec firefox --no-remote --profile "$profile" "$1" ;;
  *)
    # Chromium refuses to run as root with its sandbox.
    sandbox=""
    [ "$(id -u)" -eq 0 ] && sandbox=--no-sandbox
    exec "$browser" $sandbox --user-data-dir="$profile" --no-first-run --no-default-browser-check "--app=$1" ;;
esac
