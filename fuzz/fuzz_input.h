// A cursor over one fuzz input: small fields are taken from the front, the rest is the payload.
// Reads past the end yield zeros, so every input is a valid case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace nq::fuzz {

class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  std::uint16_t U16() {
    const std::uint16_t lo = Byte();
    return static_cast<std::uint16_t>(lo | (Byte() << 8));
  }
  std::uint32_t U32() {
    const std::uint32_t lo = U16();
    return lo | (static_cast<std::uint32_t>(U16()) << 16);
  }
  // Everything not yet taken.
  std::span<const std::uint8_t> Rest() const {
    return pos_ < size_ ? std::span<const std::uint8_t>(data_ + pos_, size_ - pos_)
                        : std::span<const std::uint8_t>();
  }
  std::string_view RestText() const {
    const auto rest = Rest();
    return {reinterpret_cast<const char*>(rest.data()), rest.size()};
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// Stops the run loudly: libFuzzer records the input as a crash, the replay test fails.
[[noreturn]] void Fail(const char* what);

}  // namespace nq::fuzz
