#!/usr/bin/env bash
# CI: the browser page (pax2vok-web.html) in headless Chromium, driven by
# puppeteer-core (web/test): opened from file://, it converts the test's
# fixtures and 300 random pax files, and every vok file it offers and every
# echo line it shows must be the native build's, byte for byte; bad tempos,
# an empty file, a folder and a file gone give the native messages; its
# screenshots must not be blank, and it must log no error and ask for
# nothing over the network. Before it, the page's zip writer alone makes a zip of more
# entries than the plain end record counts, which unzip and libarchive must
# read back. The screenshot after the conversion is kept as an artefact at
# build/browser/page-after-conversion.png (and page-dark.png, in dark mode).
source "$(dirname "$0")/common.sh"

ci_install browser
require_tools "the browser page cannot be tested" node npm chromium unzip clang++-14 wasm-ld-14

echo "-- the native build (pax2vok and the pax file generator)"
cmake -S . -B build/browser-native -DCMAKE_BUILD_TYPE=Release -DPAX2VOK_BUILD_TESTS=OFF >/dev/null
cmake --build build/browser-native -j 6 --target pax2vok_exe make_pax >/dev/null

echo "-- the page (the wasm build, without its tests)"
cmake --preset wasm -B build/browser-wasm -DPAX2VOK_BUILD_TESTS=OFF >/dev/null
cmake --build build/browser-wasm -j 6 --target pax2vok_web >/dev/null
ls -l build/browser-wasm/pax2vok-web.html

echo "-- puppeteer-core (web/test/package-lock.json)"
(cd web/test && npm ci --no-audit --no-fund --loglevel=error)

echo "-- the zip writer beyond the plain end record"
node web/test/zip-test.mjs build/browser-zip

echo "-- the page in $(chromium --version 2>/dev/null || echo chromium)"
node web/test/browser-test.mjs --page build/browser-wasm/pax2vok-web.html \
  --native build/browser-native/pax2vok --make-pax build/browser-native/bench/make_pax \
  --work build/browser
echo "artefact: the page after a conversion, build/browser/page-after-conversion.png"
