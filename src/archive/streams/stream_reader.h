// A single compressed file (gzip, .Z, ...) as an archive of one entry: its name is the one
// the stream records, else the archive's name without the stream's extension.
#pragma once

#include <memory>

#include "archive/kind_reader.h"

namespace nq::archive {

std::unique_ptr<KindReader> OpenStreamReader(std::unique_ptr<ByteSource> source, KindHost host);

}  // namespace nq::archive
