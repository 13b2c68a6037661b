// The two content tests for files with no binary signature: uuencoded text and tar.
#pragma once

#include <array>
#include <cstdint>

#include "archive/byte_source.h"

namespace nq::archive {

inline constexpr std::size_t kUueProbeSize = 5000;
inline constexpr std::size_t kTarBlockSize = 512;
using TarHeader = std::array<std::uint8_t, kTarBlockSize>;

// True when the first 5,000 bytes hold a line "begin 6"/"begin 7", or an "M" line after a
// "begin" line.
bool LooksLikeUue(ByteSource& source);

// Reads the tar header (the one after a volume header) into header and checks its checksum.
// dataOffset becomes 512 behind a volume header and -1 when the test fails.
bool LooksLikeTar(ByteSource& source, TarHeader& header, std::int64_t& dataOffset);

}  // namespace nq::archive
