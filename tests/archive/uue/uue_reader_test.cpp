// Encoded files in text made here with uuencode (both forms) and shar, compared with what
// uudecode and the shell archive itself produce; bad lines, cut texts and CRLF line ends.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "archive/kind_walk.h"
#include "archive/uue/uue_reader.h"

namespace nq::archive {
namespace {

using namespace testing;

Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }
std::string ToText(const Bytes& b) { return std::string(b.begin(), b.end()); }

Walk WalkText(const std::string& text) {
  auto reader = OpenUueReader(SourceOf(ToBytes(text)), {});
  return WalkReader(*reader);
}

// Sample files whose sizes end a line exactly, end a group early, or are empty.
void MakeFiles(const ScratchDir& dir) {
  WriteBytes(dir / "noise.bin", codecs::testing::Noise(4501, 21));
  WriteBytes(dir / "line.bin", codecs::testing::Noise(450, 22));
  WriteBytes(dir / "text.txt", codecs::testing::SampleText(3000, 23));
  WriteBytes(dir / "empty", {});
  std::filesystem::permissions(dir.Path() / "noise.bin", std::filesystem::perms(0750));
}

const char* const kFiles[] = {"noise.bin", "line.bin", "text.txt", "empty"};

TEST(UueReader, BothFormsMatchUudecode) {
  if (!HaveTool("uuencode") || !HaveTool("uudecode")) GTEST_SKIP() << "sharutils is not installed";
  ScratchDir dir("uue_forms");
  MakeFiles(dir);
  for (const char* option : {"", "-m "}) {
    SCOPED_TRACE(option);
    // Several files in one text, with mail around them; uudecode takes one file per input,
    // so it decodes each piece by itself.
    std::string script = "{ echo 'From: someone'; echo; echo 'begin here: not a header';";
    std::filesystem::create_directories(dir.Path() / "peer");
    for (const char* f : kFiles) {
      const std::string piece = std::string("piece-") + f;
      ASSERT_TRUE(dir.Run(std::string("uuencode ") + option + f + " out-" + f + " > " + piece));
      ASSERT_TRUE(dir.Run("cd peer && uudecode ../" + piece));
      script += " cat " + piece + "; echo 'Some text.';";
    }
    script += " } > all.txt";
    ASSERT_TRUE(dir.Run(script));
    const Walk walk = WalkText(ToText(ReadFileBytes(dir / "all.txt")));
    EXPECT_TRUE(walk.AllOk()) << walk.end.Message;
    ASSERT_EQ(walk.entries.size(), 4u);
    for (const char* f : kFiles) {
      const WalkedEntry* e = walk.Find(std::string("out-") + f);
      ASSERT_NE(e, nullptr) << f;
      EXPECT_EQ(e->data, ReadFileBytes(dir / (std::string("peer/out-") + f))) << f;
      EXPECT_EQ(e->data, ReadFileBytes(dir / f)) << f;
      EXPECT_EQ(e->entry.Method, *option ? "base64" : "uuencode");
    }
    EXPECT_EQ(walk.Find("out-noise.bin")->entry.UnixMode & 0777, 0750u);

    // CRLF line ends and trailing spaces lost in transit read the same.
    std::string crlf;
    for (const char c : ToText(ReadFileBytes(dir / "all.txt"))) {
      if (c == '\n') crlf += "\r";
      crlf += c;
    }
    const Walk dos = WalkText(crlf);
    EXPECT_TRUE(dos.AllOk());
    EXPECT_EQ(FilesOf(dos), FilesOf(walk));
    std::filesystem::remove_all(dir.Path() / "peer");
  }
}

TEST(UueReader, ShellArchiveMembersMatchTheArchiveRun) {
  if (!HaveTool("shar") || !HaveTool("uudecode")) GTEST_SKIP() << "sharutils is not installed";
  ScratchDir dir("uue_shar");
  MakeFiles(dir);
  WriteBytes(dir / "Xlines.txt", ToBytes("X starts here\nSHAR_EOF\nplain\n"));
  ASSERT_TRUE(dir.Run("shar noise.bin text.txt Xlines.txt line.bin > s.shar"));
  const Walk walk = WalkText(ToText(ReadFileBytes(dir / "s.shar")));
  EXPECT_TRUE(walk.AllOk()) << walk.end.Message;
  std::filesystem::create_directories(dir.Path() / "peer");
  ASSERT_TRUE(dir.Run("cd peer && sh ../s.shar"));
  for (const char* f : {"noise.bin", "text.txt", "Xlines.txt", "line.bin"}) {
    const WalkedEntry* e = walk.Find(f);
    ASSERT_NE(e, nullptr) << f;
    EXPECT_EQ(e->data, ReadFileBytes(dir / (std::string("peer/") + f))) << f;
  }
}

TEST(UueReader, BadTextIsReported) {
  const std::string good = "begin 644 a\n#86)C\n`\nend\n";
  ASSERT_EQ(FilesOf(WalkText(good)).at("a"), ToBytes("abc"));
  struct Case {
    std::string text;
    KindFailure failure;  // of the first entry (None: the walk's end)
  };
  const Case cases[] = {
      {"begin 644 a\n#8~)C\n`\nend\n", KindFailure::Damaged},          // a character outside the set
      {"begin 644 a\n#86)C\n", KindFailure::Truncated},                // no end
      {"begin-base64 644 a\nYWJj*\n====\n", KindFailure::Damaged},    // not base64
      {"begin-base64 644 a\nYWJj\n", KindFailure::Truncated},           // no terminator
      {"begin-base64 644 a\nYW=j\n====\n", KindFailure::Damaged},     // data after padding
      {"just some text\nbegin nothing\n", KindFailure::None},          // nothing encoded at all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Walk walk = WalkText(c.text);
    if (c.failure == KindFailure::None) {
      EXPECT_TRUE(walk.entries.empty());
      EXPECT_EQ(walk.end.Failure, KindFailure::Damaged);
    } else {
      ASSERT_EQ(walk.entries.size(), 1u);
      EXPECT_EQ(walk.entries[0].result.Failure, c.failure);
    }
  }
  // The bad line is named, and a damaged member does not hide the next one.
  const Walk two = WalkText("begin 644 a\n#8~)C\n`\nend\nbegin 600 b\n#86)C\n`\nend\n");
  ASSERT_EQ(two.entries.size(), 2u);
  EXPECT_NE(two.entries[0].result.Message.find("line 2"), std::string::npos);
  EXPECT_EQ(two.entries[1].data, ToBytes("abc"));
  EXPECT_EQ(two.entries[1].entry.UnixMode & 0777, 0600u);
  // Set-user-id bits of the begin line are dropped.
  EXPECT_EQ(WalkText("begin 4755 a\n#86)C\n`\nend\n").entries[0].entry.UnixMode & 07777, 0755u);
}

TEST(UueReader, CutTextsNeverReadAsWhole) {
  if (!HaveTool("uuencode")) GTEST_SKIP() << "sharutils is not installed";
  ScratchDir dir("uue_cut");
  MakeFiles(dir);
  ASSERT_TRUE(dir.Run("{ uuencode noise.bin a; uuencode -m text.txt b; } > all.txt"));
  const std::string text = ToText(ReadFileBytes(dir / "all.txt"));
  for (std::size_t cut = 0; cut + 5 < text.size(); cut += 211) {
    const Walk walk = WalkText(text.substr(0, cut));
    EXPECT_FALSE(walk.AllOk() && walk.entries.size() == 2) << cut;
  }
}

}  // namespace
}  // namespace nq::archive
