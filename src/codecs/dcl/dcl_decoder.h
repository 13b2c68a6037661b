// PKWARE Data Compression Library "implode" streams (InstallShield Z archives, TTCOMP files,
// ZIP method 10): a 2-byte header (literal mode, dictionary size), then literals and matches
// over fixed codes up to an end marker.
#pragma once

#include "codecs/decoder_context.h"

namespace nq::codecs {

// Decodes the current entry; returns 0 for a sound entry, else the message code it reported.
// The stream must end with its end marker and, when the size is known, hold exactly it.
int DecodeDclImplode(DecoderContext& ctx);

}  // namespace nq::codecs
