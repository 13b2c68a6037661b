// ARJ's header blocks: the id 60 EA, the basic header with its CRC-32, then extended headers
// (each with its own CRC) until one of size 0.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archive/byte_source.h"

namespace nq::archive::arj {

inline constexpr std::size_t kMaxBasicHeader = 2600;

// Flags of a local header.
inline constexpr std::uint8_t kGarbled = 0x01;
inline constexpr std::uint8_t kVolume = 0x04;   // continues in the next volume
inline constexpr std::uint8_t kExtFile = 0x08;  // continues an entry of the previous volume
inline constexpr std::uint8_t kPathSym = 0x10;

// File types.
inline constexpr std::uint8_t kBinary = 0;
inline constexpr std::uint8_t kText = 1;
inline constexpr std::uint8_t kMainHeader = 2;
inline constexpr std::uint8_t kDirectory = 3;

inline constexpr std::uint8_t kHostUnix = 2;
inline constexpr std::uint8_t kHostNext = 8;

struct Header {
  bool End = false;  // the end marker (a basic header of size 0)
  std::vector<std::uint8_t> Basic;
  std::int64_t Next = 0;  // where the data (or the next header) begin

  std::uint8_t FirstSize() const { return Basic[0]; }
  std::uint8_t Host() const { return Basic[3]; }
  std::uint8_t Flags() const { return Basic[4]; }
  std::uint8_t Method() const { return Basic[5]; }
  std::uint8_t FileType() const { return Basic[6]; }
  std::uint8_t Modifier() const { return Basic[7]; }
  std::uint32_t Field32(std::size_t at) const;
  std::uint16_t Field16(std::size_t at) const;
  std::string RawName() const;  // the NUL-terminated path after the fixed part
  std::string RawComment() const;
};

enum class HeaderStatus { Ok, Truncated, Damaged };

// Reads the header block at position; Ok fills header.
HeaderStatus ReadHeader(ByteSource& source, std::int64_t position, Header& header);

// Where the main header of an archive inside a self-extracting executable (or any prefix)
// lies: the first 60 EA whose block is a sound main header; nullopt when there is none.
std::optional<std::int64_t> FindMainHeader(ByteSource& source);

}  // namespace nq::archive::arj
