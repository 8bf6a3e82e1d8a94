#!/bin/sh
# CTest entry of the demo tests: runs one of them with Node, or skips (exit 77)
# with the reason when what it needs is missing here.
#   run.sh backend|browser BUILD_DIR
set -eu
here=$(cd "$(dirname "$0")" && pwd)
skip() { echo "SKIPPED: $*"; exit 77; }
command -v node >/dev/null 2>&1 || skip "Node.js is not installed (apt-get install nodejs)"
if [ "$1" = browser ]; then
  [ -x /usr/bin/chromium ] || skip "Debian's Chromium is not installed (apt-get install chromium)"
  [ -d "$here/node_modules/playwright-core" ] \
    || skip "playwright-core is not installed (scripts/install-demo-deps.sh --browser-test)"
fi
export QEL_DEMO_BUILD_DIR="${2:-}"
exec node --test --test-reporter=spec "$here/$1.test.mjs"
