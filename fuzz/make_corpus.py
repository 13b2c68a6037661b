#!/usr/bin/env python3
"""Fills the run-time corpora fuzz/corpus-<target>/ from the shared fixture archives.

Whole archives seed the archive readers; each entry's compressed data, with the decoder
harness's header in front (flags byte, 24-bit unpacked size), seeds the decoder of its method.
The corpora are never committed: they hold pieces of archives written by other programs.

usage: make_corpus.py FIXTURES_DIR FUZZ_DIR
"""
import os
import shutil
import struct
import sys
import zipfile

ARCHIVE_TARGETS = ["identify", "locate_directory", "unzip"]
DECODER_BY_METHOD = {0: "stored_cipher", 1: "unshrink", 2: "unreduce", 3: "unreduce",
                     4: "unreduce", 5: "unreduce", 6: "explode", 8: "inflate", 9: "deflate64",
                     12: "bzip2", 14: "lzma", 93: "zstd",
                     95: "xz"}
MAX_SEED = 256 * 1024
# The decoder harness keys the cipher with this password; only archives encrypted with it give
# encrypted seeds that decipher.
HARNESS_PASSWORD_ARCHIVES = {"zipcrypto.zip"}


def entry_data(raw, info):
    """The compressed bytes of an entry, found through its local header."""
    at = info.header_offset
    if raw[at:at + 4] != b"PK\x03\x04":
        return None
    name_len, extra_len = struct.unpack_from("<HH", raw, at + 26)
    start = at + 30 + name_len + extra_len
    return raw[start:start + info.compress_size]


def decoder_seed(info, data):
    flags = 0
    if info.flag_bits & 1:
        flags |= 1
    if info.compress_type == 6:
        flags |= info.flag_bits & 6
    if 2 <= info.compress_type <= 5:
        flags |= (info.compress_type - 2) << 6
    size = min(info.file_size, 0xFFFFFF)
    return bytes([flags, size & 0xFF, (size >> 8) & 0xFF, size >> 16]) + data[:MAX_SEED]


def main():
    fixtures, fuzz_dir = sys.argv[1], sys.argv[2]
    written = 0
    for kind in ("zip", "kinds"):
        folder = os.path.join(fixtures, kind)
        if not os.path.isdir(folder):
            continue
        for name in sorted(os.listdir(folder)):
            path = os.path.join(folder, name)
            if not os.path.isfile(path) or name.endswith((".tsv", ".md")):
                continue
            for target in ARCHIVE_TARGETS:
                out = os.path.join(fuzz_dir, "corpus-" + target)
                os.makedirs(out, exist_ok=True)
                shutil.copyfile(path, os.path.join(out, "fixture_" + name))
                written += 1
            if kind != "zip":
                continue
            try:
                archive = zipfile.ZipFile(path)
            except (zipfile.BadZipFile, OSError, NotImplementedError):
                continue
            with open(path, "rb") as f:
                raw = f.read()
            for index, info in enumerate(archive.infolist()):
                target = DECODER_BY_METHOD.get(info.compress_type)
                encrypted = bool(info.flag_bits & 1)
                if target is None or info.is_dir():
                    continue
                if encrypted and name not in HARNESS_PASSWORD_ARCHIVES:
                    continue
                if target == "stored_cipher" and not encrypted:
                    continue
                data = entry_data(raw, info)
                if not data:
                    continue
                out = os.path.join(fuzz_dir, "corpus-" + target)
                os.makedirs(out, exist_ok=True)
                with open(os.path.join(out, "fixture_%s_%d" % (name, index)), "wb") as f:
                    f.write(decoder_seed(info, data))
                written += 1
    print("make_corpus: %d seeds from %s" % (written, fixtures))


if __name__ == "__main__":
    main()
