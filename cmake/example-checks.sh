# shellcheck shell=sh
# Sourced by the scripts that run a built pax2vok and check the bytes it
# writes (cmake/wine-*.sh, .ci/package.sh, .ci/quickstart.sh): a path made
# absolute, a fresh folder with the example in it and the echo lines that
# converting it gives, and a comparison that shows both sides in hex where
# they differ. POSIX sh, since the Wine scripts run under sh.

# The path, made absolute against the working folder.
absolute() { case $1 in /*) echo "$1" ;; *) echo "$PWD/$1" ;; esac; }

# Writes into the file named the echo lines that converting
# examples/morning.pax gives on standard output.
morning_echo() {
  printf '#001:1000:9\r\n#002:12345678:13\r\n#003:a1b2:9\r\n#004:12:7\r\n#005:abcdefg:12\r\n#007:90a0b0c0:13\r\n' \
    >"$1"
}

# Makes the folder WORK anew with a copy of SOURCE_DIR/examples/morning.pax
# and expected.out, the echo lines of its conversion, and goes into it; ends
# the script where that fails.
enter_example_folder() {
  rm -rf "$2" && mkdir -p "$2" || exit 1
  cp "$1/examples/morning.pax" "$2/morning.pax" || exit 1
  cd "$2" || exit 1
  morning_echo expected.out
}

# Compares the file EXPECTED with ACTUAL. Where they differ it says so,
# naming WHAT, shows both in hex on standard error and sets failed to 1;
# its own status is 0 either way, so that every comparison of a script is
# made and shown.
check_bytes() {
  if ! cmp -s "$1" "$2"; then
    echo "error: $3 differs from what it must be" >&2
    echo "expected ($1):" >&2 && od -A d -t x1z "$1" >&2
    echo "actual ($2):" >&2 && od -A d -t x1z "$2" >&2
    failed=1
  fi
}
