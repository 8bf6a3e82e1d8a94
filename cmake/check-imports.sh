#!/bin/sh
# Fails when a Windows executable needs a DLL that Windows does not ship.
set -eu
objdump=$1
exe=$2
imports=$("$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
echo "$exe imports:" $imports
extra=$(echo "$imports" | grep -viE '^(kernel32|msvcrt|shell32|wintrust|ws2_32|advapi32|user32|mswsock|bcrypt|crypt32)\.dll$' || true)
if [ -n "$extra" ]; then
  echo "not a system DLL: $extra"
  exit 1
fi
