// A small encoder of ZOO's LZW for the tests, so that decoders and readers can be fed streams
// that peers judge.
#pragma once

#include <map>
#include <utility>

#include "codecs/deflate/test_deflate.h"
#include "codecs/streamio/stream_test_support.h"

namespace nq::codecs::testing {

// Greedy LZW with clear code 256, end code 257 and first free code 258; a code is written as
// wide as the decoder expects it: 9 bits, one more each time the decoder's next free code
// reaches the next power of two, 13 at most.
inline Bytes EncodeLzd(const Bytes& data) {
  BitWriter w;
  std::map<std::pair<int, int>, int> table;
  int next = 258;  // the encoder's next code
  unsigned width = 9;
  int written = 0;
  auto emit = [&](int code) {
    const int decoderNext = written == 0 ? 258 : next - 1;
    while (width < 13 && decoderNext >= (1 << width)) ++width;
    w.Bits(static_cast<unsigned>(code), width);
    ++written;
  };
  int current = -1;
  for (const std::uint8_t b : data) {
    if (current < 0) {
      current = b;
      continue;
    }
    const auto it = table.find({current, b});
    if (it != table.end()) {
      current = it->second;
      continue;
    }
    emit(current);
    if (next < 8192) table[{current, b}] = next++;
    current = b;
  }
  if (current >= 0) emit(current);
  emit(257);
  return w.Take();
}

}  // namespace nq::codecs::testing
