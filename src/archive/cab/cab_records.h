// The records of one cabinet file: its header, folders and files, and the checksum of its
// data blocks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/byte_source.h"

namespace nq::archive {

inline constexpr std::uint16_t kCabPrevCabinet = 0x0001;
inline constexpr std::uint16_t kCabNextCabinet = 0x0002;
inline constexpr std::uint16_t kCabReservePresent = 0x0004;

// A file's folder index: these three mean a folder that spans cabinets.
inline constexpr std::uint16_t kCabContinuedFromPrev = 0xFFFD;
inline constexpr std::uint16_t kCabContinuedToNext = 0xFFFE;
inline constexpr std::uint16_t kCabContinuedPrevAndNext = 0xFFFF;

inline constexpr std::uint16_t kCabAttrUtf8Name = 0x80;
inline constexpr std::uint16_t kCabAttrExec = 0x40;

struct CabFolderRecord {
  std::int64_t FirstBlock = 0;  // absolute position in the source
  std::uint16_t Blocks = 0;
  std::uint16_t Type = 0;  // method in bits 0-3, window bits in 8-12
};

struct CabFileRecord {
  std::uint32_t Size = 0;
  std::uint32_t Offset = 0;  // in its folder's uncompressed data
  std::uint16_t Folder = 0;
  std::uint16_t Date = 0, Time = 0, Attribs = 0;
  std::string Name;  // as stored
};

struct Cabinet {
  std::unique_ptr<ByteSource> Source;
  std::int64_t Base = 0;  // where the cabinet starts in Source
  std::uint16_t Flags = 0, SetId = 0, Index = 0;
  std::uint8_t FolderReserve = 0, DataReserve = 0;
  std::string PrevName, NextName;
  std::vector<CabFolderRecord> Folders;
  std::vector<CabFileRecord> Files;
};

enum class CabParse { Ok, Truncated, Damaged };

// Reads the cabinet that starts at base; why says what is wrong.
CabParse ParseCabinet(ByteSource& source, std::int64_t base, Cabinet& cab, std::string& why);

// The first position in [from, limit) where a cabinet header starts; -1 when none does.
std::int64_t FindCabinet(ByteSource& source, std::int64_t from, std::int64_t limit);

// The checksum of a data block: its payload, then its size fields and reserve (header points
// at cbData), seeded with the payload's.
std::uint32_t CabChecksum(const std::uint8_t* data, std::size_t size, std::uint32_t seed);

}  // namespace nq::archive
