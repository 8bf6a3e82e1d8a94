#!/bin/sh
# Installs what the demo needs, when missing: Node.js (make run). With
# --browser-test also npm, Debian's Chromium and the browser test's
# playwright-core (npm ci from the committed lock file; it downloads no browser).
# Node and npm are looked for as commands, so an installed Node.js of another
# origin is kept.
set -eu
cd "$(dirname "$0")/.."
missing=""
command -v node >/dev/null 2>&1 || missing="$missing nodejs"
if [ "${1:-}" = "--browser-test" ]; then
  command -v npm >/dev/null 2>&1 || missing="$missing npm"
  [ -x /usr/bin/chromium ] || missing="$missing chromium"
fi
if [ -n "$missing" ]; then
  echo "installing:$missing"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing
fi
if [ "${1:-}" = "--browser-test" ]; then
  lock=tests/demo/package-lock.json
  stamp=tests/demo/node_modules/.package-lock.json
  if [ ! -f "$stamp" ] || [ "$lock" -nt "$stamp" ]; then
    (cd tests/demo && npm ci --no-audit --no-fund)
  fi
fi
