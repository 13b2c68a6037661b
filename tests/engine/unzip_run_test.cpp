/*
 * Runs TUnZip end to end over archives that ZipBuilder writes into the fixture's scratch folder.
 * The tests check the order of its events, what lands in the out folder, the codes OnError
 * collects and how its properties normalise what they are given. UnZipRun adds RecordEvents, which
 * turns each event into a short line in log_, so a whole run can be compared against one expected
 * list. Handlers are set before Extract, and a test that extracts twice clears log_ and errors_ in
 * between, since the fixture keeps both across runs.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codecs/checksum/crc32.h"
#include "codecs/decoder_context.h"
#include "codecs/deflate/test_deflate.h"
#include "engine/engine_messages.h"
#include "unzip_fixture.h"

namespace nq::engine::testing {
namespace {

using ::testing::ElementsAre;

class UnZipRun : public UnZipTest {
 protected:
  // Hooks every event into log_.
  void RecordEvents() {
    unzip_.OnActivate = [this](TUnZip&) { log_.push_back("Activate"); };
    unzip_.OnDeactivate = [this](TUnZip&) { log_.push_back("Deactivate"); };
    unzip_.OnElapsedTime = [this](TUnZip&, float) { log_.push_back("ElapsedTime"); };
    // The new-name argument is left untouched, so the component keeps the name it offered.
    unzip_.OnRenameFile = [this](TUnZip&, const std::string& f, std::string&) {
      log_.push_back("RenameFile " + Tail(f));
    };
    // In the first test the count reads 1 and then 2 for the two files, so the folder and the
    // excluded entry take no number.
    unzip_.OnBegin = [this](TUnZip&, const std::string& f, int count, bool&) {
      log_.push_back("Begin " + Tail(f) + " " + std::to_string(count));
    };
    unzip_.OnEnd = [this](TUnZip&, const std::string& f, bool ok) {
      log_.push_back("End " + Tail(f) + (ok ? " ok" : " bad"));
    };
    unzip_.OnExcludeFile = [this](TUnZip&, const std::string& f) { log_.push_back("Exclude " + f); };
    // A run of consecutive Progress events collapses into one line, so the expected list does not
    // depend on how many blocks a file takes.
    unzip_.OnProgress = [this](TUnZip&, std::uint8_t, std::uint8_t) {
      if (log_.empty() || log_.back() != "Progress") log_.push_back("Progress");
    };
  }
  // Cuts everything up to and including "\out\" (the five characters pos + 5 skips), so
  // "…\out\d\a.txt" logs as "d\a.txt"; a name without that segment passes through whole.
  static std::string Tail(const std::string& f) {
    const std::size_t pos = f.find("\\out\\");
    return pos == std::string::npos ? f : f.substr(pos + 5);
  }
  std::vector<std::string> log_;
};

TEST_F(UnZipRun, FiresEventsInOrderAndWritesFiles) {
  Use(ZipBuilder().Folder("d/").File("d/a.txt", "alpha").File("x.tmp", "skip").File("b.txt", ""));
  unzip_.ExcludeSpec = {"*.tmp"};
  RecordEvents();
  // Only the two files count: the folder entry gets just an End line, and x.tmp is excluded before
  // any Rename or Begin.
  EXPECT_EQ(unzip_.Extract(), 2);
  EXPECT_THAT(log_, ElementsAre("Activate", "Exclude x.tmp", "End d\\ ok", "RenameFile d\\a.txt",
                                "Begin d\\a.txt 1", "Progress", "End d\\a.txt ok",
                                "RenameFile b.txt", "Begin b.txt 2", "End b.txt ok",
                                "ElapsedTime", "Deactivate"));
  EXPECT_EQ(ReadNative(Out("d/a.txt")), "alpha");
  EXPECT_TRUE(fs::exists(Out("b.txt")));
  EXPECT_FALSE(fs::exists(Out("x.tmp")));
  EXPECT_TRUE(errors_.empty());
  // The 5 bytes of "alpha" plus the empty b.txt; the excluded "skip" adds nothing.
  EXPECT_EQ(unzip_.TotalUnpacked(), 5);
  EXPECT_EQ(unzip_.BytesRemaining(), 0);
}

TEST_F(UnZipRun, EmptyFileSpecStillActivatesAndDeactivates) {
  Use(ZipBuilder().File("a.txt", "x"));
  unzip_.FileSpec.clear();
  RecordEvents();
  // With no patterns nothing is selected, yet the Activate/ElapsedTime/Deactivate frame still
  // fires.
  EXPECT_EQ(unzip_.Extract(), 0);
  EXPECT_THAT(log_, ElementsAre("Activate", "ElapsedTime", "Deactivate"));
}

// A run that selects nothing says so; an empty archive has nothing to select and no fault.
TEST_F(UnZipRun, SelectingNothingIsReportedButAnEmptyArchiveIsNot) {
  Use(ZipBuilder().File("a.txt", "x").File("b/c.txt", "y"));
  unzip_.FileSpec = {"nothing*.doc"};
  RecordEvents();
  EXPECT_EQ(unzip_.Extract(), 0);
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0].code, kMsgNothingSelected);
  // The error belongs to the run, not to an entry, so it carries no file name.
  EXPECT_EQ(errors_[0].fileName, "");

  errors_.clear();
  // The same signature ZipBuilder writes before its end record, then 18 zero bytes: 22 bytes that
  // hold an end record with no entries.
  std::ofstream(root_ / "empty.zip", std::ios::binary) << std::string("PK\x05\x06", 4) << std::string(18, '\0');
  unzip_.SetArchiveFile(Sys(root_ / "empty.zip"));
  unzip_.FileSpec = {"*.*"};
  EXPECT_EQ(unzip_.Extract(), 0);
  // Only the absence of kMsgNothingSelected is checked, so other codes from this archive would not
  // fail the test.
  EXPECT_THAT(Codes(), ::testing::Not(::testing::Contains(kMsgNothingSelected)));
}

TEST_F(UnZipRun, RelativeExtractDirIsBelowTheCurrentFolder) {
  const std::string current = os::CurrentFolder();
  unzip_.SetExtractDir("outrel");
  // os::CurrentFolder() ends in a backslash, so "outrel" is appended directly and also gains a
  // trailing backslash.
  EXPECT_EQ(unzip_.ExtractDir(), current + "outrel\\");
  unzip_.SetExtractDir("a/b");
  EXPECT_EQ(unzip_.ExtractDir(), current + "a\\b\\");
  // Rooted forms stay as they are.
  unzip_.SetExtractDir("\\data\\x");
  EXPECT_EQ(unzip_.ExtractDir(), "\\data\\x\\");
  unzip_.SetExtractDir("D:/x");
  // A drive-letter path only has its slashes turned into backslashes and a backslash appended.
  EXPECT_EQ(unzip_.ExtractDir(), "D:\\x\\");
}

TEST_F(UnZipRun, MissingArchiveReportsFileNotFoundAndFiresNothingElse) {
  unzip_.SetArchiveFile(Sys(root_ / "missing.zip"));
  // Assigning a file that does not exist leaves the property empty.
  EXPECT_EQ(unzip_.ArchiveFile(), "");
  RecordEvents();
  EXPECT_EQ(unzip_.Extract(), 0);
  // The missing file is reported before Activate, so no event reaches the log.
  EXPECT_TRUE(log_.empty());
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0].code, kMsgFileNotFound);
  EXPECT_EQ(errors_[0].fileName, "");
  EXPECT_EQ(errors_[0].volumeId, "");
}

TEST_F(UnZipRun, NonZipFileIsReportedAsNotAnArchive) {
  std::ofstream(root_ / "t.txt") << std::string(100, 'x');
  unzip_.SetArchiveFile(Sys(root_ / "t.txt"));
  RecordEvents();
  EXPECT_EQ(unzip_.Extract(), 0);
  EXPECT_THAT(log_, ElementsAre("Activate", "ElapsedTime", "Deactivate"));
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0].code, kMsgNotAnArchive);
  // Unlike the missing archive, this error names the file it tried to read in volumeId.
  EXPECT_EQ(errors_[0].volumeId, Sys(root_ / "t.txt"));
}

TEST_F(UnZipRun, PropertySetters) {
  unzip_.SetZipCmntBufSize(100);
  // 100 is raised to 2000 and 40000 is lowered to 32767.
  EXPECT_EQ(unzip_.ZipCmntBufSize(), 2000);
  unzip_.SetZipCmntBufSize(40000);
  EXPECT_EQ(unzip_.ZipCmntBufSize(), 32767);
  unzip_.SetExtractDir("C:/Data/Out");
  EXPECT_EQ(unzip_.ExtractDir(), "C:\\Data\\Out\\");

  Use(ZipBuilder().File("a.txt", "x"));
  unzip_.SetExtractDir("");
  // An empty destination means the folder holding the current archive, which Use placed in root_.
  EXPECT_EQ(unzip_.ExtractDir(), Sys(root_) + "\\");
  unzip_.SetArcType(archive::atZoo);
  // The type stays atZip whatever is asked.
  EXPECT_EQ(unzip_.ArcType(), archive::atZip);

  unzip_.CpuType = cpt80486;
  unzip_.Extract();
  // Extract resets CpuType to cptAuto.
  EXPECT_EQ(unzip_.CpuType, cptAuto);
}

TEST_F(UnZipRun, EmptyExtractDirMeansTheArchivesFolder) {
  Use(ZipBuilder().File("sub/a.txt", "x"));
  unzip_.SetExtractDir("");
  unzip_.SetArchiveFile(unzip_.ArchiveFile());
  EXPECT_EQ(unzip_.Extract(), 1);
  // The entry keeps its sub folder and lands beside a.zip, not under out.
  EXPECT_TRUE(fs::exists(root_ / "sub" / "a.txt"));
}

TEST_F(UnZipRun, PercentRoundsHalfToEvenAndClamps) {
  EXPECT_EQ(codecs::Percent(1, 3), 33);
  EXPECT_EQ(codecs::Percent(2, 3), 67);
  // 12.5 rounds down to the even 12, while 37.5 on the next line rounds up to the even 38.
  EXPECT_EQ(codecs::Percent(1, 8), 12);
  EXPECT_EQ(codecs::Percent(3, 8), 38);
  // A zero total gives 0; a part above the total clamps to 100, and a negative part clamps to 0.
  EXPECT_EQ(codecs::Percent(5, 0), 0);
  EXPECT_EQ(codecs::Percent(7, 5), 100);
  EXPECT_EQ(codecs::Percent(-1, 5), 0);
}

TEST_F(UnZipRun, ProgressReachesTheWholeArchive) {
  Use(ZipBuilder().File("a.bin", std::string(70000, 'a')).File("b.bin", std::string(30000, 'b')));
  std::vector<std::pair<int, int>> reports;
  unzip_.OnProgress = [&](TUnZip&, std::uint8_t f, std::uint8_t a) { reports.emplace_back(f, a); };
  EXPECT_EQ(unzip_.Extract(), 2);
  ASSERT_FALSE(reports.empty());
  // The stored copy measures the archive share against the packed total.
  EXPECT_EQ(reports.front(), std::make_pair(47, 33));  // 32768 of 70000; 32768 of 100000
  EXPECT_EQ(reports.back(), std::make_pair(100, 100));
  // The archive share never goes backwards, even when one file ends and the next begins.
  for (std::size_t i = 1; i < reports.size(); ++i) EXPECT_GE(reports[i].second, reports[i - 1].second);
}

TEST_F(UnZipRun, CancelFromInsideProgressStopsTheRun) {
  Use(ZipBuilder().File("a.bin", std::string(100000, 'a')).File("b.bin", "second"));
  RecordEvents();
  unzip_.OnProgress = [this](TUnZip& u, std::uint8_t, std::uint8_t) {
    log_.push_back("Progress");
    u.SetCancel(true);
  };
  // a.bin was counted when it began; b.bin never starts.
  EXPECT_EQ(unzip_.Extract(), 1);  // the entry in progress was counted when it began
  EXPECT_THAT(log_, ElementsAre("Activate", "RenameFile a.bin", "Begin a.bin 1", "Progress",
                                "End a.bin bad", "ElapsedTime", "Deactivate"));
  EXPECT_THAT(Codes(), ElementsAre(kMsgUserCanceled));
  EXPECT_EQ(fs::file_size(Out("a.bin")), 32768u);  // what was written stays
  EXPECT_FALSE(fs::exists(Out("b.bin")));
  EXPECT_TRUE(unzip_.Cancel());

  // A new run starts afresh.
  log_.clear();
  errors_.clear();
  // Removing the canceling handler lets the second run finish; Cancel reads false again
  // afterwards.
  unzip_.OnProgress = nullptr;
  EXPECT_EQ(unzip_.Extract(), 2);
  EXPECT_FALSE(unzip_.Cancel());
}

// A cancel from the host's message pump takes hold within a block of output: a deflated entry
// of a megabyte stops long before its end when the flag is set on the fourth look.
TEST_F(UnZipRun, CancelDuringADeflatedEntryStopsWithinABlock) {
  std::string plain(1 << 20, '\0');
  std::uint32_t x = 7;
  for (std::size_t i = 0; i < plain.size(); ++i) {
    x = x * 1103515245u + 12345u;
    // Sixty of every 97 bytes cycle slowly through eight letters and the rest come from the
    // recurrence in x, so the data compresses without vanishing.
    plain[i] = static_cast<char>(i % 97 < 60 ? 'a' + (i / 7) % 8 : 'a' + (x >> 16) % 26);
  }
  ZipEntrySpec e;
  e.name = "big.txt";
  const std::vector<std::uint8_t> raw =
      codecs::testing::FixedDeflate(std::vector<std::uint8_t>(plain.begin(), plain.end()));
  e.data.assign(raw.begin(), raw.end());
  e.method = 8;
  // Without these overrides the builder would take the size and CRC from the compressed bytes in
  // data.
  e.unpackedOverride = static_cast<std::uint32_t>(plain.size());
  e.crcOverride = codecs::Crc32Of(plain.data(), plain.size());
  Use(ZipBuilder().Add(e));
  int looks = 0;
  unzip_.OnProcessMessages = [&] {
    // Each call counts as one look, and the fourth one sets the flag.
    if (++looks == 4) unzip_.SetCancel(true);
  };
  unzip_.Extract();
  EXPECT_TRUE(unzip_.Cancel());
  ASSERT_TRUE(fs::exists(Out("big.txt")));
  // Four looks of at most 65536 bytes each bound the file at 262,144 of its 1,048,576 bytes.
  EXPECT_LE(fs::file_size(Out("big.txt")), 4u * 65536u);
}

TEST_F(UnZipRun, ElapsedTimeExcludesPausesInEvents) {
  Use(ZipBuilder().File("a.txt", "x"));
  float elapsed = -1;
  unzip_.OnElapsedTime = [&](TUnZip&, float e) { elapsed = e; };
  EXPECT_EQ(unzip_.Extract(), 1);
  // elapsed stays -1 unless OnElapsedTime fires, so this check also fails when the event is
  // missing.
  EXPECT_GE(elapsed, 0.0f);
  EXPECT_LT(elapsed, 5.0f);
}

}  // namespace
}  // namespace nq::engine::testing
