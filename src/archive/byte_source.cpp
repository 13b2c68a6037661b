/*
 * Implements positioned reads for the three ByteSource kinds: a copy from an owned vector or a
 * borrowed span, and a seek-and-read loop on a borrowed file handle. Each read clamps the count to
 * what lies between the position and the size. Each returns 0 for a position outside the data or
 * for an empty buffer.
 */
#include "archive/byte_source.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace nq::archive {

std::size_t MemoryByteSource::ReadAt(std::int64_t position, std::span<std::uint8_t> buffer) {
  if (position < 0 || position >= Size() || buffer.empty()) return 0;
  const auto start = static_cast<std::size_t>(position);
  // For example, a 10-byte source read at 8 with a 4-byte buffer copies 2 bytes.
  const std::size_t count = std::min(buffer.size(), bytes_.size() - start);
  std::memcpy(buffer.data(), bytes_.data() + start, count);
  return count;
}

std::size_t SpanByteSource::ReadAt(std::int64_t position, std::span<std::uint8_t> buffer) {
  if (position < 0 || position >= Size() || buffer.empty()) return 0;
  const auto start = static_cast<std::size_t>(position);
  const std::size_t count = std::min(buffer.size(), bytes_.size() - start);
  std::memcpy(buffer.data(), bytes_.data() + start, count);
  return count;
}

FileByteSource::FileByteSource(os::FileHandle handle) : handle_(handle) {
  // The size is taken once, and a failed, negative answer counts as empty.
  size_ = std::max<std::int64_t>(0, os::FileSize(handle));
}

std::size_t FileByteSource::ReadAt(std::int64_t position, std::span<std::uint8_t> buffer) {
  if (position < 0 || position >= size_ || buffer.empty()) return 0;
  if (os::FileSeek(handle_, position, os::soBeginning) != position) return 0;
  const auto wanted = static_cast<std::size_t>(
      std::min<std::int64_t>(static_cast<std::int64_t>(buffer.size()), size_ - position));
  std::size_t done = 0;
  while (done < wanted) {
    const auto chunk = static_cast<std::uint32_t>(
        std::min<std::size_t>(wanted - done, std::numeric_limits<std::int32_t>::max()));
    const std::int32_t got = os::FileRead(handle_, buffer.data() + done, chunk);
    // An error or an early end returns what was read so far, which ReadExactAt then treats as
    // short.
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

}  // namespace nq::archive
