// What an archive holds arrives on disk as it was: Unix modes, folders with their modes and
// times, symbolic links kept inside the destination, the finest time field present. And a
// failed entry never costs the file it was to replace.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/engine_messages.h"
#include "unzip_fixture.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace nq::engine::testing {
namespace {

// The high byte of this value is read as the host system that made the entry; UnixEntry copies it
// into every entry it builds, so each of them carries a Unix mode.
[[maybe_unused]] constexpr std::uint16_t kMadeOnUnix = 0x031E;

// Builds an entry whose Unix mode travels in the upper 16 bits of the external attributes. A mode
// with the folder type bit 0040000 also gets the DOS folder attribute 0x10 in the low byte. For
// example, 0040755 gives (0040755 << 16) | 0x10.
[[maybe_unused]] ZipEntrySpec UnixEntry(const std::string& name, const std::string& data, std::uint32_t mode) {
  ZipEntrySpec e;
  e.name = name;
  e.data = data;
  e.versionMadeBy = kMadeOnUnix;
  // The folder test reads only the type bit, so a mode such as 0100755 leaves the low byte at
  // zero.
  e.externalAttributes = (mode << 16) | ((mode & 0040000) ? 0x10 : 0);
  return e;
}

// Leftovers of the temporary-name write, anywhere below the folder.
std::vector<std::string> TemporaryFilesBelow(const fs::path& folder) {
  // Recurses into subfolders, so a temporary file left inside a nested folder is found too.
  std::vector<std::string> found;
  for (const auto& p : fs::recursive_directory_iterator(folder))
    if (p.path().filename().string().starts_with(".~nq")) found.push_back(p.path().string());
  return found;
}

// Little-endian, low byte first: Le16(0x1234) yields the bytes 0x34, 0x12.
[[maybe_unused]] std::string Le16(std::uint16_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
// The low 16 bits come first, so Le32(0x11223344) yields 44 33 22 11.
[[maybe_unused]] std::string Le32(std::uint32_t v) { return Le16(static_cast<std::uint16_t>(v)) + Le16(static_cast<std::uint16_t>(v >> 16)); }

// Extra blocks with a modification time.
[[maybe_unused]] std::string NtfsTime(std::uint64_t ticks) {
  // One attribute, tag 1 and size 24: the modification time as a 64-bit tick count in two
  // little-endian halves, then 16 zero bytes for the two other times.
  std::string attr = Le16(1) + Le16(24) + Le32(static_cast<std::uint32_t>(ticks)) +
                     Le32(static_cast<std::uint32_t>(ticks >> 32)) + std::string(16, '\0');
  // The block length counts the 4 reserved zero bytes plus the attribute (4 + 28 = 32), not the
  // 4-byte block header itself.
  return Le16(0x000A) + Le16(static_cast<std::uint16_t>(4 + attr.size())) + std::string(4, '\0') + attr;
}
// Flag byte 0x01 says only a modification time follows, so the data length is 1 + 4 = 5.
[[maybe_unused]] std::string ExtendedTime(std::uint32_t seconds) { return Le16(0x5455) + Le16(5) + "\x01" + Le32(seconds); }
// Both 32-bit times get the same value, so the expected second does not depend on which of the two
// is taken as the modification time.
[[maybe_unused]] std::string OldUnixTime(std::uint32_t seconds) { return Le16(0x5855) + Le16(8) + Le32(seconds) + Le32(seconds); }

// Count of 100-nanosecond ticks from 1601-01-01 to 1970-01-01 (UTC), the offset between Windows
// FILETIME and Unix time.
[[maybe_unused]] constexpr std::uint64_t kTicksAt1970 = 116444736000000000ull;

#ifndef _WIN32

// lstat reports a link's own mode rather than its target's. A return of 0 means the path could not
// be examined, which the tests read as "not written".
std::uint32_t ModeOf(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 ? static_cast<std::uint32_t>(st.st_mode) : 0;
}

// The stat result is not checked; for a missing path this returns the zero-initialised time.
struct timespec MTimeOf(const fs::path& p) {
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return st.st_mtim;
}

// ---- modes ----------------------------------------------------------------------------------

struct ModeRow {
  const char* what;
  ZipEntrySpec entry;
  bool keepSetuid;
  // Zero means no exact mode is expected, only an ordinary regular file its owner can write (see
  // the first branch of the check).
  std::uint32_t expected;  // type and permission bits
};

class UnixModes : public UnZipTest, public ::testing::WithParamInterface<int> {};

TEST_P(UnixModes, ArriveAsUnzipRestoresThem) {
  ZipEntrySpec fat;
  fat.name = "readonly.txt";
  fat.data = "r";
  // DOS attributes only, read-only (0x01) and archive (0x20), with the default made-by value. The
  // row expects a regular file with no write bit.
  fat.externalAttributes = 0x21;
  ZipEntrySpec odd;  // every DOS bit and no Unix mode: a file all the same
  odd.name = "odd.bin";
  odd.data = "odd";
  odd.versionMadeBy = kMadeOnUnix;
  // The low byte holds every DOS bit, the folder bit 0x10 among them, but the upper 16 bits carry
  // no Unix mode.
  odd.externalAttributes = 0xFF;
  // The folder type bit on an entry that has data and no trailing slash must still give a regular
  // file, keeping the 0755 permissions.
  ZipEntrySpec folderWithData = UnixEntry("data_in_a_folder", "held", 0040755);
  const std::vector<ModeRow> rows = {
      {"script", UnixEntry("run.sh", "#!/bin/sh\n", 0100755), false, 0100755},
      {"private", UnixEntry("key", "k", 0100600), false, 0100600},
      {"setuid dropped", UnixEntry("suid", "s", 0104755), false, 0100755},
      {"setuid kept on request", UnixEntry("suid", "s", 0106755), true, 0106755},
      {"sticky dropped", UnixEntry("sticky", "s", 0101777), false, 0100777},
      {"FAT read-only", fat, false, 0100000 | (ModeOf(root_) & 0555 & 0444)},
      {"odd attributes", odd, false, 0},
      {"folder bit with data", folderWithData, false, 0100755},
      {"private folder", UnixEntry("priv/", "", 0040700), false, 0040700},
  };
  for (const ModeRow& row : rows) {
    SCOPED_TRACE(row.what);
    // Each row starts from an empty destination with no errors, so files and reports from earlier
    // rows cannot satisfy its checks.
    fs::remove_all(root_ / "out");
    fs::create_directories(root_ / "out");
    errors_.clear();
    // Every archive also holds priv/inside.txt, so the 0700 "private folder" row has content
    // written into that folder, and z.txt follows the row's entry.
    Use(ZipBuilder().Add(row.entry).File("priv/inside.txt", "i").File("z.txt", "z"));
    unzip_.Threads = GetParam();
    unzip_.CreateStoredDirs = true;
    // Only the row with keepSetuid set expects the setuid and setgid bits (06000) to survive; the
    // other rows expect them and the sticky bit stripped.
    unzip_.KeepSetuid = row.keepSetuid;
    unzip_.Extract();
    EXPECT_TRUE(errors_.empty());
    std::string name = row.entry.name;
    // Drops the trailing slash so that Out names the folder itself.
    if (name.ends_with('/')) name.pop_back();
    const std::uint32_t mode = ModeOf(Out(name));
    ASSERT_NE(mode, 0u) << "not written";
    if (row.expected == 0) {
      // Ordinary modes: a regular file its owner can write.
      EXPECT_TRUE(S_ISREG(mode));
      EXPECT_TRUE(mode & S_IWUSR);
      EXPECT_EQ(ReadNative(Out(name)), row.entry.data);
    } else if (std::string(row.what) == "FAT read-only") {
      EXPECT_TRUE(S_ISREG(mode));
      EXPECT_EQ(mode & 0222, 0u);
    } else {
      // 0177777 keeps the type and permission bits, so 0106755 is compared whole. std::oct prints
      // a mismatch in octal.
      EXPECT_EQ(mode & 0177777, row.expected) << std::oct << mode;
    }
  }
}

// Each case runs once with one thread and once with four.
INSTANTIATE_TEST_SUITE_P(Engine, UnixModes, ::testing::Values(1, 4));

// ---- links ----------------------------------------------------------------------------------

struct LinkRow {
  const char* name;
  const char* target;
  bool made;
};

class SymbolicLinks : public UnZipTest, public ::testing::WithParamInterface<int> {};

TEST_P(SymbolicLinks, AreMadeOnlyWhereTheyStayInside) {
  const std::vector<LinkRow> rows = {
      {"l", "t.txt", true},
      {"d/up", "../t.txt", true},
      {"d/e/deep", "../../t.txt", true},
      {"abs", "/etc/passwd", false},
      {"climb", "../outside", false},
      {"d/climb2", "../../outside", false},
      {"named_then_climbed", "d/../../outside", false},
      {"drive", "C:\\Windows", false},
      {"empty", "", false},
  };
  ZipBuilder zip;
  zip.File("t.txt", "target").Folder("d/").Folder("d/e/");
  // The type bits 0120777 mark a symbolic link, and the entry's data is the link target.
  for (const LinkRow& r : rows) zip.Add(UnixEntry(r.name, r.target, 0120777));
  // Chained: "self" names the folder it stands in; a climb through it would end outside.
  zip.Add(UnixEntry("self", ".", 0120777));
  // Each part of this target is harmless alone, yet "self" resolves to out itself, so
  // "self/../outside" ends one level above the destination.
  zip.Add(UnixEntry("through_self", "self/../outside", 0120777));
  Use(zip);
  unzip_.Threads = GetParam();
  unzip_.CreateStoredDirs = true;
  std::vector<std::string> failed;
  unzip_.OnEnd = [&](TUnZip& u, const std::string&, bool ok) {
    if (!ok) failed.push_back(u.StoredName());
  };
  unzip_.Extract();
  for (const LinkRow& r : rows) {
    SCOPED_TRACE(r.name);
    std::string name = r.name;
    for (char& c : name) if (c == '\\') c = '/';
    if (r.made) {
      ASSERT_TRUE(fs::is_symlink(Out(name)));
      EXPECT_EQ(fs::read_symlink(Out(name)).string(), r.target);
      EXPECT_EQ(ReadNative(Out(name)), "target");
    } else {
      // symlink_status also sees a dangling link, so this confirms that no link was made at all.
      EXPECT_FALSE(fs::exists(fs::symlink_status(Out(name))));
    }
  }
  EXPECT_TRUE(fs::is_symlink(Out("self")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(Out("through_self"))));
  int refused = 0;
  for (const ErrorRecord& e : errors_) refused += e.code == kMsgLinkOutside;
  // The six rows with made == false, plus through_self, make the seven refusals.
  EXPECT_EQ(refused, 7);
  EXPECT_TRUE(TemporaryFilesBelow(root_ / "out").empty());
}

TEST_P(SymbolicLinks, StandingInTheWayAreReplacedNotWrittenThrough) {
  fs::create_directories(root_ / "elsewhere");
  { std::ofstream(root_ / "victim") << "victim"; }
  // Pre-existing links at the destination point outside it: a file link, a folder link, and one
  // where the archive has a link of its own.
  fs::create_symlink(root_ / "victim", Out("a.txt"));
  fs::create_symlink(root_ / "elsewhere", Out("sub"));
  fs::create_symlink(root_ / "victim", Out("new_link"));
  Use(ZipBuilder()
          .File("a.txt", "archive a")
          .File("sub/c.txt", "archive c")
          .File("sub/d.txt", "archive d")
          .Add(UnixEntry("new_link", "a.txt", 0120777)));
  unzip_.Threads = GetParam();
  unzip_.Extract();
  EXPECT_TRUE(errors_.empty());
  // The link targets are untouched, which shows that each link was replaced rather than followed.
  EXPECT_EQ(ReadNative(root_ / "victim"), "victim");
  EXPECT_TRUE(fs::is_empty(root_ / "elsewhere"));
  EXPECT_FALSE(fs::is_symlink(Out("a.txt")));
  EXPECT_EQ(ReadNative(Out("a.txt")), "archive a");
  EXPECT_FALSE(fs::is_symlink(Out("sub")));
  EXPECT_EQ(ReadNative(Out("sub/c.txt")), "archive c");
  EXPECT_EQ(fs::read_symlink(Out("new_link")).string(), "a.txt");

  // A confirmed overwrite leaves what the link points to alone, read-only as it was.
  fs::remove(Out("a.txt"));
  fs::create_symlink(root_ / "victim", Out("a.txt"));
  // The target becomes read-only, so writing through the link would have to change its permissions
  // or fail.
  fs::permissions(root_ / "victim", fs::perms::owner_read);
  unzip_.ConfirmOverwrites = true;
  unzip_.OnFileExists = [](TUnZip&, const std::string&, std::string&, TOverwriteMode& m) { m = omOverwrite; };
  unzip_.Extract();
  // The target keeps no owner-write bit, so its permissions were left as they were.
  EXPECT_EQ(fs::status(root_ / "victim").permissions() & fs::perms::owner_write, fs::perms::none);
  EXPECT_EQ(ReadNative(root_ / "victim"), "victim");
  EXPECT_EQ(ReadNative(Out("a.txt")), "archive a");
  unzip_.ConfirmOverwrites = false;

  // Writing in place replaces a link too, rather than following it.
  fs::remove(Out("a.txt"));
  fs::create_symlink(root_ / "victim", Out("a.txt"));
  // In-place writing skips the temporary name, yet it still must not open the old path through a
  // link.
  unzip_.WriteInPlace = true;
  unzip_.Extract();
  EXPECT_EQ(ReadNative(root_ / "victim"), "victim");
  EXPECT_EQ(ReadNative(Out("a.txt")), "archive a");
}

TEST_P(SymbolicLinks, ComeAfterTheFilesSoNoEntryGoesThroughOne) {
  // The link names a folder outside that a later entry would write into.
  fs::create_directories(root_ / "elsewhere");
  // The link comes first in the archive, but dir/x.txt must end up in a real folder out/dir. This
  // holds only if the link is made after the files, and the link entry then gives way to the
  // folder.
  Use(ZipBuilder().Add(UnixEntry("dir", "../elsewhere", 0120777)).File("dir/x.txt", "x").File("y.txt", "y"));
  unzip_.Threads = GetParam();
  unzip_.Extract();
  EXPECT_TRUE(fs::is_empty(root_ / "elsewhere"));
  EXPECT_EQ(ReadNative(Out("dir/x.txt")), "x");
}

INSTANTIATE_TEST_SUITE_P(Engine, SymbolicLinks, ::testing::Values(1, 4));

// ---- folders and times ------------------------------------------------------------------------

TEST_F(UnZipTest, FoldersGetTheirModesAndTimesAfterTheirContents) {
  // Files are written into kept/ after its entry. Its stored mode and time therefore hold only if
  // folders are finished after their contents, since each new file would otherwise bump the
  // folder's time.
  ZipEntrySpec folder = UnixEntry("kept/", "", 0040750);
  folder.extra = ExtendedTime(1000000000);  // 2001-09-09
  ZipEntrySpec empty = UnixEntry("kept/empty/", "", 0040700);
  empty.extra = ExtendedTime(1100000000);
  Use(ZipBuilder().Add(folder).Add(empty).File("kept/a.txt", "a").File("kept/empty2/b.txt", "b"));
  unzip_.CreateStoredDirs = true;
  unzip_.Extract();
  EXPECT_TRUE(errors_.empty());
  EXPECT_EQ(ModeOf(Out("kept")) & 07777, 0750u);
  EXPECT_EQ(ModeOf(Out("kept/empty")) & 07777, 0700u);
  EXPECT_EQ(MTimeOf(Out("kept")).tv_sec, 1000000000);
  EXPECT_EQ(MTimeOf(Out("kept/empty")).tv_sec, 1100000000);
}

TEST_F(UnZipTest, TheFinestTimeFieldWins) {
  struct Row {
    const char* name;
    std::string extra;
    std::int64_t seconds;
    long nanos;
  };
  // 1234567890 s past 1970 plus 1234567 ticks of 100 ns: 1234567 × 100 = 123456700 ns.
  const std::uint64_t ntfs = kTicksAt1970 + 1234567890ull * 10000000ull + 1234567;  // .1234567 s
  const std::vector<Row> rows = {
      {"ntfs_over_extended.txt", ExtendedTime(1000) + NtfsTime(ntfs), 1234567890, 123456700},
      {"ntfs_first.txt", NtfsTime(ntfs) + ExtendedTime(1000), 1234567890, 123456700},
      {"extended_over_old.txt", OldUnixTime(2000) + ExtendedTime(3000), 3000, 0},
      {"old_unix.txt", OldUnixTime(2000), 2000, 0},
      {"after_2038.txt", ExtendedTime(0x90000000u), 0x90000000ll, 0},
  };
  ZipBuilder zip;
  for (const Row& r : rows) {
    ZipEntrySpec e;
    e.name = r.name;
    e.data = "t";
    e.extra = r.extra;
    zip.Add(e);
  }
  Use(zip);
  unzip_.Extract();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const struct timespec t = MTimeOf(Out(r.name));
    EXPECT_EQ(t.tv_sec, r.seconds);
    // Nanoseconds are checked only when the file system kept some; a file system without them
    // reports 0.
    if (r.nanos != 0 && t.tv_nsec != 0) {
      EXPECT_EQ(t.tv_nsec, r.nanos);  // where the file system keeps them
    }
  }
}

// DOS date bits: year minus 1980 from bit 25 (45 gives 2025), month from bit 21, day from bit 16,
// hour from bit 11. Both files must read 12:00 local time, so each date is converted under the
// offset in force on that date.
TEST_F(UnZipTest, DosTimeIsLocalTimeWithTheRuleOfItsOwnDate) {
  // 2025-01-15 12:00:00 and 2025-07-15 12:00:00 (winter and summer where the zone has both).
  Use(ZipBuilder()
          .Add([] { ZipEntrySpec e; e.name = "winter.txt"; e.data = "w"; e.dosDateTime = (45u << 25) | (1u << 21) | (15u << 16) | (12u << 11); return e; }())
          .Add([] { ZipEntrySpec e; e.name = "summer.txt"; e.data = "s"; e.dosDateTime = (45u << 25) | (7u << 21) | (15u << 16) | (12u << 11); return e; }()));
  unzip_.Extract();
  for (const char* name : {"winter.txt", "summer.txt"}) {
    const time_t t = MTimeOf(Out(name)).tv_sec;
    struct tm local {};
    localtime_r(&t, &local);
    EXPECT_EQ(local.tm_hour, 12) << name;
    EXPECT_EQ(local.tm_min, 0) << name;
  }
}

#endif  // !_WIN32

// ---- no file lost to a failure ----------------------------------------------------------------

struct FailureRow {
  const char* what;
  ZipBuilder zip;
  std::vector<std::string> passwords;
  // When nonzero, the archive is cut to this many bytes and used in place of Use().
  std::size_t cutTo = 0;  // the archive is cut to this many bytes (0: whole)
};

class FailedEntries : public UnZipTest, public ::testing::WithParamInterface<int> {};

TEST_P(FailedEntries, LeaveTheOldFileAsItWas) {
  ZipEntrySpec badCrc;
  badCrc.name = "a.txt";
  badCrc.data = "new content";
  // The stored CRC does not match the data, so the entry fails only after its content has been
  // decoded.
  badCrc.crcOverride = 0x12345678;
  ZipEntrySpec unknownMethod;
  unknownMethod.name = "a.txt";
  unknownMethod.data = "xxxx";
  unknownMethod.method = 7;
  ZipEntrySpec encrypted;
  encrypted.name = "a.txt";
  encrypted.data = "secret content";
  encrypted.password = "right";
  ZipEntrySpec longEntry;
  longEntry.name = "a.txt";
  longEntry.data = std::string(200000, 'n');
  std::vector<FailureRow> rows = {
      {"CRC error", ZipBuilder().Add(badCrc).File("b.txt", "b"), {}},
      {"unknown method", ZipBuilder().Add(unknownMethod).File("b.txt", "b"), {}},
      {"wrong password", ZipBuilder().Add(encrypted).File("b.txt", "b"), {"wrong"}},
      {"cut stream", ZipBuilder().Add(longEntry), {}, 100000},
  };
  for (FailureRow& row : rows) {
    SCOPED_TRACE(row.what);
    { std::ofstream(Out("a.txt"), std::ios::binary) << "the old file"; }
    errors_.clear();
    if (row.cutTo == 0) {
      Use(row.zip);
    } else {
      // Only the first cutTo bytes are written, and the archive and destination are set by hand
      // because Use() would write the whole archive.
      const std::vector<std::uint8_t> bytes = row.zip.Build();
      std::ofstream(root_ / "cut.zip", std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(row.cutTo));
      unzip_.SetArchiveFile(Sys(root_ / "cut.zip"));
      unzip_.SetExtractDir(Sys(root_ / "out"));
    }
    unzip_.Passwords = row.passwords;
    unzip_.Threads = GetParam();
    unzip_.Extract();
    // The entry failed, so its temporary output must be dropped and the original left byte for
    // byte.
    EXPECT_EQ(ReadNative(Out("a.txt")), "the old file");
    EXPECT_TRUE(TemporaryFilesBelow(root_ / "out").empty());
  }
  // A good entry replaces it.
  Use(ZipBuilder().File("a.txt", "replaced").File("b.txt", "b"));
  unzip_.Extract();
  EXPECT_EQ(ReadNative(Out("a.txt")), "replaced");
  EXPECT_TRUE(TemporaryFilesBelow(root_ / "out").empty());
}

TEST_P(FailedEntries, WrittenInPlaceWhenTheHostAsks) {
  { std::ofstream(Out("a.txt"), std::ios::binary) << "the old file"; }
  ZipEntrySpec badCrc;
  badCrc.name = "a.txt";
  badCrc.data = "new content";
  badCrc.crcOverride = 0x12345678;
  Use(ZipBuilder().Add(badCrc).File("b.txt", "b"));
  unzip_.WriteInPlace = true;
  unzip_.Threads = GetParam();
  unzip_.Extract();
  // Writing in place puts the decoded bytes straight into the target, so a CRC failure found at
  // the end still leaves the new content.
  EXPECT_EQ(ReadNative(Out("a.txt")), "new content");
}

TEST_P(FailedEntries, KeepTheEventsOfAnOverwrite) {
  { std::ofstream(Out("a.txt"), std::ios::binary) << "the old file"; }
  Use(ZipBuilder().File("a.txt", "replaced").File("b.txt", "b"));
  std::vector<std::string> events;
  unzip_.ConfirmOverwrites = true;
  unzip_.OnBegin = [&](TUnZip&, const std::string& f, int n, bool&) { events.push_back("begin " + f + " " + std::to_string(n)); };
  unzip_.OnFileExists = [&](TUnZip&, const std::string& f, std::string&, TOverwriteMode& m) {
    events.push_back("exists " + f);
    m = omOverwrite;
  };
  unzip_.OnEnd = [&](TUnZip&, const std::string& f, bool ok) {
    // The file is in place when OnEnd comes.
    events.push_back("end " + f + (ok ? " +" : " -") + (f == OutSys("a.txt") ? " " + ReadNative(Out("a.txt")) : ""));
  };
  unzip_.Threads = GetParam();
  // Returns the number of entries written, here both.
  EXPECT_EQ(unzip_.Extract(), 2);
  EXPECT_EQ(events, (std::vector<std::string>{"begin " + OutSys("a.txt") + " 1", "exists " + OutSys("a.txt"),
                                              "end " + OutSys("a.txt") + " + replaced", "begin " + OutSys("b.txt") + " 2",
                                              "end " + OutSys("b.txt") + " +"}));
}

INSTANTIATE_TEST_SUITE_P(Engine, FailedEntries, ::testing::Values(1, 4));

#ifndef _WIN32

TEST_F(UnZipTest, AKilledRunLeavesTheOldFile) {
  { std::ofstream(Out("big.bin"), std::ios::binary) << "the old file"; }
  // 8 MiB, so the entry is still being written when the first progress event arrives.
  Use(ZipBuilder().File("big.bin", std::string(8 << 20, 'b')));
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Says when the entry is under way, then dawdles until killed.
    bool said = false;
    // The first progress call writes a byte into the pipe and then blocks, so the parent knows the
    // output is open.
    unzip_.OnProgress = [&](TUnZip&, std::uint8_t, std::uint8_t) {
      if (!said) {
        said = true;
        (void)!::write(ready[1], "x", 1);
        ::sleep(30);
      }
    };
    unzip_.Extract();
    ::_exit(0);
  }
  char c = 0;
  // Blocks until the child is inside the entry; only then is it killed.
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  EXPECT_EQ(ReadNative(Out("big.bin")), "the old file");
  // Besides it, at most the killed run's temporary file, which the next run is not misled by:
  // it extracts the entry, leaves the stray as it was and leaves no temporary file of its own.
  const std::vector<std::string> strays = TemporaryFilesBelow(root_ / "out");
  std::size_t others = 0;
  // Every name in out other than big.bin must be one of the temporary files found above.
  for (const auto& p : fs::directory_iterator(root_ / "out")) others += p.path().filename() != "big.bin";
  EXPECT_EQ(others, strays.size());
  EXPECT_LE(strays.size(), 1u);
  std::vector<std::uintmax_t> straySizes;
  for (const std::string& stray : strays) straySizes.push_back(fs::file_size(stray));
  errors_.clear();
  // The next run sees one entry and writes it, with no error about the stray.
  EXPECT_EQ(unzip_.Extract(), 1);
  EXPECT_TRUE(errors_.empty());
  EXPECT_EQ(ReadNative(Out("big.bin")), std::string(8 << 20, 'b'));
  // The run neither removed nor reused the stray, and left no temporary file of its own.
  EXPECT_EQ(TemporaryFilesBelow(root_ / "out"), strays);
  for (std::size_t i = 0; i < strays.size(); ++i) EXPECT_EQ(fs::file_size(strays[i]), straySizes[i]);
}

TEST_F(UnZipTest, AFullDiskLeavesTheOldFileAndNamesTheCause) {
  const fs::path small = root_ / "small";
  fs::create_directories(small);
  // 256 KiB of tmpfs cannot hold the 1 MiB entry. Mounting usually needs privileges, hence the
  // skip.
  const std::string mount = "mount -t tmpfs -o size=256k tmpfs '" + small.string() + "' 2>/dev/null";
  if (std::system(mount.c_str()) != 0) GTEST_SKIP() << "no tmpfs can be mounted here";
  { std::ofstream(small / "big.bin", std::ios::binary) << "the old file"; }
  Use(ZipBuilder().File("big.bin", std::string(1 << 20, 'b')).File("c.txt", "c"));
  unzip_.SetExtractDir(Sys(small));
  unzip_.Extract();
  // The results are read before unmounting, because the tmpfs contents vanish with it.
  const std::string old = ReadNative(small / "big.bin");
  const bool strays = !TemporaryFilesBelow(small).empty();
  std::system(("umount '" + small.string() + "'").c_str());
  EXPECT_EQ(old, "the old file");
  EXPECT_FALSE(strays);
  bool full = false;
  for (const ErrorRecord& e : errors_) full = full || e.code == kMsgDiskFull;
  EXPECT_TRUE(full);
#ifdef NQ_NQUNZIP
  // The command line says so in its exit code, and keeps the old file too.
  ASSERT_EQ(std::system(mount.c_str()), 0);
  { std::ofstream(small / "big.bin", std::ios::binary) << "the old file"; }
  // The same archive again through the command-line program, with -o to overwrite, -qq for quiet
  // and -d for the destination.
  const int status = std::system(("'" NQ_NQUNZIP "' -qq -o -d '" + small.string() + "' '" + (root_ / "a.zip").string() +
                                  "' >/dev/null 2>&1").c_str());
  const std::string oldAgain = ReadNative(small / "big.bin");
  const bool straysAgain = !TemporaryFilesBelow(small).empty();
  std::system(("umount '" + small.string() + "'").c_str());
  // The process must end normally with exit code 50 for the full disk.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 50) << status;
  EXPECT_EQ(oldAgain, "the old file");
  EXPECT_FALSE(straysAgain);
#endif
}

#endif  // !_WIN32

}  // namespace
}  // namespace nq::engine::testing
