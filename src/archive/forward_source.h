// An archive that arrives as a stream (a pipe, standard input): read once, front to back. Only
// a bounded window behind the furthest read is kept, so a read may look back a little (a
// decoder's read-ahead, a data descriptor after the data) but never to the start.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "archive/byte_source.h"

namespace nq::archive {

class ForwardByteSource : public ByteSource {
 public:
  // The bytes kept behind the furthest position read.
  static constexpr std::size_t kDefaultWindow = std::size_t{1} << 21;

  // Reads from file, which stays the caller's (standard input is never closed here).
  explicit ForwardByteSource(std::FILE* file, std::size_t window = kDefaultWindow);

  bool ForwardOnly() const override { return true; }
  // Unknown until the stream has ended: reads beyond what arrived return nothing.
  std::int64_t Size() const override;
  // 0 for a position that has fallen out of the window.
  std::size_t ReadAt(std::int64_t position, std::span<std::uint8_t> buffer) override;

  bool Ended() const { return ended_; }
  // Whether a read asked for bytes already dropped.
  bool LookedTooFarBack() const { return tooFarBack_; }
  // What has arrived so far, while nothing of it has been dropped (else empty): for a caller
  // that turns to keeping the whole stream after all.
  std::span<const std::uint8_t> HeldFromStart() const {
    return base_ == 0 ? std::span<const std::uint8_t>(bytes_) : std::span<const std::uint8_t>();
  }
  // Reads and drops the rest of the stream (so that a writer at its other end does not fail),
  // keeping its last bytes.
  void Drain();
  // After Drain: whether the stream ended with an end record (the directory arrived whole).
  bool EndedWithEndRecord() const;

 private:
  bool FillTo(std::int64_t end);

  std::FILE* file_;
  std::size_t window_;
  std::vector<std::uint8_t> bytes_;  // the stream from base_ on
  std::int64_t base_ = 0;
  bool ended_ = false;
  bool tooFarBack_ = false;
  std::vector<std::uint8_t> tail_;  // the stream's last bytes, once drained
};

}  // namespace nq::archive
