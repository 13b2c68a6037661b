/*
 * Tests how Extract finds passwords for encrypted entries: from the Passwords list, from
 * OnGetPassword answers, and within PasswordAttempts per run. Each test checks the reported codes,
 * the OnEnd verdicts and the files written. Secret builds the encrypted entry specs, and
 * PasswordSearch records each OnEnd call as the file name followed by " ok" or " bad".
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine_messages.h"
#include "unzip_fixture.h"

namespace nq::engine::testing {
namespace {

using ::testing::ElementsAre;

ZipEntrySpec Secret(const std::string& name, const std::string& data, const std::string& pw,
                    bool descriptor = false) {
  ZipEntrySpec e;
  e.name = name;
  e.data = data;
  e.password = pw;
  e.dataDescriptor = descriptor;
  e.encrypt = true;
  return e;
}

class PasswordSearch : public UnZipTest {
 protected:
  // Must be called before Extract for ends_ to fill.
  void TrackEnds() {
    unzip_.OnEnd = [this](TUnZip&, const std::string& f, bool ok) {
      ends_.push_back(f + (ok ? " ok" : " bad"));
    };
  }
  std::vector<std::string> ends_;
};

TEST_F(PasswordSearch, FindsTheFittingLineOfTheList) {
  Use(ZipBuilder().Add(Secret("a.txt", "alpha", "right")).Add(Secret("b.txt", "beta", "right", true)));
  // Lines are tried in order: "wrong" fails without an error report, and "right" opens both
  // entries. The list itself is left unchanged, and Password() gives the line that fitted.
  unzip_.Passwords = {"wrong", "right", "right"};
  EXPECT_EQ(unzip_.Extract(), 2);
  EXPECT_EQ(ReadNative(Out("a.txt")), "alpha");
  EXPECT_EQ(ReadNative(Out("b.txt")), "beta");  // check byte from the file time (flag bit 3)
  EXPECT_EQ(unzip_.Password(), "right");
  EXPECT_EQ(unzip_.Passwords, (StringList{"wrong", "right", "right"}));
  EXPECT_TRUE(errors_.empty());
}

TEST_F(PasswordSearch, AskedPasswordIsRememberedForTheNextEntries) {
  Use(ZipBuilder().Add(Secret("a.txt", "alpha", "pw")).Add(Secret("b.txt", "beta", "pw")));
  std::vector<std::string> answers{"nope", "pw"};
  int asked = 0;
  // Asked only for a.txt, with again true each time. "nope" is reported as kMsgInvalidPassword
  // carrying the tried text, then "pw" replaces the whole Passwords list and opens b.txt without
  // asking.
  unzip_.OnGetPassword = [&](TUnZip&, const std::string& file, std::string& pw, bool& again) {
    EXPECT_EQ(file, OutSys("a.txt"));
    EXPECT_TRUE(again);
    pw = answers[static_cast<std::size_t>(asked++)];
  };
  EXPECT_EQ(unzip_.Extract(), 2);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(unzip_.Passwords, StringList{"pw"});
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0].code, kMsgInvalidPassword);
  EXPECT_EQ(errors_[0].extendedMsg, "nope");
}

TEST_F(PasswordSearch, GivesUpAfterTheAttemptsForTheWholeRun) {
  Use(ZipBuilder()
          .Add(Secret("a.txt", "alpha", "pw"))
          .File("plain.txt", "plain")
          .Add(Secret("b.txt", "beta", "pw")));
  TrackEnds();
  int asked = 0;
  // Two attempts for the whole run: both go to a.txt, so b.txt fails without a call. The plain
  // entry between them is still extracted, giving a count of 1.
  unzip_.PasswordAttempts = 2;
  unzip_.OnGetPassword = [&](TUnZip&, const std::string&, std::string& pw, bool&) {
    ++asked;
    pw = "bad";
  };
  EXPECT_EQ(unzip_.Extract(), 1);
  EXPECT_EQ(asked, 2);
  EXPECT_TRUE(unzip_.PasswordFailed());
  EXPECT_THAT(Codes(), ElementsAre(kMsgInvalidPassword, kMsgInvalidPassword));
  // Failed encrypted entries end under their stored name, while the extracted plain entry ends
  // under its native path.
  EXPECT_THAT(ends_, ElementsAre("a.txt bad", OutSys("plain.txt") + " ok", "b.txt bad"));
  EXPECT_FALSE(fs::exists(Out("a.txt")));
  EXPECT_FALSE(fs::exists(Out("b.txt")));
  EXPECT_EQ(unzip_.BytesRemaining(), 0);

  // A new run searches again.
  asked = 0;
  // A second Extract starts the search again: one answer opens all three entries and
  // PasswordFailed becomes false.
  unzip_.OnGetPassword = [&](TUnZip&, const std::string&, std::string& pw, bool&) {
    ++asked;
    pw = "pw";
  };
  EXPECT_EQ(unzip_.Extract(), 3);
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(unzip_.PasswordFailed());
}

TEST_F(PasswordSearch, HandlerThatGivesUpReportsUserCanceled) {
  Use(ZipBuilder().Add(Secret("a.txt", "alpha", "pw")));
  // Setting again to false ends the search, reported as kMsgInvalidPassword with "User canceled".
  unzip_.OnGetPassword = [&](TUnZip&, const std::string&, std::string&, bool& again) { again = false; };
  EXPECT_EQ(unzip_.Extract(), 0);
  // Without OnEnd the failed verdict is reported too.
  EXPECT_THAT(Codes(), ElementsAre(kMsgInvalidPassword, kMsgCrcFailed));
  EXPECT_EQ(errors_[0].extendedMsg, "User canceled");
}

// Without a handler the missing event is reported once, naming OnGetPassword, and every encrypted
// entry ends bad.
TEST_F(PasswordSearch, WithoutHandlerReportsOnceAndPassesOverLaterEntries) {
  Use(ZipBuilder().Add(Secret("a.txt", "alpha", "pw")).Add(Secret("b.txt", "beta", "pw")));
  TrackEnds();
  EXPECT_EQ(unzip_.Extract(), 0);
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0].code, kMsgEventNotAssigned);
  EXPECT_EQ(errors_[0].extendedMsg, "OnGetPassword");
  EXPECT_THAT(ends_, ElementsAre("a.txt bad", "b.txt bad"));
}

TEST_F(PasswordSearch, NoAttemptsMeansNoEvent) {
  Use(ZipBuilder().Add(Secret("a.txt", "alpha", "pw")));
  // With zero attempts the handler is never called and PasswordFailed is already true.
  unzip_.PasswordAttempts = 0;
  bool asked = false;
  unzip_.OnGetPassword = [&](TUnZip&, const std::string&, std::string&, bool&) { asked = true; };
  EXPECT_EQ(unzip_.Extract(), 0);
  EXPECT_FALSE(asked);
  EXPECT_TRUE(unzip_.PasswordFailed());
}

TEST_F(PasswordSearch, EmptyPasswordNeverFits) {
  Use(ZipBuilder().Add(Secret("a.txt", "alpha", "")));
  // The empty line does not open the entry, so the engine goes on to the missing-handler report
  // and a CRC failure.
  unzip_.Passwords = {""};
  EXPECT_EQ(unzip_.Extract(), 0);
  EXPECT_THAT(Codes(), ElementsAre(kMsgEventNotAssigned, kMsgCrcFailed));
}

}  // namespace
}  // namespace nq::engine::testing
