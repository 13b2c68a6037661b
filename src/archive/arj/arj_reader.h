// ARJ archives: plain, self-extracting (the factory finds the archive inside the executable)
// and multi-volume sets (.arj, .a01, .a02, ... through KindHost::OpenVolume).
#pragma once

#include <memory>

#include "archive/kind_reader.h"

namespace nq::archive {

std::unique_ptr<KindReader> OpenArjReader(std::unique_ptr<ByteSource> source, KindHost host);

}  // namespace nq::archive
