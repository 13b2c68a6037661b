/*
 * Finds string resources in a PE image. The constructor follows the DOS header to the PE headers
 * and reads the resource entry of the data directory and the section table. It keeps the resource
 * location only when the first 16 bytes of its root directory map into a section's raw data.
 * LoadString walks the resource tree through FindEntry, by type, then block, then language. It
 * reads the data entry and picks one counted string out of a block of 16. LoadShortResourceString
 * reduces that string to a few ASCII characters.
 */
#include "archive/pe_resources.h"

#include <algorithm>
#include <array>
#include <vector>

#include "archive/le_read.h"

namespace nq::archive {
namespace {

constexpr std::uint32_t kPeSignature = 0x00004550;  // "PE\0\0"
constexpr std::uint16_t kPe32Magic = 0x10B;
constexpr std::uint16_t kPe32PlusMagic = 0x20B;
constexpr std::uint32_t kResourceDirectoryIndex = 2;
constexpr std::uint32_t kRtString = 6;
constexpr std::uint32_t kSubdirectoryBit = 0x80000000u;
constexpr std::uint32_t kNameIsStringBit = 0x80000000u;
constexpr std::uint16_t kMaxSections = 96;  // the loader's own limit
// A block holds 16 strings, each with a 2-byte length and at most 65535 UTF-16 units.
constexpr std::uint32_t kMaxStringBlock = 16 * (2 + 2 * 65535);

// ok is sticky: once one read fails, it stays false, so a caller can make several reads and check
// once.
std::uint32_t Read32(ByteSource& source, std::int64_t at, bool& ok) {
  std::array<std::uint8_t, 4> b{};
  ok = ok && source.ReadExactAt(at, b);
  return Le32(b, 0);
}

}  // namespace

PeStringResources::PeStringResources(ByteSource& source) : source_(source) {
  std::array<std::uint8_t, 64> dos{};
  if (!source.ReadExactAt(0, dos) || dos[0] != 'M' || dos[1] != 'Z') return;
  // The PE header's file offset is stored at 0x3C in the DOS header.
  const std::int64_t pe = Le32(dos, 0x3C);

  std::array<std::uint8_t, 24> fileHeader{};  // signature + COFF header
  if (!source.ReadExactAt(pe, fileHeader) || Le32(fileHeader, 0) != kPeSignature) return;
  // Offsets 6 and 20 count from the start of the signature, giving the section count and the
  // optional header's size.
  const std::uint16_t sectionCount = Le16(fileHeader, 6);
  const std::uint16_t optionalSize = Le16(fileHeader, 20);
  if (sectionCount > kMaxSections) return;

  std::vector<std::uint8_t> optional(optionalSize);
  if (!source.ReadExactAt(pe + 24, optional)) return;
  const std::uint16_t magic = Le16(optional, 0);
  std::size_t countAt = 0;
  if (magic == kPe32Magic) {
    // The count of data directory entries lies at 92 in a PE32 optional header and at 108 in a
    // PE32+ one. The 8-byte entries follow it, so the resource entry lies at 112 or 128.
    countAt = 92;
  } else if (magic == kPe32PlusMagic) {
    countAt = 108;
  } else {
    return;
  }
  // The directory must have more than two entries for the resource entry to exist.
  if (Le32(optional, countAt) <= kResourceDirectoryIndex) return;
  const std::size_t entryAt = countAt + 4 + 8 * kResourceDirectoryIndex;
  if (!FitsIn(optional, entryAt, 8)) return;
  const std::uint32_t rva = Le32(optional, entryAt);
  const std::uint32_t size = Le32(optional, entryAt + 4);

  std::vector<std::uint8_t> table(static_cast<std::size_t>(sectionCount) * 40);
  if (!source.ReadExactAt(pe + 24 + optionalSize, table)) return;
  for (std::size_t i = 0; i < sectionCount; ++i) {
    const std::size_t at = i * 40;
    // Each section header is 40 bytes long. Offsets 8, 12, 16 and 20 hold the virtual size, the
    // virtual address, the raw data size and the raw data offset.
    sections_.push_back({Le32(table, at + 12), Le32(table, at + 8), Le32(table, at + 16),
                         Le32(table, at + 20)});
  }
  if (rva != 0 && size >= 16 && FileOffset(rva, 16)) {
    resourceRva_ = rva;
    resourceSize_ = size;
  }
}

// Returns the file offset of the first section whose raw data hold all of [rva, rva + count). For
// example, with a section at virtual address 0x1000, raw offset 0x400 and raw size 0x200, rva
// 0x1010 with count 16 maps to 0x410.
std::optional<std::int64_t> PeStringResources::FileOffset(std::uint32_t rva,
                                                          std::uint32_t count) const {
  for (const Section& s : sections_) {
    const std::uint64_t start = s.virtualAddress;
    // The subtraction is done in 64 bits and is used only after rva >= start has been checked.
    const std::uint64_t rel = static_cast<std::uint64_t>(rva) - start;
    if (rva < start || rel >= s.rawSize || count > s.rawSize - rel) continue;
    return static_cast<std::int64_t>(s.rawOffset + rel);
  }
  return std::nullopt;
}

std::optional<std::uint32_t> PeStringResources::FindEntry(std::uint32_t dirOffset,
                                                          std::uint32_t id, bool anyId) const {
  // dirOffset counts from the start of the resource data. A directory's 16-byte header must lie
  // inside that data, and the header's words at 12 and 14 count the named entries and the numbered
  // entries.
  if (dirOffset > resourceSize_ || resourceSize_ - dirOffset < 16) return std::nullopt;
  const auto dir = FileOffset(resourceRva_ + dirOffset, 16);
  if (!dir) return std::nullopt;
  std::array<std::uint8_t, 16> head{};
  if (!source_.ReadExactAt(*dir, head)) return std::nullopt;
  const std::uint32_t named = Le16(head, 12);
  const std::uint32_t total = named + Le16(head, 14);
  // Never read more entries than the resource data can hold.
  const std::uint32_t room = (resourceSize_ - dirOffset - 16) / 8;
  std::vector<std::uint8_t> entries(std::min(total, room) * 8u);
  if (entries.empty() || !source_.ReadExactAt(*dir + 16, entries)) return std::nullopt;

  std::optional<std::uint32_t> first;
  // Starting at index named skips the named entries, which come first. If they fill every entry
  // read, nothing is searched.
  for (std::size_t i = named; i * 8 < entries.size(); ++i) {
    const std::uint32_t name = Le32(entries, i * 8);
    const std::uint32_t data = Le32(entries, i * 8 + 4);
    if (name & kNameIsStringBit) continue;
    if (anyId) {
      if (name == 0) return data;  // language-neutral
      if (!first) first = data;
    } else if (name == id) {
      return data;
    }
  }
  // In any-language mode, language 0 wins, then the first numbered entry. In exact mode, a missing
  // id gives nullopt because first is never set.
  return first;
}

std::optional<std::u16string> PeStringResources::LoadString(std::uint32_t id) const {
  if (!Valid()) return std::nullopt;
  const auto typeDir = FindEntry(0, kRtString, false);
  if (!typeDir || !(*typeDir & kSubdirectoryBit)) return std::nullopt;
  // Strings are grouped 16 to a block under the name id / 16 + 1. For example, id 35 is in block 3
  // at index 3.
  const auto nameDir = FindEntry(*typeDir & ~kSubdirectoryBit, id / 16 + 1, false);
  if (!nameDir || !(*nameDir & kSubdirectoryBit)) return std::nullopt;
  const auto leaf = FindEntry(*nameDir & ~kSubdirectoryBit, 0, true);
  // The language entry must point at a data entry, not at another directory.
  if (!leaf || (*leaf & kSubdirectoryBit)) return std::nullopt;

  // The data entry: RVA and size of a block of 16 counted UTF-16 strings.
  const std::uint32_t leafOffset = *leaf;
  if (leafOffset > resourceSize_ || resourceSize_ - leafOffset < 8) return std::nullopt;
  const auto entryAt = FileOffset(resourceRva_ + leafOffset, 8);
  if (!entryAt) return std::nullopt;
  bool ok = true;
  const std::uint32_t blockRva = Read32(source_, *entryAt, ok);
  // Both reads feed ok, and the block size is capped before any buffer is allocated.
  const std::uint32_t blockSize = std::min(Read32(source_, *entryAt + 4, ok), kMaxStringBlock);
  const auto blockAt = ok ? FileOffset(blockRva, blockSize) : std::nullopt;
  if (!blockAt) return std::nullopt;
  std::vector<std::uint8_t> block(blockSize);
  if (!source_.ReadExactAt(*blockAt, block)) return std::nullopt;

  std::size_t at = 0;
  // Each string is a 16-bit length in UTF-16 units followed by its text. The earlier strings are
  // skipped by their lengths, and a length that runs past the block gives nullopt.
  for (std::uint32_t index = 0; index < 16; ++index) {
    if (!FitsIn(block, at, 2)) return std::nullopt;
    const std::size_t length = Le16(block, at);
    at += 2;
    if (!FitsIn(block, at, 2 * length)) return std::nullopt;
    if (index == id % 16) {
      std::u16string text(length, u'\0');
      for (std::size_t c = 0; c < length; ++c) text[c] = static_cast<char16_t>(Le16(block, at + 2 * c));
      return text;
    }
    at += 2 * length;
  }
  return std::nullopt;
}

// Returns at most 5 characters, stopping at a NUL. Characters outside ASCII become '?', and a
// missing string gives an empty result.
std::string LoadShortResourceString(const PeStringResources& resources, std::uint32_t id) {
  constexpr std::size_t kMaxChars = 5;
  std::string text;
  if (const auto wide = resources.LoadString(id)) {
    for (char16_t c : *wide) {
      if (c == 0 || text.size() == kMaxChars) break;
      text += c < 0x80 ? static_cast<char>(c) : '?';
    }
  }
  return text;
}

}  // namespace nq::archive
