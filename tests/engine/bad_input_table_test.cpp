// The bad-input table: archives that are damaged or hostile, each with what the engine reports
// and what is on disk afterwards. Every row also checks what holds for all of them: nothing is
// written outside the target folder, the file that was there before the run is intact, and
// every file left in the target either has its true content or was named in a report.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/engine_messages.h"
#include "unzip_fixture.h"

namespace nq::engine::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kLocalSig = 0x04034B50;
constexpr std::uint32_t kCentralSig = 0x02014B50;
constexpr std::uint32_t kEndSig = 0x06054B50;

void Put32At(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<std::uint8_t>(v >> (8 * i));
}
void Put16At(Bytes& b, std::size_t at, std::uint16_t v) {
  b.at(at) = static_cast<std::uint8_t>(v);
  b.at(at + 1) = static_cast<std::uint8_t>(v >> 8);
}
std::uint32_t Get32At(const Bytes& b, std::size_t at) {
  return b.at(at) | (b.at(at + 1) << 8) | (b.at(at + 2) << 16) | (static_cast<std::uint32_t>(b.at(at + 3)) << 24);
}

// Positions of every record with signature sig, in file order.
std::vector<std::size_t> RecordsOf(const Bytes& b, std::uint32_t sig) {
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i + 4 <= b.size(); ++i)
    if (Get32At(b, i) == sig) at.push_back(i);
  return at;
}

// The true contents of the entries the rows are built from.
const std::map<std::string, std::string> kContent = {
    {"a.txt", "alpha alpha alpha"}, {"b.txt", "bravo"}, {"c.txt", "charlie"}};

Bytes GoodArchive() {
  return ZipBuilder().File("a.txt", kContent.at("a.txt")).File("b.txt", kContent.at("b.txt")).Build();
}

const std::string kStoredNameContent = "x";

Bytes StoredNames(const std::vector<std::string>& names) {
  ZipBuilder zip;
  for (const std::string& n : names) zip.File(n, kStoredNameContent);
  return zip.Build();
}

// A stored entry declaring 4 GB (packed and unpacked) over its few real bytes.
Bytes DeclaredFourGigabytes() {
  Bytes b = ZipBuilder().File("huge.bin", "tiny").Build();
  for (std::size_t at : RecordsOf(b, kLocalSig)) {
    Put32At(b, at + 18, 0xFFFFFFF0);
    Put32At(b, at + 22, 0xFFFFFFF0);
  }
  for (std::size_t at : RecordsOf(b, kCentralSig)) {
    Put32At(b, at + 20, 0xFFFFFFF0);
    Put32At(b, at + 24, 0xFFFFFFF0);
  }
  return b;
}

// A deflated entry declaring 4 GB whose stream is a few bytes long.
Bytes DeflatedFourGigabytes() {
  ZipEntrySpec e;
  e.name = "huge.bin";
  e.method = 8;
  e.data = std::string("\x03\x00", 2);  // an empty fixed-codes final block
  e.crcOverride = 0x0BADF00D;
  e.unpackedOverride = 0xFFFFFFF0;
  return ZipBuilder().Add(e).Build();
}

// Three directory entries naming one local header (and so its name and data): a crafted
// overlap that would let the later entries overwrite the first one's output.
Bytes OverlappingEntries() {
  Bytes b = ZipBuilder().File("a.txt", kContent.at("a.txt")).File("b.txt", "b").File("c.txt", "c").Build();
  const std::vector<std::size_t> central = RecordsOf(b, kCentralSig);
  for (std::size_t at : central) Put32At(b, at + 42, 0);  // all point at the first local header
  return b;
}

Bytes DirectoryPastTheEnd() {
  Bytes b = GoodArchive();
  Put32At(b, RecordsOf(b, kEndSig).back() + 16, 0x7FFFFF00);
  return b;
}

Bytes EntryCountBeyondTheDirectory() {
  Bytes b = GoodArchive();
  const std::size_t end = RecordsOf(b, kEndSig).back();
  Put16At(b, end + 8, 0xFFFF);
  Put16At(b, end + 10, 0xFFFF);
  return b;
}

Bytes LocalOffsetPastTheEnd() {
  Bytes b = GoodArchive();
  Put32At(b, RecordsOf(b, kCentralSig)[0] + 42, 0x7FFFFFF0);
  return b;
}

Bytes NameLengthPastTheEnd() {
  Bytes b = GoodArchive();
  Put16At(b, RecordsOf(b, kCentralSig).back() + 28, 0xFFFF);
  return b;
}

Bytes Encrypted(const std::string& password) {
  ZipEntrySpec e;
  e.name = "secret.txt";
  e.data = "the secret";
  e.password = password;
  return ZipBuilder().Add(e).File("b.txt", kContent.at("b.txt")).Build();
}

std::map<std::string, std::string> ContentOfAB() {
  return {{"a.txt", kContent.at("a.txt")}, {"b.txt", kContent.at("b.txt")}};
}

// What the stored copy of DeclaredFourGigabytes writes: the entry's bytes and then everything up
// to the end of the file.
std::string StoredTail() {
  const Bytes b = DeclaredFourGigabytes();
  const std::size_t data = 30 + 8;
  return std::string(b.begin() + data, b.end());
}

Bytes ControlNames() {
  return StoredNames({"tab\there.txt", std::string("nul\0byte.txt", 12), "bell\a.txt", "line\nfeed.txt"});
}

struct Row {
  std::string name;
  std::function<Bytes()> archive;
  std::vector<std::string> passwords;
  int written;                               // what Extract returns
  std::vector<int> codes;                    // every OnError code, in order
  std::map<std::string, std::string> files;  // the target's files afterwards (besides the old one)
  // false: only what holds for every row is checked (truncations, where each cut differs, and
  // names whose fate depends on the file system).
  bool exact = true;
};

const std::string kEarlierFile = "earlier.txt";
const std::string kEarlierContent = "written by an earlier run";

class BadInputTable : public UnZipTest, public ::testing::WithParamInterface<Row> {
 protected:
  // Every file below dir, as relative paths with "/".
  static std::map<std::string, std::string> FilesBelow(const fs::path& dir) {
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator(); ++it) {
      if (!it->is_regular_file()) continue;
      std::string name = Utf8Of(fs::relative(it->path(), dir));
      std::replace(name.begin(), name.end(), '\\', '/');
      files[name] = ReadNative(it->path());
    }
    return files;
  }
};

TEST_P(BadInputTable, ReportsAndLeavesTheDiskAsExpected) {
  const Row& row = GetParam();
  const Bytes bytes = row.archive();
  {
    std::ofstream f(root_ / "a.zip", std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  std::ofstream(Out(kEarlierFile)) << kEarlierContent;
  unzip_.SetArchiveFile(Sys(root_ / "a.zip"));
  unzip_.SetExtractDir(Sys(root_ / "out"));
  unzip_.Passwords = row.passwords;

  std::set<std::string> told;  // outputs named in a report or ended with a false verdict
  if (!row.exact) {
    unzip_.OnEnd = [&](TUnZip&, const std::string& f, bool ok) {
      if (!ok) told.insert(f);
    };
  }

  const int written = unzip_.Extract();

  std::map<std::string, std::string> files = FilesBelow(root_ / "out");
  EXPECT_EQ(files[kEarlierFile], kEarlierContent) << "the earlier output was touched";
  files.erase(kEarlierFile);
  if (row.exact) {
    EXPECT_EQ(written, row.written);
    EXPECT_EQ(Codes(), row.codes);
    EXPECT_EQ(files, row.files);
  } else {
    for (const auto& e : errors_) told.insert(e.fileName);
    EXPECT_LE(written, 4);
    for (const auto& [name, content] : files) {
      const auto truth = kContent.find(name);
      const bool whole = truth != kContent.end() ? truth->second == content
                                                 : content == kStoredNameContent;
      EXPECT_TRUE(whole || told.count(OutSys(name)) != 0)
          << name << " was left damaged without a report";
    }
  }
  // Nothing besides the archive and the target in the scratch folder.
  for (const auto& e : fs::directory_iterator(root_)) {
    const std::string name = Utf8Of(e.path().filename());
    EXPECT_TRUE(name == "a.zip" || name == "out") << name << " was written outside the target";
  }
}

// The good archive cut at every boundary between its structures (and inside each record).
void AddTruncations(std::vector<Row>& rows) {
  const Bytes good = GoodArchive();
  std::set<std::size_t> cuts;
  for (std::uint32_t sig : {kLocalSig, kCentralSig, kEndSig}) {
    for (std::size_t at : RecordsOf(good, sig)) {
      cuts.insert(at);
      cuts.insert(at + 2);
      cuts.insert(at + 30);  // after a local header's fixed part (inside a central one)
    }
  }
  for (std::size_t at : RecordsOf(good, kLocalSig)) {
    const std::size_t name = 30 + (good[at + 26] | (good[at + 27] << 8));
    cuts.insert(at + name);                            // after the name: no data
    cuts.insert(at + name + 3);                        // inside the data
    cuts.insert(at + name + Get32At(good, at + 18));  // after the data
  }
  cuts.insert(good.size() - 1);
  for (std::size_t cut : cuts) {
    if (cut == 0 || cut >= good.size()) continue;
    Row row{"cut_at_" + std::to_string(cut), [good, cut] { return Bytes(good.begin(), good.begin() + cut); }, {}, 0, {}, {}};
    row.exact = false;
    rows.push_back(row);
  }
}

std::vector<Row> Rows() {
  const int crc = kMsgCrcFailed;
  std::vector<Row> rows = {
      {"empty_file", [] { return Bytes(); }, {}, 0, {}, {}},
      {"nineteen_bytes", [] { return Bytes(19, 'P'); }, {}, 0, {}, {}},
      // Directory records that lie: the local headers are read instead, or the entry is
      // reported and skipped.
      {"directory_past_the_end", DirectoryPastTheEnd, {}, 2, {}, ContentOfAB()},
      {"entry_count_beyond_the_directory", EntryCountBeyondTheDirectory, {}, 2, {}, ContentOfAB()},
      {"local_offset_past_the_end", LocalOffsetPastTheEnd, {}, 1, {kMsgBadLocalOffset}, {{"b.txt", "bravo"}}},
      // The last name runs into the end record: that entry's name is damaged, not taken.
      {"name_length_past_the_end", NameLengthPastTheEnd, {}, 1, {kMsgBadFileHeader},
       {{"a.txt", kContent.at("a.txt")}}},
      // Every directory entry names the first local header: the first is extracted, the later
      // ones are reported and passed over, so they cannot overwrite its good output.
      {"overlapping_entries", OverlappingEntries, {}, 1, {kMsgBadLocalOffset, kMsgBadLocalOffset},
       {{"a.txt", kContent.at("a.txt")}}},
      // Declared sizes are not trusted: the stored copy ends with the file, the inflate with its
      // stream, both in no time and without memory for 4 GB.
      {"declared_4gb_stored", DeclaredFourGigabytes, {}, 1, {crc}, {{"huge.bin", StoredTail()}}},
      {"declared_4gb_deflated", DeflatedFourGigabytes, {}, 1, {crc}, {{"huge.bin", ""}}},
      {"parent_folder_names", [] { return StoredNames({"../up.txt", "in/../../up2.txt", "ok.txt"}); },
       {}, 1, {kMsgInvalidFileName, kMsgInvalidFileName}, {{"ok.txt", "x"}}},
      {"parent_after_drive", [] { return StoredNames({"C:..\\up.txt", "C:../up2.txt", "ok.txt"}); },
       {}, 1, {kMsgInvalidFileName, kMsgInvalidFileName}, {{"ok.txt", "x"}}},
      // A drive is dropped, also a drive-relative one; a ":" left after it would name a stream of
      // another file on Windows, so such names are refused everywhere.
      {"drive_letter_names", [] { return StoredNames({"C:\\drive.txt", "D:rel.txt"}); },
       {}, 2, {}, {{"drive.txt", "x"}, {"rel.txt", "x"}}},
      {"colon_after_the_drive", [] { return StoredNames({"dir/D:rel.txt", "a.txt:hidden", "C:x:y", "ok.txt"}); },
       {}, 1, {kMsgInvalidFileName, kMsgInvalidFileName, kMsgInvalidFileName}, {{"ok.txt", "x"}}},
      // Nothing left to name a file once the drive or root is dropped: the output cannot be
      // created, and the run goes on.
      {"no_file_name_left", [] { return StoredNames({"x:", ":", "/", "//", "ok.txt"}); },
       {}, 1, {kMsgErrorOpening, crc, kMsgErrorOpening, crc, kMsgErrorOpening, crc, kMsgErrorOpening, crc},
       {{"ok.txt", "x"}}},
      {"absolute_names", [] { return StoredNames({"/abs.txt", "\\abs2.txt", "\\\\server\\share\\unc.txt"}); },
       {}, 3, {}, {{"abs.txt", "x"}, {"abs2.txt", "x"}, {"server/share/unc.txt", "x"}}},
      {"same_name_twice", [] { return ZipBuilder().File("a.txt", "first").File("a.txt", "second").Build(); },
       {}, 2, {}, {{"a.txt", "second"}}},
      {"folder_then_file_of_one_name",
       [] { return ZipBuilder().Folder("x/").File("x/in.txt", "in").File("x", "file").Build(); },
       {}, 1, {kMsgErrorOpening, crc}, {{"x/in.txt", "in"}}},
      {"file_then_folder_of_one_name",
       [] { return ZipBuilder().File("x", "file").Folder("x/").File("x/in.txt", "in").Build(); },
       {}, 1, {kMsgErrorOpening, crc}, {{"x", "file"}}},
      // No password fits and nobody can be asked: the entry is passed over, the rest extracted.
      {"wrong_password", [] { return Encrypted("right"); }, {"wrong"}, 1, {kMsgWrongPassword, crc},
       {{"b.txt", "bravo"}}},
  };
#ifdef _WIN32
  // Names the Windows file system treats specially: refused or reported, never outside.
  Row control{"control_characters", ControlNames, {}, 0, {}, {}};
  Row devices{"device_names", [] { return StoredNames({"CON", "NUL", "AUX", "dir/aux.txt", "com1.log"}); }, {}, 0, {}, {}};
  control.exact = devices.exact = false;
  rows.insert(rows.end(), {control, devices});
#else
  // Legal in POSIX names; a NUL ends the name.
  rows.push_back({"control_characters", ControlNames, {}, 4, {},
                  {{"bell\a.txt", "x"}, {"line\nfeed.txt", "x"}, {"nul", "x"}, {"tab\there.txt", "x"}}});
#endif
  AddTruncations(rows);
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Engine, BadInputTable, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.name; });

}  // namespace
}  // namespace nq::engine::testing
