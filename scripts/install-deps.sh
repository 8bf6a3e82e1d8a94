#!/bin/sh
# Installs the Debian packages the build and the tests need, when missing.
# Extra package names may be given as arguments.
set -eu
PACKAGES="cmake ninja-build g++ make libboost1.81-dev zlib1g-dev libgtest-dev googletest \
g++-mingw-w64-x86-64-posix libz-mingw-w64-dev curl $*"
missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
echo "installing:$missing"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing
