// A zip of vok files, made of Blob parts: each file stored as it is (no
// compression: a vok file is small beside its pax file, and this keeps the
// zip a matter of headers), its CRC-32 known from the run that wrote it. A
// file or an offset past 4 GiB, or more than 65535 files, gets the Zip64
// records, as the format has them for that.
"use strict";

const zipMax32 = 0xffffffff;

// `entries`: [{ name, blob, crc }] with names told apart already; `when` a
// Date, the time every entry carries. Gives a Blob.
function makeZip(entries, when) {
  const encoder = new TextEncoder();
  const time = (when.getHours() << 11) | (when.getMinutes() << 5) | (when.getSeconds() >> 1);
  const date = Math.max(0, when.getFullYear() - 1980) << 9 | ((when.getMonth() + 1) << 5) | when.getDate();
  const parts = [];
  const central = [];
  let offset = 0;
  for (const entry of entries) {
    const name = encoder.encode(entry.name);
    const size = entry.blob.size;
    const big = size >= zipMax32 || offset >= zipMax32;
    // The local header, then the file's bytes.
    const local = new DataView(new ArrayBuffer(30 + name.length + (big ? 20 : 0)));
    local.setUint32(0, 0x04034b50, true);
    local.setUint16(4, big ? 45 : 20, true);
    // Bit 11: the name is UTF-8.
    local.setUint16(6, 0x0800, true);
    local.setUint16(8, 0, true);
    local.setUint16(10, time, true);
    local.setUint16(12, date, true);
    local.setUint32(14, entry.crc, true);
    local.setUint32(18, big ? zipMax32 : size, true);
    local.setUint32(22, big ? zipMax32 : size, true);
    local.setUint16(26, name.length, true);
    local.setUint16(28, big ? 20 : 0, true);
    new Uint8Array(local.buffer, 30, name.length).set(name);
    if (big) {
      local.setUint16(30 + name.length, 0x0001, true);
      local.setUint16(32 + name.length, 16, true);
      local.setBigUint64(34 + name.length, BigInt(size), true);
      local.setBigUint64(42 + name.length, BigInt(size), true);
    }
    parts.push(local.buffer, entry.blob);
    // Its entry in the central directory.
    const header = new DataView(new ArrayBuffer(46 + name.length + (big ? 28 : 0)));
    header.setUint32(0, 0x02014b50, true);
    // Made on Unix (3): unzip takes the names then as the UTF-8 that bit 11
    // says they are, never as an old DOS code page; each file is rw-r--r--.
    header.setUint16(4, (3 << 8) | (big ? 45 : 20), true);
    header.setUint16(6, big ? 45 : 20, true);
    header.setUint16(8, 0x0800, true);
    header.setUint16(10, 0, true);
    header.setUint16(12, time, true);
    header.setUint16(14, date, true);
    header.setUint32(16, entry.crc, true);
    header.setUint32(20, big ? zipMax32 : size, true);
    header.setUint32(24, big ? zipMax32 : size, true);
    header.setUint16(28, name.length, true);
    header.setUint16(30, big ? 28 : 0, true);
    header.setUint32(38, 0o100644 << 16 >>> 0, true);
    header.setUint32(42, big ? zipMax32 : offset, true);
    new Uint8Array(header.buffer, 46, name.length).set(name);
    if (big) {
      header.setUint16(46 + name.length, 0x0001, true);
      header.setUint16(48 + name.length, 24, true);
      header.setBigUint64(50 + name.length, BigInt(size), true);
      header.setBigUint64(58 + name.length, BigInt(size), true);
      header.setBigUint64(66 + name.length, BigInt(offset), true);
    }
    central.push(header.buffer);
    offset += local.byteLength + size;
  }
  const centralStart = offset;
  const centralSize = central.reduce((n, header) => n + header.byteLength, 0);
  parts.push(...central);
  const big = entries.length > 0xffff || centralStart >= zipMax32 || centralSize >= zipMax32;
  if (big) {
    const record = new DataView(new ArrayBuffer(56 + 20));
    record.setUint32(0, 0x06064b50, true);
    record.setBigUint64(4, 44n, true);
    record.setUint16(12, 45, true);
    record.setUint16(14, 45, true);
    record.setBigUint64(24, BigInt(entries.length), true);
    record.setBigUint64(32, BigInt(entries.length), true);
    record.setBigUint64(40, BigInt(centralSize), true);
    record.setBigUint64(48, BigInt(centralStart), true);
    // The locator: where the record above starts.
    record.setUint32(56, 0x07064b50, true);
    record.setBigUint64(64, BigInt(centralStart + centralSize), true);
    record.setUint32(72, 1, true);
    parts.push(record.buffer);
  }
  const end = new DataView(new ArrayBuffer(22));
  end.setUint32(0, 0x06054b50, true);
  end.setUint16(8, Math.min(entries.length, 0xffff), true);
  end.setUint16(10, Math.min(entries.length, 0xffff), true);
  end.setUint32(12, Math.min(centralSize, zipMax32), true);
  end.setUint32(16, Math.min(centralStart, zipMax32), true);
  parts.push(end.buffer);
  return new Blob(parts, { type: "application/zip" });
}
