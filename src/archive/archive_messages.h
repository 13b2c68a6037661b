// Engine message codes raised by the archive catalogue (their texts live in the engine's
// message table).
#pragma once

namespace nq::archive {

inline constexpr int kMsgNotAccessible = 25170;          // "is not accessible"
inline constexpr int kMsgErrorOpeningFile = 25235;       // "Error opening file"
inline constexpr int kMsgRequiredEventNotAssigned = 25270;  // "Required event not assigned"

}  // namespace nq::archive
