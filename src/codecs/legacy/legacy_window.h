// What the Deflate64 and explode decoders share: the bit input over the context's ReadBlock
// and the sliding window that is also the output buffer.
//
// Input: 32 KB blocks of at most PackedSize bytes in all; bits are taken least significant
// first from a 64-bit buffer. Once the input is used up, zero bytes fill the buffer; they are
// counted, so that the input counts as exhausted only when a symbol has really consumed
// some of them (reading ahead is harmless). The decoders refill a word at a time, which leaves
// the following input bits above BitCount; a later byte-wise refill ORs the same bytes in
// again, and a stored block clears the buffer before it copies bytes straight from the input.
//
// Window: a ring of two halves. The decoder writes into one half while the other holds the
// history; each full half is written out in one block, which keeps the whole previous half
// as history, so a ring of 2 x 64 KB serves Deflate64's distances up to 65,536 (2 x 32 KB
// serves explode's 8 KB) and a full half is the flushed window. Copies move 16 bytes at a time: the bytes they spill past the end of a run
// are either overwritten before they are read or lie further back than any distance can reach.
// The ring starts zeroed, so a match reaching before the first byte of the first window
// copies zeros.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "codecs/decoder_context.h"

namespace nq::codecs {

class LegacyWindow {
 public:
  static constexpr std::uint32_t kInputBlock = 32768;
  static constexpr std::uint32_t kSlack = 64;

  // halfSize: the flushed window (65,536 for Deflate64, 32,768 for explode).
  LegacyWindow(DecoderContext& ctx, std::uint32_t halfSize);

  // ---- input (the decoders keep copies of the bit state in locals while decoding) ----
  std::uint64_t BitBuffer = 0;
  unsigned BitCount = 0;
  std::uint64_t FillerBits = 0;  // zero bits supplied after the end of the input
  const std::uint8_t* InPos = nullptr;
  const std::uint8_t* InEnd = nullptr;

  // Fills the bit buffer to at least 57 bits (with filler after the end of the input).
  void RefillSlow();
  // Whether a symbol has consumed filler: only then is the input exhausted.
  bool Exhausted() const { return BitCount < FillerBits; }
  // Takes up to count bytes straight from the input into out, past the bit buffer (which must
  // be empty); returns the count taken, 0 at the end of the input.
  std::uint32_t TakeInput(std::uint8_t* out, std::uint32_t count);

  // ---- window ----
  std::vector<std::uint8_t> Ring;
  std::uint32_t RingMask;
  std::uint32_t HalfSize;
  std::uint32_t Pos = 0;         // next byte to write
  std::uint32_t FlushStart = 0;  // first byte not yet written out
  std::uint32_t Limit;           // end of the current half
  bool Cancelled = false;        // the cancel flag as last seen
  // The data went on past the entry's size: what lay beyond it was not written.
  bool Overrun = false;
  // The entry's bytes not yet written.
  std::int64_t Remaining() const { return remaining_; }

  // Writes out [FlushStart, Pos) (the window flush with its progress report), never past the
  // entry's size; true when the whole count was written. At the end of a half, moves on to the next one.
  bool Flush();

  // Copies length bytes from distance back, flushing each full half; false when a flush fails.
  bool CopyMatch(std::uint32_t distance, std::uint32_t length);

  DecoderContext& Context() { return ctx_; }

 private:
  bool ReadInput();

  DecoderContext& ctx_;
  std::vector<std::uint8_t> input_;
  std::int64_t packedRead_ = 0;
  bool inputEnded_ = false;
  std::int64_t remaining_;  // the decoder's own count of bytes still to write
};

// Little-endian 64-bit load.
inline std::uint64_t LoadLe64(const std::uint8_t* p) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
  } else {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
  }
}

}  // namespace nq::codecs
