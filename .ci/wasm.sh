#!/usr/bin/env bash
# CI: the WebAssembly build ("ci-wasm": pax2vok.wasm for wasm32-wasi with
# clang-14, wasi-libc and lld-14, warnings as errors), its unit and model
# tests built for the target and the whole end-to-end suite against
# pax2vok.wasm, all under Node's WASI (cmake/wasi-run.mjs); then that the
# program asks its runtime for nothing but WASI's calls, which is all a page
# can give it.
# Without the toolchain or Node there is no test of this build, so a machine
# that cannot install them fails here; it never skips.
source "$(dirname "$0")/common.sh"

ci_install wasm
require_tools "the WebAssembly build cannot be tested" clang++-14 wasm-ld-14 node
if ! node -e 'require("node:wasi")' 2>/dev/null; then
  echo "error: this Node ($(node --version)) has no node:wasi; the WebAssembly build cannot be tested" >&2
  exit 1
fi
node --version

# The end-to-end tests are the native test program of the dev build, which
# the Windows check takes too; built here, under the folder's lock, if not.
echo "-- the native end-to-end test program (build/dev)"
with_build_lock dev cmake --preset dev >/dev/null
with_build_lock dev cmake --build --preset dev --target e2e_tests >/dev/null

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
