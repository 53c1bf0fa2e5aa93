#!/usr/bin/env bash
# CI: clang-tidy (checks in .clang-tidy) and cppcheck (options here, the
# suppressions in .cppcheck-suppressions.xml) over src/. Any finding fails.
source "$(dirname "$0")/common.sh"

ci_install lint

# The compile commands of the library, as the dev preset builds it.
build=build/ci-lint
cmake --preset ci-lint >/dev/null

echo "-- clang-tidy"
# Of src/platform/ the POSIX files alone have their compile commands here; the
# Windows one is compiled with warnings as errors by the windows check, the
# WASI one by the wasm check.
# Its count of the warnings it left out (in system headers) is dropped.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
clang-tidy -p "$build" --quiet src/*.cpp src/kernels/*.cpp src/kernels/*/*.cpp src/platform/posix.cpp src/platform/descriptors.cpp 2>"$log" || status=$?
grep -v -E '^[0-9]+ warnings generated\.$' "$log" >&2 || true
if [ "$status" != 0 ]; then
  echo "clang-tidy found something (status $status)" >&2
  exit 1
fi

echo "-- cppcheck"
cppcheck --std=c++20 --language=c++ --enable=warning,style,performance,portability \
  --inline-suppr --suppress-xml=.cppcheck-suppressions.xml --error-exitcode=1 \
  --quiet -I src src/*.cpp src/kernels/*.cpp src/kernels/*/*.cpp src/platform/*.cpp
echo "lint clean"
