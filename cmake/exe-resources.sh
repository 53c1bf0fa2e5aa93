#!/bin/sh
# Reads the version resource and the application manifest back from a
# Windows executable with wrestool (icoutils) and checks them against the
# project: the version as numbers and as text, the product's name, the
# licence's copyright line; the manifest's execution level, supported
# Windows versions and long-path awareness, and that it is the only one.
# Usage: exe-resources.sh EXE VERSION COPYRIGHT
set -u
exe=$1 version=$2 copyright=$3
if ! command -v wrestool >/dev/null 2>&1; then
  echo "error: wrestool is missing (apt-get install icoutils)" >&2
  exit 1
fi
failed=0
fail() {
  echo "error: $exe: $*" >&2
  failed=1
}

listing=$(wrestool -l "$exe") || { echo "error: wrestool cannot read $exe" >&2; exit 1; }
[ "$(printf '%s\n' "$listing" | grep -c -- '--type=16 ')" -eq 1 ] || fail "not one version resource"
[ "$(printf '%s\n' "$listing" | grep -c -- '--type=24 ')" -eq 1 ] || fail "not one manifest"

# The strings of the version resource, one a line: each key, then its value.
strings_of_version=$(wrestool -x --raw -t 16 "$exe" | strings -el -n 4)
value_of() {
  printf '%s\n' "$strings_of_version" | awk -v key="$1" 'found { print; exit } $0 == key { found = 1 }'
}
for pair in "FileVersion=$version" "ProductVersion=$version" "ProductName=pax2vok" \
  "LegalCopyright=$copyright" "OriginalFilename=pax2vok.exe"; do
  key=${pair%%=*} expected=${pair#*=}
  actual=$(value_of "$key")
  [ "$actual" = "$expected" ] || fail "$key is \"$actual\", expected \"$expected\""
done

# The numbers behind the fixed signature 0xFEEF04BD: the structure's version,
# then the file's and the product's version, each as two 32-bit words
# (major << 16 | minor, patch << 16 | 0), little-endian.
word() { printf '%02x %02x %02x %02x' $(($2 & 255)) $(($2 >> 8 & 255)) $(($1 & 255)) $(($1 >> 8 & 255)); }
IFS=. read -r major minor patch <<VERSION
$version
VERSION
numbers="$(word "$major" "$minor") $(word "$patch" 0)"
fixed=$(wrestool -x --raw -t 16 "$exe" | od -An -tx1 -v | tr -s ' \n' ' ' |
  grep -o 'bd 04 ef fe 00 00 01 00 .\{47\}')
[ "$fixed" = "bd 04 ef fe 00 00 01 00 $numbers $numbers" ] ||
  fail "the fixed version numbers are \"$fixed\", expected those of $version"

manifest=$(wrestool -x --raw -t 24 "$exe")
has() { printf '%s\n' "$manifest" | grep -q -- "$1" || fail "the manifest lacks $2"; }
has '<requestedExecutionLevel level="asInvoker" uiAccess="false"/>' "the execution level asInvoker"
has '<longPathAware xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">true</longPathAware>' \
  "long-path awareness"
has "<assemblyIdentity type=\"win32\" name=\"pax2vok\" version=\"$version.0\"/>" "its identity"
for os in e2011457-1546-43c5-a5fe-008deee3d3f0 35138b9a-5d96-4fbd-8e2d-a2440225f93a \
  4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38 1f676c76-80e1-4239-95bb-83d0f6d0da78 \
  8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a; do
  has "<supportedOS Id=\"{$os}\"/>" "the supported system $os"
done
[ "$failed" -eq 0 ] || exit 1
echo "$(basename "$exe"): version $version, ProductName pax2vok, \"$copyright\"; manifest asInvoker," \
  "Vista to 11, longPathAware"
