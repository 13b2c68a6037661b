// A plain LZX encoder for the tests (greedy matches, flat code lengths, blocks of each type as
// asked, E8 translation of the input) and a one-folder cabinet writer, so that cabextract can
// judge the streams the decoder is tested with.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "codecs/legacy/legacy_test_support.h"
#include "codecs/streamio/stream_test_support.h"

namespace nq::codecs::testing {

// Bits most significant first into 16-bit little-endian words.
class WordWriter {
 public:
  // Shifts bits into current_ most significant first. After 16 bits it stores the low byte, then
  // the high byte. For example, Bits(0xABCD, 16) appends CD AB.
  void Bits(std::uint32_t value, unsigned count) {
    for (unsigned i = count; i-- > 0;) {
      current_ = (current_ << 1) | ((value >> i) & 1);
      if (++fill_ == 16) {
        bytes_.push_back(static_cast<std::uint8_t>(current_));
        bytes_.push_back(static_cast<std::uint8_t>(current_ >> 8));
        current_ = 0;
        fill_ = 0;
      }
    }
  }
  // Pads with zero bits to the next 16-bit boundary, and does nothing when already aligned.
  void Align() {
    if (fill_) Bits(0, 16 - fill_);
  }
  bool Aligned() const { return fill_ == 0; }
  std::size_t Size() const { return bytes_.size(); }
  // Returns only complete words, so callers align first, as EncodeLzx does at its end.
  const Bytes& Take() const { return bytes_; }

 private:
  Bytes bytes_;
  std::uint32_t current_ = 0;
  unsigned fill_ = 0;
};

// N code lengths that fill the code space: the first 2^L - N one bit shorter.
inline std::vector<std::uint8_t> FlatLengths(unsigned n) {
  // l is the smallest length with 2^l >= n. For n = 249, l = 8, and the first 7 lengths are 7, the
  // other 242 are 8: 7/128 + 242/256 = 1. For n = 20, twelve are 4 and eight are 5.
  unsigned l = 0;
  while ((1u << l) < n) ++l;
  std::vector<std::uint8_t> lengths(n, static_cast<std::uint8_t>(l));
  for (unsigned i = 0; i < (1u << l) - n; ++i) lengths[i] = static_cast<std::uint8_t>(l - 1);
  return lengths;
}

struct LzxBlock {
  int type;  // 1 verbatim, 2 aligned, 3 uncompressed
  std::size_t size;
};

struct LzxStream {
  Bytes packed;
  // These are byte offsets into packed, one per frame, and the cabinet writer cuts its CFDATA
  // blocks at them.
  std::vector<std::size_t> frameEnds;  // where each 32 KB frame's compressed bytes end
};

// The E8 translation as a compressor does it: operands in [-position, size) become absolute,
// or (where that would reach the size) negative.
inline Bytes TranslateE8(Bytes data, std::int32_t size) {
  // Translates each 32 KB frame separately. It skips frames of 10 bytes or fewer and never looks
  // at the last 10 bytes of a frame.
  for (std::size_t frame = 0; frame < data.size(); frame += 32768) {
    const std::size_t length = std::min<std::size_t>(32768, data.size() - frame);
    if (length <= 10) continue;
    for (std::size_t i = 0; i + 10 < length; ++i) {
      std::uint8_t* b = &data[frame + i];
      if (b[0] != 0xE8) continue;
      const auto v = static_cast<std::int32_t>(b[1] | b[2] << 8 | b[3] << 16 |
                                               static_cast<std::uint32_t>(b[4]) << 24);
      const auto at = static_cast<std::int64_t>(frame + i);
      // For example, with size 1 << 20, at 1000 and v 50, the operand becomes 1050. v -1000
      // becomes 0. When v + at reaches the size, the operand becomes the negative v - size.
      if (v >= -at && v < size) {
        const auto a = static_cast<std::uint32_t>(v + at < size ? v + at : std::int64_t{v} - size);
        for (int k = 0; k < 4; ++k) b[1 + k] = static_cast<std::uint8_t>(a >> (8 * k));
      }
      // Skips the four operand bytes so they are not taken as further E8 bytes.
      i += 4;
    }
  }
  return data;
}

inline std::size_t Key(const Bytes& d, std::size_t i) {
  // Hashes three bytes to 16 bits, so i + 2 must be inside the data; insert and the match search
  // both check this.
  return (d[i] * 2654435761u ^ d[i + 1] * 40503u ^ d[i + 2]) & 0xFFFF;
}

// crossFrames lets matches run past a frame's end, which cabinets do not allow.
inline LzxStream EncodeLzx(const Bytes& original, unsigned windowBits,
                           const std::vector<LzxBlock>& blocks, std::int32_t e8Size = 0,
                           bool crossFrames = false) {
  // Matching runs on the translated bytes, so the decoder's reverse translation must give back the
  // original.
  const Bytes data = e8Size ? TranslateE8(original, e8Size) : original;
  // These are the LZX position slot counts: 2^15 gives 30, 2^16 gives 32, 2^20 gives 42, 2^21
  // gives 50.
  const unsigned slots = windowBits == 21 ? 50 : windowBits == 20 ? 42 : windowBits * 2;
  std::vector<std::uint32_t> base(51), extra(51);
  for (unsigned i = 0, b = 0; i <= 50; ++i) {
    // Slots 0 to 3 have no extra bits, and later slots grow one bit every two slots, up to 17. The
    // bases are running sums: slots 3 to 6 start at 3, 4, 6 and 8.
    extra[i] = i < 4 ? 0 : std::min((i - 2) / 2, 17u);
    base[i] = b;
    b += 1u << extra[i];
  }
  // The main tree has 256 literals plus eight length headers per slot. A 2^16 window gives 512
  // symbols, all 9 bits long.
  const auto mainLengths = FlatLengths(256 + 8 * slots);
  const auto mainCodes = CanonicalCodes(mainLengths);
  const auto lenLengths = FlatLengths(249);
  const auto lenCodes = CanonicalCodes(lenLengths);
  const auto alignLengths = FlatLengths(8);
  const auto alignCodes = CanonicalCodes(alignLengths);
  const auto preLengths = FlatLengths(20);
  const auto preCodes = CanonicalCodes(preLengths);
  // Lengths are sent as deltas from the previous block's, starting from zero, so these persist
  // across blocks.
  std::vector<std::uint8_t> previousMain(mainLengths.size(), 0), previousLen(249, 0);

  WordWriter w;
  LzxStream s;
  std::size_t frameEnd = 32768;
  // At each 32 KB boundary the packed stream is aligned to a word, except in raw blocks, and its
  // size is recorded as that frame's end.
  auto frameCheck = [&](std::size_t pos, bool raw) {
    while (pos >= frameEnd) {
      if (!raw) w.Align();
      s.frameEnds.push_back(w.Size());
      frameEnd += 32768;
    }
  };
  auto deltas = [&](const std::vector<std::uint8_t>& lengths, std::vector<std::uint8_t>& previous,
                    std::size_t first, std::size_t last) {
    for (const auto l : preLengths) w.Bits(l, 4);
    for (std::size_t i = first; i < last; ++i) {
      // Each length is sent as the pretree symbol (previous - new) mod 17. Going from 0 to 9 sends
      // 8, and an unchanged length sends 0.
      const unsigned z = (previous[i] + 17u - lengths[i]) % 17;
      w.Bits(preCodes[z], preLengths[z]);
      previous[i] = lengths[i];
    }
  };

  // An E8 flag bit, then the translation size as its high 16 bits and then its low 16 bits.
  w.Bits(e8Size ? 1 : 0, 1);
  if (e8Size) {
    w.Bits(static_cast<std::uint32_t>(e8Size) >> 16, 16);
    w.Bits(static_cast<std::uint32_t>(e8Size) & 0xFFFF, 16);
  }
  std::size_t pos = 0;
  const std::uint32_t window = 1u << windowBits;
  // head holds the latest position for each hash. chain links each position to the previous one
  // with the same hash, so the search walks newest first.
  std::vector<std::int64_t> head(1 << 16, -1), chain(data.size(), -1);
  auto insert = [&](std::size_t at) {
    if (at + 2 >= data.size()) return;
    chain[at] = head[Key(data, at)];
    head[Key(data, at)] = static_cast<std::int64_t>(at);
  };
  for (const LzxBlock& block : blocks) {
    const std::size_t end = std::min(data.size(), pos + block.size);
    w.Bits(static_cast<std::uint32_t>(block.type), 3);
    // The 24-bit block size is sent as 16 high bits, then 8 low bits. 30000 = 0x007530 is sent as
    // 0x0075 and then 0x30.
    w.Bits(static_cast<std::uint32_t>((end - pos) >> 8), 16);
    w.Bits(static_cast<std::uint32_t>((end - pos) & 0xFF), 8);
    if (block.type == 3) {
      // Adds 16 bits of padding even when already aligned, then writes the three repeated offsets
      // as 32-bit ones, low word first.
      if (w.Aligned()) w.Bits(0, 16);
      w.Align();
      for (int r = 0; r < 3; ++r) {
        w.Bits(1, 16);
        w.Bits(0, 16);
      }
      // Raw bytes still go into the hash chains, so later blocks can match into them.
      for (std::size_t k = pos; k < end; ++k) insert(k);
      for (; pos < end; pos += 2) {
        const std::uint32_t hi = pos + 1 < end ? data[pos + 1] : 0;
        w.Bits(data[pos] | hi << 8, 16);
      }
      pos = end;
      frameCheck(pos, true);
      continue;
    }
    if (block.type == 2) {
      // An aligned block sends its eight 3-bit aligned-tree lengths before the main tree.
      for (const auto l : alignLengths) w.Bits(l, 3);
    }
    deltas(mainLengths, previousMain, 0, 256);
    // The main tree goes in two parts, literals and then the rest. Each part has its own pretree.
    deltas(mainLengths, previousMain, 256, mainLengths.size());
    deltas(lenLengths, previousLen, 0, 249);
    while (pos < end) {
      // The longest earlier match among the last few with the same three bytes.
      std::size_t bestLength = 0, bestOffset = 0;
      if (pos + 2 < data.size()) {
        std::int64_t cand = head[Key(data, pos)];
        for (int tries = 0; cand >= 0 && tries < 32;
             ++tries, cand = chain[static_cast<std::size_t>(cand)]) {
          const std::size_t off = pos - static_cast<std::size_t>(cand);
          // The chain runs newest first, so once one candidate is too far away, all later ones are
          // too.
          if (off > window - 3) break;
          std::size_t n = 0;
          // The match may overlap itself. It stops at 257 bytes, at the block's end, and at the
          // frame's end unless crossFrames is set.
          while (n < 257 && pos + n < end && (crossFrames || pos + n < frameEnd) &&
                 data[pos + n - off] == data[pos + n])
            ++n;
          if (n > bestLength) {
            bestLength = n;
            bestOffset = off;
          }
        }
      }
      if (bestLength < 3) {
        w.Bits(mainCodes[data[pos]], mainLengths[data[pos]]);
        insert(pos);
        ++pos;
        frameCheck(pos, false);
        continue;
      }
      // Formatted offsets 0 to 2 stand for repeated offsets, so real offsets add 2 and the slot
      // search starts at 3. For offset 5, the formatted value is 7, which falls in slot 5 (base
      // 6), with footer 1 in one extra bit.
      const std::uint32_t formatted = static_cast<std::uint32_t>(bestOffset) + 2;
      unsigned slot = 3;
      while (slot + 1 < slots && base[slot + 1] <= formatted) ++slot;
      const std::uint32_t footer = formatted - base[slot];
      // A length of 3 gives header 1. Lengths of 9 and up give header 7 plus length-tree symbol
      // length - 9, at most 248.
      const unsigned header = static_cast<unsigned>(std::min<std::size_t>(bestLength - 2, 7));
      const unsigned symbol = 256 + slot * 8 + header;
      w.Bits(mainCodes[symbol], mainLengths[symbol]);
      if (header == 7) w.Bits(lenCodes[bestLength - 9], lenLengths[bestLength - 9]);
      // With three or more extra bits, an aligned block sends the footer's low three bits through
      // the aligned tree.
      if (block.type == 2 && extra[slot] >= 3) {
        w.Bits(footer >> 3, extra[slot] - 3);
        w.Bits(alignCodes[footer & 7], alignLengths[footer & 7]);
      } else {
        w.Bits(footer, extra[slot]);
      }
      for (std::size_t k = 0; k < bestLength; ++k) insert(pos + k);
      pos += bestLength;
      frameCheck(pos, false);
    }
  }
  w.Align();
  // Records the last frame's end, unless a boundary at exactly this size already recorded it.
  if (s.frameEnds.empty() || s.frameEnds.back() != w.Size()) s.frameEnds.push_back(w.Size());
  s.packed = w.Take();
  return s;
}

// A cabinet of one folder and one file, one CFDATA per frame (checksums left 0: none).
inline Bytes LzxCabinet(const LzxStream& s, std::size_t unpacked, unsigned windowBits) {
  Bytes cab;
  auto le = [&](std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) cab.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  const std::string name = "data.bin";
  // Offsets are the 36-byte header plus one 8-byte folder entry, then the 16 fixed bytes of the
  // file entry, the name and its NUL.
  const std::size_t filesAt = 36 + 8;
  const std::size_t dataAt = filesAt + 16 + name.size() + 1;
  std::size_t total = dataAt;
  for (std::size_t i = 0, from = 0; i < s.frameEnds.size(); from = s.frameEnds[i++])
    total += 8 + s.frameEnds[i] - from;
  cab.insert(cab.end(), {'M', 'S', 'C', 'F'});
  le(0, 4);
  le(static_cast<std::uint32_t>(total), 4);
  le(0, 4);
  le(static_cast<std::uint32_t>(filesAt), 4);
  le(0, 4);
  le(0x0103, 2);  // version 1.3
  le(1, 2);       // folders
  le(1, 2);       // files
  le(0, 2);
  le(0, 2);
  le(0, 2);
  le(static_cast<std::uint32_t>(dataAt), 4);
  le(static_cast<std::uint32_t>(s.frameEnds.size()), 2);
  le(3 | windowBits << 8, 2);
  le(static_cast<std::uint32_t>(unpacked), 4);
  le(0, 4);
  le(0, 2);
  le(0x5A2E, 2);
  le(0x6B20, 2);
  le(0x20, 2);
  for (const char c : name) cab.push_back(static_cast<std::uint8_t>(c));
  cab.push_back(0);
  std::size_t left = unpacked;
  for (std::size_t i = 0, from = 0; i < s.frameEnds.size(); from = s.frameEnds[i++]) {
    le(0, 4);
    le(static_cast<std::uint32_t>(s.frameEnds[i] - from), 2);
    // Each frame unpacks to 32768 bytes except the last, which gets the remainder.
    const std::size_t frame = std::min<std::size_t>(32768, left);
    le(static_cast<std::uint32_t>(frame), 2);
    left -= frame;
    cab.insert(cab.end(), s.packed.begin() + static_cast<std::ptrdiff_t>(from),
               s.packed.begin() + static_cast<std::ptrdiff_t>(s.frameEnds[i]));
  }
  return cab;
}

}  // namespace nq::codecs::testing
