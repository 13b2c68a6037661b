// What the PPMd decoder (method 98) refuses, and the engine message codes it reports.
#pragma once

#include <cstdint>

namespace nq::codecs {

// The most model memory an entry may ask for (its header allows 1 to 256 MB).
inline constexpr std::uint32_t kMaxPpmdMemoryMB = 256;

inline constexpr int kMsgPpmdMemoryTooLarge = 27110;
inline constexpr int kMsgPpmdBadOrder = 27111;
inline constexpr int kMsgPpmdRestoreMethod = 27112;
inline constexpr int kMsgPpmdNoMemory = 27113;

}  // namespace nq::codecs
