#!/usr/bin/env python3
"""Writes the ppmd target's seeds (fuzz/seeds/ppmd/) from 7zz -mm=PPMd archives of small texts:
a flags byte (0), the unpacked size (24 bits) and the entry's data, as decoder_harness.h reads.

Usage: fuzz/make_ppmd_seeds.py [OUT_DIR]   (default fuzz/seeds/ppmd; needs 7zz)
"""
import os
import struct
import subprocess
import sys
import tempfile
import zipfile

out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), 'seeds', 'ppmd')
os.makedirs(out, exist_ok=True)
text = b''.join(b'%d: the model predicts the next symbol from its context\n' % i for i in range(120))
binary = bytes((i * 7 + (i >> 5)) & 0xFF for i in range(3000))
cases = {
    'order4': (text, ['-mo=4', '-mmem=1m']),
    'order2': (text, ['-mo=2', '-mmem=1m']),
    'order16_cutoff': (text + binary, ['-mx=9', '-mo=16', '-mmem=1m']),
    'binary': (binary, ['-mo=6', '-mmem=2m']),
}
for name, (data, options) in cases.items():
    with tempfile.TemporaryDirectory() as tmp:
        with open(os.path.join(tmp, 'f'), 'wb') as f:
            f.write(data)
        subprocess.run(['7zz', 'a', '-tzip', '-bd', '-mm=PPMd', *options, 'a.zip', 'f'], cwd=tmp,
                       check=True, stdout=subprocess.DEVNULL)
        archive = os.path.join(tmp, 'a.zip')
        info = zipfile.ZipFile(archive).infolist()[0]
        assert info.compress_type == 98, name
        raw = open(archive, 'rb').read()
        at = info.header_offset
        start = at + 30 + struct.unpack_from('<H', raw, at + 26)[0] + struct.unpack_from('<H', raw, at + 28)[0]
        packed = raw[start:start + info.compress_size]
    with open(os.path.join(out, name), 'wb') as f:
        f.write(bytes([0]) + struct.pack('<I', len(data))[:3] + packed)
