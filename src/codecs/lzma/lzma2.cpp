/*
 * Decodes an LZMA2 chunk sequence into the dictionary of one LzmaDecoder. Start resets the chunk
 * flags and allocates the dictionary, and Run then fills it up to a limit. Run opens a chunk
 * through OpenChunk whenever the current one is used up, then copies a stored chunk as it stands
 * or passes an LZMA chunk to lzma_.Decode, bounded by the chunk's packed end. The
 * needDictionaryReset_ and needProperties_ flags make OpenChunk reject any chunk before the first
 * dictionary reset, and any LZMA chunk before the first properties.
 */
#include "codecs/lzma/lzma2.h"

#include <algorithm>

namespace nq::codecs {

bool Lzma2DictionarySize(std::uint8_t property, std::uint32_t& size) {
  if (property > 40) return false;
  // Property 0 gives 2 << 11 = 4096, property 1 gives 3 << 11 = 6144 and property 18 gives 2 <<
  // 20.
  size = property == 40 ? 0xFFFFFFFF : (2u | (property & 1u)) << (property / 2 + 11);
  return true;
}

bool Lzma2Decoder::Start(std::uint32_t dictionaryBuffer) {
  needDictionaryReset_ = needProperties_ = true;
  stored_ = false;
  unpackedLeft_ = packedLeft_ = 0;
  return lzma_.AllocateDictionary(dictionaryBuffer);
}

bool Lzma2Decoder::OpenChunk(LzmaInput& input, bool& end) {
  end = false;
  if (!input.Ensure(1)) return false;
  const std::uint8_t control = *input.Pos++;
  if (control == 0) {
    end = true;
    return true;
  }
  // Only control bytes 1 and 2 are stored chunks; 3 to 0x7F are rejected.
  if (control < 0x80) {
    if (control > 2 || !input.Ensure(2)) return false;
    if (control == 1) {
      lzma_.ResetDictionary();
      needDictionaryReset_ = false;
    } else if (needDictionaryReset_) {
      return false;
    }
    stored_ = true;
    // Big-endian size minus one: 0x0000 means 1 byte and 0xFFFF means 65536.
    unpackedLeft_ = ((std::uint32_t{input.Pos[0]} << 8) | input.Pos[1]) + 1;
    input.Pos += 2;
    return true;
  }

  const unsigned reset = (control >> 5) & 3;
  const std::uint32_t headerSize = reset >= 2 ? 5 : 4;
  if (!input.Ensure(headerSize)) return false;
  const std::uint8_t* h = input.Pos;
  // The unpacked size is 21 bits (the control's low 5 bits and two bytes) plus one; the packed
  // size is 16 bits plus one.
  unpackedLeft_ = ((std::uint32_t{control} & 0x1F) << 16) + (std::uint32_t{h[0]} << 8) + h[1] + 1;
  packedLeft_ = (std::uint32_t{h[2]} << 8) + h[3] + 1;
  if (reset == 3) {
    lzma_.ResetDictionary();
    needDictionaryReset_ = false;
  } else if (needDictionaryReset_) {
    return false;
  }
  if (reset >= 2) {
    LzmaProperties props;
    if (!ParseLzmaProperties(h[4], props) || props.Lc + props.Lp > 4) return false;
    lzma_.SetProperties(props);
    needProperties_ = false;
  } else if (needProperties_) {
    // Reset 2 needs no ResetState, because SetProperties already resets the state.
    return false;
  } else if (reset == 1) {
    lzma_.ResetState();
  }
  input.Pos += headerSize;
  // The whole chunk is held, so decoding never has to stop for input inside it.
  if (packedLeft_ < 5 || !input.Ensure(packedLeft_)) return false;
  const std::uint8_t* const before = input.Pos;
  if (!lzma_.StartRangeCoder(input.Pos)) return false;
  // The range coder's start bytes count against the chunk's packed size.
  packedLeft_ -= static_cast<std::uint32_t>(input.Pos - before);
  stored_ = false;
  return true;
}

Lzma2Result Lzma2Decoder::Run(LzmaInput& input, std::uint32_t limit) {
  while (lzma_.Pos() < limit) {
    if (unpackedLeft_ == 0) {
      bool end = false;
      if (!OpenChunk(input, end)) return Lzma2Result::kBadData;
      if (end) return Lzma2Result::kEnd;
    }
    const std::uint32_t want = std::min(unpackedLeft_, limit - lzma_.Pos());
    if (stored_) {
      const std::uint32_t n = std::min(want, LzmaInput::kCapacity);
      if (!input.Ensure(n)) return Lzma2Result::kBadData;
      lzma_.PutUncompressed(input.Pos, n);
      input.Pos += n;
      unpackedLeft_ -= n;
      continue;
    }
    // Decode may pass safeEnd by one symbol, so a position beyond chunkEnd is checked after each
    // call.
    const std::uint8_t* const chunkEnd = input.Pos + packedLeft_;
    const std::uint32_t before = lzma_.Pos();
    const LzmaResult result = lzma_.Decode(input.Pos, chunkEnd, before + want);
    if (result != LzmaResult::kMore || input.Pos > chunkEnd) return Lzma2Result::kBadData;
    packedLeft_ = static_cast<std::uint32_t>(chunkEnd - input.Pos);
    unpackedLeft_ -= lzma_.Pos() - before;
    if (unpackedLeft_ == 0 &&
        (packedLeft_ != 0 || lzma_.PendingMatch() != 0 || !lzma_.RangeCoderFinished())) {
      return Lzma2Result::kBadData;  // a chunk must end where its sizes say
    }
  }
  return Lzma2Result::kMore;
}

}  // namespace nq::codecs
