// Every compressed stream kind, as its own program writes it: alone, concatenated, with a tar
// inside, damaged and cut short; each checked against what the program itself decodes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "archive/identify.h"
#include "archive/streams/stream_reader.h"
#include "archive/tar/tar_reader.h"
#include "../temp_folder.h"

namespace nq::archive::testing {
namespace {

namespace fs = std::filesystem;

bool Have(const std::string& tool) { return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0; }
int Shell(const std::string& command) { return std::system(command.c_str()); }

std::string FileText(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}
std::unique_ptr<ByteSource> SourceOf(const std::string& bytes) {
  return std::make_unique<MemoryByteSource>(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

class StringSink : public EntrySink {
 public:
  bool Write(const std::uint8_t* data, std::size_t size) override {
    text.append(reinterpret_cast<const char*>(data), size);
    return true;
  }
  std::string text;
};

// The one entry of a compressed file: its bytes and how reading them ended.
std::pair<std::string, KindResult> Decode(const std::string& bytes) {
  auto reader = OpenStreamReader(SourceOf(bytes), {});
  KindEntry entry;
  if (!reader->NextEntry(entry)) return {"", {KindFailure::Damaged, "no entry"}};
  StringSink sink;
  const KindResult r = reader->ReadData(sink, "");
  return {sink.text, r};
}

struct Tool {
  const char* program;  // writes to standard output with -c
  const char* extension;
};

class StreamKinds : public ::testing::TestWithParam<Tool> {
 protected:
  void SetUp() override {
    if (!Have(GetParam().program)) GTEST_SKIP() << GetParam().program << " is not installed";
  }
  std::string Compress(const fs::path& file) {
    const fs::path out = file.string() + GetParam().extension;
    EXPECT_EQ(Shell(std::string(GetParam().program) + " -c '" + file.string() + "' > '" + out.string() + "'"), 0);
    return FileText(out);
  }
  // Whether the program itself accepts the bytes.
  bool PeerAccepts(const TempFolder& tmp, const std::string& bytes) {
    const std::string path = tmp.PathOf(std::string("peer") + GetParam().extension);
    std::ofstream(path, std::ios::binary) << bytes;
    return Shell(std::string(GetParam().program) + " -dc '" + path + "' >/dev/null 2>&1") == 0;
  }
};

TEST_P(StreamKinds, DecodesAsTheProgramDoes) {
  TempFolder tmp;
  std::string data;
  for (int i = 0; i < 200000; ++i) data += std::to_string(i * 7919 % 10007) + (i % 13 ? " " : "\n");
  std::ofstream(tmp.PathOf("data.txt"), std::ios::binary) << data;
  std::ofstream(tmp.PathOf("small.txt"), std::ios::binary) << "second part\n";
  const std::string one = Compress(tmp.PathOf("data.txt"));
  const std::string two = Compress(tmp.PathOf("small.txt"));

  auto [got, result] = Decode(one);
  EXPECT_TRUE(result.Ok()) << result.Message;
  EXPECT_TRUE(got == data);

  // Streams back to back make one file, as the programs read them (compress has no such thing).
  if (std::string(GetParam().program) != "compress") {
    auto [both, r2] = Decode(one + two);
    EXPECT_TRUE(r2.Ok()) << r2.Message;
    EXPECT_TRUE(both == data + "second part\n");
  }

  // Damage in the middle and an end cut off: never a success where the program says no.
  std::string damaged = one;
  for (std::size_t at = damaged.size() / 3; at < damaged.size() / 3 + 16; ++at) damaged[at] = static_cast<char>(damaged[at] ^ 0x55);
  const std::string cut = one.substr(0, one.size() * 2 / 3);
  for (const auto& [what, bytes] : {std::pair{"damaged", damaged}, std::pair{"cut", cut}}) {
    auto [text, r] = Decode(bytes);
    if (!PeerAccepts(tmp, bytes)) {
      EXPECT_FALSE(r.Ok()) << what;
      EXPECT_FALSE(r.Message.empty()) << what;
    }
  }
}

TEST_P(StreamKinds, TarInsideIsReadAndTold) {
  if (!Have("tar")) GTEST_SKIP() << "tar is not installed";
  TempFolder tmp;
  const fs::path root = tmp.PathOf("");
  fs::create_directories(root / "tree/sub");
  std::ofstream(root / "tree/a.txt") << "alpha";
  std::ofstream(root / "tree/sub/big.bin", std::ios::binary) << std::string(3 << 20, 'q') + "tail";
  ASSERT_EQ(Shell("cd '" + root.string() + "' && tar -cf - tree | " + GetParam().program + " -c > t.tar" +
                  GetParam().extension),
            0);
  const std::string bytes = FileText(root / (std::string("t.tar") + GetParam().extension));
  MemoryByteSource identified(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  ArchiveIdentity identity;
  EXPECT_EQ(Identify(identified, "t.bin", identity, {}, {}), atTarGZip);

  auto reader = OpenCompressedTarReader(SourceOf(bytes), {});
  ASSERT_NE(reader, nullptr);
  KindEntry entry;
  std::map<std::string, std::string> files;
  while (reader->NextEntry(entry)) {
    if (entry.EntryType != KindEntry::Type::File) continue;
    // The small file is passed over unread: the stream beneath skips it.
    if (entry.Name == "tree/a.txt") continue;
    StringSink sink;
    EXPECT_TRUE(reader->ReadData(sink, "").Ok());
    files[entry.Name] = sink.text;
  }
  EXPECT_TRUE(reader->EndState().Ok()) << reader->EndState().Message;
  EXPECT_TRUE(files["tree/sub/big.bin"] == std::string(3 << 20, 'q') + "tail");

  // A reader dropped half way stops its decoder.
  auto early = OpenCompressedTarReader(SourceOf(bytes), {});
  ASSERT_TRUE(early->NextEntry(entry));
}

INSTANTIATE_TEST_SUITE_P(Programs, StreamKinds,
                         ::testing::Values(Tool{"gzip", ".gz"}, Tool{"compress", ".Z"}, Tool{"bzip2", ".bz2"},
                                           Tool{"xz", ".xz"}, Tool{"zstd", ".zst"}, Tool{"lzip", ".lz"}),
                         [](const auto& info) { return std::string(info.param.program); });

}  // namespace
}  // namespace nq::archive::testing
