// Method 95 (xz): streams made by liblzma with each check kind, the x86 filter, several blocks
// and concatenated streams decode to the same bytes; refused filters, failed checks, cut and
// flipped streams end with an error. Also the checks' own test vectors.
#include <gtest/gtest.h>

#include <cstring>

#include "codecs/lzma/bcj_x86.h"
#include "codecs/checksum/crc64.h"
#include "codecs/lzma/lzma_io.h"
#include "codecs/crypto/sha256.h"
#include "codecs/lzma/lzma_test_support.h"

namespace nq::codecs::testing {
namespace {

constexpr std::uint32_t kXz = 95;

TEST(XzChecks, PublishedCheckValues) {
  // Empty input must give 0: with no bytes, the all-ones start and the final inversion of xz's
  // CRC-64 cancel.
  EXPECT_EQ(Crc64Of("123456789", 9), 0x995DC9BBDF1939FAull);
  EXPECT_EQ(Crc64Of("", 0), 0u);
  // Turns the 32-byte digest into lowercase hex, two characters per byte, to compare with the
  // expected strings.
  const auto hex = [](const Sha256::Digest& d) {
    std::string s;
    char buf[3];
    for (auto b : d) {
      std::snprintf(buf, sizeof buf, "%02x", b);
      s += buf;
    }
    return s;
  };
  Sha256 abc;
  abc.Update("abc", 3);
  EXPECT_EQ(hex(abc.Finish()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // 56 bytes (padding spills into a second block), fed in uneven pieces.
  const char* two = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  Sha256 split;
  // Feeding 5 then 51 bytes makes Update keep a partial block between calls before Finish pads it.
  split.Update(two, 5);
  split.Update(two + 5, 51);
  EXPECT_EQ(hex(split.Finish()), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  // A million 'a's, in blocks of 1000.
  Sha256 million;
  const std::string a(1000, 'a');
  // 1000 is not a multiple of 64, so almost every call both completes a buffered block and leaves
  // a remainder for the next.
  for (int i = 0; i < 1000; ++i) million.Update(a.data(), a.size());
  EXPECT_EQ(hex(million.Finish()), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// The carry-less-multiplication fold must agree with the portable table routine for any start
// offset, length and running state.
TEST(XzChecks, Crc64FoldingMatchesTheTable) {
  if (!Crc64ClmulAvailable()) GTEST_SKIP() << "no carry-less multiplication";
  const auto data = SampleData("random", 5000);
  // Starts 0 to 16 move the input across every alignment modulo 16.
  for (std::size_t start = 0; start < 17; ++start) {
    // Lengths step by 1 + length / 16: every length up to 16, then growing gaps such as 16, 18, 20
    // and later 32, 35.
    for (std::size_t length = 0; length < 300; length += 1 + length / 16) {
      // A different nonzero state per length checks that the fold continues from a given CRC, not
      // only from the initial value.
      const std::uint64_t state = 0x0123456789ABCDEFull * (length + 1);
      ASSERT_EQ(Crc64FoldClmul(data.data() + start, length, state),
                Crc64UpdatePortable(data.data() + start, length, state))
          << start << " " << length;
    }
  }
  EXPECT_EQ(Crc64FoldClmul(data.data(), data.size(), kCrc64Init),
            Crc64UpdatePortable(data.data(), data.size(), kCrc64Init));
}

#ifdef NQ_HAVE_LIBLZMA

struct XzCase {
  const char* kind;
  std::size_t size;
  lzma_check check;
  bool x86;
  std::uint64_t blockSize;
  std::uint32_t readChunk;
};

TEST(XzEntry, DecodesWhatLiblzmaEncodes) {
  const XzCase cases[] = {
      {"text", 0, LZMA_CHECK_CRC64, false, 0, 0xFFFFFFFF},
      {"text", 1, LZMA_CHECK_NONE, false, 0, 0xFFFFFFFF},
      {"text", 200000, LZMA_CHECK_CRC32, false, 0, 0xFFFFFFFF},
      {"text", 200000, LZMA_CHECK_CRC64, false, 0, 0xFFFFFFFF},
      {"text", 200000, LZMA_CHECK_SHA256, false, 0, 0xFFFFFFFF},
      {"random", 300000, LZMA_CHECK_CRC64, false, 0, 0xFFFFFFFF},  // stored chunks
      {"binary", 600000, LZMA_CHECK_CRC64, true, 0, 0xFFFFFFFF},
      {"binary", 600000, LZMA_CHECK_CRC32, true, 100000, 0xFFFFFFFF},  // blocks with sizes
      {"runs", 3000000, LZMA_CHECK_CRC64, false, 1000000, 0xFFFFFFFF},  // chunks of 2 MB
      {"binary", 200000, LZMA_CHECK_SHA256, true, 50000, 13},
  };
  // Each case encodes its sample with MakeXz and decodes it with flags 0; the last case's
  // readChunk of 13 splits the input into 13-byte reads.
  for (const XzCase& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " size " + std::to_string(c.size) + " check " +
                 std::to_string(c.check) + (c.x86 ? " x86" : "") + " block " +
                 std::to_string(c.blockSize));
    const auto data = SampleData(c.kind, c.size);
    const auto packed = MakeXz(data, c.check, c.x86, c.blockSize);
    ASSERT_FALSE(packed.empty());
    const auto out = DecodeOne(packed, kXz, static_cast<std::int64_t>(data.size()), 0, c.readChunk);
    EXPECT_TRUE(out.errors.empty());
    EXPECT_TRUE(out.output == data);
    EXPECT_EQ(out.bytesRemaining, 0);
  }
}

// Two streams with different check kinds, joined by 8 zero bytes, must decode as one entry whose
// output is both inputs in order.
TEST(XzEntry, ConcatenatedStreamsWithPadding) {
  const auto a = SampleData("text", 30000, 1);
  const auto b = SampleData("binary", 40000, 2);
  auto packed = MakeXz(a, LZMA_CHECK_CRC32);
  // xz accepts zero padding between streams when its length is a multiple of four; 8 is.
  packed.insert(packed.end(), 8, 0);
  const auto second = MakeXz(b, LZMA_CHECK_SHA256, true);
  packed.insert(packed.end(), second.begin(), second.end());
  auto both = a;
  both.insert(both.end(), b.begin(), b.end());
  const auto out = DecodeOne(packed, kXz, static_cast<std::int64_t>(both.size()));
  EXPECT_TRUE(out.errors.empty());
  EXPECT_TRUE(out.output == both);

  // Three zeros after the second stream form padding whose length is not a multiple of four, which
  // must give an error.
  packed.insert(packed.end(), 3, 0);  // padding that is not a multiple of four
  EXPECT_FALSE(DecodeOne(packed, kXz, static_cast<std::int64_t>(both.size())).errors.empty());
}

TEST(XzEntry, RefusesOtherFiltersAndWrongSizes) {
  const auto data = SampleData("binary", 20000);
  const auto size = static_cast<std::int64_t>(data.size());
  lzma_options_lzma opt;
  lzma_lzma_preset(&opt, 6);
  // A byte-wise delta filter with distance 4 in front of LZMA2; the decoder must refuse the stream
  // with one error code and no output.
  lzma_options_delta delta{};
  delta.type = LZMA_DELTA_TYPE_BYTE;
  delta.dist = 4;
  lzma_filter filters[3] = {{LZMA_FILTER_DELTA, &delta}, {LZMA_FILTER_LZMA2, &opt},
                            {LZMA_VLI_UNKNOWN, nullptr}};
  std::vector<std::uint8_t> packed(data.size() * 2 + 1024);
  std::size_t pos = 0;
  ASSERT_EQ(lzma_stream_buffer_encode(filters, LZMA_CHECK_CRC64, nullptr, data.data(), data.size(),
                                      packed.data(), &pos, packed.size()),
            LZMA_OK);
  packed.resize(pos);
  auto out = DecodeOne(packed, kXz, size);
  EXPECT_EQ(out.errors, std::vector<int>{kMsgXzUnsupportedFilter});
  EXPECT_TRUE(out.output.empty());

  const auto good = MakeXz(data, LZMA_CHECK_CRC64);
  // A declared size one short of the data: an error, and less than the full data written.
  out = DecodeOne(good, kXz, size - 1);  // more data than the entry declares
  EXPECT_FALSE(out.errors.empty());
  EXPECT_LT(out.output.size(), data.size());
  // One byte more than the stream holds: an error too, yet bytesRemaining still ends at 0.
  out = DecodeOne(good, kXz, size + 1);  // less
  EXPECT_FALSE(out.errors.empty());
  EXPECT_EQ(out.bytesRemaining, 0);
}

TEST(XzEntry, FailedCheckIsReported) {
  const auto data = SampleData("text", 5000);
  for (const lzma_check check : {LZMA_CHECK_CRC32, LZMA_CHECK_CRC64, LZMA_CHECK_SHA256}) {
    auto packed = MakeXz(data, check);
    // The check field ends 12 (footer) + index bytes before the end; find it by its size:
    // one block, so the index is 8 bytes for these sizes (indicator, count, two sizes, padding,
    // CRC-32): the check sits just before.
    const std::size_t checkEnd = packed.size() - 12 - 12;
    packed[checkEnd - 1] ^= 0x40;
    const auto out = DecodeOne(packed, kXz, static_cast<std::int64_t>(data.size()));
    EXPECT_EQ(out.errors, std::vector<int>{kMsgXzCheckFailed}) << check;
  }
}

TEST(XzEntry, CutAndFlippedStreamsFail) {
  const auto data = SampleData("binary", 50000);
  const auto size = static_cast<std::int64_t>(data.size());
  const auto packed = MakeXz(data, LZMA_CHECK_CRC64, true, 20000);
  // Each tested prefix, byte by byte for short cuts and more sparsely for long ones, must end in
  // an error.
  for (std::size_t cut = 0; cut < packed.size(); cut += 1 + cut / 8) {
    const std::vector<std::uint8_t> part(packed.begin(), packed.begin() + cut);
    const auto out = DecodeOne(part, kXz, size);
    ASSERT_FALSE(out.errors.empty()) << "cut at " << cut;
  }
  std::mt19937 rng(11);
  for (int i = 0; i < 400; ++i) {
    auto bad = packed;
    const std::size_t at = rng() % bad.size();
    bad[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
    const auto out = DecodeOne(bad, kXz, size);
    // Every single-bit flip must be reported, and the output must never exceed the entry's size.
    ASSERT_FALSE(out.errors.empty()) << "flip at " << at;
    ASSERT_LE(out.output.size(), data.size());
  }
}

// liblzma's x86 encoder output, taken from between its filter and LZMA: a raw chain of x86
// and LZMA1 decoded with LZMA1 alone. Ours must undo it whatever the piece sizes.
std::vector<std::uint8_t> LiblzmaX86Encoded(const std::vector<std::uint8_t>& data) {
  lzma_options_lzma opt;
  lzma_lzma_preset(&opt, 1);
  lzma_filter chain[3] = {{LZMA_FILTER_X86, nullptr}, {LZMA_FILTER_LZMA1, &opt},
                          {LZMA_VLI_UNKNOWN, nullptr}};
  std::vector<std::uint8_t> packed(data.size() * 2 + 1024);
  std::size_t pos = 0;
  if (lzma_raw_buffer_encode(chain, nullptr, data.data(), data.size(), packed.data(), &pos,
                             packed.size()) != LZMA_OK) {
    return {};
  }
  // Decoding the LZMA1 layer alone undoes only the compression, leaving liblzma's x86-converted
  // bytes.
  lzma_filter lzmaOnly[2] = {{LZMA_FILTER_LZMA1, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
  // The x86 filter keeps the length, so the buffer is exactly the input size and a shorter result
  // counts as failure.
  std::vector<std::uint8_t> out(data.size());
  std::size_t inPos = 0, outPos = 0;
  const lzma_ret ret = lzma_raw_buffer_decode(lzmaOnly, nullptr, packed.data(), &inPos, pos,
                                              out.data(), &outPos, out.size());
  return (ret == LZMA_OK || ret == LZMA_STREAM_END) && outPos == data.size()
             ? out
             : std::vector<std::uint8_t>{};
}

TEST(BcjX86, UndoesLiblzmaInPiecesOfAnySize) {
  auto data = SampleData("binary", 40000);
  std::mt19937 rng(3);
  // E8 or E9 bytes (call and jump opcodes) are planted; half the time the fourth byte after one
  // becomes 0x00 or 0xFF, the top byte of a short displacement.
  for (int i = 0; i < 3000; ++i) {  // dense opcodes with near targets, in runs and alone
    const std::size_t at = rng() % (data.size() - 5);
    data[at] = (rng() & 1) ? 0xE8 : 0xE9;
    if (rng() & 1) data[at + 4] = (rng() & 1) ? 0x00 : 0xFF;
  }
  const auto encoded = LiblzmaX86Encoded(data);
  ASSERT_EQ(encoded.size(), data.size());
  ASSERT_NE(encoded, data);
  // Pieces shorter than five bytes split instructions across calls; 40000 passes everything at
  // once.
  for (const std::size_t piece : {1, 2, 3, 4, 5, 6, 7, 9, 4096, 40000}) {
    std::vector<std::uint8_t> buf, out;
    BcjX86Decoder dec;
    for (std::size_t at = 0; at < encoded.size();) {
      const std::size_t n = std::min(piece, encoded.size() - at);
      buf.insert(buf.end(), encoded.begin() + at, encoded.begin() + at + n);
      at += n;
      // Convert rewrites buf in place and returns how many leading bytes are final; those move to
      // out, and the rest, perhaps an instruction cut by the piece boundary, waits for more input.
      const std::size_t k = dec.Convert(buf.data(), buf.size());
      out.insert(out.end(), buf.begin(), buf.begin() + k);
      buf.erase(buf.begin(), buf.begin() + k);
    }
    // At the end the bytes Convert held back are passed on unchanged.
    out.insert(out.end(), buf.begin(), buf.end());
    ASSERT_TRUE(out == data) << "pieces of " << piece;
  }
}

#endif  // NQ_HAVE_LIBLZMA

}  // namespace
}  // namespace nq::codecs::testing
