/*
 * Tracks its own position and reads through ByteSource::ReadAt, which is given that position on
 * every call.
 */
#include "engine/source_stream.h"

#include <algorithm>
#include <span>

#include "os/os.h"

namespace nq::engine {

std::int32_t TSourceStream::Read(void* buffer, std::uint32_t count) {
  // The stream's counts are 32-bit signed: never more than that in one read.
  count = std::min<std::uint32_t>(count, 0x7fffffff);
  const std::size_t got =
      source_->ReadAt(position_, std::span(static_cast<std::uint8_t*>(buffer), count));
  // Only the bytes actually read move the position, so short reads near the end keep it exact.
  position_ += static_cast<std::int64_t>(got);
  return static_cast<std::int32_t>(got);
}

std::int64_t TSourceStream::Seek(std::int64_t offset, int origin) {
  std::int64_t base = 0;
  if (origin == os::soCurrent) base = position_;
  else if (origin == os::soEnd) base = source_->Size();
  const std::int64_t target = base + offset;
  // A negative target returns -1 and leaves the position as it was; a target past the end is kept.
  if (target < 0) return -1;
  position_ = target;
  return position_;
}

}  // namespace nq::engine
