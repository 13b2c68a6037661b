// The LZMA decoder core, shared by LZMA entries (method 14) and LZMA2 chunks: the adaptive
// models, the literal/match loop and the dictionary.
//
// The dictionary is a flat circular buffer that is also the output buffer: Decode writes at
// Pos() up to a limit, the owner writes out [FlushStart(), Pos()) and calls Flushed(), which
// wraps to the start once the end is reached. A match cut by the limit is finished by the
// next call.
//
// Match copies move 8 or 16 bytes at a time and may write up to kCopySlack bytes past their
// end. The ring is therefore kCopySlack bytes longer than the dictionary (the bytes written
// over are further back than any distance may reach) and is followed by kCopySlack spare
// bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "codecs/lzma/range_decoder.h"
#include "os/large_buffer.h"

namespace nq::codecs {

struct LzmaProperties {
  unsigned Lc = 3;  // literal context bits (previous byte)
  unsigned Lp = 0;  // literal position bits
  unsigned Pb = 2;  // position bits of the match models
};

// Splits the properties byte (lc + 9 * (lp + 5 * pb)); false when it is 225 or more.
bool ParseLzmaProperties(std::uint8_t byte, LzmaProperties& out);

enum class LzmaResult {
  kMore,       // the limit was reached or the input needs refilling
  kEndMarker,  // the end-of-stream marker was read
  kBadData,    // a distance beyond the decoded data
};

class LzmaDecoder {
 public:
  static constexpr std::uint32_t kCopySlack = 16;

  // Allocates the buffer for a dictionary of `size` bytes (>= 1); false when the memory is not
  // there.
  bool AllocateDictionary(std::uint32_t size);
  // Sets lc/lp/pb (the literal models grow with lc + lp) and resets the state.
  void SetProperties(const LzmaProperties& properties);
  // Forgets the history (LZMA2 dictionary reset); the buffer must have been flushed.
  void ResetDictionary() { total_ = 0; }
  // Fresh probabilities, state and repeat distances.
  void ResetState();
  bool StartRangeCoder(const std::uint8_t*& in) { return rc_.Start(in); }
  bool RangeCoderFinished() const { return rc_.Finished(); }

  // Decodes until Pos() reaches limit (<= Size()), the input passes safeEnd (checked between
  // symbols) or the end marker. `in` advances; it may pass safeEnd by one symbol.
  LzmaResult Decode(const std::uint8_t*& in, const std::uint8_t* safeEnd, std::uint32_t limit);
  // Reads one symbol that must be the end marker.
  bool DecodeEndMarker(const std::uint8_t*& in);
  // Copies bytes into the dictionary as they stand (LZMA2 uncompressed chunks); count must
  // fit before Size().
  void PutUncompressed(const std::uint8_t* data, std::uint32_t count);

  std::uint8_t* Data() { return dict_.Data(); }
  // The ring's length (more than the dictionary's).
  std::uint32_t Size() const { return size_; }
  std::uint32_t Pos() const { return pos_; }
  std::uint32_t FlushStart() const { return flushStart_; }
  void Flushed();
  // Bytes of a match still to copy (a match longer than the data should be).
  std::uint32_t PendingMatch() const { return pendingLen_; }

 private:
  std::uint32_t CopyPending(std::uint32_t limit);

  os::LargeBuffer dict_;
  std::uint32_t size_ = 0;        // the ring
  std::uint32_t dictSize_ = 0;    // how far back a distance may reach
  std::uint32_t pos_ = 0;
  std::uint32_t flushStart_ = 0;
  std::uint64_t total_ = 0;  // bytes decoded since the last dictionary reset

  LzmaProperties props_;
  std::vector<LzmaProb> probs_;
  RangeDecoder rc_;
  std::uint32_t state_ = 0;
  std::uint32_t reps_[4] = {0, 0, 0, 0};
  std::uint32_t pendingLen_ = 0;
};

}  // namespace nq::codecs
