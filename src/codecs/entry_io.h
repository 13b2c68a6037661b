// The input and output ends of the decoders that read whole bytes or big-endian bit strings
// (bzip2, PPMd).
//
// EntryInput: the entry's compressed bytes, read from the context in 32 KB blocks (deciphered
// when the entry is encrypted) and never past the entry's packed size.
// EntryOutput: hands decoded bytes to the context, never more than the declared size, with the
// run's counters and a progress report per write; what the entry did not deliver is written
// off once by Abandon.
#pragma once

#include <cstdint>
#include <vector>

#include "codecs/decoder_context.h"

namespace nq::codecs {

class EntryInput {
 public:
  static constexpr std::uint32_t kBlock = 32768;

  explicit EntryInput(DecoderContext& ctx);

  const std::uint8_t* Pos = nullptr;
  const std::uint8_t* End = nullptr;

  // Makes the next block current; false at the end of the entry's bytes.
  bool Refill();
  // The next byte, or -1 at the end.
  int NextByte() {
    if (Pos == End && !Refill()) return -1;
    return *Pos++;
  }
  // Whether no byte remains (in the buffer or still to read).
  bool AtEnd() { return Pos == End && !Refill(); }

 private:
  DecoderContext& ctx_;
  std::vector<std::uint8_t> buffer_;
  std::int64_t left_;  // packed bytes not yet read from the context
  bool decrypt_;
};

class EntryOutput {
 public:
  explicit EntryOutput(DecoderContext& ctx);

  // Writes count bytes (the context may change them in place). Bytes beyond the declared size
  // are not written and set Overflow. False when the run is cancelled or the write fell short.
  bool Write(std::uint8_t* data, std::uint32_t count);
  // The declared bytes not yet written.
  std::int64_t Left() const { return ctx_.Run().EntryRemaining; }
  bool Overflow = false;
  // Ends a failed entry: the bytes it will not deliver leave the run's counters.
  void Abandon();

 private:
  DecoderContext& ctx_;
};

}  // namespace nq::codecs
