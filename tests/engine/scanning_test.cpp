// The central-directory scan: totals, long names, data descriptors.
#include <gtest/gtest.h>

#include <string>

#include "unzip_fixture.h"

namespace nq::engine::testing {
namespace {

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
  EXPECT_EQ(unzip_.TotalPacked(), 3 * 112 - 36 + 50);
  EXPECT_EQ(unzip_.TotalUnpacked(), 350);
}

TEST_F(UnZipTest, LongNamesAreKeptWholeAndTheNextRecordStillFound) {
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
  EXPECT_EQ(unzip_.Extract(), 1);
  EXPECT_TRUE(verdict);
  EXPECT_EQ(ReadNative(Out("dd.txt")), "described later");
}

}  // namespace
}  // namespace nq::engine::testing
