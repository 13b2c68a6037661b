#!/usr/bin/env python3
"""Writes the small hostile archives of hostile_names_cli.sh into a folder: make_hostile_archives.py DIR.

Each archive is built byte by byte, so that local and central names, attributes and sizes can
disagree as a crafted archive's do."""
import struct
import sys
import zlib


def build(path, entries):
    out = b""
    central = b""
    for e in entries:
        name = e["name"]
        local = e.get("local", name)
        data = e.get("data", b"x")
        method = e.get("method", 0)
        size = e.get("size", len(data))
        crc = e.get("crc", zlib.crc32(data))
        offset = len(out)
        out += struct.pack("<IHHHIIIIHH", 0x04034B50, 20, 0, method, 0x5A8C6000, crc, len(data), size,
                           len(local), 0) + local + data
        central += struct.pack("<IHHHHIIIIHHHHHII", 0x02014B50, 20, 20, 0, method, 0x5A8C6000, crc,
                               len(data), size, len(name), 0, 0, 0, 0, e.get("attr", 0x20), offset) + name
    start = len(out)
    out += central + struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries), len(central),
                                 start, 0)
    with open(path, "wb") as f:
        f.write(out)


d = sys.argv[1]
build(d + "/name_mismatch.zip", [{"name": b"readme.txt", "local": b"setup.exe", "data": b"MZ"}])
build(d + "/nameless.zip", [{"name": b"", "data": b"empty"}, {"name": b"\0hidden.txt"}, {"name": b"b.txt"}])
build(d + "/dir_attr_data.zip", [{"name": b"notes", "data": b"kept", "attr": 0x10}])
build(d + "/control_names.zip", [{"name": b"\x1b]0;owned\x07title.txt"}, {"name": b"cr\rline.txt"},
                                 {"name": b"\x1b[2Jclear.txt"}])
# A shrunk entry with a control code of an unknown kind (256, then 3): "Bad block".
build(d + "/bad_block.zip", [{"name": b"bad.txt", "data": b"\x41\x00\x0e", "method": 1, "size": 10,
                              "crc": 0x12345678}])
with open(d + "/empty.zip", "wb") as f:
    f.write(struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 0, 0, 0, 0, 0))
