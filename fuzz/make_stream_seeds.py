#!/usr/bin/env python3
"""Writes the seeds of the older archive kinds' decoder targets (fuzz/seeds/<target>/), as
stream_harness.h reads them: the method byte, the unpacked size (24 bits; 0xFFFFFF unknown) and
the packed data. Streams come from the peers (compress, arc, arj) or are made here.

Usage: fuzz/make_stream_seeds.py [SEEDS_DIR]   (default fuzz/seeds)
"""
import os
import random
import struct
import subprocess
import sys
import tempfile

seeds = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), 'seeds')
random.seed(35)
words = [b'window ', b'code ', b'table ', b'string ', b'the ', b'of ', b'clear\r\n']
text = b''.join(random.choice(words) for _ in range(1500))
runs = b''.join(bytes([random.choice(b'ab\x90c')]) * random.randint(1, 40) for _ in range(300))
geo = bytes(min(255, int(random.expovariate(0.08))) for _ in range(4000))


def write(target, name, method, size, packed):
    folder = os.path.join(seeds, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), 'wb') as f:
        f.write(bytes([method]) + struct.pack('<I', size)[:3] + packed)


def run(tmp, *command):
    subprocess.run(command, cwd=tmp, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def lsb_codes(codes, width):
    value, bits = 0, 0
    for i, c in enumerate(codes):
        value |= c << (i * width)
        bits += width
    return value.to_bytes((bits + 7) // 8, 'little')


def arc_members(raw):
    at, members = 0, []
    while at + 2 <= len(raw) and raw[at] == 0x1A and raw[at + 1] != 0:
        method = raw[at + 1]
        header = 25 if method == 1 else 29
        packed = struct.unpack_from('<I', raw, at + 15)[0]
        unpacked = packed if method == 1 else struct.unpack_from('<I', raw, at + 25)[0]
        members.append((method, unpacked, raw[at + header:at + header + packed]))
        at += header + packed
    return members


with tempfile.TemporaryDirectory() as tmp:
    for name, data in (('TEXT.TXT', text), ('RUNS.BIN', runs), ('GEO.BIN', geo),
                       ('TINY.TXT', b'a' * 40 + b'b')):
        with open(os.path.join(tmp, name), 'wb') as f:
            f.write(data)
    # compress: two widths, one clearing on noise; the size unknown, as in a .Z file.
    for bits in (10, 16):
        run(tmp, 'sh', '-c', 'cat TEXT.TXT GEO.BIN | compress -b %d -c > t.Z' % bits)
        write('compress_z', 'b%d' % bits, 0, 0xFFFFFF, open(os.path.join(tmp, 't.Z'), 'rb').read())
    # arc: crunch, squeeze, pack (arc's pick per file) and squash.
    run(tmp, 'arc', 'a', 'c.arc', 'TEXT.TXT', 'RUNS.BIN', 'GEO.BIN', 'TINY.TXT')
    run(tmp, 'arc', 'aq', 'q.arc', 'TEXT.TXT')
    for archive in ('c.arc', 'q.arc'):
        for method, unpacked, packed in arc_members(open(os.path.join(tmp, archive), 'rb').read()):
            write('arc', 'method%d' % method, method, unpacked, packed)
# zoo: strings, a clear and the end code.
write('zoo_lzd', 'codes', 1, 10, lsb_codes([97, 98, 258, 99, 256, 100, 101, 258, 257], 9))
