/*
 * Copies the name bytes up to the first zero byte, or all of them when none is zero.
 */
#include "archive/stored_name.h"

#include <algorithm>

namespace nq::archive {

std::string StoredName(std::span<const std::uint8_t> nameBytes) {
  const auto end = std::find(nameBytes.begin(), nameBytes.end(), std::uint8_t{0});
  return std::string(nameBytes.begin(), end);
}

}  // namespace nq::archive
