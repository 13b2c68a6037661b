// The disk manager's answers and the spanning object's disk requests.
#include "archive/disk_spanning.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "archive/archive_messages.h"
#include "temp_folder.h"
#include "zip_builder.h"

namespace nq::archive {
namespace {

using testing::BuildZip;
using testing::Bytes;
using testing::TempFolder;
using testing::ZipSpec;

// The number read is the digits after the last "PKBACK# " in the label. Leading zeros are allowed,
// and no digits, a trailing non-digit or no marker all give 0.
TEST(TDiskManager, DiskNumberFromLabel) {
  struct Case {
    const char* label;
    std::int32_t number;
  };
  const Case cases[] = {
      {"PKBACK# 001", 1}, {"PKBACK# 12", 12}, {"x PKBACK# 1 PKBACK# 7", 7},
      {"PKBACK# 1a", 0},  {"PKBACK#", 0},     {"BACKUP", 0},
      {"PKBACK# ", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(TDiskManager::DiskNumberFromLabel(c.label), c.number) << c.label;
}

TEST(TDiskManager, DriveOfAPath) {
  EXPECT_EQ(TDiskManager::DriveRootOf("C:\\Temp\\a.zip"), "C:\\");
  // A drive letter without a backslash still gets one, and its case is kept.
  EXPECT_EQ(TDiskManager::DriveRootOf("a:x.zip"), "a:\\");
  // A network path's root is its server and share.
  EXPECT_EQ(TDiskManager::DriveRootOf("\\\\server\\share\\dir\\a.zip"), "\\\\server\\share\\");
}

// The handler would allow retries, yet Query reports kMsgNotAccessible once and never calls it.
TEST(TDiskManager, DriveWithoutRootFailsAtOnceWithoutAsking) {
  TDiskManager disks;
  int asked = 0;
  std::vector<int> errors;
  disks.OnQueryFailed = [&](const std::string&) { return ++asked < 3; };
  disks.OnError = [&](int code, const std::string&) { errors.push_back(code); };
  EXPECT_FALSE(disks.Query("Q:\\nowhere\\a.zip"));
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(errors, std::vector<int>{kMsgNotAccessible});
}

TEST(TDiskManager, FolderOnAFixedDrive) {
  TempFolder dir;
  const std::string path = dir.Write("a.zip", Bytes(30, 0));
  TDiskManager disks;
  ASSERT_TRUE(disks.Query(path));
  EXPECT_NE(disks.DriveType(), os::DriveType::Removable);
  EXPECT_GT(disks.TotalSpace(), 0);
  // The serial number is expected as 8 characters of text.
  EXPECT_EQ(disks.SerialText().size(), 8u);
}

// A host that records what the spanning object asks of it and can swap disks.
class FakeHost : public DiskSpanHost {
 public:
  // Events the host claims to handle. By default all three are listed.
  std::vector<DiskEvent> assigned = {DiskEvent::LastDisk, DiskEvent::FirstDisk, DiskEvent::NextDisk};
  // Called per event; returns the Cancel value to give back.
  std::function<bool(DiskEvent, const std::string&)> onEvent = [](DiskEvent, const std::string&) {
    return false;
  };
  std::vector<std::pair<DiskEvent, std::string>> events;
  std::vector<std::pair<std::string, int>> errors;
  int closes = 0;
  int opens = 0;
  bool openSucceeds = true;

  // An event counts as assigned only if it appears in assigned.
  bool DiskEventAssigned(DiskEvent e) const override {
    return std::find(assigned.begin(), assigned.end(), e) != assigned.end();
  }
  void FireDiskEvent(DiskEvent e, const std::string& volumeName, bool& cancel) override {
    events.emplace_back(e, volumeName);
    // The handler's answer becomes the spanning object's cancel flag.
    cancel = onEvent(e, volumeName);
  }
  void ReportSpanError(const std::string& extendedMsg, const std::string&, int code) override {
    errors.emplace_back(extendedMsg, code);
  }
  void CloseArchiveStream() override { ++closes; }
  bool OpenArchiveStream() override {
    ++opens;
    return openSucceeds;
  }
};

// Whatever the drive, the disks of these tests count as spanned ones.
class SpannedArchive : public TArchiveRoot {
 protected:
  // Fixes the volume kind as a spanned disk, so the results don't depend on the test machine's
  // drives.
  TArcType DecideVolumeKind() override { return atZipDS; }
};

TEST(TDiskSpannObj, MissingEventIsReportedAndCancelsTheRun) {
  SpannedArchive archive;
  FakeHost host;
  // With no events assigned, the last-disk request can't be made.
  host.assigned.clear();
  bool cancel = false;
  TDiskSpannObj span(archive, host, &cancel);
  EXPECT_FALSE(span.RequestDisk(0));
  ASSERT_EQ(host.errors.size(), 1u);
  EXPECT_EQ(host.errors[0].first, "OnGetZipLastDisk");
  EXPECT_EQ(host.errors[0].second, kMsgRequiredEventNotAssigned);
  EXPECT_TRUE(cancel);
  // The archive stream is closed once before the failure is returned.
  EXPECT_EQ(host.closes, 1);
}

TEST(TDiskSpannObj, LastDiskIsAskedForUntilItsEndRecordIsThere) {
  TempFolder dir;
  const auto zip = BuildZip(ZipSpec{});
  // Only the first 40 bytes are written, so the file lacks the end record that the last disk must
  // hold.
  Bytes firstDisk(zip.bytes.begin(), zip.bytes.begin() + 40);
  const std::string path = dir.Write("span.zip", firstDisk);
  SpannedArchive archive;
  archive.SetArchiveFile(path);
  FakeHost host;
  host.onEvent = [&](DiskEvent, const std::string&) {
    // The first request writes the whole zip, so one event is enough.
    dir.Write("span.zip", zip.bytes);  // the user inserts the last disk
    return false;
  };
  bool cancel = false;
  TDiskSpannObj span(archive, host, &cancel);
  ASSERT_TRUE(span.RequestDisk(0));
  EXPECT_EQ(host.events.size(), 1u);
  EXPECT_EQ(span.Counter, 1);
  // After the whole archive is read again, the kind becomes atZip.
  EXPECT_EQ(archive.ArcType(), atZip);
  EXPECT_EQ(host.opens, 1);
  EXPECT_FALSE(cancel);
}

TEST(TDiskSpannObj, CancelledRequestFails) {
  TempFolder dir;
  SpannedArchive archive;
  archive.SetArchiveFile(dir.Write("span.zip", Bytes(100, 0x41)));
  FakeHost host;
  host.onEvent = [](DiskEvent, const std::string&) { return true; };
  bool cancel = false;
  TDiskSpannObj span(archive, host, &cancel);
  EXPECT_FALSE(span.RequestDisk(0));
  EXPECT_TRUE(cancel);
  // Neither the counter nor the stream is touched when the request is cancelled.
  EXPECT_EQ(span.Counter, 0);
  EXPECT_EQ(host.opens, 0);
}

TEST(TDiskSpannObj, FirstAndNextDisksAreCheckedAtTheEntryOffset) {
  TempFolder dir;
  const auto zip = BuildZip(ZipSpec{});
  const std::string path = dir.Write("span.zip", zip.bytes);
  SpannedArchive archive;
  archive.SetArchiveFile(path);
  FakeHost host;
  bool cancel = false;
  TDiskSpannObj span(archive, host, &cancel);
  // Counter 1 means the first disk is asked for next, and the local header found at offset 0
  // confirms it.
  span.Counter = 1;
  ASSERT_TRUE(span.RequestDisk(0));  // a local header at 0: the right disk
  EXPECT_EQ(span.Counter, 2);
  ASSERT_EQ(host.events.size(), 1u);
  EXPECT_EQ(host.events[0].first, DiskEvent::FirstDisk);

  // Disk 2 is wanted; the entry offset holds no record until the second swap is refused.
  int asked = 0;
  // The first swap is answered without a cancel, so the disk is checked again. The second swap
  // cancels.
  host.onEvent = [&](DiskEvent, const std::string&) { return ++asked >= 2; };
  EXPECT_FALSE(span.RequestDisk(7));
  // The NextDisk event names the wanted disk as "2".
  EXPECT_EQ(host.events.back(), std::make_pair(DiskEvent::NextDisk, std::string("2")));
  EXPECT_EQ(asked, 2);
  EXPECT_TRUE(cancel);
}

TEST(TDiskSpannObj, ReopenFailureIsReported) {
  TempFolder dir;
  SpannedArchive archive;
  archive.SetArchiveFile(dir.Write("span.zip", BuildZip(ZipSpec{}).bytes));
  FakeHost host;
  // The disk request succeeds, but reopening the stream fails.
  host.openSucceeds = false;
  bool cancel = false;
  TDiskSpannObj span(archive, host, &cancel);
  EXPECT_FALSE(span.RequestDisk(0));
  ASSERT_EQ(host.errors.size(), 1u);
  EXPECT_EQ(host.errors[0].second, kMsgErrorOpeningFile);
  EXPECT_TRUE(cancel);
}

TEST(TDiskSpannObj, CheckDiskOnShortFiles) {
  TempFolder dir;
  FakeHost host;
  bool cancel = false;

  // A split volume too short for the offset still counts as the right one.
  class SplitArchive : public TArchiveRoot {
   protected:
    TArcType DecideVolumeKind() override { return atZipMV; }
  } split;
  // The zip spanning marker, padded with zeros to 64 bytes.
  Bytes marker = {0x50, 0x4B, 0x07, 0x08};
  marker.resize(64, 0);
  split.SetArchiveFile(dir.Write("split.z01", marker));
  ASSERT_EQ(split.ArcType(), atZipMV);
  TDiskSpannObj splitSpan(split, host, &cancel);
  // Offset 1000 lies past the 64-byte file, and a split volume that short still counts as the
  // right one.
  EXPECT_TRUE(splitSpan.CheckDisk(1000));
  EXPECT_TRUE(splitSpan.CheckDisk(0));    // the spanning marker
  // Offset 10 holds only zeros.
  EXPECT_FALSE(splitSpan.CheckDisk(10));  // nothing there

  // Any other kind: no.
  TArchiveRoot plain;
  plain.SetArchiveFile(dir.Write("plain.zip", BuildZip(ZipSpec{}).bytes));
  TDiskSpannObj plainSpan(plain, host, &cancel);
  // For a plain archive, CheckDisk is false even at an offset past its end.
  EXPECT_FALSE(plainSpan.CheckDisk(100000));

  // The archive gone: reported, no.
  std::filesystem::remove(dir.PathOf("plain.zip"));
  // Once the file is removed, opening it fails and that failure is reported.
  EXPECT_FALSE(plainSpan.CheckDisk(0));
  EXPECT_EQ(host.errors.back().second, kMsgErrorOpeningFile);
}

}  // namespace
}  // namespace nq::archive
