// Helpers for the legacy decoder tests: SHA-256, a small reader of the fixture archives (raw
// entry data straight from the local headers), the fixture manifest, a bit writer for
// hand-made streams, and a decode driver over the memory context.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "codecs/decode_entry.h"
#include "codecs/decoder_context.h"
#include "codecs/zip_cipher.h"
#include "memory_context.h"

namespace nq::codecs::testing {

using Bytes = std::vector<std::uint8_t>;

// ---- SHA-256 ----

inline std::string Sha256Hex(const Bytes& data) {
  // The 64 SHA-256 round constants, one added in each round of the compression loop below.
  static constexpr std::array<std::uint32_t, 64> k = {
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
  // The eight chaining words start at the standard initial values. Each 64-byte block adds its
  // compressed result into them, and the final eight words are the digest.
  std::array<std::uint32_t, 8> h = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                    0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  // Padding is done on a copy: a 0x80 byte, then zeros until the length is 56 mod 64, then the bit
  // length as 8 big-endian bytes. A 3-byte input pads to one 64-byte block. A 56-byte input has no
  // room left after the 0x80, so it pads to 120 and then 128 bytes, which is two blocks.
  Bytes msg = data;
  const std::uint64_t bitLength = std::uint64_t{data.size()} * 8;
  msg.push_back(0x80);
  while (msg.size() % 64 != 56) msg.push_back(0);
  for (int i = 7; i >= 0; --i) msg.push_back(static_cast<std::uint8_t>(bitLength >> (8 * i)));
  // Right rotation by n bits. Here n is always between 2 and 25, so neither shift reaches 32.
  auto rotr = [](std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); };
  for (std::size_t block = 0; block < msg.size(); block += 64) {
    std::array<std::uint32_t, 64> w{};
    // The first 16 schedule words are the block's bytes, read big-endian.
    for (int i = 0; i < 16; ++i) {
      const std::uint8_t* p = &msg[block + 4 * i];
      w[i] = (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) |
             (std::uint32_t{p[2]} << 8) | p[3];
    }
    // The other 48 words are mixed from earlier ones, each from the words 2, 7, 15 and 16 places
    // back.
    for (int i = 16; i < 64; ++i) {
      const std::uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const std::uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    // v holds the working words a to h in order. Each round moves them down one place, puts t1 +
    // t2 in a and adds t1 to the old d to make the new e.
    auto v = h;
    for (int i = 0; i < 64; ++i) {
      const std::uint32_t s1 = rotr(v[4], 6) ^ rotr(v[4], 11) ^ rotr(v[4], 25);
      const std::uint32_t ch = (v[4] & v[5]) ^ (~v[4] & v[6]);
      const std::uint32_t t1 = v[7] + s1 + ch + k[i] + w[i];
      const std::uint32_t s0 = rotr(v[0], 2) ^ rotr(v[0], 13) ^ rotr(v[0], 22);
      const std::uint32_t maj = (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
      const std::uint32_t t2 = s0 + maj;
      v = {t1 + t2, v[0], v[1], v[2], v[3] + t1, v[4], v[5], v[6]};
    }
    for (int i = 0; i < 8; ++i) h[i] += v[i];
  }
  std::string hex;
  // Room for eight hex digits plus the terminating NUL.
  char part[9];
  for (const std::uint32_t word : h) {
    std::snprintf(part, sizeof part, "%08x", word);
    hex += part;
  }
  return hex;
}

// ---- fixture archives ----

inline Bytes ReadWholeFile(const std::string& path) {
  // A path that cannot be opened gives an empty vector, since the stream yields no characters.
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One entry as its central-directory header lists it, with the data taken from where its local
// header points.
struct RawEntry {
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc = 0;
  std::int64_t packed = 0;
  std::int64_t unpacked = 0;
  std::string name;
  Bytes data;  // the compressed bytes (with the encryption header, if any)
};

// Reads a little-endian value of width bytes starting at at. A read that would run past the end
// gives 0, so fields of a truncated archive read as zero and stay in range. Bytes 50 4B 05 06 read
// with width 4 give 0x06054b50.
inline std::uint32_t Le(const Bytes& b, std::size_t at, int width) {
  if (at + width > b.size()) return 0;
  std::uint32_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = (v << 8) | b[at + i];
  return v;
}

// The entries of a plain (single-volume, non-Zip64) archive in central-directory order.
inline std::vector<RawEntry> ReadZipEntries(const std::string& path) {
  const Bytes zip = ReadWholeFile(path);
  std::vector<RawEntry> entries;
  // 22 bytes is the smallest end-of-central-directory record, so a shorter file gives no entries.
  if (zip.size() < 22) return entries;
  // The search runs backward from the last place the record could start, which skips any archive
  // comment after it. If no signature is found down to offset 0, there are no entries.
  std::size_t end = zip.size() - 22;
  while (Le(zip, end, 4) != 0x06054b50) {
    if (end == 0) return entries;
    --end;
  }
  // The record holds the entry count at offset 10 and the central directory's start at offset 16.
  const unsigned count = Le(zip, end + 10, 2);
  std::size_t at = Le(zip, end + 16, 4);
  // The loop stops at the stated count, or at the first position that holds no central header
  // signature, whichever comes first.
  for (unsigned i = 0; i < count && Le(zip, at, 4) == 0x02014b50; ++i) {
    RawEntry e;
    e.flags = static_cast<std::uint16_t>(Le(zip, at + 8, 2));
    e.method = static_cast<std::uint16_t>(Le(zip, at + 10, 2));
    e.crc = Le(zip, at + 16, 4);
    e.packed = Le(zip, at + 20, 4);
    e.unpacked = Le(zip, at + 24, 4);
    const unsigned nameLength = Le(zip, at + 28, 2);
    const unsigned extraLength = Le(zip, at + 30, 2);
    const unsigned commentLength = Le(zip, at + 32, 2);
    // These are offsets 8 to 42 of the 46-byte fixed central header: flags, method, CRC, packed
    // and unpacked sizes, the three variable lengths, and the local header's position.
    const std::size_t local = Le(zip, at + 42, 4);
    if (at + 46 + nameLength <= zip.size()) {
      e.name.assign(zip.begin() + static_cast<std::ptrdiff_t>(at + 46),
                    zip.begin() + static_cast<std::ptrdiff_t>(at + 46 + nameLength));
    }
    // The data starts after the 30-byte local header and its name and extra fields. Their lengths
    // are read from the local header because they may differ from the central ones.
    const std::size_t data = local + 30 + Le(zip, local + 26, 2) + Le(zip, local + 28, 2);
    // A data range that runs past the file leaves data empty, but the entry is still listed.
    if (data + e.packed <= zip.size()) {
      e.data.assign(zip.begin() + static_cast<std::ptrdiff_t>(data),
                    zip.begin() + static_cast<std::ptrdiff_t>(data + e.packed));
    }
    entries.push_back(std::move(e));
    // The next central header follows this one's fixed part and its name, extra and comment
    // fields.
    at += 46 + nameLength + extraLength + commentLength;
  }
  return entries;
}

struct ManifestRow {
  std::string archive;
  unsigned index = 0;
  unsigned method = 0;
  std::uint32_t crc = 0;
  std::string sha256;
};

// Reads a tab-separated manifest whose first line holds column names. The flags, packed and
// unpacked columns are read only to be skipped, and the CRC column is hexadecimal. A row with an
// empty index or method is dropped. std::stoul throws on an index, method or CRC that is not a
// number.
inline std::vector<ManifestRow> ReadManifest(const std::string& path) {
  std::vector<ManifestRow> rows;
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);  // column names
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    ManifestRow row;
    std::string index, method, flags, packed, unpacked, crc;
    std::getline(fields, row.archive, '\t');
    std::getline(fields, index, '\t');
    std::getline(fields, method, '\t');
    std::getline(fields, flags, '\t');
    std::getline(fields, packed, '\t');
    std::getline(fields, unpacked, '\t');
    std::getline(fields, crc, '\t');
    std::getline(fields, row.sha256, '\t');
    if (index.empty() || method.empty()) continue;
    row.index = static_cast<unsigned>(std::stoul(index));
    row.method = static_cast<unsigned>(std::stoul(method));
    row.crc = static_cast<std::uint32_t>(std::stoul(crc, nullptr, 16));
    rows.push_back(row);
  }
  return rows;
}

// ---- decoding ----

inline DecodeHeader HeaderOf(const RawEntry& e) {
  DecodeHeader h;
  h.BitFlag = e.flags;
  h.Method = e.method;
  h.PackedSize = e.packed;
  h.UnpackedSize = e.unpacked;
  // RunTotal starts at the whole unpacked size.
  h.RunTotal = e.unpacked;
  return h;
}

// Decodes one fixture entry the way the engine does; an encrypted entry's 12-byte header is
// taken here with the password, as the password check does before DecodeEntry.
inline MemoryDecoderContext DecodeRawEntry(const RawEntry& e, const std::string& password = "") {
  // Bit 0 of the flags marks an encrypted entry. The keys are seeded from the password and run
  // over the 12-byte encryption header, which is then removed. The decoder therefore sees only the
  // packed data, with the key state already past the header. Data shorter than 12 bytes is left as
  // it is.
  MemoryDecoderContext ctx;
  Bytes data = e.data;
  if (e.flags & 1) {
    InitKeys(ctx.Run().CipherKeys, password);
    if (data.size() >= 12) {
      DecipherBuffer(ctx.Run().CipherKeys, data.data(), 12);
      data.erase(data.begin(), data.begin() + 12);
    }
  }
  ctx.input = std::move(data);
  ctx.StartRun(e.unpacked, e.packed);
  DecodeEntry(ctx, HeaderOf(e));
  return ctx;
}

// A context for hand-made streams: input as given, sizes as stated.
inline DecodeHeader MakeHeader(unsigned method, std::int64_t packed, std::int64_t unpacked,
                               std::uint16_t flags = 0) {
  DecodeHeader h;
  h.BitFlag = flags;
  h.Method = method;
  h.PackedSize = packed;
  h.UnpackedSize = unpacked;
  h.RunTotal = unpacked;
  return h;
}

// Starts a run with the header's sizes, then sets the header, both remaining counts and the
// initial CRC. These assignments come after StartRun, so they are the values the decoder begins
// with.
inline void PrepareContext(MemoryDecoderContext& ctx, const DecodeHeader& h) {
  ctx.StartRun(h.UnpackedSize, h.PackedSize);
  ctx.Run().Header = h;
  ctx.Run().PackedRemaining = h.PackedSize;
  ctx.Run().EntryRemaining = h.UnpackedSize;
  ctx.Run().CrcState = kCrcInit;
}

// ---- hand-made streams ----

// Writes bits least significant first, as every method here reads them.
class BitWriter {
 public:
  // Writes the low bit first: Put(0b110, 3) writes 0, 1, 1.
  void Put(std::uint64_t value, unsigned count) {
    for (unsigned i = 0; i < count; ++i) PutBit((value >> i) & 1);
  }
  // A Huffman code, most significant bit first.
  void PutCode(std::uint32_t code, unsigned length) {
    // Writes the high bit first: PutCode(0b10, 2) writes 1 then 0, the order in which a Huffman
    // decoder walks the code.
    for (unsigned i = length; i > 0; --i) PutBit((code >> (i - 1)) & 1);
  }
  void PutByte(std::uint8_t byte) { Put(byte, 8); }
  void AlignToByte() {
    while (bitCount_ != 0) PutBit(0);
  }
  // Pads the last byte with zero bits. The writer stays usable, and any later bits start a new
  // byte.
  Bytes Finish() {
    AlignToByte();
    return bytes_;
  }
  // Counts only the bits actually written: three bytes with five bits used in the last give 24 - 3
  // = 21.
  std::size_t BitsWritten() const { return bytes_.size() * 8 - (bitCount_ ? 8 - bitCount_ : 0); }

 private:
  // A bit count of 0 means the last byte is full or no byte exists yet, so a new zero byte is
  // opened. The count wraps from 7 back to 0.
  void PutBit(unsigned bit) {
    if (bitCount_ == 0) bytes_.push_back(0);
    bytes_.back() |= static_cast<std::uint8_t>(bit << bitCount_);
    bitCount_ = (bitCount_ + 1) & 7;
  }
  Bytes bytes_;
  unsigned bitCount_ = 0;
};

// Canonical Huffman codes for code lengths: shorter codes first, then by symbol.
inline std::vector<std::uint32_t> CanonicalCodes(const std::vector<std::uint8_t>& lengths) {
  // Counts the codes of each length from 1 to 17. Length 0 marks an unused symbol; it takes no
  // code space and keeps code 0.
  std::array<std::uint32_t, 18> count{}, next{};
  for (const auto l : lengths) ++count[l];
  count[0] = 0;
  std::uint32_t code = 0;
  // Each length's first code is the previous length's first code plus that length's count, shifted
  // left. Lengths {2, 1, 3, 3} give first codes 0, 2 and 6 for lengths 1, 2 and 3. So symbol 1
  // gets 0, symbol 0 gets 10, and symbols 2 and 3 get 110 and 111.
  for (unsigned len = 1; len < 18; ++len) {
    code = (code + count[len - 1]) << 1;
    next[len] = code;
  }
  std::vector<std::uint32_t> codes(lengths.size());
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    if (lengths[i]) codes[i] = next[lengths[i]]++;
  }
  return codes;
}

}  // namespace nq::codecs::testing
