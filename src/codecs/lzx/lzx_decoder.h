// LZX as cabinets use it: one stream per folder (the CFDATA payloads back to back), output in
// 32 KB frames, a window of 2^15 to 2^21 bytes, and optional E8 call translation.
#pragma once

#include "codecs/decoder_context.h"

namespace nq::codecs {

// Decodes the current entry: a whole folder, Header.Method being the folder's typeCompress
// (bits 8 to 12 give the window's bits) and Header.UnpackedSize the folder's size. Returns 0
// for a sound folder, else the message code it reported.
int DecodeCabLzx(DecoderContext& ctx);

}  // namespace nq::codecs
