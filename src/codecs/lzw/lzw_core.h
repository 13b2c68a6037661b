// Variable-width LZW as compress, ARC and ZOO use it: codes packed least significant bit
// first, starting 9 bits wide and growing by one when the next free code no longer fits.
#pragma once

#include <cstdint>
#include <memory>

#include "codecs/streamio/entry_stream.h"

namespace nq::codecs {

struct LzwParams {
  unsigned maxBits = 16;  // 9 to 16
  bool clearCode = true;  // 256 empties the table and starts again at 9 bits
  bool endCode = false;   // 257 ends the data
  // compress reads codes in groups of eight: after a width change or a clear, the rest of the
  // current group is skipped.
  bool groupPadding = true;
};

struct LzwTable {
  static constexpr std::uint32_t kCodes = 1u << 16;
  std::uint16_t Prefix[kCodes];
  std::uint8_t Suffix[kCodes];
  std::uint8_t Stack[kCodes + 1];
};

// Decodes codes from `in` into `out` (Put(byte), Stop() when it wants no more) until the input
// ends, an end code or faulty data.
template <class Sink>
DecodeEnd DecodeLzw(StreamInput& in, const LzwParams& p, Sink& out) {
  const auto table = std::make_unique<LzwTable>();
  LzwTable& t = *table;
  const std::uint32_t firstFree = 256 + (p.clearCode ? 1 : 0) + (p.endCode ? 1 : 0);
  const std::uint32_t limit = 1u << p.maxBits;
  std::uint64_t bb = 0;
  unsigned bc = 0;
  unsigned width = 9;
  std::uint32_t next = firstFree;
  std::int32_t old = -1;
  std::uint8_t first = 0;
  std::uint32_t inGroup = 0;  // codes read since the width last changed

  auto skipGroup = [&] {
    if (p.groupPadding) {
      unsigned rest = (8 - inGroup % 8) % 8 * width;
      while (rest > 0) {
        if (bc == 0) {
          const int byte = in.Byte();
          if (byte < 0) break;
          bb = static_cast<std::uint64_t>(byte);
          bc = 8;
        }
        const unsigned n = rest < bc ? rest : bc;
        bb >>= n;
        bc -= n;
        rest -= n;
      }
    }
    inGroup = 0;
  };

  for (;;) {
    if (out.Stop()) return DecodeEnd::Done;
    if (width < p.maxBits && next > (1u << width) - 1) {
      skipGroup();
      ++width;
    }
    while (bc < width) {
      const int byte = in.Byte();
      if (byte < 0) return DecodeEnd::Done;  // bits short of a code are padding
      bb |= static_cast<std::uint64_t>(byte) << bc;
      bc += 8;
    }
    const auto code = static_cast<std::uint32_t>(bb & ((1u << width) - 1));
    bb >>= width;
    bc -= width;
    ++inGroup;

    if (p.clearCode && code == 256) {
      skipGroup();
      width = 9;
      next = firstFree;
      old = -1;
      continue;
    }
    if (p.endCode && code == 257) return DecodeEnd::Done;
    if (old < 0) {
      if (code > 255) return DecodeEnd::BadData;
      first = static_cast<std::uint8_t>(code);
      out.Put(first);
      old = static_cast<std::int32_t>(code);
      continue;
    }
    if (code > next || (code >= 256 && code < firstFree)) return DecodeEnd::BadData;

    std::uint8_t* const end = t.Stack + sizeof t.Stack;
    std::uint8_t* sp = end;
    std::uint32_t c = code;
    if (code == next) {  // not defined yet: the previous string and its own first byte
      *--sp = first;
      c = static_cast<std::uint32_t>(old);
    }
    while (c >= firstFree) {  // chains only lead to lower codes, so this ends
      *--sp = t.Suffix[c];
      c = t.Prefix[c];
    }
    first = static_cast<std::uint8_t>(c);
    *--sp = first;
    for (; sp < end; ++sp) out.Put(*sp);

    if (next < limit) {
      t.Prefix[next] = static_cast<std::uint16_t>(old);
      t.Suffix[next] = first;
      ++next;
    }
    old = static_cast<std::int32_t>(code);
  }
}

// Straight into the output window.
struct WindowSink {
  StreamWindow& Out;
  void Put(std::uint8_t byte) { Out.Put(byte); }
  bool Stop() const { return Out.Overrun || Out.Cancelled(); }
};

}  // namespace nq::codecs
