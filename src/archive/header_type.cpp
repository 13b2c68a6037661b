/*
 * Turns header kinds and sets of them into text for messages, e.g. a set holding htCentral and
 * htEnding gives "{htCentral,htEnding}".
 */
#include "archive/header_type.h"

#include <array>

namespace nq::archive {

std::string_view HeaderTypeName(THeaderType type) {
  static constexpr std::array<std::string_view, 6> kNames = {
      "htLocal", "htCentral", "htEnding", "htLocator", "htEnding64", "htNone"};
  const auto index = static_cast<std::size_t>(type);
  // Values past htNone give an empty name.
  return index < kNames.size() ? kNames[index] : std::string_view{};
}

std::string HeadFlagText(THeaderTypeState set) {
  std::string text = "{";
  for (int t = htLocal; t <= htNone; ++t) {
    const auto type = static_cast<THeaderType>(t);
    if (!set.Contains(type)) continue;
    // A comma goes in only once the text holds more than the opening brace.
    if (text.size() > 1) text += ',';
    text += HeaderTypeName(type);
  }
  text += '}';
  return text;
}

}  // namespace nq::archive
