// Finding and checking the end of a ZIP archive's central directory.
#pragma once

#include <algorithm>
#include <cstdint>

#include "archive/byte_source.h"
#include "archive/header_type.h"
#include "archive/zip_records.h"
#include "codecs/crypto/zip_cipher.h"

namespace nq::archive {

// What the end-of-directory search leaves on the archive component.
struct ZipDirectoryState {
  THeaderTypeState HeadFlag;        // the records found
  std::int64_t CommentPosition = 0; // file position right after the end record
  std::int64_t StartOffset = 0;     // real directory start minus its stored offset
  LocalFileHeader LocalHeader;      // the last local header read
  CentralFileHeader CentralHeader;  // the last central header read
  EndOfCentralDir EndRecord;        // 22-byte form (fields 0 for the 26-byte and Zip64 forms)
  EndOfCentralDir26 EndRecord26;
  Zip64EndRecord Zip64End;
  Zip64Locator Zip64Loc;
  // What is wrong with the end records (an archive message code, archive_messages.h), or 0.
  int EndRecordDamage = 0;
  // The number of entries the end records declare, or -1 when they do not say.
  std::int64_t DeclaredEntries = -1;

  // The disk that holds the end records, and the one where the directory starts: the Zip64 end
  // record's numbers where there is one (its 22-byte record may hold 0xFFFF or anything).
  std::int32_t LastDisk() const {
    if (!HeadFlag.Contains(htEnding64)) return EndRecord.ThisDisk();
    return static_cast<std::int32_t>(std::min<std::uint32_t>(Zip64End.ThisDisk(), kMaxDisk));
  }
  std::int32_t DirectoryDisk() const {
    if (!HeadFlag.Contains(htEnding64)) return EndRecord.DirectoryDisk();
    return static_cast<std::int32_t>(std::min<std::uint32_t>(Zip64End.DirectoryDisk(), static_cast<std::uint32_t>(LastDisk())));
  }
  // Disk numbers of central headers have 16 bits.
  static constexpr std::uint32_t kMaxDisk = 0xFFFF;
};

// The window searched for the end record: the record with the longest comment it can carry,
// and the Zip64 end record and locator before it.
inline constexpr std::int64_t kEndSearchWindow = 65535 + 22 + 20 + 56;
// The blocks searched for a local header when no directory can be confirmed.
inline constexpr std::int64_t kLocalSearchBlock = 32768;
inline constexpr int kLocalSearchBlocks = 4;

// Searches the last window of source for the end record and checks the directory it names.
// Returns the position of the first central header (htCentral in HeadFlag); when the end record
// names no confirmable directory (EndRecordDamage then says why, where the records show it), the position of the first local header found in the first
// blocks of the file (HeadFlag = {htLocal}) or -1; 0 when no end record lies in the window.
// scrambleStart is the key state that scrambled records are deciphered from.
std::int64_t LocateZipDirectory(ByteSource& source, ZipDirectoryState& state,
                                const codecs::Keys& scrambleStart);

}  // namespace nq::archive
