// Engine message codes raised by the archive catalogue (their texts live in the engine's
// message table).
#pragma once

namespace nq::archive {

inline constexpr int kMsgNotAccessible = 25170;          // "is not accessible"
inline constexpr int kMsgErrorOpeningFile = 25235;       // "Error opening file"
inline constexpr int kMsgRequiredEventNotAssigned = 25270;  // "Required event not assigned"
// What is wrong with an archive's end records (ZipDirectoryState::EndRecordDamage).
inline constexpr int kMsgEndRecordCutShort = 27010;
inline constexpr int kMsgDirectoryOutside = 27011;
inline constexpr int kMsgZip64LocatorDamaged = 27012;
inline constexpr int kMsgImpossibleEntryCounts = 27013;
inline constexpr int kMsgZip64EndDamaged = 27021;
inline constexpr int kMsgImpossibleDisks = 27022;

}  // namespace nq::archive
