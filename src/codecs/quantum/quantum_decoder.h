// Quantum as cabinets use it: one stream per folder, output in 32 KB frames, an adaptive
// arithmetic coder over a window of 2^10 to 2^21 bytes.
#pragma once

#include "codecs/decoder_context.h"

namespace nq::codecs {

// Decodes the current entry: a whole folder. Header.Method is the folder's typeCompress (bits
// 8 to 12 give the window's bits), Header.UnpackedSize the folder's size. The input is the
// folder's CFDATA payloads, each followed by one 0xFF byte (a frame's data may end in up to
// four zero bytes; the 0xFF marks where the next frame starts). Returns 0 for a sound folder,
// else the message code it reported.
int DecodeCabQuantum(DecoderContext& ctx);

}  // namespace nq::codecs
