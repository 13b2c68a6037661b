#include "archive/stored_name.h"

#include <algorithm>

namespace nq::archive {

std::string StoredName(std::span<const std::uint8_t> nameBytes) {
  const auto kept = nameBytes.first(std::min(nameBytes.size(), kStoredNameLimit));
  const auto end = std::find(kept.begin(), kept.end(), std::uint8_t{0});
  return std::string(kept.begin(), end);
}

}  // namespace nq::archive
