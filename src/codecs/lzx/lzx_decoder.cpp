// Bits come from 16-bit little-endian words, most significant first. Blocks are verbatim,
// aligned-offset or uncompressed; code lengths go as differences to the previous block's
// through a pretree; three recent offsets are kept. After every 32 KB of output the input
// is realigned to a word.
#include "codecs/lzx/lzx_decoder.h"

#include <array>
#include <cstdint>
#include <memory>

#include "codecs/lzh/msb_bits.h"
#include "codecs/streamio/entry_stream.h"

namespace nq::codecs {
namespace {

constexpr std::uint32_t kFrame = 32768;
constexpr unsigned kPretreeCodes = 20;
constexpr unsigned kLengthCodes = 249;
constexpr unsigned kAlignedCodes = 8;
constexpr unsigned kMaxSlots = 50;
constexpr unsigned kMaxMainCodes = 256 + 8 * kMaxSlots;

struct SlotTables {
  std::array<std::uint32_t, kMaxSlots + 1> Base{};
  std::array<std::uint8_t, kMaxSlots + 1> Extra{};
  constexpr SlotTables() {
    std::uint32_t base = 0;
    for (unsigned i = 0; i <= kMaxSlots; ++i) {
      Extra[i] = static_cast<std::uint8_t>(i < 4 ? 0 : ((i - 2) / 2 < 17 ? (i - 2) / 2 : 17));
      Base[i] = base;
      base += 1u << Extra[i];
    }
  }
};
constexpr SlotTables kSlots;

unsigned SlotsOf(unsigned windowBits) {
  return windowBits == 21 ? 50 : windowBits == 20 ? 42 : windowBits * 2;
}

// Words of two bytes, the second one first in the bit order; zero words after the input.
class WordBits {
 public:
  explicit WordBits(StreamInput& in) : in_(in) {}
  void Fill() {
    while (count_ <= 48) {
      const int lo = in_.Byte();
      const int hi = lo < 0 ? -1 : in_.Byte();
      if (hi < 0) filler_ += 16;
      const auto word = static_cast<std::uint64_t>((lo < 0 ? 0 : lo) | (hi < 0 ? 0 : hi) << 8);
      buffer_ |= word << (48 - count_);
      count_ += 16;
    }
  }
  std::uint32_t Peek(unsigned n) const { return static_cast<std::uint32_t>(buffer_ >> (64 - n)); }
  void Drop(unsigned n) {
    buffer_ <<= n;
    count_ -= n;
  }
  std::uint32_t Read(unsigned n) {
    if (n == 0) return 0;
    if (count_ < n) Fill();
    const std::uint32_t v = Peek(n);
    Drop(n);
    return v;
  }
  // Drops the rest of the current word; with whole, a whole word when already aligned.
  void Align(bool whole) {
    const unsigned rest = count_ % 16;
    if (rest != 0)
      Drop(rest);
    else if (whole)
      Read(16);
  }
  bool Exhausted() const { return count_ < filler_; }

 private:
  StreamInput& in_;
  std::uint64_t buffer_ = 0;
  unsigned count_ = 0;
  unsigned filler_ = 0;
};

// Calls (0xE8) whose 32-bit operand was made relative are turned back into absolute ones, per
// 32 KB frame, sparing each frame's last 10 bytes.
class E8Filter : public OutputFilter {
 public:
  explicit E8Filter(std::int32_t size) : size_(size) {}
  void Apply(std::uint8_t* bytes, std::uint32_t count, std::int64_t position) override {
    for (std::uint32_t start = 0; start < count; start += kFrame) {
      const std::int64_t frameAt = position + start;
      const std::uint32_t length = count - start < kFrame ? count - start : kFrame;
      if (length <= 10 || frameAt >= (std::int64_t{1} << 30)) continue;
      std::uint8_t* b = bytes + start;
      for (std::uint32_t i = 0; i + 10 < length; ++i) {
        if (b[i] != 0xE8) continue;
        const auto at = static_cast<std::int32_t>(frameAt + i);
        const auto a = static_cast<std::int32_t>(static_cast<std::uint32_t>(b[i + 1]) |
                                                 static_cast<std::uint32_t>(b[i + 2]) << 8 |
                                                 static_cast<std::uint32_t>(b[i + 3]) << 16 |
                                                 static_cast<std::uint32_t>(b[i + 4]) << 24);
        if (a >= -at && a < size_) {
          const std::uint32_t v = static_cast<std::uint32_t>(a >= 0 ? a - at : a + size_);
          for (int k = 0; k < 4; ++k) b[i + 1 + k] = static_cast<std::uint8_t>(v >> (8 * k));
        }
        i += 4;
      }
    }
  }

 private:
  std::int32_t size_;
};

class LzxDecoder {
 public:
  LzxDecoder(StreamInput& in, StreamWindow& out, unsigned windowBits)
      : bits_(in),
        out_(out),
        window_(1u << windowBits),
        mainCodes_(256 + 8 * SlotsOf(windowBits)) {}

  DecodeEnd Run() {
    bits_.Fill();
    if (bits_.Read(1)) {
      const std::uint32_t hi = bits_.Read(16);
      e8_ = std::make_unique<E8Filter>(static_cast<std::int32_t>(hi << 16 | bits_.Read(16)));
      out_.SetFilter(e8_.get());
    }
    std::int64_t frameEnd = kFrame;
    std::uint32_t blockLeft = 0;
    int type = 0;
    while (!out_.Full() && !out_.Overrun && !out_.Cancelled()) {
      if (blockLeft == 0) {
        bits_.Fill();
        type = static_cast<int>(bits_.Read(3));
        const std::uint32_t hi = bits_.Read(16);
        blockLeft = hi << 8 | bits_.Read(8);
        if (bits_.Exhausted()) return EndOfInput();
        if (type < 1 || type > 3) return DecodeEnd::BadData;
        const DecodeEnd read = type == 3 ? StartUncompressed() : ReadTrees(type == 2);
        if (read != DecodeEnd::Done) return read;
        if (blockLeft == 0) continue;
      }
      const DecodeEnd step =
          type == 3 ? CopyByte(blockLeft) : Token(type == 2, blockLeft, frameEnd);
      if (step != DecodeEnd::Done) return step;
      if (bits_.Exhausted()) return EndOfInput();
      if (out_.Written() >= frameEnd) {
        // A frame is complete: out it goes, and the input goes on at a word.
        if (!out_.FlushTo(frameEnd)) return DecodeEnd::Done;
        frameEnd += kFrame;
        if (type != 3) bits_.Align(false);
      }
    }
    return DecodeEnd::Done;
  }

 private:
  DecodeEnd EndOfInput() const {
    return out_.Missing() > 0 ? DecodeEnd::CutShort : DecodeEnd::Done;
  }

  // The block's header ends at the next word (a whole padding word when it is aligned already);
  // then come the three recent offsets and the raw bytes.
  DecodeEnd StartUncompressed() {
    bits_.Align(true);
    for (auto& r : recent_) {
      const std::uint32_t lo = bits_.Read(16);
      r = lo | bits_.Read(16) << 16;
    }
    rawHigh_ = -1;
    return bits_.Exhausted() ? EndOfInput() : DecodeEnd::Done;
  }

  // One raw byte: they come in words, the first in the word's low half. An odd block ends
  // with a pad byte.
  DecodeEnd CopyByte(std::uint32_t& blockLeft) {
    std::uint8_t byte;
    if (rawHigh_ >= 0) {
      byte = static_cast<std::uint8_t>(rawHigh_);
      rawHigh_ = -1;
    } else {
      const std::uint32_t word = bits_.Read(16);
      if (bits_.Exhausted()) return EndOfInput();
      byte = static_cast<std::uint8_t>(word);
      rawHigh_ = static_cast<int>(word >> 8);
    }
    out_.Put(byte);
    if (--blockLeft == 0) rawHigh_ = -1;
    return DecodeEnd::Done;
  }

  DecodeEnd ReadTrees(bool aligned) {
    if (aligned) {
      std::uint8_t lengths[kAlignedCodes];
      for (auto& l : lengths) l = static_cast<std::uint8_t>(bits_.Read(3));
      if (!alignedTree_.Build(lengths, kAlignedCodes)) return DecodeEnd::BadData;
    }
    if (!ReadDeltas(mainLengths_.data(), 0, 256) ||
        !ReadDeltas(mainLengths_.data(), 256, mainCodes_) ||
        !mainTree_.Build(mainLengths_.data(), mainCodes_) ||
        !ReadDeltas(lengthLengths_.data(), 0, kLengthCodes) ||
        !lengthTree_.Build(lengthLengths_.data(), kLengthCodes)) {
      return bits_.Exhausted() ? EndOfInput() : DecodeEnd::BadData;
    }
    return DecodeEnd::Done;
  }

  // Lengths [first, last) as differences to their previous values, through a pretree.
  bool ReadDeltas(std::uint8_t* lengths, unsigned first, unsigned last) {
    std::uint8_t pre[kPretreeCodes];
    bits_.Fill();
    for (auto& l : pre) l = static_cast<std::uint8_t>(bits_.Read(4));
    if (!pretree_.Build(pre, kPretreeCodes)) return false;
    unsigned i = first;
    while (i < last) {
      bits_.Fill();
      const int z = pretree_.Decode(bits_);
      if (z < 0 || bits_.Exhausted()) return false;
      if (z <= 16) {
        lengths[i] = static_cast<std::uint8_t>((lengths[i] + 17 - z) % 17);
        ++i;
        continue;
      }
      unsigned run;
      std::uint8_t value = 0;
      if (z == 17) {
        run = 4 + bits_.Read(4);
      } else if (z == 18) {
        run = 20 + bits_.Read(5);
      } else {
        run = 4 + bits_.Read(1);
        const int d = pretree_.Decode(bits_);
        if (d < 0 || d > 16) return false;
        value = static_cast<std::uint8_t>((lengths[i] + 17 - d) % 17);
      }
      if (run > last - i) return false;
      for (; run > 0; --run) lengths[i++] = value;
    }
    return true;
  }

  // A match may end a frame but not run past it.
  DecodeEnd Token(bool aligned, std::uint32_t& blockLeft, std::int64_t frameEnd) {
    bits_.Fill();
    const int m = mainTree_.Decode(bits_);
    if (m < 0) return bits_.Exhausted() ? EndOfInput() : DecodeEnd::BadData;
    if (m < 256) {
      if (bits_.Exhausted()) return EndOfInput();
      out_.Put(static_cast<std::uint8_t>(m));
      --blockLeft;
      return DecodeEnd::Done;
    }
    const unsigned s = static_cast<unsigned>(m) - 256;
    std::uint32_t length = (s & 7) + 2;
    if ((s & 7) == 7) {
      const int extra = lengthTree_.Decode(bits_);
      if (extra < 0) return DecodeEnd::BadData;
      length += static_cast<std::uint32_t>(extra);
    }
    const unsigned slot = s >> 3;
    std::uint32_t offset;
    if (slot < 3) {
      offset = recent_[slot];
      recent_[slot] = recent_[0];
      recent_[0] = offset;
    } else {
      bits_.Fill();
      const unsigned extra = kSlots.Extra[slot];
      offset = kSlots.Base[slot] - 2;
      if (aligned && extra >= 3) {
        offset += bits_.Read(extra - 3) << 3;
        const int a = alignedTree_.Decode(bits_);
        if (a < 0) return DecodeEnd::BadData;
        offset += static_cast<std::uint32_t>(a);
      } else {
        offset += bits_.Read(extra);
      }
      recent_[2] = recent_[1];
      recent_[1] = recent_[0];
      recent_[0] = offset;
    }
    if (bits_.Exhausted()) return EndOfInput();
    if (length > blockLeft || out_.Written() + length > frameEnd || offset == 0 ||
        offset > window_ || offset > out_.Written()) {
      return DecodeEnd::BadData;
    }
    blockLeft -= length;
    out_.Copy(offset, length);
    return DecodeEnd::Done;
  }

  WordBits bits_;
  StreamWindow& out_;
  std::uint32_t window_;
  unsigned mainCodes_;
  std::array<std::uint32_t, 3> recent_{1, 1, 1};
  std::array<std::uint8_t, kMaxMainCodes> mainLengths_{};
  std::array<std::uint8_t, kLengthCodes> lengthLengths_{};
  MsbHuffman pretree_, mainTree_, lengthTree_, alignedTree_;
  std::unique_ptr<E8Filter> e8_;
  int rawHigh_ = -1;  // the second byte of a raw word, not yet written
};

}  // namespace

int DecodeCabLzx(DecoderContext& ctx) {
  const unsigned windowBits = (ctx.Run().Header.Method >> 8) & 0x1F;
  if ((ctx.Run().Header.Method & 0x0F) != 3 || windowBits < 15 || windowBits > 21) {
    ctx.ReportError(kMsgUnsupportedMethod);
    return kMsgUnsupportedMethod;
  }
  StreamInput in(ctx);
  StreamWindow out(ctx, 1u << windowBits);
  const auto decoder = std::make_unique<LzxDecoder>(in, out, windowBits);
  return FinishEntry(out, decoder->Run());
}

}  // namespace nq::codecs
