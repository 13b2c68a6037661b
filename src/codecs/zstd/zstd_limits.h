// What the Zstandard decoder (method 93) refuses, and the engine message codes it reports.
#pragma once

#include <cstdint>

namespace nq::codecs {

// The most history a frame may ask the decoder to keep (its window, or its size when smaller).
inline constexpr std::uint64_t kMaxZstdWindow = std::uint64_t{1} << 29;  // 512 MiB

inline constexpr int kMsgZstdWindowTooLarge = 27130;
inline constexpr int kMsgZstdDictionary = 27131;
inline constexpr int kMsgZstdChecksum = 27132;
inline constexpr int kMsgZstdSizeMismatch = 27133;

}  // namespace nq::codecs
