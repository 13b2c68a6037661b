// The extra field of a local or central header: the Zip64 block (tag 0x0001) and this engine's
// tag 0x0064 carry the high parts of sizes and offsets; every other block is skipped.
#pragma once

#include <cstdint>
#include <span>

namespace nq::archive {

inline constexpr std::uint16_t kExtraZip64 = 0x0001;
inline constexpr std::uint16_t kExtraHighParts = 0x0064;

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

// Walks the blocks of extra. A block whose declared size runs past the field ends the walk;
// a block too short for the values it should hold yields only those it holds.
ExtraHighParts ReadExtra(std::span<const std::uint8_t> extra, HeaderKind kind, SizeFields& fields);

// A value with its high part: high * 2^32 + low.
constexpr std::uint64_t Join48(std::uint16_t high, std::uint32_t low) {
  return (static_cast<std::uint64_t>(high) << 32) | low;
}

}  // namespace nq::archive
