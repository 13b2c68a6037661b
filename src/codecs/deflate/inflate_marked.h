// Decoding deflate data from a block boundary in the middle of a stream, before the output
// that comes before that boundary is known.
//
// Matches may reach up to 32 KB back into that unknown history. Until they can no longer do
// so, output is kept as 16-bit values: a byte, or a marker naming the history byte it copies.
// Once the last 32 KB of output hold no marker, nothing later can reach a marker or the
// history, and the rest decodes with the ordinary inflate into bytes. When the history becomes
// known, the markers are replaced by its bytes.
//
// Where such a boundary lies is found by search: a dynamic block header is a strong pattern
// (three code tables that must all be complete), and the block after it must decode to its
// end. A boundary found so may still be false; whoever uses the output must check that the
// stream really has a block boundary there.
//
// The decoder stops at a block boundary, never inside a block: before a stored block or the
// final block while markers are still kept, before the final block afterwards, on any data it
// cannot decode, where its limits say, and when asked to. What it made up to that boundary is exactly what
// the stream holds there; data that fail are left to the decoding thread, which reports them.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "codecs/deflate/inflate.h"
#include "os/large_buffer.h"

namespace nq::codecs::inflate_ahead {

// Values below it are bytes; kFirstMarker + k copies the byte k + 1 places before the start.
inline constexpr std::uint16_t kFirstMarker = 256;
inline constexpr std::uint32_t kHistorySize = 32768;

// Compressed bytes in one piece of memory: Data[0] is byte FirstByte of the deflate data, and
// at least kPadding readable bytes follow the Size bytes. Bit positions count from the
// deflate data's first bit.
struct BitSpan {
  const std::uint8_t* Data = nullptr;
  std::size_t Size = 0;
  std::int64_t FirstByte = 0;

  static constexpr std::size_t kPadding = 16;
  std::int64_t EndBit() const { return (FirstByte + static_cast<std::int64_t>(Size)) * 8; }
};

struct AheadLimits {
  std::int64_t EndBit = 0;    // stop at the first boundary from here on
  std::size_t SoftOutput = 0;  // or at the first boundary after this much output
  std::size_t MaxOutput = 0;   // room for output: a block that would exceed it is not decoded
};

// Output from one block boundary up to a later one: the first Marked bytes as values in
// Markers, the rest as bytes in Bytes.
struct AheadResult {
  std::int64_t Start = -1;  // bit of the first block's header
  std::int64_t End = -1;    // bit of the header after the last block decoded
  std::size_t Size = 0;     // bytes of output
  std::size_t Marked = 0;
  std::uint32_t MaxBack = 0;  // the furthest back into the history a marker reaches
  std::uint16_t* Markers = nullptr;  // room for Room values (and a copy's slack)
  std::uint8_t* Bytes = nullptr;     // room for Room - Marked bytes, after the markers
  std::size_t Room = 0;

  // Makes room for `room` bytes of output; false when the memory is not there.
  bool Reserve(std::size_t room);
  // Places Bytes after the Marked markers, once they are all made.
  void PlaceBytes();

  // Learns the history (its last historySize bytes before Start). False when a marker reaches
  // further back than that history.
  bool SetHistory(const std::uint8_t* history, std::size_t historySize);
  // Copies output bytes [from, from + n), markers replaced by the history's bytes.
  void CopyOut(std::size_t from, std::size_t n, std::uint8_t* dest) const;

 private:
  std::uint8_t lookup_[kFirstMarker + kHistorySize];  // value -> byte
  // One block for both: fresh memory is costly page by page, and large pages make it cheap.
  os::LargeBuffer memory_;
};

class AheadDecoder {
 public:
  AheadDecoder();
  // The first bit at or after `from`, and before `limit`, where a dynamic block header that is
  // not the final block parses; -1 when there is none.
  std::int64_t FindBlock(const BitSpan& in, std::int64_t from, std::int64_t limit);
  // Decodes from the block header at bit `start` to the boundary where a rule above stops it
  // (`stop` is the request). True when at least one block was decoded.
  bool Decode(const BitSpan& in, std::int64_t start, const AheadLimits& limits,
              const std::atomic<bool>& stop, AheadResult& result);

 private:
  // Sets the inflate to read the block header at `bit`.
  bool StartAt(const BitSpan& in, std::int64_t bit, const std::uint8_t* history, std::size_t historySize);
  // Parses the dynamic or fixed block header at `bit` into the inflate's code tables.
  bool ParseHeader(const BitSpan& in, std::int64_t bit);
  bool DecodeMarked(const BitSpan& in, const AheadLimits& limits, const std::atomic<bool>& stop,
                    AheadResult& result);
  void DecodeBytes(const BitSpan& in, const AheadLimits& limits, const std::atomic<bool>& stop,
                   AheadResult& result);

  InflateStream codec_;
};

}  // namespace nq::codecs::inflate_ahead
