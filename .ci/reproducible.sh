#!/usr/bin/env bash
# CI: the release files are reproducible. `cmake --workflow --preset dist`
# makes them twice, one run after the other, in two fresh clones of this
# checkout (its committed state) in folders of different names and, the
# second time, with another time zone, locale and umask: the package, both
# zips, the browser page and SHA256SUMS must be the same bytes, each zip must
# hold that page, and no file unpacked from them may name the folder it was
# built in.
source "$(dirname "$0")/common.sh"

ci_install reproducible
require_tools "the release files cannot be made twice and compared" git dpkg-shlibdeps dpkg-deb \
  mandoc zip i686-w64-mingw32-g++-posix x86_64-w64-mingw32-g++-posix clang++-14 wasm-ld-14 node

root=$(pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Two jobs a build: the whole CI must fit a small machine.
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-2}
unset SOURCE_DATE_EPOCH

first=$work/first-clone
second=$work/elsewhere/second-clone-$$
# Clones and makes the release files there: the clone's folder, its umask,
# then the environment of the run.
make_release_files() {
  local clone=$1 mask=$2
  shift 2
  git clone -q "$root" "$clone"
  echo "-- release files in $clone (umask $mask, $*)"
  if ! (cd "$clone" && umask "$mask" && env "$@" cmake --workflow --preset dist) >"$clone.log" 2>&1; then
    cat "$clone.log" >&2
    echo "error: the release files were not made in $clone" >&2
    exit 1
  fi
  (cd "$clone/build/dist" && ls -l -- *.deb *.zip *.html SHA256SUMS)
}
make_release_files "$first" 022 TZ=UTC LC_ALL=C.UTF-8
sleep 2
make_release_files "$second" 002 TZ=Pacific/Auckland LC_ALL=C

echo "-- the same bytes"
status=0
names=$(cd "$first/build/dist" && ls -- *.deb *.zip *.html SHA256SUMS)
[ "$(echo "$names" | wc -l)" = 5 ] || { echo "error: not five release files: $names" >&2; exit 1; }
for name in $names; do
  if cmp "$first/build/dist/$name" "$second/build/dist/$name"; then
    echo "$name: the same"
  else
    echo "error: $name differs between the two builds" >&2
    status=1
  fi
done
cat "$first/build/dist/SHA256SUMS"
(cd "$first/build/dist" && sha256sum --check --quiet SHA256SUMS)

echo "-- no build folder in the files"
for clone in "$first" "$second"; do
  unpacked=$clone.unpacked
  mkdir -p "$unpacked/deb" "$unpacked/win32" "$unpacked/win64"
  dpkg-deb -x "$clone"/build/dist/pax2vok_*.deb "$unpacked/deb"
  (cd "$unpacked/win32" && cmake -E tar xf "$clone"/build/dist/pax2vok-*-win32.zip)
  (cd "$unpacked/win64" && cmake -E tar xf "$clone"/build/dist/pax2vok-*-win64.zip)
  for bits in 32 64; do
    cmp "$clone/build/dist/pax2vok-web.html" "$unpacked/win$bits/pax2vok-web.html" ||
      { echo "error: the win$bits zip of $clone does not hold the browser page" >&2; status=1; }
  done
  if grep -rl -e "$(basename "$clone")" -e "$work" "$unpacked"; then
    echo "error: files built in $clone name the folder" >&2
    status=1
  fi
done
[ "$status" = 0 ] || exit 1
echo "release files reproducible"
