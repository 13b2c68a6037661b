// ARC's first crunch (methods 5 and 6): 12-bit codes, two in three bytes, most significant bits
// first. A new string's code is not the next number but a slot found by hashing its prefix
// code and last byte: the middle 12 bits of the square of ((prefix + byte) mod 2^16) | 0x800;
// a taken slot leads to the end of its collision list, and from 101 slots further on to the
// first free one, which joins the list. The 256 single bytes enter the same way (prefix
// 0xFFFF). The table fills and then stays.
#pragma once

#include <cstdint>
#include <memory>

#include "codecs/streamio/entry_stream.h"

namespace nq::codecs {

struct OldCrunchTable {
  static constexpr std::uint32_t kSize = 4096;
  static constexpr std::uint16_t kNoPrefix = 0xFFFF;
  std::uint8_t Used[kSize] = {};
  std::uint16_t Next[kSize] = {};
  std::uint16_t Prefix[kSize] = {};
  std::uint8_t Last[kSize] = {};
  std::uint8_t Stack[kSize + 1] = {};
  std::uint32_t Count = 0;

  OldCrunchTable() {
    for (unsigned b = 0; b < 256; ++b) Add(kNoPrefix, static_cast<std::uint8_t>(b));
  }

  // The new string's slot, or -1 once the table is full.
  int Add(std::uint16_t prefix, std::uint8_t last) {
    if (Count == kSize) return -1;
    const std::uint32_t s = ((prefix + last) & 0xFFFFu) | 0x800u;
    std::uint32_t slot = ((s * s) >> 6) & 0xFFF;
    if (Used[slot]) {
      while (Next[slot] != 0) slot = Next[slot];
      std::uint32_t free = (slot + 101) & 0xFFF;
      while (Used[free]) free = (free + 1) & 0xFFF;  // Count < kSize: one is free
      Next[slot] = static_cast<std::uint16_t>(free);
      slot = free;
    }
    Used[slot] = 1;
    Next[slot] = 0;
    Prefix[slot] = prefix;
    Last[slot] = last;
    ++Count;
    return static_cast<int>(slot);
  }
};

template <class Sink>
DecodeEnd DecodeOldCrunch(StreamInput& in, Sink& out) {
  const auto table = std::make_unique<OldCrunchTable>();
  OldCrunchTable& t = *table;
  std::uint32_t bits = 0;
  unsigned count = 0;
  auto next = [&]() -> int {
    while (count < 12) {
      const int byte = in.Byte();
      if (byte < 0) return -1;  // fewer than 12 bits left: padding
      bits = (bits << 8) | static_cast<std::uint32_t>(byte);
      count += 8;
    }
    count -= 12;
    return static_cast<int>((bits >> count) & 0xFFF);
  };
  int old = -1;
  std::uint8_t first = 0;
  while (!out.Stop()) {
    const int code = next();
    if (code < 0) return DecodeEnd::Done;
    std::uint8_t* const end = t.Stack + sizeof t.Stack;
    std::uint8_t* sp = end;
    auto c = static_cast<std::uint32_t>(code);
    if (!t.Used[c]) {  // made by this very step: the previous string and its first byte
      if (old < 0) return DecodeEnd::BadData;
      *--sp = first;
      c = static_cast<std::uint32_t>(old);
    }
    while (t.Prefix[c] != OldCrunchTable::kNoPrefix) {
      if (!t.Used[c] || sp == t.Stack + 1) return DecodeEnd::BadData;
      *--sp = t.Last[c];
      c = t.Prefix[c];
    }
    if (!t.Used[c]) return DecodeEnd::BadData;
    first = t.Last[c];
    *--sp = first;
    for (; sp < end; ++sp) out.Put(*sp);
    if (old >= 0) t.Add(static_cast<std::uint16_t>(old), first);
    old = code;
  }
  return DecodeEnd::Done;
}

}  // namespace nq::codecs
