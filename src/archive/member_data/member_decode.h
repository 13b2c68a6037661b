// Decoding one member's data for the readers of the older archive kinds: the compressed bytes
// come from the archive (a ByteSource, possibly deciphered on the way), a codec from
// src/codecs decodes them, and the output goes to the engine's EntrySink with its CRC taken.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "archive/byte_source.h"
#include "archive/kind_reader.h"
#include "codecs/checksum/crc16.h"
#include "codecs/decoder_context.h"

namespace nq::archive {

// Which checksum the kind stores for its data.
enum class MemberCheck : std::uint8_t { Crc32, Crc16 };

struct MemberInput {
  ByteSource* Source = nullptr;
  std::int64_t Offset = 0;        // where the compressed data start
  std::int64_t PackedSize = 0;    // compressed bytes
  std::int64_t UnpackedSize = 0;  // bytes the data decode to
  std::uint32_t Method = 0;       // the codec's method number (DecodeHeader::Method)
  // The codec; null copies the data as they stand.
  int (*Decode)(codecs::DecoderContext&) = nullptr;
  // Deciphers compressed bytes in place; position counts from the start of the member's data.
  std::function<void(std::uint8_t* bytes, std::uint32_t count, std::int64_t position)> Decipher;
};

struct MemberOutcome {
  KindResult Result;            // the decoding's verdict (the checksum is the caller's to compare)
  std::uint32_t Crc = 0;        // the finished CRC-32 or CRC-16 of what was written
  std::int64_t Written = 0;
};

// Decodes the member into sink. A failure of the sink, a cancelled run, data that end early or
// make no sense, and a method the codec does not know each give their KindFailure; the output's
// checksum and length are returned for the caller to check against its records.
MemberOutcome DecodeMember(const MemberInput& input, EntrySink& sink, MemberCheck check);

using codecs::Crc16Update;

}  // namespace nq::archive
