#!/usr/bin/env bash
# CI: the WebAssembly build ("ci-wasm": pax2vok.wasm for wasm32-wasi with
# clang-14, wasi-libc and lld-14, warnings as errors), its model tests built
# for the target and the whole end-to-end suite against pax2vok.wasm, all
# under Node's WASI (cmake/wasi-run.mjs); then that the program asks its
# runtime for nothing but WASI's calls, which is all a page can give it.
# Without the toolchain or Node there is no test of this build, so a machine
# that cannot install them fails here; it never skips.
source "$(dirname "$0")/common.sh"

ci_install wasm
for tool in clang++-14 wasm-ld-14 node; do
  if ! command -v "$tool" >/dev/null; then
    echo "error: $tool is missing; the WebAssembly build cannot be tested" >&2
    exit 1
  fi
done
if ! node -e 'require("node:wasi")' 2>/dev/null; then
  echo "error: this Node ($(node --version)) has no node:wasi; the WebAssembly build cannot be tested" >&2
  exit 1
fi
node --version

# The end-to-end tests are the native test program of the dev build, which
# the Windows check uses too; built here under the lock if not built yet.
echo "-- the native end-to-end test program (build/dev)"
with_build_lock dev sh -c 'cmake --preset dev >/dev/null && cmake --build --preset dev --target e2e_tests >/dev/null'

echo "-- ci-wasm"
rm -rf build/ci-wasm
cmake --workflow --preset ci-wasm

echo "-- what pax2vok.wasm imports"
node -e '
  const bytes = require("node:fs").readFileSync(process.argv[1]);
  const imports = WebAssembly.Module.imports(new WebAssembly.Module(bytes));
  const foreign = imports.filter((i) => i.module !== "wasi_snapshot_preview1");
  console.log(imports.length + " imports: " + imports.map((i) => i.name).join(" "));
  if (foreign.length > 0) {
    console.error("error: imports beyond WASI: " + foreign.map((i) => i.module + "." + i.name).join(" "));
    process.exit(1);
  }' build/ci-wasm/pax2vok.wasm
echo "WebAssembly build checked"
