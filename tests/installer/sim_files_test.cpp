// The simulated Windows' own file formats: the registry file and profile files.
#include <gtest/gtest.h>

#include "installer/sim/profile_file.h"
#include "installer/sim/sim_registry.h"

namespace nq::installer::sim {
namespace {

TEST(SimRegistryTest, ReadsRegeditFilesAndWritesThemBack) {
  // A regedit export with an escaped backslash, escaped quotes, a dword, a hex value continued
  // over two lines and a default value written as @.
  const std::string text =
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion]\r\n"
      "\"ProgramFilesDir\"=\"D:\\\\Programs\"\r\n"
      "\"Quote\"=\"say \\\"hi\\\"\"\r\n"
      "\"Flags\"=dword:00000001\r\n"
      "\"Blob\"=hex:01,02,\\\r\n  03,04\r\n"
      "@=\"default\"\r\n";
  SimRegistry reg;
  ASSERT_TRUE(reg.Parse(text));
  // Key paths match regardless of case and of a trailing backslash; value names also match
  // regardless of case.
  const std::string key = "hkey_local_machine\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\";
  EXPECT_EQ(reg.GetString(key, "programfilesdir"), "D:\\Programs");
  EXPECT_EQ(reg.GetString(key, "Quote"), "say \"hi\"");
  // An empty value name reads the @ default value.
  EXPECT_EQ(reg.GetString(key, ""), "default");
  // A dword is not a string, so GetString returns nothing for it.
  EXPECT_FALSE(reg.GetString(key, "Flags"));  // not a string
  EXPECT_TRUE(reg.HasValue(key, "Blob"));
  EXPECT_TRUE(reg.KeyExists("HKEY_LOCAL_MACHINE\\Software"));  // parents exist

  SimRegistry again;
  // Writing the parsed registry back out and parsing that text again gives identical text, with
  // the backslash escaped again.
  ASSERT_TRUE(again.Parse(reg.Text()));
  EXPECT_EQ(again.Text(), reg.Text());
  EXPECT_EQ(again.GetString(key, "ProgramFilesDir"), "D:\\Programs");
  EXPECT_NE(reg.Text().find("\"ProgramFilesDir\"=\"D:\\\\Programs\""), std::string::npos);
}

TEST(SimRegistryTest, SetStringCreatesTheKeyAndReplacesCaseInsensitively) {
  SimRegistry reg;
  // SetString creates the key along with its parents; the second call, with a different case,
  // replaces the same value.
  reg.SetString("HKEY_CURRENT_USER\\A\\B", "Name", "one");
  reg.SetString("HKEY_CURRENT_USER\\a\\b", "NAME", "two");
  EXPECT_EQ(reg.GetString("HKEY_CURRENT_USER\\A\\B", "name"), "two");
  EXPECT_TRUE(reg.KeyExists("HKEY_CURRENT_USER\\A"));
  EXPECT_EQ(UnquoteRegString(QuoteRegString("C:\\x\"y")), "C:\\x\"y");
  // Quoting and unquoting round-trip a backslash and a quote; a string with no closing quote fails
  // to unquote.
  EXPECT_FALSE(UnquoteRegString("\"open"));
}

TEST(ProfileFileTest, WritesOneKeyAndKeepsTheRest) {
  struct Case {
    const char* before;
    const char* after;
  };
  // Traced cases: empty text gains the section; an existing key is rewritten as Key=value,
  // dropping the spaces around = but keeping the header's case; a missing section is appended at
  // the end; a missing key goes after the section's last entry, before the blank line.
  const Case cases[] = {
      {"", "[Options]\r\nLang=1\r\n"},
      {"[Options]\r\nLang=0\r\n", "[Options]\r\nLang=1\r\n"},
      {"[options]\r\nlang = 0\r\nSkin=Blue\r\n", "[options]\r\nLang=1\r\nSkin=Blue\r\n"},
      {"[Window]\r\nLeft=1\r\n\r\n[Other]\r\nX=2\r\n",
       "[Window]\r\nLeft=1\r\n\r\n[Other]\r\nX=2\r\n[Options]\r\nLang=1\r\n"},
      {"[Options]\r\nSkin=Blue\r\n\r\n[Window]\r\nLeft=1\r\n",
       "[Options]\r\nSkin=Blue\r\nLang=1\r\n\r\n[Window]\r\nLeft=1\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(SetProfileEntry(c.before, "Options", "Lang", "1"), c.after);
  // Section and key lookups ignore case; a missing section yields nothing.
  EXPECT_EQ(GetProfileEntry("[A]\r\nk=1\r\n[B]\r\nk=2\r\n", "b", "K"), "2");
  EXPECT_FALSE(GetProfileEntry("[A]\r\nk=1\r\n", "B", "k"));
}

}  // namespace
}  // namespace nq::installer::sim
