// The system under the converter in the browser: the WASI calls pax2vok.wasm
// imports, answered in the worker. The converter sees its three arguments, a
// folder "/" (preopened as descriptor 3) that holds two files, and its three
// standard streams:
//   /in.pax   the pax file, the `File` the user picked, read in slices as the
//             converter asks (never whole), synchronously (FileReaderSync);
//   /out.vok  the vok file, made when the converter creates it, its bytes
//             gathered in chunks that go into Blob parts as they fill, so
//             that memory holds one chunk and the browser the rest;
//   stdin     empty; stdout the echo lines, of which the first few thousand
//             are kept and all are counted; stderr the converter's message.
// Nothing else exists: any other name is missing, any other call is not
// supported. Every failure of the browser (a file that cannot be read, a Blob
// that cannot be made) is handed to the converter as the errno of a failed
// call, so what the user sees is the converter's own message for it.
"use strict";

const wasiErrno = {
  success: 0,
  acces: 2,
  badf: 8,
  exist: 20,
  inval: 28,
  io: 29,
  isdir: 31,
  nospc: 51,
  noent: 44,
  nosys: 52,
  notdir: 54,
  spipe: 70,
};
const wasiFiletype = { directory: 3, regular: 4, socketStream: 6 };
const wasiOpen = { creat: 1, directory: 2, excl: 4, trunc: 8 };
const wasiAllRights = 0x1fffffffn;

// Thrown by proc_exit to end the run with its status.
class WasiExit {
  constructor(code) {
    this.code = code;
  }
}

// How the run's output is kept. The vok file: chunks of this size, each made
// a Blob part when full. The pax file: slices of at least this size, read
// ahead of the converter's reads.
const vokChunkBytes = 8 << 20;
const paxSliceBytes = 8 << 20;
// Echo lines kept for the page, and the bytes of the message kept.
const echoLinesKept = 5000;
const messageBytesKept = 4096;

// The pax file: reads at any position of the File, served from a slice
// read ahead. `failed` is set by the first read the browser refuses.
class PaxSource {
  constructor(file, onProgress) {
    this.file = file;
    this.size = file.size;
    this.reader = new FileReaderSync();
    this.sliceStart = 0;
    this.slice = new Uint8Array(0);
    this.onProgress = onProgress;
    this.reported = 0;
  }
  // Reads a slice at `start`; false when the browser cannot.
  fill(start) {
    try {
      const end = Math.min(this.size, start + paxSliceBytes);
      this.slice = new Uint8Array(this.reader.readAsArrayBuffer(this.file.slice(start, end)));
      this.sliceStart = start;
      return true;
    } catch {
      return false;
    }
  }
  // True when the file can be read at all (tried on its first byte).
  readable() {
    return this.size === 0 || this.fill(0);
  }
  // Copies up to `into.length` bytes from `position`: the count, or -1.
  read(position, into) {
    if (position >= this.size || into.length === 0) {
      return 0;
    }
    const inSlice = position - this.sliceStart;
    if (inSlice < 0 || inSlice >= this.slice.length) {
      if (!this.fill(position)) {
        return -1;
      }
    }
    const from = position - this.sliceStart;
    const count = Math.min(into.length, this.slice.length - from);
    into.set(this.slice.subarray(from, from + count));
    const done = position + count;
    if (this.onProgress && (done - this.reported >= paxSliceBytes || done === this.size)) {
      this.reported = done;
      this.onProgress(done, this.size);
    }
    return count;
  }
}

// The vok file: bytes appended in chunks that become Blob parts, with the
// CRC-32 of all of them (for the zip) kept as they pass.
class VokSink {
  constructor() {
    this.reset();
  }
  reset() {
    this.parts = [];
    this.chunk = new Uint8Array(vokChunkBytes);
    this.filled = 0;
    this.size = 0;
    this.crc = 0;
  }
  // Appends all of `bytes`; false when the browser has no room for them.
  write(bytes) {
    try {
      let at = 0;
      while (at < bytes.length) {
        const count = Math.min(bytes.length - at, this.chunk.length - this.filled);
        this.chunk.set(bytes.subarray(at, at + count), this.filled);
        this.filled += count;
        at += count;
        if (this.filled === this.chunk.length) {
          this.flush();
        }
      }
    } catch {
      return false;
    }
    this.crc = crc32Update(this.crc, bytes);
    this.size += bytes.length;
    return true;
  }
  flush() {
    if (this.filled > 0) {
      // The Blob takes a copy, so the chunk is filled again.
      this.parts.push(new Blob([this.chunk.subarray(0, this.filled)]));
      this.filled = 0;
    }
  }
  blob() {
    this.flush();
    return new Blob(this.parts, { type: "application/octet-stream" });
  }
}

// Standard output: the echo lines, counted, their bytes counted and summed
// (CRC-32), the first `echoLinesKept` of them kept as bytes.
class EchoSink {
  constructor() {
    this.lines = 0;
    this.bytes = 0;
    this.crc = 0;
    this.kept = [];
    this.keptLines = 0;
  }
  write(bytes) {
    this.bytes += bytes.length;
    this.crc = crc32Update(this.crc, bytes);
    let from = 0;
    for (let end = bytes.indexOf(10); end >= 0; end = bytes.indexOf(10, end + 1)) {
      this.lines++;
      if (this.keptLines < echoLinesKept) {
        this.keptLines++;
        if (this.keptLines === echoLinesKept) {
          this.kept.push(bytes.slice(from, end + 1));
          from = bytes.length;
        }
      }
    }
    if (this.keptLines < echoLinesKept && from < bytes.length) {
      this.kept.push(bytes.slice(from));
    }
    return true;
  }
  // The lines kept, as text (they are ASCII), without their line ends.
  text() {
    const all = new Uint8Array(this.kept.reduce((n, part) => n + part.length, 0));
    let at = 0;
    for (const part of this.kept) {
      all.set(part, at);
      at += part.length;
    }
    return new TextDecoder("latin1").decode(all);
  }
}

// Standard error: the first bytes of the converter's message.
class MessageSink {
  constructor() {
    this.bytes = new Uint8Array(messageBytesKept);
    this.length = 0;
  }
  write(bytes) {
    const count = Math.min(bytes.length, this.bytes.length - this.length);
    this.bytes.set(bytes.subarray(0, count), this.length);
    this.length += count;
    return true;
  }
  text() {
    return new TextDecoder().decode(this.bytes.subarray(0, this.length));
  }
}

// One run of the converter: `args` as on a command line (the program's name
// first), `paxFile` a File or Blob, `onProgress(done, size)` told as the pax
// file is read. `imports` goes to WebAssembly.instantiate; `start(instance)`
// runs it and gives the exit status.
function makeWasiRun(module, args, paxFile, onProgress) {
  const pax = new PaxSource(paxFile, onProgress);
  const vok = new VokSink();
  const echo = new EchoSink();
  const message = new MessageSink();
  let vokMade = false;
  const paxName = "in.pax";
  const vokName = "out.vok";
  const folder = { kind: "folder", name: "/" };

  // Open descriptors: what each stands for and, for the two files, where it
  // reads or writes.
  const fds = new Map([
    [0, { kind: "stdin" }],
    [1, { kind: "stream", sink: echo }],
    [2, { kind: "stream", sink: message }],
    [3, folder],
  ]);
  let nextFd = 4;

  let memory = null;
  const view = () => new DataView(memory.buffer);
  const bytesAt = (pointer, length) => new Uint8Array(memory.buffer, pointer, length);
  const encoder = new TextEncoder();
  const argBytes = args.map((a) => encoder.encode(a + "\0"));

  const identity = { in: 1n, out: 2n, stdin: 3n, stdout: 4n, stderr: 5n, folder: 6n };
  function statOf(fd) {
    return statOfKind(fds.get(fd).kind, fd);
  }
  function statOfKind(kind, fd) {
    switch (kind) {
      case "pax":
        return { type: wasiFiletype.regular, ino: identity.in, size: BigInt(pax.size) };
      case "vok":
        return { type: wasiFiletype.regular, ino: identity.out, size: BigInt(vok.size) };
      case "folder":
        return { type: wasiFiletype.directory, ino: identity.folder, size: 0n };
      case "stdin":
        return { type: wasiFiletype.socketStream, ino: identity.stdin, size: 0n };
      default:
        return {
          type: wasiFiletype.socketStream,
          ino: fd === 1 ? identity.stdout : identity.stderr,
          size: 0n,
        };
    }
  }
  // A filestat: device, inode, type, links, size, and three times (none).
  function putStat(pointer, stat) {
    const v = view();
    bytesAt(pointer, 64).fill(0);
    v.setBigUint64(pointer, 1n, true);
    v.setBigUint64(pointer + 8, stat.ino, true);
    v.setUint8(pointer + 16, stat.type);
    v.setBigUint64(pointer + 24, 1n, true);
    v.setBigUint64(pointer + 32, stat.size, true);
  }
  function nameOf(pointer, length) {
    let name = new TextDecoder().decode(bytesAt(pointer, length));
    while (name.startsWith("./") || name.startsWith("/")) {
      name = name.startsWith("/") ? name.slice(1) : name.slice(2);
    }
    return name;
  }
  // The iovecs at `pointer` as views of the memory.
  function buffersOf(pointer, count) {
    const v = view();
    const buffers = [];
    for (let k = 0; k < count; k++) {
      const at = v.getUint32(pointer + 8 * k, true);
      const length = v.getUint32(pointer + 8 * k + 4, true);
      buffers.push(bytesAt(at, length));
    }
    return buffers;
  }

  const calls = {
    args_sizes_get(countPointer, sizePointer) {
      const v = view();
      v.setUint32(countPointer, argBytes.length, true);
      v.setUint32(
        sizePointer,
        argBytes.reduce((n, a) => n + a.length, 0),
        true,
      );
      return wasiErrno.success;
    },
    args_get(pointers, buffer) {
      const v = view();
      let at = buffer;
      argBytes.forEach((a, k) => {
        v.setUint32(pointers + 4 * k, at, true);
        bytesAt(at, a.length).set(a);
        at += a.length;
      });
      return wasiErrno.success;
    },
    environ_sizes_get(countPointer, sizePointer) {
      const v = view();
      v.setUint32(countPointer, 0, true);
      v.setUint32(sizePointer, 0, true);
      return wasiErrno.success;
    },
    environ_get() {
      return wasiErrno.success;
    },
    fd_prestat_get(fd, pointer) {
      if (fd !== 3) {
        return wasiErrno.badf;
      }
      const v = view();
      v.setUint8(pointer, 0);
      v.setUint32(pointer + 4, encoder.encode(folder.name).length, true);
      return wasiErrno.success;
    },
    fd_prestat_dir_name(fd, pointer, length) {
      if (fd !== 3) {
        return wasiErrno.badf;
      }
      bytesAt(pointer, length).set(encoder.encode(folder.name).subarray(0, length));
      return wasiErrno.success;
    },
    fd_fdstat_get(fd, pointer) {
      if (!fds.has(fd)) {
        return wasiErrno.badf;
      }
      const v = view();
      v.setUint8(pointer, statOf(fd).type);
      v.setUint16(pointer + 2, 0, true);
      v.setBigUint64(pointer + 8, wasiAllRights, true);
      v.setBigUint64(pointer + 16, wasiAllRights, true);
      return wasiErrno.success;
    },
    fd_fdstat_set_flags(fd) {
      return fds.has(fd) ? wasiErrno.success : wasiErrno.badf;
    },
    fd_filestat_get(fd, pointer) {
      if (!fds.has(fd)) {
        return wasiErrno.badf;
      }
      putStat(pointer, statOf(fd));
      return wasiErrno.success;
    },
    fd_filestat_set_size(fd, size) {
      const open = fds.get(fd);
      if (!open) {
        return wasiErrno.badf;
      }
      if (open.kind !== "vok") {
        return wasiErrno.inval;
      }
      // The vok file is only ever emptied.
      if (size !== 0n) {
        return wasiErrno.nosys;
      }
      vok.reset();
      return wasiErrno.success;
    },
    path_open(dirFd, dirFlags, pathPointer, pathLength, openFlags, rights, inherited, fdFlags, fdPointer) {
      if (dirFd !== 3) {
        return wasiErrno.badf;
      }
      const name = nameOf(pathPointer, pathLength);
      let kind;
      if (name === paxName) {
        // A File the browser no longer lets us read (deleted, moved, a
        // folder dropped) cannot be opened.
        if (!pax.readable()) {
          return wasiErrno.noent;
        }
        kind = "pax";
      } else if (name === vokName) {
        if (!vokMade && !(openFlags & wasiOpen.creat)) {
          return wasiErrno.noent;
        }
        if (vokMade && openFlags & wasiOpen.excl) {
          return wasiErrno.exist;
        }
        vokMade = true;
        if (openFlags & wasiOpen.trunc) {
          vok.reset();
        }
        kind = "vok";
      } else if (name === "" || name === ".") {
        kind = "folder";
      } else {
        return wasiErrno.noent;
      }
      if (openFlags & wasiOpen.directory && kind !== "folder") {
        return wasiErrno.notdir;
      }
      const fd = nextFd++;
      fds.set(fd, kind === "folder" ? folder : { kind, position: 0 });
      view().setUint32(fdPointer, fd, true);
      return wasiErrno.success;
    },
    path_filestat_get(dirFd, flags, pathPointer, pathLength, pointer) {
      if (dirFd !== 3) {
        return wasiErrno.badf;
      }
      const name = nameOf(pathPointer, pathLength);
      const kind =
        name === paxName
          ? "pax"
          : name === vokName && vokMade
            ? "vok"
            : name === "" || name === "."
              ? "folder"
              : null;
      if (!kind) {
        return wasiErrno.noent;
      }
      putStat(pointer, statOfKind(kind, -1));
      return wasiErrno.success;
    },
    fd_read(fd, iovs, count, readPointer) {
      const open = fds.get(fd);
      if (!open) {
        return wasiErrno.badf;
      }
      let total = 0;
      if (open.kind === "pax") {
        for (const buffer of buffersOf(iovs, count)) {
          const got = pax.read(open.position, buffer);
          if (got < 0) {
            return wasiErrno.io;
          }
          open.position += got;
          total += got;
          if (got < buffer.length) {
            break;
          }
        }
      } else if (open.kind === "folder") {
        return wasiErrno.isdir;
      } else if (open.kind !== "stdin") {
        return wasiErrno.badf;
      }
      view().setUint32(readPointer, total, true);
      return wasiErrno.success;
    },
    fd_write(fd, iovs, count, writtenPointer) {
      const open = fds.get(fd);
      if (!open) {
        return wasiErrno.badf;
      }
      let total = 0;
      for (const buffer of buffersOf(iovs, count)) {
        if (open.kind === "vok") {
          if (!vok.write(buffer)) {
            return wasiErrno.nospc;
          }
        } else if (open.kind === "stream") {
          open.sink.write(buffer);
        } else {
          return wasiErrno.badf;
        }
        total += buffer.length;
      }
      view().setUint32(writtenPointer, total, true);
      return wasiErrno.success;
    },
    fd_seek(fd, offset, whence, pointer) {
      const open = fds.get(fd);
      if (!open) {
        return wasiErrno.badf;
      }
      if (open.kind !== "pax" && open.kind !== "vok") {
        return wasiErrno.spipe;
      }
      const size = open.kind === "pax" ? pax.size : vok.size;
      const base = [0, open.position, size][whence];
      if (base === undefined) {
        return wasiErrno.inval;
      }
      const target = BigInt(base) + offset;
      // The vok file is written from its start to its end, never elsewhere.
      if (target < 0n || (open.kind === "vok" && target !== BigInt(vok.size))) {
        return wasiErrno.inval;
      }
      open.position = Number(target);
      view().setBigUint64(pointer, target, true);
      return wasiErrno.success;
    },
    fd_tell(fd, pointer) {
      return calls.fd_seek(fd, 0n, 1, pointer);
    },
    fd_close(fd) {
      if (!fds.has(fd)) {
        return wasiErrno.badf;
      }
      fds.delete(fd);
      return wasiErrno.success;
    },
    fd_sync(fd) {
      return fds.has(fd) ? wasiErrno.success : wasiErrno.badf;
    },
    fd_datasync(fd) {
      return fds.has(fd) ? wasiErrno.success : wasiErrno.badf;
    },
    fd_advise(fd) {
      return fds.has(fd) ? wasiErrno.success : wasiErrno.badf;
    },
    clock_time_get(id, precision, pointer) {
      view().setBigUint64(pointer, BigInt(Date.now()) * 1000000n, true);
      return wasiErrno.success;
    },
    clock_res_get(id, pointer) {
      view().setBigUint64(pointer, 1000000n, true);
      return wasiErrno.success;
    },
    random_get(pointer, length) {
      for (let at = 0; at < length; at += 65536) {
        crypto.getRandomValues(bytesAt(pointer + at, Math.min(65536, length - at)));
      }
      return wasiErrno.success;
    },
    sched_yield() {
      return wasiErrno.success;
    },
    proc_exit(code) {
      throw new WasiExit(code);
    },
  };

  // Every call the module imports: those above, and for any other one a
  // call that is not supported.
  const wasiImports = {};
  for (const entry of WebAssembly.Module.imports(module)) {
    if (entry.kind !== "function") {
      continue;
    }
    const known = entry.module.startsWith("wasi") ? calls[entry.name] : undefined;
    (wasiImports[entry.module] ??= {})[entry.name] = known ?? (() => wasiErrno.nosys);
  }

  return {
    imports: wasiImports,
    // Runs the converter: its exit status. A trap is thrown on.
    start(instance) {
      memory = instance.exports.memory;
      try {
        instance.exports._start();
        return 0;
      } catch (error) {
        if (error instanceof WasiExit) {
          return error.code;
        }
        throw error;
      }
    },
    vokMade: () => vokMade,
    vok,
    echo,
    message,
  };
}
