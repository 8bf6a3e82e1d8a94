#!/bin/sh
# Runs a Windows test executable under Wine: CTest's emulator for the
# cross build. WINEPREFIX comes from the caller (CI makes a fresh one).
WINEDEBUG=${WINEDEBUG:--all}
export WINEDEBUG
exec /usr/lib/wine/wine64 "$@"
