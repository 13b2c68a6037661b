// Stored names: kept to their first 255 bytes and ended at their first zero byte, as read into
// a zero-filled 256-byte buffer. The extra field still starts after the whole stored name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace nq::archive {

inline constexpr std::size_t kStoredNameLimit = 255;

// The raw name bytes as the engine keeps them (no code-page translation).
std::string StoredName(std::span<const std::uint8_t> nameBytes);

}  // namespace nq::archive
