// CRC-32 (the polynomial of zip and PNG), a byte at a time from a table.
// The worker runs it over the vok bytes as they are written, the page over
// the zip's headers; the test compares it with the native echo's.
"use strict";

const crc32Table = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) {
      c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    }
    table[n] = c >>> 0;
  }
  return table;
})();

// The CRC of `bytes` (a Uint8Array) continued from `crc`, the CRC of what came
// before (0 for none).
function crc32Update(crc, bytes) {
  let c = ~crc >>> 0;
  for (let i = 0; i < bytes.length; i++) {
    c = crc32Table[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
  }
  return ~c >>> 0;
}
