// The bounded search for a known archive header anywhere in the first blocks after a start
// offset, for files whose start says nothing.
#pragma once

#include <cstdint>

#include "archive/arc_type.h"
#include "archive/byte_source.h"
#include "archive/locate_directory.h"

namespace nq::archive {

inline constexpr std::int64_t kScanBlockSize = 32768;
inline constexpr int kScanBlocks = 11;

struct ScanResult {
  std::int64_t position = 0;
  TArcType kind = atNA;  // atNA when nothing matched
};

// Scans from start. A ZIP local header found on the way runs the end-of-directory search,
// which updates zip.
ScanResult ScanForSignatures(ByteSource& source, std::int64_t start, ZipDirectoryState& zip,
                             const codecs::Keys& scrambleStart);

}  // namespace nq::archive
