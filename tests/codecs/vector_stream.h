// A TStream32 over a byte vector, for tests of the stream family without files.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "codecs/stream32.h"

namespace nq::codecs::testing {

// Reads and writes share one vector and one position: Write always appends at the end and moves
// pos there, so reading back after writes needs a Seek first. maxChunk caps each Read to force
// short reads, and writeLimit caps the total size of data.
class VectorStream : public TStream32 {
 public:
  explicit VectorStream(std::vector<std::uint8_t> d = {}) : data(std::move(d)) {}
  std::int32_t Read(void* buffer, std::uint32_t count) override {
    // A position past the end, which Seek allows, gives left 0, so Read returns 0 rather than
    // failing.
    const std::size_t left = pos < data.size() ? data.size() - pos : 0;
    const std::size_t n = std::min<std::size_t>({count, left, maxChunk});
    std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(pos), n,
                static_cast<std::uint8_t*>(buffer));
    pos += n;
    return static_cast<std::int32_t>(n);
  }
  std::int32_t Write(const void* buffer, std::uint32_t count) override {
    // Example: writeLimit 10, 8 bytes held, count 5 gives count 2; data already at or past the
    // limit gives 0.
    if (writeLimit < data.size() + count)
      count = static_cast<std::uint32_t>(writeLimit - std::min(writeLimit, data.size()));
    const auto* b = static_cast<const std::uint8_t*>(buffer);
    data.insert(data.end(), b, b + count);
    pos = data.size();
    return static_cast<std::int32_t>(count);
  }
  std::int64_t Seek(std::int64_t offset, int origin) override {
    const std::int64_t base = origin == os::soBeginning ? 0
                              : origin == os::soCurrent ? static_cast<std::int64_t>(pos)
                                                        : static_cast<std::int64_t>(data.size());
    // Only a negative target is refused, with -1; otherwise the new position is returned.
    if (base + offset < 0) return -1;
    pos = static_cast<std::size_t>(base + offset);
    return base + offset;
  }
  std::vector<std::uint8_t> data;
  std::size_t pos = 0;
  std::size_t maxChunk = SIZE_MAX;
  std::size_t writeLimit = SIZE_MAX;
};

}  // namespace nq::codecs::testing
