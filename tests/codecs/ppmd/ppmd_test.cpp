// PPMd entries (method 98) as 7-Zip writes them: archives made here with 7zz across model
// orders and memory sizes, entries that fill the model's memory (restart and cut-off), the
// header's refusals, and damaged data. Skipped where 7zz is missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "codecs/decode_entry.h"
#include "codecs/ppmd/ppmd_limits.h"
#include "codecs/fixture_zip.h"
#include "codecs/memory_context.h"

namespace nq::codecs {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using namespace testing;

bool Have7zz() { return std::system("command -v 7zz >/dev/null 2>&1") == 0; }

void WriteFile(const fs::path& p, const Bytes& b) {
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

Bytes Head(const fs::path& p, std::size_t n) {
  Bytes b = ReadFileBytes(p.string());
  if (b.size() > n) b.resize(n);
  return b;
}

// Text with a small vocabulary and the odd run: it compresses well and reaches long contexts.
Bytes Text(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  static const char* const kWords[] = {"model ", "context ", "symbol ", "escape ", "order ",
                                       "the ",   "of ",      "memory ", "range ",  "count\n"};
  Bytes t;
  while (t.size() < size) {
    if (rng() % 40 == 0) t.insert(t.end(), 3 + rng() % 200, static_cast<std::uint8_t>(rng()));
    const char* w = kWords[rng() % 10];
    t.insert(t.end(), w, w + std::char_traits<char>::length(w));
  }
  t.resize(size);
  return t;
}

Bytes Noise(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes b(size);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  return b;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

using Files = std::vector<std::pair<std::string, Bytes>>;

// The entries of a zip made by 7zz from files, with the options given.
std::vector<ZipEntry> Make7zzArchive(const Files& files, const std::string& options, Bytes& zip) {
  const fs::path dir = fs::temp_directory_path() /
                       ("nq-ppmd-" + std::to_string(std::random_device{}()) + "-" +
                        std::to_string(std::random_device{}()));
  fs::create_directories(dir);
  std::string names;
  for (const auto& [name, bytes] : files) {
    WriteFile(dir / name, bytes);
    names += " " + name;
  }
  const std::string run = "cd '" + dir.string() + "' && 7zz a -tzip -bd " + options +
                          " a.zip" + names + " >/dev/null 2>&1";
  const int status = std::system(run.c_str());
  zip = ReadFileBytes((dir / "a.zip").string());
  fs::remove_all(dir);
  EXPECT_EQ(status, 0) << run;
  return WalkZip(zip);
}

struct Decoded {
  Bytes output;
  std::vector<int> errors;
  std::uint32_t crc = 0;
};

Decoded Decode(const Bytes& packed, std::uint64_t unpacked, std::uint16_t method = 98) {
  MemoryDecoderContext ctx(packed);
  DecodeHeader h;
  h.Method = method;
  h.PackedSize = static_cast<std::int64_t>(packed.size());
  h.UnpackedSize = static_cast<std::int64_t>(unpacked);
  ctx.StartRun(h.UnpackedSize, h.PackedSize);
  DecodeEntry(ctx, h);
  return {ctx.output, ctx.errors, ctx.FinalCrc()};
}

Bytes PackedData(const Bytes& zip, const ZipEntry& e) {
  return Bytes(zip.begin() + static_cast<std::ptrdiff_t>(e.dataOffset),
               zip.begin() + static_cast<std::ptrdiff_t>(e.dataOffset + e.packed));
}

// The model header of a PPMd entry: order, memory in MB, restoration method.
std::tuple<unsigned, unsigned, unsigned> ModelHeader(const Bytes& packed) {
  const unsigned v = packed[0] | packed[1] << 8;
  return {(v & 15) + 1, ((v >> 4) & 255) + 1, v >> 12};
}

// Decodes every entry and compares it with its file; returns the number of PPMd entries.
int ExpectExtractsExactly(const Files& files, const Bytes& zip, const std::vector<ZipEntry>& entries) {
  int ppmd = 0;
  for (const ZipEntry& e : entries) {
    SCOPED_TRACE(e.name);
    const auto it = std::find_if(files.begin(), files.end(),
                                 [&](const auto& f) { return f.first == e.name; });
    if (it == files.end()) {
      ADD_FAILURE() << "unexpected entry";
      continue;
    }
    const Decoded d = Decode(PackedData(zip, e), e.unpacked, e.method);
    EXPECT_TRUE(d.errors.empty());
    EXPECT_TRUE(d.output == it->second) << "output differs (" << d.output.size() << " bytes)";
    EXPECT_EQ(d.crc, e.crc);
    ppmd += e.method == 98;
  }
  return ppmd;
}

class PpmdOrdersAndMemory : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(PpmdOrdersAndMemory, ExtractsByteExact) {
  if (!Have7zz()) GTEST_SKIP() << "7zz is not installed";
  const auto [order, memoryMB] = GetParam();
  Bytes binary = Head("/usr/bin/7zz", 400000);
  if (binary.empty()) binary = Noise(1000, 3);
  const Files files = {{"text.txt", Text(300000, 1)}, {"binary.bin", binary},
                       {"noise.bin", Noise(50000, 2)}, {"empty.txt", {}}, {"one.txt", {'x'}}};
  Bytes zip;
  const auto entries = Make7zzArchive(
      files, "-mm=PPMd -mo=" + std::to_string(order) + " -mmem=" + std::to_string(memoryMB) + "m",
      zip);
  EXPECT_GE(ExpectExtractsExactly(files, zip, entries), 2);  // 7zz stores what does not shrink
  for (const ZipEntry& e : entries)
    if (e.method == 98 && e.name == "text.txt") {
      EXPECT_EQ(std::get<0>(ModelHeader(PackedData(zip, e))), static_cast<unsigned>(order));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, PpmdOrdersAndMemory,
                         ::testing::Combine(::testing::Values(2, 3, 4, 6, 8, 16),
                                            ::testing::Values(1, 16, 256)));

// Several MB through 1 MB of model memory: the model runs out of memory again and again, and
// is restarted (level 5) or cut down (level 9).
TEST(PpmdFullMemory, RestartAndCutOffExtractByteExact) {
  if (!Have7zz()) GTEST_SKIP() << "7zz is not installed";
  const Bytes mixed = Concat({Text(1500000, 4), Head("/usr/bin/7zz", 1500000), Noise(200000, 5),
                              Text(800000, 6)});
  const Files files = {{"mixed.bin", mixed}};
  for (const auto& [options, restore] : {std::pair{"-mm=PPMd -mx=5 -mo=16 -mmem=1m", 0u},
                                         std::pair{"-mm=PPMd -mx=9 -mo=16 -mmem=1m", 1u},
                                         std::pair{"-mm=PPMd -mx=9 -mo=3 -mmem=1m", 1u}}) {
    SCOPED_TRACE(options);
    Bytes zip;
    const auto entries = Make7zzArchive(files, options, zip);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(std::get<2>(ModelHeader(PackedData(zip, entries[0]))), restore);
    EXPECT_EQ(ExpectExtractsExactly(files, zip, entries), 1);
  }
}

TEST(PpmdHeader, RefusesWhatItCannotDecode) {
  const Bytes anyData(16, 0);
  struct Case {
    unsigned header;
    int code;
  };
  for (const Case c : {Case{0x0000, kMsgPpmdBadOrder},        // order 1
                       Case{0x2077, kMsgPpmdRestoreMethod},   // freeze
                       Case{0xF077, kMsgPpmdRestoreMethod}}) {
    SCOPED_TRACE(c.header);
    Bytes packed = {static_cast<std::uint8_t>(c.header), static_cast<std::uint8_t>(c.header >> 8)};
    packed.insert(packed.end(), anyData.begin(), anyData.end());
    const Decoded d = Decode(packed, 100);
    EXPECT_EQ(d.errors, std::vector<int>{c.code});
    EXPECT_TRUE(d.output.empty());
  }
  EXPECT_EQ(Decode({0x77}, 100).errors, std::vector<int>{kMsgBadBlock});           // cut header
  EXPECT_EQ(Decode({0x77, 0x00}, 100).errors, std::vector<int>{kMsgBadBlock});     // no symbols
  EXPECT_EQ(Decode({0x77, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}, 100).errors,             // bad coder
            std::vector<int>{kMsgBadBlock});
  EXPECT_TRUE(Decode({}, 0).errors.empty());  // an empty entry without data
}

// Cut and flipped data never pass as good: an entry either fails or comes out exact.
TEST(PpmdDamage, TruncationAndBitFlipsFailCleanly) {
  if (!Have7zz()) GTEST_SKIP() << "7zz is not installed";
  const Bytes original = Concat({Text(60000, 7), Head("/usr/bin/7zz", 40000)});
  const Files files = {{"data.bin", original}};
  for (const char* options : {"-mm=PPMd -mx=5 -mo=6 -mmem=1m", "-mm=PPMd -mx=9 -mo=16 -mmem=1m"}) {
    SCOPED_TRACE(options);
    Bytes zip;
    const auto entries = Make7zzArchive(files, options, zip);
    ASSERT_EQ(entries.size(), 1u);
    const Bytes packed = PackedData(zip, entries[0]);
    const std::uint32_t crc = entries[0].crc;
    auto expectFailsOrExact = [&](const Bytes& damaged) {
      const Decoded d = Decode(damaged, original.size());
      EXPECT_LE(d.output.size(), original.size());
      if (d.errors.empty() && d.crc == crc) {
        EXPECT_TRUE(d.output == original);
      }
      if (d.errors.empty()) {
        EXPECT_EQ(d.output.size(), original.size());
      }
    };
    for (std::size_t keep : {std::size_t{3}, std::size_t{6}, packed.size() / 3, packed.size() / 2,
                             packed.size() - 8}) {
      SCOPED_TRACE(keep);
      const Bytes cut(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(keep));
      expectFailsOrExact(cut);
      // Only the last bytes (the end marker and the coder's flush) may be missing unnoticed.
      if (keep <= packed.size() / 2) {
        EXPECT_FALSE(Decode(cut, original.size()).errors.empty());
      }
    }
    std::mt19937 rng(11);
    for (int i = 0; i < 150; ++i) {
      Bytes damaged = packed;
      damaged[2 + rng() % (damaged.size() - 2)] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
      expectFailsOrExact(damaged);
    }
  }
}

}  // namespace
}  // namespace nq::codecs
