// Input and output for the decoders of the older archive kinds (compress, ARC, ZOO, LHA, ARJ,
// DCL, CAB): they pull the entry's compressed bytes a block at a time and push their output
// through a ring that is also the match history.
//
// Sizes: DecodeHeader::PackedSize bounds the input. UnpackedSize bounds the output when it is
// 0 or more; below 0 it is unknown (a .Z stream has no size) and the output ends with the data.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

#include "codecs/decoder_context.h"

namespace nq::codecs {

// The compressed bytes of the current entry, read in 32 KB blocks through ReadBlock, never
// more than the run's PackedRemaining. The cancel flag is looked at once per block.
class StreamInput {
 public:
  static constexpr std::uint32_t kBlock = 32768;

  explicit StreamInput(DecoderContext& ctx);

  // The next byte, or -1 once the input is used up (or the run cancelled).
  int Byte() {
    if (pos_ == fill_ && !Fetch()) return -1;
    return buf_[pos_++];
  }
  // Up to count bytes straight into out; returns the count taken.
  std::uint32_t Take(std::uint8_t* out, std::uint32_t count);
  bool Ended() const { return ended_; }
  DecoderContext& Context() { return ctx_; }

 private:
  bool Fetch();

  DecoderContext& ctx_;
  std::unique_ptr<std::uint8_t[]> buf_;
  std::uint32_t pos_ = 0;
  std::uint32_t fill_ = 0;
  bool ended_ = false;
};

// Transforms output on its way out; the ring keeps the bytes as decoded. Bytes come in the
// order written, with the absolute output position of the first.
class OutputFilter {
 public:
  virtual ~OutputFilter() = default;
  virtual void Apply(std::uint8_t* bytes, std::uint32_t count, std::int64_t position) = 0;
};

// The output ring: a power of two of at least the decoder's window, written out whenever it
// wraps (so all of it is history afterwards) and at the end. It never writes past a known
// entry size: what the data would add beyond it is dropped and marks Overrun.
class StreamWindow {
 public:
  // windowSize: the longest match distance the decoder may use; fill: what a match reaching
  // before the first byte reads.
  StreamWindow(DecoderContext& ctx, std::uint32_t windowSize, std::uint8_t fill = 0);

  void Put(std::uint8_t byte) {
    if (room_ == 0) {
      Overrun = true;
      return;
    }
    ring_[pos_++] = byte;
    --room_;
    if (pos_ == size_) Wrap();
  }
  // Copies length bytes from distance back (1 <= distance <= the ring's size; before the first
  // byte stands the fill byte).
  void Copy(std::uint32_t distance, std::uint32_t length);
  // The byte distance back (1 = the last one written).
  std::uint8_t Back(std::uint32_t distance) const { return ring_[(pos_ - distance) & mask_]; }

  // Writes what is pending; false when the write failed or the run was cancelled.
  bool Flush() { return FlushTo(INT64_MAX); }
  // Writes what is pending up to the absolute output position end.
  bool FlushTo(std::int64_t end);
  void SetFilter(OutputFilter* filter) { filter_ = filter; }
  // Whether the known size has been reached.
  bool Full() const { return room_ == 0; }
  // The bytes still owed under a known size (0 when unknown or reached).
  std::int64_t Missing() const { return known_ ? room_ : 0; }
  std::int64_t Written() const { return total_ + (pos_ - flushed_); }
  bool Cancelled() const { return cancelled_; }
  DecoderContext& Context() { return ctx_; }

  bool Overrun = false;

 private:
  void Wrap();

  DecoderContext& ctx_;
  std::unique_ptr<std::uint8_t[]> ring_;
  std::uint32_t size_;
  std::uint32_t mask_;
  std::uint32_t pos_ = 0;
  std::uint32_t flushed_ = 0;
  std::int64_t total_ = 0;
  std::int64_t room_;
  bool known_;
  bool cancelled_ = false;
  bool failed_ = false;
  OutputFilter* filter_ = nullptr;
  std::unique_ptr<std::uint8_t[]> scratch_;  // the filtered copy
};

// How a decoder ended; FinishEntry turns it into the entry's verdict.
enum class DecodeEnd { Done, BadData, CutShort, WriteFailed };

// Reports the data's faults the way the engine's other decoders do: too long, cut short, bad
// data or ending before the known size each fail the entry (DataError) with their message.
// Returns 0 for a sound entry, else the message code.
int FinishEntry(StreamWindow& out, DecodeEnd end);

// For a decoder run outside DecodeEntry (tests, fuzzing, readers): prepares the run for the
// entry as DecodeEntry does, runs decode, and shows a raised error. Returns decode's result,
// or -1 when it raised.
int RunEntryDecoder(DecoderContext& ctx, const DecodeHeader& header,
                    int (*decode)(DecoderContext&));

}  // namespace nq::codecs
