#!/usr/bin/env python3
"""Writes the seeds of the cabinet, LHA and InstallShield Z readers (fuzz/seeds/<target>/):
small archives of each record layout, with the compressed streams of the decoders' seeds
wrapped in them.  Run from the repository root: python3 fuzz/make_reader_seeds.py"""
import os
import struct
import zlib

ROOT = os.path.dirname(os.path.abspath(__file__))


def write(target, name, data):
    folder = os.path.join(ROOT, "seeds", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def stream_seed(name):
    """A decoder seed: method byte, 24-bit size, data."""
    with open(os.path.join(ROOT, "seeds", name), "rb") as f:
        b = f.read()
    return b[0], b[1] | b[2] << 8 | b[3] << 16, b[4:]


# ---- cabinets ----
def cab_checksum(data, seed):
    s = seed
    n = len(data) // 4 * 4
    for i in range(0, n, 4):
        s ^= struct.unpack_from("<I", data, i)[0]
    u = 0
    for c in data[n:]:
        u = u << 8 | c
    return s ^ u


def cabinet(folders, files, reserve=None, next_name=None, checksums=True):
    """folders: [(type, [(payload, uncompressed)])]; files: [(name, folder, offset, size, attribs)]"""
    flags = 0
    links = b""
    if next_name:
        flags |= 2
        links = next_name.encode() + b"\0disk\0"
    head_reserve = b""
    fres = dres = 0
    if reserve:
        flags |= 4
        hres, fres, dres = reserve
        head_reserve = struct.pack("<HBB", hres, fres, dres) + b"\xa5" * hres
    header_size = 36 + len(head_reserve) + len(links)
    folders_size = len(folders) * (8 + fres)
    files_size = sum(16 + len(f[0]) + 1 for f in files)
    at = header_size + folders_size + files_size
    folder_records = b""
    data = b""
    for ftype, blocks in folders:
        folder_records += struct.pack("<IHH", at + len(data), len(blocks), ftype) + b"\x5a" * fres
        for payload, uncompressed in blocks:
            sizes = struct.pack("<HH", len(payload), uncompressed)
            csum = cab_checksum(sizes, cab_checksum(payload, 0)) if checksums else 0
            data += struct.pack("<I", csum) + sizes + b"\x3c" * dres + payload
    file_records = b""
    for name, folder, offset, size, attribs in files:
        file_records += struct.pack("<IIHHHH", size, offset, folder, 0x5A2E, 0x6B20, attribs)
        file_records += name.encode() + b"\0"
    total = at + len(data)
    head = b"MSCF" + struct.pack("<IIIIIBBHHHHH", 0, total, 0, header_size + folders_size, 0, 3, 1,
                                 len(folders), len(files), flags, 0x4711, 0)
    return head + head_reserve + links + folder_records + file_records + data


text = b"".join(b"line %d of the seed text, the same words again and again\r\n" % i for i in range(700))
half = len(text) // 2
write("cab_reader", "stored", cabinet(
    [(0, [(text[:half], half), (text[half:], len(text) - half)])],
    [("a.txt", 0, 0, 1000, 0x21), ("dir\\b.txt", 0, 1000, len(text) - 1000, 0x66)],
    reserve=(4, 2, 3)))
blocks = []
previous = b""
for part in (text[:30000], text[30000:]):
    c = zlib.compressobj(9, zlib.DEFLATED, -15, zdict=previous) if previous else zlib.compressobj(9, zlib.DEFLATED, -15)
    blocks.append((b"CK" + c.compress(part) + c.flush(), len(part)))
    previous = part
write("cab_reader", "mszip", cabinet([(1, blocks)], [("text.txt", 0, 0, len(text), 0x20)]))
method, size, lzx = stream_seed("lzx/blocks")
write("cab_reader", "lzx", cabinet([(3 | (15 + method % 7) << 8, [(lzx, size)])],
                                   [("a", 0, 0, size // 2, 0x20), ("b", 0, size // 2, size - size // 2, 0xA0)]))
method, size, qtm = stream_seed("quantum/literals")
if qtm.endswith(b"\xff"):
    qtm = qtm[:-1]
write("cab_reader", "quantum", cabinet([(2 | 4 << 4 | (10 + method % 12) << 8, [(qtm, size)])],
                                       [("q", 0, 0, size, 0x20)]))
# The next cabinet the fuzz host gives is the same bytes: a folder continued into itself.
write("cab_reader", "set", cabinet(
    [(0, [(text[:5000], 5000), (text[5000:6000], 0)])],
    [("whole", 0, 0, 3000, 0x20), ("spans", 0xFFFE, 3000, 4000, 0x20), ("later", 0xFFFD, 3000, 4000, 0x20)],
    next_name="self.cab"))


# ---- LHA ----
def crc16(data):
    c = 0
    for b in data:
        c ^= b
        for _ in range(8):
            c = (c >> 1) ^ 0xA001 if c & 1 else c >> 1
    return c


def ext_chain(exts, width):
    out = b""
    sizes = [1 + len(body) + width for _, body in exts]
    for i, (kind, body) in enumerate(exts):
        nxt = sizes[i + 1] if i + 1 < len(exts) else 0
        out += bytes([kind]) + body + nxt.to_bytes(width, "little")
    return out, (sizes[0] if sizes else 0)


def lha_member(level, method, name, packed, original, exts=(), crc=None):
    crc = crc16(original) if crc is None else crc
    if level in (0, 1):
        chain, first = ext_chain(list(exts), 2) if level == 1 else (b"", 0)
        body = method + struct.pack("<IIIBBB", len(packed) + len(chain), len(original), 0x5A2E6B20, 0x20, level,
                                    len(name)) + name + struct.pack("<H", crc)
        if level == 1:
            body += b"U" + struct.pack("<H", first)
        return bytes([len(body), sum(body) & 0xFF]) + body + chain + packed
    width = 2 if level == 2 else 4
    chain, first = ext_chain([(0x01, name)] + list(exts), width)
    fixed = 26 if level == 2 else 32
    total = fixed + len(chain)
    head = (struct.pack("<H", total) if level == 2 else struct.pack("<H", 4)) + method
    head += struct.pack("<IIIBBHB", len(packed), len(original), 1700000000, 0x20, level, crc, ord("U"))
    if level == 3:
        head += struct.pack("<I", total)
    head += first.to_bytes(width, "little")
    return head + chain + packed


small = text[:3000]
method, size, lh5 = stream_seed("lha/lh5")
write("lha_reader", "levels", b"".join([
    lha_member(0, b"-lh0-", b"DIR\\LEVEL0.TXT", small, small),
    lha_member(1, b"-lh0-", b"level1.txt", small, small, [(0x02, b"dir\xff"), (0x50, b"\xa4\x81")]),
    lha_member(2, b"-lh0-", b"level2.txt", small, small, [(0x51, b"\x64\x00\xc8\x00"), (0x54, b"\0\0\0\x40")]),
    lha_member(3, b"-lh0-", b"level3.txt", small, small, [(0x41, b"\0" * 24)]),
    lha_member(2, b"-lhd-", b"", b"", b"", [(0x02, b"folder\xff")]),
    lha_member(2, b"-lhd-", b"target", b"", b"", [(0x02, b"link|")]),
]) + b"\0")
write("lha_reader", "lh5", lha_member(2, b"-lh5-", b"packed.bin", lh5, b"", crc=0)[:] + b"\0")
# the size field must say what the stream holds
lh5_member = bytearray(lha_member(2, b"-lh5-", b"packed.bin", lh5, b""))
struct.pack_into("<I", lh5_member, 11, size)
write("lha_reader", "lh5", bytes(lh5_member) + b"\0")


# ---- InstallShield Z ----
def z_archive(folders):
    """folders: [(name, [(file name, stream)])]"""
    data = b"".join(stream for _, files in folders for _, stream in files)
    table = b""
    for name, files in folders:
        record = name + b"\0"
        table += struct.pack("<HH", len(files), 4 + len(record)) + record
    count = 0
    for _, files in folders:
        for fname, stream in files:
            record = bytearray(0x1E)
            struct.pack_into("<I", record, 0x07, len(stream))
            struct.pack_into("<HH", record, 0x0F, 0x2A21, 0x6B20)
            record[0x1D] = len(fname)
            record += fname
            struct.pack_into("<H", record, 0x17, len(record))
            table += bytes(record)
            count += 1
    head = bytearray(255)
    head[0:8] = bytes([0x13, 0x5D, 0x65, 0x8C, 0x3A, 0x01, 0x02, 0x00])
    struct.pack_into("<H", head, 0x0C, count)
    struct.pack_into("<I", head, 0x12, 255 + len(data) + len(table))
    struct.pack_into("<I", head, 0x29, 255 + len(data))
    struct.pack_into("<H", head, 0x31, len(folders))
    return bytes(head) + data + table


_, _, vector = stream_seed("dcl/vector")
_, _, literals = stream_seed("dcl/literals")
write("msgz_reader", "two_folders", z_archive([(b"", [(b"AIAI.TXT", vector)]),
                                               (b"SYSTEM", [(b"LIT.BIN", literals), (b"AGAIN.TXT", vector)])]))
