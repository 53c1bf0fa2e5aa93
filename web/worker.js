// The worker: converts one pax file at a time with a fresh instance of the
// converter (a run is a process: nothing is kept from one to the next), and
// tells the page how far it has read and what came out.
//   page -> worker  { module }                       once: the compiled converter
//                   { id, file, tempo }              a conversion
//   worker -> page  { id, progress, size }           bytes of the pax file read
//                   { id, done: {...} }              the run's outcome
"use strict";

let converter = null;

self.onmessage = (event) => {
  const message = event.data;
  if (message.module) {
    converter = message.module;
    return;
  }
  const { id, file, tempo } = message;
  const run = makeWasiRun(converter, ["pax2vok", "/in.pax", tempo, "/out.vok"], file, (done, size) =>
    self.postMessage({ id, progress: done, size }),
  );
  let status;
  let trapped = false;
  try {
    status = run.start(new WebAssembly.Instance(converter, run.imports));
  } catch {
    // The converter stopped short (no memory left, for one): no vok file is
    // offered, and its message, if it wrote one, is what is shown.
    trapped = true;
    status = -1;
  }
  const vokMade = run.vokMade() && !trapped;
  self.postMessage({
    id,
    done: {
      status,
      trapped,
      message: run.message.text(),
      vok: vokMade ? run.vok.blob() : null,
      vokSize: run.vok.size,
      vokCrc: run.vok.crc,
      echoText: run.echo.text(),
      echoLines: run.echo.lines,
      echoBytes: run.echo.bytes,
      echoCrc: run.echo.crc,
    },
  });
};
