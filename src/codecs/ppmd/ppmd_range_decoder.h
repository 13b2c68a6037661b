// The range decoder of PPMd variant I: 32-bit low and range without carries. The range is
// renormalised while the top byte of low is not settled, or when it falls below 2^15 (it is
// then cut to what keeps low + range within the settled byte).
#pragma once

#include <cstdint>

#include "codecs/entry_io.h"

namespace nq::codecs {

class PpmdRangeDecoder {
 public:
  explicit PpmdRangeDecoder(EntryInput& in) : in_(in) {}

  // Reads the first four bytes; false when the stream cannot be a valid one.
  bool Start() {
    for (int i = 0; i < 4; ++i) code_ = (code_ << 8) | NextByte();
    return code_ != 0xFFFFFFFF && overrun_ == 0;
  }

  // Divides the range into total counts; the code then stands for one of them.
  void Scale(std::uint32_t total) { range_ /= total; }
  // The same for a total of 2^14 (binary contexts).
  void ScaleBinary() { range_ >>= 14; }
  // Whether the code's count is below cum: a multiplication in place of dividing the code by
  // the scaled range, exact for any cum.
  bool Below(std::uint32_t cum) const { return code_ < std::uint64_t{cum} * range_; }

  // Removes the subrange [start, start + size) of the last total.
  void Decode(std::uint32_t start, std::uint32_t size) {
    start *= range_;
    low_ += start;
    code_ -= start;
    range_ *= size;
    for (;;) {
      if ((low_ ^ (low_ + range_)) >= kTop) {
        if (range_ >= kBottom) break;
        range_ = (0 - low_) & (kBottom - 1);
      }
      code_ = (code_ << 8) | NextByte();
      range_ <<= 8;
      low_ <<= 8;
    }
  }

  // Bytes asked for beyond the end of the data (read as zeros).
  std::uint32_t Overrun() const { return overrun_; }

 private:
  static constexpr std::uint32_t kTop = 1u << 24;
  static constexpr std::uint32_t kBottom = 1u << 15;

  std::uint32_t NextByte() {
    if (in_.Pos != in_.End) return *in_.Pos++;
    const int b = in_.NextByte();
    if (b >= 0) return static_cast<std::uint32_t>(b);
    ++overrun_;
    return 0;
  }

  EntryInput& in_;
  std::uint32_t low_ = 0;
  std::uint32_t range_ = 0xFFFFFFFF;
  std::uint32_t code_ = 0;
  std::uint32_t overrun_ = 0;
};

}  // namespace nq::codecs
