// One deflate stream inflated on two threads: the helper's output from a block boundary
// matches the stream's own, and an entry gives exactly what it gives on one thread (output,
// the portions it is written in, errors, where the input is left) for every kind of stream
// zlib writes, and for damage and truncation in any stretch.
#include <gtest/gtest.h>

#if NQ_HAVE_ZLIB
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "codecs/decode_entry.h"
#include "codecs/deflate/inflate.h"
#include "codecs/deflate/inflate_marked.h"
#include "codecs/deflate/inflate_parallel.h"
#include "codecs/memory_context.h"

namespace nq::codecs {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::MemoryDecoderContext;

// Text-like data with runs, random bytes and repeats from far back; `random` in 1/1000 of
// the pieces decides how well it compresses.
Bytes Mixed(std::size_t n, std::uint32_t seed, unsigned random = 300) {
  std::mt19937 rng(seed);
  Bytes b;
  b.reserve(n);
  const std::string words[] = {"alpha ", "beta ", "gamma\n", "delta, ", "epsilon. ", "zeta "};
  while (b.size() < n) {
    const unsigned pick = rng() % 1000;
    if (pick < random) {
      for (int i = 0; i < 16; ++i) b.push_back(static_cast<std::uint8_t>(rng()));
    } else if (pick < random + 20) {
      b.insert(b.end(), 4 + rng() % 300, static_cast<std::uint8_t>(rng()));
    } else if (pick < random + 60 && b.size() > 40000) {
      const std::size_t from = b.size() - 1000 - rng() % 30000;
      const std::size_t len = 20 + rng() % 200;
      for (std::size_t i = 0; i < len; ++i) b.push_back(b[from + i]);
    } else {
      const std::string& w = words[rng() % 6];
      b.insert(b.end(), w.begin(), w.end());
    }
  }
  b.resize(n);
  return b;
}

// Lines of numbers and words: with memLevel 1, zlib writes them as small dynamic blocks.
Bytes NumberedLines(std::size_t n) {
  Bytes text;
  for (int i = 0; text.size() < n; ++i) {
    const std::string line = std::to_string(i * 7919 % 10007) + (i % 3 ? " beta " : " gamma ") + std::to_string(i % 977) + "\n";
    text.insert(text.end(), line.begin(), line.end());
  }
  return text;
}

// Raw deflate; `plan` switches level and strategy at the given input offsets.
struct Switch {
  std::size_t at;
  int level, strategy;
};
Bytes Deflate(const Bytes& in, int level, int strategy, const std::vector<Switch>& plan = {}, int memLevel = 8) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, memLevel, strategy), Z_OK);
  Bytes out(deflateBound(&z, in.size()) + 4096 * (plan.size() + 1));
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  std::size_t pos = 0;
  for (const Switch& s : plan) {
    z.next_in = const_cast<Bytes::value_type*>(in.data() + pos);
    z.avail_in = static_cast<uInt>(s.at - pos);
    EXPECT_EQ(deflate(&z, Z_NO_FLUSH), Z_OK);
    EXPECT_EQ(deflateParams(&z, s.level, s.strategy), Z_OK);
    pos = s.at;
  }
  z.next_in = const_cast<Bytes::value_type*>(in.data() + pos);
  z.avail_in = static_cast<uInt>(in.size() - pos);
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

struct Outcome {
  Bytes output;
  std::vector<int> errors;
  int writeCalls = 0;
  std::int64_t bytesRemaining = 0;
  std::size_t inputPos = 0;
};

Outcome Decode(const Bytes& packed, std::int64_t declared, int threads, int cancelAfterWrites = -1) {
  Bytes input = packed;
  input.insert(input.end(), 64, 0x50);  // what follows the entry in an archive
  MemoryDecoderContext ctx(input);
  DecodeHeader h;
  h.Method = 8;
  h.PackedSize = static_cast<std::int64_t>(packed.size());
  h.UnpackedSize = declared;
  ctx.cancelAfterWrites = cancelAfterWrites;
  ctx.StartRun(declared, h.PackedSize);
  ctx.Run().DecoderThreads = threads;
  DecodeEntry(ctx, h);
  return {ctx.output, ctx.errors, ctx.writeCalls, ctx.Run().BytesRemaining, ctx.inputPos};
}

void ExpectSameWithTwoThreads(const Bytes& packed, std::int64_t declared, int cancelAfterWrites = -1) {
  const Outcome one = Decode(packed, declared, 1, cancelAfterWrites);
  const Outcome two = Decode(packed, declared, 2, cancelAfterWrites);
  EXPECT_EQ(two.errors, one.errors);
  EXPECT_EQ(two.output.size(), one.output.size());
  EXPECT_TRUE(two.output == one.output);
  EXPECT_EQ(two.writeCalls, one.writeCalls);
  EXPECT_EQ(two.bytesRemaining, one.bytesRemaining);
  // After a cancel the input stands wherever each stopped reading.
  if (cancelAfterWrites < 0) {
    EXPECT_EQ(two.inputPos, one.inputPos);
  }
}

// Inflates the whole stream with a patient ParallelInflate; counts the stretches it took from
// the helper.
Bytes InflateParallel(const Bytes& packed, std::size_t size, int* taken) {
  MemoryDecoderContext ctx(packed);
  ParallelInflate stream(ctx, static_cast<std::int64_t>(packed.size()), {.Stretch = ParallelInflate::kStretch, .Patient = true});
  Bytes out(size + 1);
  const std::int32_t n = stream.Read(out.data(), static_cast<std::uint32_t>(out.size()));
  EXPECT_TRUE(stream.Ended());
  out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  *taken = stream.TakenStretches();
  return out;
}

// The bit of every block header in the stream, found by stopping the plain inflate at each.
std::vector<std::int64_t> BlockStarts(const Bytes& packed, Bytes& plain, std::size_t size) {
  std::vector<std::int64_t> starts;
  InflateStream s;
  InflateInit(s, -15);
  plain.assign(size, 0);
  s.NextIn = packed.data();
  s.AvailIn = static_cast<std::uint32_t>(packed.size());
  s.NextOut = plain.data();
  s.AvailOut = static_cast<std::uint32_t>(plain.size());
  for (std::int64_t stop = 0;;) {
    InflateStopAt(s, stop);
    const int r = Inflate(s);
    if (r != irStopped) break;
    starts.push_back(InflateBitPosition(s));
    stop = starts.back() + 1;
  }
  return starts;
}

TEST(InflateParallel, HelperOutputFromABoundaryIsTheStreamsOwn) {
  const Bytes plain0 = Mixed(3'000'000, 7);
  const Bytes packed = Deflate(plain0, 6, Z_DEFAULT_STRATEGY);
  Bytes plain;
  const std::vector<std::int64_t> starts = BlockStarts(packed, plain, plain0.size());
  ASSERT_EQ(plain, plain0);
  ASSERT_GT(starts.size(), 20u);
  Bytes padded = packed;
  padded.resize(packed.size() + inflate_ahead::BitSpan::kPadding);
  const inflate_ahead::BitSpan in{padded.data(), packed.size(), 0};
  std::atomic<bool> stop = false;
  int checked = 0;
  for (std::size_t i = 3; i + 2 < starts.size(); i += starts.size() / 7) {
    inflate_ahead::AheadDecoder decoder;
    // The search finds the boundary from a few bytes before it.
    EXPECT_EQ(decoder.FindBlock(in, starts[i] - 3000, starts[i] + 1), starts[i]);
    inflate_ahead::AheadResult result;
    const inflate_ahead::AheadLimits limits{starts[i + 2], 1u << 22, 1u << 22};
    ASSERT_TRUE(decoder.Decode(in, starts[i], limits, stop, result));
    EXPECT_EQ(result.End, starts[i + 2]);
    // Where the block at starts[i] begins in the output: decode up to it.
    InflateStream s;
    InflateInit(s, -15);
    Bytes before(plain.size());
    s.NextIn = packed.data();
    s.AvailIn = static_cast<std::uint32_t>(packed.size());
    s.NextOut = before.data();
    s.AvailOut = static_cast<std::uint32_t>(before.size());
    InflateStopAt(s, starts[i]);
    ASSERT_EQ(Inflate(s), irStopped);
    const auto at = static_cast<std::size_t>(s.TotalOut);
    // Too short a history is refused; the true one fills in every marker.
    if (result.MaxBack > 1) {
      EXPECT_FALSE(result.SetHistory(plain.data() + at - (result.MaxBack - 1), result.MaxBack - 1));
    }
    ASSERT_TRUE(result.SetHistory(plain.data() + at - 32768, 32768));
    ASSERT_LE(at + result.Size, plain.size());
    EXPECT_GT(result.Marked, 0u);
    Bytes out(result.Size);
    result.CopyOut(0, out.size(), out.data());
    EXPECT_TRUE(std::memcmp(out.data(), plain.data() + at, out.size()) == 0);
    // Also in pieces that start and end anywhere.
    for (std::size_t from = 0; from < out.size(); from += 70001) {
      Bytes piece(std::min<std::size_t>(333, out.size() - from));
      result.CopyOut(from, piece.size(), piece.data());
      EXPECT_TRUE(std::memcmp(piece.data(), plain.data() + at + from, piece.size()) == 0);
    }
    ++checked;
  }
  EXPECT_GE(checked, 5);
}

TEST(InflateParallel, TakesTheHelpersStretchesForEveryKindOfStream) {
  const Bytes text = Mixed(8'000'000, 1, 500);
  const Bytes noisy = Mixed(5'000'000, 2, 900);
  struct Case {
    const char* name;
    const Bytes& data;
    int level, strategy;
    std::vector<Switch> plan;
    bool helps;  // whether the helper can find dynamic blocks to start from
  };
  const Case cases[] = {
      {"level 1", text, 1, Z_DEFAULT_STRATEGY, {}, true},
      {"level 6", text, 6, Z_DEFAULT_STRATEGY, {}, true},
      {"level 9, noisy", noisy, 9, Z_DEFAULT_STRATEGY, {}, true},
      {"Huffman only", noisy, 6, Z_HUFFMAN_ONLY, {}, true},
      {"runs only", text, 6, Z_RLE, {}, true},
      {"fixed codes", text, 6, Z_FIXED, {}, false},
      {"stored and fixed stretches between dynamic ones",
       text,
       6,
       Z_DEFAULT_STRATEGY,
       {{1'500'000, 0, Z_DEFAULT_STRATEGY}, {2'500'000, 6, Z_FIXED}, {4'000'000, 6, Z_DEFAULT_STRATEGY}},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes packed = Deflate(c.data, c.level, c.strategy, c.plan);
    ASSERT_GE(packed.size(), 2u * ParallelInflate::kStretch);
    int taken = 0;
    const Bytes out = InflateParallel(packed, c.data.size(), &taken);
    EXPECT_TRUE(out == c.data);
    if (c.helps) {
      EXPECT_GT(taken, 0);
    } else {
      EXPECT_EQ(taken, 0);
    }
    ExpectSameWithTwoThreads(packed, static_cast<std::int64_t>(c.data.size()));
  }
}

// The whole stream through ParallelInflate in odd portions: the bytes, and irStreamEnd or the
// negative result that stopped it.
std::pair<Bytes, int> ReadAll(const Bytes& packed, const ParallelInflate::Options& options, int* taken) {
  MemoryDecoderContext ctx(packed);
  ParallelInflate stream(ctx, static_cast<std::int64_t>(packed.size()), options);
  Bytes out;
  std::uint8_t buffer[5003];
  for (;;) {
    const std::int32_t n = stream.Read(buffer, sizeof buffer);
    out.insert(out.end(), buffer, buffer + (n >= 0 ? n : static_cast<std::int32_t>(sizeof buffer - stream.AvailOut())));
    if (n < 0 || stream.Ended()) {
      *taken = stream.TakenStretches();
      return {out, n < 0 ? n : irStreamEnd};
    }
  }
}

std::pair<Bytes, int> ReadAllPlain(const Bytes& packed) {
  InflateStream s;
  InflateInit(s, -15);
  s.NextIn = packed.data();
  s.AvailIn = static_cast<std::uint32_t>(packed.size());
  Bytes out;
  std::uint8_t buffer[5003];
  for (;;) {
    s.NextOut = buffer;
    s.AvailOut = sizeof buffer;
    const int r = Inflate(s);
    out.insert(out.end(), buffer, buffer + (sizeof buffer - s.AvailOut));
    if (r != irOk) return {out, r};
  }
}

TEST(InflateParallel, ShortStretchesAgreeWithThePlainInflate) {
  // Small dynamic blocks (numbered lines, memLevel 1) and stretches of a few kilobytes:
  // hundreds of turns, with damage in many of them.
  const Bytes text = NumberedLines(400'000);
  const Bytes packed = Deflate(text, 6, Z_DEFAULT_STRATEGY, {}, 1);
  std::mt19937 rng(9);
  for (int round = 0; round < 12; ++round) {
    Bytes input = packed;
    if (round > 0) input[rng() % input.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
    if (round > 8) input.resize(rng() % input.size());
    const auto plain = ReadAllPlain(input);
    if (round == 0) {
      ASSERT_EQ(plain.first, text);
    }
    for (std::int64_t stretch : {1000, 4096, 16384}) {
      for (bool patient : {true, false}) {
        SCOPED_TRACE("round " + std::to_string(round) + ", stretch " + std::to_string(stretch) +
                     (patient ? ", patient" : ""));
        int taken = 0;
        const auto two = ReadAll(input, {.Stretch = stretch, .Patient = patient}, &taken);
        EXPECT_EQ(two.second, plain.second);
        EXPECT_EQ(two.first.size(), plain.first.size());
        EXPECT_TRUE(two.first == plain.first);
        if (round == 0 && patient) {
          EXPECT_GT(taken, static_cast<int>(packed.size() / static_cast<std::size_t>(stretch) / 4));
        }
      }
    }
  }
}

// A declared size that ends inside the helper's output: the bytes are the same either way,
// and the input must be left where one thread leaves it (where a following header is looked
// for), so that output is not taken.
TEST(InflateParallel, DeclaredSizeInsideTheHelpersOutputLeavesTheInputAsOneThread) {
  const Bytes text = NumberedLines(600'000);
  const Bytes packed = Deflate(text, 6, Z_DEFAULT_STRATEGY, {}, 1);
  for (const std::int64_t declared : {std::int64_t{150'000}, std::int64_t{333'333}, std::int64_t{512'000}}) {
    SCOPED_TRACE("declared " + std::to_string(declared));
    const Outcome one = Decode(packed, declared, 1);
    MemoryDecoderContext ctx(packed);
    {
      ParallelInflate stream(ctx, static_cast<std::int64_t>(packed.size()),
                             {.Stretch = 4096, .Patient = true, .DeclaredSize = declared});
      // As the entry driver reads: the declared bytes in portions, then one more.
      Bytes out(static_cast<std::size_t>(declared) + 1);
      std::size_t got = 0;
      while (got < static_cast<std::size_t>(declared)) {
        const auto want = static_cast<std::uint32_t>(std::min<std::size_t>(32768, static_cast<std::size_t>(declared) - got));
        ASSERT_EQ(stream.Read(out.data() + got, want), static_cast<std::int32_t>(want));
        got += want;
      }
      ASSERT_EQ(stream.Read(out.data() + got, 1), 1);
      EXPECT_TRUE(std::equal(out.begin(), out.end(), text.begin()));
      EXPECT_GT(stream.TakenStretches(), 0);
    }
    EXPECT_EQ(ctx.inputPos, one.inputPos);
  }
}

TEST(InflateParallel, DamageAndTruncationShowAsOnOneThread) {
  const Bytes text = Mixed(9'000'000, 3, 500);
  const Bytes packed = Deflate(text, 6, Z_DEFAULT_STRATEGY);
  // Data that expand more than three times are inflated on one thread.
  ASSERT_LE(text.size(), 3 * packed.size());
  const auto size = static_cast<std::int64_t>(text.size());
  // Bit flips in each stretch, and across a stretch's first boundary.
  for (std::size_t at : {std::size_t{1000}, packed.size() / 5, packed.size() / 3 + 17, packed.size() / 2,
                         packed.size() * 3 / 4, packed.size() - 40}) {
    for (std::uint8_t mask : {std::uint8_t{0x01}, std::uint8_t{0x90}}) {
      SCOPED_TRACE("flip at " + std::to_string(at));
      Bytes bad = packed;
      bad[at] ^= mask;
      ExpectSameWithTwoThreads(bad, size);
    }
  }
  for (std::size_t cut : {packed.size() / 3, packed.size() * 2 / 3, packed.size() - 1}) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    ExpectSameWithTwoThreads(Bytes(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(cut)), size);
  }
  // Declared sizes that end inside a helper's stretch, or before the data do.
  for (std::int64_t declared : {size / 2, size - 1, size + 1}) {
    SCOPED_TRACE("declared " + std::to_string(declared));
    ExpectSameWithTwoThreads(packed, declared);
  }
  // A copy of a stretch planted further on: the helper may start in it, the stream never does.
  Bytes planted = packed;
  std::copy(packed.begin() + 100'000, packed.begin() + 400'000, planted.begin() + 1'200'000);
  ExpectSameWithTwoThreads(planted, size);
  // Cancel while the helper works.
  ExpectSameWithTwoThreads(packed, size, 40);
}

}  // namespace
}  // namespace nq::codecs
#endif
