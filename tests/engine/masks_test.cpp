/*
 * Checks the engine's name-matching rules against fixed tables. MatchesMask compares one name with
 * one wildcard mask, and TInternalMask shows how a mask is compiled into elements. IsInFileSpec
 * combines include and exclude lists with the recursion flag. Masks use only "*" and "?", and
 * names use backslash separators. IsInFileSpec may rewrite the spec list it is given, which the
 * later tests pin down.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/file_spec.h"
#include "engine/internal_mask.h"

namespace nq::engine {
namespace {

struct MaskCase {
  const char* name;
  const char* mask;
  bool matches;
};

class MatchesMaskTable : public ::testing::TestWithParam<MaskCase> {};

// On failure, the name and the mask are printed side by side.
TEST_P(MatchesMaskTable, Matches) {
  const MaskCase& c = GetParam();
  EXPECT_EQ(MatchesMask(c.name, c.mask), c.matches) << c.name << " ~ " << c.mask;
}

INSTANTIATE_TEST_SUITE_P(
    Rules, MatchesMaskTable,
    ::testing::Values(
        MaskCase{"README", "*.*", false},            // no dot: only the file spec's second try
        MaskCase{"Readme.TXT", "*.txt", true},       // ASCII letters ignore case
        MaskCase{"\xD0\xB0", "\xD0\x90", false},     // Cyrillic a vs A: exact bytes only
        MaskCase{"abc", "abc.", true},               // trailing dot matches a dotless name
        MaskCase{"a.b", "*.", false},
        MaskCase{"ab", "*.", true},
        MaskCase{"ab", "a?", true},
        MaskCase{"a", "a?", false},
        MaskCase{"a", "a*?", true},                  // "?" after "*" is dropped
        MaskCase{"x\\y\\z.txt", "*z.txt", true},     // "*" crosses "\"
        MaskCase{"aXbXc", "a*b*c", true},
        MaskCase{"aXbXd", "a*b*c", false},           // fails after backtracking
        MaskCase{"abcabcabd", "*abd", true},         // needs backtracking over repeats
        MaskCase{"[a]", "[a]", true},                // brackets are plain characters
        MaskCase{"a", "[a]", false},
        MaskCase{"", "", true},                      // the empty mask matches only ""
        MaskCase{"a", "", false},
        MaskCase{"anything", "*", true},
        MaskCase{"", "*", true},
        MaskCase{"abc", "???", true},
        MaskCase{"ab", "???", false}));

// The mask is 40 "*a" pairs and the name is 41 "xa" pairs. With a trailing "*", the extra pair is
// absorbed at the end. Without it, the last "a" must meet the name's final "a", so some star has
// to take an extra "xa". A final "b" can never match a name ending in "a".
TEST(MatchesMask, MoreThanThirtyStarsStillBacktrack) {
  std::string mask;
  std::string name;
  for (int i = 0; i < 40; ++i) {
    mask += "*a";
    name += "xa";
  }
  name += "xa";  // one more than the mask needs: every star must be able to give way
  EXPECT_TRUE(MatchesMask(name, mask + "*"));
  EXPECT_TRUE(MatchesMask(name, mask));
  EXPECT_FALSE(MatchesMask(name, mask + "b"));
}

// The four mask characters give three elements. Each "*" is folded as a flag into the element
// after it, letters are stored upper-cased, and the end marker carries the trailing star.
TEST(TInternalMask, CompilesStarsIntoTheNextElement) {
  TInternalMask m("*a?*");
  ASSERT_EQ(m.Elements().size(), 3u);
  EXPECT_TRUE(m.Elements()[0].StarBefore);
  EXPECT_EQ(m.Elements()[0].Char, 'A');
  EXPECT_EQ(m.Elements()[1].Kind, kAnyChar);
  EXPECT_TRUE(m.Elements()[2].StarBefore);  // the end marker records the trailing "*"
  EXPECT_EQ(m.Elements()[2].Char, 0);
  EXPECT_FALSE(m.EndsWithDot());
  EXPECT_TRUE(TInternalMask("x.").EndsWithDot());
}

struct SpecCase {
  std::vector<std::string> fileSpec;
  std::vector<std::string> excludeSpec;
  bool recurse;
  const char* stored;
  bool selected;
};

class IsInFileSpecTable : public ::testing::TestWithParam<SpecCase> {};

// The row is copied because IsInFileSpec may rewrite the spec list passed to it, while GetParam
// gives a const reference.
TEST_P(IsInFileSpecTable, Selects) {
  SpecCase c = GetParam();
  EXPECT_EQ(IsInFileSpec(c.stored, c.fileSpec, c.excludeSpec, c.recurse, nullptr), c.selected)
      << c.stored;
}

INSTANTIATE_TEST_SUITE_P(
    Rules, IsInFileSpecTable,
    ::testing::Values(
        SpecCase{{"*.*"}, {}, true, "README", true},           // second attempt with "."
        SpecCase{{"*.*"}, {}, true, "dir\\", true},            // folders: empty name becomes "."
        SpecCase{{"*"}, {}, true, "dir\\", true},
        SpecCase{{"*.*"}, {}, true, "sub\\deep\\a.txt", true},
        SpecCase{{"*.*"}, {}, false, "sub\\a.txt", false},     // no recursion: root only
        SpecCase{{"*.*"}, {}, false, "a.txt", true},
        SpecCase{{"sub\\*.txt"}, {}, false, "sub\\a.txt", true},
        SpecCase{{"docs\\*.txt"}, {}, true, "docs\\x\\a.txt", true},  // "*" crosses folders
        SpecCase{{"docs\\*.txt"}, {}, true, "other\\a.txt", false},
        SpecCase{{"SUB\\A.TXT"}, {}, false, "sub\\a.txt", true},      // exact name, any case
        SpecCase{{"*.*"}, {"*.tmp"}, true, "x.tmp", false},
        SpecCase{{"*.*"}, {"*.tmp"}, true, "sub\\x.tmp", false},
        SpecCase{{"*.*"}, {"*.tmp"}, true, "x.txt", true},
        SpecCase{{}, {"*"}, true, "x.txt", false},                    // empty spec: nothing
        SpecCase{{"", "*.txt"}, {}, true, "x.txt", true},             // empty lines skipped
        SpecCase{{"*.*"}, {}, true, "", false}));

// A plain line that fails is retried with a dot appended, and the dotted form stays in the
// caller's list: "readme" becomes "readme.".
TEST(IsInFileSpec, KeepsTheDotAddedByTheSecondAttempt) {
  StringList spec{"readme"};
  EXPECT_FALSE(IsInFileSpec("other.txt", spec, {}, true, nullptr));
  EXPECT_EQ(spec, StringList{"readme."});
}

// A line with a wildcard is also tried with the dot but left as written, so it still selects names
// with and without a dot, in any case.
TEST(IsInFileSpec, WildcardLinesKeepSelectingAfterTheSecondAttempt) {
  StringList spec{"dir\\*"};
  EXPECT_FALSE(IsInFileSpec("other", spec, {}, true, nullptr));  // tries "dir\*." as well
  EXPECT_EQ(spec, StringList{"dir\\*"});
  EXPECT_TRUE(IsInFileSpec("dir\\a.txt", spec, {}, true, nullptr));
  EXPECT_TRUE(IsInFileSpec("DIR\\README", spec, {}, true, nullptr));
}

// onExclude is called once for each name an exclude mask rejects, at any depth. With an empty file
// spec nothing is selected, so nothing is reported as excluded.
TEST(IsInFileSpec, ReportsEveryExcludedEntry) {
  StringList spec{"*.*"};
  StringList excluded;
  auto onExclude = [&](const std::string& name) { excluded.push_back(name); };
  EXPECT_FALSE(IsInFileSpec("x.tmp", spec, {"*.tmp"}, true, onExclude));
  EXPECT_FALSE(IsInFileSpec("sub\\x.tmp", spec, {"*.tmp"}, true, onExclude));
  EXPECT_TRUE(IsInFileSpec("x.txt", spec, {"*.tmp"}, true, onExclude));
  EXPECT_EQ(excluded, (StringList{"x.tmp", "sub\\x.tmp"}));

  StringList empty;
  excluded.clear();
  EXPECT_FALSE(IsInFileSpec("x.tmp", empty, {"*.tmp"}, true, onExclude));
  EXPECT_TRUE(excluded.empty());
}

}  // namespace
}  // namespace nq::engine
