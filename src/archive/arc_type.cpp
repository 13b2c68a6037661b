/*
 * Maps each archive kind to its enumerator's name through a table indexed by the ordinal, so the
 * table's order must follow the enumeration's values.
 */
#include "archive/arc_type.h"

#include <array>

namespace nq::archive {

std::string_view ArcTypeName(TArcType type) {
  static constexpr std::array<std::string_view, kArcTypeCount> kNames = {
      "atNA",     "atUnsupported", "atFileOpenErr", "atUnknown", "atAce",    "atAceExe",
      "atArc",    "atArcExe",      "atArj",         "atArjExe",  "atBh",     "atBhExe",
      "atCab",    "atCabExe",      "atGZip",        "atHA",      "atJar",    "atJarExe",
      "atLha",    "atLhaExe",      "atLzh",         "atLzhExe",  "atMsGZ",   "atPak",
      "atPakExe", "atRar",         "atRarExe",      "atTar",     "atTarGZip", "atUUE",
      "atZip",    "atZipExe",      "atZipDS",       "atZipMV",   "atZoo"};
  const auto index = static_cast<std::size_t>(type);
  // A value cast in from outside the defined kinds falls past the table and gets an empty view
  // instead of an out-of-range read.
  return index < kNames.size() ? kNames[index] : std::string_view{};
}

}  // namespace nq::archive
