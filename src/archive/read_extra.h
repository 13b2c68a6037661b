// The extra field of a local or central header: the Zip64 block (tag 0x0001) and this engine's
// tag 0x0064 carry the high parts of sizes and offsets. On request the walk also collects the
// WinZip AES block (0x9901), the Unicode path (0x7075) and the modification times of the NTFS
// (0x000A), extended-timestamp (0x5455) and old Info-ZIP Unix (0x5855) blocks, the finest
// present winning in that order; every other block is skipped.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "codecs/crypto/winzip_aes.h"

namespace nq::archive {

inline constexpr std::uint16_t kExtraZip64 = 0x0001;
inline constexpr std::uint16_t kExtraHighParts = 0x0064;
inline constexpr std::uint16_t kExtraNtfs = 0x000A;
inline constexpr std::uint16_t kExtraTimestamp = 0x5455;
inline constexpr std::uint16_t kExtraInfoZipUnix = 0x5855;  // the old Info-ZIP Unix block
inline constexpr std::uint16_t kExtraUnicodePath = 0x7075;

enum class HeaderKind { Local, Central };

// The 32-bit fields of the header the extra field belongs to. A Zip64 block replaces a field
// that reads 0xFFFFFFFF with the low 32 bits of its 64-bit value.
struct SizeFields {
  std::uint32_t PackedSize = 0;
  std::uint32_t UnpackedSize = 0;
  std::uint32_t LocalHeaderOffset = 0;  // central headers only
};

// Bits 32..47 of each value (a full value is high * 2^32 + the 32-bit field).
struct ExtraHighParts {
  std::uint16_t Packed = 0;
  std::uint16_t Unpacked = 0;
  std::uint16_t Offset = 0;
};

// The blocks beyond sizes and offsets that the engine uses.
struct ExtraDetails {
  bool HasAes = false;
  codecs::WinZipAesInfo Aes;
  bool HasUnicodePath = false;
  std::uint32_t UnicodePathCrc = 0;  // CRC-32 of the header's own name
  std::string UnicodePath;           // UTF-8
  bool HasModTime = false;
  std::int64_t ModTime = 0;       // seconds since 1970-01-01 UTC
  std::uint32_t ModTimeNanos = 0; // and the nanoseconds the block holds (NTFS: 100 ns steps)
  int ModTimeRank = 0;            // which block gave it: 3 NTFS, 2 extended, 1 old Unix
  // The Unix owner of the Info-ZIP blocks ("ux" 0x7875, or "Ux" 0x7855 in a local header).
  bool HasOwner = false;
  std::uint32_t Uid = 0;
  std::uint32_t Gid = 0;
};

// Walks the blocks of extra. A block whose declared size runs past the field ends the walk;
// a block too short for the values it should hold yields only those it holds.
// details, when given, receives the blocks of ExtraDetails.
ExtraHighParts ReadExtra(std::span<const std::uint8_t> extra, HeaderKind kind, SizeFields& fields,
                         ExtraDetails* details = nullptr);

// A value with its high part: high * 2^32 + low.
constexpr std::uint64_t Join48(std::uint16_t high, std::uint32_t low) {
  return (static_cast<std::uint64_t>(high) << 32) | low;
}

}  // namespace nq::archive
