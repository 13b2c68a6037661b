// LHA/LZH archives: members of header levels 0 to 3, methods lh0, lh1, lh4 to lh7, lzs, lz4,
// lz5 and folders (-lhd-).
#pragma once

#include <cstdint>
#include <memory>

#include "archive/kind_reader.h"

namespace nq::archive {

// offset: where the first member header starts (identification's data offset for a
// self-extractor). When no member header starts there, the first one within the first MiB
// after it is taken (a self-extracting stub).
std::unique_ptr<KindReader> OpenLhaReader(std::unique_ptr<ByteSource> source, KindHost host,
                                          std::int64_t offset = 0);

}  // namespace nq::archive
