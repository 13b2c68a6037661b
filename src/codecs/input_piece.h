// A piece of an entry's compressed bytes, read once on the decoding thread and never changed
// afterwards, so that a helper thread may read it while it holds a reference.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace nq::codecs {

struct Piece {
  std::int64_t Offset = 0;  // of its first byte in the entry's compressed data
  std::vector<std::uint8_t> Bytes;
};
using PieceRef = std::shared_ptr<const Piece>;

}  // namespace nq::codecs
