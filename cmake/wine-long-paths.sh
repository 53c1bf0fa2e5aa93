#!/bin/sh
# Converts examples/morning.pax under Wine where the full paths of the pax
# file and of the vok file are longer than 260 characters (MAX_PATH), named
# three ways: as a Unix path, as a Windows path on drive Z:, and relative to
# a working folder of less than 260 characters. Each vok file must hold the
# bytes of examples/morning.vok. (Wine takes such paths with no registry
# setting; Windows takes them from a program whose manifest declares it
# long-path aware, once long paths are enabled on the system.)
# Usage: wine-long-paths.sh EMULATOR EXE SOURCE_DIR WORK_DIR
set -u
. "$(dirname "$0")/example-checks.sh"
emulator=$(absolute "$1") exe=$(absolute "$2") source_dir=$(absolute "$3") work=$(absolute "$4")
rm -rf "$work" && mkdir -p "$work" || exit 1

# Folders of 40 characters each: four make the working folder of the
# relative case (Windows itself takes no working folder beyond 260
# characters), three more the folder of both files.
near=$work
for k in 1 2 3 4; do
  near="$near/a-folder-whose-name-is-forty-characters$k"
done
below=a-folder-whose-name-is-forty-characters5/a-folder-whose-name-is-forty-characters6
below=$below/a-folder-whose-name-is-forty-characters7
deep=$near/$below
mkdir -p "$deep" || exit 1
cp "$source_dir/examples/morning.pax" "$deep/morning.pax" || exit 1
length=$(printf 'Z:%s' "$deep/morning.pax" | wc -c)
if [ "$length" -le 260 ] || [ "$(printf 'Z:%s' "$near" | wc -c)" -ge 260 ]; then
  echo "error: the folders' paths are not of the lengths this test needs (the work folder is $work)" >&2
  exit 1
fi

failed=0
convert() {
  how=$1 pax=$2 vok=$3 vok_here=$4
  rm -f "$vok_here"
  "$emulator" "$exe" "$pax" 120 "$vok" >"$work/out" 2>"$work/err"
  status=$?
  if [ "$status" -ne 0 ] || [ -s "$work/err" ] || ! cmp -s "$source_dir/examples/morning.vok" "$vok_here"; then
    echo "error: $how ($length characters): status $status, standard error: $(cat "$work/err")" >&2
    return 1
  fi
}
convert "a Unix path" "$deep/morning.pax" "$deep/unix.vok" "$deep/unix.vok" || failed=1
windows_deep="Z:$(printf '%s' "$deep" | tr / '\\')"
convert "a path on drive Z:" "$windows_deep\\morning.pax" "$windows_deep\\drive.vok" "$deep/drive.vok" ||
  failed=1
(cd "$near" && convert "a relative path" "$below/morning.pax" "$below/relative.vok" "$deep/relative.vok") ||
  failed=1
[ "$failed" -eq 0 ] && echo "paths of $length characters convert: as Unix paths, on drive Z:, relative"
exit "$failed"
