// Resumable streaming inflate of raw deflate data (RFC 1951, no zlib header or trailer) with a
// window of up to 32 KB. It can stop at any input or output byte and resume on the next call.
#pragma once

#include <cstdint>
#include <memory>

namespace nq::codecs {

// InflateInit refuses any other check value, so that callers and this code agree on the record.
inline constexpr int kInflateCheckValue = 74;

// Results of the streaming inflate.
inline constexpr int irOk = 0;             // progress made
inline constexpr int irStreamEnd = 1;      // the end of the deflate data was reached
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

}  // namespace nq::codecs
