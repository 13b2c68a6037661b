// The TAR reader and the gzip stream beneath it, on archives that GNU tar and gzip write in
// each of their formats, checked against the files they were made from and against what
// bsdtar extracts; and on hand-made damage.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "archive/identify.h"
#include "archive/kind_dispatch.h"
#include "archive/streams/stream_reader.h"
#include "archive/tar/tar_reader.h"
#include "../temp_folder.h"

namespace nq::archive::testing {
namespace {

namespace fs = std::filesystem;

// One entry as the test saw it: the header, the bytes written to the sink, and how reading them
// ended.
struct ReadEntry {
  KindEntry Entry;
  std::string Data;
  KindResult Result;
};

// Collects everything the reader writes, and never refuses a write.
class StringSink : public EntrySink {
 public:
  bool Write(const std::uint8_t* data, std::size_t size) override {
    text.append(reinterpret_cast<const char*>(data), size);
    return true;
  }
  std::string text;
};

// Data is read only for file entries. Every other type keeps a default KindResult and empty Data,
// so failures show up only on files. The end state is copied only when a pointer is given.
std::vector<ReadEntry> ReadAll(KindReader& reader, KindResult* end = nullptr) {
  std::vector<ReadEntry> all;
  KindEntry entry;
  while (reader.NextEntry(entry)) {
    ReadEntry r;
    r.Entry = entry;
    StringSink sink;
    if (entry.EntryType == KindEntry::Type::File) r.Result = reader.ReadData(sink, "");
    r.Data = sink.text;
    all.push_back(std::move(r));
  }
  if (end) *end = reader.EndState();
  return all;
}

std::vector<std::uint8_t> FileBytes(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), {});
}
std::string FileText(const fs::path& p) {
  const auto b = FileBytes(p);
  return std::string(b.begin(), b.end());
}

std::unique_ptr<ByteSource> SourceOf(const fs::path& p) { return std::make_unique<MemoryByteSource>(FileBytes(p)); }
std::unique_ptr<ByteSource> SourceOf(const std::string& bytes) {
  return std::make_unique<MemoryByteSource>(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

bool Have(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0; }
int Shell(const std::string& command) { return std::system(command.c_str()); }

const ReadEntry* Find(const std::vector<ReadEntry>& all, const std::string& name) {
  for (const ReadEntry& r : all) {
    std::string n = r.Entry.Name;
    while (n.size() > 1 && n.back() == '/') n.pop_back();
    if (n == name) return &r;
  }
  return nullptr;
}

// A tree with every entry type tar keeps.
void MakeTree(const fs::path& root, bool longNames, bool utf8) {
  // The mode and time are set on a.txt before the hard link is made, so both names share them.
  fs::create_directories(root / "tree/sub");
  std::ofstream(root / "tree/a.txt") << "alpha\n";
  std::ofstream(root / "tree/sub/b.bin") << std::string(70000, 'b') + "end";
  std::ofstream(root / "tree/empty");
  fs::permissions(root / "tree/a.txt", fs::perms(0751));
  Shell("touch -d @1234567890 '" + (root / "tree/a.txt").string() + "'");
  fs::create_symlink("a.txt", root / "tree/link");
  fs::create_hard_link(root / "tree/a.txt", root / "tree/hard");
  if (longNames) {
    // The folder path is 5 + 60 + 1 + 80 = 146 characters and the file name 94, which overflows
    // the 100-byte name field. It still fits as a 155-byte prefix plus a name, so only v7 is left
    // without it.
    const std::string deep = "tree/" + std::string(60, 'd') + "/" + std::string(80, 'n');
    fs::create_directories(root / deep);
    std::ofstream(root / (deep + "/" + std::string(90, 'f') + ".txt")) << "long";
  }
  // The UTF-8 name is made only for the posix and gnu formats.
  if (utf8) std::ofstream(root / "tree/na\xC3\xAFve \xE2\x82\xAC.txt") << "utf8";
}

class TarFormats : public ::testing::TestWithParam<const char*> {};

TEST_P(TarFormats, EveryEntryAsTarWroteIt) {
  if (!Have("tar")) GTEST_SKIP() << "GNU tar is not installed";
  TempFolder tmp;
  const fs::path root = tmp.PathOf("");
  const std::string format = GetParam();
  const bool longNames = format != "v7";
  const bool utf8 = format == "posix" || format == "gnu";
  MakeTree(root, longNames, utf8);
  ASSERT_EQ(Shell("cd '" + root.string() + "' && tar --format=" + format + " -cf t.tar tree"), 0);
  auto reader = OpenTarReader(SourceOf(root / "t.tar"), {});
  KindResult end;
  const auto all = ReadAll(*reader, &end);
  EXPECT_TRUE(end.Ok()) << end.Message;

  // tar stores the second name of a file as a hard link to the first, in the folder's order.
  const ReadEntry* a = Find(all, "tree/a.txt");
  ASSERT_NE(a, nullptr);
  const ReadEntry* hard = Find(all, "tree/hard");
  ASSERT_NE(hard, nullptr);
  // Either name may come first in the archive, so the swap makes a the entry that carries the
  // data.
  if (a->Entry.EntryType == KindEntry::Type::Hardlink) std::swap(a, hard);
  EXPECT_EQ(hard->Entry.EntryType, KindEntry::Type::Hardlink);
  EXPECT_EQ(hard->Entry.LinkTarget, a->Entry.Name);
  EXPECT_EQ(a->Data, "alpha\n");
  // Only the permission and special bits are compared; the file-type bits above 07777 are ignored.
  EXPECT_EQ(a->Entry.UnixMode & 07777, 0751u);
  EXPECT_TRUE(a->Entry.HasTime);
  EXPECT_EQ(a->Entry.MTime, 1234567890);
  const ReadEntry* b = Find(all, "tree/sub/b.bin");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->Data, FileText(root / "tree/sub/b.bin"));
  ASSERT_NE(Find(all, "tree/empty"), nullptr);
  EXPECT_EQ(Find(all, "tree/empty")->Data, "");
  const ReadEntry* sub = Find(all, "tree/sub");
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->Entry.EntryType, KindEntry::Type::Folder);
  const ReadEntry* link = Find(all, "tree/link");
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->Entry.EntryType, KindEntry::Type::Symlink);
  EXPECT_EQ(link->Entry.LinkTarget, "a.txt");
  if (longNames) {
    const std::string deep = "tree/" + std::string(60, 'd') + "/" + std::string(80, 'n') + "/" + std::string(90, 'f') + ".txt";
    ASSERT_NE(Find(all, deep), nullptr);
    EXPECT_EQ(Find(all, deep)->Data, "long");
  }
  if (utf8) {
    ASSERT_NE(Find(all, "tree/na\xC3\xAFve \xE2\x82\xAC.txt"), nullptr);
  }
}

// Each format name is passed straight to tar's --format option.
INSTANTIATE_TEST_SUITE_P(Gnu, TarFormats, ::testing::Values("v7", "oldgnu", "gnu", "ustar", "posix"));

class SparseFormats : public ::testing::TestWithParam<std::pair<const char*, const char*>> {};

// The file is 3000000 + 9 = 3000009 bytes long. Apart from two short runs of text it is holes,
// which must come back as zero bytes.
TEST_P(SparseFormats, HolesComeBackAsZeros) {
  if (!Have("tar")) GTEST_SKIP() << "GNU tar is not installed";
  TempFolder tmp;
  const fs::path root = tmp.PathOf("");
  const auto [format, version] = GetParam();
  {
    std::ofstream f(root / "sparse.img", std::ios::binary);
    f.seekp(100000);
    f << "middle";
    f.seekp(3000000);
    f << "end of it";
  }
  std::string command = "cd '" + root.string() + "' && tar --format=" + format + " --sparse";
  // A pair whose second string is empty gets no --sparse-version option.
  if (version[0]) command += std::string(" --sparse-version=") + version;
  ASSERT_EQ(Shell(command + " -cf s.tar sparse.img"), 0);
  auto reader = OpenTarReader(SourceOf(root / "s.tar"), {});
  KindResult end;
  const auto all = ReadAll(*reader, &end);
  EXPECT_TRUE(end.Ok()) << end.Message;
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].Entry.Name, "sparse.img");
  EXPECT_TRUE(all[0].Result.Ok()) << all[0].Result.Message;
  EXPECT_EQ(all[0].Entry.Size, 3000009);
  EXPECT_TRUE(all[0].Data == FileText(root / "sparse.img"));
  // When bsdtar is present, its extraction of the same archive must match byte for byte.
  if (Have("bsdtar")) {
    fs::create_directories(root / "peer");
    ASSERT_EQ(Shell("cd '" + (root / "peer").string() + "' && bsdtar -xf ../s.tar"), 0);
    EXPECT_TRUE(all[0].Data == FileText(root / "peer/sparse.img"));
  }
}

INSTANTIATE_TEST_SUITE_P(Gnu, SparseFormats,
                         ::testing::Values(std::pair{"oldgnu", ""}, std::pair{"gnu", ""}, std::pair{"posix", "0.0"},
                                           std::pair{"posix", "0.1"}, std::pair{"posix", "1.0"}));

TEST(TarGzip, CompressedTarListsAndReadsItsEntries) {
  if (!Have("tar") || !Have("gzip")) GTEST_SKIP() << "tar or gzip is not installed";
  TempFolder tmp;
  const fs::path root = tmp.PathOf("");
  MakeTree(root, true, true);
  ASSERT_EQ(Shell("cd '" + root.string() + "' && tar --format=posix -czf t.tgz tree"), 0);
  auto reader = OpenCompressedTarReader(SourceOf(root / "t.tgz"), {});
  ASSERT_NE(reader, nullptr);
  KindResult end;
  const auto all = ReadAll(*reader, &end);
  EXPECT_TRUE(end.Ok()) << end.Message;
  ASSERT_NE(Find(all, "tree/sub/b.bin"), nullptr);
  EXPECT_EQ(Find(all, "tree/sub/b.bin")->Data, FileText(root / "tree/sub/b.bin"));
  // Skipped entries (data not read) are passed over in the decoded stream as well.
  auto skipping = OpenCompressedTarReader(SourceOf(root / "t.tgz"), {});
  KindEntry e;
  int count = 0;
  while (skipping->NextEntry(e)) ++count;
  EXPECT_EQ(count, static_cast<int>(all.size()));
  EXPECT_TRUE(skipping->EndState().Ok());
}

TEST(GzipStream, MembersNameAndTimeAndChecks) {
  if (!Have("gzip")) GTEST_SKIP() << "gzip is not installed";
  TempFolder tmp;
  const fs::path root = tmp.PathOf("");
  std::ofstream(root / "one.txt") << "first member\n";
  std::ofstream(root / "two.txt") << std::string(100000, 'z');
  // Two gzip members are concatenated, and only the first carries the name and the changed time.
  ASSERT_EQ(Shell("cd '" + root.string() + "' && touch -d @1234567890 one.txt && gzip -c one.txt > both.gz && gzip -c two.txt >> both.gz"), 0);
  KindHost host;
  // The host's archive name is used only when a member stores no name, as with plain.gz below.
  host.ArchiveName = (root / "renamed.gz").string();
  auto reader = OpenStreamReader(SourceOf(root / "both.gz"), host);
  const auto all = ReadAll(*reader);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].Entry.Name, "one.txt");  // the name the first member records
  EXPECT_EQ(all[0].Entry.MTime, 1234567890);
  EXPECT_TRUE(all[0].Result.Ok()) << all[0].Result.Message;
  EXPECT_EQ(all[0].Data, "first member\n" + std::string(100000, 'z'));

  // Without a stored name: the archive's name without ".gz".
  ASSERT_EQ(Shell("cd '" + root.string() + "' && gzip -n -c one.txt > plain.gz"), 0);
  auto unnamed = OpenStreamReader(SourceOf(root / "plain.gz"), host);
  EXPECT_EQ(ReadAll(*unnamed)[0].Entry.Name, "renamed");

  const std::string good = FileText(root / "plain.gz");
  struct Case {
    const char* what;
    std::string bytes;
    KindFailure expected;
  };
  // The gzip trailer is a CRC-32 then the input size mod 2^32, both little-endian. So size - 8 is
  // the CRC's low byte and size - 1 is the size field's high byte.
  std::string badCrc = good;
  badCrc[badCrc.size() - 8] ^= 1;
  std::string badSize = good;
  badSize[badSize.size() - 1] ^= 1;
  // Cutting 12 bytes removes the 8-byte trailer and 4 data bytes; cutting 3 leaves part of the
  // trailer. Zeros after the member pass, but other trailing bytes count as damage.
  const std::vector<Case> cases = {
      {"CRC", badCrc, KindFailure::BadChecksum},
      {"size", badSize, KindFailure::BadChecksum},
      {"cut in the data", good.substr(0, good.size() - 12), KindFailure::Truncated},
      {"cut in the trailer", good.substr(0, good.size() - 3), KindFailure::Truncated},
      {"garbage after", good + "garbage", KindFailure::Damaged},
      {"zeros after", good + std::string(1000, '\0'), KindFailure::None},
  };
  for (const Case& c : cases) {
    auto r = OpenStreamReader(SourceOf(c.bytes), host);
    const auto got = ReadAll(*r);
    ASSERT_EQ(got.size(), 1u) << c.what;
    EXPECT_EQ(got[0].Result.Failure, c.expected) << c.what << ": " << got[0].Result.Message;
    if (c.expected != KindFailure::None) {
      EXPECT_FALSE(got[0].Result.Message.empty()) << c.what;
    }
    // What the peer says of the same bytes.
    if (Have("gzip")) {
      std::ofstream(root / "case.gz", std::ios::binary) << c.bytes;
      const int peer = Shell("gzip -t '" + (root / "case.gz").string() + "' 2>/dev/null");
      // gzip -t must pass exactly the cases expected to read without failure.
      EXPECT_EQ(peer == 0, c.expected == KindFailure::None) << c.what;
    }
  }
}

// A ustar header made by hand.
std::string Header(const std::string& name, char type, std::int64_t size, const std::string& link = "") {
  // Field offsets follow ustar: name 0, mode 100, uid 108, gid 116, size 124, mtime 136, checksum
  // 148, type 156, link 157, magic 257, version 263.
  std::string h(512, '\0');
  h.replace(0, name.size(), name);
  h.replace(100, 7, "0000644");
  h.replace(108, 7, "0000000");
  h.replace(116, 7, "0000000");
  char field[16];
  std::snprintf(field, sizeof field, "%011llo", static_cast<unsigned long long>(size));
  h.replace(124, 11, field);
  h.replace(136, 11, "00000000000");
  h[156] = type;
  h.replace(157, link.size(), link);
  h.replace(257, 6, std::string("ustar\0", 6));
  h.replace(263, 2, "00");
  // The checksum sums all 512 bytes with its own field counted as spaces. The result is then
  // written as six octal digits and a NUL, leaving the space at 155.
  h.replace(148, 8, "        ");
  unsigned sum = 0;
  for (unsigned char c : h) sum += c;
  std::snprintf(field, sizeof field, "%06o", sum);
  h.replace(148, 7, std::string(field, 6) + '\0');
  return h;
}
std::string Padded(std::string data) {
  // Rounds up to whole 512-byte blocks, so 5 bytes become 512 and 0 stays 0.
  data.resize((data.size() + 511) / 512 * 512, '\0');
  return data;
}

TEST(TarDamage, EachIsSaidAndNothingIsInventedPastIt) {
  const std::string one = Header("a.txt", '0', 5) + Padded("hello");
  std::string badSum = one;
  // The name changes while the stored checksum does not, so the header no longer checks.
  badSum[0] = 'b';
  const std::string pax = "28 path=from/pax/header.txt\n";
  struct Case {
    const char* what;
    std::string bytes;
    std::size_t entries;
    KindFailure entryFailure;  // of the last entry read
    KindFailure end;
  };
  // Worked numbers: 514 is the 512-byte header plus two bytes of "hello". The good pax record is
  // 28 bytes long and declares 28, while "99 bad=1\n" is 9 bytes long yet declares 99.
  const std::vector<Case> cases = {
      {"sound, with end blocks", one + std::string(1024, '\0'), 1, KindFailure::None, KindFailure::None},
      {"no end blocks", one, 1, KindFailure::None, KindFailure::None},
      {"bad checksum", badSum, 0, KindFailure::None, KindFailure::Damaged},
      {"cut in the data", one.substr(0, 514), 1, KindFailure::Truncated, KindFailure::Truncated},
      {"cut in a header", one + one.substr(0, 100), 1, KindFailure::None, KindFailure::Truncated},
      {"a huge declared size", Header("big", '0', 0x7FFFFFFFFFFLL) + "abc", 1, KindFailure::Truncated, KindFailure::Truncated},
      {"a long name longer than allowed", Header("././@LongLink", 'L', 1LL << 30) + std::string(512, 'x'), 0, KindFailure::None, KindFailure::Damaged},
      {"a pax header that does not parse", Header("x", 'x', 9) + Padded("99 bad=1\n") + one, 0, KindFailure::None, KindFailure::Damaged},
      {"a pax path", Header("p", 'x', static_cast<std::int64_t>(pax.size())) + Padded(pax) + one, 1, KindFailure::None, KindFailure::None},
  };
  for (const Case& c : cases) {
    auto reader = OpenTarReader(SourceOf(c.bytes), {});
    KindResult end;
    const auto all = ReadAll(*reader, &end);
    ASSERT_EQ(all.size(), c.entries) << c.what;
    if (!all.empty()) {
      EXPECT_EQ(all.back().Result.Failure, c.entryFailure) << c.what;
    }
    EXPECT_EQ(end.Failure, c.end) << c.what << ": " << end.Message;
  }
  // The pax path replaces the name in the following header, so a.txt is read as
  // from/pax/header.txt.
  auto reader = OpenTarReader(SourceOf(cases.back().bytes), {});
  EXPECT_EQ(ReadAll(*reader)[0].Entry.Name, "from/pax/header.txt");
}

TEST(KindDispatch, ReadersForTheKindsThatHaveOne) {
  EXPECT_TRUE(HasKindReader(atTar));
  EXPECT_TRUE(HasKindReader(atTarGZip));
  EXPECT_TRUE(HasKindReader(atGZip));
  EXPECT_FALSE(HasKindReader(atRar));
  EXPECT_EQ(OpenKindReader(atRar, SourceOf(std::string("Rar!")), {}), nullptr);
  // Kinds without a reader get a null reader from OpenKindReader and a message that names the
  // kind.
  EXPECT_EQ(UnsupportedKindMessage(atArj), "ARJ archives are not supported yet");
}

}  // namespace
}  // namespace nq::archive::testing

namespace nq::archive::testing {
namespace {

TEST(TarGzipIdentity, TarInsideGzipIsTold) {
  if (!Have("tar") || !Have("gzip")) GTEST_SKIP() << "tar or gzip is not installed";
  TempFolder tmp;
  const fs::path root = tmp.PathOf("");
  std::ofstream(root / "f.txt") << "some text";
  // renamed.gz is a copy of the tar.gz, so a tar inside must be found from the contents and not
  // from the name; f.gz holds plain text.
  ASSERT_EQ(Shell("cd '" + root.string() + "' && tar -czf t.tar.gz f.txt && gzip -c f.txt > f.gz && cp t.tar.gz renamed.gz"), 0);
  const std::vector<std::pair<const char*, TArcType>> table = {
      {"t.tar.gz", atTarGZip}, {"renamed.gz", atTarGZip}, {"f.gz", atGZip}};
  for (const auto& [name, kind] : table) {
    MemoryByteSource source(FileBytes(root / name));
    ArchiveIdentity identity;
    EXPECT_EQ(Identify(source, name, identity, {}, {}), kind) << name;
  }
}

}  // namespace
}  // namespace nq::archive::testing
