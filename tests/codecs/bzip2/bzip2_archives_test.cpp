// bzip2 entries as other programs write them: archives made here by Info-ZIP zip (-Z bzip2)
// and 7-Zip (-mm=BZip2, 100k and 900k blocks) decode to the files they were made from. Skipped where
// a program is missing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "codecs/checksum/crc32.h"
#include "codecs/decode_entry.h"
#include "codecs/fixture_zip.h"
#include "codecs/memory_context.h"

namespace nq::codecs {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using namespace testing;

// Runs the shell's `command -v`, which exits 0 only when the program can be found, and throws its
// output away so the test log stays quiet.
bool Have(const char* program) {
  return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

void WriteFile(const fs::path& p, const Bytes& b) {
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Files worth compressing: empty, one byte, text with runs, and more than one 900k block.
std::vector<std::pair<std::string, Bytes>> Files() {
  // A fixed seed gives every writer and every run the same inputs, so a failure reproduces.
  std::mt19937 rng(99);
  Bytes text;
  // Grows to at least 1900000 bytes, more than twice 900000, so the largest block size still needs
  // several blocks; the last step can overshoot by up to 303 bytes.
  while (text.size() < 1900000) {
    if (rng() % 50 == 0) {
      // About one step in 50 adds a run of 4 to 303 copies of one random byte.
      text.insert(text.end(), 4 + rng() % 300, static_cast<std::uint8_t>(rng()));
    } else {
      // Otherwise it adds a six-letter word over 'a' to 'h' and a space, which compresses well.
      for (int k = 0; k < 6; ++k) text.push_back(static_cast<std::uint8_t>('a' + rng() % 8));
      text.push_back(' ');
    }
  }
  // 70000 random bytes that hardly compress.
  Bytes noise(70000);
  for (auto& b : noise) b = static_cast<std::uint8_t>(rng());
  const Bytes small(text.begin(), text.begin() + 3000);
  return {{"empty.bin", {}}, {"one.bin", {'x'}}, {"small.txt", small}, {"text.txt", text},
          {"noise.bin", noise}};
}

class Bzip2Archives : public ::testing::TestWithParam<std::string> {};

TEST_P(Bzip2Archives, ExtractByteExact) {
  const std::string command = GetParam();
  // The program is the text before the first space; with no space, npos keeps the whole command.
  const std::string program = command.substr(0, command.find(' '));
  if (!Have(program.c_str())) GTEST_SKIP() << program << " is not installed";

  // The gtest seed plus a random_device value keeps parallel runs and the three parameters out of
  // each other's directories.
  const fs::path dir = fs::temp_directory_path() /
                       ("nq-bzip2-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                        "-" + std::to_string(std::random_device{}()));
  fs::create_directories(dir);
  const auto files = Files();
  std::string names;
  for (const auto& [name, bytes] : files) {
    WriteFile(dir / name, bytes);
    // The names hold no spaces or quotes, so they go on the command line unquoted.
    names += " " + name;
  }
  // For example: cd '<dir>' && zip -q -Z bzip2 a.zip empty.bin one.bin small.txt text.txt
  // noise.bin.
  const std::string run = "cd '" + dir.string() + "' && " + command + " a.zip" + names +
                          " >/dev/null 2>&1";
  ASSERT_EQ(std::system(run.c_str()), 0) << run;
  const Bytes zip = ReadFileBytes((dir / "a.zip").string());
  fs::remove_all(dir);

  int bzip2Entries = 0;
  for (const ZipEntry& e : WalkZip(zip)) {
    SCOPED_TRACE(e.name);
    const auto it = std::find_if(files.begin(), files.end(),
                                 [&](const auto& f) { return f.first == e.name; });
    ASSERT_NE(it, files.end());
    // Checked before the slice below so that its iterators stay inside the archive buffer.
    ASSERT_LE(e.dataOffset + e.packed, zip.size());
    MemoryDecoderContext ctx(Bytes(zip.begin() + static_cast<std::ptrdiff_t>(e.dataOffset),
                                   zip.begin() + static_cast<std::ptrdiff_t>(e.dataOffset + e.packed)));
    DecodeHeader h;
    // The decoder gets whatever method the archive records, so entries not in bzip2 are decoded
    // and compared too.
    h.Method = e.method;
    h.PackedSize = static_cast<std::int64_t>(e.packed);
    h.UnpackedSize = static_cast<std::int64_t>(e.unpacked);
    ctx.StartRun(h.UnpackedSize, h.PackedSize);
    DecodeEntry(ctx, h);
    EXPECT_TRUE(ctx.errors.empty());
    EXPECT_EQ(ctx.output, it->second);
    // The CRC that the writer stored in the archive checks the decoder's CRC on its own, apart
    // from the byte compare.
    EXPECT_EQ(ctx.FinalCrc(), e.crc);
    bzip2Entries += e.method == 12;
  }
  // At least two entries must be method 12, so the command really wrote bzip2.
  EXPECT_GE(bzip2Entries, 2);
}

INSTANTIATE_TEST_SUITE_P(Writers, Bzip2Archives,
                         ::testing::Values("zip -q -Z bzip2", "7zz a -bd -mm=BZip2 -mx=1",
                                           "7zz a -bd -mm=BZip2 -mx=5"));

}  // namespace
}  // namespace nq::codecs
