#!/usr/bin/env bash
# CI: builds the Debian package, unpacks it into a temporary root, converts
# the example with the packaged binary and compares the bytes; checks the
# package's fields and files and the binary's hardening, lints the man page,
# and runs lintian on the package: any error, warning or hardening tag fails
# the step.
source "$(dirname "$0")/common.sh"
source cmake/example-checks.sh

ci_install package
require_tools "the package cannot be made and checked" dpkg-shlibdeps dpkg-deb mandoc lintian

echo "-- man page lint"
mandoc -T lint -W warning docs/pax2vok.1

echo "-- package build"
rm -rf build/package
cmake --workflow --preset package

version=$(sed -n 's/^ *VERSION \([0-9.]*\)$/\1/p' CMakeLists.txt | head -1)
arch=$(dpkg --print-architecture)
deb=build/package/pax2vok_${version}_${arch}.deb
[ -f "$deb" ] || { echo "error: $deb was not made" >&2; ls build/package >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "-- package fields"
dpkg-deb --field "$deb" Package Version Architecture Maintainer Depends Description | tee "$work/fields"
grep -q '^Package: pax2vok$' "$work/fields"
grep -q "^Version: ${version}\$" "$work/fields"
grep -q '^Maintainer: pax2vok developers <' "$work/fields"
# The dependencies come from the binary, which needs the C library alone.
grep -Eq '^Depends: libc6 \(>= [0-9.]+\)$' "$work/fields"

echo "-- package contents"
dpkg-deb --contents "$deb" | awk '{print $NF}' | tee "$work/contents"
grep -qx './usr/bin/pax2vok' "$work/contents"
grep -qx './usr/share/man/man1/pax2vok.1.gz' "$work/contents"
grep -qx './usr/share/doc/pax2vok/copyright' "$work/contents"
grep -qx './usr/share/doc/pax2vok/changelog.gz' "$work/contents"

echo "-- packaged binary on the example"
root=$work/root
dpkg-deb -x "$deb" "$root"
"$root/usr/bin/pax2vok" examples/morning.pax 120 "$work/morning.vok" >"$work/morning.out" 2>"$work/morning.err"
morning_echo "$work/expected.out"
failed=0
check_bytes examples/morning.vok "$work/morning.vok" "the vok file"
check_bytes "$work/expected.out" "$work/morning.out" "standard output"
check_bytes /dev/null "$work/morning.err" "standard error"
[ "$failed" = 0 ] || exit 1

echo "-- packaged man page"
mandoc -T lint -W warning "$root/usr/share/man/man1/pax2vok.1.gz"
gzip -dc "$root/usr/share/man/man1/pax2vok.1.gz" | cmp docs/pax2vok.1 -

echo "-- hardening of the packaged binary"
bin=$root/usr/bin/pax2vok
hardened() {
  echo "$1" && shift
  "$@" >/dev/null || { echo "error: usr/bin/pax2vok is not hardened: $*" >&2; exit 1; }
}
hardened "PIE" sh -c "readelf -h '$bin' | grep -q 'Type: *DYN'"
hardened "relro, bound at start" sh -c "readelf -l '$bin' | grep -q GNU_RELRO && readelf -d '$bin' | grep -q 'BIND_NOW'"
hardened "stack protector" sh -c "readelf -W --dyn-syms '$bin' | grep -q __stack_chk_fail"
hardened "fortified calls (the checked open)" sh -c "readelf -W --dyn-syms '$bin' | grep -q __open_2"
hardened "no .comment section" sh -c "! readelf -W -S '$bin' | grep -q '\.comment'"

echo "-- lintian"
# Informational tags are shown; errors and warnings fail, and so does any
# hardening tag (informational, but Debian builds every package hardened).
lintian --display-info --fail-on error,warning "$deb" | tee "$work/lintian"
if grep -q '^I: .*hardening-' "$work/lintian"; then
  echo "error: lintian finds the package not hardened" >&2
  exit 1
fi

echo "-- install rules"
cmake --install build/package --prefix "$work/prefix" >/dev/null
[ -x "$work/prefix/bin/pax2vok" ]
gzip -dc "$work/prefix/share/man/man1/pax2vok.1.gz" | cmp docs/pax2vok.1 -
[ -f "$work/prefix/share/doc/pax2vok/copyright" ]

echo "package $deb checked"
