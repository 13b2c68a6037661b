// One deflate stream inflated on two threads. The decoding thread inflates as always; a helper
// thread meanwhile decodes the stretch after the one the decoding thread is in, from a block
// boundary it found by search (codecs/inflate_marked.h). When the decoding thread reaches a
// block boundary exactly where the helper began, the helper's output is what it would have
// made itself from there: it fills in the history, hands the output on, and goes on from
// where the helper stopped while the helper takes the stretch after that. Anywhere else the
// helper's work is dropped. Output, errors and where they show are those of the plain inflate.
//
// Compressed bytes are read on the decoding thread only, into a few slots of one large buffer
// (fresh memory costs far more page by page than in large pages); each helper stretch is read
// ahead into a slot of its own, which stays unchanged until the helper's job has ended.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "codecs/decoder_context.h"
#include "codecs/deflate/inflate.h"
#include "codecs/deflate/inflate_helper.h"
#include "os/large_buffer.h"

namespace nq::codecs {

class ParallelInflate {
 public:
  // Compressed bytes per stretch: the threads take turns at stretches of about this size.
  static constexpr std::int64_t kStretch = 1024 * 1024;

  struct Options {
    std::int64_t Stretch = kStretch;  // smaller ones let tests and fuzzing take many turns
    // Lets each helper job run to its end before its result is taken, so that the helper's
    // share does not depend on timing (for tests).
    bool Patient = false;
    // The entry's declared size, when known. The helper's output is taken only where it ends
    // within it: where the declared size cuts the data short, the inflate stops where one
    // thread would, and the input is left standing as one thread leaves it.
    std::int64_t DeclaredSize = -1;
  };

  // Inflates the entry's compressed data, of packedSize bytes, read from the context.
  ParallelInflate(DecoderContext& ctx, std::int64_t packedSize, const Options& options);
  ParallelInflate(DecoderContext& ctx, std::int64_t packedSize) : ParallelInflate(ctx, packedSize, Options{}) {}
  // Stops the helper and gives the bytes read ahead back to the context.
  ~ParallelInflate();
  ParallelInflate(const ParallelInflate&) = delete;
  ParallelInflate& operator=(const ParallelInflate&) = delete;

  // As the plain inflate stream: up to count bytes, fewer at the end of the data, or a negative
  // inflate result (AvailOut then tells how much of the buffer was filled).
  std::int32_t Read(void* buffer, std::uint32_t count);
  bool Ended() const { return ended_; }
  std::int64_t TotalOut() const { return totalOut_; }
  std::int64_t TotalIn() const;
  std::uint32_t AvailOut() const { return availOut_; }
  // How many stretches the helper's output was used for.
  int TakenStretches() const { return takenStretches_; }

 private:
  struct Slot {
    std::int64_t Offset = 0;  // of its first byte in the compressed data
    std::size_t Size = 0;
    std::uint8_t* Data = nullptr;
  };
  // Reads up to `size` further bytes into a free slot; false at the end of the input.
  bool ReadSlot(std::int64_t size);
  // Frees the front slot.
  void PopSlot();
  // Moves the inflate on to the next slot of input; false at the end of the input.
  bool NextInput();
  // The compressed byte the inflate reads next.
  std::int64_t InputOffset() const;
  void SetStop(std::int64_t bit);
  // Sets the helper on a stretch after the one this thread decodes from bit `here`, when there
  // is one.
  void PostAfter(std::int64_t here);
  // At a block boundary at or after the stop: takes the helper's output when it begins here.
  void OnStop();
  // Restarts the inflate where the taken output ends; false when no input is left there.
  bool Restart();

  DecoderContext& ctx_;
  std::int64_t limit_;
  Options options_;
  std::int64_t helperReach_;  // compressed bytes a helper's job may cover
  std::int64_t slotData_;     // compressed bytes a slot holds: a job and the slack after it
  inflate_ahead::AheadLimits outputLimits_;
  os::LargeBuffer arena_;
  std::vector<std::uint8_t*> free_;  // slots not in use
  std::deque<Slot> slots_;           // the front one is the inflate's input once reading began
  bool reading_ = false;
  bool inputEnded_ = false;
  std::int64_t readEnd_ = 0;
  InflateStream codec_;
  std::int64_t stopBit_ = -1;

  inflate_ahead::InflateHelper helper_;
  bool helperFailed_ = false;
  inflate_ahead::AheadResult taken_;  // the helper's output being handed on
  bool handing_ = false;
  std::size_t handed_ = 0;
  int takenStretches_ = 0;
  std::vector<std::uint8_t> restartHistory_;  // the window where taken_ ends

  std::int64_t totalOut_ = 0;
  bool ended_ = false;
  std::uint32_t availOut_ = 0;
};

}  // namespace nq::codecs
