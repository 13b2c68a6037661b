// The engine's message codes and their English texts. A code is what OnError receives and
// what a raised E_RAISE carries as its text.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace nq::engine {

// Codes that the unzip path produces.
inline constexpr int kMsgBadLocalOffset = 25115;
inline constexpr int kMsgBadBlock = 25116;
inline constexpr int kMsgErrorWriting = 25136;
inline constexpr int kMsgErrorClosing = 25138;
inline constexpr int kMsgCrcFailed = 25151;
inline constexpr int kMsgDiskFull = 25160;
inline constexpr int kMsgNotAccessible = 25170;
inline constexpr int kMsgWriteProtected = 25171;
inline constexpr int kMsgFileNotFound = 25192;
inline constexpr int kMsgErrorOpening = 25235;
inline constexpr int kMsgUnsupportedArchive = 25244;
inline constexpr int kMsgInvalidFileName = 25245;
inline constexpr int kMsgEventNotAssigned = 25270;
inline constexpr int kMsgStackOverflow = 25305;
inline constexpr int kMsgUnsupportedMethod = 25326;
inline constexpr int kMsgUserCanceled = 25443;
inline constexpr int kMsgInvalidPassword = 26517;
inline constexpr int kMsgPasswordFailed = 26522;
// Added codes (27000 and up): texts that say exactly what went wrong.
inline constexpr int kMsgWrongPassword = 27000;
// 27070-27089: AES-encrypted entries.
inline constexpr int kMsgAesAuthFailed = 27070;

struct MessageEntry {
  int code;
  const char* text;
};

// Every entry of the engine's string table, in code order.
std::span<const MessageEntry> MessageTable();

// The text of a code; empty for a code the table does not hold.
std::string MessageText(int code);

}  // namespace nq::engine
