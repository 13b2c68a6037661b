// InstallShield Z archives (InstallShield 3 .Z and .LIB files): a 255-byte header, every
// file's PKWARE DCL implode stream one after another, then a table of folders and files.
// The table records each file's compressed size, DOS time and name, not its size or a CRC:
// a file is sound when its stream decodes to its end marker.
#pragma once

#include <memory>

#include "archive/kind_reader.h"

namespace nq::archive {

std::unique_ptr<KindReader> OpenMsGzReader(std::unique_ptr<ByteSource> source, KindHost host);

}  // namespace nq::archive
