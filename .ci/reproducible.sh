#!/usr/bin/env bash
# CI: the release files are reproducible. `cmake --workflow --preset dist`
# makes them twice, one run after the other, in two fresh clones of this
# checkout (its committed state) in folders of different names and, the
# second time, with another time zone, locale and umask: the package, both
# zips and SHA256SUMS must be the same bytes, and no file unpacked from them
# may name the folder it was built in.
set -euo pipefail
cd "$(dirname "$0")/.."
export DEBIAN_FRONTEND=noninteractive

if [ "$(id -u)" = 0 ]; then
  apt-get install -y -qq --no-install-recommends git cmake g++ dpkg-dev mandoc zip \
    g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix >/dev/null
fi
for tool in git dpkg-shlibdeps dpkg-deb mandoc zip i686-w64-mingw32-g++-posix x86_64-w64-mingw32-g++-posix; do
  command -v "$tool" >/dev/null || { echo "error: $tool is missing" >&2; exit 1; }
done

root=$(pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Two jobs a build: the whole CI must fit a small machine.
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-2}
unset SOURCE_DATE_EPOCH

files="pax2vok_*.deb pax2vok-*-win32.zip pax2vok-*-win64.zip SHA256SUMS"
build_in() {
  local clone=$1
  shift
  git clone -q "$root" "$clone"
  echo "-- release files in $clone"
  (cd "$clone" && env "$@" bash -c 'umask "$UMASK" && cmake --workflow --preset dist' >"$clone.log" 2>&1) ||
    { cat "$clone.log" >&2; echo "error: the release files were not made in $clone" >&2; exit 1; }
  (cd "$clone/build/dist" && ls $files)
}
build_in "$work/first-clone" TZ=UTC LC_ALL=C.UTF-8 UMASK=022
sleep 2
build_in "$work/second/clone-$$" TZ=Pacific/Auckland LC_ALL=C UMASK=002

echo "-- the same bytes"
status=0
for name in $(cd "$work/first-clone/build/dist" && ls $files); do
  if cmp "$work/first-clone/build/dist/$name" "$work/second/clone-$$/build/dist/$name"; then
    echo "$name: the same"
  else
    echo "error: $name differs between the two builds" >&2
    status=1
  fi
done
cat "$work/first-clone/build/dist/SHA256SUMS"
(cd "$work/first-clone/build/dist" && sha256sum --check --quiet SHA256SUMS)

echo "-- no build folder in the files"
for clone in first-clone clone-$$; do
  dist=$(find "$work" -maxdepth 3 -type d -name "$clone")/build/dist
  unpacked=$work/unpacked-$clone
  mkdir -p "$unpacked/deb" "$unpacked/win32" "$unpacked/win64"
  dpkg-deb -x "$dist"/pax2vok_*.deb "$unpacked/deb"
  (cd "$unpacked/win32" && cmake -E tar xf "$dist"/pax2vok-*-win32.zip)
  (cd "$unpacked/win64" && cmake -E tar xf "$dist"/pax2vok-*-win64.zip)
  if grep -rl -e "$clone" -e "$work" "$unpacked"; then
    echo "error: files built in $clone name the folder" >&2
    status=1
  fi
done
[ "$status" = 0 ] || exit 1
echo "release files reproducible"
