// Each model keeps its symbols with cumulative counts in descending order: Cum[0] is the
// total, Cum[i + 1] the count of the entries after entry i, so entry i owns [Cum[i + 1], Cum[i]).
// A decoded entry gains 8; past a total of 3800 the counts are halved, and every 50th time
// (the 4th at first) the entries are re-sorted by count. Matches' extra bits are read raw from
// the bit input, where the arithmetic decoder's 16-bit lookahead stands.
#include "codecs/quantum/quantum_decoder.h"

#include <array>
#include <cstdint>
#include <memory>

#include "codecs/lzh/msb_bits.h"
#include "codecs/streamio/entry_stream.h"

namespace nq::codecs {
namespace {

constexpr std::uint32_t kFrame = 32768;
constexpr unsigned kMaxEntries = 64;

struct Model {
  unsigned Entries = 0;
  unsigned UntilReorder = 4;
  std::array<std::uint16_t, kMaxEntries> Symbol{};
  std::array<std::uint32_t, kMaxEntries + 1> Cum{};

  void Init(unsigned first, unsigned entries) {
    Entries = entries;
    UntilReorder = 4;
    for (unsigned i = 0; i <= entries; ++i) {
      if (i < entries) Symbol[i] = static_cast<std::uint16_t>(first + i);
      Cum[i] = entries - i;
    }
  }

  void Update(unsigned index) {
    for (unsigned i = 0; i <= index; ++i) Cum[i] += 8;
    if (Cum[0] <= 3800) return;
    if (--UntilReorder != 0) {
      for (unsigned i = Entries; i-- > 0;) {
        Cum[i] >>= 1;
        if (Cum[i] <= Cum[i + 1]) Cum[i] = Cum[i + 1] + 1;
      }
      return;
    }
    UntilReorder = 50;
    for (unsigned i = 0; i < Entries; ++i) Cum[i] = (Cum[i] - Cum[i + 1] + 1) >> 1;  // counts
    for (unsigned i = 0; i + 1 < Entries; ++i) {
      for (unsigned j = i + 1; j < Entries; ++j) {
        if (Cum[i] < Cum[j]) {
          std::swap(Cum[i], Cum[j]);
          std::swap(Symbol[i], Symbol[j]);
        }
      }
    }
    for (unsigned i = Entries; i-- > 0;) Cum[i] += Cum[i + 1];
  }
};

struct SlotTable {
  std::array<std::uint32_t, 42> PositionBase{};
  std::array<std::uint8_t, 42> PositionExtra{};
  constexpr SlotTable() {
    std::uint32_t base = 0;
    for (unsigned i = 0; i < 42; ++i) {
      PositionExtra[i] = static_cast<std::uint8_t>(i < 2 ? 0 : i / 2 - 1);
      PositionBase[i] = base;
      base += 1u << PositionExtra[i];
    }
  }
};
constexpr SlotTable kSlots;
constexpr std::array<std::uint8_t, 27> kLengthBase = {0,  1,  2,  3,   4,   5,   6,   8,   10,
                                                      12, 14, 18, 22,  26,  30,  38,  46,  54,
                                                      62, 78, 94, 110, 126, 158, 190, 222, 254};
constexpr std::array<std::uint8_t, 27> kLengthExtra = {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
                                                       3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};

class QuantumDecoder {
 public:
  QuantumDecoder(StreamInput& in, StreamWindow& out, unsigned windowBits)
      : bits_(in), out_(out), window_(1u << windowBits) {
    selector_.Init(0, 7);
    for (unsigned i = 0; i < 4; ++i) literals_[i].Init(64 * i, 64);
    positions_[0].Init(0, windowBits * 2 < 24 ? windowBits * 2 : 24);
    positions_[1].Init(0, windowBits * 2 < 36 ? windowBits * 2 : 36);
    positions_[2].Init(0, windowBits * 2);
    lengths_.Init(0, 27);
  }

  DecodeEnd Run() {
    std::int64_t frameEnd = kFrame;
    StartFrame();
    while (!out_.Full() && !out_.Overrun && !out_.Cancelled()) {
      const int s = Decode(selector_);
      if (s < 4) {
        const int byte = Decode(literals_[s]);
        if (bits_.Exhausted()) return EndOfInput();
        out_.Put(static_cast<std::uint8_t>(byte));
      } else {
        std::uint32_t length = static_cast<std::uint32_t>(s) - 1;  // 3 or 4
        if (s == 6) {
          const int slot = Decode(lengths_);
          length = kLengthBase[slot] + bits_.Read(kLengthExtra[slot]) + 5;
        }
        const int slot = Decode(positions_[s - 4]);
        const std::uint32_t offset =
            kSlots.PositionBase[slot] + bits_.Read(kSlots.PositionExtra[slot]) + 1;
        if (bits_.Exhausted()) return EndOfInput();
        if (offset > window_ || offset > out_.Written() || out_.Written() + length > frameEnd) {
          return DecodeEnd::BadData;
        }
        out_.Copy(offset, length);
      }
      if (out_.Written() == frameEnd && !out_.Full()) {
        // The frame's data end at a byte, perhaps with zero bytes, then the 0xFF mark.
        if (!out_.FlushTo(frameEnd)) return DecodeEnd::Done;
        frameEnd += kFrame;
        bits_.Drop(bits_.Count() % 8);
        for (;;) {
          const std::uint32_t byte = bits_.Read(8);
          if (bits_.Exhausted()) return EndOfInput();
          if (byte == 0xFF) break;
        }
        StartFrame();
      }
    }
    return DecodeEnd::Done;
  }

 private:
  DecodeEnd EndOfInput() const {
    return out_.Missing() > 0 ? DecodeEnd::CutShort : DecodeEnd::Done;
  }

  void StartFrame() {
    high_ = 0xFFFF;
    low_ = 0;
    code_ = bits_.Read(16);
  }

  // The next symbol of the model; the model learns from it.
  int Decode(Model& m) {
    const std::uint32_t total = m.Cum[0];
    const std::uint32_t range = high_ - low_ + 1;
    // Damaged data may put the code outside [low, high]: the target is then held to the model.
    std::int64_t target = ((std::int64_t{code_} - low_ + 1) * total - 1) / range;
    target = target < 0 ? 0 : target >= total ? total - 1 : target;
    unsigned i = 0;
    while (i + 1 < m.Entries && m.Cum[i + 1] > target) ++i;
    high_ = low_ + (m.Cum[i] * range) / total - 1;
    low_ = low_ + (m.Cum[i + 1] * range) / total;
    for (;;) {
      if ((low_ ^ high_) & 0x8000) {
        if (!((low_ & 0x4000) && !(high_ & 0x4000))) break;
        code_ ^= 0x4000;  // the halves straddle the middle: widen around it
        low_ &= 0x3FFF;
        high_ |= 0x4000;
      }
      low_ = (low_ << 1) & 0xFFFF;
      high_ = ((high_ << 1) | 1) & 0xFFFF;
      code_ = ((code_ << 1) | bits_.Read(1)) & 0xFFFF;
    }
    const int symbol = m.Symbol[i];
    m.Update(i);
    return symbol;
  }

  MsbBits bits_;
  StreamWindow& out_;
  std::uint32_t window_;
  std::uint32_t high_ = 0, low_ = 0, code_ = 0;
  Model selector_;
  std::array<Model, 4> literals_;
  std::array<Model, 3> positions_;
  Model lengths_;
};

}  // namespace

int DecodeCabQuantum(DecoderContext& ctx) {
  const unsigned windowBits = (ctx.Run().Header.Method >> 8) & 0x1F;
  if ((ctx.Run().Header.Method & 0x0F) != 2 || windowBits < 10 || windowBits > 21) {
    ctx.ReportError(kMsgUnsupportedMethod);
    return kMsgUnsupportedMethod;
  }
  StreamInput in(ctx);
  StreamWindow out(ctx, 1u << windowBits);
  const auto decoder = std::make_unique<QuantumDecoder>(in, out, windowBits);
  return FinishEntry(out, decoder->Run());
}

}  // namespace nq::codecs
