// The x86 branch filter (BCJ) as xz and 7-Zip apply it: the encoder turned the relative
// targets of CALL (E8) and JMP (E9) instructions into absolute ones; decoding turns them back.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nq::codecs {

class BcjX86Decoder {
 public:
  // startOffset: the position the data counts from (the filter's property, usually 0).
  explicit BcjX86Decoder(std::uint32_t startOffset = 0) : position_(startOffset) {}

  // Converts data in place and returns how many bytes are final; the rest (at most 4 bytes)
  // must be passed again at the start of the next call, or taken as they are at the end.
  std::size_t Convert(std::uint8_t* data, std::size_t size);

 private:
  std::uint32_t position_;  // stream position of data[0]
  std::uint32_t prevMask_ = 0;
};

}  // namespace nq::codecs
