// Little-endian integers from byte buffers, bounds-checked: a field that does not lie wholly
// inside the buffer reads as 0, so a truncated or hostile record can never make us read past
// what was actually loaded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace nq::archive {

inline bool FitsIn(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t width) {
  return offset <= bytes.size() && width <= bytes.size() - offset;
}

inline std::uint16_t Le16(std::span<const std::uint8_t> bytes, std::size_t offset) {
  if (!FitsIn(bytes, offset, 2)) return 0;
  return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

inline std::uint32_t Le32(std::span<const std::uint8_t> bytes, std::size_t offset) {
  if (!FitsIn(bytes, offset, 4)) return 0;
  return static_cast<std::uint32_t>(bytes[offset]) |
         (static_cast<std::uint32_t>(bytes[offset + 1]) << 8) |
         (static_cast<std::uint32_t>(bytes[offset + 2]) << 16) |
         (static_cast<std::uint32_t>(bytes[offset + 3]) << 24);
}

inline std::uint64_t Le64(std::span<const std::uint8_t> bytes, std::size_t offset) {
  if (!FitsIn(bytes, offset, 8)) return 0;
  return static_cast<std::uint64_t>(Le32(bytes, offset)) |
         (static_cast<std::uint64_t>(Le32(bytes, offset + 4)) << 32);
}

// Writers for the few places that build records (tests, record copies).
inline void PutLe16(std::span<std::uint8_t> bytes, std::size_t offset, std::uint16_t value) {
  if (offset > bytes.size() || bytes.size() - offset < 2) return;
  bytes[offset] = static_cast<std::uint8_t>(value);
  bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

inline void PutLe32(std::span<std::uint8_t> bytes, std::size_t offset, std::uint32_t value) {
  if (offset > bytes.size() || bytes.size() - offset < 4) return;
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

inline void PutLe64(std::span<std::uint8_t> bytes, std::size_t offset, std::uint64_t value) {
  PutLe32(bytes, offset, static_cast<std::uint32_t>(value));
  PutLe32(bytes, offset + 4, static_cast<std::uint32_t>(value >> 32));
}

}  // namespace nq::archive
