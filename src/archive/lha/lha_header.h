// One LHA member header of level 0, 1, 2 or 3, with its extended headers.
#pragma once

#include <cstdint>
#include <string>

#include "archive/byte_source.h"
#include "archive/kind_reader.h"

namespace nq::archive {

struct LhaHeader {
  KindEntry Entry;             // name, type, sizes, method, modes, times as recorded
  std::string MethodId;        // the 5-byte id, "-lh5-"
  std::int64_t DataStart = 0;  // the member's compressed data
  std::int64_t Next = 0;       // where the next header starts
  std::uint16_t Crc16 = 0;     // of the original data
};

enum class LhaHeaderRead { Ok, End, Truncated, Damaged };

// Reads the header at position; End at the archive's end byte or the file's end. why says
// what is wrong otherwise.
LhaHeaderRead ReadLhaHeader(ByteSource& source, std::int64_t position, LhaHeader& header,
                            std::string& why);

// Whether a plausible member header starts at position (for finding the archive in an .exe).
bool LooksLikeLhaHeader(ByteSource& source, std::int64_t position);

}  // namespace nq::archive
