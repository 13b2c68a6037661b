/*
 * Decodes the block-structured static Huffman LZ coding into a StreamWindow until the window is
 * full, the input runs out or the data prove bad. DecodeStaticHuffman creates a BlockDecoder, and
 * its Run loop reads each block header: a 16-bit token count, then three tables through ReadTables
 * (the pretree, the literal/length table coded through it, then the offset table). It then decodes
 * that many tokens before it reads the next header. The bit reader and the three tables are
 * members, so one block's tables stay in force until the next header replaces them.
 */
#include "codecs/lzh/static_huffman.h"

#include <memory>

#include "codecs/lzh/msb_bits.h"

namespace nq::codecs {
namespace {

constexpr unsigned kPretreeCodes = 19;
constexpr unsigned kLiteralCodes = 510;  // 256 bytes and lengths 3 to 256
constexpr unsigned kMinMatch = 3;

class BlockDecoder {
 public:
  BlockDecoder(StreamInput& in, StreamWindow& out, const StaticHuffmanParams& p)
      : bits_(in), out_(out), p_(p) {}

  DecodeEnd Run() {
    std::uint32_t left = 0;  // tokens left in the block
    while (!out_.Full()) {
      if (out_.Cancelled() || out_.Overrun) return DecodeEnd::Done;
      bits_.Fill();
      if (left == 0) {
        left = bits_.Read(16);
        if (left == 0) left = 65536;  // the count is taken modulo 2^16
        if (bits_.Exhausted()) return EndOfInput();
        // A failed table read is reported as cut-short or finished input when the bits ran out,
        // and as bad data otherwise.
        if (!ReadTables()) return bits_.Exhausted() ? EndOfInput() : DecodeEnd::BadData;
        bits_.Fill();
      }
      --left;
      const int c = literals_.Decode(bits_);
      if (c < 0) return DecodeEnd::BadData;
      if (c < 256) {
        if (bits_.Exhausted()) return EndOfInput();
        out_.Put(static_cast<std::uint8_t>(c));
        continue;
      }
      // Symbols 256 to 509 are match lengths, for example 256 gives 3 and 509 gives 256.
      const std::uint32_t length = static_cast<std::uint32_t>(c) - 256 + kMinMatch;
      const int p = offsets_.Decode(bits_);
      if (p < 0) return DecodeEnd::BadData;
      std::uint32_t distance = static_cast<std::uint32_t>(p);
      // Offset symbols 0 and 1 are the distances themselves; symbol p above 1 reads p - 1 extra
      // bits, so p = 5 gives 16 plus 4 bits, 16 to 31.
      if (p > 1) distance = (1u << (p - 1)) + bits_.Read(static_cast<unsigned>(p) - 1);
      if (bits_.Exhausted()) return EndOfInput();
      // Copy is given distance + 1, so distance 0 repeats the last byte; kLh5Params, for example,
      // rejects distances of 8192 and more.
      if (distance >= p_.window) return DecodeEnd::BadData;
      out_.Copy(distance + 1, length);
    }
    return DecodeEnd::Done;
  }

 private:
  // Without a known size the data end with the input.
  DecodeEnd EndOfInput() const {
    return out_.Missing() > 0 ? DecodeEnd::CutShort : DecodeEnd::Done;
  }

  bool ReadTables() {
    return ReadLengths(pretree_, kPretreeCodes, 5, 3) && ReadLiteralLengths() &&
           ReadLengths(offsets_, p_.offsetCodes, p_.offsetCountBits, -1);
  }

  // A length count, then 3-bit lengths (7 growing by one per following 1 bit); after the
  // length at index skipAfter - 1, two bits give a count of zero lengths.
  bool ReadLengths(MsbHuffman& table, unsigned codes, unsigned countBits, int skipAfter) {
    const unsigned n = bits_.Read(countBits);
    // A count of zero means the table has one symbol, read next with the same width.
    if (n == 0) {
      const unsigned symbol = bits_.Read(countBits);
      if (symbol >= codes) return false;
      table.Single(symbol);
      return true;
    }
    if (n > codes) return false;
    std::uint8_t lengths[32] = {};
    unsigned i = 0;
    while (i < n) {
      bits_.Fill();
      unsigned len = bits_.Read(3);
      if (len == 7) {
        // Each further 1 bit adds one, so 7 followed by 1, 1, 0 gives 9; any length above 16 is
        // rejected.
        while (bits_.Read(1) == 1) {
          if (++len > 16) return false;
        }
      }
      lengths[i++] = static_cast<std::uint8_t>(len);
      // Only the pretree passes skipAfter 3; the offset table passes -1, which no index ever
      // equals.
      if (static_cast<int>(i) == skipAfter) {
        for (unsigned zeros = bits_.Read(2); zeros > 0 && i < n; --zeros) lengths[i++] = 0;
      }
      if (bits_.Exhausted()) return false;
    }
    return table.Build(lengths, codes);
  }

  bool ReadLiteralLengths() {
    const unsigned n = bits_.Read(9);
    if (n == 0) {
      const unsigned symbol = bits_.Read(9);
      if (symbol >= kLiteralCodes) return false;
      literals_.Single(symbol);
      return true;
    }
    if (n > kLiteralCodes) return false;
    std::uint8_t lengths[kLiteralCodes] = {};
    unsigned i = 0;
    while (i < n) {
      bits_.Fill();
      const int c = pretree_.Decode(bits_);
      if (c < 0 || bits_.Exhausted()) return false;
      if (c > 2) {
        lengths[i++] = static_cast<std::uint8_t>(c - 2);
        continue;
      }
      // Pretree symbol 0 skips one length, 1 skips 3 to 18 and 2 skips 20 to 531; symbols 3 to 18
      // are lengths 1 to 16. A run that passes the count is rejected.
      const unsigned zeros = c == 0 ? 1 : c == 1 ? 3 + bits_.Read(4) : 20 + bits_.Read(9);
      if (zeros > n - i) return false;
      i += zeros;
    }
    return literals_.Build(lengths, kLiteralCodes);
  }

  MsbBits bits_;
  StreamWindow& out_;
  const StaticHuffmanParams& p_;
  MsbHuffman pretree_, literals_, offsets_;
};

}  // namespace

DecodeEnd DecodeStaticHuffman(StreamInput& in, StreamWindow& out, const StaticHuffmanParams& p) {
  const auto decoder = std::make_unique<BlockDecoder>(in, out, p);
  return decoder->Run();
}

}  // namespace nq::codecs
