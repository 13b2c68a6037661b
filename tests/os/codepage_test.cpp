/*
 * Checks the single-byte code page conversions in both directions. ToUtf8 and FromUtf8 run over
 * chosen bytes of pages 437, 850, 866, 1251 and 1252, then over all 256 bytes of each page as a
 * round trip. Any character a page cannot hold, and any invalid UTF-8, must come out as one
 * question mark. cpUtf8 must leave text as it is, and the UTF-16 helpers must split and join
 * surrogate pairs. The last test changes the OEM and ANSI page settings, then passes 0 and
 * requires only that each getter still names a known page.
 */
#include <gtest/gtest.h>

#include <string>

#include "os/os.h"

namespace nq::os {
namespace {

// One byte of a single-byte page and the character it stands for (as UTF-8).
struct Mapping {
  // Windows code page number; it also goes into the generated test name.
  int codePage;
  unsigned char byte;
  const char* utf8;
};

class CodePageMapping : public ::testing::TestWithParam<Mapping> {};

TEST_P(CodePageMapping, ConvertsBothWays) {
  const Mapping& m = GetParam();
  // One-character string holding the raw byte. The cast keeps a byte above 0x7F as the same bit
  // pattern even where char is signed.
  const std::string byte(1, static_cast<char>(m.byte));
  EXPECT_EQ(ToUtf8(byte, m.codePage), m.utf8);
  // The reverse direction must give back exactly this byte, so no other byte of the same page may
  // map to this character.
  EXPECT_EQ(FromUtf8(m.utf8, m.codePage), byte);
}

// Each instance is named from page and byte in decimal, so {1252, 0x80} runs as Cp1252_128. Two
// rows with the same page and byte would produce the same name.
INSTANTIATE_TEST_SUITE_P(Pages, CodePageMapping,
                         ::testing::Values(Mapping{437, 0x80, "\xC3\x87"},       // Ç
                                           Mapping{437, 0xE1, "\xC3\x9F"},       // ß
                                           Mapping{437, 0xC9, "\xE2\x95\x94"},   // ╔
                                           Mapping{850, 0x9B, "\xC3\xB8"},       // ø
                                           Mapping{850, 0xD5, "\xC4\xB1"},       // ı
                                           Mapping{866, 0x80, "\xD0\x90"},       // А
                                           Mapping{866, 0xF0, "\xD0\x81"},       // Ё
                                           Mapping{866, 0xEF, "\xD1\x8F"},       // я
                                           Mapping{1251, 0xC0, "\xD0\x90"},      // А
                                           Mapping{1251, 0xB8, "\xD1\x91"},      // ё
                                           Mapping{1251, 0x88, "\xE2\x82\xAC"},  // €
                                           Mapping{1252, 0x80, "\xE2\x82\xAC"},  // €
                                           Mapping{1252, 0x9F, "\xC5\xB8"},      // Ÿ
                                           Mapping{1252, 0xE9, "\xC3\xA9"},      // é
                                           Mapping{1252, 0x41, "A"}),
                         [](const auto& info) {
                           return "Cp" + std::to_string(info.param.codePage) + "_" +
                                  std::to_string(info.param.byte);
                         });

// All 256 bytes must survive the round trip, including the control range and 0x7F. So every byte
// of each page has to map to a character that maps back to that same byte.
TEST(CodePages, EveryByteOfEachTablePageRoundTrips) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  for (int cp : {437, 850, 866, 1251, 1252}) {
    EXPECT_TRUE(IsKnownCodePage(cp));
    // Streaming cp into the failure message names the failing page, which the loop would otherwise
    // hide.
    EXPECT_EQ(FromUtf8(ToUtf8(all, cp), cp), all) << cp;
  }
}

// An unmappable character becomes a single '?' whether its UTF-8 form is two, three or four bytes
// long, and the bytes around it pass through unchanged.
TEST(CodePages, UnmappableCharactersBecomeQuestionMarks) {
  EXPECT_EQ(FromUtf8("a\xD0\x96z", 1252), "a?z");      // Ж has no place in 1252
  EXPECT_EQ(FromUtf8("\xE2\x82\xAC", 437), "?");       // nor € in 437
  EXPECT_EQ(FromUtf8("\xF0\x9F\x98\x80", 1251), "?");  // an emoji
  // A lone 0xFF can begin no UTF-8 sequence, so it also becomes one '?'.
  EXPECT_EQ(FromUtf8("\xFF", 1252), "?");              // invalid UTF-8
}

TEST(CodePages, Utf8IsPassedThrough) {
  const std::string text = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";
  // cpUtf8 is accepted by both converters and by IsKnownCodePage, and the bytes come back
  // unchanged.
  EXPECT_EQ(ToUtf8(text, cpUtf8), text);
  EXPECT_EQ(FromUtf8(text, cpUtf8), text);
  EXPECT_TRUE(IsKnownCodePage(cpUtf8));
}

TEST(CodePages, Utf16RoundTripsWithSurrogatePairs) {
  const std::string text = "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // A é € 😀
  const std::u16string wide = Utf8ToUtf16(text);
  // A character above U+FFFF takes two code units: the four-byte emoji becomes the pair 0xD83D,
  // 0xDE00, while A, é and € stay one unit each.
  EXPECT_EQ(wide, (std::u16string{u'A', 0x00E9, 0x20AC, 0xD83D, 0xDE00}));
  EXPECT_EQ(Utf16ToUtf8(wide), text);
  // An unpaired high surrogate turns into U+FFFD, whose UTF-8 form is EF BF BD, and the character
  // after it is kept.
  EXPECT_EQ(Utf16ToUtf8(std::u16string{0xD800, u'x'}), "\xEF\xBF\xBDx");  // lone surrogate
}

TEST(CodePages, OemAndAnsiPagesCanBeChosen) {
#if !defined(_WIN32)
  // Off Windows the defaults must be 437 and 1252; on Windows no default is asserted.
  EXPECT_EQ(OemCodePage(), 437);
  EXPECT_EQ(AnsiCodePage(), 1252);
#endif
  SetOemCodePage(866);
  SetAnsiCodePage(1251);
  EXPECT_EQ(OemCodePage(), 866);
  EXPECT_EQ(AnsiCodePage(), 1251);
  // Passing 0 must still leave a page the layer knows, as the two checks below require. Which page
  // that is is not asserted.
  SetOemCodePage(0);
  SetAnsiCodePage(0);
  EXPECT_TRUE(IsKnownCodePage(OemCodePage()));
  EXPECT_TRUE(IsKnownCodePage(AnsiCodePage()));
}

}  // namespace
}  // namespace nq::os
