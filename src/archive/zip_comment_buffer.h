// ZipCmntBufSize: the size of the archive-comment buffer an archive component publishes. It is
// kept for hosts that set it; reading ZIP archives never uses it.
#pragma once

#include <algorithm>
#include <cstdint>

namespace nq::archive {

inline constexpr std::int32_t kZipCmntBufMin = 2000;
inline constexpr std::int32_t kZipCmntBufMax = 32767;

constexpr std::int32_t ClampZipCmntBufSize(std::int32_t value) {
  return std::clamp(value, kZipCmntBufMin, kZipCmntBufMax);
}

}  // namespace nq::archive
