// The backward bit reader of Zstandard's Huffman and FSE streams.
//
// A stream is written forwards and read from its last byte back to its first; the highest set
// bit of the last byte marks where the bits begin. The reader keeps 64 bits of the stream in a
// register and counts the bits consumed from its top. Reading past the first byte does not
// touch memory: it yields bits of the register again, and Overflowed() tells afterwards (the
// callers check once per stream, not per symbol). Shifts are masked so that no read is
// undefined, whatever the data.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/legacy_window.h"  // LoadLe64

namespace nq::codecs {

class BackwardBitReader {
 public:
  // False for an empty stream or one whose last byte is 0 (no start marker).
  bool Init(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || data[size - 1] == 0) return false;
    start_ = data;
    const unsigned marker = LeadingZeros8(data[size - 1]) + 1;
    if (size >= 8) {
      ptr_ = data + size - 8;
      bits_ = LoadLe64(ptr_);
      consumed_ = marker;
    } else {
      ptr_ = data;
      bits_ = 0;
      // The bytes sit at the bottom of the register; the empty top counts as consumed.
      for (std::size_t i = 0; i < size; ++i) bits_ |= std::uint64_t{data[i]} << (8 * i);
      consumed_ = marker + static_cast<unsigned>(8 * (8 - size));
    }
    return true;
  }

  // The next n bits (n <= 57 after a Reload, at most 64 - consumed in general) without
  // consuming them.
  std::uint64_t Peek(unsigned n) const { return ((bits_ << (consumed_ & 63)) >> 1) >> (63 - n); }
  void Skip(unsigned n) { consumed_ += n; }
  std::uint64_t Read(unsigned n) {
    const std::uint64_t v = Peek(n);
    consumed_ += n;
    return v;
  }
  // The top n bits; n must be at least 1 (saves the double shift of Peek).
  std::uint32_t PeekNonZero(unsigned n) const {
    return static_cast<std::uint32_t>((bits_ << (consumed_ & 63)) >> (64 - n));
  }

  // Refills the register so that at least 57 bits are available, unless the stream's start
  // is near.
  void Reload() {
    if (ptr_ - start_ >= 8) [[likely]] {
      ptr_ -= consumed_ >> 3;  // at most 8 bytes: no caller consumes more than 64 bits
      consumed_ &= 7;
      bits_ = LoadLe64(ptr_);
      return;
    }
    std::size_t n = consumed_ >> 3;
    const auto room = static_cast<std::size_t>(ptr_ - start_);
    if (n > room) n = room;
    if (n == 0) return;  // also keeps a stream shorter than 8 bytes from being loaded
    ptr_ -= n;
    consumed_ -= static_cast<unsigned>(8 * n);
    bits_ = LoadLe64(ptr_);
  }

  // Reloads unless n more bits are already in the register (n <= 57).
  void Ensure(unsigned n) {
    if (consumed_ > 64 - n) Reload();
  }

  // Whether the fast loops may run: 8 bytes or more remain before the start.
  bool Far() const { return ptr_ >= start_ + 8; }
  // Bytes before the register's position; a ReloadFast is safe while 8 or more remain.
  std::size_t Room() const { return static_cast<std::size_t>(ptr_ - start_); }
  // Reload when the caller knows Room() >= 8.
  void ReloadFast() {
    ptr_ -= consumed_ >> 3;
    consumed_ &= 7;
    bits_ = LoadLe64(ptr_);
  }
  // The top `64 - shift` bits after the consumed ones; consumed must be below 64.
  std::uint32_t PeekShifted(unsigned shift) const {
    return static_cast<std::uint32_t>((bits_ << consumed_) >> shift);
  }
  // Every bit consumed, exactly.
  bool Finished() const { return ptr_ == start_ && consumed_ == 64; }
  // More bits consumed than the stream holds.
  bool Overflowed() const { return ptr_ == start_ && consumed_ > 64; }
  // Bits still unread (negative after an overflow).
  std::int64_t BitsLeft() const {
    return static_cast<std::int64_t>(ptr_ - start_) * 8 + 64 - static_cast<std::int64_t>(consumed_);
  }

 private:
  static unsigned LeadingZeros8(std::uint8_t b) {
    unsigned n = 0;
    while (!(b & 0x80)) {
      b = static_cast<std::uint8_t>(b << 1);
      ++n;
    }
    return n;
  }

  std::uint64_t bits_ = 0;
  unsigned consumed_ = 0;
  const std::uint8_t* ptr_ = nullptr;
  const std::uint8_t* start_ = nullptr;
};

}  // namespace nq::codecs
