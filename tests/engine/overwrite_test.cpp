/*
 * Tests how Extract decides what to do when an entry's target file already exists. A table of
 * OverwriteCase rows drives the parameterized Decides test through ConfirmOverwrites,
 * OverwriteMode and an optional OnFileExists handler. Each row checks the count, the file
 * contents, the reported codes and the mode left behind. Single tests then cover the report for a
 * missing handler, a new name that is itself taken, read-only files, and how OnBegin and
 * OnRenameFile work together. Every test builds its archive with ZipBuilder, hands it to Use,
 * writes any files that are in the way under Out, and then calls Extract.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/engine_messages.h"
#include "unzip_fixture.h"

namespace nq::engine::testing {
namespace {

// One row of the overwrite decision for a file entry "a.txt" ("new") over an existing file
// ("old").
struct OverwriteCase {
  const char* label;
  // Copied into ConfirmOverwrites and OverwriteMode before the run.
  bool confirm;
  TOverwriteMode mode;
  // When true, a.txt holding "old" is written before Extract.
  bool exists;
  bool handler;                    // OnFileExists assigned
  TOverwriteMode answer;           // what the handler answers
  const char* newName;             // what the handler gives as NewFileName ("" = same)
  const char* expectOldFile;       // content of a.txt afterwards (nullptr = absent)
  const char* expectNewFile;       // content of the renamed file (nullptr = absent / n.a.)
  // What Extract must return, the number of files written.
  int expectCount;
  // Message codes from Codes(), in the order they were reported.
  std::vector<int> expectCodes;
  // OverwriteMode read back after Extract: the rows show that a handler's answer, or the skip
  // forced by a missing handler, stays in it.
  TOverwriteMode expectModeAfter;
};

// Runs Decides once for each OverwriteCase row given to INSTANTIATE_TEST_SUITE_P.
class OverwriteDecision : public UnZipTest,
                          public ::testing::WithParamInterface<OverwriteCase> {};

TEST_P(OverwriteDecision, Decides) {
  const OverwriteCase& c = GetParam();
  Use(ZipBuilder().File("a.txt", "new"));
  if (c.exists) std::ofstream(Out("a.txt")) << "old";
  // taken.txt is written in every row and checked unchanged at the end, so no decision may touch
  // an unrelated existing file.
  std::ofstream(Out("taken.txt")) << "taken";
  unzip_.ConfirmOverwrites = c.confirm;
  unzip_.OverwriteMode = c.mode;
  int asked = 0;
  if (c.handler) {
    unzip_.OnFileExists = [&](TUnZip&, const std::string& file, std::string& newName,
                              TOverwriteMode& mode) {
      ++asked;
      // The handler's answer replaces the mode for this file.
      mode = c.answer;
      // Only a non-empty newName gives a native path under the output folder; "" leaves newName as
      // the engine passed it.
      if (*c.newName) newName = OutSys(c.newName);
      (void)file;
    };
  }
  EXPECT_EQ(unzip_.Extract(), c.expectCount) << c.label;
  // nullptr means a.txt must not exist, as in "no confirm, skip, absent", where nothing is
  // written.
  if (c.expectOldFile) {
    EXPECT_EQ(ReadNative(Out("a.txt")), c.expectOldFile) << c.label;
  } else {
    EXPECT_FALSE(fs::exists(Out("a.txt"))) << c.label;
  }
  // Checked only in the rename row, where a.txt keeps "old" and renamed.txt gets "new".
  if (c.expectNewFile) {
    EXPECT_EQ(ReadNative(Out("renamed.txt")), c.expectNewFile) << c.label;
  }
  EXPECT_EQ(Codes(), c.expectCodes) << c.label;
  EXPECT_EQ(unzip_.OverwriteMode, c.expectModeAfter) << c.label;
  EXPECT_EQ(ReadNative(Out("taken.txt")), "taken") << c.label;
}

// For example, "confirm, exists, no handler" starts in omOverwrite, keeps "old", reports
// kMsgEventNotAssigned, returns 0 and leaves omSkip. "confirm, absent" starts in omSkip, has
// nothing to confirm, writes "new" and leaves omOverwrite.
INSTANTIATE_TEST_SUITE_P(
    Table, OverwriteDecision,
    ::testing::Values(
        OverwriteCase{"no confirm, overwrite, exists", false, omOverwrite, true, false, omOverwrite, "",
                      "new", nullptr, 1, {}, omOverwrite},
        OverwriteCase{"no confirm, overwrite, absent", false, omOverwrite, false, false, omOverwrite, "",
                      "new", nullptr, 1, {}, omOverwrite},
        OverwriteCase{"no confirm, skip, absent", false, omSkip, false, false, omOverwrite, "",
                      nullptr, nullptr, 0, {}, omSkip},
        OverwriteCase{"no confirm, skip, exists", false, omSkip, true, false, omOverwrite, "",
                      "old", nullptr, 0, {}, omSkip},
        OverwriteCase{"confirm, absent", true, omSkip, false, false, omOverwrite, "",
                      "new", nullptr, 1, {}, omOverwrite},
        OverwriteCase{"confirm, exists, no handler", true, omOverwrite, true, false, omOverwrite, "",
                      "old", nullptr, 0, {kMsgEventNotAssigned}, omSkip},
        OverwriteCase{"confirm, exists, handler skips", true, omOverwrite, true, true, omSkip, "",
                      "old", nullptr, 0, {}, omSkip},
        OverwriteCase{"confirm, exists, handler overwrites", true, omSkip, true, true, omOverwrite, "",
                      "new", nullptr, 1, {}, omOverwrite},
        OverwriteCase{"confirm, exists, new name", true, omOverwrite, true, true, omOverwrite,
                      "renamed.txt", "old", "new", 1, {}, omOverwrite}));

// The missing handler is reported once, with the event name as extendedMsg and a.txt's native
// path. b.txt is still extracted, so the count is 1.
TEST_F(UnZipTest, ConfirmWithoutHandlerNamesTheMissingEvent) {
  Use(ZipBuilder().File("a.txt", "new").File("b.txt", "b"));
  std::ofstream(Out("a.txt")) << "old";
  unzip_.ConfirmOverwrites = true;
  EXPECT_EQ(unzip_.Extract(), 1);
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0].extendedMsg, "OnFileExists");
  EXPECT_EQ(errors_[0].fileName, OutSys("a.txt"));
  EXPECT_EQ(ReadNative(Out("b.txt")), "b");
}

// The first answer, taken.txt, also exists, so the handler is asked again with that name. The
// second answer, free.txt, receives the data, and taken.txt keeps its content.
TEST_F(UnZipTest, RenamedNameThatExistsIsOfferedAgain) {
  Use(ZipBuilder().File("a.txt", "new"));
  std::ofstream(Out("a.txt")) << "old";
  std::ofstream(Out("taken.txt")) << "taken";
  unzip_.ConfirmOverwrites = true;
  std::vector<std::string> offered;
  unzip_.OnFileExists = [&](TUnZip&, const std::string& file, std::string& newName, TOverwriteMode&) {
    offered.push_back(file);
    newName = OutSys(offered.size() == 1 ? "taken.txt" : "free.txt");
  };
  EXPECT_EQ(unzip_.Extract(), 1);
  EXPECT_EQ(offered, (std::vector<std::string>{OutSys("a.txt"), OutSys("taken.txt")}));
  EXPECT_EQ(ReadNative(Out("free.txt")), "new");
  EXPECT_EQ(ReadNative(Out("taken.txt")), "taken");
}

// Without confirmation the engine does not clear the read-only flag: opening fails with
// kMsgErrorOpening, nothing is counted and OnEnd reports false.
TEST_F(UnZipTest, ReadOnlyFileInTheWayFailsToOpenWithoutConfirmation) {
  Use(ZipBuilder().File("a.txt", "new"));
  std::ofstream(Out("a.txt")) << "old";
  nq::os::SetFileAttributes(OutSys("a.txt"), nq::os::faReadOnly);
  // If the platform still lets the file be opened for appending, the failure cannot happen here
  // and the test is skipped.
  if (std::ofstream(Out("a.txt"), std::ios::app)) GTEST_SKIP() << "read-only files are writable here";
  bool verdict = true;
  unzip_.OnEnd = [&](TUnZip&, const std::string&, bool ok) { verdict = ok; };
  EXPECT_EQ(unzip_.Extract(), 0);
  EXPECT_EQ(Codes(), std::vector<int>{kMsgErrorOpening});
  EXPECT_FALSE(verdict);
}

// With confirmation and an omOverwrite answer, the read-only file is replaced.
TEST_F(UnZipTest, ConfirmedOverwriteClearsReadOnly) {
  Use(ZipBuilder().File("a.txt", "new"));
  std::ofstream(Out("a.txt")) << "old";
  nq::os::SetFileAttributes(OutSys("a.txt"), nq::os::faReadOnly);
  unzip_.ConfirmOverwrites = true;
  unzip_.OnFileExists = [](TUnZip&, const std::string&, std::string&, TOverwriteMode& m) {
    m = omOverwrite;
  };
  EXPECT_EQ(unzip_.Extract(), 1);
  EXPECT_EQ(ReadNative(Out("a.txt")), "new");
}

TEST_F(UnZipTest, BeginCanRefuseAndRenameRuns) {
  Use(ZipBuilder().File("a.txt", "a").File("b.txt", "b"));
  unzip_.OnRenameFile = [&](TUnZip&, const std::string& f, std::string& n) {
    if (f == OutSys("a.txt")) n = OutSys("sub\\renamed.txt");
  };
  unzip_.OnBegin = [](TUnZip&, const std::string& f, int, bool& extract) {
    // Setting extract to false refuses b.txt, which then gets no OnEnd call.
    extract = f.find("b.txt") == std::string::npos;
  };
  std::vector<std::string> ends;
  unzip_.OnEnd = [&](TUnZip&, const std::string& f, bool) { ends.push_back(f); };
  EXPECT_EQ(unzip_.Extract(), 1);
  EXPECT_EQ(ReadNative(Out("sub/renamed.txt")), "a");
  EXPECT_FALSE(fs::exists(Out("b.txt")));
  // OnEnd receives the renamed path, not the stored one.
  EXPECT_EQ(ends, std::vector<std::string>{OutSys("sub\\renamed.txt")});
}

// With no OnBegin assigned, OnRenameFile is never called.
TEST_F(UnZipTest, RenameIsNotAskedWithoutBegin) {
  Use(ZipBuilder().File("a.txt", "a"));
  bool renamed = false;
  unzip_.OnRenameFile = [&](TUnZip&, const std::string&, std::string&) { renamed = true; };
  EXPECT_EQ(unzip_.Extract(), 1);
  EXPECT_FALSE(renamed);
}

}  // namespace
}  // namespace nq::engine::testing
