// Runs a WASI program (pax2vok.wasm) under Node's built-in WASI as a native
// program of the same arguments runs:
//
//   node wasi-run.mjs [--max-memory=BYTES] PROGRAM.wasm ARGS...
//
// - Files: the host's root is the program's root ("/" preopened as "/"), and
//   its working folder is this process's, told in PWD (which the program's
//   platform layer takes as its own), so that relative and absolute names
//   reach the files they reach natively.
// - Standard input, output and error are this process's descriptors 0, 1
//   and 2, used as they are.
// - The environment is handed on (PAX2VOK_WAYS among others).
// - The exit status is the program's; a trap (the program's abort) is told
//   on standard error and ends this process with SIGABRT, as a native abort
//   ends.
// - --max-memory gives the program at most that much memory, in whole pages
//   of 64 KiB, as a limit of its address space gives a native one: the
//   module's own memory is declared with that maximum, so that asking for
//   more fails as the C library's allocation (a module that starts with more
//   does not start: status 127).
import { readFile } from 'node:fs/promises';
import process from 'node:process';

// Node warns on standard error that WASI is experimental, which would land
// among the program's own messages.
process.removeAllListeners('warning');
process.emitWarning = () => {};
const { WASI } = await import('node:wasi');

let words = process.argv.slice(2);
let maxMemory;
if (words.length > 0 && words[0].startsWith('--max-memory=')) {
  maxMemory = Number(words[0].slice('--max-memory='.length));
  words = words.slice(1);
}
const [program, ...args] = words;
if (program === undefined || (maxMemory !== undefined && !(maxMemory >= 0))) {
  process.stderr.write('usage: node wasi-run.mjs [--max-memory=BYTES] PROGRAM.wasm [ARGS...]\n');
  process.exit(2);
}

// An unsigned LEB128 number at bytes[at]: its value and its length.
function readNumber(bytes, at) {
  let value = 0;
  let length = 0;
  let byte;
  do {
    byte = bytes[at + length];
    value += (byte & 0x7f) * 2 ** (7 * length);
    length += 1;
  } while (byte & 0x80);
  return [value, length];
}

function number(value) {
  const out = [];
  do {
    let byte = value % 128;
    value = Math.floor(value / 128);
    if (value > 0) {
      byte |= 0x80;
    }
    out.push(byte);
  } while (value > 0);
  return out;
}

// The module with its one memory (the memory section, id 5) declared with
// at most the given pages.
function withMemoryMaximum(bytes, pages) {
  for (let at = 8; at < bytes.length;) {
    const [size, sizeLength] = readNumber(bytes, at + 1);
    const start = at + 1 + sizeLength;
    if (bytes[at] === 5) {
      const [count, countLength] = readNumber(bytes, start);
      const flags = bytes[start + countLength];
      const [initial] = readNumber(bytes, start + countLength + 1);
      if (count !== 1 || (flags & ~1) !== 0) {
        throw new Error('the module has no single memory of 32-bit addresses to limit');
      }
      const section = [1, 1, ...number(initial), ...number(pages)];
      return Buffer.concat([
        bytes.subarray(0, at),
        Buffer.from([5, ...number(section.length), ...section]),
        bytes.subarray(start + size),
      ]);
    }
    at = start + size;
  }
  throw new Error('the module has no memory of its own to limit');
}

let module;
try {
  let bytes = await readFile(program);
  if (maxMemory !== undefined) {
    bytes = withMemoryMaximum(bytes, Math.floor(maxMemory / 65536));
  }
  module = await WebAssembly.compile(bytes);
} catch (error) {
  process.stderr.write(`wasi-run: cannot load ${program}: ${error.message}\n`);
  process.exit(127);
}

const wasi = new WASI({
  version: 'preview1',
  args: [program, ...args],
  env: { ...process.env, PWD: process.cwd() },
  preopens: { '/': '/' },
  returnOnExit: true,
});

let status;
try {
  const instance = await WebAssembly.instantiate(module, wasi.getImportObject());
  status = wasi.start(instance);
} catch (error) {
  process.stderr.write(`wasi-run: ${program}: ${error.message}\n`);
  process.kill(process.pid, 'SIGABRT');
}
process.exitCode = status;
