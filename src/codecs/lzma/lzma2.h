// LZMA2: a sequence of chunks over one LZMA dictionary. A control byte opens each chunk:
// 0 ends the data; 1 and 2 carry up to 64 KB stored as they are (1 resets the dictionary);
// 0x80 and above carry an LZMA chunk of up to 2 MB output and 64 KB input, with its own range
// coder, and say in bits 5-6 what is reset first (nothing, the state, the state with new
// properties, or also the dictionary).
#pragma once

#include <cstdint>

#include "codecs/lzma/lzma_decoder.h"
#include "codecs/lzma/lzma_io.h"

namespace nq::codecs {

// The dictionary size the one-byte LZMA2 property stands for; false above 40.
bool Lzma2DictionarySize(std::uint8_t property, std::uint32_t& size);

enum class Lzma2Result { kMore, kEnd, kBadData };

class Lzma2Decoder {
 public:
  // Prepares for a new stream over a dictionary buffer of the given size.
  bool Start(std::uint32_t dictionaryBuffer);
  // Decodes until the dictionary position reaches limit (<= Dictionary().Size()), or the
  // data ends.
  Lzma2Result Run(LzmaInput& input, std::uint32_t limit);
  LzmaDecoder& Dictionary() { return lzma_; }

 private:
  bool OpenChunk(LzmaInput& input, bool& end);

  LzmaDecoder lzma_;
  bool needDictionaryReset_ = true;
  bool needProperties_ = true;
  bool stored_ = false;               // the current chunk is stored
  std::uint32_t unpackedLeft_ = 0;    // of the current chunk
  std::uint32_t packedLeft_ = 0;      // of the current LZMA chunk
};

}  // namespace nq::codecs
