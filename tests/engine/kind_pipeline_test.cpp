// The extraction steps for the archive kinds other than ZIP, driven by a reader made of a
// table: names, links, modes and failures arrive on disk (or are refused) as for ZIP.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/engine_messages.h"
#include "engine/unkind.h"
#include "os/os.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace nq::engine::testing {
namespace {

namespace fs = std::filesystem;
using archive::KindEntry;
using archive::KindFailure;
using archive::KindResult;

// One row of the table that FakeReader plays back. Data holds the bytes for files and the target
// for Symlink and Hardlink rows, and its length becomes the entry's Size in both cases.
struct FakeEntry {
  FakeEntry(std::string name, KindEntry::Type type, std::string data = {}, std::uint32_t mode = 0,
            KindFailure failure = KindFailure::None)
      : Name(std::move(name)), Type(type), Data(std::move(data)), Mode(mode), Failure(failure) {}
  std::string Name;
  KindEntry::Type Type;
  std::string Data;       // the bytes, or a link's target
  std::uint32_t Mode;     // permission bits (0: none recorded)
  KindFailure Failure;    // ReadData fails after giving the data
  bool Encrypted = false;
};

// Stands in for an archive reader. NextEntry moves a cursor over the rows and describes the
// current one, ReadData sends that row's bytes to the sink and then reports its failure, and
// EndState gives the result fixed for the whole archive. ReadData reads the row NextEntry last
// reached, so it is only valid after NextEntry returned true.
class FakeReader : public archive::KindReader {
 public:
  FakeReader(std::vector<FakeEntry> entries, KindResult end) : entries_(std::move(entries)), end_(std::move(end)) {}
  bool NextEntry(KindEntry& entry) override {
    // The cursor starts at the largest size_t, so the first increment wraps it to 0; once it
    // reaches the row count every call returns false.
    if (++at_ >= entries_.size()) return false;
    const FakeEntry& f = entries_[at_];
    // Starting from an empty KindEntry keeps a link target or mode from the previous row out of
    // this one.
    entry = KindEntry{};
    entry.Name = f.Name;
    entry.EntryType = f.Type;
    if (f.Type == KindEntry::Type::Symlink || f.Type == KindEntry::Type::Hardlink) entry.LinkTarget = f.Data;
    entry.Size = static_cast<std::int64_t>(f.Data.size());
    // A zero Mode in the table means none recorded, so such rows arrive with HasUnixMode false.
    entry.HasUnixMode = f.Mode != 0;
    entry.UnixMode = f.Mode;
    // Every entry carries the same time, which ModesAndTimesAreGiven compares with st_mtime.
    entry.HasTime = true;
    entry.MTime = 1000000000;
    entry.Encrypted = f.Encrypted;
    return true;
  }
  // Each call is logged in passwords. An encrypted row fails before any byte is written unless the
  // password is exactly "secret". Otherwise non-empty Data is written in one piece, a refused
  // write becomes WriteFailed, and only then is the row's own failure returned.
  KindResult ReadData(archive::EntrySink& sink, std::string_view password) override {
    const FakeEntry& f = entries_[at_];
    passwords.emplace_back(password);
    if (f.Encrypted && password != "secret") return {KindFailure::WrongPassword, "the password does not fit"};
    if (!f.Data.empty() && !sink.Write(reinterpret_cast<const std::uint8_t*>(f.Data.data()), f.Data.size()))
      return {KindFailure::WriteFailed, ""};
    // Reporting the failure after the bytes were delivered leaves the pipeline holding content it
    // must not keep, which AFailedEntryKeepsTheFileItWouldReplace relies on.
    if (f.Failure != KindFailure::None) return {f.Failure, "the test says so"};
    return {};
  }
  KindResult EndState() const override { return end_; }
  std::vector<std::string> passwords;  // what each ReadData was given

 private:
  std::vector<FakeEntry> entries_;
  KindResult end_;
  std::size_t at_ = static_cast<std::size_t>(-1);
};

// One OnError call as the fixture records it; the fourth string argument is not kept.
struct ErrorRecord {
  std::string FileName, Extended;
  int Code;
};

class KindPipelineTest : public ::testing::Test {
 protected:
  // Each test gets a fresh folder under the temp directory, named from two random numbers, with
  // out as the destination. Every OnError and OnEnd call is collected for the assertions.
  void SetUp() override {
    std::random_device rd;
    root_ = fs::temp_directory_path() / ("nq_kind_" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(root_ / "out");
    // a.arc gives SetArchiveFile a real file, while ReaderFactory supplies the entries.
    std::ofstream(root_ / "a.arc") << "not read: the reader is a table";
    unkind_.FileSpec = {"*.*"};
    unkind_.CreateStoredDirs = true;
    unkind_.OnError = [this](TUnZip&, const std::string& f, const std::string& x, const std::string&, int code) {
      errors_.push_back({f, x, code});
    };
    unkind_.OnEnd = [this](TUnZip&, const std::string& f, bool ok) { ends_.emplace_back(f, ok); };
  }
  // The error_code overload keeps a failed removal from throwing out of TearDown.
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  static std::string Sys(const fs::path& p) { return os::FromNativePath(p.string()); }
  // Points unkind_ at a.arc and out, installs a factory that copies the table and end result into
  // a new FakeReader, and returns Extract's result. The tests read that result as the count of
  // files written: three files and a folder give 3.
  int Run(std::vector<FakeEntry> entries, KindResult end = {}) {
    unkind_.SetArchiveFile(Sys(root_ / "a.arc"));
    unkind_.SetExtractDir(Sys(root_ / "out"));
    unkind_.ReaderFactory = [entries, end](TUnKind&) { return std::make_unique<FakeReader>(entries, end); };
    return unkind_.Extract();
  }
  // A stream that failed to open yields an empty string, so a missing file reads as "".
  std::string Read(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  bool HasCode(int code) const {
    for (const auto& e : errors_) if (e.Code == code) return true;
    return false;
  }

  fs::path root_;
  TUnKind unkind_;
  std::vector<ErrorRecord> errors_;
  std::vector<std::pair<std::string, bool>> ends_;
};

using T = KindEntry::Type;

// "./b.txt" must land directly in out. OnEnd fires for every entry including the folder, so there
// are four ends against three extracted files.
TEST_F(KindPipelineTest, FilesAndFoldersLandBelowTheDestination) {
  EXPECT_EQ(Run({{"top/", T::Folder}, {"top/a.txt", T::File, "alpha"}, {"./b.txt", T::File, "beta"},
                 {"deep/er/c.txt", T::File, "gamma"}}), 3);
  EXPECT_EQ(Read(root_ / "out/top/a.txt"), "alpha");
  EXPECT_EQ(Read(root_ / "out/b.txt"), "beta");
  EXPECT_EQ(Read(root_ / "out/deep/er/c.txt"), "gamma");
  EXPECT_TRUE(errors_.empty());
  ASSERT_EQ(ends_.size(), 4u);
  for (const auto& [name, ok] : ends_) EXPECT_TRUE(ok) << name;
}

// For each name, either kMsgInvalidFileName is reported or, for the absolute name, the root was
// dropped and the file written below out/abs. Nothing may appear beside out or at the absolute
// path. errors_ is cleared per name; ends_ keeps growing and is not checked.
TEST_F(KindPipelineTest, NamesLeadingOutsideAreRefused) {
  const std::vector<std::string> names = {"../evil.txt", "a/../../evil.txt", "/abs/evil.txt"};
  for (const std::string& name : names) {
    errors_.clear();
    Run({{name, T::File, "x"}});
    EXPECT_TRUE(HasCode(kMsgInvalidFileName) || fs::exists(root_ / "out/abs/evil.txt")) << name;
    EXPECT_FALSE(fs::exists(root_ / "evil.txt")) << name;
    EXPECT_FALSE(fs::exists("/abs/evil.txt")) << name;
  }
}

// Only "*.txt" is given, so b.bin is skipped and Extract counts one file.
TEST_F(KindPipelineTest, AMaskSelectsEntries) {
  unkind_.FileSpec = {"*.txt"};
  EXPECT_EQ(Run({{"a.txt", T::File, "a"}, {"b.bin", T::File, "b"}}), 1);
  EXPECT_TRUE(fs::exists(root_ / "out/a.txt"));
  EXPECT_FALSE(fs::exists(root_ / "out/b.bin"));
}

// keep.txt exists before the run, and its entry delivers new bytes and then fails with
// BadChecksum. The old content must survive, the run must go on to next.txt, and OnEnd reports
// false then true in entry order.
TEST_F(KindPipelineTest, AFailedEntryKeepsTheFileItWouldReplace) {
  std::ofstream(root_ / "out/keep.txt") << "old and good";
  Run({{"keep.txt", T::File, "new but bad", 0, KindFailure::BadChecksum}, {"next.txt", T::File, "fine"}});
  EXPECT_EQ(Read(root_ / "out/keep.txt"), "old and good");
  EXPECT_EQ(Read(root_ / "out/next.txt"), "fine");
  ASSERT_FALSE(errors_.empty());
  EXPECT_EQ(errors_[0].Code, kMsgCrcFailed);
  EXPECT_EQ(errors_[0].Extended, "the test says so");  // the failure names its cause
  ASSERT_EQ(ends_.size(), 2u);
  EXPECT_FALSE(ends_[0].second);
  EXPECT_TRUE(ends_[1].second);
}

// Each run holds one failing entry and must raise exactly one error, whose code is the table's
// mapping of that KindFailure. The assert message prints the expected code.
TEST_F(KindPipelineTest, EachFailureIsReportedWithItsCode) {
  const std::vector<std::pair<KindFailure, int>> table = {
      {KindFailure::Truncated, kMsgUnexpectedEnd},      {KindFailure::Damaged, kMsgBadBlock},
      {KindFailure::UnsupportedMethod, kMsgUnsupportedMethod}, {KindFailure::WrongPassword, kMsgWrongPassword},
      {KindFailure::MissingVolume, kMsgVolumeMissing}};
  for (const auto& [failure, code] : table) {
    errors_.clear();
    Run({{"f.txt", T::File, "data", 0, failure}});
    ASSERT_EQ(errors_.size(), 1u) << code;
    EXPECT_EQ(errors_[0].Code, code);
  }
}

// The entry itself succeeds; only EndState reports Truncated, and that result reaches OnError with
// its text as the extended message.
TEST_F(KindPipelineTest, DamageAfterTheLastEntryIsReported) {
  Run({{"a.txt", T::File, "a"}}, {KindFailure::Truncated, "the archive ends inside a header"});
  EXPECT_EQ(Read(root_ / "out/a.txt"), "a");
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0].Code, kMsgUnexpectedEnd);
  EXPECT_EQ(errors_[0].Extended, "the archive ends inside a header");
}

// With okCallback output, the bytes go to the callback and out stays empty. The folder adds
// nothing, and "b.txt" appears once in the expected string, so only one of the two link entries
// sends its target to the callback.
TEST_F(KindPipelineTest, TestingWritesNothing) {
  unkind_.SetOutputKind(okCallback);
  std::string seen;
  unkind_.SetOnOutputData([&](TUnZip&, const std::uint8_t* d, std::uint32_t n) {
    seen.append(reinterpret_cast<const char*>(d), n);
    return true;
  });
  Run({{"dir/", T::Folder}, {"dir/a.txt", T::File, "one"}, {"b.txt", T::File, "two"},
       {"l", T::Symlink, "b.txt"}, {"h", T::Hardlink, "b.txt"}});
  EXPECT_EQ(seen, "onetwob.txt");
  EXPECT_TRUE(fs::is_empty(root_ / "out"));
  EXPECT_TRUE(errors_.empty());
}

// OnGetPassword answers "secret", the one password FakeReader accepts; plain.txt is not encrypted
// and must not trigger a question.
TEST_F(KindPipelineTest, EncryptedEntriesGetThePasswordOfTheRun) {
  FakeEntry locked("locked.txt", T::File, "open sesame");
  locked.Encrypted = true;
  std::vector<std::string> asked;
  unkind_.OnGetPassword = [&](TUnZip&, const std::string& file, std::string& password, bool&) {
    asked.push_back(file);
    password = "secret";
  };
  Run({{"plain.txt", T::File, "p"}, locked});
  EXPECT_EQ(Read(root_ / "out/locked.txt"), "open sesame");
  EXPECT_EQ(asked.size(), 1u);  // asked once, for the encrypted entry only
  EXPECT_TRUE(errors_.empty());

  // A wrong password from the list: the entry fails with its cause, nothing is kept.
  errors_.clear();
  fs::remove(root_ / "out/locked.txt");
  // A second TUnKind whose password list holds only "wrong", with no OnGetPassword handler. It
  // shares the fixture's OnError, so its errors land in errors_.
  TUnKind other;
  other.FileSpec = {"*.*"};
  other.Passwords = {"wrong"};
  other.OnError = unkind_.OnError;
  other.SetArchiveFile(Sys(root_ / "a.arc"));
  other.SetExtractDir(Sys(root_ / "out"));
  other.ReaderFactory = [locked](TUnKind&) { return std::make_unique<FakeReader>(std::vector<FakeEntry>{locked}, KindResult{}); };
  other.Extract();
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0].Code, kMsgWrongPassword);
  EXPECT_FALSE(fs::exists(root_ / "out/locked.txt"));
}

// b.txt links to a file already extracted and gets its content. c.txt names later.txt, which comes
// after it, and d.txt climbs out of the destination. Both are refused as kMsgLinkOutside, so the
// count is 2.
TEST_F(KindPipelineTest, HardLinksOnlyToFilesExtractedBefore) {
  Run({{"a.txt", T::File, "shared"}, {"b.txt", T::Hardlink, "a.txt"}, {"c.txt", T::Hardlink, "later.txt"},
       {"d.txt", T::Hardlink, "../../etc/passwd"}, {"later.txt", T::File, "l"}});
  EXPECT_EQ(Read(root_ / "out/b.txt"), "shared");
  EXPECT_FALSE(fs::exists(root_ / "out/c.txt"));
  EXPECT_FALSE(fs::exists(root_ / "out/d.txt"));
  int refused = 0;
  for (const auto& e : errors_) refused += e.Code == kMsgLinkOutside;
  EXPECT_EQ(refused, 2);
}

#ifndef _WIN32

// Modes are compared under 07777, which keeps the permission and special bits and drops the file
// type. run.sh keeps 0750, and the folder gets 0555 and the fixed time. The 04755 given for setuid
// arrives without its setuid bit.
TEST_F(KindPipelineTest, ModesAndTimesAreGiven) {
  Run({{"run.sh", T::File, "#!/bin/sh\n", 0750}, {"ro", T::Folder, "", 0555}, {"setuid", T::File, "x", 04755}});
  struct stat st {};
  ASSERT_EQ(::stat((root_ / "out/run.sh").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  EXPECT_EQ(st.st_mtime, 1000000000);
  ASSERT_EQ(::stat((root_ / "out/ro").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0555u);
  EXPECT_EQ(st.st_mtime, 1000000000);
  ASSERT_EQ(::stat((root_ / "out/setuid").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);  // setuid only when asked for
  // Gives the owner full rights on the read-only folder again before TearDown removes the tree.
  fs::permissions(root_ / "out/ro", fs::perms::owner_all, fs::perm_options::add);
}

// in points at target.txt, which only comes later, and must still read "t", so links are made
// after the files. abs and up leave the destination and are refused; the count of 2 shows that
// dir, pointing at ".", is not counted as outside.
TEST_F(KindPipelineTest, SymbolicLinksStayInsideAndAreMadeLast) {
  fs::create_directories(root_ / "elsewhere");
  Run({{"in", T::Symlink, "target.txt"}, {"target.txt", T::File, "t"}, {"abs", T::Symlink, "/etc/passwd"},
       {"up", T::Symlink, "../elsewhere"}, {"dir", T::Symlink, "."}, {"dir/through.txt", T::File, "x"}});
  EXPECT_TRUE(fs::is_symlink(root_ / "out/in"));
  EXPECT_EQ(Read(root_ / "out/in"), "t");
  // symlink_status is used so that a dangling link left behind would still count as existing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / "out/abs")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / "out/up")));
  // The file under the link's name was written before any link existed: never through one.
  EXPECT_FALSE(fs::exists(root_ / "elsewhere/through.txt"));
  int refused = 0;
  for (const auto& e : errors_) refused += e.Code == kMsgLinkOutside;
  EXPECT_EQ(refused, 2);
}

// out/file.txt is already a link to a file outside the destination. Extracting file.txt must put a
// regular file in its place and leave the outside file unchanged.
TEST_F(KindPipelineTest, ALinkAlreadyThereIsReplacedNotWrittenThrough) {
  fs::create_directories(root_ / "elsewhere");
  std::ofstream(root_ / "elsewhere/victim.txt") << "untouched";
  fs::create_symlink(root_ / "elsewhere/victim.txt", root_ / "out/file.txt");
  Run({{"file.txt", T::File, "new"}});
  EXPECT_EQ(Read(root_ / "elsewhere/victim.txt"), "untouched");
  EXPECT_FALSE(fs::is_symlink(root_ / "out/file.txt"));
  EXPECT_EQ(Read(root_ / "out/file.txt"), "new");
}

#endif

// Run is not used, so no table reader is installed. The file holds the marker followed by 200 zero
// bytes. If ArcType does not report atRar, the test is skipped instead of failing; otherwise
// Extract writes nothing and one error names the unsupported kind.
TEST_F(KindPipelineTest, AKindWithoutAReaderIsNamed) {
  // A RAR marker block: identified, not read.
  std::string rar("Rar!\x1A\x07\x00", 7);
  rar += std::string(200, '\0');
  std::ofstream(root_ / "x.rar", std::ios::binary) << rar;
  unkind_.SetArchiveFile(Sys(root_ / "x.rar"));
  if (unkind_.ArcType() != archive::atRar) GTEST_SKIP() << "not identified as RAR";
  unkind_.SetExtractDir(Sys(root_ / "out"));
  EXPECT_EQ(unkind_.Extract(), 0);
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0].Extended, "RAR archives are not supported yet");
}

}  // namespace
}  // namespace nq::engine::testing
