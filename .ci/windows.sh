#!/usr/bin/env bash
# CI: cross-compiles pax2vok.exe for 32-bit and 64-bit Windows with MinGW-w64
# and runs the Windows tests under Wine: the example byte for byte, the writes
# to the null device (counted with strace), long paths, device names, the
# readme's and the manual's examples, the end-to-end table once per way and
# two of its cases many times over; and, without Wine, the exe's version
# resource and manifest (wrestool) and its vector moves (objdump). Then it makes each build's zip, unpacks it,
# checks what it holds and runs the exe and the documents' examples from it. Without Wine there is no test of the Windows build,
# so a machine that cannot install it fails here; it never skips.
source "$(dirname "$0")/common.sh"

echo "-- toolchain and Wine"
if ! ci_install windows; then
  echo "error: could not install MinGW-w64 and Wine; the Windows build cannot be tested" >&2
  exit 1
fi
require_tools "the Windows build cannot be tested" i686-w64-mingw32-g++-posix \
  x86_64-w64-mingw32-g++-posix wine wineserver strace mandoc wrestool
wine --version

prefixes=$(mktemp -d)
trap 'rm -rf "$prefixes"' EXIT
export WINEDEBUG=-all

# True when the file's every line ends in CR LF, the last one included.
crlf_only() {
  local lines crlf
  lines=$(tr -cd '\n' <"$1" | wc -c)
  crlf=$(grep -c $'\r$' "$1" || true)
  [ "$lines" -gt 0 ] && [ "$lines" -eq "$crlf" ] && [ "$(tr -cd '\r' <"$1" | wc -c)" -eq "$lines" ] &&
    [ "$(tail -c 2 "$1" | od -An -tx1 | tr -d ' ')" = 0d0a ]
}

# Makes the build's zip, unpacks it, checks its files and converts the example
# with the exe from it under Wine, byte for byte.
check_zip() {
  local preset=$1 bits=${1#ci-mingw}
  local version zip unpacked
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "build/$preset/CMakeCache.txt")
  zip="build/$preset/pax2vok-$version-win$bits.zip"
  (cd "build/$preset" && cpack -G ZIP >/dev/null)
  [ -f "$zip" ] || { echo "error: cpack made no $zip" >&2; return 1; }
  unpacked="build/$preset/zip-check"
  rm -rf "$unpacked" && mkdir -p "$unpacked"
  (cd "$unpacked" && cmake -E tar xf "../$(basename "$zip")")
  local listed
  listed=$(cd "$unpacked" && find . -mindepth 1 | sort | tr '\n' ' ')
  if [ "$listed" != "./LICENSE.txt ./README.txt ./morning.pax ./pax2vok.exe ./pax2vok.html " ]; then
    echo "error: $zip holds: $listed" >&2
    return 1
  fi
  for text in LICENSE.txt README.txt; do
    crlf_only "$unpacked/$text" || { echo "error: $text in $zip has lines without CR LF" >&2; return 1; }
  done
  head -n 1 "$unpacked/LICENSE.txt" | grep -q '^MIT License' ||
    { echo "error: LICENSE.txt in $zip is not the licence" >&2; return 1; }
  grep -q 'SYNOPSIS' "$unpacked/pax2vok.html" && grep -qi '<html' "$unpacked/pax2vok.html" ||
    { echo "error: pax2vok.html in $zip is not the manual" >&2; return 1; }
  # The Windows papers hold no note that only means something on Linux or
  # other POSIX systems, and name the Windows versions the exe runs on.
  local text
  for text in README.txt pax2vok.html; do
    if grep -Eqi 'umask|set aside|/dev/|[^a-z]du[^a-z]|POSIX' "$unpacked/$text"; then
      echo "error: $text in $zip has Linux-only notes:" >&2
      grep -Eni 'umask|set aside|/dev/|[^a-z]du[^a-z]|POSIX' "$unpacked/$text" >&2
      return 1
    fi
    grep -q 'Windows Vista and later' "$unpacked/$text" ||
      { echo "error: $text in $zip does not say which Windows it runs on" >&2; return 1; }
  done
  WINEPREFIX="$prefixes/$preset" sh cmake/wine-server.sh start
  local status=0
  WINEPREFIX="$prefixes/$preset" sh cmake/wine-example.sh cmake/wine-run.sh "$unpacked/pax2vok.exe" . \
    "$unpacked/example" || status=$?
  local examples=0
  WINEPREFIX="$prefixes/$preset" sh cmake/wine-doc-examples.sh cmake/wine-run.sh "$unpacked" \
    "build/$preset/zip-examples" || examples=$?
  WINEPREFIX="$prefixes/$preset" sh cmake/wine-server.sh stop
  [ "$status" -eq 0 ] || { echo "error: pax2vok.exe from $zip fails on the example" >&2; return 1; }
  [ "$examples" -eq 0 ] || { echo "error: the examples of README.txt or pax2vok.html from $zip fail" >&2; return 1; }
  cmp -s examples/morning.pax "$unpacked/morning.pax" ||
    { echo "error: morning.pax in $zip is not examples/morning.pax" >&2; return 1; }
  echo "$(basename "$zip"): pax2vok.exe, morning.pax, LICENSE.txt, README.txt, pax2vok.html; the exe converts" \
    "the example, and the documents' command-prompt examples run as shown"
}

# The end-to-end tests under Wine are the native test program of the dev
# build (the README's test command builds it; here it is built if not), which
# both Windows builds share rather than each building one of its own. The
# WebAssembly check takes it too: built under the folder's lock.
echo "-- the native end-to-end test program (build/dev)"
with_build_lock dev cmake --preset dev >/dev/null
with_build_lock dev cmake --build --preset dev --target e2e_tests >/dev/null

# The CI presets of the Windows builds compile with warnings as errors; the
# mingw32 and mingw64 presets a user builds with do not.
for preset in ci-mingw32 ci-mingw64; do
  echo "-- $preset: build"
  rm -rf "build/$preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  echo "-- $preset: tests under Wine"
  ctest --preset "$preset"
  echo "-- $preset: the zip"
  check_zip "$preset"
done
echo "Windows builds checked"
