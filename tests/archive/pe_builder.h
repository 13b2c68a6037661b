// Builds a minimal PE32 image with one resource section holding string resources, for the
// tests of the executable path of identification. Nothing here is ever run.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "archive/le_read.h"

namespace nq::archive::testing {

// Holds the built image and the file offset where its resource section starts, so tests can aim
// their changes at the headers and the resource tree.
struct PeImage {
  std::vector<std::uint8_t> bytes;
  std::size_t resourceAt = 0;  // file offset of the resource section
};

// strings: id -> text (ASCII). The image is padded to at least minSize bytes.
inline PeImage BuildPeWithStrings(const std::map<std::uint32_t, std::string>& strings,
                                  std::size_t minSize = 0x400, std::uint16_t language = 0x409) {
  constexpr std::uint32_t kPeAt = 0x40;
  constexpr std::uint32_t kOptionalSize = 224;
  // The 4-byte signature and the 20-byte file header come before the 224-byte PE32 optional
  // header, so 0x40 + 24 + 224 = 0x128.
  constexpr std::uint32_t kSectionTableAt = kPeAt + 24 + kOptionalSize;
  constexpr std::uint32_t kRawAt = 0x200;
  constexpr std::uint32_t kSectionRva = 0x1000;

  // Resource section: type dir -> block dirs -> language dirs -> data entries -> blocks.
  std::map<std::uint32_t, std::vector<std::uint8_t>> blocks;  // block id -> 16 strings
  std::map<std::uint32_t, std::map<std::uint32_t, std::string>> grouped;
  // String ids fall into blocks of 16. Id 17 goes to block 17 / 16 + 1 = 2, slot 1, while ids 1
  // and 2 share block 1.
  for (const auto& [id, text] : strings) grouped[id / 16 + 1][id % 16] = text;
  for (const auto& [block, texts] : grouped) {
    std::vector<std::uint8_t>& b = blocks[block];
    // Every block holds all 16 slots, each as a 16-bit length followed by that many UTF-16LE
    // units. A missing slot gets length 0.
    for (std::uint32_t i = 0; i < 16; ++i) {
      const auto it = texts.find(i);
      const std::string text = it == texts.end() ? std::string() : it->second;
      b.push_back(static_cast<std::uint8_t>(text.size()));
      b.push_back(static_cast<std::uint8_t>(text.size() >> 8));
      for (char c : text) {
        b.push_back(static_cast<std::uint8_t>(c));
        b.push_back(0);
      }
    }
  }
  // Each directory is a 16-byte header plus 8 bytes per entry, and the pieces sit back to back.
  // With n = 2, the name directory starts at 24, the language directories at 56, the data entries
  // at 104 and the first block at 136.
  const std::uint32_t n = static_cast<std::uint32_t>(blocks.size());
  const std::uint32_t typeDir = 0;
  const std::uint32_t nameDir = 16 + 8;
  const std::uint32_t langDirs = nameDir + 16 + 8 * n;
  const std::uint32_t dataEntries = langDirs + n * (16 + 8);
  std::uint32_t blockAt = dataEntries + n * 16;
  std::vector<std::uint8_t> rsrc(blockAt, 0);
  // Only the count of id entries, at header offset 14, is set; the other header fields stay zero.
  const auto dir = [&](std::uint32_t at, std::uint16_t ids) { PutLe16(rsrc, at + 14, ids); };
  dir(typeDir, 1);
  PutLe32(rsrc, typeDir + 16, 6);
  PutLe32(rsrc, typeDir + 20, 0x80000000u | nameDir);
  dir(nameDir, static_cast<std::uint16_t>(n));
  std::uint32_t i = 0;
  for (const auto& [block, data] : blocks) {
    const std::uint32_t langDir = langDirs + i * 24;
    const std::uint32_t entry = dataEntries + i * 16;
    PutLe32(rsrc, nameDir + 16 + 8 * i, block);
    PutLe32(rsrc, nameDir + 20 + 8 * i, 0x80000000u | langDir);
    dir(langDir, 1);
    PutLe32(rsrc, langDir + 16, language);
    PutLe32(rsrc, langDir + 20, entry);
    // A data entry stores an RVA, so the offset within the section is shifted by the section's
    // RVA.
    PutLe32(rsrc, entry, kSectionRva + blockAt);
    PutLe32(rsrc, entry + 4, static_cast<std::uint32_t>(data.size()));
    rsrc.insert(rsrc.end(), data.begin(), data.end());
    blockAt = static_cast<std::uint32_t>(rsrc.size());
    ++i;
  }
  const auto rsrcSize = static_cast<std::uint32_t>(rsrc.size());

  PeImage image;
  std::vector<std::uint8_t>& b = image.bytes;
  b.assign(kRawAt, 0);
  b[0] = 'M';
  b[1] = 'Z';
  PutLe32(b, 0x3C, kPeAt);
  // PE signature, i386 machine, one section and PE32 magic. The resource data directory is index
  // 2, at 96 + 2 * 8.
  PutLe32(b, kPeAt, 0x00004550);
  PutLe16(b, kPeAt + 4, 0x14C);
  PutLe16(b, kPeAt + 6, 1);
  PutLe16(b, kPeAt + 20, kOptionalSize);
  const std::uint32_t opt = kPeAt + 24;
  PutLe16(b, opt, 0x10B);
  PutLe32(b, opt + 92, 16);
  PutLe32(b, opt + 96 + 16, kSectionRva);
  PutLe32(b, opt + 96 + 20, rsrcSize);
  const std::uint32_t sec = kSectionTableAt;
  b[sec] = '.';
  b[sec + 1] = 'r';
  // Virtual size, virtual address, raw size and raw file offset, all describing the one resource
  // section.
  PutLe32(b, sec + 8, rsrcSize);
  PutLe32(b, sec + 12, kSectionRva);
  PutLe32(b, sec + 16, rsrcSize);
  PutLe32(b, sec + 20, kRawAt);
  image.resourceAt = kRawAt;
  b.insert(b.end(), rsrc.begin(), rsrc.end());
  if (b.size() < minSize) b.resize(minSize, 0);
  return image;
}

}  // namespace nq::archive::testing
