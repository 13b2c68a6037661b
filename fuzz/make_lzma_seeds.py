#!/usr/bin/env python3
"""Seeds for the lzma and xz fuzz targets, made with Python's lzma module (liblzma).

Usage: fuzz/make_lzma_seeds.py [SEEDS_DIR]   (default fuzz/seeds)
Layout as in decoder_harness.h: flags byte, 24-bit unpacked size, the entry's data.
"""
import lzma
import os
import struct
import sys

out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "seeds")
texts = [b"", b"a", b"the archive entry method LZMA dictionary match literal " * 40,
         bytes(range(256)) * 8]


def write(target, name, flags, size, data):
    os.makedirs(os.path.join(out, target), exist_ok=True)
    with open(os.path.join(out, target, name), "wb") as f:
        f.write(bytes([flags]) + struct.pack("<I", size)[:3] + data)


for i, text in enumerate(texts):
    # Method 14: version, properties size, lc/lp/pb byte, dictionary, raw stream (which
    # liblzma always ends with the marker); flag bit 1 says whether the decoder expects it.
    raw = lzma.compress(text, format=lzma.FORMAT_RAW,
                        filters=[{"id": lzma.FILTER_LZMA1, "dict_size": 1 << 16}])
    header = b"\x09\x14\x05\x00" + bytes([(2 * 5 + 0) * 9 + 3]) + struct.pack("<I", 1 << 16)
    for marker in (0, 2):
        write("lzma", f"s{i}_{marker}", marker, len(text), header + raw)
    for check in (lzma.CHECK_NONE, lzma.CHECK_CRC32, lzma.CHECK_CRC64, lzma.CHECK_SHA256):
        write("xz", f"s{i}_c{check}", 0, len(text),
              lzma.compress(text, format=lzma.FORMAT_XZ, check=check))
    write("xz", f"s{i}_x86", 0, len(text),
          lzma.compress(text, format=lzma.FORMAT_XZ,
                        filters=[{"id": lzma.FILTER_X86}, {"id": lzma.FILTER_LZMA2, "preset": 1}]))
