// A large block of memory for scattered access, such as a decoder's dictionary. Where the
// system backs memory with large pages on request (Linux), the block asks for them: address
// translation then misses far less often on random reads across many megabytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

namespace nq::os {

class LargeBuffer {
 public:
  LargeBuffer() = default;
  ~LargeBuffer() { Release(); }
  LargeBuffer(LargeBuffer&& other) noexcept { Take(other); }
  LargeBuffer& operator=(LargeBuffer&& other) noexcept {
    if (this != &other) {
      Release();
      Take(other);
    }
    return *this;
  }
  LargeBuffer(const LargeBuffer&) = delete;
  LargeBuffer& operator=(const LargeBuffer&) = delete;

  // Larger requests fail without asking the system.
  static constexpr std::size_t kMaxSize = SIZE_MAX / 4;

  // Replaces the block by one of `size` bytes (contents unspecified); false, and empty, when
  // the memory is not there.
  bool Allocate(std::size_t size);
  void Release();

  std::uint8_t* Data() const { return data_; }
  std::size_t Size() const { return size_; }

 private:
  void Take(LargeBuffer& other) {
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    mapped_ = std::exchange(other.mapped_, false);
  }

  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  bool mapped_ = false;  // mapped from the system rather than taken from the heap
};

}  // namespace nq::os
