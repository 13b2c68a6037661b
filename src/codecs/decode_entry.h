// Decodes one entry: resets the per-entry state, runs the decoder of its compression method
// and flushes what is still buffered. It never judges the result; the CRC register, compared
// by the caller afterwards, does.
#pragma once

#include "codecs/decoder_context.h"

namespace nq::codecs {

// The archive input of ctx must stand at the entry's first compressed byte (after the 12-byte
// encryption header of an encrypted entry). Returns false only when a stored entry of a split
// archive could not be continued on the next volume.
bool DecodeEntry(DecoderContext& ctx, const DecodeHeader& header);

// Whether DecodeEntry reads no more than the entry's compressed size (of an unsplit archive),
// so that those bytes alone can feed it: inflate is held to that size; a stored entry copies
// its declared size, which may say more. Other methods are not vouched for.
bool ReadsWithinPackedSize(const DecodeHeader& header);

}  // namespace nq::codecs
