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
    # arj: the block coding and the fast one.
    for method in (1, 4):
        run(tmp, 'arj', 'a', '-y', '-m%d' % method, 'a%d.arj' % method, 'TEXT.TXT')
        raw = open(os.path.join(tmp, 'a%d.arj' % method), 'rb').read()
        at = 4 + struct.unpack_from('<H', raw, 2)[0] + 4
        while struct.unpack_from('<H', raw, at)[0]:
            at += 2 + struct.unpack_from('<H', raw, at)[0] + 4
        at += 2  # now at the member's header
        basic = at + 4
        size = struct.unpack_from('<H', raw, at + 2)[0]
        packed, unpacked = struct.unpack_from('<II', raw, basic + 12)
        at = basic + size + 4
        while struct.unpack_from('<H', raw, at)[0]:
            at += 2 + struct.unpack_from('<H', raw, at)[0] + 4
        at += 2
        write('arj', 'method%d' % method, method, unpacked, raw[at:at + packed])


def msb_bits(fields):
    value, bits = 0, 0
    for v, n in fields:
        value = value << n | v
        bits += n
    pad = -bits % 8
    return (value << pad).to_bytes((bits + pad) // 8, 'big')


def lh_block(data, offset_codes, count_bits):
    # One block with fixed tables: literal lengths 8 for symbols 0 and 1, 9 for the rest; the
    # tokens are literals and, for runs, matches of distance 1.
    fields = [(0, 16), (12, 5)]
    for s in range(12):
        fields.append((1 if s >= 10 else 0, 3))
        if s == 2:
            fields.append((0, 2))
    fields.append((510, 9))
    fields += [(0 if s < 2 else 1, 1) for s in range(510)]
    fields.append((offset_codes, count_bits))
    fields += [(4, 3)] * offset_codes
    def lit(sym):
        return (sym, 8) if sym < 2 else (sym - 2 + 4, 9)  # canonical: 0, 1 then 9-bit codes from 4
    tokens, i = 0, 0
    while i < len(data):
        n = 1
        while i + n < len(data) and data[i + n] == data[i] and n < 257:
            n += 1
        fields.append(lit(data[i]))
        tokens += 1
        if n >= 4:
            fields.append(lit(256 + n - 1 - 3))
            fields.append((0, 4))  # offset symbol 0: distance 1
            tokens += 1
        i += n if n >= 4 else 1
    fields[0] = (tokens, 16)
    return msb_bits(fields)


# lha: the block coding at two windows, stored, and an LArc stream of literals.
small = text[:3000] + b'x' * 300
write('lha', 'lh5', 5, len(small), lh_block(small, 14, 4))
write('lha', 'lh7', 7, len(small), lh_block(small, 16, 5))
write('lha', 'lh0', 0, 64, text[:64])
write('lha', 'lz5', 11, 16, bytes([0xFF]) + text[:8] + bytes([0xFF]) + text[8:16])
# zoo: strings, a clear and the end code.
write('zoo_lzd', 'codes', 1, 10, lsb_codes([97, 98, 258, 99, 256, 100, 101, 258, 257], 9))


def lsb_fields(fields):
    value, bits = 0, 0
    for v, n in fields:
        value |= v << bits
        bits += n
    return value.to_bytes((bits + 7) // 8, 'little')


# dcl: the published test vector, and binary literals with the end marker (length code 15,
# stored inverted as seven 0 bits, then 255 in 8 bits).
write('dcl', 'vector', 0, 13, bytes([0x00, 0x04, 0x82, 0x24, 0x25, 0x8F, 0x80, 0x7F]))
fields = []
for b in text[:200]:
    fields += [(0, 1), (b, 8)]
fields += [(1, 1), (0, 7), (255, 8)]
write('dcl', 'literals', 0, 200, bytes([0, 6]) + lsb_fields(fields))


def lzx_word_bits(fields):
    bits = ''.join(format(v, '0%db' % n) for v, n in fields if n)
    bits = bits.ljust((len(bits) + 15) // 16 * 16, '0')
    return b''.join(struct.pack('<H', int(bits[i:i + 16], 2)) for i in range(0, len(bits), 16))


def flat_lengths(n):
    bits = (n - 1).bit_length()
    return [bits - 1 if i < (1 << bits) - n else bits for i in range(n)]


def canonical(lengths):
    codes, code, nxt = [], 0, {}
    for b in range(1, max(lengths) + 1):
        code = (code + sum(1 for l in lengths if l == b - 1 and l)) << 1
        nxt[b] = code
    for l in lengths:
        codes.append(nxt[l])
        nxt[l] += 1
    return codes


# lzx (method byte 0: a 32 KB window): a verbatim block of literals and one match, and an
# uncompressed block, after an E8 header.
pre, main, lens = flat_lengths(20), flat_lengths(496), flat_lengths(249)
pre_c, main_c, lens_c = canonical(pre), canonical(main), canonical(lens)
block = text[:2000]
fields = [(1, 1), (0, 16), (5000, 16), (1, 3), (len(block) + 9 >> 8, 16), (len(block) + 9 & 255, 8)]
for section in ((main, 0, 256), (main, 256, 496), (lens, 0, 249)):
    fields += [(l, 4) for l in pre]
    fields += [(pre_c[(17 - l) % 17], pre[(17 - l) % 17]) for l in section[0][section[1]:section[2]]]
fields += [(main_c[b], main[b]) for b in block]
slot_symbol = 256 + 3 * 8 + 7  # slot 3 (offset 1), a length of 9 + the length tree's symbol 0
fields += [(main_c[slot_symbol], main[slot_symbol]), (lens_c[0], lens[0])]
raw = text[2000:2101]
fields += [(3, 3), (len(raw) >> 8, 16), (len(raw) & 255, 8)]
packed = lzx_word_bits(fields)
if (sum(n for _, n in fields) % 16) == 0:
    packed += bytes(2)
packed += struct.pack('<III', 1, 1, 1) + raw + b'\0'
write('lzx', 'blocks', 0, len(block) + 9 + len(raw), packed)


class QuantumModel:
    def __init__(self, first, n):
        self.n, self.until = n, 4
        self.sym = list(range(first, first + n))
        self.cum = [n - i for i in range(n + 1)]

    def update(self, index):
        for i in range(index + 1):
            self.cum[i] += 8
        if self.cum[0] <= 3800:
            return
        self.until -= 1
        if self.until:
            for i in reversed(range(self.n)):
                self.cum[i] >>= 1
                if self.cum[i] <= self.cum[i + 1]:
                    self.cum[i] = self.cum[i + 1] + 1
            return
        self.until = 50
        for i in range(self.n):
            self.cum[i] = (self.cum[i] - self.cum[i + 1] + 1) >> 1
        for i in range(self.n - 1):
            for j in range(i + 1, self.n):
                if self.cum[i] < self.cum[j]:
                    self.cum[i], self.cum[j] = self.cum[j], self.cum[i]
                    self.sym[i], self.sym[j] = self.sym[j], self.sym[i]
        for i in reversed(range(self.n)):
            self.cum[i] += self.cum[i + 1]


def quantum_literals(data):
    # Literals only, one frame: the arithmetic coder mirrors the decoder's, then 16 bits of
    # lookahead and the byte alignment.
    selector, literals = QuantumModel(0, 7), [QuantumModel(64 * i, 64) for i in range(4)]
    low, high, pending, shifts, bits = 0, 0xFFFF, 0, 0, []

    def emit(bit):
        nonlocal pending
        bits.append(bit)
        bits.extend([bit ^ 1] * pending)
        pending = 0

    def code(model, symbol):
        nonlocal low, high, pending, shifts
        i = model.sym.index(symbol)
        total, rng = model.cum[0], high - low + 1
        high = low + model.cum[i] * rng // total - 1
        low = low + model.cum[i + 1] * rng // total
        while True:
            if not (low ^ high) & 0x8000:
                emit(high >> 15)
            elif low & 0x4000 and not high & 0x4000:
                pending += 1
                low &= 0x3FFF
                high |= 0x4000
            else:
                break
            low, high, shifts = (low << 1) & 0xFFFF, ((high << 1) | 1) & 0xFFFF, shifts + 1
        model.update(i)

    for b in data:
        code(selector, b >> 6)
        code(literals[b >> 6], b)
    pending += 1
    emit(0 if low < 0x4000 else 1)
    bits += [0] * max(0, 16 + shifts - len(bits))
    bits += [0] * (-len(bits) % 8)
    return bytes(int(''.join(map(str, bits[i:i + 8])), 2) for i in range(0, len(bits), 8))


# quantum (method byte 6: a 64 KB window): a frame of literals and its 0xFF mark.
write('quantum', 'literals', 6, 1500, quantum_literals(text[:1500]) + b'\xff')


def old_crunch(data):
    # ARC's first crunch: hashed 12-bit codes (see codecs/lzw/old_crunch.h).
    used, nxt, table, count = [False] * 4096, [0] * 4096, {}, [0]

    def add(prefix, last):
        if count[0] == 4096:
            return
        s = ((prefix + last) & 0xFFFF) | 0x800
        slot = (s * s >> 6) & 0xFFF
        if used[slot]:
            while nxt[slot]:
                slot = nxt[slot]
            free = (slot + 101) & 0xFFF
            while used[free]:
                free = (free + 1) & 0xFFF
            nxt[slot] = free
            slot = free
        used[slot], nxt[slot] = True, 0
        table[(prefix, last)] = slot
        count[0] += 1

    for b in range(256):
        add(0xFFFF, b)
    codes, w = [], table[(0xFFFF, data[0])]
    for b in data[1:]:
        if (w, b) in table:
            w = table[(w, b)]
            continue
        codes.append(w)
        add(w, b)
        w = table[(0xFFFF, b)]
    codes.append(w)
    out = bytearray()
    for i in range(0, len(codes), 2):
        a = codes[i]
        if i + 1 < len(codes):
            out += bytes([a >> 4, (a & 15) << 4 | codes[i + 1] >> 8, codes[i + 1] & 255])
        else:
            out += bytes([a >> 4, (a & 15) << 4])
    return bytes(out)


write('arc', 'method5', 5, 4000, old_crunch(text[:4000]))
