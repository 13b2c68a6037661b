// Text with encoded files in it: uuencode ("begin MODE NAME" ... "end"), its base64 form
// ("begin-base64 MODE NAME" ... "===="), several in one text, mail or news around them, and
// the members of a shell archive (encoded ones, and the plain text ones it writes with 'X'
// before each line).
#pragma once

#include <memory>

#include "archive/kind_reader.h"

namespace nq::archive {

std::unique_ptr<KindReader> OpenUueReader(std::unique_ptr<ByteSource> source, KindHost host);

}  // namespace nq::archive
