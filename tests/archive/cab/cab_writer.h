// Cabinets written for the tests: any folders (with the data blocks a test gives), files,
// reserve fields, checksums and set links, so that the reader (and cabextract) can be held to
// cabinets no packaged tool writes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "archive/cab/cab_records.h"

namespace nq::archive::testing {

using Bytes = std::vector<std::uint8_t>;

struct CabDataBlock {
  // Payload holds the bytes exactly as stored in the block.
  Bytes Payload;
  // The output size of the block. 0 marks a block that goes on in the next cabinet, as TwoCabinets
  // uses it.
  std::uint16_t Uncompressed = 0;
};

struct CabFolderSpec {
  // The cabinet's compression type word, written unchanged.
  std::uint16_t Type = 0;
  std::vector<CabDataBlock> Blocks;
};

struct CabFileSpec {
  std::string Name;
  // A folder index, or one of the continued markers from cab_records.h.
  std::uint16_t Folder = 0;
  // Offset is a position within the folder's uncompressed output.
  std::uint32_t Offset = 0, Size = 0;
  std::uint16_t Date = 0x5A2E, Time = 0x6B20, Attribs = 0x20;
};

struct CabSpec {
  std::vector<CabFolderSpec> Folders;
  std::vector<CabFileSpec> Files;
  // When false, every block's checksum field is written as 0.
  bool Checksums = true;
  // Forces the reserve fields even when all three reserve sizes are 0.
  bool Reserve = false;
  std::uint16_t HeaderReserve = 0;
  std::uint8_t FolderReserve = 0, DataReserve = 0;
  std::string Prev, Next;  // set links
  std::uint16_t SetId = 0x4711, Index = 0;
};

// Writes the low n bytes of v, least significant first. Put(b, 0x0103, 2) appends 03 01.
inline void Put(Bytes& b, std::uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Appends the string with a closing NUL.
inline void PutString(Bytes& b, const std::string& s) {
  b.insert(b.end(), s.begin(), s.end());
  b.push_back(0);
}

inline Bytes WriteCab(const CabSpec& s) {
  // Any nonzero reserve size also turns on the reserve fields.
  const bool reserve = s.Reserve || s.HeaderReserve || s.FolderReserve || s.DataReserve;
  std::uint16_t flags = 0;
  if (!s.Prev.empty()) flags |= kCabPrevCabinet;
  if (!s.Next.empty()) flags |= kCabNextCabinet;
  if (reserve) flags |= kCabReservePresent;
  Bytes links;
  if (!s.Prev.empty()) {
    PutString(links, s.Prev);
    // Each link is a cabinet name followed by a disk name, both NUL-terminated.
    PutString(links, "disk");
  }
  if (!s.Next.empty()) {
    PutString(links, s.Next);
    PutString(links, "disk");
  }
  // The header is 36 bytes, plus 4 and the header reserve when reserve fields are on, plus the
  // link strings. With no reserve and no links it is 36.
  const std::size_t headerSize = 36 + (reserve ? 4 + s.HeaderReserve : 0) + links.size();
  const std::size_t foldersSize = s.Folders.size() * (8 + s.FolderReserve);
  std::size_t filesSize = 0;
  // Each file record is 16 fixed bytes, then the name and its NUL.
  for (const auto& f : s.Files) filesSize += 16 + f.Name.size() + 1;
  // Layout is computed before anything is written so that the header can hold the final size and
  // the folders their first block offsets. Data blocks follow the file records, in folder order.
  std::size_t at = headerSize + foldersSize + filesSize;
  std::vector<std::size_t> folderAt;
  for (const auto& f : s.Folders) {
    folderAt.push_back(at);
    // Each block takes 8 bytes of header, then the data reserve, then the payload. After the loop,
    // at equals the whole cabinet's size.
    for (const auto& b : f.Blocks) at += 8 + s.DataReserve + b.Payload.size();
  }
  Bytes cab{'M', 'S', 'C', 'F'};
  Put(cab, 0, 4);
  Put(cab, static_cast<std::uint32_t>(at), 4);
  Put(cab, 0, 4);
  // Offset of the first file record, right after the folder records.
  Put(cab, static_cast<std::uint32_t>(headerSize + foldersSize), 4);
  Put(cab, 0, 4);
  Put(cab, 0x0103, 2);
  Put(cab, static_cast<std::uint32_t>(s.Folders.size()), 2);
  Put(cab, static_cast<std::uint32_t>(s.Files.size()), 2);
  Put(cab, flags, 2);
  Put(cab, s.SetId, 2);
  Put(cab, s.Index, 2);
  if (reserve) {
    Put(cab, s.HeaderReserve, 2);
    cab.push_back(s.FolderReserve);
    cab.push_back(s.DataReserve);
    // Fills the header reserve with a byte the reader has to skip.
    cab.insert(cab.end(), s.HeaderReserve, 0xA5);
  }
  cab.insert(cab.end(), links.begin(), links.end());
  for (std::size_t i = 0; i < s.Folders.size(); ++i) {
    Put(cab, static_cast<std::uint32_t>(folderAt[i]), 4);
    Put(cab, static_cast<std::uint32_t>(s.Folders[i].Blocks.size()), 2);
    Put(cab, s.Folders[i].Type, 2);
    cab.insert(cab.end(), s.FolderReserve, 0x5A);
  }
  for (const auto& f : s.Files) {
    Put(cab, f.Size, 4);
    Put(cab, f.Offset, 4);
    Put(cab, f.Folder, 2);
    Put(cab, f.Date, 2);
    Put(cab, f.Time, 2);
    Put(cab, f.Attribs, 2);
    PutString(cab, f.Name);
  }
  for (const auto& f : s.Folders) {
    for (const auto& b : f.Blocks) {
      Bytes record;
      Put(record, static_cast<std::uint32_t>(b.Payload.size()), 2);
      Put(record, b.Uncompressed, 2);
      record.insert(record.end(), s.DataReserve, 0x3C);
      // The payload's checksum, seeded with 0, then seeds a checksum over the record's first 4
      // bytes (the two size fields). The reserve bytes are left out of it.
      const std::uint32_t sum =
          s.Checksums ? CabChecksum(record.data(), 4,  // the size fields, as cabextract checks
                                    CabChecksum(b.Payload.data(), b.Payload.size(), 0))
                      : 0;
      Put(cab, sum, 4);
      cab.insert(cab.end(), record.begin(), record.end());
      cab.insert(cab.end(), b.Payload.begin(), b.Payload.end());
    }
  }
  return cab;
}

// Data as stored blocks of up to 32 KB.
inline std::vector<CabDataBlock> StoredBlocks(const Bytes& data, std::size_t blockSize = 32768) {
  std::vector<CabDataBlock> blocks;
  for (std::size_t at = 0; at < data.size(); at += blockSize) {
    const std::size_t n = std::min(blockSize, data.size() - at);
    blocks.push_back({Bytes(data.begin() + static_cast<std::ptrdiff_t>(at),
                            data.begin() + static_cast<std::ptrdiff_t>(at + n)),
                      static_cast<std::uint16_t>(n)});
  }
  return blocks;
}

// Compressed frames (one per 32 KB of output) as blocks.
inline std::vector<CabDataBlock> FrameBlocks(const std::vector<Bytes>& frames, std::size_t size) {
  std::vector<CabDataBlock> blocks;
  for (const Bytes& f : frames) {
    const std::size_t n = std::min<std::size_t>(32768, size);
    size -= n;
    blocks.push_back({f, static_cast<std::uint16_t>(n)});
  }
  return blocks;
}

}  // namespace nq::archive::testing
