#!/bin/sh
# Runs the Windows test suite under Wine in a fresh prefix of its own.
set -eu
cd "$(dirname "$0")/.."
WINEPREFIX=$(mktemp -d /tmp/qel-wine.XXXXXX)
export WINEPREFIX WINEDEBUG=-all
trap 'wineserver -k 2>/dev/null || true; rm -rf "$WINEPREFIX"' EXIT
# Make the prefix once, before tests start side by side.
/usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1 || true
wineserver -w 2>/dev/null || true
start=$(date +%s)
ctest --preset windows
echo "Windows suite under Wine: $(( $(date +%s) - start )) s"
