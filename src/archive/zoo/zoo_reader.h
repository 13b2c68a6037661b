// ZOO archives: the archive header, then a chain of directory entries linked by file offsets
// (walked once, bounded, loops refused); stored, LZD and LZH members with their CRC-16, long
// names and folder names, deleted entries skipped, and of the generations of one name only
// the newest.
#pragma once

#include <memory>

#include "archive/kind_reader.h"

namespace nq::archive {

std::unique_ptr<KindReader> OpenZooReader(std::unique_ptr<ByteSource> source, KindHost host);

}  // namespace nq::archive
