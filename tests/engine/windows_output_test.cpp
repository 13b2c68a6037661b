// On Windows: an archive's attributes, times and links arrive as the archive holds them.
// (The Windows build runs this under Wine.)
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "unzip_fixture.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace nq::engine::testing {
namespace {

#ifdef _WIN32

std::string Le16(std::uint16_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
std::string Le32(std::uint32_t v) { return Le16(static_cast<std::uint16_t>(v)) + Le16(static_cast<std::uint16_t>(v >> 16)); }

// An NTFS extra block with a modification time in 100 ns ticks since 1601.
std::string NtfsTime(std::uint64_t ticks) {
  std::string attr = Le16(1) + Le16(24) + Le32(static_cast<std::uint32_t>(ticks)) +
                     Le32(static_cast<std::uint32_t>(ticks >> 32)) + std::string(16, '\0');
  return Le16(0x000A) + Le16(static_cast<std::uint16_t>(4 + attr.size())) + std::string(4, '\0') + attr;
}

std::wstring Wide(const fs::path& p) { return p.wstring(); }

DWORD AttributesOf(const fs::path& p) { return ::GetFileAttributesW(Wide(p).c_str()); }

std::uint64_t WriteTicksOf(const fs::path& p) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(Wide(p).c_str(), GetFileExInfoStandard, &data)) return 0;
  return (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
}

// A DOS date and time read as local time (with the daylight-saving rule of its own date).
std::uint64_t TicksOfLocalDos(std::uint32_t dos) {
  SYSTEMTIME local{};
  local.wYear = static_cast<WORD>(1980 + (dos >> 25));
  local.wMonth = static_cast<WORD>((dos >> 21) & 0x0F);
  local.wDay = static_cast<WORD>((dos >> 16) & 0x1F);
  local.wHour = static_cast<WORD>((dos >> 11) & 0x1F);
  local.wMinute = static_cast<WORD>((dos >> 5) & 0x3F);
  local.wSecond = static_cast<WORD>((dos & 0x1F) * 2);
  SYSTEMTIME utc{};
  FILETIME ft{};
  if (!::TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc) || !::SystemTimeToFileTime(&utc, &ft)) return 0;
  return (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

TEST_F(UnZipTest, WindowsKeepsAttributesTimesAndLinks) {
  constexpr std::uint64_t kNtfsTicks = 132300000001234567ull;  // 2020-03-30, with 100 ns digits
  constexpr std::uint32_t kSummerDos = 0x50E76000;             // 2020-07-07 12:00:00
  ZipEntrySpec readOnly;
  readOnly.name = "read-only.txt";
  readOnly.data = "kept read-only";
  readOnly.externalAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE;
  readOnly.versionMadeBy = 0x0A14;  // NTFS
  readOnly.dosDateTime = kSummerDos;
  ZipEntrySpec hidden;
  hidden.name = "hidden.txt";
  hidden.data = "kept hidden";
  hidden.externalAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE;
  hidden.extra = NtfsTime(kNtfsTicks);
  ZipEntrySpec link;  // made on Unix: a symbolic link to the file beside it
  link.name = "link.txt";
  link.data = "target.txt";
  link.versionMadeBy = 0x031E;
  link.externalAttributes = 0120777u << 16;
  Use(ZipBuilder().Add(readOnly).Add(hidden).File("target.txt", "the target").Add(link));
  EXPECT_EQ(unzip_.Extract(), 4);
  EXPECT_TRUE(errors_.empty()) << errors_.front().code;

  const DWORD ro = AttributesOf(Out("read-only.txt"));
  ASSERT_NE(ro, INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(ro & FILE_ATTRIBUTE_READONLY);
  EXPECT_FALSE(ro & FILE_ATTRIBUTE_HIDDEN);
  EXPECT_EQ(ReadNative(Out("read-only.txt")), "kept read-only");
  EXPECT_EQ(WriteTicksOf(Out("read-only.txt")), TicksOfLocalDos(kSummerDos));

  const DWORD hid = AttributesOf(Out("hidden.txt"));
  ASSERT_NE(hid, INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(hid & FILE_ATTRIBUTE_HIDDEN);
  EXPECT_FALSE(hid & FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(ReadNative(Out("hidden.txt")), "kept hidden");
  EXPECT_EQ(WriteTicksOf(Out("hidden.txt")), kNtfsTicks);

  // A link where the process may make one, else a file that holds the target.
  const DWORD l = AttributesOf(Out("link.txt"));
  ASSERT_NE(l, INVALID_FILE_ATTRIBUTES);
  if (l & FILE_ATTRIBUTE_REPARSE_POINT) {
    EXPECT_EQ(ReadNative(Out("link.txt")), "the target");
  } else {
    EXPECT_EQ(ReadNative(Out("link.txt")), "target.txt");
  }
  EXPECT_EQ(ReadNative(Out("target.txt")), "the target");

  // A second run whose host confirms the overwrites replaces them all and keeps the attributes.
  unzip_.ConfirmOverwrites = true;
  unzip_.OnFileExists = [](TUnZip&, const std::string&, std::string&, TOverwriteMode& m) { m = omOverwrite; };
  EXPECT_EQ(unzip_.Extract(), 4);
  EXPECT_TRUE(errors_.empty()) << errors_.front().code;
  EXPECT_EQ(ReadNative(Out("read-only.txt")), "kept read-only");
  EXPECT_TRUE(AttributesOf(Out("read-only.txt")) & FILE_ATTRIBUTE_READONLY);
  EXPECT_TRUE(AttributesOf(Out("hidden.txt")) & FILE_ATTRIBUTE_HIDDEN);
  EXPECT_EQ(WriteTicksOf(Out("hidden.txt")), kNtfsTicks);
  for (const char* name : {"read-only.txt", "hidden.txt"})
    ::SetFileAttributesW(Wide(Out(name)).c_str(), FILE_ATTRIBUTE_NORMAL);
}

#endif  // _WIN32

}  // namespace
}  // namespace nq::engine::testing
