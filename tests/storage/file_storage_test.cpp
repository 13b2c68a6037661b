/*
 * Tests TFileStorage: the container that WriteStoredData builds and ReadStoredData parses, the
 * framing around it, reading of damaged input, extraction to disk with its owner events,
 * auto-extraction on Loaded, and target-folder resolution. In the container, "SFP1" comes first,
 * then a 32-bit entry count, then for each entry a 32-bit name length, the name, a 32-bit packed
 * length and the PackData output. The StorageExtract fixture owns one storage per test and sends
 * its file access to a scratch folder. TStorageHost callbacks take the place of the system
 * folders, so the tests can predict every path.
 */
#include "storage/file_storage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "storage/packer.h"
#include "storage/stored_data_frame.h"
#include "storage_test_support.h"

#if !defined(_WIN32)
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#endif

namespace nq::storage {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::ScratchFolder;

Bytes Text(std::string_view s) {
  return Bytes(s.begin(), s.end());
}

Bytes Container(TFileStorage& storage) {
  Bytes out;
  storage.WriteStoredData(out);
  return out;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Little-endian, low byte first: U32(5) gives 05 00 00 00, the form of every 32-bit field in the
// container.
Bytes U32(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
          static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}

// The owner of a storage, as a form would be.
class Form : public TObject {};

// ---- Container layout -----------------------------------------------------------------------

TEST(StoredDataLayout, SixByteFileGivesTheDocumentedContainer) {
  TFileStorage storage;
  storage.AddFile("a.txt", Text("aaaaab"));
  // The packed length 12 covers the 4-byte unpacked size plus an 8-byte block, the same bytes that
  // PackerExamples.SixBytesInEscapeMode expects from PackData.
  const Bytes expected = Concat({Text("SFP1"),
                                 U32(1),
                                 U32(5),
                                 Text("a.txt"),
                                 U32(12),
                                 {0x06, 0, 0, 0, 0x06, 0, 0, 0, 0, 0x61, 0x04, 0x62}});
  EXPECT_EQ(Container(storage), expected);

  TFileStorage loaded;
  ASSERT_TRUE(loaded.ReadStoredData(expected));
  // A container read from the SFP1 layout reports IsPacked.
  EXPECT_TRUE(loaded.IsPacked());
  ASSERT_EQ(loaded.Count(), 1u);
  EXPECT_EQ(loaded.Files()[0]->Name, "a.txt");
  EXPECT_EQ(loaded.Files()[0]->Size, 6u);
  EXPECT_EQ(loaded.Files()[0]->Data, Text("aaaaab"));
}

TEST(StoredDataLayout, ZeroLengthFileHasPackedLengthFour) {
  TFileStorage storage;
  storage.AddFile("empty", {});
  const Bytes container = Container(storage);
  // With no data, the packed form is only its 4-byte unpacked size of zero, so the packed length
  // is 4 and no block follows.
  EXPECT_EQ(container, Concat({Text("SFP1"), U32(1), U32(5), Text("empty"), U32(4), U32(0)}));
  TFileStorage loaded;
  ASSERT_TRUE(loaded.ReadStoredData(container));
  EXPECT_EQ(loaded.Count(), 1u);
  EXPECT_TRUE(loaded.Files()[0]->Data.empty());
}

TEST(StoredDataLayout, ReadingAndWritingAgainGivesTheSameBytes) {
  std::mt19937 rng(5);
  TFileStorage storage;
  Bytes random(200000);
  // About one byte in seven is forced to zero, and the rest are random. This gives a zip-like mix
  // that still has to survive a write, read and write again byte for byte.
  for (auto& b : random) b = static_cast<std::uint8_t>(rng() % 7 == 0 ? 0 : rng());
  storage.AddFile("Setup files.zip", random);
  storage.AddFile("Description.txt", Text(std::string(1091, 'x')));
  const Bytes container = Container(storage);

  TFileStorage loaded;
  ASSERT_TRUE(loaded.ReadStoredData(container));
  EXPECT_EQ(loaded.Count(), 2u);
  // DataSize sums the unpacked sizes of all entries: 200000 + 1091.
  EXPECT_EQ(loaded.DataSize(), 200000u + 1091u);
  EXPECT_EQ(Container(loaded), container);
}

TEST(StoredDataLayout, LegacyLayoutIsReadButSfp1IsWritten) {
  // The legacy layout has no magic and stores each entry's bytes unpacked, after a plain 32-bit
  // size: "xyz" has size 3, and "b" has size 0 and no data.
  const Bytes legacy = Concat(
      {U32(2), U32(0xDEADBEEF), U32(1), Text("a"), U32(3), Text("xyz"), U32(1), Text("b"), U32(0)});
  TFileStorage storage;
  ASSERT_TRUE(storage.ReadStoredData(legacy));
  // IsPacked stays false after a legacy read, yet WriteStoredData still writes SFP1, so a read and
  // write converts the layout.
  EXPECT_FALSE(storage.IsPacked());
  ASSERT_EQ(storage.Count(), 2u);
  EXPECT_EQ(storage.Files()[0]->Data, Text("xyz"));
  EXPECT_EQ(storage.Files()[1]->Size, 0u);
  const Bytes written = Container(storage);
  EXPECT_EQ(Bytes(written.begin(), written.begin() + 4), Text("SFP1"));
}

TEST(StoredDataLayout, EmptyStorageHasNoProperty) {
  TFileStorage storage;
  EXPECT_FALSE(storage.HasStoredData());
  EXPECT_EQ(storage.Count(), 0u);
  EXPECT_EQ(storage.DataSize(), 0u);
  // An empty storage has no entry to find, so ExtractFile fails rather than writing an empty file.
  EXPECT_FALSE(storage.ExtractFile("Setup files.zip", "whatever"));
}

TEST(StoredDataFrame, FramesAndUnframes) {
  const Bytes container = Concat({Text("SFP1"), U32(0)});
  const Bytes framed = FrameStoredData(container);
  // The frame is a length-prefixed name, then a byte, then a 32-bit length of the container (8
  // here), then the container itself.
  EXPECT_EQ(framed, Concat({{10}, Text("StoredData"), {0x0A}, U32(8), container}));
  std::span<const std::uint8_t> inner;
  EXPECT_EQ(UnframeStoredData(framed, inner), FrameKind::Framed);
  EXPECT_EQ(Bytes(inner.begin(), inner.end()), container);
  // Data that does not start with the frame comes back as NotFramed. A frame that declares more
  // bytes than remain, as in the one-byte cut below, is Damaged.
  EXPECT_EQ(UnframeStoredData(container, inner), FrameKind::NotFramed);
  Bytes cut(framed.begin(), framed.end() - 1);
  EXPECT_EQ(UnframeStoredData(cut, inner), FrameKind::Damaged);
}

// ---- Damaged containers ---------------------------------------------------------------------

Bytes ThreeEntryContainer() {
  TFileStorage storage;
  Bytes big(70000);
  // The values cycle through 251 values, so neighbouring bytes differ except in the 400-byte
  // stretch of 7 that follows. At 70000 bytes, the entry needs more than one block.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i % 251);
  for (std::size_t i = 1000; i < 1400; ++i) big[i] = 7;
  storage.AddFile("one", Text("first file"));
  storage.AddFile("two", big);
  storage.AddFile("three", Text("aaaaaaaaaaaaaaab"));
  return Container(storage);
}

TEST(StoredDataDamage, KeepsTheEntriesReadWholeAndSaysWhy) {
  const Bytes good = ThreeEntryContainer();
  // Cut inside the third entry: the first two survive.
  const Bytes cut(good.begin(), good.end() - 3);
  TFileStorage storage;
  std::string error;
  // The cut lands inside the last entry, so the read fails and the error names that entry. The two
  // entries read before it stay loaded.
  EXPECT_FALSE(storage.ReadStoredData(cut, &error));
  EXPECT_NE(error.find("entry 3 of 3"), std::string::npos) << error;
  ASSERT_EQ(storage.Count(), 2u);
  EXPECT_EQ(storage.Files()[1]->Data.size(), 70000u);
  // What survived can be written back and read again.
  TFileStorage again;
  EXPECT_TRUE(again.ReadStoredData(Container(storage)));
  EXPECT_EQ(again.Count(), 2u);
}

TEST(StoredDataDamage, HugeDeclaredSizesAreRefusedBeforeAllocating) {
  // This block unpacks to one byte (see PackerUnpackToVector), so any size above 1 declared for it
  // cannot be met.
  const Bytes tinyBlock{3, 0, 0, 0, 0x41};
  struct Case {
    const char* what;
    Bytes container;
  } cases[] = {
      {"unpacked size beyond its blocks",
       Concat({Text("SFP1"), U32(1), U32(1), Text("x"), U32(9), U32(0xFFFFFFFF), tinyBlock})},
      {"packed length beyond the data",
       Concat({Text("SFP1"), U32(1), U32(1), Text("x"), U32(0xFFFFFFF0), U32(1), tinyBlock})},
      {"packed length below four", Concat({Text("SFP1"), U32(1), U32(1), Text("x"), U32(2)})},
      {"name beyond the data", Concat({Text("SFP1"), U32(1), U32(0xFFFFFFFF), Text("x")})},
      {"entry count beyond the data", Concat({Text("SFP1"), U32(0xFFFFFFFF)})},
      {"legacy size beyond the data", Concat({U32(1), U32(0), U32(1), Text("x"), U32(1000)})},
      {"output short of its size",
       Concat({Text("SFP1"), U32(1), U32(1), Text("x"), U32(9), U32(2), tinyBlock})},
      {"header cut", Text("SFP")},
  };
  for (const Case& c : cases) {
    TFileStorage storage;
    std::string error;
    EXPECT_FALSE(storage.ReadStoredData(c.container, &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
    // Every case must fail with a message and leave no entry behind. The oversized counts and
    // lengths are checked against the bytes present before anything is allocated or read.
    EXPECT_EQ(storage.Count(), 0u) << c.what;
  }
}

// A small container with an escape-mode, a list-mode and an empty entry.
Bytes SmallContainer() {
  TFileStorage storage;
  Bytes all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
  // 300 equal bytes are more than an 8-bit count can hold, so this run needs the 16-bit count. The
  // 7 bytes of 0x66 form a short run.
  all.insert(all.end(), 300, 0x55);
  all.insert(all.end(), 7, 0x66);
  storage.AddFile("text", Text("aaaaaaaaaab, a text with a run"));
  storage.AddFile("all", all);
  storage.AddFile("empty", {});
  return Container(storage);
}

void ExpectDamageHandled(const Bytes& good, std::size_t step) {
  // Every prefix shorter than the whole container must fail, including the empty one at cut 0.
  // Offsets below 400 are all tried, and beyond that only every step-th, to keep the run time
  // down.
  for (std::size_t cut = 0; cut < good.size(); cut += (cut < 400 ? 1 : step)) {
    TFileStorage storage;
    EXPECT_FALSE(storage.ReadStoredData(std::span(good).first(cut))) << cut;
  }
  for (std::size_t at = 0; at < good.size(); at += (at < 400 ? 1 : step)) {
    for (int delta : {1, 0x80, 0xFF}) {
      Bytes damaged = good;
      // Adding 1, 0x80 or 0xFF (that is, subtracting 1) changes the byte in three different ways.
      // The read may succeed or fail, but it must never yield more than the three entries written,
      // and each entry's Data must match its Size.
      damaged[at] = static_cast<std::uint8_t>(damaged[at] + delta);
      TFileStorage storage;
      storage.ReadStoredData(damaged);
      EXPECT_LE(storage.Count(), 3u);
      for (const auto& file : storage.Files()) EXPECT_EQ(file->Data.size(), file->Size);
    }
  }
}

TEST(StoredDataDamage, EveryTruncationAndSingleByteChangeIsHandled) {
  ExpectDamageHandled(SmallContainer(), 1);
  ExpectDamageHandled(ThreeEntryContainer(), 13);  // entries of more than one block
}

// ---- Extracting -----------------------------------------------------------------------------

struct EventLog {
  // Destination paths passed to OnExtract, in call order.
  std::vector<std::string> extract;
  // Destination paths passed to OnExtracted, in the same order as results.
  std::vector<std::string> extracted;
  std::vector<bool> results;
  // Senders from both events, in one list, so that every entry can be checked against the owning
  // form.
  std::vector<const TObject*> senders;
  std::vector<std::int32_t> sizes;
};

class StorageExtract : public ScratchFolder {
 protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    TStorageHost host = DefaultStorageHost();
    // Only the executable folder is sent to the scratch folder. An empty destination and
    // auto-extract targets therefore land inside it.
    host.ExecutableFolder = [this] { return folder_; };
    storage_ = std::make_unique<TFileStorage>(&form_, host);
    storage_->AddFile("Setup files.zip", Text("zip bytes"));
    storage_->AddFile("dup", Text("first"));
    // Two entries named "dup" with different contents and sizes show which one a lookup by name
    // picks.
    storage_->AddFile("dup", Text("second"));
    storage_->OnExtract = [this](TObject& sender, const std::string& name, std::int32_t size,
                                 bool& allow) {
      log_.extract.push_back(name);
      log_.senders.push_back(&sender);
      log_.sizes.push_back(size);
      // The handler can only turn allow off, never on, so whatever value the storage passes in
      // still applies unless veto_ is set.
      allow = allow && !veto_;
    };
    storage_->OnExtracted = [this](TObject& sender, const std::string& name, std::int32_t,
                                   bool ok) {
      log_.extracted.push_back(name);
      log_.results.push_back(ok);
      log_.senders.push_back(&sender);
    };
  }
  void TearDown() override {
    // The storage is destroyed before the scratch folder is removed, so that a RemoveOnTerminate
    // clean-up still finds its files.
    storage_.reset();
    ScratchFolder::TearDown();
  }

  Form form_;
  std::unique_ptr<TFileStorage> storage_;
  EventLog log_;
  bool veto_ = false;
};

TEST_F(StorageExtract, WritesTheFileAndTellsTheOwner) {
  const std::string dest = Path("Setup files.zip");
  EXPECT_TRUE(storage_->ExtractFile("Setup files.zip", dest));
  EXPECT_EQ(ReadFile(dest), Text("zip bytes"));
  // The events receive the destination path, not the entry name, and the size 9 is the length of
  // "zip bytes".
  EXPECT_EQ(log_.extract, std::vector<std::string>{dest});
  EXPECT_EQ(log_.extracted, std::vector<std::string>{dest});
  EXPECT_EQ(log_.results, std::vector<bool>{true});
  EXPECT_EQ(log_.sizes, std::vector<std::int32_t>{9});
  for (const TObject* sender : log_.senders) EXPECT_EQ(sender, &form_);
}

TEST_F(StorageExtract, ReplacesAnExistingLongerFile) {
  const std::string dest = Path("out.bin");
  const std::string longer(1000, 'z');
  ASSERT_TRUE(os::WriteWholeFile(dest, longer.data(), longer.size()));
  EXPECT_TRUE(storage_->ExtractFile("dup", dest));
  // The result is only the 5 bytes of "first", so the old 1000-byte file is cut to the new length,
  // not overwritten in place.
  EXPECT_EQ(ReadFile(dest), Text("first"));  // the first entry of that name, file truncated
}

TEST_F(StorageExtract, NamesMatchCaseSensitivelyAndMissingNamesFireNothing) {
  EXPECT_FALSE(storage_->ExtractFile("setup files.zip", Path("x")));
  // The lookup fails before any file is opened or any event is fired.
  EXPECT_FALSE(os::FileExists(Path("x")));
  EXPECT_TRUE(log_.extract.empty());
  EXPECT_TRUE(log_.extracted.empty());
}

TEST_F(StorageExtract, VetoReturnsTrueAndWritesNothing) {
  veto_ = true;
  // A veto counts as success: ExtractFile returns true, but nothing is written and OnExtracted is
  // not fired.
  EXPECT_TRUE(storage_->ExtractFile("dup", Path("vetoed")));
  EXPECT_FALSE(os::FileExists(Path("vetoed")));
  EXPECT_EQ(log_.extract.size(), 1u);
  EXPECT_TRUE(log_.extracted.empty());
}

TEST_F(StorageExtract, CreatesMissingFoldersOnlyWhenAsked) {
  const std::string deep = Path("a\\b\\c\\file.txt");
  storage_->AutoExtract.ExtractTo.CreatePath = false;
  EXPECT_FALSE(storage_->ExtractFile("dup", deep));
  // The failure is still reported to the owner, through OnExtracted with a false result.
  EXPECT_EQ(log_.results, std::vector<bool>{false});
  storage_->AutoExtract.ExtractTo.CreatePath = true;
  EXPECT_TRUE(storage_->ExtractFile("dup", deep));
  EXPECT_EQ(ReadFile(deep), Text("first"));
}

TEST_F(StorageExtract, EmptyDestinationWritesNextToTheExecutable) {
  // An empty destination means the executable folder joined with the entry name.
  EXPECT_TRUE(storage_->ExtractFile("Setup files.zip", ""));
  EXPECT_EQ(ReadFile(Path("Setup files.zip")), Text("zip bytes"));
}

TEST_F(StorageExtract, ReadOnlyDestinationFails) {
  const std::string dest = Path("locked.zip");
  ASSERT_TRUE(os::WriteWholeFile(dest, "old", 3));
  ASSERT_TRUE(os::SetFileAttributes(dest, os::faReadOnly));
  {
    os::File probe(dest, os::fmOpenWrite);
    // When the file opens for writing despite the read-only attribute, the test cannot make the
    // write fail, so it is skipped.
    if (probe.IsOpen()) GTEST_SKIP() << "this user may write read-only files (root on POSIX)";
  }
  EXPECT_FALSE(storage_->ExtractFile("Setup files.zip", dest));
  EXPECT_EQ(log_.results, std::vector<bool>{false});
  EXPECT_EQ(ReadFile(dest), Text("old"));
}

TEST_F(StorageExtract, ShortWriteIsAFailure) {
#if defined(_WIN32)
  GTEST_SKIP() << "a short write is provoked through the POSIX file-size limit";
#else
  // A file-size limit makes the write stop part way, as a full disk would.
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // SIGXFSZ is ignored, so exceeding the limit makes write return short instead of ending the
  // process.
  auto* previous = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limited = saved;
  limited.rlim_cur = 4;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  const bool result = storage_->ExtractFile("Setup files.zip", Path("short.zip"));
  // The limit and the signal handler are restored before any assertion, so that a failure cannot
  // leave them in place for later tests.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  EXPECT_FALSE(result);
  EXPECT_EQ(log_.results, std::vector<bool>{false});
  // The limit of 4 lets 4 of the 9 bytes through, and ExtractFile must report that as a failure.
  EXPECT_EQ(ReadFile(Path("short.zip")).size(), 4u);
#endif
}

TEST_F(StorageExtract, NamesWithFoldersAreNotJoinedToTheTargetFolder) {
  storage_->AddFile("..\\escape.txt", Text("x"));
  // With no destination, a name holding path parts is refused before OnExtract, so it cannot place
  // a file outside the target folder.
  EXPECT_FALSE(storage_->ExtractFile("..\\escape.txt", ""));
  EXPECT_TRUE(log_.extract.empty());
  // Given a destination explicitly, the name is only a key.
  EXPECT_TRUE(storage_->ExtractFile("..\\escape.txt", Path("explicit.txt")));
}

// ---- Auto-extract ---------------------------------------------------------------------------

struct OverwriteCase {
  TStorageOverwrite rule;
  const char* existing;  // nullptr: no file there
  bool written;
};

class StorageAutoExtract : public StorageExtract,
                           public ::testing::WithParamInterface<OverwriteCase> {};

TEST_P(StorageAutoExtract, FollowsTheOverwriteRule) {
  const OverwriteCase& c = GetParam();
  const std::string target = Path("Setup files.zip");
  if (c.existing != nullptr) {
    ASSERT_TRUE(os::WriteWholeFile(target, c.existing, std::string_view(c.existing).size()));
  }
  storage_->AutoExtract.Enabled = true;
  storage_->AutoExtract.Overwrite = c.rule;
  // Loaded starts auto-extraction when Enabled is set. Whether the target was written is read from
  // the OnExtracted log.
  storage_->Loaded();
  const bool written =
      std::find(log_.extracted.begin(), log_.extracted.end(), target) != log_.extracted.end();
  EXPECT_EQ(written, c.written);
  EXPECT_EQ(ReadFile(target), Text(c.written || c.existing == nullptr ? "zip bytes" : c.existing));
}

// "same size" has 9 characters, like "zip bytes", so owIfSizeDifferent keeps it, while the 10
// characters of "other size" cause an overwrite. owNever writes only when no file exists, and
// owAlways writes even at equal size.
INSTANTIATE_TEST_SUITE_P(Rules, StorageAutoExtract,
                         ::testing::Values(OverwriteCase{owIfSizeDifferent, nullptr, true},
                                           OverwriteCase{owIfSizeDifferent, "same size", false},
                                           OverwriteCase{owIfSizeDifferent, "other size", true},
                                           OverwriteCase{owNever, nullptr, true},
                                           OverwriteCase{owNever, "x", false},
                                           OverwriteCase{owAlways, "same size", true}));

TEST_F(StorageExtract, AutoExtractDoesNothingWhenDisabled) {
  storage_->Loaded();
  EXPECT_TRUE(log_.extract.empty());
}

TEST_F(StorageExtract, RemoveOnTerminateDeletesTheFilesAndTheEmptiedFolder) {
  storage_->AutoExtract.Enabled = true;
  storage_->AutoExtract.RemoveOnTerminate = true;
  storage_->AutoExtract.ExtractTo.Subdirectory = "sub";
  storage_->Loaded();
  // Both "dup" entries go to one target; the second differs in size, so it is written too.
  ASSERT_EQ(storage_->ExtractedFiles().size(), 3u);
  EXPECT_TRUE(os::FileExists(Path("sub\\Setup files.zip")));
  // Destroying the storage with RemoveOnTerminate set deletes each extracted file, then the
  // subfolder, which is now empty.
  storage_.reset();
  EXPECT_FALSE(os::FileExists(Path("sub\\Setup files.zip")));
  EXPECT_FALSE(os::DirectoryExists(Path("sub")));
}

TEST_F(StorageExtract, RemoveOnTerminateKeepsAFolderThatHoldsOtherFiles) {
  storage_->AutoExtract.Enabled = true;
  storage_->AutoExtract.RemoveOnTerminate = true;
  storage_->AutoExtract.ExtractTo.Subdirectory = "sub";
  storage_->Loaded();
  ASSERT_TRUE(os::WriteWholeFile(Path("sub\\keep.txt"), "k", 1));
  storage_.reset();
  EXPECT_FALSE(os::FileExists(Path("sub\\dup")));
  // The extracted files are deleted, but a folder that still holds a file that was not extracted
  // is kept.
  EXPECT_TRUE(os::FileExists(Path("sub\\keep.txt")));
}

// ---- Target folders -------------------------------------------------------------------------

struct TargetCase {
  TToplevelDir dir;
  const char* subdirectory;
  const char* expected;
};

class TargetFolder : public ::testing::TestWithParam<TargetCase> {};

TEST_P(TargetFolder, Resolves) {
  TStorageHost host;
  // The Windows folder is given without a trailing backslash, and the system folder with one, to
  // show that the result gets exactly one backslash either way.
  host.WindowsFolder = [] { return std::string("C:\\WINDOWS"); };
  host.TempFolder = [] { return std::string("C:\\Temp"); };
  host.SystemFolder = [] { return std::string("C:\\WINDOWS\\system32\\"); };
  host.ExecutableFolder = [] { return std::string("D:\\App\\"); };
  host.ReadShellFolder = [](std::string_view value) {
    // Only "Desktop" can be read here. Any other shell folder reads as empty, which is the
    // unreadable case below.
    return value == "Desktop" ? std::string("C:\\Users\\u\\Desktop") : std::string();
  };
  // The storage has no owner, because ResolveTargetFolder needs only the host.
  TFileStorage storage(nullptr, host);
  const TargetCase& c = GetParam();
  TExtractTo to;
  to.ToplevelDir = c.dir;
  to.Subdirectory = c.subdirectory;
  EXPECT_EQ(storage.ResolveTargetFolder(to), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Choices, TargetFolder,
                         ::testing::Values(TargetCase{tdCurrentDir, "", "D:\\App\\"},
                                           TargetCase{tdCurrentDir, "\\\\sub", "D:\\App\\sub\\"},
                                           TargetCase{tdWindowsDir, "", "C:\\WINDOWS\\"},
                                           TargetCase{tdTempDir, "x\\", "C:\\Temp\\x\\"},
                                           TargetCase{tdSystemDir, "", "C:\\WINDOWS\\system32\\"},
                                           TargetCase{tdMediaDir, "", "C:\\WINDOWS\\MEDIA\\"},
                                           TargetCase{tdCursorsDir, "", "C:\\WINDOWS\\CURSORS\\"},
                                           TargetCase{tdHelpDir, "a", "C:\\WINDOWS\\HELP\\a\\"},
                                           TargetCase{tdSamplesDir, "", "C:\\WINDOWS\\SAMPLES\\"},
                                           TargetCase{tdProgramFiles, "", "C:\\Program Files\\"},
                                           TargetCase{tdDesktop, "", "C:\\Users\\u\\Desktop\\"},
                                           TargetCase{tdAppData, "x",
                                                      "\\x\\"},  // value unreadable: empty base
                                           TargetCase{tdNone, "C:\\Out\\pre", "C:\\Out\\pre"}));

}  // namespace
}  // namespace nq::storage
