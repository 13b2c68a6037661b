// The backward bit reader of Zstandard's Huffman and FSE streams.
//
// A stream is written forwards and read from its last byte back to its first; the highest set
// bit of the last byte marks where the bits begin. The reader keeps 64 bits of the stream in a
// register and counts the bits of it not yet read: a read is a subtraction, a shift and a
// mask. Reading past the first byte does not touch memory: it yields bits of the register
// again, and Overflowed() tells afterwards (the callers check once per stream, not per
// symbol). Shifts are masked so that no read is undefined, whatever the data.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/legacy/legacy_window.h"  // LoadLe64

namespace nq::codecs {

class BackwardBitReader {
 public:
  // False for an empty stream or one whose last byte is 0 (no start marker).
  bool Init(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || data[size - 1] == 0) return false;
    start_ = data;
    const int marker = LeadingZeros8(data[size - 1]) + 1;
    if (size >= 8) {
      ptr_ = data + size - 8;
      bits_ = LoadLe64(ptr_);
      left_ = 64 - marker;
    } else {
      ptr_ = data;
      bits_ = 0;
      // The bytes sit at the bottom of the register; the empty top does not count.
      for (std::size_t i = 0; i < size; ++i) bits_ |= std::uint64_t{data[i]} << (8 * i);
      left_ = static_cast<int>(8 * size) - marker;
    }
    return true;
  }

  // The next n bits (n <= 57 after a Reload, at most the bits left in general) without
  // consuming them.
  std::uint64_t Peek(unsigned n) const {
    return (bits_ >> ((left_ - static_cast<int>(n)) & 63)) & ((std::uint64_t{1} << n) - 1);
  }
  // As Peek, for a look-up that may reach past the stream's first bit: zeros stand in for
  // the missing bits (1 <= n <= 57).
  std::uint64_t PeekPadded(unsigned n) const {
    return ((bits_ << ((64 - left_) & 63)) >> 1) >> (63 - n);
  }
  void Skip(unsigned n) { left_ -= static_cast<int>(n); }
  std::uint64_t Read(unsigned n) {
    left_ -= static_cast<int>(n);
    return (bits_ >> (left_ & 63)) & ((std::uint64_t{1} << n) - 1);
  }

  // Refills the register so that at least 57 bits are available, unless the stream's start
  // is near.
  void Reload() {
    const unsigned consumed = static_cast<unsigned>(64 - left_);
    if (ptr_ - start_ >= 8) [[likely]] {
      ptr_ -= consumed >> 3;  // at most 8 bytes: no caller consumes more than 64 bits
      left_ = 64 - static_cast<int>(consumed & 7);
      bits_ = LoadLe64(ptr_);
      return;
    }
    std::size_t n = consumed >> 3;
    const auto room = static_cast<std::size_t>(ptr_ - start_);
    if (n > room) n = room;
    if (n == 0) return;  // also keeps a stream shorter than 8 bytes from being loaded
    ptr_ -= n;
    left_ += static_cast<int>(8 * n);
    bits_ = LoadLe64(ptr_);
  }

  // Whether the fast loops may run: 8 bytes or more remain before the start.
  bool Far() const { return ptr_ >= start_ + 8; }
  // Bytes before the register's position; a ReloadFast is safe while 8 or more remain.
  std::size_t Room() const { return static_cast<std::size_t>(ptr_ - start_); }
  // Reload when the caller knows Room() >= 8.
  void ReloadFast() {
    const unsigned consumed = static_cast<unsigned>(64 - left_);
    ptr_ -= consumed >> 3;
    left_ = 64 - static_cast<int>(consumed & 7);
    bits_ = LoadLe64(ptr_);
  }
  // Bits in the register not yet read (negative after an overflow).
  int Available() const { return left_; }
  // Every bit consumed, exactly.
  bool Finished() const { return ptr_ == start_ && left_ == 0; }
  // More bits consumed than the stream holds.
  bool Overflowed() const { return ptr_ == start_ && left_ < 0; }
  // Bits still unread (negative after an overflow).
  std::int64_t BitsLeft() const {
    return static_cast<std::int64_t>(ptr_ - start_) * 8 + left_;
  }

 private:
  static int LeadingZeros8(std::uint8_t b) {
    int n = 0;
    while (!(b & 0x80)) {
      b = static_cast<std::uint8_t>(b << 1);
      ++n;
    }
    return n;
  }

  std::uint64_t bits_ = 0;
  int left_ = 0;  // bits of the register not yet read
  const std::uint8_t* ptr_ = nullptr;
  const std::uint8_t* start_ = nullptr;
};

}  // namespace nq::codecs
