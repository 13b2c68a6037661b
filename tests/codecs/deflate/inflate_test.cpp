/*
 * Tests the raw-deflate inflater (InflateInit, Inflate, InflateReset, InflateEnd) and the table
 * builder BuildTable. Hand-made streams written with BitWriter and FixedSymbol cover stored
 * blocks, invalid headers and symbols, and the code-length rules of dynamic headers. Stopping at
 * block boundaries exercises InflateStopAt, InflateEndAtBoundaries and InflateLastBoundary. When
 * zlib is available, its raw deflate output at every level and strategy must inflate back exactly,
 * with input and output handed over in pieces of many sizes. Damaged or cut streams must end only
 * with the listed result codes.
 */
#include "codecs/deflate/inflate.h"
#include "codecs/deflate/inflate_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <string>
#include <vector>

#include "codecs/deflate/test_deflate.h"

#if NQ_HAVE_ZLIB
#include <zlib.h>
#endif

namespace nq::codecs {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::BitWriter;
using testing::FixedSymbol;

// Holds the result of the last Inflate call, every byte produced, and the stream's TotalIn.
struct InflateOutcome {
  int result = 0;
  Bytes output;
  std::int64_t totalIn = 0;
};

// Drives the inflate with input and output handed over in pieces of the given sizes.
InflateOutcome InflateInPieces(const Bytes& in, std::size_t inPiece, std::size_t outPiece,
                               std::size_t outputLimit = 1 << 26) {
  // Input is refilled only once the previous piece is used up. The same output buffer is reused on
  // each call, and its filled part is appended.
  InflateOutcome r;
  InflateStream strm;
  EXPECT_EQ(InflateInit(strm, -15), irOk);
  std::size_t fed = 0;
  Bytes buffer(outPiece);
  for (;;) {
    if (strm.AvailIn == 0 && fed < in.size()) {
      const std::size_t n = std::min(inPiece, in.size() - fed);
      strm.NextIn = in.data() + fed;
      strm.AvailIn = static_cast<std::uint32_t>(n);
      fed += n;
    }
    strm.NextOut = buffer.data();
    strm.AvailOut = static_cast<std::uint32_t>(buffer.size());
    r.result = Inflate(strm, 0);
    // NextOut has advanced past the bytes this call wrote, so the span from buffer.data() is
    // exactly the new output.
    r.output.insert(r.output.end(), buffer.data(), strm.NextOut);
    // The loop ends on the first result other than irOk, or once output passes outputLimit, which
    // keeps damaged streams from looping without end.
    if (r.result != irOk || r.output.size() > outputLimit) break;
  }
  r.totalIn = strm.TotalIn;
  EXPECT_EQ(InflateEnd(strm), irOk);
  return r;
}

// Makes one call with all the input and a fixed output buffer, then trims the output to TotalOut.
// A buffer that is too small ends with output cut at outSize rather than irStreamEnd.
InflateOutcome InflateWhole(const Bytes& in, std::size_t outSize) {
  InflateOutcome r;
  InflateStream strm;
  EXPECT_EQ(InflateInit(strm, -15), irOk);
  r.output.resize(outSize);
  strm.NextIn = in.data();
  strm.AvailIn = static_cast<std::uint32_t>(in.size());
  strm.NextOut = r.output.data();
  strm.AvailOut = static_cast<std::uint32_t>(outSize);
  r.result = Inflate(strm, 0);
  r.output.resize(static_cast<std::size_t>(strm.TotalOut));
  r.totalIn = strm.TotalIn;
  return r;
}

// Only the zlib tests call this. Kind 0 is random bytes, kind 1 is words, kind 2 is runs with
// periods of 1 to 7, and kind 3 is bytes computed from the index with far copies.
[[maybe_unused]] Bytes Sample(std::size_t n, unsigned seed, int kind) {
  std::mt19937 rng(seed);
  Bytes v(n);
  static const char* words[] = {"deflate ",   "window ", "install ", "the ",       "archive ",
                                "Moltravix ", "\r\n",    "entry ",   "0123456789", "Huffman "};
  std::size_t i = 0;
  while (i < n) {
    switch (kind) {
      case 0:  // noise
        v[i++] = static_cast<std::uint8_t>(rng());
        break;
      case 1: {  // text-like
        const char* w = words[rng() % 10];
        while (*w && i < n) v[i++] = static_cast<std::uint8_t>(*w++);
        break;
      }
      case 2: {  // runs and short periods
        const std::size_t run = 1 + rng() % 300;
        const unsigned period = 1 + rng() % 7;
        for (std::size_t k = 0; k < run && i < n; ++k)
          v[i++] = static_cast<std::uint8_t>(k % period * 31);
        break;
      }
      default:  // structured binary with far repeats
        // From index 40000 on, three of four bytes copy from 40000, 39999 or 39998 back. For
        // example, i = 40000 copies v[0], v[1] or v[2].
        v[i] = static_cast<std::uint8_t>(i >= 40000 && rng() % 4 ? v[i - 40000 + (rng() % 3)]
                                                                 : (i * 7) ^ (i >> 9));
        ++i;
        break;
    }
  }
  return v;
}

// ---- hand-made streams ------------------------------------------------------------------------

TEST(Inflate, StoredBlocksIncludingEmptyOnes) {
  BitWriter w;
  // BFINAL 0 then BTYPE 00, a stored block that is not the last.
  w.Bits(0, 1);  // not last, stored
  w.Bits(0, 2);
  w.AlignToByte();
  // LEN 3 and NLEN 0xFFFC, the one's complement of 3.
  w.Bits(3, 16);
  w.Bits(0xFFFC, 16);
  for (char c : std::string("abc")) w.Byte(static_cast<std::uint8_t>(c));
  w.Bits(0, 1);  // an empty stored block
  w.Bits(0, 2);
  w.AlignToByte();
  // LEN 0 with NLEN 0xFFFF makes a stored block that carries no bytes.
  w.Bits(0, 16);
  w.Bits(0xFFFF, 16);
  w.Bits(1, 1);  // last, fixed: "d" then end of block
  w.Bits(1, 2);
  FixedSymbol(w, 'd');
  FixedSymbol(w, 256);
  const Bytes data = w.Take();
  // Every input piece size from one byte to the whole stream is tried, with one output byte per
  // call, so header fields and the stored copy must resume across call boundaries.
  for (std::size_t piece = 1; piece <= data.size(); ++piece) {
    const auto r = InflateInPieces(data, piece, 1);
    EXPECT_EQ(r.result, irStreamEnd) << piece;
    EXPECT_EQ(std::string(r.output.begin(), r.output.end()), "abcd") << piece;
  }
}

TEST(Inflate, InvalidStreamsAreDataErrors) {
  struct Case {
    const char* name;
    std::function<void(BitWriter&)> write;
  };
  const auto dynamicHeader = [](BitWriter& w, unsigned hlit, unsigned hdist) {
    w.Bits(1, 1);
    w.Bits(2, 2);
    w.Bits(hlit, 5);
    w.Bits(hdist, 5);
    // HCLEN 15 means 15 + 4 = 19 code-length code lengths follow.
    w.Bits(15, 4);  // all 19 code-length code lengths
  };
  const std::vector<Case> cases = {
      {"stored length differs from its complement",
       [](BitWriter& w) {
         // The value 1 in three bits is BFINAL 1 with BTYPE 00: a final stored block.
         w.Bits(1, 3);
         w.AlignToByte();
         w.Bits(5, 16);
         // The complement of 5 is 0xFFFA, so 0xFFFB does not match.
         w.Bits(0xFFFB, 16);
       }},
      {"block type 3",
       [](BitWriter& w) {
         w.Bits(1, 1);
         w.Bits(3, 2);
         w.Bits(0, 16);
       }},
      {"fixed symbol 286",
       [](BitWriter& w) {
         w.Bits(1, 1);
         w.Bits(1, 2);
         // The fixed code assigns codes to 286 and 287, but neither is a valid literal/length
         // symbol.
         FixedSymbol(w, 286);
         // Zero padding lets the inflater reach the invalid field instead of running out of input
         // first.
         w.Bits(0, 16);
       }},
      {"fixed symbol 287",
       [](BitWriter& w) {
         w.Bits(1, 1);
         w.Bits(1, 2);
         FixedSymbol(w, 287);
         w.Bits(0, 16);
       }},
      {"fixed distance 30",
       [](BitWriter& w) {
         w.Bits(1, 1);
         w.Bits(1, 2);
         FixedSymbol(w, 'a');
         FixedSymbol(w, 257);
         // Only distance codes 0 to 29 exist; 30 is written as a five-bit fixed distance code.
         w.Code(30, 5);
         w.Bits(0, 16);
       }},
      {"distance before the start of the data",
       [](BitWriter& w) {
         w.Bits(1, 1);
         w.Bits(1, 2);
         FixedSymbol(w, 'a');
         FixedSymbol(w, 257);
         w.Code(1, 5);  // distance 2, one byte of history
         FixedSymbol(w, 256);
       }},
      {"HLIT 30",
       [&](BitWriter& w) {
         // HLIT 30 asks for 257 + 30 = 287 literal/length codes; HDIST 30 below asks for 31
         // distance codes.
         dynamicHeader(w, 30, 0);
         w.Bits(0, 64);
       }},
      {"HDIST 30",
       [&](BitWriter& w) {
         dynamicHeader(w, 0, 30);
         w.Bits(0, 64);
       }},
      {"code-length code all zero",
       [&](BitWriter& w) {
         dynamicHeader(w, 0, 0);
         // All 19 code-length code lengths are zero.
         w.Bits(0, 19 * 3);
         w.Bits(0, 32);
       }},
      {"code-length code over-subscribed",
       [&](BitWriter& w) {
         dynamicHeader(w, 0, 0);
         // Nineteen one-bit codes, where only two fit.
         for (int i = 0; i < 19; ++i) w.Bits(1, 3);
         w.Bits(0, 32);
       }},
      {"code-length code incomplete",
       [&](BitWriter& w) {
         dynamicHeader(w, 0, 0);
         for (int i = 0; i < 19; ++i) w.Bits(i < 3 ? 2 : 0, 3);  // three codes of two bits
         w.Bits(0, 32);
       }},
  };
  for (const auto& c : cases) {
    BitWriter w;
    c.write(w);
    const Bytes data = w.Take();
    // Each stream must fail both when given in one call and when fed one byte in and one byte out.
    EXPECT_EQ(InflateWhole(data, 1000).result, irDataError) << c.name;
    EXPECT_EQ(InflateInPieces(data, 1, 1).result, irDataError) << c.name;
  }
}

// A dynamic header whose code-length code gives 18 (zeros) two bits, 16 (repeat) two bits,
// 0 two bits and 8 two bits; then the given sequence of code-length symbols.
struct LengthOp {
  // The code-length symbol to write: 0, 8, 16 or 18.
  unsigned sym;
  // The value of its extra bits, used only by 16 and 18.
  unsigned extra;
};
Bytes DynamicBlock(unsigned hlit, unsigned hdist, const std::vector<LengthOp>& ops,
                   unsigned trailer) {
  BitWriter w;
  w.Bits(1, 1);
  w.Bits(2, 2);
  w.Bits(hlit, 5);
  w.Bits(hdist, 5);
  // HCLEN 15 means all 19 code-length code lengths follow as 3-bit values.
  w.Bits(15, 4);
  // order: 16 17 18 0 8 7 9 6 10 5 11 4 12 3 13 2 14 1 15
  const unsigned lens[19] = {2, 0, 2, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  for (unsigned l : lens) w.Bits(l, 3);
  // canonical codes of length 2 in symbol order 0, 8, 16, 18: 00, 01, 10, 11
  for (const auto& op : ops) {
    switch (op.sym) {
      case 0:
        w.Code(0, 2);
        break;
      case 8:
        w.Code(1, 2);
        break;
      case 16:
        w.Code(2, 2);
        // 16 repeats the previous length 3 + extra times, with extra from 0 to 3.
        w.Bits(op.extra, 2);
        break;
      case 18:
        w.Code(3, 2);
        // 18 writes 11 + extra zero lengths, so extra 127 gives 138.
        w.Bits(op.extra, 7);
        break;
    }
  }
  w.Bits(trailer, 16);
  // Zero padding so the header checks run before the input ends.
  w.Bits(0, 32);
  return w.Take();
}

TEST(Inflate, CodeLengthRulesOfDynamicHeaders) {
  struct Case {
    const char* name;
    unsigned hlit, hdist;
    std::vector<LengthOp> ops;
    int expected;
  };
  // 257 + 1 lengths; 256 literal codes of 8 bits fill the code, which the end-of-block code
  // then over-subscribes, unless it takes the place of one literal.
  const std::vector<Case> cases = {
      {"repeat at the very first length", 0, 0, {{16, 0}}, irDataError},
      {"repeat past the end", 0, 0, {{18, 127}, {18, 127}, {18, 127}}, irDataError},
      {"literal/length code empty", 0, 0, {{18, 127}, {18, 109}}, irDataError},
      {"literal/length code incomplete", 0, 0, {{8, 0}, {8, 0}, {18, 127}, {18, 107}}, irDataError},
      {"literal/length code over-subscribed",
       0,
       0,
       {{8, 0},  {16, 3}, {16, 3}, {16, 3}, {16, 3}, {16, 3}, {16, 3}, {16, 3}, {16, 3},
        {16, 3}, {16, 3}, {16, 3}, {16, 3}, {16, 3}, {16, 3}, {16, 3}, {16, 3}, {16, 3},
        {16, 3}, {16, 3}, {16, 3}, {16, 3}, {16, 3}, {16, 3}, {16, 3}, {16, 3}, {16, 3},
        {16, 3}, {16, 3}, {16, 3}, {16, 3}, {16, 3}, {16, 3}, {16, 3}, {16, 3}, {16, 3},
        {16, 3}, {16, 3}, {16, 3}, {16, 3}, {16, 3}, {16, 3}, {16, 3}, {16, 3}, {16, 3},
        {16, 3}, {16, 3}, {16, 3}, {16, 3}, {16, 3}, {16, 3}, {16, 0}, {8, 0},  {0, 0}},
       irDataError},
  };
  // With hlit and hdist 0 there are 258 lengths. The past-the-end case writes 3 × 138 = 414, the
  // empty case 138 + 120 = 258 zeros, and the incomplete case two 8-bit codes then 138 + 118
  // zeros, filling 2 of 256 code slots.
  for (const auto& c : cases) {
    const Bytes data = DynamicBlock(c.hlit, c.hdist, c.ops, 0);
    EXPECT_EQ(InflateWhole(data, 1000).result, c.expected) << c.name;
    // One input byte at a time with seven bytes of output room per call.
    EXPECT_EQ(InflateInPieces(data, 1, 7).result, c.expected) << c.name;
  }
}

TEST(InflateTables, WhichCodesAreBuilt) {
  using namespace inflate_detail;
  struct Case {
    const char* name;
    std::vector<std::uint8_t> lens;
    BuildResult expected;
  };
  const std::vector<Case> cases = {
      {"complete", {1, 2, 3, 3}, BuildResult::Ok},
      {"a lone one-bit code counts as complete", {0, 1}, BuildResult::Ok},
      {"incomplete", {2, 2, 3}, BuildResult::Incomplete},
      {"a lone longer code", {0, 3}, BuildResult::Incomplete},
      {"over-subscribed", {1, 1, 2}, BuildResult::OverSubscribed},
      {"empty", {0, 0, 0}, BuildResult::Empty},
  };
  for (const auto& c : cases) {
    // The table is sized for distance codes, the kind built here.
    std::vector<std::uint32_t> table(kDistTableSize, 0);
    unsigned bits = 0;
    // Kraft sums: {1,2,3,3} gives 1/2 + 1/4 + 1/8 + 1/8 = 1; {2,2,3} gives 5/8; {1,1,2} gives 1 +
    // 1/4, which is over.
    EXPECT_EQ(BuildTable(TableKind::Dist, c.lens.data(), static_cast<unsigned>(c.lens.size()), table.data(), bits),
              c.expected)
        << c.name;
  }
  // The lone one-bit code (distance code 1, that is distance 2) is a 0 bit; a 1 bit is invalid.
  std::vector<std::uint32_t> table(kDistTableSize, 0);
  unsigned bits = 0;
  const std::uint8_t lone[] = {0, 1};
  ASSERT_EQ(BuildTable(TableKind::Dist, lone, 2, table.data(), bits), BuildResult::Ok);
  // The entry for bit 0 decodes to distance 2; table[1], reached by a 1 bit, is marked invalid.
  EXPECT_EQ(EntryValue(table[0]), 2u);
  EXPECT_FALSE(table[0] & kEntryInvalid);
  EXPECT_TRUE(table[1] & kEntryInvalid);
}

TEST(Inflate, EndsAtBoundariesAndRecordsTheLastOne) {
  Bytes plain(10'000);
  std::mt19937 random(5);
  for (std::uint8_t& b : plain) b = static_cast<std::uint8_t>('a' + random() % 4);
  const Bytes packed = testing::FixedDeflate(plain, 1000);  // ten blocks of 1000 bytes
  // The header of each block, found by stopping the inflate at each.
  std::vector<std::int64_t> headers;
  {
    InflateStream s;
    ASSERT_EQ(InflateInit(s, -15), irOk);
    Bytes out(plain.size());
    s.NextIn = packed.data();
    s.AvailIn = static_cast<std::uint32_t>(packed.size());
    s.NextOut = out.data();
    s.AvailOut = static_cast<std::uint32_t>(out.size());
    // Each search starts one bit after the last header found, so each stop yields the next header.
    for (std::int64_t from = 0;; from = headers.back() + 1) {
      InflateStopAt(s, from);
      if (Inflate(s) != irStopped) break;
      headers.push_back(InflateBitPosition(s));
    }
    ASSERT_EQ(headers.size(), 10u);
  }
  struct Case {
    const char* what;
    bool request;
    bool beforeFinal;
    std::uint32_t room;
    int result;
    std::size_t boundary;  // the index of the last header reached; its output is 1000 per block
  };
  const Case cases[] = {
      {"before the final block", false, true, 20'000, irStopped, 9},
      {"asked to stop", true, false, 20'000, irStopped, 0},
      {"out of room in the third block", false, true, 2'500, irOk, 2},
      {"through to the end", false, false, 20'000, irStreamEnd, 9},
  };
  for (const Case& c : cases) {
    InflateStream s;
    ASSERT_EQ(InflateInit(s, -15), irOk);
    EXPECT_EQ(InflateLastBoundary(s).Bit, -1) << c.what;
    const std::atomic<bool> request = c.request;
    // The request flag asks for a stop at the first boundary; beforeFinal asks for a stop before
    // the final block's header.
    InflateEndAtBoundaries(s, &request, c.beforeFinal);
    Bytes out(c.room);
    s.NextIn = packed.data();
    s.AvailIn = static_cast<std::uint32_t>(packed.size());
    s.NextOut = out.data();
    s.AvailOut = c.room;
    EXPECT_EQ(Inflate(s), c.result) << c.what;
    const InflateBoundary last = InflateLastBoundary(s);
    EXPECT_EQ(last.Bit, headers[c.boundary]) << c.what;
    // Each block gives 1000 bytes, so the header at index k follows 1000 × k output bytes; the
    // third block's header (index 2) follows 2000.
    EXPECT_EQ(last.TotalOut, static_cast<std::int64_t>(1000 * c.boundary)) << c.what;
    if (c.result == irStopped) {
      // A stopped inflate sits exactly on the recorded header.
      EXPECT_EQ(InflateBitPosition(s), last.Bit) << c.what;
    }
    // Whatever was produced in each case must be a prefix of the plain data.
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + s.TotalOut, plain.begin())) << c.what;
  }
}

TEST(Inflate, InitResetAndEndRules) {
  InflateStream strm;
  // A third argument of 73 is refused with irVersionError and leaves State null.
  EXPECT_EQ(InflateInit(strm, -15, 73), irVersionError);
  EXPECT_EQ(strm.State, nullptr);
  // windowBits -7, -16 and 15 are refused here; -8 and -15 are accepted.
  EXPECT_EQ(InflateInit(strm, -7), irStreamError);
  EXPECT_EQ(InflateInit(strm, -16), irStreamError);
  EXPECT_EQ(InflateInit(strm, 15), irStreamError);
  // Without state, Inflate, InflateEnd and InflateReset all give irStreamError.
  EXPECT_EQ(Inflate(strm, 0), irStreamError);
  EXPECT_EQ(InflateEnd(strm), irStreamError);
  EXPECT_EQ(InflateReset(strm), irStreamError);
  EXPECT_EQ(InflateInit(strm, -8), irOk);
  EXPECT_EQ(InflateEnd(strm), irOk);
  // A second InflateEnd fails because the first released the state.
  EXPECT_EQ(InflateEnd(strm), irStreamError);
}

TEST(Inflate, EndIsStickyAndTotalsStopAtTheEnd) {
  BitWriter w;
  w.Bits(1, 1);
  w.Bits(1, 2);
  for (char c : std::string("hello")) FixedSymbol(w, static_cast<unsigned>(c));
  FixedSymbol(w, 256);
  Bytes data = w.Take();
  const std::size_t deflated = data.size();
  for (int i = 0; i < 40; ++i) data.push_back(0xA5);  // what follows the entry in an archive

  InflateStream strm;
  ASSERT_EQ(InflateInit(strm, -15), irOk);
  Bytes out(100);
  strm.NextIn = data.data();
  strm.AvailIn = static_cast<std::uint32_t>(data.size());
  strm.NextOut = out.data();
  strm.AvailOut = 100;
  EXPECT_EQ(Inflate(strm, 0), irStreamEnd);
  EXPECT_EQ(strm.TotalOut, 5);
  // TotalIn stops at the end of the deflate data, leaving the 40 trailing bytes in AvailIn.
  EXPECT_EQ(strm.TotalIn, static_cast<std::int64_t>(deflated));
  EXPECT_EQ(strm.AvailIn, 40u);
  // A later call again returns irStreamEnd and produces nothing more.
  EXPECT_EQ(Inflate(strm, 0), irStreamEnd);
  EXPECT_EQ(strm.TotalOut, 5);

  // Reset clears the totals so the same input decodes again from the start.
  ASSERT_EQ(InflateReset(strm), irOk);
  EXPECT_EQ(strm.TotalOut, 0);
  strm.NextIn = data.data();
  strm.AvailIn = static_cast<std::uint32_t>(data.size());
  strm.NextOut = out.data();
  strm.AvailOut = 100;
  EXPECT_EQ(Inflate(strm, 0), irStreamEnd);
  EXPECT_EQ(std::string(out.begin(), out.begin() + 5), "hello");
}

TEST(Inflate, NoInputOrNoRoomIsNoProgress) {
  InflateStream strm;
  ASSERT_EQ(InflateInit(strm, -15), irOk);
  std::uint8_t out[4];
  strm.NextOut = out;
  strm.AvailOut = 4;
  // With no input, the call cannot progress and returns irBufError.
  EXPECT_EQ(Inflate(strm, 0), irBufError);
  // Bits from the low end: BFINAL 1, then BTYPE 01, a fixed block.
  const std::uint8_t in[1] = {0x03};
  strm.NextIn = in;
  strm.AvailIn = 1;
  strm.AvailOut = 0;
  EXPECT_EQ(Inflate(strm, 0), irOk);  // the header bits are taken in
  EXPECT_EQ(strm.AvailIn, 0u);
}

#if NQ_HAVE_ZLIB

Bytes ZlibDeflateRaw(const Bytes& in, int level, int strategy, int memLevel = 8) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, memLevel, strategy), Z_OK);
  // Adds 16 bytes of slack over deflateBound.
  Bytes out(deflateBound(&z, static_cast<uLong>(in.size())) + 16);
  z.next_in = const_cast<Bytes::value_type*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

TEST(InflateVsZlib, EveryLevelStrategyAndKindOfData) {
  const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
  for (int kind = 0; kind < 4; ++kind) {
    for (const std::size_t size :
         {std::size_t{0}, std::size_t{1}, std::size_t{300}, std::size_t{100000}}) {
      const Bytes data = Sample(size, static_cast<unsigned>(kind * 100 + size), kind);
      for (int level = 0; level <= 9; ++level) {
        for (const int strategy : strategies) {
          const Bytes z = ZlibDeflateRaw(data, level, strategy);
          // Ten spare bytes of room, so irStreamEnd is not due to lack of space.
          const auto whole = InflateWhole(z, data.size() + 10);
          ASSERT_EQ(whole.result, irStreamEnd)
              << kind << " " << size << " " << level << " " << strategy;
          ASSERT_EQ(whole.output, data) << kind << " " << size << " " << level << " " << strategy;
          EXPECT_EQ(whole.totalIn, static_cast<std::int64_t>(z.size()));
          const auto pieces = InflateInPieces(z, 4096, 32768);
          ASSERT_EQ(pieces.output, data) << kind << " " << size << " " << level << " " << strategy;
        }
      }
    }
  }
}

TEST(InflateVsZlib, OutputInPiecesOfEverySize) {
  const Bytes data = Sample(70000, 5, 1);
  const Bytes z = ZlibDeflateRaw(data, 6, Z_DEFAULT_STRATEGY);
  for (std::size_t piece = 1; piece <= 300; ++piece) {
    // An input piece of 1 MiB holds the whole stream, so only the output piece size varies.
    const auto r = InflateInPieces(z, 1 << 20, piece);
    ASSERT_EQ(r.result, irStreamEnd) << piece;
    ASSERT_EQ(r.output, data) << piece;
  }
  // Sizes near 32768, the window size, plus a few others.
  for (const std::size_t piece : {511u, 4096u, 32767u, 32768u, 32769u, 65536u}) {
    ASSERT_EQ(InflateInPieces(z, 1 << 20, piece).output, data) << piece;
  }
}

TEST(InflateVsZlib, InputInPiecesOfEverySize) {
  const Bytes data = Sample(50000, 9, 3);
  for (const int level : {1, 9}) {
    const Bytes z = ZlibDeflateRaw(data, level, Z_DEFAULT_STRATEGY);
    for (std::size_t piece = 1; piece <= 64; ++piece) {
      // The output piece grows with the input piece, so both sizes vary together.
      const auto r = InflateInPieces(z, piece, 1000 + piece * 37);
      ASSERT_EQ(r.result, irStreamEnd) << piece;
      ASSERT_EQ(r.output, data) << piece;
      ASSERT_EQ(r.totalIn, static_cast<std::int64_t>(z.size())) << piece;
    }
  }
}

TEST(InflateVsZlib, LargeDataWithFarMatches) {
  // 3 MiB of kind 3 data with copies 40000 bytes back, compressed at level 9 with memLevel 9.
  const Bytes data = Sample(3 << 20, 11, 3);
  const Bytes z = ZlibDeflateRaw(data, 9, Z_DEFAULT_STRATEGY, 9);
  EXPECT_EQ(InflateWhole(z, data.size()).output, data);
  // Input pieces of 131070 bytes.
  EXPECT_EQ(InflateInPieces(z, 131070, 32768).output, data);
}

TEST(InflateCorrupt, BitFlipsNeverEscapeTheBuffers) {
  std::mt19937 rng(1);
  for (int kind = 0; kind < 4; ++kind) {
    const Bytes data = Sample(20000, static_cast<unsigned>(kind), kind);
    // Kind 2 uses Z_FIXED so fixed-code streams are damaged too.
    const Bytes z = ZlibDeflateRaw(data, 6, kind == 2 ? Z_FIXED : Z_DEFAULT_STRATEGY);
    for (int trial = 0; trial < 400; ++trial) {
      Bytes bad = z;
      const int flips = 1 + static_cast<int>(rng() % 3);
      for (int f = 0; f < flips; ++f)
        bad[rng() % bad.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
      const auto whole = InflateWhole(bad, data.size() + 300);
      // Any other result code fails the check.
      EXPECT_TRUE(whole.result == irStreamEnd || whole.result == irDataError ||
                  whole.result == irBufError || whole.result == irOk)
          << whole.result;
      // The limit of four times the data size keeps the piecewise loop finite on damaged input.
      const auto pieces = InflateInPieces(bad, 1 + rng() % 100, 1 + rng() % 5000, data.size() * 4);
      EXPECT_TRUE(pieces.result == irStreamEnd || pieces.result == irDataError ||
                  pieces.result == irBufError || pieces.result == irOk);
    }
  }
}

TEST(InflateCorrupt, TruncationEndsInNoProgress) {
  const Bytes data = Sample(5000, 2, 1);
  const Bytes z = ZlibDeflateRaw(data, 6, Z_DEFAULT_STRATEGY);
  // Every prefix is tried, including the empty one.
  for (std::size_t cut = 0; cut < z.size(); ++cut) {
    const Bytes part(z.begin(), z.begin() + static_cast<std::ptrdiff_t>(cut));
    const auto r = InflateInPieces(part, 1000, 700);
    // A cut stream ends with irBufError, and what was produced is a prefix of the data.
    ASSERT_EQ(r.result, irBufError) << cut;
    ASSERT_TRUE(std::equal(r.output.begin(), r.output.end(), data.begin())) << cut;
  }
}

#endif  // NQ_HAVE_ZLIB

}  // namespace
}  // namespace nq::codecs
