// The page's zip writer (web/zip.js) on its own, where the browser test's
// zips never go: more entries than the 65535 of the plain end record, which
// takes the Zip64 end records. Two readers must list every entry and find
// its bytes and CRC-32 right: unzip and libarchive (cmake -E tar).
//
//   node zip-test.mjs WORK-DIR
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import vm from "node:vm";

const here = path.dirname(new URL(import.meta.url).pathname);
const work = path.resolve(process.argv[2] ?? "zip-test");
fs.rmSync(work, { recursive: true, force: true });
fs.mkdirSync(work, { recursive: true });

// The scripts as the page has them: plain scripts in one global scope.
const page = vm.createContext({ Blob, TextEncoder, DataView, ArrayBuffer, Uint8Array, Uint32Array, BigInt, Math });
for (const name of ["crc32.js", "zip.js"]) {
  vm.runInContext(fs.readFileSync(path.join(here, "..", name), "utf8"), page, { filename: name });
}

let failures = 0;
const fail = (what) => {
  failures++;
  console.error(`FAIL: ${what}`);
};

const count = 70000;
const entries = [];
for (let k = 0; k < count; k++) {
  const bytes = new TextEncoder().encode(`${k}\r\n${"12345678".repeat(k % 3)}\r\n\r\n`);
  entries.push({ name: `tune ${k}.vok`, blob: new Blob([bytes]), crc: page.crc32Update(0, bytes) });
}
const zip = page.makeZip(entries, new Date(2026, 5, 1, 12, 30, 10));
const file = path.join(work, "many.zip");
fs.writeFileSync(file, Buffer.from(await zip.arrayBuffer()));

const tested = spawnSync("unzip", ["-tq", file], { maxBuffer: 1 << 26 });
if (tested.status !== 0) {
  fail(`unzip -t: ${tested.status} ${tested.stdout.toString().slice(0, 400)}`);
}
const unpacked = path.join(work, "unpacked");
fs.mkdirSync(unpacked);
const untar = spawnSync("cmake", ["-E", "tar", "xf", file], { cwd: unpacked, maxBuffer: 1 << 26 });
if (untar.status !== 0) {
  fail(`libarchive: ${untar.status} ${untar.stderr.toString().slice(0, 400)}`);
} else {
  const names = fs.readdirSync(unpacked);
  if (names.length !== count) {
    fail(`libarchive unpacked ${names.length} entries of ${count}`);
  }
  for (const k of [0, 1, 65535, 65536, count - 1]) {
    const bytes = fs.readFileSync(path.join(unpacked, `tune ${k}.vok`), "latin1");
    if (bytes !== `${k}\r\n${"12345678".repeat(k % 3)}\r\n\r\n`) {
      fail(`tune ${k}.vok unpacked as ${JSON.stringify(bytes)}`);
    }
  }
}
if (failures > 0) {
  process.exit(1);
}
console.log(`a zip of ${count} entries (Zip64 end records) reads back whole with unzip and libarchive`);
