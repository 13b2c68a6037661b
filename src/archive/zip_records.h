// ZIP record signatures and the fixed-size records the engine keeps copies of. A record is
// held as its raw bytes (so a scrambled one can be deciphered in place) and its fields are read
// through bounds-checked little-endian accessors.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "archive/header_type.h"
#include "archive/le_read.h"

namespace nq::archive {

// Plain signatures ("PK"), their scrambled forms ("PL") and the further forms ("PM"/"PN") that
// are read exactly like the first two.
inline constexpr std::uint32_t kLocalSig = 0x04034B50;
inline constexpr std::uint32_t kLocalSigScrambled = 0x04034C50;
inline constexpr std::uint32_t kLocalSigFurther = 0x04034D50;
inline constexpr std::uint32_t kLocalSigFurtherScrambled = 0x04034E50;
inline constexpr std::uint32_t kCentralSig = 0x02014B50;
inline constexpr std::uint32_t kCentralSigScrambled = 0x02014C50;
inline constexpr std::uint32_t kCentralSigFurther = 0x02014D50;
inline constexpr std::uint32_t kCentralSigFurtherScrambled = 0x02014E50;
inline constexpr std::uint32_t kEndSig = 0x06054B50;
inline constexpr std::uint32_t kEndSigScrambled = 0x06054C50;
inline constexpr std::uint32_t kEnd26Sig = 0x06055B50;
inline constexpr std::uint32_t kEnd26SigScrambled = 0x06055C50;
inline constexpr std::uint32_t kZip64EndSig = 0x06064B50;
inline constexpr std::uint32_t kZip64LocatorSig = 0x07064B50;
inline constexpr std::uint32_t kSpanMarkerSig = 0x08074B50;  // also the data descriptor's

struct RecordClass {
  THeaderType kind = htNone;  // htLocal, htCentral, htEnding or htNone
  bool scrambled = false;
};

// Whether value is one of the signatures of the expected kind (htLocal, htCentral or htEnding;
// the end kind accepts both the 22- and the 26-byte form).
RecordClass ClassifyRecord(std::uint32_t value, THeaderType expected);

// True for the two signatures of the 26-byte end record.
constexpr bool IsEnd26Signature(std::uint32_t value) {
  return value == kEnd26Sig || value == kEnd26SigScrambled;
}

// Raw bytes of a fixed-size record.
template <std::size_t N>
struct RecordBytes {
  static constexpr std::size_t kSize = N;
  std::array<std::uint8_t, N> Bytes{};

  std::span<const std::uint8_t> View() const { return Bytes; }
  std::span<std::uint8_t> Mutable() { return Bytes; }
  void Clear() { Bytes.fill(0); }
  std::uint32_t Signature() const { return Le32(View(), 0); }
  void SetSignature(std::uint32_t value) { PutLe32(Mutable(), 0, value); }
};

// Local file header, 30 bytes before the name.
struct LocalFileHeader : RecordBytes<30> {
  std::uint16_t VersionNeeded() const { return Le16(View(), 4); }
  std::uint16_t BitFlag() const { return Le16(View(), 6); }
  std::uint16_t Method() const { return Le16(View(), 8); }
  std::uint32_t DosDateTime() const { return Le32(View(), 10); }
  std::uint32_t Crc32() const { return Le32(View(), 14); }
  std::uint32_t PackedSize() const { return Le32(View(), 18); }
  std::uint32_t UnpackedSize() const { return Le32(View(), 22); }
  std::uint16_t NameLength() const { return Le16(View(), 26); }
  std::uint16_t ExtraLength() const { return Le16(View(), 28); }
};

// Central directory file header, 46 bytes before the name.
struct CentralFileHeader : RecordBytes<46> {
  std::uint16_t VersionMadeBy() const { return Le16(View(), 4); }
  std::uint16_t VersionNeeded() const { return Le16(View(), 6); }
  std::uint16_t BitFlag() const { return Le16(View(), 8); }
  std::uint16_t Method() const { return Le16(View(), 10); }
  std::uint32_t DosDateTime() const { return Le32(View(), 12); }
  std::uint32_t Crc32() const { return Le32(View(), 16); }
  std::uint32_t PackedSize() const { return Le32(View(), 20); }
  std::uint32_t UnpackedSize() const { return Le32(View(), 24); }
  std::uint16_t NameLength() const { return Le16(View(), 28); }
  std::uint16_t ExtraLength() const { return Le16(View(), 30); }
  std::uint16_t CommentLength() const { return Le16(View(), 32); }
  std::uint16_t DiskNumberStart() const { return Le16(View(), 34); }
  std::uint16_t InternalAttributes() const { return Le16(View(), 36); }
  std::uint32_t ExternalAttributes() const { return Le32(View(), 38); }
  std::uint32_t LocalHeaderOffset() const { return Le32(View(), 42); }
};

// End of central directory record, 22-byte form.
struct EndOfCentralDir : RecordBytes<22> {
  std::uint16_t ThisDisk() const { return Le16(View(), 4); }
  std::uint16_t DirectoryDisk() const { return Le16(View(), 6); }
  std::uint16_t EntriesThisDisk() const { return Le16(View(), 8); }
  std::uint16_t TotalEntries() const { return Le16(View(), 10); }
  std::uint32_t DirectorySize() const { return Le32(View(), 12); }
  std::uint32_t DirectoryOffset() const { return Le32(View(), 16); }
  std::uint16_t CommentLength() const { return Le16(View(), 20); }
};

// End of central directory record, 26-byte form: a 64-bit directory start at offset 16.
struct EndOfCentralDir26 : RecordBytes<26> {
  std::uint64_t DirectoryStart() const { return Le64(View(), 16); }
};

// Zip64 end of central directory record (its fixed 56 bytes).
struct Zip64EndRecord : RecordBytes<56> {
  // The bytes after the size field: 44 when the record has no extensible data.
  std::uint64_t RecordSize() const { return Le64(View(), 4); }
  std::uint32_t ThisDisk() const { return Le32(View(), 16); }
  std::uint32_t DirectoryDisk() const { return Le32(View(), 20); }
  std::uint64_t TotalEntries() const { return Le64(View(), 32); }
  std::uint64_t DirectorySize() const { return Le64(View(), 40); }
  std::uint64_t DirectoryOffset() const { return Le64(View(), 48); }
};

// Zip64 end of central directory locator.
struct Zip64Locator : RecordBytes<20> {
  std::uint32_t Zip64EndDisk() const { return Le32(View(), 4); }
  std::uint64_t Zip64EndOffset() const { return Le64(View(), 8); }
  std::uint32_t TotalDisks() const { return Le32(View(), 16); }
};

}  // namespace nq::archive
