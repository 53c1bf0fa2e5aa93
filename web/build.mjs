// Makes the one self-contained page: page.html with the style, the scripts
// and the converter put in its place holders, the worker's scripts as a
// string (the page starts its workers from it) and the converter as base64.
// The page depends on nothing but its inputs, byte for byte.
//
//   node build.mjs --wasm pax2vok.wasm --version 1.0.0 --out pax2vok-web.html
import { readFileSync, renameSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const options = {};
const argv = process.argv.slice(2);
for (let k = 0; k < argv.length; k += 2) {
  if (!["--wasm", "--out", "--version"].includes(argv[k]) || argv[k + 1] === undefined) {
    console.error("usage: node build.mjs --wasm FILE --version VERSION --out FILE");
    process.exit(2);
  }
  options[argv[k].slice(2)] = argv[k + 1];
}
if (!options.wasm || !options.out || !options.version) {
  console.error("usage: node build.mjs --wasm FILE --version VERSION --out FILE");
  process.exit(2);
}

const source = (name) => readFileSync(join(here, name), "utf8");
// Text inside a <script> or <style> element must not close it early.
const inElement = (text, tag) => {
  if (text.toLowerCase().includes(`</${tag}`)) {
    throw new Error(`the inlined text holds </${tag}`);
  }
  return text;
};
const converter = readFileSync(options.wasm);
if (converter.subarray(0, 4).toString("latin1") !== "\0asm") {
  console.error(`error: ${options.wasm} is not a WebAssembly module`);
  process.exit(1);
}
const worker = ["crc32.js", "wasi.js", "worker.js"].map(source).join("\n");
const script = ["crc32.js", "zip.js", "page.js"].map(source).join("\n");
const places = {
  "@VERSION@": options.version,
  "@STYLE@": inElement(source("page.css"), "style"),
  "@CONVERTER@": converter.toString("base64"),
  "@WORKER@": JSON.stringify(worker).replace(/<\//g, "<\\/"),
  "@SCRIPT@": inElement(script, "script"),
};
const page = source("page.html").replace(/@[A-Z]+@/g, (place) => {
  if (!(place in places)) {
    throw new Error(`page.html: no text for ${place}`);
  }
  return places[place];
});
writeFileSync(`${options.out}.part`, page);
renameSync(`${options.out}.part`, options.out);
