#!/usr/bin/env bash
# CI: cross-compiles pax2vok.exe for 32-bit and 64-bit Windows with MinGW-w64
# and runs the Windows tests under Wine: the example byte for byte and the
# end-to-end table. Without Wine there is no test of the Windows build, so a
# machine that cannot install it fails here; it never skips.
set -euo pipefail
cd "$(dirname "$0")/.."
export DEBIAN_FRONTEND=noninteractive

echo "-- toolchain and Wine"
if [ "$(id -u)" = 0 ]; then
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
  apt-get update -qq
  if ! apt-get install -y -qq --no-install-recommends \
    g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix wine wine64 wine32:i386 strace >/dev/null; then
    echo "error: could not install MinGW-w64 and Wine; the Windows build cannot be tested" >&2
    exit 1
  fi
fi
for tool in i686-w64-mingw32-g++-posix x86_64-w64-mingw32-g++-posix wine wineserver strace; do
  if ! command -v "$tool" >/dev/null; then
    echo "error: $tool is missing; the Windows build cannot be tested" >&2
    exit 1
  fi
done
wine --version

prefixes=$(mktemp -d)
trap 'rm -rf "$prefixes"' EXIT
export WINEDEBUG=-all

for preset in mingw32 mingw64; do
  echo "-- $preset: build"
  rm -rf "build/$preset"
  cmake --preset "$preset" -DPAX2VOK_WINEPREFIX="$prefixes/$preset" >/dev/null
  cmake --build --preset "$preset"
  echo "-- $preset: tests under Wine"
  ctest --preset "$preset"
done
echo "Windows builds checked"
