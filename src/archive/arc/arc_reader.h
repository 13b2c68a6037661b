// ARC and PAK archives: members back to back, each a 0x1A marker, a method byte and a header;
// ARC 6 folders (method 30) hold their members nested in their data. The factory also finds
// an archive after an executable stub (a self-extractor) by its first sound member header.
#pragma once

#include <memory>

#include "archive/kind_reader.h"

namespace nq::archive {

std::unique_ptr<KindReader> OpenArcReader(std::unique_ptr<ByteSource> source, KindHost host);

}  // namespace nq::archive
