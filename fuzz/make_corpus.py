#!/usr/bin/env python3
"""Writes the seed inputs of the fuzzer into fuzz/corpus/.

Each seed is the fuzzer's header (flags, tempo, read lengths; see
conversion_fuzzer.cpp) and then a pax file of our own making. Run it again
after changing a seed; the files it writes are committed.
"""
import os

DEVICE, REPEAT, FAIL_AFTER, SMALL_BUFFERS, SHORT_WRITES, FLUSH_LINES = 1, 2, 4, 8, 16, 32
EMPTY_READ, FAILING_READ = 0, 255
SIZED = 0x10
# The output capacities by their place in the fuzzer's list.
(OWN, TEST_LEAST, BELOW_ROW_ROOM, ROW_ROOM, BELOW_ECHO_ROOM, ECHO_ROOM, BELOW_LEAST, LEAST,
 LARGEST) = range(9)


def seed(flags, tempo, lengths, pax):
    assert len(lengths) < 16 and 1 <= tempo <= 255
    return bytes([flags, tempo - 1, len(lengths)] + lengths) + pax


def small_file_seed(flags, tempo, lengths, pages, vok, echo, pax):
    """A run as of a small file: its input block of pages * 4096 bytes (1 to
    64) and the two output capacities."""
    assert len(lengths) < 16 and 1 <= tempo <= 255 and 1 <= pages <= 64
    return (bytes([flags, tempo - 1, SIZED | len(lengths)] + lengths +
                  [pages - 1, echo << 4 | vok]) + pax)


def line_ends(pax):
    """Read lengths that end each read at a line end (as typed lines)."""
    lengths, start = [], 0
    for at, byte in enumerate(pax):
        if byte == 0x0A:
            lengths.append(at + 1 - start)
            start = at + 1
    return [n for n in lengths if 0 < n < 255][:15]


worked = (b"title\r\n#001:1000\r\n#002:12345678\r\n#003:12\r\n"
          b"#004:abcd efgh\r\n#005 tail\r\n")
long_lines = (b"#001:" + b"a" * 249 + b"\n" +           # 254 bytes and LF
              b"#002:" + b"b" * 250 + b"\n" +           # 255 bytes and LF
              b"#003:" + b"c" * 251 + b"\r\n" +         # 256 bytes and CR LF
              b"#004:" + b"d" * 250 + b"#005:1000\n")   # a tail that looks like data
odd_bytes = (b"#001:10\x0000\n#\x00\x00\x00:1000\n#001:10\xe90\n#0\xe91:1000\n"
             b"#0 1:abcd\n#001:1000\ttab\n#0%1:1000\n#001:\n#001:a:#~\x7f\n")
cr_lines = b"#001:1000\r#002:2000\r\r\n#003:3000\r\r\r\n\r\n#004:12345678"
eof_lines = b"#001:1000\n#002:20\x1a00\n#003:3000\n"
typed = b"#001:12\x1ajunk\n34\n#002:abcd\n\x1a\n#003:5555\n"
many_rows = b"".join(b"#%03d:%04d\r\n#%03d:%08d\n" % (i % 1000, i, i % 1000, i * 7)
                     for i in range(600))

# Lines of 254 bytes and CR LF (one 255-byte piece each once folded) and of
# 255 bytes and LF, each after a short line of a growing length, so that
# their ends fall at every offset of the stretches the reader works on.
across = b"".join(b"#%03d:" % (k % 1000) + b"w" * 249 + b"\r\n" + b"#" * k + b"\n" +
                  b"#%03d:" % (k % 1000) + b"v" * 250 + b"\n"
                  for k in range(1, 70))



def utf16(text, big_endian=False):
    """UTF-8 text as UTF-16 after its mark."""
    return (b"\xfe\xff" if big_endian else b"\xff\xfe") + \
        text.decode("utf-8").encode("utf-16-be" if big_endian else "utf-16-le")


# A surrogate without its other half, U+001A and a unit holding the byte
# 0x1A, and an odd last byte.
broken_utf16 = (b"\xff\xfe" + "#001:1000\r\n#002:".encode("utf-16-le") + b"\x3c\xd8" +
                "1000\r\n\u1a41#003:12\r\n".encode("utf-16-le") + b"\xb5\xdf" +
                "#004:1000\r\n\x1a#005:1000".encode("utf-16-le") + b"#")
# Runs of one row kind, with CR LF and LF, now and then a note: spans that
# are taken uniform where the buffers have room for their lines.
short_runs = b"".join(b"#%03d:%04d\n" % (i % 1000, i % 10000) for i in range(3000))
full_runs = b"".join(b"#%03d:%08d\r\n" % (i % 1000, i) + (b"; a note\r\n" if i % 97 == 0 else b"")
                     for i in range(2000))
# Lines of one stride of 16 bytes, and lines whose two halves each look
# like a line of 17 bytes.
strides = b"".join(b"#%03d:%04d tail\n" % (i % 1000, i % 10000) for i in range(2500))
# Full rows of one stride, and short rows of the shortest.
full_strides = b"".join(b"#%03d:%08d\r\n" % (i % 1000, i) for i in range(2000))
short_strides = b"".join(b"#%03d:%04d\n" % (i % 1000, i % 10000) for i in range(2000))
# Runs of one stride long enough for the stride writers' groups, each run
# after a data line of another token length, so that the runs' output begins
# at ever other places in 16 bytes; short and full rows, CR LF and LF.
stride_runs = b"".join(
    b"#x:" + b"y" * k + b"\n" +
    b"".join((b"#%03d:%04d" % (i % 1000, i % 10000) if k % 2 == 0 else
              b"#%03d:%08d" % (i % 1000, i)) + (b"\r\n" if k % 3 == 0 else b"\n")
             for i in range(760 + 40 * k))
    for k in range(8))
halves = b"".join(b"#%03d:%04d        #%03d:2000       \n" % (i % 1000, i % 10000, i % 1000)
                  for i in range(1000))

seeds = {
    "worked-example": seed(0, 120, [], worked),
    "worked-example-one-byte-reads": seed(REPEAT, 120, [1], worked),
    "cr-lf-split-between-reads": seed(REPEAT, 7, [10, 3, 1], worked),
    "long-lines": seed(0, 255, [], long_lines),
    "long-lines-in-odd-reads": seed(REPEAT, 1, [254, 1, 2, 253], long_lines),
    "odd-bytes": seed(0, 42, [], odd_bytes),
    "lone-cr-lines": seed(REPEAT, 9, [9, 1], cr_lines),
    "file-ends-at-1a": seed(0, 100, [], eof_lines),
    "device-typed-lines": seed(DEVICE, 10, line_ends(typed), typed),
    "device-cr-held-over": seed(DEVICE | REPEAT, 10, [10, 1], b"#001:1000\r\n#002:2000\r\n"),
    "empty-read-mid-file": seed(0, 5, [10, EMPTY_READ], b"#001:1000\n#002:2000\n"),
    "failing-read-mid-line": seed(0, 5, [7, FAILING_READ], b"#001:1000\n#002:2000\n"),
    "failing-read-at-end": seed(FAIL_AFTER, 5, [], b"#001:1000\n#002:2000"),
    "empty-file": seed(0, 1, [], b""),
    "1a-first": seed(0, 1, [], b"\x1a#001:1000\n"),
    "many-rows-small-buffers": seed(SMALL_BUFFERS | SHORT_WRITES, 200, [], many_rows),
    "many-rows-flushed-lines": seed(SMALL_BUFFERS | FLUSH_LINES | REPEAT, 33, [200, 77],
                                    many_rows),
    "long-lines-across-every-offset": seed(0, 77, [], across),
    "long-lines-across-every-offset-odd-reads": seed(REPEAT, 77, [200, 13, 254], across),
    # Text after a mark: UTF-8, and UTF-16 whose marks, units and pairs
    # fall across reads.
    "utf8-mark-split": seed(REPEAT, 120, [1, 2, 7], b"\xef\xbb\xbf" + worked),
    "utf16-le-odd-reads": seed(REPEAT, 120, [1, 3, 2, 5], utf16(worked)),
    "utf16-be-long-lines": seed(REPEAT, 255, [254, 1, 3], utf16(long_lines, True)),
    "utf16-broken": seed(REPEAT, 9, [3, 1], broken_utf16),
    "utf16-mark-before-utf8": seed(0, 1, [], b"\xff\xfe" + worked),
    # Small files: the input read in blocks of a few pages, the outputs at the
    # capacities where the paths part.
    "small-file-many-rows": small_file_seed(0, 200, [], 1, OWN, OWN, many_rows),
    "small-file-many-rows-odd-reads": small_file_seed(REPEAT, 20, [200, 3, 254], 1, OWN, LEAST,
                                                      many_rows),
    "small-file-long-lines-across-blocks": small_file_seed(0, 77, [], 1, OWN, OWN, across),
    "small-file-short-runs-at-the-room": small_file_seed(0, 120, [], 2, ROW_ROOM, ECHO_ROOM,
                                                         short_runs),
    "small-file-short-runs-below-the-room": small_file_seed(0, 120, [], 2, BELOW_ROW_ROOM,
                                                            BELOW_ECHO_ROOM, short_runs),
    "small-file-full-runs-below-the-room": small_file_seed(0, 9, [], 3, ROW_ROOM,
                                                           BELOW_ECHO_ROOM, full_runs),
    "small-file-strides": small_file_seed(0, 255, [], 3, BELOW_LEAST, LEAST, strides),
    "small-file-halves-of-lines": small_file_seed(0, 1, [], 4, OWN, LARGEST, halves),
    "stride-runs-at-every-offset": seed(0, 60, [], stride_runs),
    # Spans of '#' lines alone after runs of full rows, whose lines the
    # uniform writers store as full rows before their check fails: the most
    # echo bytes a span's lines take, into standard output's buffer that has
    # room for the row lines alone; with the first way and the second.
    "small-file-hashes-after-runs": small_file_seed(0, 120, [], 4, LARGEST, ROW_ROOM,
                                                    full_runs + b"#\n" * 6000 + full_runs),
    "small-file-hashes-after-runs-second-way": small_file_seed(
        0x40, 120, [], 4, LARGEST, ROW_ROOM, full_runs + b"#\n" * 6000 + full_runs),
    "small-file-strides-test-buffers": small_file_seed(SHORT_WRITES, 50, [], 1, TEST_LEAST,
                                                       ECHO_ROOM, strides),
    # Lines of one stride with the third way of a machine that runs three
    # (the portable one beside AVX2 and SSE2) and the second of one that
    # runs two: full rows, then short rows too short for a full row's
    # stride, whose kind the portable way tells from the lines at a stride.
    "small-file-strides-third-way": small_file_seed(
        0x80, 120, [], 8, LARGEST, LARGEST, full_strides + strides + short_strides),
    "small-file-strides-second-of-two-ways": small_file_seed(
        0xC0, 120, [], 8, LARGEST, LARGEST, full_strides + strides + short_strides),
    # Findings of the fuzzer, kept as they were minimised: a last data line
    # ended by 0x1A whose token (under 32 bytes) runs to the end of the input.
    "finding-token-runs-to-1a": bytes.fromhex("006300") + b"#001:00#001:1203\x1a",
    "finding-token-runs-to-1a-2": bytes.fromhex("00fe00") + b"#001:aaaaa:c1:12\x1a",
}

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
os.makedirs(here, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(here, name), "wb") as out:
        out.write(data)
