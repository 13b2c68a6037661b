/*
 * Turns a list of entries into a ZIP archive in memory: each entry is optionally deflated with the
 * fixed codes, then enciphered by a fresh Cipher behind a 12-byte header. Local headers, bodies
 * and data descriptors go into one buffer while the central records collect in another, which is
 * appended with the end record after the last entry. One CRC-32 table serves both the checksums
 * and the cipher's key updates.
 */
#include "archive/zip_writer.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace nq::archive {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// A fixed stamp keeps the archive the same from build to build: 2026-01-01 12:00:00.
constexpr std::uint16_t kDosTime = (12 << 11);
// DOS date packs the years since 1980 in bits 9 and up, the month in bits 5 to 8 and the day in
// bits 0 to 4.
constexpr std::uint16_t kDosDate = ((2026 - 1980) << 9) | (1 << 5) | 1;

// Each entry is the byte's remainder after eight shift-and-xor steps, so CrcByte handles a whole
// byte with one lookup.
std::array<std::uint32_t, 256> MakeCrcTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}
const std::array<std::uint32_t, 256> kCrcTable = MakeCrcTable();

std::uint32_t CrcByte(std::uint32_t crc, std::uint8_t b) {
  return kCrcTable[(crc ^ b) & 0xFF] ^ (crc >> 8);
}

// Starts from all ones and inverts the result, as ZIP's CRC-32 does; an empty vector gives 0.
std::uint32_t Crc32(const Bytes& data) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::uint8_t b : data) crc = CrcByte(crc, b);
  return crc ^ 0xFFFFFFFFu;
}

class Cipher {
 public:
  explicit Cipher(const std::string& password) {
    for (char c : password) Update(static_cast<std::uint8_t>(c));
  }
  // The mask depends only on k2_ as it stands before this byte, and the keys then advance with the
  // plaintext byte, so a reader must update with each byte just after deciphering it, in the same
  // order.
  std::uint8_t Encrypt(std::uint8_t plain) {
    const std::uint32_t t = (k2_ | 2) & 0xFFFF;  // unsigned: the product exceeds int
    const auto mask = static_cast<std::uint8_t>((t * (t ^ 1)) >> 8);
    Update(plain);
    return plain ^ mask;
  }

 private:
  void Update(std::uint8_t c) {
    k0_ = CrcByte(k0_, c);
    k1_ = (k1_ + (k0_ & 0xFF)) * 134775813u + 1;
    k2_ = CrcByte(k2_, static_cast<std::uint8_t>(k1_ >> 24));
  }
  std::uint32_t k0_ = 0x12345678u, k1_ = 0x23456789u, k2_ = 0x34567890u;
};

class BitWriter {
 public:
  // Bits fill each byte from bit 0 upward; used_ counts the bits already in the last byte, and a
  // new zero byte is appended whenever used_ wraps back to 0.
  void Put(std::uint32_t bits, int count) {  // least significant bit first
    for (int i = 0; i < count; ++i) {
      if (used_ == 0) out_.push_back(0);
      out_.back() |= static_cast<std::uint8_t>(((bits >> i) & 1) << used_);
      used_ = (used_ + 1) % 8;
    }
  }
  void PutCode(std::uint32_t code, int length) {  // Huffman codes go most significant bit first
    for (int i = length - 1; i >= 0; --i) Put((code >> i) & 1, 1);
  }
  Bytes Take() { return std::move(out_); }

 private:
  Bytes out_;
  int used_ = 0;
};

// One final block with the fixed Huffman codes, literals only.
Bytes DeflateFixed(const Bytes& data) {
  BitWriter w;
  w.Put(1, 1);  // final block
  w.Put(1, 2);  // fixed codes
  for (std::uint8_t b : data) {
    // Literals 0 to 143 take 8-bit codes counting from 0x30, and 144 to 255 take 9-bit codes
    // counting from 0x190: 65 becomes 0x71 in 8 bits, and 200 becomes 0x1C8 in 9 bits.
    if (b < 144) w.PutCode(0x30 + b, 8);
    else w.PutCode(0x190 + (b - 144), 9);
  }
  w.PutCode(0, 7);  // end of block
  return w.Take();
}

void Put16(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(Bytes& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// This is a case-sensitive suffix test: "a.txt" matches, while "a.TXT" and "txt" do not.
bool IsTextLike(const std::string& name) {
  for (const char* ext : {".txt", ".url", ".ini", ".skin"}) {
    const std::string e(ext);
    if (name.size() >= e.size() && name.compare(name.size() - e.size(), e.size(), e) == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace

// The tree is listed recursively and sorted, so the order does not depend on the file system. Each
// name is top plus the path relative to root with "/" separators, and folders end in "/". A root
// that cannot be opened makes the iterator throw.
std::vector<ZipEntry> CollectZipEntries(const std::string& parent, const std::string& top) {
  const fs::path root = fs::path(parent) / top;
  std::vector<ZipEntry> entries{{top + "/", {}, true, false}};
  std::vector<fs::path> paths;
  for (const auto& e : fs::recursive_directory_iterator(root)) paths.push_back(e.path());
  std::sort(paths.begin(), paths.end());
  for (const fs::path& p : paths) {
    const std::string name = top + "/" + fs::relative(p, root).generic_string();
    if (fs::is_directory(p)) {
      entries.push_back({name + "/", {}, true, false});
    } else {
      std::ifstream in(p, std::ios::binary);
      entries.push_back({name, Bytes(std::istreambuf_iterator<char>(in), {}), false,
                         IsTextLike(name)});
    }
  }
  return entries;
}

std::vector<std::uint8_t> WriteEncryptedZip(const std::vector<ZipEntry>& entries,
                                            const std::string& password) {
  Bytes zip, central;
  std::uint16_t count = 0;
  // One filler generator runs across all entries, so each entry's header gets different filler,
  // yet the whole archive repeats for equal input.
  std::uint32_t seed = 0x2545F491u;
  for (const ZipEntry& e : entries) {
    const std::uint32_t crc = e.folder ? 0 : Crc32(e.data);
    const bool deflate = !e.folder && e.deflate;
    const Bytes plain = deflate ? DeflateFixed(e.data) : e.data;
    const std::uint16_t method = deflate ? 8 : 0;
    const std::uint16_t flags = 0x0001 | 0x0008;  // encrypted, data descriptor

    Cipher cipher(password);
    Bytes body;
    for (int i = 0; i < 11; ++i) {
      seed = seed * 1103515245u + 12345u;
      body.push_back(cipher.Encrypt(static_cast<std::uint8_t>(seed >> 16)));
    }
    // With the data-descriptor flag set, the check byte is the high byte of the modification time,
    // which a reader compares after deciphering the 12 header bytes.
    body.push_back(cipher.Encrypt(static_cast<std::uint8_t>(kDosTime >> 8)));  // check byte
    for (std::uint8_t b : plain) body.push_back(cipher.Encrypt(b));

    const auto offset = static_cast<std::uint32_t>(zip.size());
    Put32(zip, 0x04034B50);
    Put16(zip, 20); Put16(zip, flags); Put16(zip, method);
    Put16(zip, kDosTime); Put16(zip, kDosDate);
    Put32(zip, 0); Put32(zip, 0); Put32(zip, 0);  // in the data descriptor
    Put16(zip, static_cast<std::uint16_t>(e.name.size())); Put16(zip, 0);
    zip.insert(zip.end(), e.name.begin(), e.name.end());
    zip.insert(zip.end(), body.begin(), body.end());
    Put32(zip, 0x08074B50);
    Put32(zip, crc);
    // The packed size counts the 12-byte header: 5 stored bytes give a body of 17.
    Put32(zip, static_cast<std::uint32_t>(body.size()));
    Put32(zip, static_cast<std::uint32_t>(e.data.size()));

    Put32(central, 0x02014B50);
    Put16(central, 20); Put16(central, 20);  // made by MS-DOS, version 2.0
    Put16(central, flags); Put16(central, method);
    Put16(central, kDosTime); Put16(central, kDosDate);
    Put32(central, crc);
    Put32(central, static_cast<std::uint32_t>(body.size()));
    Put32(central, static_cast<std::uint32_t>(e.data.size()));
    Put16(central, static_cast<std::uint16_t>(e.name.size()));
    Put16(central, 0); Put16(central, 0); Put16(central, 0); Put16(central, 0);
    Put32(central, e.folder ? 0x10 : 0x20);  // MS-DOS attributes: folder / archive
    Put32(central, offset);
    central.insert(central.end(), e.name.begin(), e.name.end());
    ++count;
  }
  // The central directory starts right after the last data descriptor. The end record gives its
  // size and this offset, with disk numbers 0 and the entry count written twice.
  const auto centralOffset = static_cast<std::uint32_t>(zip.size());
  zip.insert(zip.end(), central.begin(), central.end());
  Put32(zip, 0x06054B50);
  Put16(zip, 0); Put16(zip, 0);
  Put16(zip, count); Put16(zip, count);
  Put32(zip, static_cast<std::uint32_t>(central.size()));
  Put32(zip, centralOffset);
  Put16(zip, 0);
  return zip;
}

}  // namespace nq::archive
