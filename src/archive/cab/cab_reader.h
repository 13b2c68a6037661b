// Microsoft cabinets: folders of none, MSZIP, LZX or Quantum data, files spanning folders and
// cabinet sets over several files (the next cabinet asked of the host by the name the cabinet
// records).
#pragma once

#include <cstdint>
#include <memory>

#include "archive/kind_reader.h"

namespace nq::archive {

// offset: where the cabinet starts (identification's data offset for a self-extractor). When
// no cabinet header starts there, the first one after it is taken (a self-extracting .exe).
std::unique_ptr<KindReader> OpenCabReader(std::unique_ptr<ByteSource> source, KindHost host,
                                          std::int64_t offset = 0);

}  // namespace nq::archive
