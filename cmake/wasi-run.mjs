// Runs a WASI program (pax2vok.wasm) under Node's built-in WASI as a native
// program of the same arguments runs: node wasi-run.mjs PROGRAM.wasm ARGS...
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
import { readFile } from 'node:fs/promises';
import process from 'node:process';

// Node warns on standard error that WASI is experimental, which would land
// among the program's own messages.
process.removeAllListeners('warning');
process.emitWarning = () => {};
const { WASI } = await import('node:wasi');

const [program, ...args] = process.argv.slice(2);
if (program === undefined) {
  process.stderr.write('usage: node wasi-run.mjs PROGRAM.wasm [ARGS...]\n');
  process.exit(2);
}

let module;
try {
  module = await WebAssembly.compile(await readFile(program));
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
