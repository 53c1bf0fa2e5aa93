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
grep -qx './usr/share/doc/pax2vok/examples/morning.pax' "$work/contents"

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

echo "-- packaged example"
cmp examples/morning.pax "$root/usr/share/doc/pax2vok/examples/morning.pax"

# The page as installed under PREFIX: docs/pax2vok.1 with the version, the
# date of the last commit (or SOURCE_DATE_EPOCH) and the example's folder
# under PREFIX, and nothing else changed.
if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
  date=$(date -u -d "@$SOURCE_DATE_EPOCH" +%F)
else
  date=$(TZ=UTC git log -1 --date=format-local:%F --format=%cd)
fi
installed_page() {
  sed -e "1s/^\.TH PAX2VOK 1 [0-9-]* \"pax2vok [0-9.]*\" /.TH PAX2VOK 1 $date \"pax2vok $version\" /" \
    -e "s|^\.ds examples examples\$|.ds examples $1/share/doc/pax2vok/examples|" docs/pax2vok.1
}
check_page() {
  gzip -dc "$1" | cmp <(installed_page "$2") - ||
    { echo "error: $1 is not docs/pax2vok.1 as installed under $2" >&2; exit 1; }
}

echo "-- packaged man page"
mandoc -T lint -W warning "$root/usr/share/man/man1/pax2vok.1.gz"
check_page "$root/usr/share/man/man1/pax2vok.1.gz" /usr
head -1 <(gzip -dc "$root/usr/share/man/man1/pax2vok.1.gz")
# The examples, rendered, convert the packaged example.
mandoc -T ascii "$root/usr/share/man/man1/pax2vok.1.gz" | sed -e 's/.\x08//g' >"$work/page.txt"
grep -qF '$ pax2vok /usr/share/doc/pax2vok/examples/morning.pax 120 morning.vok' "$work/page.txt" ||
  { echo "error: the packaged page's examples do not name the packaged example" >&2; exit 1; }
grep -q "^pax2vok $version  *$date  *PAX2VOK(1)\$" "$work/page.txt" ||
  { echo "error: the packaged page's footer is not the version $version and the date $date" >&2; exit 1; }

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
check_page "$work/prefix/share/man/man1/pax2vok.1.gz" "$work/prefix"
[ -f "$work/prefix/share/doc/pax2vok/copyright" ]
cmp examples/morning.pax "$work/prefix/share/doc/pax2vok/examples/morning.pax"

echo "package $deb checked"
