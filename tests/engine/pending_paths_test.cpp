#include "engine/pending_paths.h"

#include <gtest/gtest.h>

#include <string>

namespace nq::engine {
namespace {

// The same answers whether or not the paths start with the root that is set.
TEST(PendingPaths, WhatTouchesAPendingFile) {
  for (const std::string root : {"", "C:\\OUT\\"}) {
    TPendingPaths pending;
    pending.SetRoot(root);
    pending.Add(root + "DOCS\\A.TXT", false);
    struct Case {
      const char* path;
      bool folder;
      bool clashes;
    };
    const Case cases[] = {
        {"DOCS\\A.TXT", false, true},     // the same file
        {"DOCS\\A.TXT\\B", false, true},  // needs the pending file as a folder
        {"DOCS\\A.TXT\\", true, true},    // a folder of the file's name
        {"DOCS", false, true},            // a file where the pending file's folder is
        {"DOCS\\B.TXT", false, false},    // a neighbour
        {"DOCS\\", true, false},          // the folder itself, made in its turn
        {"DOCS\\A.TX", false, false},     // a prefix of the name is another name
        {"DOCSX\\A.TXT", false, false},
    };
    for (const Case& c : cases)
      EXPECT_EQ(pending.Clashes(root + c.path, c.folder), c.clashes) << root << c.path;
    // A path outside the root is kept whole, and met as it was before.
    pending.Add("D:\\ELSE\\F", false);
    EXPECT_TRUE(pending.Clashes("D:\\ELSE", false));
    EXPECT_TRUE(pending.Clashes("D:\\ELSE\\F\\G", false));
    pending.Remove("D:\\ELSE\\F", false);
    pending.Remove(root + "DOCS\\A.TXT", false);
    EXPECT_TRUE(pending.Empty()) << root;
  }
}

TEST(PendingPaths, AFolderStaysPendingUntilTheLastPathBelowIt) {
  TPendingPaths pending;
  pending.Add("D\\E\\ONE", false);
  pending.Add("D\\TWO", false);
  pending.Add("D\\E\\", true);
  pending.Remove("D\\E\\ONE", false);
  EXPECT_FALSE(pending.Clashes("D\\E\\ONE", false));
  EXPECT_TRUE(pending.Clashes("D\\E", false));  // the folder entry is still pending
  pending.Remove("D\\E\\", true);
  EXPECT_FALSE(pending.Clashes("D\\E", false));
  EXPECT_TRUE(pending.Clashes("D", false));
  pending.Remove("D\\TWO", false);
  EXPECT_FALSE(pending.Clashes("D", false));
  pending.Add("X\\Y", false);
  pending.Clear();
  EXPECT_FALSE(pending.Clashes("X\\Y", false));
}

}  // namespace
}  // namespace nq::engine
