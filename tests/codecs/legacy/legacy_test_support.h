// Helpers for the legacy decoder tests: the fixture entries with their compressed bytes, decode
// drivers over the memory context, and canonical codes for hand-made streams (written with the
// BitWriter of test_deflate.h).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "codecs/decode_entry.h"
#include "codecs/decoder_context.h"
#include "codecs/crypto/zip_cipher.h"
#include "codecs/fixture_zip.h"
#include "codecs/memory_context.h"
#include "codecs/deflate/test_deflate.h"

namespace nq::codecs::testing {

using Bytes = std::vector<std::uint8_t>;

// ---- fixture archives ----

// One entry of a fixture archive with its compressed bytes (the encryption header included).
struct RawEntry {
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc = 0;
  std::int64_t packed = 0;
  std::int64_t unpacked = 0;
  std::string name;
  Bytes data;
};

// The entries of an archive in central-directory order.
inline std::vector<RawEntry> ReadZipEntries(const std::string& path) {
  const Bytes zip = ReadFileBytes(path);
  std::vector<RawEntry> entries;
  for (const ZipEntry& z : WalkZip(zip)) {
    RawEntry e;
    e.flags = z.flags;
    e.method = z.method;
    e.crc = z.crc;
    e.packed = static_cast<std::int64_t>(z.packed);
    e.unpacked = static_cast<std::int64_t>(z.unpacked);
    e.name = z.name;
    if (z.dataOffset != 0 && z.dataOffset + z.packed <= zip.size()) {
      e.data.assign(zip.begin() + static_cast<std::ptrdiff_t>(z.dataOffset),
                    zip.begin() + static_cast<std::ptrdiff_t>(z.dataOffset + z.packed));
    }
    entries.push_back(std::move(e));
  }
  return entries;
}

// ---- decoding ----

inline DecodeHeader HeaderOf(const RawEntry& e) {
  DecodeHeader h;
  h.BitFlag = e.flags;
  h.Method = e.method;
  h.PackedSize = e.packed;
  h.UnpackedSize = e.unpacked;
  h.RunTotal = e.unpacked;
  return h;
}

// Decodes one fixture entry the way the engine does; an encrypted entry's 12-byte header is
// taken here with the password, as the password check does before DecodeEntry.
inline MemoryDecoderContext DecodeRawEntry(const RawEntry& e, const std::string& password = "") {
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

inline void PrepareContext(MemoryDecoderContext& ctx, const DecodeHeader& h) {
  ctx.StartRun(h.UnpackedSize, h.PackedSize);
  ctx.Run().Header = h;
  ctx.Run().PackedRemaining = h.PackedSize;
  ctx.Run().EntryRemaining = h.UnpackedSize;
  ctx.Run().CrcState = kCrcInit;
}

// ---- hand-made streams ----

// Canonical Huffman codes for code lengths: shorter codes first, then by symbol.
inline std::vector<std::uint32_t> CanonicalCodes(const std::vector<std::uint8_t>& lengths) {
  std::array<std::uint32_t, 18> count{}, next{};
  for (const auto l : lengths) ++count[l];
  count[0] = 0;
  std::uint32_t code = 0;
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
