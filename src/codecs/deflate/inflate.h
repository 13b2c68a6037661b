// Resumable streaming inflate of raw deflate data (RFC 1951, no zlib header or trailer) with a
// window of up to 32 KB. It can stop at any input or output byte and resume on the next call.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace nq::codecs {

// InflateInit refuses any other check value, so that callers and this code agree on the record.
inline constexpr int kInflateCheckValue = 74;

// Results of the streaming inflate.
inline constexpr int irOk = 0;             // progress made
inline constexpr int irStreamEnd = 1;      // the end of the deflate data was reached
inline constexpr int irStopped = 2;        // stopped where InflateStopAt asked
inline constexpr int irStreamError = -2;   // not initialised, or bad arguments
inline constexpr int irDataError = -3;     // corrupt data (sticky)
inline constexpr int irMemError = -4;      // out of memory
inline constexpr int irBufError = -5;      // no progress possible (no input or no room)
inline constexpr int irVersionError = -6;  // wrong check value

struct InflateState;

// The record through which the inflate is driven; the caller owns it.
struct InflateStream {
  InflateStream();
  ~InflateStream();
  InflateStream(const InflateStream&) = delete;
  InflateStream& operator=(const InflateStream&) = delete;

  const std::uint8_t* NextIn = nullptr;
  std::uint32_t AvailIn = 0;
  std::int64_t TotalIn = 0;
  std::uint8_t* NextOut = nullptr;
  std::uint32_t AvailOut = 0;
  std::int64_t TotalOut = 0;
  std::unique_ptr<InflateState> State;  // null before InflateInit and after InflateEnd
};

// windowBits must be negative (raw data), -8 to -15. Any positive value asks for zlib-wrapped
// data, which the engine never has, and gives irStreamError like a value out of range.
int InflateInit(InflateStream& strm, int windowBits, int checkValue = kInflateCheckValue);
// Zeroes the totals, restarts at the first block and empties the window.
int InflateReset(InflateStream& strm);
// Frees the state; irStreamError when there is none.
int InflateEnd(InflateStream& strm);
// Decodes as much as input and output room allow. flush is accepted for the record's sake and
// ignored.
int Inflate(InflateStream& strm, int flush = 0);

// ---- Starting and stopping at block boundaries (for decoding one stream in pieces) ----
// Bit positions count from the first bit of the deflate data.

// Restarts at the block header that begins at bit `bit`: firstByte is the byte holding that
// bit, and the input (NextIn) goes on with the byte after it. history is the output before
// the block (its last window-size bytes are kept). The totals restart at 0.
int InflateStartAt(InflateStream& strm, std::int64_t bit, std::uint8_t firstByte,
                   const std::uint8_t* history, std::size_t historySize);
// Makes Inflate return irStopped, with nothing of the block consumed, on reaching a block
// header at bit `bit` or later (-1: never); with afterHeader, once the next dynamic or fixed
// block's code tables are set up instead.
void InflateStopAt(InflateStream& strm, std::int64_t bit, bool afterHeader = false);
// For a decode that may end at any block boundary: Inflate also returns irStopped at a block
// header once *request is set (null: never), and at the final block's header when
// beforeFinal. Either way the inflate records the last block header it reached.
void InflateEndAtBoundaries(InflateStream& strm, const std::atomic<bool>* request, bool beforeFinal);
struct InflateBoundary {
  std::int64_t Bit = -1;      // of the last block header reached; -1 before the first
  std::int64_t TotalOut = 0;  // the output up to it
};
InflateBoundary InflateLastBoundary(const InflateStream& strm);
// The bit the inflate will read next.
std::int64_t InflateBitPosition(const InflateStream& strm);
// Copies the window (the last output, up to the window size) in order; returns its size. It is
// not kept once the stream has ended.
std::size_t InflateHistory(const InflateStream& strm, std::uint8_t* dest);

// The current block's code tables (after a stop with afterHeader), in the layout of
// inflate_tables.h.
struct InflateBlockTables {
  const std::uint32_t* LitLen = nullptr;
  const std::uint32_t* Dist = nullptr;
  unsigned LitLenBits = 0, DistBits = 0;
};
InflateBlockTables InflateTables(const InflateStream& strm);

}  // namespace nq::codecs
