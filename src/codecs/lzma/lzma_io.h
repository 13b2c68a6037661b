// Entry input and output for the LZMA family (methods 14 and 95).
//
// LzmaInput buffers the entry's compressed bytes (at most PackedSize in all, deciphered when
// the entry is encrypted) and keeps kMargin readable bytes after the data, zeros once the
// input has ended, so the range decoder can run a symbol without bounds checks and the caller
// can tell from the position alone whether it ran past the end.
//
// LzmaOutput writes decoded bytes to the context in blocks of 32 KB with a progress report
// after each, and never past the entry's declared size.
#pragma once

#include <cstdint>
#include <memory>

#include "codecs/decoder_context.h"

namespace nq::codecs {

// Engine message codes of the LZMA family.
inline constexpr int kMsgDictionaryTooLarge = 27090;
inline constexpr int kMsgXzUnsupportedFilter = 27091;
inline constexpr int kMsgXzCheckFailed = 27092;
inline constexpr int kMsgXzUnsupportedHeader = 27093;

// The largest dictionary buffer an entry may ask for: what is allocated is the smaller of the
// entry's dictionary and its size, so only entries above this size with such a dictionary are
// refused.
inline constexpr std::uint32_t kMaxLzmaDictionary = 256u << 20;

// Little-endian 32-bit field of a header.
inline std::uint32_t LzmaLoadLe32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
         (std::uint32_t{p[3]} << 24);
}

class LzmaInput {
 public:
  static constexpr std::uint32_t kMargin = 64;
  static constexpr std::uint32_t kCapacity = 1u << 17;

  explicit LzmaInput(DecoderContext& ctx);

  const std::uint8_t* Pos = nullptr;
  const std::uint8_t* End = nullptr;

  std::uint32_t Available() const { return static_cast<std::uint32_t>(End - Pos); }
  bool Ended() const { return ended_; }
  // Makes at least count (<= kCapacity) bytes available at Pos; false when the entry ends
  // first.
  bool Ensure(std::uint32_t count);
  // Refills when fewer than kMargin bytes are left (cheap otherwise).
  void Top() {
    if (Available() < kMargin && !ended_) Ensure(kCapacity);
  }
  // Where decoding may go on between symbols: the end itself once nothing more will come.
  const std::uint8_t* SafeEnd() const { return ended_ ? End : End - kMargin; }
  // Bytes taken from the entry so far.
  std::int64_t Consumed() const { return read_ - (End - Pos); }

 private:
  DecoderContext& ctx_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::int64_t read_ = 0;
  bool ended_ = false;
};

class LzmaOutput {
 public:
  explicit LzmaOutput(DecoderContext& ctx);

  // Declared bytes not yet written.
  std::int64_t Remaining() const { return ctx_.Run().EntryRemaining; }
  // Writes count bytes (count <= Remaining()); false when a write fell short or the run was
  // cancelled: the decoder stops.
  bool Write(const std::uint8_t* data, std::size_t count);
  // The rest of the entry will not come: takes it off the run's counters and reports
  // progress once.
  void WriteOff();
  // WriteOff, then the error (which raises).
  void Fail(int code);

 private:
  DecoderContext& ctx_;
};

}  // namespace nq::codecs
