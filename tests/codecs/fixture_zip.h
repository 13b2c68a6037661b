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

#include "codecs/crypto/sha256.h"

namespace nq::codecs::testing {

// Yields an empty vector when the file cannot be opened.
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
  // Reads past the end give 0 rather than touching memory, so a truncated archive just fails the
  // signature checks.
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
  // The end record is 22 bytes plus any comment, so the scan starts at the last place it could
  // begin and moves back until the signature matches.
  std::size_t eocd = z.size() - 22;
  while (true) {
    if (u32(eocd) == 0x06054b50) break;
    if (eocd == 0) return entries;
    --eocd;
  }
  std::uint64_t count = u16(eocd + 10);
  std::uint64_t cdOffset = u32(eocd + 16);
  // The Zip64 locator sits 20 bytes before the end record; its offset 8 gives the Zip64 end
  // record, whose offsets 32 and 48 hold the full entry count and directory offset.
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
  // Compares where the directory really ends with where it claims to end; for example, a 4096-byte
  // stub in front of a directory that claims offset 1000 and size 200 gives eocd 5296 and a shift
  // of 4096.
  const std::int64_t shift =
      static_cast<std::int64_t>(eocd) - static_cast<std::int64_t>(cdOffset + cdSize);
  std::size_t p =
      static_cast<std::size_t>(cdOffset + (shift > 0 && u32(cdOffset) != 0x02014b50 ? shift : 0));
  // Stops at the stated count or at the first record without a central header signature.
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
    // The Zip64 extra field lists unpacked size, packed size and local offset in that order, but
    // only those whose 32-bit field is 0xFFFFFFFF.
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
    // Data starts after the 30-byte fixed local header and the local name and extra lengths, which
    // may differ from the central ones.
    if (u32(local) == 0x04034b50) e.dataOffset = local + 30 + u16(local + 26) + u16(local + 28);
    entries.push_back(e);
    // Each central record is 46 fixed bytes followed by its name, extra and comment.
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

// The first line is skipped, and rows with too few whitespace-separated fields are dropped;
// std::stoul throws if the crc column is not hex.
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

// Gives two lowercase hex digits per digest byte, so 64 characters for the 32-byte SHA-256 result.
inline std::string Sha256Hex(const std::vector<std::uint8_t>& data) {
  Sha256 sha;
  sha.Update(data.data(), data.size());
  std::string hex;
  char buf[3];
  for (const std::uint8_t b : sha.Finish()) {
    std::snprintf(buf, sizeof buf, "%02x", b);
    hex += buf;
  }
  return hex;
}

}  // namespace nq::codecs::testing
