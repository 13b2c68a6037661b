// The SHA-1 block function on the x86 SHA extensions. Elsewhere "available" is false.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/crypto/sha1.h"

namespace nq::codecs {

bool Sha1ShaNiAvailable();
// Same contract as Sha1CompressPortable.
void Sha1CompressShaNi(Sha1State& state, const std::uint8_t* blocks, std::size_t count);

}  // namespace nq::codecs
