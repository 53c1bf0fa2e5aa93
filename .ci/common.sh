# shellcheck shell=bash
# Sourced by every CI script (.ci/run and .ci/<step>.sh): the strict shell,
# the top of the checkout as the working folder, and the one list of the
# packages each check needs, installed by ci_install.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
export DEBIAN_FRONTEND=noninteractive

# The packages of each check, the one list: .ci/run installs those of all
# its checks at once, a check run by itself its own. Every check that runs
# the test suite needs what the suite needs (mkfs.ext4, mkfs.xfs, mkfs.btrfs
# and the btrfs tool for its quota, for the tests on small real file
# systems).
ci_packages() {
  local step suite="cmake g++ libgtest-dev e2fsprogs xfsprogs btrfs-progs"
  for step in "$@"; do
    case $step in
      suite | sanitizers | paths | large | mutants) echo "$suite" ;;
      quickstart) echo "$suite" git clang dpkg-dev man-db ;;
      lint) echo cmake g++ clang-tidy cppcheck ;;
      fuzz) echo cmake clang libclang-rt-14-dev ;;
      bench-smoke) echo cmake g++ libbenchmark-dev time ;;
      package) echo cmake g++ dpkg-dev mandoc lintian ;;
      reproducible)
        echo git cmake g++ dpkg-dev mandoc zip g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix \
          clang-14 lld-14 wasi-libc libc++-14-dev-wasm32 libc++abi-14-dev-wasm32 libclang-rt-14-dev-wasm32 \
          nodejs
        ;;
      windows)
        echo "$suite" g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix \
          wine wine64 wine32:i386 strace mandoc icoutils
        ;;
      release) echo "$suite" clang ;;
      cross) echo "$suite" qemu-user g++-aarch64-linux-gnu g++-s390x-linux-gnu ;;
      qemu-cpu) echo "$suite" qemu-user ;;
      wasm)
        echo "$suite" clang-14 lld-14 wasi-libc libc++-14-dev-wasm32 libc++abi-14-dev-wasm32 \
          libclang-rt-14-dev-wasm32 nodejs
        ;;
      # npm comes with the machine's Node.
      browser)
        echo cmake g++ chromium unzip clang-14 lld-14 wasi-libc libc++-14-dev-wasm32 \
          libc++abi-14-dev-wasm32 libclang-rt-14-dev-wasm32 nodejs
        ;;
      *) ;;
    esac
  done
}

# Installs the packages of the checks named, as root (elsewhere the machine
# must have them). Nothing when .ci/run has installed them already.
ci_install() {
  [ "$(id -u)" = 0 ] || return 0
  [ "${PAX2VOK_CI_INSTALLED:-}" = 1 ] && return 0
  local packages
  packages=$(ci_packages "$@" | tr ' ' '\n' | sort -u | tr '\n' ' ')
  [ -n "$packages" ] || return 0
  case " $packages" in
    *:i386*)
      if ! dpkg --print-foreign-architectures | grep -qx i386; then
        dpkg --add-architecture i386
        apt-get update -qq
      fi
      ;;
  esac
  # shellcheck disable=SC2086 # one word a package
  apt-get install -y -qq --no-install-recommends $packages >/dev/null
}

# Fails the check, naming the first tool it lacks, unless every tool named
# is on the path: require_tools "what cannot be done without them" TOOL...
require_tools() {
  local purpose=$1 tool
  shift
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null; then
      echo "error: $tool is missing; $purpose" >&2
      exit 1
    fi
  done
}

# Runs a command holding the lock of a build folder that two checks share,
# so that one configures and builds it while the other waits, then finds it
# built.
with_build_lock() {
  local folder=$1
  shift
  mkdir -p build
  flock "build/.$folder.lock" "$@"
}
