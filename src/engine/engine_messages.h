// The engine's message codes and their English texts. A code is what OnError receives and
// what a raised E_RAISE carries as its text.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace nq::engine {

// Codes that the unzip path produces.
inline constexpr int kMsgBadFileHeader = 25114;
inline constexpr int kMsgBadLocalOffset = 25115;
inline constexpr int kMsgBadBlock = 25116;
inline constexpr int kMsgErrorWriting = 25136;
inline constexpr int kMsgErrorClosing = 25138;
inline constexpr int kMsgCrcFailed = 25151;
inline constexpr int kMsgDiskFull = 25160;
inline constexpr int kMsgNotAccessible = 25170;
inline constexpr int kMsgUnexpectedEnd = 25176;
inline constexpr int kMsgWriteProtected = 25171;
inline constexpr int kMsgFileNotFound = 25192;
inline constexpr int kMsgErrorOpening = 25235;
inline constexpr int kMsgUnsupportedArchive = 25244;
inline constexpr int kMsgInvalidFileName = 25245;
inline constexpr int kMsgInconsistentLocal = 25249;
inline constexpr int kMsgEventNotAssigned = 25270;
inline constexpr int kMsgStackOverflow = 25305;
inline constexpr int kMsgUnsupportedMethod = 25326;
inline constexpr int kMsgUserCanceled = 25443;
inline constexpr int kMsgInvalidPassword = 26517;
inline constexpr int kMsgPasswordFailed = 26522;
// Added codes (27000 and up): texts that say exactly what went wrong.
inline constexpr int kMsgWrongPassword = 27000;
// The archive itself: not a ZIP archive at all, or nothing in it is selected.
inline constexpr int kMsgNotAnArchive = 27001;
inline constexpr int kMsgNothingSelected = 27002;
// Damaged end records (the archive layer's codes, see archive/archive_messages.h) and what the
// directory and the entries' data betray.
inline constexpr int kMsgEndRecordCutShort = 27010;
inline constexpr int kMsgDirectoryOutside = 27011;
inline constexpr int kMsgZip64LocatorDamaged = 27012;
inline constexpr int kMsgImpossibleEntryCounts = 27013;
inline constexpr int kMsgEntryCountDisagrees = 27014;
inline constexpr int kMsgOverlappedEntries = 27015;
inline constexpr int kMsgDataEndEarly = 27016;
inline constexpr int kMsgDataTooLong = 27017;
inline constexpr int kMsgDataCutShort = 27018;
inline constexpr int kMsgEntryEndNotFound = 27019;
// An archive read as a stream: an entry whose sizes follow its data, in a method whose data do
// not end by themselves, cannot be read there.
inline constexpr int kMsgStreamNeedsSize = 27020;
inline constexpr int kMsgZip64EndDamaged = 27021;
inline constexpr int kMsgImpossibleDisks = 27022;
// A warning: the entry is still extracted, under the central directory's name.
inline constexpr int kMsgLocalNameDiffers = 27040;
inline constexpr int kMsgNameTooLong = 27041;
inline constexpr int kMsgEntryHasNoName = 27042;
inline constexpr int kMsgEncryptionHeaderShort = 27043;
inline constexpr int kMsgVolumeMissing = 27044;
// A symbolic link whose target is absolute or leads outside the destination: not created.
inline constexpr int kMsgLinkOutside = 27050;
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
