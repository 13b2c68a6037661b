// The archive kinds that identification tells apart, with their fixed ordinal values.
#pragma once

#include <cstdint>
#include <string_view>

namespace nq::archive {

enum TArcType : std::uint8_t {
  atNA = 0,
  atUnsupported = 1,
  atFileOpenErr = 2,
  atUnknown = 3,
  atAce = 4,
  atAceExe = 5,
  atArc = 6,
  atArcExe = 7,
  atArj = 8,
  atArjExe = 9,
  atBh = 10,
  atBhExe = 11,
  atCab = 12,
  atCabExe = 13,
  atGZip = 14,
  atHA = 15,
  atJar = 16,
  atJarExe = 17,
  atLha = 18,
  atLhaExe = 19,
  atLzh = 20,
  atLzhExe = 21,
  atMsGZ = 22,
  atPak = 23,
  atPakExe = 24,
  atRar = 25,
  atRarExe = 26,
  atTar = 27,
  atTarGZip = 28,
  atUUE = 29,
  atZip = 30,
  atZipExe = 31,
  atZipDS = 32,
  atZipMV = 33,
  atZoo = 34,
};

inline constexpr int kArcTypeCount = 35;

// "atZip" for atZip; "" for a value outside the enumeration.
std::string_view ArcTypeName(TArcType type);

// Every value except the four non-archive ones (atNA, atUnsupported, atFileOpenErr, atUnknown).
constexpr bool IsRealKind(TArcType type) {
  return type > atUnknown && static_cast<int>(type) < kArcTypeCount;
}

// The kinds whose records the unzip component can read.
constexpr bool IsZipFamily(TArcType type) {
  return type == atZip || type == atZipExe || type == atZipDS || type == atZipMV ||
         type == atJar || type == atJarExe;
}

}  // namespace nq::archive
