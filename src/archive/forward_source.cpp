#include "archive/forward_source.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace nq::archive {

namespace {
constexpr std::size_t kChunk = 65536;
}

ForwardByteSource::ForwardByteSource(std::FILE* file, std::size_t window)
    : file_(file), window_(std::max(window, kChunk * 2)) {}

std::int64_t ForwardByteSource::Size() const {
  return ended_ ? base_ + static_cast<std::int64_t>(bytes_.size()) : std::numeric_limits<std::int64_t>::max() / 4;
}

bool ForwardByteSource::FillTo(std::int64_t end) {
  while (!ended_ && base_ + static_cast<std::int64_t>(bytes_.size()) < end) {
    // Only what is asked for: a stream that arrives slowly is not waited on for more.
    const std::size_t have = bytes_.size();
    const auto want = static_cast<std::size_t>(
        std::min<std::int64_t>(kChunk, end - base_ - static_cast<std::int64_t>(have)));
    bytes_.resize(have + want);
    const std::size_t got = file_ ? std::fread(bytes_.data() + have, 1, want, file_) : 0;
    bytes_.resize(have + got);
    // A short read is the end: end of file, a read error, or an interrupted wait.
    if (got == 0) ended_ = true;
  }
  // Keep the window behind the furthest byte held; drop the rest in large steps.
  if (bytes_.size() > window_ * 2) {
    const std::size_t drop = bytes_.size() - window_;
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(drop));
    base_ += static_cast<std::int64_t>(drop);
  }
  return base_ + static_cast<std::int64_t>(bytes_.size()) >= end;
}

std::size_t ForwardByteSource::ReadAt(std::int64_t position, std::span<std::uint8_t> buffer) {
  if (position < 0 || buffer.empty()) return 0;
  if (position < base_) {
    tooFarBack_ = true;
    return 0;
  }
  FillTo(position + static_cast<std::int64_t>(buffer.size()));
  if (position < base_) {  // the window moved past it while filling (a read larger than the window)
    tooFarBack_ = true;
    return 0;
  }
  const std::int64_t held = base_ + static_cast<std::int64_t>(bytes_.size());
  if (position >= held) return 0;
  const auto start = static_cast<std::size_t>(position - base_);
  const std::size_t count = std::min(buffer.size(), bytes_.size() - start);
  std::memcpy(buffer.data(), bytes_.data() + start, count);
  return count;
}

void ForwardByteSource::Drain() {
  // The longest end record (its comment is at most 65,535 bytes) is kept.
  constexpr std::size_t kTail = 22 + 65535;
  tail_ = std::move(bytes_);
  base_ += static_cast<std::int64_t>(tail_.size());
  bytes_.clear();
  std::vector<std::uint8_t> sink(kChunk);
  while (!ended_ && file_) {
    const std::size_t got = std::fread(sink.data(), 1, sink.size(), file_);
    base_ += static_cast<std::int64_t>(got);
    tail_.insert(tail_.end(), sink.begin(), sink.begin() + static_cast<std::ptrdiff_t>(got));
    if (tail_.size() > 2 * kTail) tail_.erase(tail_.begin(), tail_.end() - static_cast<std::ptrdiff_t>(kTail));
    if (got == 0) ended_ = true;
  }
}

bool ForwardByteSource::EndedWithEndRecord() const {
  for (std::size_t i = tail_.size() >= 22 ? tail_.size() - 22 + 1 : 0; i-- > 0;) {
    if (tail_[i] != 'P' || tail_[i + 1] != 'K' || tail_[i + 2] != 5 || tail_[i + 3] != 6) continue;
    const std::size_t comment = tail_[i + 20] | (tail_[i + 21] << 8);
    if (i + 22 + comment == tail_.size()) return true;
  }
  return false;
}

}  // namespace nq::archive
