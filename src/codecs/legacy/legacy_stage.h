// The input and output stage that unshrink and unreduce share: compressed bytes come in
// 32 KB blocks through ReadBlock, bits are taken least significant first, and output collects
// in a 32 KB buffer that is written, counted and reported per block.
#pragma once

#include <array>
#include <cstdint>

#include "codecs/decoder_context.h"

namespace nq::codecs {

inline constexpr std::uint32_t kLegacyBlockSize = 32768;

struct LegacyStage {
  std::array<std::uint8_t, kLegacyBlockSize> Input{};
  std::uint32_t InputPos = 0;
  std::uint32_t InputFill = 0;
  // Bits not yet used, least significant first.
  std::uint64_t BitBuffer = 0;
  unsigned BitCount = 0;
  bool InputEnded = false;
  // A little room past the block lets decoders copy short strings in whole words.
  static constexpr std::uint32_t kOutputSlack = 16;
  std::array<std::uint8_t, kLegacyBlockSize + kOutputSlack> Output{};
  std::uint32_t OutputCount = 0;
};

// The run's stage, made on first use.
LegacyStage& LegacyStageOf(DecoderContext& ctx);

// Reads bits and writes bytes for one entry over the run's stage. The component's cancel flag
// only changes inside its own calls (progress reports pump the messages), so it is looked at
// after each of them rather than per byte; once set, the input counts as ended.
class LegacyIo {
 public:
  explicit LegacyIo(DecoderContext& ctx) : ctx_(ctx), stage_(LegacyStageOf(ctx)) {}

  // The next n bits (0 < n <= 32), or -1 when the input ends before all of them are read.
  std::int64_t ReadBits(unsigned n) {
    if (stage_.BitCount < n) {
      Refill();
      if (stage_.BitCount < n) return -1;
    }
    const std::uint64_t value = stage_.BitBuffer & ((std::uint64_t{1} << n) - 1);
    stage_.BitBuffer >>= n;
    stage_.BitCount -= n;
    return static_cast<std::int64_t>(value);
  }

  void PutByte(std::uint8_t byte) {
    stage_.Output[stage_.OutputCount++] = byte;
    if (stage_.OutputCount == kLegacyBlockSize) Flush();
  }

  // Appends count bytes (at most one block) in one piece where the buffer allows.
  void PutBytes(const std::uint8_t* bytes, std::uint32_t count);

  // Writes the buffered output: the block-write handler, the run and entry counters, progress.
  void Flush();

  // Fills the bit buffer to at least 57 bits, or with what is left of the input.
  void Refill();

  DecoderContext& Context() { return ctx_; }
  // For decoders that keep the bit buffer and output count in locals while they run.
  LegacyStage& Stage() { return stage_; }

 private:
  bool FetchBlock();
  void NoteCancel();

  DecoderContext& ctx_;
  LegacyStage& stage_;
};

}  // namespace nq::codecs
