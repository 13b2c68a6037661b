/*
 * Tests the public archive-reading API against zip archives built in memory: opening from a path,
 * from memory and from a caller's reader, exact name lookup, error kinds, passwords, streaming,
 * extraction rules and progress. The ScratchFolder fixture holds the files the tests write.
 * CountingReader measures how much of an archive a reader-backed Archive fetches. KindOfFailure
 * reduces a thrown Error to its kind so failures can be compared directly.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

#include "archive_fixture.h"
#include "nq/archive.h"

namespace nq::api::testing {
namespace {

// Four entries in order: readme.txt, folder a/, the 13-byte a/readme.txt and README.TXT, so names
// differ only by folder or case.
std::vector<std::uint8_t> Sample() {
  return ZipBuilder()
      .File("readme.txt", "top readme")
      .Folder("a/")
      .File("a/readme.txt", "nested readme")
      .File("README.TXT", "upper case")
      .Comment("the archive's comment")
      .Build();
}

// A caller's reader that counts what it hands out.
class CountingReader : public Reader {
 public:
  explicit CountingReader(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  std::uint64_t size() const override { return bytes_.size(); }
  // Returns a short count near the end and 0 past it, adding each served count to served.
  std::size_t read_at(std::uint64_t offset, std::span<std::byte> buffer) override {
    if (offset >= bytes_.size()) return 0;
    const std::size_t n = std::min<std::size_t>(buffer.size(), bytes_.size() - offset);
    std::memcpy(buffer.data(), bytes_.data() + offset, n);
    served += n;
    return n;
  }
  std::uint64_t served = 0;

 private:
  std::vector<std::uint8_t> bytes_;
};

// A call that does not throw records a test failure and returns failed, so the caller's comparison
// fails too.
ErrorKind KindOfFailure(const std::function<void()>& f) {
  try {
    f();
  } catch (const Error& e) {
    return e.kind();
  }
  ADD_FAILURE() << "no error";
  return ErrorKind::failed;
}

class ArchiveApi : public ScratchFolder {};

TEST_F(ArchiveApi, PathMemoryAndReaderSeeTheSameEntries) {
  const auto bytes = Sample();
  const std::string path = Write("s.zip", bytes);
  std::vector<Archive> opened;
  opened.push_back(Archive::open(path));
  opened.push_back(Archive::open(AsBytes(bytes)));
  opened.push_back(Archive::open(std::make_shared<CountingReader>(bytes)));
  // All three ways of opening must give the same entries, comment and content.
  for (Archive& zip : opened) {
    ASSERT_EQ(zip.size(), 4u);
    EXPECT_EQ(zip.entry(0).name, "readme.txt");
    EXPECT_EQ(zip.entry(1).name, "a/");
    EXPECT_TRUE(zip.entry(1).is_folder);
    // "nested readme" is 13 bytes, stored uncompressed and reported as "store".
    EXPECT_EQ(zip.entry(2).size, 13u);
    EXPECT_EQ(zip.entry(2).method, "store");
    EXPECT_EQ(zip.comment(), "the archive's comment");
    EXPECT_EQ(zip.read("a/readme.txt"), "nested readme");
  }
}

TEST_F(ArchiveApi, LookupIsExactAndCaseSensitiveUnlessAsked) {
  const auto bytes = Sample();
  Archive zip = Archive::open(AsBytes(bytes));
  // The component's masks would join these; the lookup keeps them apart.
  EXPECT_EQ(zip.read("readme.txt"), "top readme");
  EXPECT_EQ(zip.read("README.TXT"), "upper case");
  EXPECT_EQ(zip.find("a/readme.txt"), 2u);
  // A name differing only in case is not found unless the second argument asks for a
  // case-insensitive match; partial names and wildcards are not matched.
  EXPECT_FALSE(zip.find("Readme.txt"));
  EXPECT_TRUE(zip.find("Readme.txt", true));
  EXPECT_FALSE(zip.find("readme"));
  EXPECT_FALSE(zip.find("*.txt"));
  EXPECT_EQ(KindOfFailure([&] { zip.read("missing.txt"); }), ErrorKind::no_such_entry);
}

TEST_F(ArchiveApi, EachFailureHasItsOwnKind) {
  const std::string text = Write("t.txt", std::vector<std::uint8_t>(300, 'x'));
  // A readable file that is no archive is not_an_archive, while a missing file is open_failed.
  EXPECT_EQ(KindOfFailure([&] { Archive::open(text); }), ErrorKind::not_an_archive);
  EXPECT_EQ(KindOfFailure([&] { Archive::open((root_ / "none.zip").string()); }), ErrorKind::open_failed);
  const std::vector<std::uint8_t> junk(100, 'P');
  EXPECT_EQ(KindOfFailure([&] { Archive::open(AsBytes(junk)); }), ErrorKind::not_an_archive);

  ZipEntrySpec bad;
  bad.name = "bad.txt";
  bad.data = "content";
  // A stored CRC that does not match the data makes reading bad.txt fail as damaged.
  bad.crcOverride = 1234;
  ZipEntrySpec locked;
  locked.name = "locked.txt";
  locked.data = "secret content";
  locked.password = "right";
  const auto bytes = ZipBuilder().Add(bad).Add(locked).Build();
  Archive zip = Archive::open(AsBytes(bytes));
  try {
    zip.read("bad.txt");
    ADD_FAILURE() << "a CRC failure passed";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::damaged);
    // 25151 is the code whose message text the version test checks.
    EXPECT_EQ(e.code(), 25151);
    EXPECT_EQ(e.entry(), "bad.txt");
  }
  EXPECT_EQ(KindOfFailure([&] { zip.read("locked.txt"); }), ErrorKind::wrong_password);
  // Listed passwords are tried in turn, so a list without the right one still fails and adding it
  // succeeds.
  zip.set_passwords({"wrong"});
  EXPECT_EQ(KindOfFailure([&] { zip.read("locked.txt"); }), ErrorKind::wrong_password);
  zip.set_passwords({"wrong", "right"});
  EXPECT_EQ(zip.read("locked.txt"), "secret content");
  EXPECT_EQ(zip.entry(1).encryption, Encryption::zip_crypto);
}

TEST_F(ArchiveApi, PasswordCallbackIsAskedWithTheEntryName) {
  ZipEntrySpec locked;
  locked.name = "d/locked.txt";
  locked.data = "secret";
  locked.password = "pw";
  const auto bytes = ZipBuilder().Add(locked).Build();
  Archive zip = Archive::open(AsBytes(bytes));
  std::vector<std::string> asked;
  // The first reply is wrong and the second right, so the successful read shows the callback is
  // asked again after a wrong answer.
  zip.set_password_callback([&](std::string_view entry) -> std::optional<std::string> {
    asked.emplace_back(entry);
    if (asked.size() == 1) return "nope";
    return "pw";
  });
  EXPECT_EQ(zip.read("d/locked.txt"), "secret");
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked[0], "d/locked.txt");
  // Returning nullopt gives up, and the read fails as wrong_password.
  zip.set_password_callback([](std::string_view) -> std::optional<std::string> { return std::nullopt; });
  EXPECT_EQ(KindOfFailure([&] { zip.read("d/locked.txt"); }), ErrorKind::wrong_password);
}

TEST_F(ArchiveApi, DuplicateNamesAreReadByPosition) {
  const auto bytes = ZipBuilder().File("d.txt", "first").File("d.txt", "second").Build();
  Archive zip = Archive::open(AsBytes(bytes));
  // Lookup by name takes the first of two equal names; read_bytes by index reaches the second.
  EXPECT_EQ(zip.read("d.txt"), "first");
  const auto second = zip.read_bytes(1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(second.data()), second.size()), "second");
}

TEST_F(ArchiveApi, StreamAndSinkGiveTheWholeEntry) {
  std::string big;
  // About 3,000,000 bytes of comma-separated numbers, enough for read_to to deliver more than one
  // block.
  for (int i = 0; big.size() < 3'000'000; ++i) big += std::to_string(i) + ",";
  const auto bytes = ZipBuilder().File("big.csv", big).File("small", "s").Build();
  Archive zip = Archive::open(AsBytes(bytes));
  EntryStream stream = zip.open_entry("big.csv");
  EXPECT_EQ(stream.entry().size, big.size());
  std::string got;
  std::vector<std::byte> buffer(7777);
  while (std::size_t n = stream.read(buffer)) got.append(reinterpret_cast<const char*>(buffer.data()), n);
  EXPECT_EQ(got, big);
  EXPECT_EQ(stream.read(buffer), 0u);

  std::size_t blocks = 0, total = 0;
  zip.read_to("big.csv", [&](std::span<const std::byte> data) {
    ++blocks;
    total += data.size();
    return true;
  });
  EXPECT_EQ(total, big.size());
  EXPECT_GT(blocks, 1u);
  // A sink that returns false stops the read, which is reported as write_failed.
  EXPECT_EQ(KindOfFailure([&] { zip.read_to("big.csv", [](std::span<const std::byte>) { return false; }); }),
            ErrorKind::write_failed);
  // A stream left half read stops its decoding when it goes.
  {
    EntryStream partial = zip.open_entry("big.csv");
    partial.read(buffer);
  }
  // Reading another entry after a half-read stream has gone must still work.
  EXPECT_EQ(zip.read("small"), "s");
}

TEST_F(ArchiveApi, ReadingOneEntryFromAReaderDoesNotReadTheOthers) {
  const std::string big(2'000'000, 'b');
  // The 2,000,000-byte entry is far larger than the 500,000-byte limit checked below.
  auto reader = std::make_shared<CountingReader>(ZipBuilder().File("big", big).File("s.txt", "small").Build());
  Archive zip = Archive::open(reader);
  EXPECT_EQ(zip.read("s.txt"), "small");
  // Identification reads the archive's head and tail; the big entry's data stay unread.
  EXPECT_LT(reader->served, 500'000u);
}

TEST_F(ArchiveApi, ExtractsWithTheSafetyRules) {
  const auto bytes = ZipBuilder()
                         .File("docs/a.txt", "alpha")
                         .File("../escape.txt", "outside")
                         .File("b.txt", "beta")
                         .Build();
  Archive zip = Archive::open(AsBytes(bytes));
  const fs::path out = root_ / "out";
  try {
    // The escaping entry raises write_failed naming it, yet docs/a.txt and b.txt, the entry after
    // it, are still written and nothing lands outside out.
    zip.extract_all(out.string());
    ADD_FAILURE() << "the escaping name passed";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::write_failed);
    EXPECT_EQ(e.entry(), "../escape.txt");
  }
  EXPECT_EQ(Slurp(out / "docs" / "a.txt"), "alpha");
  EXPECT_EQ(Slurp(out / "b.txt"), "beta");
  EXPECT_FALSE(fs::exists(root_ / "escape.txt"));

  // One entry; an existing file stays when overwriting is off.
  const fs::path one = root_ / "one";
  zip.extract("b.txt", one.string());
  EXPECT_EQ(Slurp(one / "b.txt"), "beta");
  // Extracting one entry writes only its file, not the folders of other entries.
  EXPECT_FALSE(fs::exists(one / "docs"));
  std::ofstream(one / "b.txt") << "mine";
  ExtractOptions keep;
  keep.overwrite = false;
  // With overwrite off, the existing file keeps its content.
  zip.extract("b.txt", one.string(), keep);
  EXPECT_EQ(Slurp(one / "b.txt"), "mine");
}

TEST_F(ArchiveApi, ProgressReportsAndCancels) {
  const auto bytes = ZipBuilder().File("x", std::string(300'000, 'x')).Build();
  Archive zip = Archive::open(AsBytes(bytes));
  int calls = 0;
  int last = -1;
  zip.set_progress([&](std::string_view entry, int, int total) {
    EXPECT_EQ(entry, "x");
    ++calls;
    last = total;
    return true;
  });
  EXPECT_EQ(zip.read("x").size(), 300'000u);
  EXPECT_GT(calls, 0);
  // The third argument of the final progress call is 100.
  EXPECT_EQ(last, 100);
  zip.set_progress([](std::string_view, int, int) { return false; });
  // A progress callback that returns false cancels the read.
  EXPECT_EQ(KindOfFailure([&] { zip.read("x"); }), ErrorKind::cancelled);
}

TEST(ArchiveVersion, MacrosMatchTheLibrary) {
  EXPECT_STREQ(version(), NQ_VERSION_STRING);
  EXPECT_EQ(NQ_VERSION, NQ_MAKE_VERSION(NQ_VERSION_MAJOR, NQ_VERSION_MINOR, NQ_VERSION_PATCH));
  // The message text for the CRC failure code seen in EachFailureHasItsOwnKind.
  EXPECT_EQ(message_text(25151), "File fails CRC check");
}

}  // namespace
}  // namespace nq::api::testing
