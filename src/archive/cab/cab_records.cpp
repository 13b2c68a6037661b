/*
 * Parses a cabinet's header, its optional reserve and neighbour names, then its folder and file
 * records, telling a source that stops short (Truncated) from bytes that are not a valid cabinet
 * (Damaged). Folder block positions are made absolute by adding the cabinet's base, while file
 * records keep offsets within their folder's output. FindCabinet scans for a header that passes
 * the same plausibility test, and CabChecksum computes a data block's checksum.
 */
#include "archive/cab/cab_records.h"

#include <algorithm>
#include <array>

#include "archive/le_read.h"

namespace nq::archive {
namespace {

constexpr std::size_t kMaxString = 256;  // 255 bytes and the NUL

// A NUL-terminated string at position; false when it has no end within its limit.
bool ReadString(ByteSource& source, std::int64_t& position, std::string& out, bool& cut) {
  std::array<std::uint8_t, kMaxString> buf{};
  const std::size_t got = source.ReadAt(position, buf);
  const auto end = std::find(buf.begin(), buf.begin() + got, 0);
  if (end == buf.begin() + got) {
    // cut is true when the read ran out of source before 256 bytes (Truncated), false when 256
    // bytes held no NUL (Damaged).
    cut = got < kMaxString;
    return false;
  }
  out.assign(buf.begin(), end);
  // Steps past the NUL as well.
  position += static_cast<std::int64_t>(end - buf.begin()) + 1;
  return true;
}

// Checks the signature, a zero reserved field at 4, major version 1 at byte 25 and at least one
// folder. It also requires both the cabinet size and the first-file offset to cover the 36-byte
// fixed header.
bool PlausibleHeader(std::span<const std::uint8_t> h) {
  return h.size() >= 36 && h[0] == 'M' && h[1] == 'S' && h[2] == 'C' && h[3] == 'F' &&
         Le32(h, 4) == 0 && h[25] == 1 && Le16(h, 26) != 0 && Le32(h, 8) >= 36 && Le32(h, 16) >= 36;
}

}  // namespace

CabParse ParseCabinet(ByteSource& source, std::int64_t base, Cabinet& cab, std::string& why) {
  const std::int64_t fileSize = source.Size();
  std::array<std::uint8_t, 40> h{};
  const std::size_t got = source.ReadAt(base, h);
  // With fewer than 36 bytes, the result is Truncated only when the signature is present; other
  // short data is Damaged, which lets OpenCabReader search on.
  if (got < 36) {
    why = "the cabinet ends inside its header";
    return got >= 4 && h[0] == 'M' && h[1] == 'S' && h[2] == 'C' && h[3] == 'F'
               ? CabParse::Truncated
               : CabParse::Damaged;
  }
  if (!PlausibleHeader(std::span(h.data(), got))) {
    why = "not a cabinet header";
    return CabParse::Damaged;
  }
  const std::int64_t filesAt = base + Le32(h, 16);
  const std::uint16_t folders = Le16(h, 26);
  const std::uint16_t files = Le16(h, 28);
  cab.Base = base;
  cab.Flags = Le16(h, 30);
  cab.SetId = Le16(h, 32);
  cab.Index = Le16(h, 34);
  std::int64_t at = base + 36;
  if (cab.Flags & kCabReservePresent) {
    if (got < 40) {
      why = "the cabinet ends inside its header";
      return CabParse::Truncated;
    }
    // The optional fields hold the header reserve size in two bytes, then the per-folder and
    // per-data-block reserve sizes; the header reserve itself is skipped.
    const std::uint16_t headerReserve = Le16(h, 36);
    if (headerReserve > 60000) {
      why = "the cabinet's reserve is impossible";
      return CabParse::Damaged;
    }
    cab.FolderReserve = h[38];
    cab.DataReserve = h[39];
    at += 4 + headerReserve;
  }
  bool cut = false;
  if (cab.Flags & kCabPrevCabinet) {
    // Each neighbour entry is a cabinet name followed by a disk name; only the cabinet name is
    // kept.
    std::string disk;
    if (!ReadString(source, at, cab.PrevName, cut) || !ReadString(source, at, disk, cut)) {
      why = "a cabinet name in the header has no end";
      return cut ? CabParse::Truncated : CabParse::Damaged;
    }
  }
  if (cab.Flags & kCabNextCabinet) {
    std::string disk;
    if (!ReadString(source, at, cab.NextName, cut) || !ReadString(source, at, disk, cut)) {
      why = "a cabinet name in the header has no end";
      return cut ? CabParse::Truncated : CabParse::Damaged;
    }
  }
  // Every record must fit in the file: that bounds the counts.
  const std::int64_t folderSize = 8 + cab.FolderReserve;
  // Folder records take 8 bytes plus the folder reserve; file records take 16 fixed bytes and at
  // least a name's NUL. Example: 100 files starting at filesAt 500 need a source of at least 2200
  // bytes.
  if (at + folders * folderSize > fileSize || filesAt + files * 17LL > fileSize) {
    why = "the cabinet ends inside its folder or file records";
    return CabParse::Truncated;
  }
  cab.Folders.resize(folders);
  for (CabFolderRecord& f : cab.Folders) {
    std::array<std::uint8_t, 8> r{};
    if (!source.ReadExactAt(at, r)) {
      why = "the cabinet ends inside a folder record";
      return CabParse::Truncated;
    }
    // Adding base makes block positions absolute in the source, which matters when the cabinet
    // sits inside a self-extractor.
    f.FirstBlock = base + Le32(r, 0);
    f.Blocks = Le16(r, 4);
    f.Type = Le16(r, 6);
    at += folderSize;
  }
  cab.Files.resize(files);
  at = filesAt;
  for (CabFileRecord& f : cab.Files) {
    std::array<std::uint8_t, 16> r{};
    if (!source.ReadExactAt(at, r)) {
      why = "the cabinet ends inside a file record";
      return CabParse::Truncated;
    }
    f.Size = Le32(r, 0);
    f.Offset = Le32(r, 4);
    f.Folder = Le16(r, 8);
    f.Date = Le16(r, 10);
    f.Time = Le16(r, 12);
    f.Attribs = Le16(r, 14);
    at += 16;
    if (!ReadString(source, at, f.Name, cut)) {
      why = "a file name has no end";
      return cut ? CabParse::Truncated : CabParse::Damaged;
    }
    // Values from 0xFFFD up are continuation markers and are accepted whatever the folder count.
    if (f.Folder < kCabContinuedFromPrev && f.Folder >= folders) {
      why = "a file names a folder the cabinet does not have";
      return CabParse::Damaged;
    }
  }
  return CabParse::Ok;
}

// Reads in 64 KiB steps with 36 extra bytes, so a signature near a step's end is still seen. Only
// starts below limit count, and each hit is confirmed by reading its full 36-byte header.
std::int64_t FindCabinet(ByteSource& source, std::int64_t from, std::int64_t limit) {
  limit = std::min(limit, source.Size());
  std::vector<std::uint8_t> block(65536 + 36);
  for (std::int64_t start = from; start < limit; start += 65536) {
    const std::size_t got = source.ReadAt(start, block);
    for (std::size_t i = 0; i + 4 <= got && start + static_cast<std::int64_t>(i) < limit; ++i) {
      if (block[i] != 'M' || block[i + 1] != 'S' || block[i + 2] != 'C' || block[i + 3] != 'F')
        continue;
      std::array<std::uint8_t, 36> h{};
      if (source.ReadExactAt(start + static_cast<std::int64_t>(i), h) && PlausibleHeader(h))
        return start + static_cast<std::int64_t>(i);
    }
  }
  return -1;
}

// XORs the data as little-endian 32-bit words, then XORs in the 1 to 3 leftover bytes. Example:
// leftover bytes 0x01 0x02 give u = 0x0102.
std::uint32_t CabChecksum(const std::uint8_t* data, std::size_t size, std::uint32_t seed) {
  std::uint32_t s = seed;
  std::size_t i = 0;
  for (; i + 4 <= size; i += 4) {
    s ^= static_cast<std::uint32_t>(data[i]) | static_cast<std::uint32_t>(data[i + 1]) << 8 |
         static_cast<std::uint32_t>(data[i + 2]) << 16 |
         static_cast<std::uint32_t>(data[i + 3]) << 24;
  }
  std::uint32_t u = 0;
  for (; i < size; ++i) u = u << 8 | data[i];  // the first leftover byte goes highest
  return s ^ u;
}

}  // namespace nq::archive
