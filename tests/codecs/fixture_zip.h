// Test helpers for the fixture archives: a small central-directory walker (enough to find each
// entry's compressed bytes), the manifest reader, and SHA-256 for content checks.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace nq::codecs::testing {

inline std::vector<std::uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(f)),
                                   std::istreambuf_iterator<char>());
}

struct ZipEntry {
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc = 0;
  std::uint64_t packed = 0, unpacked = 0;
  std::uint64_t dataOffset = 0;  // first byte after the local header (and its encryption header)
  std::uint32_t disk = 0;
  std::string name;
  std::uint16_t dosTime = 0;
};

// Reads the central directory; empty when the end record is missing. Bounds-checked throughout.
inline std::vector<ZipEntry> WalkZip(const std::vector<std::uint8_t>& z) {
  auto u16 = [&](std::size_t p) -> std::uint32_t {
    return p + 2 <= z.size() ? z[p] | z[p + 1] << 8 : 0;
  };
  auto u32 = [&](std::size_t p) -> std::uint32_t {
    return p + 4 <= z.size() ? u16(p) | u16(p + 2) << 16 : 0;
  };
  auto u64 = [&](std::size_t p) -> std::uint64_t {
    return u32(p) | std::uint64_t{u32(p + 4)} << 32;
  };
  std::vector<ZipEntry> entries;
  if (z.size() < 22) return entries;
  std::size_t eocd = z.size() - 22;
  while (true) {
    if (u32(eocd) == 0x06054b50) break;
    if (eocd == 0) return entries;
    --eocd;
  }
  std::uint64_t count = u16(eocd + 10);
  std::uint64_t cdOffset = u32(eocd + 16);
  if (eocd >= 20 && u32(eocd - 20) == 0x07064b50) {  // Zip64 locator
    const std::uint64_t rec = u64(eocd - 20 + 8);
    if (rec + 56 <= z.size() && u32(rec) == 0x06064b50) {
      count = u64(rec + 32);
      cdOffset = u64(rec + 48);
    }
  }
  // Self-extractor stubs shift everything; the walker trusts the directory's own offsets
  // relative to where the directory really is.
  const std::uint64_t cdSize = u32(eocd + 12);
  const std::int64_t shift =
      static_cast<std::int64_t>(eocd) - static_cast<std::int64_t>(cdOffset + cdSize);
  std::size_t p =
      static_cast<std::size_t>(cdOffset + (shift > 0 && u32(cdOffset) != 0x02014b50 ? shift : 0));
  for (std::uint64_t i = 0; i < count && u32(p) == 0x02014b50; ++i) {
    ZipEntry e;
    e.flags = static_cast<std::uint16_t>(u16(p + 8));
    e.method = static_cast<std::uint16_t>(u16(p + 10));
    e.dosTime = static_cast<std::uint16_t>(u16(p + 12));
    e.crc = u32(p + 16);
    e.packed = u32(p + 20);
    e.unpacked = u32(p + 24);
    const std::size_t nameLen = u16(p + 28), extraLen = u16(p + 30), commentLen = u16(p + 32);
    e.disk = u16(p + 34);
    std::uint64_t local = u32(p + 42);
    if (p + 46 + nameLen > z.size()) break;
    e.name.assign(z.begin() + static_cast<std::ptrdiff_t>(p + 46),
                  z.begin() + static_cast<std::ptrdiff_t>(p + 46 + nameLen));
    for (std::size_t x = p + 46 + nameLen; x + 4 <= p + 46 + nameLen + extraLen;) {
      const std::uint32_t tag = u16(x), size = u16(x + 2);
      if (tag == 0x0001) {  // Zip64 sizes and offset, present only where the field is full
        std::size_t q = x + 4;
        if (e.unpacked == 0xFFFFFFFF) {
          e.unpacked = u64(q);
          q += 8;
        }
        if (e.packed == 0xFFFFFFFF) {
          e.packed = u64(q);
          q += 8;
        }
        if (local == 0xFFFFFFFF) {
          local = u64(q);
        }
      }
      x += 4 + size;
    }
    if (shift > 0 && u32(local) != 0x04034b50) local += static_cast<std::uint64_t>(shift);
    if (u32(local) == 0x04034b50) e.dataOffset = local + 30 + u16(local + 26) + u16(local + 28);
    entries.push_back(e);
    p += 46 + nameLen + extraLen + commentLen;
  }
  return entries;
}

struct ManifestRow {
  std::string archive;
  int index = 0;
  int method = 0;
  int flags = 0;
  std::uint64_t packed = 0, unpacked = 0;
  std::uint32_t crc = 0;
  std::string sha256;
};

inline std::vector<ManifestRow> ReadManifest(const std::string& path) {
  std::vector<ManifestRow> rows;
  std::ifstream f(path);
  std::string line;
  std::getline(f, line);  // column names
  while (std::getline(f, line)) {
    std::istringstream s(line);
    ManifestRow r;
    std::string crc;
    if (s >> r.archive >> r.index >> r.method >> r.flags >> r.packed >> r.unpacked >> crc >>
        r.sha256) {
      r.crc = static_cast<std::uint32_t>(std::stoul(crc, nullptr, 16));
      rows.push_back(r);
    }
  }
  return rows;
}

inline std::string Sha256Hex(const std::vector<std::uint8_t>& data) {
  static constexpr std::uint32_t k[64] = {
      0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
      0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
      0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
      0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
      0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
      0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
      0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
      0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
      0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
      0xc67178f2};
  std::uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                        0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::vector<std::uint8_t> m = data;
  const std::uint64_t bits = std::uint64_t{data.size()} * 8;
  m.push_back(0x80);
  while (m.size() % 64 != 56) m.push_back(0);
  for (int i = 7; i >= 0; --i) m.push_back(static_cast<std::uint8_t>(bits >> (i * 8)));
  auto rotr = [](std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); };
  for (std::size_t block = 0; block < m.size(); block += 64) {
    std::uint32_t w[64];
    for (int i = 0; i < 16; ++i) {
      w[i] = std::uint32_t{m[block + 4 * i]} << 24 | std::uint32_t{m[block + 4 * i + 1]} << 16 |
             std::uint32_t{m[block + 4 * i + 2]} << 8 | m[block + 4 * i + 3];
    }
    for (int i = 16; i < 64; ++i) {
      const std::uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const std::uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
    for (int i = 0; i < 64; ++i) {
      const std::uint32_t t1 =
          hh + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
      const std::uint32_t t2 =
          (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      hh = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
    h[5] += f;
    h[6] += g;
    h[7] += hh;
  }
  std::string hex;
  char buf[9];
  for (const std::uint32_t v : h) {
    std::snprintf(buf, sizeof buf, "%08x", v);
    hex += buf;
  }
  return hex;
}

}  // namespace nq::codecs::testing
