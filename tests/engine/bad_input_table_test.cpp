// The bad-input table: archives that are damaged or hostile, each with what the engine reports
// and what is on disk afterwards. Every row also checks what holds for all of them: nothing is
// written outside the target folder, the file that was there before the run is intact, and
// every file left in the target either has its true content or was named in a report.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#endif

#include "archive/arc_type.h"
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

// The first local header names another method, or other sizes, than its central header.
Bytes LocalMethodDisagrees() {
  Bytes b = GoodArchive();
  Put16At(b, RecordsOf(b, kLocalSig).front() + 8, 8);
  return b;
}
Bytes LocalSizesDisagree() {
  Bytes b = GoodArchive();
  Put32At(b, RecordsOf(b, kLocalSig).front() + 18, 99);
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


// ---- Archive structure and data that contradict the headers ----

constexpr std::uint32_t kZip64EndSig = 0x06064B50;
constexpr std::uint32_t kZip64LocatorSig = 0x07064B50;

// The stored entry "dd.txt" keeps its sizes and CRC in a data descriptor.
const std::string kDescriptorContent = "descriptor data";

ZipBuilder WithDescriptorEntry() {
  ZipEntrySpec dd;
  dd.name = "dd.txt";
  dd.data = kDescriptorContent;
  dd.dataDescriptor = true;
  return std::move(ZipBuilder().File("a.txt", kContent.at("a.txt")).Add(dd).File("b.txt", kContent.at("b.txt")));
}

std::map<std::string, std::string> ContentOfADB() {
  return {{"a.txt", kContent.at("a.txt")}, {"dd.txt", kDescriptorContent}, {"b.txt", kContent.at("b.txt")}};
}

Bytes LongComment(std::size_t length) { return WithDescriptorEntry().Comment(std::string(length, 'c')).Build(); }

Bytes EndRecordCutShort() {
  Bytes b = GoodArchive();
  b.resize(RecordsOf(b, kEndSig).back() + 12);
  return b;
}

Bytes DirectorySizePastTheEnd() {
  Bytes b = GoodArchive();
  Put32At(b, RecordsOf(b, kEndSig).back() + 12, 0x7FFFFF00);
  return b;
}

Bytes EntryCountDisagrees() {
  Bytes b = GoodArchive();
  const std::size_t end = RecordsOf(b, kEndSig).back();
  Put16At(b, end + 8, 1);
  Put16At(b, end + 10, 1);
  return b;
}

Bytes DirectoryDiskAfterTheLast() {
  Bytes b = GoodArchive();
  Put16At(b, RecordsOf(b, kEndSig).back() + 6, 7);
  return b;
}

// The good archive with a Zip64 end record and locator before its end record; locatorTarget
// turns the Zip64 record's true position into the one the locator gives.
Bytes WithZip64(const std::function<std::uint64_t(std::uint64_t)>& locatorTarget) {
  Bytes b = GoodArchive();
  const std::size_t end = RecordsOf(b, kEndSig).back();
  const std::uint32_t size = Get32At(b, end + 12), offset = Get32At(b, end + 16);
  Bytes records(76, 0);
  Put32At(records, 0, kZip64EndSig);
  Put32At(records, 4, 44);
  Put16At(records, 12, 45);
  Put16At(records, 14, 45);
  Put32At(records, 24, 2);  // entries on this disk and in total (64-bit, high halves 0)
  Put32At(records, 32, 2);
  Put32At(records, 40, size);
  Put32At(records, 48, offset);
  const std::uint64_t target = locatorTarget(end);
  Put32At(records, 56, kZip64LocatorSig);
  Put32At(records, 64, static_cast<std::uint32_t>(target));
  Put32At(records, 68, static_cast<std::uint32_t>(target >> 32));
  Put32At(records, 72, 1);
  b.insert(b.begin() + static_cast<std::ptrdiff_t>(end), records.begin(), records.end());
  const std::size_t newEnd = end + records.size();
  Put16At(b, newEnd + 8, 0xFFFF);
  Put16At(b, newEnd + 10, 0xFFFF);
  Put32At(b, newEnd + 12, 0xFFFFFFFF);
  Put32At(b, newEnd + 16, 0xFFFFFFFF);
  return b;
}


// ---- Records that real writers make, and their damaged forms ----

// The Zip64 form of the good archive with its records changed by `change` (given the position
// of the Zip64 end record; the locator is 56 bytes on).
Bytes Zip64Changed(const std::function<void(Bytes&, std::size_t)>& change) {
  Bytes b = WithZip64([](std::uint64_t at) { return at; });
  change(b, RecordsOf(b, kZip64EndSig).back());
  return b;
}

// One end record naming disk 2 as its own and the directory's: the last part of a split
// archive whose other parts are not there.
Bytes EndRecordNamesLaterDisks() {
  Bytes b = GoodArchive();
  const std::size_t end = RecordsOf(b, kEndSig).back();
  Put16At(b, end + 4, 2);
  Put16At(b, end + 6, 2);
  return b;
}

// A Zip64 extended-information block with both sizes.
std::string Zip64Sizes(std::uint64_t size) {
  std::string block = {'\x01', '\x00', '\x10', '\x00'};
  for (int half = 0; half < 2; ++half)
    for (int i = 0; i < 8; ++i) block += static_cast<char>(size >> (8 * i));
  return block;
}

// The first local header keeps its sizes in Zip64 blocks (its fields 0xFFFFFFFF), as many as
// given; every later offset moves with them.
Bytes LocalZip64Blocks(const std::vector<std::uint64_t>& sizes) {
  Bytes b = GoodArchive();
  std::string blocks;
  for (std::uint64_t size : sizes) blocks += Zip64Sizes(size);
  const std::size_t at = RecordsOf(b, kLocalSig).front();
  const std::size_t nameLength = b.at(at + 26) | (b.at(at + 27) << 8);
  const std::size_t extraLength = b.at(at + 28) | (b.at(at + 29) << 8);
  b.insert(b.begin() + static_cast<std::ptrdiff_t>(at + 30 + nameLength + extraLength), blocks.begin(), blocks.end());
  Put16At(b, at + 28, static_cast<std::uint16_t>(extraLength + blocks.size()));
  Put32At(b, at + 18, 0xFFFFFFFF);
  Put32At(b, at + 22, 0xFFFFFFFF);
  const auto moved = static_cast<std::uint32_t>(blocks.size());
  for (std::size_t c : RecordsOf(b, kCentralSig))
    if (Get32At(b, c + 42) > at) Put32At(b, c + 42, Get32At(b, c + 42) + moved);
  const std::size_t end = RecordsOf(b, kEndSig).back();
  Put32At(b, end + 16, Get32At(b, end + 16) + moved);
  return b;
}

// Offsets written for bytes in front that are no longer there (a stub cut off after the offsets
// were adjusted to it): every offset is too large by n.
Bytes BytesRemovedInFront(Bytes b, std::uint32_t n) {
  for (std::size_t c : RecordsOf(b, kCentralSig)) Put32At(b, c + 42, Get32At(b, c + 42) + n);
  const std::size_t end = RecordsOf(b, kEndSig).back();
  Put32At(b, end + 16, Get32At(b, end + 16) + n);
  if (!RecordsOf(b, kZip64EndSig).empty()) {
    const std::size_t z = RecordsOf(b, kZip64EndSig).back();
    Put32At(b, z + 48, Get32At(b, z + 48) + n);
    Put32At(b, z + 56 + 8, Get32At(b, z + 56 + 8) + n);
  }
  return b;
}

// Bytes in front that the offsets do not count (a self-extractor's script stub).
Bytes BytesInFront(Bytes b, std::size_t n) {
  const std::string script = "#!/bin/sh\nexec unzip \"$0\"\n";
  Bytes stub(n, '#');
  std::copy(script.begin(), script.end(), stub.begin());
  b.insert(b.begin(), stub.begin(), stub.end());
  return b;
}

// The good archive whose comment is a whole archive of its own.
Bytes ArchiveInTheComment() {
  const Bytes inner = ZipBuilder().File("c.txt", kContent.at("c.txt")).Build();
  return ZipBuilder()
      .File("a.txt", kContent.at("a.txt"))
      .File("b.txt", kContent.at("b.txt"))
      .Comment(std::string(inner.begin(), inner.end()))
      .Build();
}

Bytes LocalHeadersOnly() { return WithDescriptorEntry().OmitCentralDirectory().Build(); }

// The stored descriptor entry of LocalHeadersOnly whose descriptor is gone.
Bytes DescriptorMissing() {
  Bytes b = LocalHeadersOnly();
  for (std::size_t at : RecordsOf(b, 0x08074B50)) Put32At(b, at + 8, 0xDEAD);
  return b;
}

Bytes LocalHeadersThenGarbage() {
  Bytes b = ZipBuilder().File("a.txt", kContent.at("a.txt")).File("b.txt", kContent.at("b.txt")).OmitCentralDirectory().Build();
  b.insert(b.end(), 40, 'G');
  return b;
}

Bytes LocalHeaderCutShort() {
  Bytes b = ZipBuilder().File("a.txt", kContent.at("a.txt")).File("b.txt", kContent.at("b.txt")).OmitCentralDirectory().Build();
  b.resize(RecordsOf(b, kLocalSig).back() + 12);
  return b;
}

// A deflated "d.txt" (raw deflate bytes as given, with the CRC of `content`) before "b.txt";
// declaredSize and packedDelta change its sizes in both headers.
const std::string kDeflated(240, 'd');

Bytes Deflated(const std::string& stream, const std::string& content, std::uint32_t declaredSize,
               int packedDelta = 0) {
  ZipEntrySpec e;
  e.name = "d.txt";
  e.method = 8;
  e.data = stream;
  e.crcOverride = codecs::Crc32Of(content.data(), content.size());
  e.unpackedOverride = declaredSize;
  Bytes b = ZipBuilder().Add(e).File("b.txt", kContent.at("b.txt")).Build();
  if (packedDelta != 0) {
    for (std::size_t at : RecordsOf(b, kLocalSig)) {
      if (b.at(at + 30) != 'd') continue;
      Put32At(b, at + 18, static_cast<std::uint32_t>(static_cast<int>(stream.size()) + packedDelta));
    }
    for (std::size_t at : RecordsOf(b, kCentralSig)) {
      if (b.at(at + 46) != 'd') continue;
      Put32At(b, at + 20, static_cast<std::uint32_t>(static_cast<int>(stream.size()) + packedDelta));
    }
  }
  return b;
}

// One stored deflate block holding data (final or not).
std::string StoredBlock(const std::string& data, bool final) {
  std::string block(1, final ? '\x01' : '\x00');
  const auto n = static_cast<std::uint16_t>(data.size());
  for (std::uint16_t v : {n, static_cast<std::uint16_t>(~n)}) {
    block += static_cast<char>(v & 0xFF);
    block += static_cast<char>(v >> 8);
  }
  return block + data;
}

// "a.txt" is stored and its data hold a copy of the local header and data of "b.txt", where
// the directory's "b.txt" points: the two entries overlap.
Bytes OverlappedData() {
  const Bytes inner = ZipBuilder().File("b.txt", kContent.at("b.txt")).OmitCentralDirectory().Build();
  const std::string quoted = "xx" + std::string(inner.begin(), inner.end()) + "yy";
  Bytes b = ZipBuilder().File("a.txt", quoted).File("b.txt", kContent.at("b.txt")).Build();
  Put32At(b, RecordsOf(b, kCentralSig).back() + 42, 30 + 5 + 2);
  return b;
}

std::string OverlappedOuter() {
  const Bytes inner = ZipBuilder().File("b.txt", kContent.at("b.txt")).OmitCentralDirectory().Build();
  return "xx" + std::string(inner.begin(), inner.end()) + "yy";
}


// ---- What the peers say ----
//
// The peers' column of the table: the exit codes of Info-ZIP unzip 6.0 (`unzip -t`) and of
// 7-Zip 26.02 (`7zz t`) on each row's archive; 0 is fine, 1 a warning, 2 and above a damaged
// archive or entry. Recorded from the peers themselves (BadInputPeers.AgreeWithTheColumn runs
// them again where they are installed).
struct PeerVerdict {
  int unzip;
  int sevenZip;
  bool BothReject() const { return unzip >= 2 && sevenZip >= 2; }
  bool BothAccept() const { return unzip == 0 && sevenZip == 0; }
  bool operator==(const PeerVerdict&) const = default;
};

const std::map<std::string, PeerVerdict>& PeerColumn() {
  static const std::map<std::string, PeerVerdict> column = {
      {"empty_file", {9, 2}},
      {"nineteen_bytes", {9, 2}},
      {"directory_past_the_end", {12, 2}},
      {"entry_count_beyond_the_directory", {3, 2}},
      {"local_offset_past_the_end", {3, 2}},
      {"name_length_past_the_end", {51, 2}},
      {"overlapping_entries", {12, 2}},
      {"declared_4gb_stored", {12, 2}},
      {"declared_4gb_deflated", {2, 2}},
      {"parent_folder_names", {0, 0}},
      {"parent_after_drive", {0, 0}},
      {"drive_letter_names", {0, 0}},
      {"colon_after_the_drive", {0, 0}},
      {"no_file_name_left", {0, 0}},
      {"absolute_names", {0, 0}},
      {"same_name_twice", {0, 0}},
      {"folder_then_file_of_one_name", {0, 0}},
      {"file_then_folder_of_one_name", {0, 0}},
      {"wrong_password", {1, 2}},
      {"control_characters", {0, 0}},
      {"cut_at_2", {9, 2}},
      {"cut_at_30", {9, 2}},
      {"cut_at_35", {9, 2}},
      {"cut_at_38", {9, 2}},
      {"cut_at_52", {9, 2}},
      {"cut_at_54", {9, 2}},
      {"cut_at_82", {9, 2}},
      {"cut_at_87", {9, 2}},
      {"cut_at_90", {9, 2}},
      {"cut_at_92", {9, 2}},
      {"cut_at_94", {9, 2}},
      {"cut_at_122", {9, 2}},
      {"cut_at_143", {9, 2}},
      {"cut_at_145", {9, 2}},
      {"cut_at_173", {9, 2}},
      {"cut_at_194", {9, 2}},
      {"cut_at_196", {9, 2}},
      {"cut_at_215", {9, 2}},
      {"long_comment_32767", {0, 0}},
      {"long_comment_65535", {0, 0}},
      {"end_record_cut_short", {9, 2}},
      {"directory_size_past_the_end", {3, 2}},
      {"entry_count_disagrees", {3, 2}},
      {"directory_disk_after_the_last", {0, 0}},
      {"zip64_records", {0, 0}},
      {"zip64_locator_pointing_at_itself", {9, 2}},
      {"zip64_locator_past_the_end", {9, 2}},
      {"local_headers_with_descriptor", {9, 2}},
      {"local_descriptor_missing", {9, 2}},
      {"local_headers_then_garbage", {9, 2}},
      {"local_header_cut_short", {9, 2}},
      {"deflate_ends_before_its_size", {0, 2}},
      {"deflate_holds_more_than_its_size", {2, 2}},
      {"deflate_without_final_block", {2, 2}},
      {"deflate_past_its_compressed_size", {2, 2}},
      {"overlapped_data", {12, 0}},
      {"local_method_disagrees", {2, 2}},
      {"local_sizes_disagree", {12, 2}},
      {"end_record_names_later_disks", {1, 2}},
      {"zip64_end_names_later_disks", {3, 2}},
      {"zip64_directory_disk_after_the_last", {3, 0}},
      {"zip64_locator_counts_no_disks", {3, 0}},
      {"zip64_locator_counts_every_disk", {3, 0}},
      {"zip64_locator_names_another_disk", {3, 0}},
      {"zip64_locator_points_before_its_record", {0, 2}},
      {"zip64_directory_offset_past_the_end", {12, 2}},
      {"zip64_record_size_wrong", {12, 2}},
      {"local_zip64_blocks", {0, 0}},
      {"local_zip64_blocks_doubled", {0, 0}},
      {"local_zip64_blocks_doubled_first_wrong", {12, 2}},
      {"bytes_in_front", {1, 2}},
      {"zip64_bytes_in_front", {1, 2}},
      {"bytes_removed_in_front", {12, 0}},
      {"zip64_bytes_removed_in_front", {9, 2}},
      {"archive_in_the_comment", {1, 0}},
  };
  return column;
}

const PeerVerdict* RecordedVerdict(const std::string& row) {
  const auto it = PeerColumn().find(row);
  return it == PeerColumn().end() ? nullptr : &it->second;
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
  int threads = 1;  // the run's Threads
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
  unzip_.Threads = row.threads;
  unzip_.OnNextVolume = [](TUnZip&, std::string&, int, bool exists, bool& cancel) { cancel = !exists; };

  std::set<std::string> told;  // outputs named in a report or ended with a false verdict
  if (!row.exact) {
    unzip_.OnEnd = [&](TUnZip&, const std::string& f, bool ok) {
      if (!ok) told.insert(f);
    };
  }
  bool noDirectory = false;  // the run read the local headers: the archive is damaged
  unzip_.OnCorruptZipHeader = [&](TUnZip&, archive::THeaderTypeState, bool& cancel) {
    noDirectory = true;
    cancel = false;
  };

  const int written = unzip_.Extract();

  // What both peers reject is reported here too.
  const PeerVerdict* peers = RecordedVerdict(row.name);
  if (peers && peers->BothReject()) {
    const bool notZip = !archive::IsZipFamily(unzip_.ArcType()) || unzip_.HeadFlag.Empty();
    EXPECT_TRUE(!errors_.empty() || !told.empty() || noDirectory || notZip) << "rejected by both peers, passed here";
  }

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


// Damaged directory records and data that contradict their headers: reported, and what can be
// read is read; valid archives of the same kinds come out whole.
void AddArchiveStructureRows(std::vector<Row>& rows) {
  const int crc = kMsgCrcFailed;
  const std::string first100 = kDeflated.substr(0, 100), first10 = kDeflated.substr(0, 10);
  const auto withB = [](std::map<std::string, std::string> files) {
    files["b.txt"] = kContent.at("b.txt");
    return files;
  };
  const std::vector<Row> added = {
      // The end record lies farther back than 32 KB: comments up to their longest.
      {"long_comment_32767", [] { return LongComment(32767); }, {}, 3, {}, ContentOfADB()},
      {"long_comment_65535", [] { return LongComment(65535); }, {}, 3, {}, ContentOfADB()},
      // The central record governs the reading; the entry is reported all the same.
      {"local_method_disagrees", LocalMethodDisagrees, {}, 2, {kMsgInconsistentLocal}, ContentOfAB()},
      {"local_sizes_disagree", LocalSizesDisagree, {}, 2, {kMsgInconsistentLocal}, ContentOfAB()},
      {"end_record_cut_short", EndRecordCutShort, {}, 2, {kMsgEndRecordCutShort}, ContentOfAB()},
      {"directory_size_past_the_end", DirectorySizePastTheEnd, {}, 2, {kMsgDirectoryOutside}, ContentOfAB()},
      {"entry_count_disagrees", EntryCountDisagrees, {}, 2, {kMsgEntryCountDisagrees}, ContentOfAB()},
      {"directory_disk_after_the_last", DirectoryDiskAfterTheLast, {}, 2, {}, ContentOfAB()},
      {"zip64_records", [] { return WithZip64([](std::uint64_t at) { return at; }); }, {}, 2, {}, ContentOfAB()},
      {"zip64_locator_pointing_at_itself", [] { return WithZip64([](std::uint64_t at) { return at + 56; }); },
       {}, 2, {kMsgZip64LocatorDamaged}, ContentOfAB()},
      {"zip64_locator_past_the_end", [] { return WithZip64([](std::uint64_t) { return 1u << 30; }); },
       {}, 2, {kMsgZip64LocatorDamaged}, ContentOfAB()},
      // No directory: the local headers, with the descriptor finding where an entry ends.
      {"local_headers_with_descriptor", LocalHeadersOnly, {}, 3, {}, ContentOfADB()},
      {"local_descriptor_missing", DescriptorMissing, {}, 1, {kMsgEntryEndNotFound},
       {{"a.txt", kContent.at("a.txt")}}},
      {"local_headers_then_garbage", LocalHeadersThenGarbage, {}, 2, {kMsgBadFileHeader}, ContentOfAB()},
      {"local_header_cut_short", LocalHeaderCutShort, {}, 1, {kMsgUnexpectedEnd}, {{"a.txt", kContent.at("a.txt")}}},
      // The deflate data decide: they must end exactly at the entry's size, within its
      // compressed size, whatever the CRC of the output says.
      {"deflate_ends_before_its_size",
       [first100] { return Deflated(StoredBlock(first100, true), first100, 240); }, {}, 2,
       {kMsgDataEndEarly, crc}, withB({{"d.txt", first100}})},
      {"deflate_holds_more_than_its_size",
       [first10] { return Deflated(StoredBlock(kDeflated, true), first10, 10); }, {}, 2,
       {kMsgDataTooLong, crc}, withB({{"d.txt", first10}})},
      {"deflate_without_final_block", [] { return Deflated(StoredBlock(kDeflated, false), kDeflated, 240); },
       {}, 2, {kMsgDataCutShort, crc}, withB({{"d.txt", kDeflated}})},
      {"deflate_past_its_compressed_size",
       [] { return Deflated(StoredBlock(kDeflated, true), kDeflated, 240, -3); }, {}, 2,
       {kMsgDataCutShort, crc}, withB({{"d.txt", ""}})},
      // Entries whose data overlap: only the first of them is extracted.
      {"overlapped_data", OverlappedData, {}, 1, {kMsgOverlappedEntries}, {{"a.txt", OverlappedOuter()}}},
  };
  rows.insert(rows.end(), added.begin(), added.end());
}


// Split archives with Zip64 records, end records naming disks a one-file archive cannot have,
// Zip64 records that contradict themselves, doubled Zip64 blocks, shifted offsets and an
// archive in the comment: what is sound is read, the rest is reported.
void AddRealWriterRows(std::vector<Row>& rows) {
  const std::vector<Row> added = {
      {"end_record_names_later_disks", EndRecordNamesLaterDisks, {}, 0, {kMsgVolumeMissing}, {}},
      {"zip64_end_names_later_disks",
       [] { return Zip64Changed([](Bytes& b, std::size_t z) { Put32At(b, z + 16, 3); Put32At(b, z + 20, 3); }); },
       {}, 0, {kMsgImpossibleDisks, kMsgVolumeMissing}, {}},
      {"zip64_directory_disk_after_the_last",
       [] { return Zip64Changed([](Bytes& b, std::size_t z) { Put32At(b, z + 20, 5); }); },
       {}, 2, {kMsgImpossibleDisks}, ContentOfAB()},
      {"zip64_locator_counts_no_disks",
       [] { return Zip64Changed([](Bytes& b, std::size_t z) { Put32At(b, z + 56 + 16, 0); }); },
       {}, 2, {kMsgImpossibleDisks}, ContentOfAB()},
      {"zip64_locator_counts_every_disk",
       [] { return Zip64Changed([](Bytes& b, std::size_t z) { Put32At(b, z + 56 + 16, 0xFFFFFFFF); }); },
       {}, 2, {kMsgImpossibleDisks}, ContentOfAB()},
      {"zip64_locator_names_another_disk",
       [] { return Zip64Changed([](Bytes& b, std::size_t z) { Put32At(b, z + 56 + 4, 7); }); },
       {}, 2, {kMsgImpossibleDisks}, ContentOfAB()},
      {"zip64_locator_points_before_its_record",
       [] { return Zip64Changed([](Bytes& b, std::size_t z) { Put32At(b, z + 56 + 8, 0); }); },
       {}, 2, {kMsgZip64LocatorDamaged}, ContentOfAB()},
      {"zip64_directory_offset_past_the_end",
       [] { return Zip64Changed([](Bytes& b, std::size_t z) { Put32At(b, z + 52, 1); }); },
       {}, 2, {kMsgZip64EndDamaged}, ContentOfAB()},
      {"zip64_record_size_wrong",
       [] { return Zip64Changed([](Bytes& b, std::size_t z) { Put32At(b, z + 8, 1); }); },
       {}, 2, {kMsgZip64EndDamaged}, ContentOfAB()},
      // Two Zip64 blocks in a local header: the first counts; when it contradicts the central
      // header the entry is reported, and read by the central record.
      {"local_zip64_blocks", [] { return LocalZip64Blocks({17}); }, {}, 2, {}, ContentOfAB()},
      {"local_zip64_blocks_doubled", [] { return LocalZip64Blocks({17, 17}); }, {}, 2, {}, ContentOfAB()},
      {"local_zip64_blocks_doubled_first_wrong", [] { return LocalZip64Blocks({99, 17}); }, {}, 2,
       {kMsgInconsistentLocal}, ContentOfAB()},
      // Offsets that need a shift: forward (bytes in front) or backward (bytes removed in front).
      {"bytes_in_front", [] { return BytesInFront(GoodArchive(), 1000); }, {}, 2, {}, ContentOfAB()},
      {"zip64_bytes_in_front", [] { return BytesInFront(WithZip64([](std::uint64_t at) { return at; }), 1000); },
       {}, 2, {}, ContentOfAB()},
      {"bytes_removed_in_front", [] { return BytesRemovedInFront(GoodArchive(), 1000); }, {}, 2,
       {kMsgDirectoryOutside}, ContentOfAB()},
      {"zip64_bytes_removed_in_front",
       [] { return BytesRemovedInFront(WithZip64([](std::uint64_t at) { return at; }), 1000); }, {}, 2,
       {kMsgZip64LocatorDamaged}, ContentOfAB()},
      // The outer archive is the one whose end record accounts for the end of the file.
      {"archive_in_the_comment", ArchiveInTheComment, {}, 2, {}, ContentOfAB()},
  };
  rows.insert(rows.end(), added.begin(), added.end());
}

std::vector<Row> Rows() {
  const int crc = kMsgCrcFailed;
  std::vector<Row> rows = {
      {"empty_file", [] { return Bytes(); }, {}, 0, {kMsgNotAnArchive}, {}},
      {"nineteen_bytes", [] { return Bytes(19, 'P'); }, {}, 0, {kMsgNotAnArchive}, {}},
      // Directory records that lie: the local headers are read instead, or the entry is
      // reported and skipped.
      {"directory_past_the_end", DirectoryPastTheEnd, {}, 2, {kMsgDirectoryOutside}, ContentOfAB()},
      {"entry_count_beyond_the_directory", EntryCountBeyondTheDirectory, {}, 2, {kMsgImpossibleEntryCounts},
       ContentOfAB()},
      {"local_offset_past_the_end", LocalOffsetPastTheEnd, {}, 1, {kMsgBadLocalOffset}, {{"b.txt", "bravo"}}},
      // The last name runs through the end record and past the end of the file: that entry's
      // name is cut short, not taken.
      {"name_length_past_the_end", NameLengthPastTheEnd, {}, 1, {kMsgUnexpectedEnd},
       {{"a.txt", kContent.at("a.txt")}}},
      // Every directory entry names the first local header: the first is extracted, the later
      // ones are reported and passed over, so they cannot overwrite its good output.
      {"overlapping_entries", OverlappingEntries, {}, 1, {kMsgBadLocalOffset, kMsgBadLocalOffset},
       {{"a.txt", kContent.at("a.txt")}}},
      // Declared sizes are not trusted: the stored copy ends with the file, the inflate with its
      // stream, both in no time and without memory for 4 GB.
      {"declared_4gb_stored", DeclaredFourGigabytes, {}, 1, {crc}, {{"huge.bin", StoredTail()}}},
      {"declared_4gb_deflated", DeflatedFourGigabytes, {}, 1, {kMsgDataEndEarly, crc}, {{"huge.bin", ""}}},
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
  AddArchiveStructureRows(rows);
  AddRealWriterRows(rows);
  return rows;
}

// The same rows with worker threads: whatever they do, the outcome is the same.
std::vector<Row> ThreadedRows() {
  std::vector<Row> rows = Rows();
  for (Row& r : rows) r.threads = 2;
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Engine, BadInputTable, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(EngineThreads, BadInputTable, ::testing::ValuesIn(ThreadedRows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.name; });


// ---- The peers and nqunzip on the rows' archives (POSIX shells only) ----
#ifndef _WIN32

// Runs a shell command; its exit code (-1 when it did not run).
int RunShell(const std::string& command) {
  const int status = std::system(("{ " + command + "; } </dev/null >/dev/null 2>&1").c_str());
  return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool PeersInstalled() { return RunShell("command -v unzip && command -v 7zz") == 0; }

class RowArchives : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    dir_ = fs::temp_directory_path() / ("nq_rows_" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // Writes the row's archive as NAME.zip; its path in single quotes for the shell.
  std::string Write(const Row& row) {
    const Bytes bytes = row.archive();
    const fs::path path = dir_ / (row.name + ".zip");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return "'" + path.string() + "'";
  }
  static std::string PasswordOption(const Row& row, const std::string& flag) {
    return row.passwords.empty() ? "" : " " + flag + "'" + row.passwords.front() + "'";
  }
  static PeerVerdict AskPeers(const Row& row, const std::string& zip) {
    return {RunShell("unzip -t" + PasswordOption(row, "-P ") + " " + zip),
            RunShell("7zz t" + PasswordOption(row, "-p") + " " + zip)};
  }
  fs::path dir_;
};

TEST_F(RowArchives, PeersAgreeWithTheColumn) {
  if (!PeersInstalled()) GTEST_SKIP() << "unzip or 7zz not installed";
  for (const Row& row : Rows()) {
    const PeerVerdict live = AskPeers(row, Write(row));
    const PeerVerdict* recorded = RecordedVerdict(row.name);
    if (!recorded) {
      std::printf("not in the peers' column: {\"%s\", {%d, %d}},\n", row.name.c_str(), live.unzip, live.sevenZip);
      continue;
    }
    EXPECT_EQ(live, *recorded) << row.name << ": unzip " << live.unzip << ", 7zz " << live.sevenZip;
  }
}

#ifdef NQ_NQUNZIP
// Every row both peers reject fails `nqunzip -t`; every row both accept extracts as unzip does.
TEST_F(RowArchives, NqunzipFailsWhereBothPeersReject) {
  const bool live = PeersInstalled();
  const std::string nqunzip = std::string("'") + NQ_NQUNZIP + "'";
  for (const Row& row : Rows()) {
    const std::string zip = Write(row);
    const PeerVerdict* recorded = RecordedVerdict(row.name);
    if (!live && !recorded) continue;
    const PeerVerdict peers = live ? AskPeers(row, zip) : *recorded;
    if (peers.BothReject()) {
      EXPECT_NE(RunShell(nqunzip + " -t -q" + PasswordOption(row, "-P ") + " " + zip), 0)
          << row.name << ": rejected by unzip and 7zz, passed by nqunzip -t";
    }
    // unzip drops control characters from names, which POSIX names may hold and we keep.
    if (!live || !peers.BothAccept() || !row.passwords.empty() || row.name == "control_characters") continue;
    const fs::path ours = dir_ / (row.name + ".nq"), theirs = dir_ / (row.name + ".unzip");
    fs::create_directories(ours);
    // Names refused on purpose (a parent folder, a stream) end the comparison: the run said so.
    if (RunShell(nqunzip + " -q -d '" + ours.string() + "' " + zip) != 0) continue;
    if (RunShell("unzip -qq '" + zip.substr(1, zip.size() - 2) + "' -d '" + theirs.string() + "'") != 0) continue;
    EXPECT_EQ(RunShell("diff -r '" + ours.string() + "' '" + theirs.string() + "'"), 0)
        << row.name << ": nqunzip's output differs from unzip's";
  }
}
#endif

#endif  // _WIN32

}  // namespace
}  // namespace nq::engine::testing
