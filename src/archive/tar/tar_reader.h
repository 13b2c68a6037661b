// TAR: v7, ustar, GNU (long names and links, sparse files) and pax, plain or inside a
// compressed stream (gzip, ...). Entries are read front to back, never more than one block
// and one long name at a time in memory.
#pragma once

#include <memory>

#include "archive/kind_reader.h"
#include "archive/streams/forward_stream.h"

namespace nq::archive {

// A plain tar archive.
std::unique_ptr<KindReader> OpenTarReader(std::unique_ptr<ByteSource> source, KindHost host);
// A tar archive inside a compressed stream (told by its first bytes).
std::unique_ptr<KindReader> OpenCompressedTarReader(std::unique_ptr<ByteSource> source, KindHost host);
// A tar archive whose bytes come from in.
std::unique_ptr<KindReader> OpenTarReaderOver(std::unique_ptr<ForwardStream> in);

// Whether the 512 bytes are a tar header whose checksum fits (an all-zero block is not).
bool IsTarHeaderBlock(std::span<const std::uint8_t> block);

}  // namespace nq::archive
