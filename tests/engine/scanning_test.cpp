// The central-directory scan: totals, long names, data descriptors.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "engine/engine_messages.h"
#include "unzip_fixture.h"

namespace nq::engine::testing {
namespace {

// Three stored encrypted entries of 100 bytes and one plain entry of 50 bytes.
TEST_F(UnZipTest, TotalsLeaveOutTheEncryptionHeaders) {
  ZipBuilder zip;
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
    ZipEntrySpec e;
    e.name = name;
    e.data = std::string(100, 'x');
    e.password = "pw";
    zip.Add(e);
  }
  zip.File("plain.txt", std::string(50, 'y'));
  Use(zip);
  unzip_.Passwords = {"pw"};
  EXPECT_EQ(unzip_.Extract(), 4);
  // 3 * 112 - 36 + 50 = 336 - 36 + 50 = 350, so each encrypted entry counts as 100 packed bytes,
  // the same as its unpacked size.
  EXPECT_EQ(unzip_.TotalPacked(), 3 * 112 - 36 + 50);
  EXPECT_EQ(unzip_.TotalUnpacked(), 350);
}

TEST_F(UnZipTest, LongNamesAreKeptWholeAndTheNextRecordStillFound) {
  // A name of 304 characters must come back whole, and the record after it must still be parsed.
  const std::string longName = std::string(300, 'n') + ".txt";
  Use(ZipBuilder().File(longName, "long").File("after.txt", "after"));
  std::vector<TEntryInfo> entries;
  ASSERT_TRUE(unzip_.ListEntries(entries));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].Name, longName);
  EXPECT_EQ(entries[1].Name, "after.txt");
}

TEST_F(UnZipTest, DataDescriptorEntriesAreVerifiedAgainstTheCentralCrc) {
  ZipEntrySpec e;
  e.name = "dd.txt";
  e.data = "described later";
  e.dataDescriptor = true;
  Use(ZipBuilder().Add(e));
  bool verdict = false;
  unzip_.OnEnd = [&](TUnZip&, const std::string&, bool ok) { verdict = ok; };
  // The entry's sizes and CRC follow its data, so the OnEnd verdict shows it was checked against
  // the central record.
  EXPECT_EQ(unzip_.Extract(), 1);
  EXPECT_TRUE(verdict);
  EXPECT_EQ(ReadNative(Out("dd.txt")), "described later");
}

// Directories whose records do not follow the order of the local headers: every entry is still
// found, in the directory's order, and a record naming a local header already listed (earlier
// in the file or not) is reported and passed over.
TEST_F(UnZipTest, DirectoryOrderApartFromTheLocalHeaders) {
  using Bytes = std::vector<std::uint8_t>;
  // Finds every offset holding the central directory record signature "PK\1\2". The entries here
  // are plain text, so the signature matches no data.
  const auto centralRecords = [](const Bytes& b) {
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i + 4 <= b.size(); ++i)
      if (b[i] == 0x50 && b[i + 1] == 0x4B && b[i + 2] == 0x01 && b[i + 3] == 0x02) at.push_back(i);
    return at;
  };
  // Writes v little-endian at byte 42 of a central record, the field holding its local header's
  // offset.
  const auto setOffset = [](Bytes& b, std::size_t record, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.at(record + 42 + i) = static_cast<std::uint8_t>(v >> (8 * i));
  };
  struct Case {
    const char* what;
    bool swapFirstTwo;        // the directory lists b.txt before a.txt
    bool lastNamesFirstHeader;  // c.txt's record names a.txt's local header
    std::vector<std::string> ends;  // OnEnd's files, in order
    std::vector<int> codes;
  };
  const std::vector<Case> cases = {
      {"in order, a record naming an earlier header", false, true, {"a.txt", "b.txt"}, {kMsgBadLocalOffset}},
      {"out of order", true, false, {"b.txt", "a.txt", "c.txt"}, {}},
      {"out of order, a record naming an earlier header", true, true, {"b.txt", "a.txt"}, {kMsgBadLocalOffset}},
  };
  for (const Case& c : cases) {
    // Each case runs on one thread and on two, and both must give the same results.
    for (int threads : {1, 2}) {
      SCOPED_TRACE(std::string(c.what) + ", threads " + std::to_string(threads));
      Bytes b = ZipBuilder().File("a.txt", "alpha").File("b.txt", "bravo").File("c.txt", "charlie").Build();
      const std::vector<std::size_t> records = centralRecords(b);
      ASSERT_EQ(records.size(), 3u);
      // The names are the same length, so the records are too, and swap_ranges exchanges whole
      // records.
      const std::size_t length = records[1] - records[0];
      ASSERT_EQ(records[2] - records[1], length);
      // Offset 0 is a.txt's local header, the first in the file.
      if (c.lastNamesFirstHeader) setOffset(b, records[2], 0);
      if (c.swapFirstTwo)
        std::swap_ranges(b.begin() + static_cast<std::ptrdiff_t>(records[0]),
                         b.begin() + static_cast<std::ptrdiff_t>(records[1]),
                         b.begin() + static_cast<std::ptrdiff_t>(records[1]));
      {
        // The block closes the stream before Extract reads the archive.
        std::ofstream f(root_ / "order.zip", std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
      }
      fs::remove_all(root_ / "out");
      fs::create_directories(root_ / "out");
      // Clears the previous iteration's files and errors so Codes() and the file checks see this
      // run alone.
      errors_.clear();
      unzip_.SetArchiveFile(Sys(root_ / "order.zip"));
      unzip_.SetExtractDir(Sys(root_ / "out"));
      unzip_.Threads = threads;
      std::vector<std::string> ends;
      unzip_.OnEnd = [&](TUnZip&, const std::string& file, bool ok) {
        EXPECT_TRUE(ok) << file;
        // Keeps the part after the last backslash; with none, npos + 1 wraps to 0 and the whole
        // name is kept.
        ends.push_back(file.substr(file.find_last_of('\\') + 1));
      };
      EXPECT_EQ(unzip_.Extract(), static_cast<int>(c.ends.size()));
      EXPECT_EQ(ends, c.ends);
      EXPECT_EQ(Codes(), c.codes);
      EXPECT_EQ(ReadNative(Out("a.txt")), "alpha");
      EXPECT_EQ(ReadNative(Out("b.txt")), "bravo");
      // c.txt appears only when its record still names its own header.
      EXPECT_EQ(fs::exists(Out("c.txt")), !c.lastNamesFirstHeader);
      std::vector<TEntryInfo> listed;
      // ListEntries must list the same entries as extraction, in the directory's order.
      ASSERT_TRUE(unzip_.ListEntries(listed));
      ASSERT_EQ(listed.size(), c.ends.size());
      for (std::size_t i = 0; i < listed.size(); ++i) EXPECT_EQ(listed[i].Name, c.ends[i]);
    }
  }
}

}  // namespace
}  // namespace nq::engine::testing
