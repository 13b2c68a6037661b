// The error codes that the unzip path produces, each from an archive that provokes it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine_messages.h"
#include "unzip_fixture.h"

namespace nq::engine::testing {
namespace {

using ::testing::ElementsAre;

// The CRC stored for the entry is overridden so that it no longer matches "content", which makes
// the check after decoding fail.
TEST_F(UnZipTest, CrcMismatchGoesToOnEndOrElseToOnError) {
  ZipEntrySpec e;
  e.name = "a.txt";
  e.data = "content";
  e.crcOverride = 0x12345678;
  Use(ZipBuilder().Add(e));
  EXPECT_EQ(unzip_.Extract(), 1);  // a CRC failure does not change the count
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0].code, kMsgCrcFailed);
  EXPECT_EQ(errors_[0].fileName, OutSys("a.txt"));
  EXPECT_EQ(ReadNative(Out("a.txt")), "content");  // the written file stays

  // The first run's report is cleared so that the check at the end sees only what the second run
  // sends to OnError.
  errors_.clear();
  bool verdict = true;
  // Once OnEnd is hooked, the CRC failure arrives there as ok == false and OnError stays silent,
  // as the empty errors_ below shows.
  unzip_.OnEnd = [&](TUnZip&, const std::string&, bool ok) { verdict = ok; };
  unzip_.Extract();
  EXPECT_FALSE(verdict);
  EXPECT_TRUE(errors_.empty());
}

TEST_F(UnZipTest, UnsupportedMethodIsReportedAndTheRunGoesOn) {
  ZipEntrySpec e;
  e.name = "m7.bin";
  e.data = "xxxx";
  // The second entry shows that one entry without a decoder does not stop the run.
  e.method = 7;  // tokenizing: no decoder
  Use(ZipBuilder().Add(e).File("b.txt", "b"));
  std::vector<bool> verdicts;
  unzip_.OnEnd = [&](TUnZip&, const std::string&, bool ok) { verdicts.push_back(ok); };
  // The count of 2 includes the unsupported entry, whose output file is still created but left
  // empty, as the size check below shows.
  EXPECT_EQ(unzip_.Extract(), 2);
  EXPECT_THAT(Codes(), ElementsAre(kMsgUnsupportedMethod));
  EXPECT_EQ(errors_[0].fileName, OutSys("m7.bin"));
  // Verdicts arrive in archive order: m7.bin fails and b.txt succeeds.
  EXPECT_THAT(verdicts, ElementsAre(false, true));
  EXPECT_EQ(fs::file_size(Out("m7.bin")), 0u);
}

TEST_F(UnZipTest, OutputThatCannotBeCreatedIsUncounted) {
  Use(ZipBuilder().File("blocked/a.txt", "a").File("b.txt", "b"));
  // A plain file placed at the folder's path makes the folder, and so blocked/a.txt, impossible to
  // create.
  std::ofstream(Out("blocked")) << "a file where a folder should be";
  bool verdict = true;
  // OnEnd fires for both entries, but only the blocked entry's verdict is kept.
  unzip_.OnEnd = [&](TUnZip&, const std::string& f, bool ok) {
    if (f.find("blocked") != std::string::npos) verdict = ok;
  };
  EXPECT_EQ(unzip_.Extract(), 1);
  EXPECT_THAT(Codes(), ElementsAre(kMsgErrorOpening));
  // The reported name is the output path, with the archive's "/" turned into "\".
  EXPECT_EQ(errors_[0].fileName, OutSys("blocked\\a.txt"));
  EXPECT_FALSE(verdict);
}

TEST_F(UnZipTest, DisplacedFirstLocalHeaderIsFoundByTheShiftSearch) {
  // Prefix(100) puts 100 extra bytes ahead of the archive, so the local offsets stored in the
  // directory are off by 100. Both entries must still extract without any report.
  Use(ZipBuilder().Prefix(100).File("a.txt", "alpha").File("b.txt", "beta"));
  EXPECT_EQ(unzip_.Extract(), 2);
  EXPECT_TRUE(errors_.empty());
  EXPECT_EQ(ReadNative(Out("b.txt")), "beta");
}

TEST_F(UnZipTest, BadLocalOffsetOfALaterEntryIsReported) {
  std::vector<std::uint8_t> bytes = ZipBuilder().File("a.txt", "alpha").File("b.txt", "beta").Build();
  // Point the second central header's local offset into the first entry's data.
  std::size_t central = 0;
  // The loop keeps the last "PK\1\2" match, which is the second central header. Byte 42 of that
  // header is the low byte of its local-header offset field.
  for (std::size_t i = 0; i + 4 <= bytes.size(); ++i)
    if (bytes[i] == 'P' && bytes[i + 1] == 'K' && bytes[i + 2] == 1 && bytes[i + 3] == 2) central = i;
  bytes[central + 42] = 3;
  std::ofstream(root_ / "bad.zip", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  unzip_.SetArchiveFile(Sys(root_ / "bad.zip"));
  unzip_.SetExtractDir(Sys(root_ / "out"));
  // Only a.txt counts. b.txt is reported under its archive name, not an output path.
  EXPECT_EQ(unzip_.Extract(), 1);
  EXPECT_THAT(Codes(), ElementsAre(kMsgBadLocalOffset));
  EXPECT_EQ(errors_[0].fileName, "b.txt");
  EXPECT_EQ(ReadNative(Out("a.txt")), "alpha");
}

TEST_F(UnZipTest, LocalHeaderModeRunsOnlyWhenTheHostAgrees) {
  Use(ZipBuilder().OmitCentralDirectory().File("a.txt", "alpha").File("d/b.txt", "beta"));
  int asked = 0;
  // The handler is asked once, with only htLocal set, and cancel comes in preset to true.
  unzip_.OnCorruptZipHeader = [&](TUnZip&, archive::THeaderTypeState flags, bool& cancel) {
    ++asked;
    EXPECT_TRUE(flags == archive::THeaderTypeState{archive::htLocal});
    EXPECT_TRUE(cancel);
  };
  // Leaving cancel at its preset true stops the run before any entry is written.
  EXPECT_EQ(unzip_.Extract(), 0);
  EXPECT_EQ(asked, 1);

  // Clearing cancel lets extraction go on from the local headers alone.
  unzip_.OnCorruptZipHeader = [](TUnZip&, archive::THeaderTypeState, bool& cancel) { cancel = false; };
  EXPECT_EQ(unzip_.Extract(), 2);
  EXPECT_EQ(ReadNative(Out("d/b.txt")), "beta");
  EXPECT_TRUE(errors_.empty());
}

TEST_F(UnZipTest, LocalHeaderModeKnowsFolderEntriesByTheirNames) {
  // Without a directory there are no attributes: a name ending in "/" is a folder all the same.
  Use(ZipBuilder().OmitCentralDirectory().Folder("d/").File("d/b.txt", "beta"));
  unzip_.OnCorruptZipHeader = [](TUnZip&, archive::THeaderTypeState, bool& cancel) { cancel = false; };
  // Only the file counts. The empty code list shows that "d/" was not treated as a file to write.
  EXPECT_EQ(unzip_.Extract(), 1);
  EXPECT_TRUE(Codes().empty());
  EXPECT_TRUE(fs::is_directory(Out("d")));
  EXPECT_EQ(ReadNative(Out("d/b.txt")), "beta");
}

TEST_F(UnZipTest, FolderEntriesCountNothingAndAreCreatedOnlyOnRequest) {
  Use(ZipBuilder().Folder("empty/").File("f.txt", "f"));
  std::vector<std::string> ends;
  // Each entry's name and verdict are recorded, with "+" for ok and "-" for failed.
  unzip_.OnEnd = [&](TUnZip&, const std::string& f, bool ok) { ends.push_back(f + (ok ? "+" : "-")); };
  EXPECT_EQ(unzip_.Extract(), 1);
  EXPECT_FALSE(fs::exists(Out("empty")));
  // The folder entry still gets an OnEnd call, with ok set, under its output path with a trailing
  // backslash.
  EXPECT_THAT(ends, ElementsAre(OutSys("empty\\") + "+", OutSys("f.txt") + "+"));
  // With CreateStoredDirs set, the folder is made, but the count stays 1.
  unzip_.CreateStoredDirs = true;
  EXPECT_EQ(unzip_.Extract(), 1);
  EXPECT_TRUE(fs::is_directory(Out("empty")));
}

TEST_F(UnZipTest, ParentFolderNamesAreRefused) {
  Use(ZipBuilder()
          .File("../up.txt", "x")
          .File("ok/../../up2.txt", "x")
          .Folder("../dir/")
          .File("C:..\\up3.txt", "x")
          .File("C:../up4.txt", "x")
          .File("in.txt", "in"));
  EXPECT_EQ(unzip_.Extract(), 1);
  // There is one code for each refused entry, and the folder "../dir/" counts as one of the five.
  // Both the "C:.." forms are refused too.
  EXPECT_EQ(Codes(), std::vector<int>(5, kMsgInvalidFileName));
  // The name in the report is the archive name with its slashes turned into backslashes.
  EXPECT_EQ(errors_[0].fileName, "..\\up.txt");
  EXPECT_FALSE(fs::exists(root_ / "up.txt"));
  EXPECT_FALSE(fs::exists(root_ / "up2.txt"));
  EXPECT_FALSE(fs::exists(root_ / "dir"));
  EXPECT_FALSE(fs::exists(root_ / "up3.txt"));
  EXPECT_FALSE(fs::exists(root_ / "up4.txt"));
  // The bytes of the refused entries are not left in BytesRemaining once the run ends.
  EXPECT_EQ(unzip_.BytesRemaining(), 0);
}

TEST_F(UnZipTest, DrivesAndRootsStayInsideTheTarget) {
  // The drive prefix and the leading root are dropped, so both entries land under the output
  // folder.
  Use(ZipBuilder().File("C:\\x\\a.txt", "a").File("/abs/b.txt", "b"));
  EXPECT_EQ(unzip_.Extract(), 2);
  EXPECT_EQ(ReadNative(Out("x/a.txt")), "a");
  EXPECT_EQ(ReadNative(Out("abs/b.txt")), "b");
}

TEST_F(UnZipTest, DateAndAttributesFollowTheSettings) {
  ZipEntrySpec old;
  old.name = "old.txt";
  old.data = "o";
  old.dosDateTime = 0x3A210000;  // 2009-01-01
  old.externalAttributes = 0x21;  // archive + read-only
  ZipEntrySpec young;
  young.name = "young.txt";
  young.data = "y";
  young.dosDateTime = 0x5A8C6000;
  Use(ZipBuilder().Add(old).Add(young));
  // With the default setting, each file keeps its own date and old.txt keeps its read-only bit.
  EXPECT_EQ(unzip_.Extract(), 2);
  EXPECT_EQ(nq::os::GetFileDosDateTime(OutSys("old.txt")), 0x3A210000u);
  EXPECT_TRUE(nq::os::GetFileAttributes(OutSys("old.txt")) & nq::os::faReadOnly);
  EXPECT_FALSE(nq::os::GetFileAttributes(OutSys("young.txt")) & nq::os::faReadOnly);

  // The read-only bit set by the first run is cleared before the output folder is removed.
  nq::os::SetFileAttributes(OutSys("old.txt"), nq::os::faArchive);
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing.
  fs::remove_all(root_ / "out", ec);
  unzip_.DateAttribute = daMaxFileDate;
  EXPECT_EQ(unzip_.Extract(), 2);
  // Under daMaxFileDate, old.txt carries young.txt's date instead of its own.
  EXPECT_EQ(nq::os::GetFileDosDateTime(OutSys("old.txt")), 0x5A8C6000u);
}

TEST_F(UnZipTest, ListEntriesDescribesTheSelection) {
  Use(ZipBuilder().File("a.txt", "alpha").Folder("d/").File("d/b.bin", "bb"));
  // The two patterns select a.txt, the folder "d\" and d\b.bin, which gives three entries.
  unzip_.FileSpec = {"*.txt", "d\\*"};
  std::vector<TEntryInfo> entries;
  ASSERT_TRUE(unzip_.ListEntries(entries));
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].Name, "a.txt");
  EXPECT_EQ(entries[0].UnpackedSize, 5);
  // Names come back with backslashes, so entry 1 is the folder between the two files.
  EXPECT_EQ(entries[2].Name, "d\\b.bin");
  EXPECT_FALSE(fs::exists(Out("a.txt")));
}

}  // namespace
}  // namespace nq::engine::testing

namespace nq::engine::testing {
namespace {

TEST_F(UnZipTest, RaiseErrorThrowsTheCodesTextUnlessCancelled) {
  try {
    // The error goes to OnError first, and then E_RAISE is thrown with the code's message text.
    unzip_.RaiseError("out", "", "0", kMsgDiskFull);
    ADD_FAILURE() << "no exception";
  } catch (const E_RAISE& e) {
    EXPECT_STREQ(e.what(), "Disk full");
  }
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0].code, kMsgDiskFull);

  errors_.clear();
  unzip_.SetCancel(true);  // reports 25443 itself
  EXPECT_NO_THROW(unzip_.RaiseError("out", "", "0", kMsgDiskFull));
  unzip_.ReportError("out", "", "0", kMsgErrorWriting);
  // One user-cancel report comes from SetCancel, and one each from RaiseError and ReportError,
  // which swap in the cancel code for their own while cancelled.
  EXPECT_THAT(Codes(), ElementsAre(kMsgUserCanceled, kMsgUserCanceled, kMsgUserCanceled));

  unzip_.OnError = nullptr;  // silent, but a raise still raises
  unzip_.SetCancel(false);
  // Leaving OnError unset silences the report but does not stop the throw.
  EXPECT_THROW(unzip_.RaiseError("out", "", "0", kMsgBadBlock), E_RAISE);
}

TEST_F(UnZipTest, ShortWriteReportsErrorWriting) {
  Use(ZipBuilder().File("a.txt", "alpha").File("b.txt", "beta"));
  unzip_.SetOutputKind(okCallback);
  // "alpha" is 5 bytes, so its write is refused, while "beta" at 4 bytes is accepted.
  unzip_.SetOnOutputData([](TUnZip&, const std::uint8_t*, std::uint32_t count) { return count != 5; });
  EXPECT_EQ(unzip_.Extract(), 1);  // the failed write un-counts its entry
  EXPECT_THAT(Codes(), ElementsAre(kMsgErrorWriting));
  EXPECT_EQ(errors_[0].fileName, OutSys("a.txt"));
  EXPECT_FALSE(fs::exists(Out("b.txt")));  // testing and piping write no files
}

TEST_F(UnZipTest, RaisedDecoderErrorIsShownOnceAndTheRunGoesOn) {
  ZipEntrySpec shrunk;
  shrunk.name = "bad.bin";
  // The unpacked size is overridden to 1000, so the decoder expects far more output than 64 bytes
  // of 0xFF can yield.
  shrunk.data = std::string(64, '\xFF');  // not a valid shrunk stream
  shrunk.method = 1;
  shrunk.unpackedOverride = 1000;
  Use(ZipBuilder().Add(shrunk).File("ok.txt", "fine"));
  std::vector<std::string> notices;
  unzip_.OnShowMessage = [&](const std::string& text) { notices.push_back(text); };
  std::vector<bool> verdicts;
  unzip_.OnEnd = [&](TUnZip&, const std::string&, bool ok) { verdicts.push_back(ok); };
  // The failed entry still counts, just as the unsupported method did above.
  EXPECT_EQ(unzip_.Extract(), 2);
  EXPECT_THAT(verdicts, ElementsAre(false, true));
  // The decoder's failure may or may not reach OnShowMessage, but it is shown at most once. When
  // it is shown, its text matches the first reported code.
  EXPECT_LE(notices.size(), 1u);
  if (!notices.empty()) {
    ASSERT_FALSE(errors_.empty());
    EXPECT_EQ(notices[0], MessageText(errors_[0].code));
  }
}

}  // namespace
}  // namespace nq::engine::testing
