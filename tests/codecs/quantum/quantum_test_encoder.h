// A Quantum encoder for the tests: greedy matches, the models kept exactly as the decoder keeps
// them, an arithmetic coder that mirrors the decoder's, and extra bits placed where the
// decoder's 16-bit lookahead will read them; and a one-folder cabinet writer, so that
// cabextract can judge the streams.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "codecs/streamio/stream_test_support.h"

namespace nq::codecs::testing {

// cum[i] is the total frequency of entries i..entries-1, so cum[0] is the total, cum[entries] is
// 0, and the values strictly decrease. Init gives every symbol frequency 1; for n = 3 that is
// {3,2,1,0}. untilReorder makes the 4th rescale a re-sort.
struct QuantumModel {
  unsigned entries = 0, untilReorder = 4;
  std::array<std::uint16_t, 64> symbol{};
  std::array<std::uint32_t, 65> cum{};
  void Init(unsigned first, unsigned n) {
    entries = n;
    for (unsigned i = 0; i <= n; ++i) {
      if (i < n) symbol[i] = static_cast<std::uint16_t>(first + i);
      cum[i] = n - i;
    }
  }
  // Adds 8 to the chosen symbol's frequency by raising cum[0..index]. Once the total passes 3800
  // the model rescales. Three times in four it halves the cumulative values, and each value is
  // kept at least one above the next so no frequency reaches 0: {3805,1,0} becomes {1902,1,0}.
  void Update(unsigned index) {
    for (unsigned i = 0; i <= index; ++i) cum[i] += 8;
    if (cum[0] <= 3800) return;
    if (--untilReorder != 0) {
      for (unsigned i = entries; i-- > 0;) {
        cum[i] >>= 1;
        if (cum[i] <= cum[i + 1]) cum[i] = cum[i + 1] + 1;
      }
      return;
    }
    // After the first re-sort, every 50th rescale re-sorts.
    untilReorder = 50;
    // Turns cumulative values into frequencies halved and rounded up, so a frequency of 3 becomes
    // 2 and a frequency of 1 stays 1.
    for (unsigned i = 0; i < entries; ++i) cum[i] = (cum[i] - cum[i + 1] + 1) >> 1;
    // Sorts by falling frequency, moving each symbol with its count, so Symbol's linear search
    // finds it at its new index.
    for (unsigned i = 0; i + 1 < entries; ++i) {
      for (unsigned j = i + 1; j < entries; ++j) {
        if (cum[i] < cum[j]) {
          std::swap(cum[i], cum[j]);
          std::swap(symbol[i], symbol[j]);
        }
      }
    }
    // Rebuilds the cumulative values from the back, restoring cum[entries] = 0 at the base.
    for (unsigned i = entries; i-- > 0;) cum[i] += cum[i + 1];
  }
};

class QuantumEncoder {
 public:
  // Selector symbols 0..3 are literal groups by a byte's top two bits, 4 and 5 are matches of
  // length 3 and 4, and 6 is a longer match. Position slots get 2 per window bit, capped at 24 and
  // 36 for lengths 3 and 4. Slots 0..3 have no extra bits and slot i has i/2-1, so the bases run
  // 0,1,2,3,4,6,8,12 and so on.
  explicit QuantumEncoder(unsigned windowBits) : windowBits_(windowBits) {
    selector_.Init(0, 7);
    for (unsigned i = 0; i < 4; ++i) literals_[i].Init(64 * i, 64);
    positions_[0].Init(0, std::min(windowBits * 2, 24u));
    positions_[1].Init(0, std::min(windowBits * 2, 36u));
    positions_[2].Init(0, windowBits * 2);
    lengths_.Init(0, 27);
    for (unsigned i = 0, b = 0; i < 42; ++i) {
      posExtra_[i] = i < 2 ? 0 : i / 2 - 1;
      posBase_[i] = b;
      b += 1u << posExtra_[i];
    }
  }

  // The frames' bytes, one entry per 32 KB of data.
  std::vector<Bytes> Encode(const Bytes& data) {
    std::vector<Bytes> frames;
    const std::size_t window = std::size_t{1} << windowBits_;
    // head holds the newest position for each 16-bit hash of three bytes, and chain links each
    // position to the previous one with the same hash; -1 ends a chain.
    std::vector<std::int64_t> head(1 << 16, -1), chain(data.size(), -1);
    auto key = [&](std::size_t i) {
      return (data[i] * 2654435761u ^ data[i + 1] * 40503u ^ data[i + 2]) & 0xFFFF;
    };
    auto insert = [&](std::size_t at) {
      // The last two positions get no key, because key reads data[i+2].
      if (at + 2 >= data.size()) return;
      chain[at] = head[key(at)];
      head[key(at)] = static_cast<std::int64_t>(at);
    };
    // StartFrame resets only the coder state. The models and hash chains carry over, so matches
    // can reach back into earlier frames.
    for (std::size_t frame = 0; frame < data.size(); frame += 32768) {
      const std::size_t end = std::min(data.size(), frame + 32768);
      StartFrame();
      std::size_t pos = frame;
      while (pos < end) {
        std::size_t bestLength = 0, bestOffset = 0;
        if (pos + 2 < data.size()) {
          std::int64_t cand = head[key(pos)];
          // Tries up to 32 candidates, newest first. The first one beyond the window ends the
          // search, since older ones lie further back.
          for (int tries = 0; cand >= 0 && tries < 32;
               ++tries, cand = chain[static_cast<std::size_t>(cand)]) {
            const std::size_t off = pos - static_cast<std::size_t>(cand);
            if (off > window) break;
            std::size_t n = 0;
            while (n < 259 && pos + n < end && data[pos + n - off] == data[pos + n]) ++n;
            // A longer match is taken only if its position slot exists in the model for that
            // length; a length-3 match needs slot < 24.
            if (n > bestLength && Codable(n, off)) {
              bestLength = n;
              bestOffset = off;
            }
          }
        }
        // A literal codes its group (byte >> 6) and then the byte itself, since literal model g
        // holds symbols 64*g..64*g+63.
        if (bestLength >= 3) {
          Match(bestLength, bestOffset);
          // Every covered position goes into the chains so later searches can match inside this
          // match.
          for (std::size_t k = 0; k < bestLength; ++k) insert(pos + k);
          pos += bestLength;
        } else {
          Symbol(selector_, data[pos] >> 6);
          Symbol(literals_[data[pos] >> 6], data[pos]);
          insert(pos);
          ++pos;
        }
      }
      frames.push_back(FinishFrame());
    }
    return frames;
  }

 private:
  // Returns the largest slot whose base is at most offset-1. For offset 7: base[5] = 6, so slot 5
  // with one extra bit and footer 0.
  unsigned PositionSlot(std::size_t offset) const {
    unsigned slot = 0;
    while (slot + 1 < 42 && posBase_[slot + 1] <= offset - 1) ++slot;
    return slot;
  }
  bool Codable(std::size_t length, std::size_t offset) const {
    const unsigned slot = PositionSlot(offset);
    if (length == 3) return slot < positions_[0].entries;
    if (length == 4) return slot < positions_[1].entries;
    return slot < positions_[2].entries;
  }
  // Lengths 3 and 4 use selector 4 or 5 and the position model for that length. Longer ones code v
  // = length-5 as a length slot plus raw bits, then the slot in positions_[2]. Length 20 gives v =
  // 15, slot 10 (base 14, 2 bits) and raw value 1. The position footer always comes last.
  void Match(std::size_t length, std::size_t offset) {
    static const unsigned kLengthBase[27] = {0,  1,  2,  3,   4,   5,   6,   8,   10,
                                             12, 14, 18, 22,  26,  30,  38,  46,  54,
                                             62, 78, 94, 110, 126, 158, 190, 222, 254};
    static const unsigned kLengthExtra[27] = {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
                                              3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    const unsigned slot = PositionSlot(offset);
    const auto footer = static_cast<std::uint32_t>(offset - 1 - posBase_[slot]);
    if (length <= 4) {
      Symbol(selector_, static_cast<unsigned>(length + 1));
      Symbol(positions_[length - 3], slot);
    } else {
      Symbol(selector_, 6);
      const auto v = static_cast<unsigned>(length - 5);
      unsigned ls = 0;
      while (ls + 1 < 27 && kLengthBase[ls + 1] <= v) ++ls;
      Symbol(lengths_, ls);
      Raw(v - kLengthBase[ls], kLengthExtra[ls]);
      Symbol(positions_[2], slot);
    }
    Raw(footer, posExtra_[slot]);
  }

  // Resets the coder to the full 16-bit interval for a new frame.
  void StartFrame() {
    low_ = 0;
    high_ = 0xFFFF;
    pending_ = 0;
    shifts_ = 0;
    arith_.clear();
    raw_.clear();
  }
  // Writes the bit and then the opposite bit once for each pending underflow step.
  void Emit(unsigned bit) {
    arith_.push_back(static_cast<std::uint8_t>(bit));
    for (; pending_ > 0; --pending_) arith_.push_back(static_cast<std::uint8_t>(bit ^ 1));
  }
  // Narrows [low, high] to the symbol's share cum[i+1]..cum[i] of the total. With cum {3,2,1,0}
  // and index 0, the interval becomes 43690..65535, so the top bits match and a 1 goes out. A
  // straddle of the middle quarters is deferred through pending_. shifts_ counts every shift,
  // which is the number of bits the decoder consumes. The model updates after coding, in the same
  // order as in the decoder.
  void Symbol(QuantumModel& m, unsigned symbol) {
    unsigned i = 0;
    while (m.symbol[i] != symbol) ++i;
    const std::uint32_t total = m.cum[0];
    const std::uint32_t range = high_ - low_ + 1;
    high_ = low_ + (m.cum[i] * range) / total - 1;
    low_ = low_ + (m.cum[i + 1] * range) / total;
    for (;;) {
      if (((low_ ^ high_) & 0x8000) == 0) {
        Emit(high_ >> 15);
      } else if ((low_ & 0x4000) && !(high_ & 0x4000)) {
        ++pending_;
        low_ &= 0x3FFF;
        high_ |= 0x4000;
      } else {
        break;
      }
      low_ = (low_ << 1) & 0xFFFF;
      high_ = ((high_ << 1) | 1) & 0xFFFF;
      ++shifts_;
    }
    m.Update(i);
  }
  // Raw bits go where the decoder reads them: after 16 + shifts arithmetic bits.
  void Raw(std::uint32_t value, unsigned count) {
    // Bits go out most significant first. Several raw groups keyed to the same position keep their
    // order.
    for (unsigned i = count; i-- > 0;)
      raw_.emplace_back(16 + shifts_, static_cast<std::uint8_t>((value >> i) & 1));
  }
  // Flushes one bit plus the pending ones, then pads the arithmetic bits to at least 16 + shifts
  // so the decoder's lookahead has bits to read. Each raw bit is placed just before the arithmetic
  // bit at its key, and the result is packed 8 bits per byte, high bit first.
  Bytes FinishFrame() {
    ++pending_;
    Emit(low_ < 0x4000 ? 0 : 1);
    while (arith_.size() < 16 + shifts_) arith_.push_back(0);
    std::vector<std::uint8_t> bits;
    std::size_t r = 0;
    // k reaches arith_.size() so raw bits keyed to the very end are still written.
    for (std::size_t k = 0; k <= arith_.size(); ++k) {
      while (r < raw_.size() && raw_[r].first == k) bits.push_back(raw_[r++].second);
      if (k < arith_.size()) bits.push_back(arith_[k]);
    }
    while (bits.size() % 8) bits.push_back(0);
    Bytes out;
    for (std::size_t i = 0; i < bits.size(); i += 8) {
      std::uint8_t b = 0;
      for (int k = 0; k < 8; ++k) b = static_cast<std::uint8_t>(b << 1 | bits[i + k]);
      out.push_back(b);
    }
    return out;
  }

  unsigned windowBits_;
  QuantumModel selector_, lengths_;
  std::array<QuantumModel, 4> literals_;
  std::array<QuantumModel, 3> positions_;
  std::array<std::uint32_t, 42> posBase_{};
  std::array<unsigned, 42> posExtra_{};
  // A 16-bit coding interval, the underflow count, the shifts so far in this frame, the arithmetic
  // bits, and the raw bits as (arithmetic position, bit) pairs.
  std::uint32_t low_ = 0, high_ = 0xFFFF;
  unsigned pending_ = 0;
  std::size_t shifts_ = 0;
  std::vector<std::uint8_t> arith_;
  std::vector<std::pair<std::size_t, std::uint8_t>> raw_;
};

// A cabinet of one Quantum folder and one file, one CFDATA per frame (no checksums).
inline Bytes QuantumCabinet(const std::vector<Bytes>& frames, std::size_t unpacked,
                            unsigned windowBits) {
  Bytes cab;
  auto le = [&](std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) cab.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  const std::string name = "data.bin";
  // A 36-byte header plus one 8-byte CFFOLDER puts the file entry at 44. Its 16 bytes, the name
  // and the terminating NUL put the data after it, and each frame adds an 8-byte CFDATA header to
  // the total size.
  const std::size_t filesAt = 36 + 8;
  const std::size_t dataAt = filesAt + 16 + name.size() + 1;
  std::size_t total = dataAt;
  for (const Bytes& f : frames) total += 8 + f.size();
  for (const char c : std::string("MSCF")) cab.push_back(static_cast<std::uint8_t>(c));
  le(0, 4);
  le(static_cast<std::uint32_t>(total), 4);
  le(0, 4);
  le(static_cast<std::uint32_t>(filesAt), 4);
  le(0, 4);
  // Version word 0x0103 is followed by one folder, one file, and zero flags, set ID and cabinet
  // index.
  le(0x0103, 2);
  le(1, 2);
  le(1, 2);
  le(0, 2);
  le(0, 2);
  le(0, 2);
  // The folder's data offset and block count, then its compression word: type 2, level 4, and the
  // window bits.
  le(static_cast<std::uint32_t>(dataAt), 4);
  le(static_cast<std::uint32_t>(frames.size()), 2);
  le(2 | 4 << 4 | windowBits << 8, 2);
  // The file's size, its offset 0 in folder 0, then the date, time and attribute words.
  le(static_cast<std::uint32_t>(unpacked), 4);
  le(0, 4);
  le(0, 2);
  le(0x5A2E, 2);
  le(0x6B20, 2);
  le(0x20, 2);
  for (const char c : name) cab.push_back(static_cast<std::uint8_t>(c));
  cab.push_back(0);
  // Each CFDATA has a zero checksum, the frame's packed size, and min(32768, left) unpacked.
  // 115200 bytes give 32768 three times and then 16896.
  std::size_t left = unpacked;
  for (const Bytes& f : frames) {
    le(0, 4);
    le(static_cast<std::uint32_t>(f.size()), 2);
    const std::size_t n = std::min<std::size_t>(32768, left);
    le(static_cast<std::uint32_t>(n), 2);
    left -= n;
    for (const std::uint8_t b : f) cab.push_back(b);
  }
  return cab;
}

// The decoder's input: each frame's bytes and the 0xFF mark after them.
inline Bytes QuantumInput(const std::vector<Bytes>& frames) {
  // Each frame is followed by a 0xFF byte.
  Bytes in;
  for (const Bytes& f : frames) {
    in.insert(in.end(), f.begin(), f.end());
    in.push_back(0xFF);
  }
  return in;
}

}  // namespace nq::codecs::testing
