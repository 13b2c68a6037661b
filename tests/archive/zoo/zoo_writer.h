// ZOO archives written in the tests: type-2 directory entries with long names, folders,
// system, attributes and generations; members already packed by the caller.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "codecs/streamio/stream_test_support.h"

namespace nq::archive::testing {

using codecs::testing::Bytes;

struct ZooMember {
  std::string name;         // the long name (the short name is its first 12 characters)
  std::string folder;       // empty: none
  std::uint8_t method = 0;
  Bytes packed;
  Bytes original;
  bool deleted = false;
  int generation = 0;       // above 0: generations are on for the entry
  std::uint16_t system = 0; // 0 Unix, 1 MS-DOS
  std::uint32_t mode = 0;   // Unix permissions (with the mode flag) when not 0
};

// The archive; entries are chained in order, with the empty last entry. crcFix changes the
// stored CRC-16 of the member of that index (tests of damage).
inline Bytes ZooArchiveOf(const std::vector<ZooMember>& members) {
  Bytes a;
  auto le = [&](std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) a.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  const std::string text = "ZOO 2.10 Archive.\x1a";
  for (std::size_t i = 0; i < 20; ++i) a.push_back(i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0);
  le(0xFDC4A7DC, 4);
  le(42, 4);
  le(static_cast<std::uint32_t>(-42), 4);
  a.push_back(2);
  a.push_back(0);
  a.push_back(1);  // header type
  le(0, 4);        // no archive comment
  le(0, 2);
  a.push_back(0);  // version flags
  for (const ZooMember& m : members) {
    const std::size_t variable = 2 + m.name.size() + m.folder.size() + 2 + 3 + 2 + 2;
    const auto entryAt = static_cast<std::uint32_t>(a.size());
    const auto dataAt = static_cast<std::uint32_t>(entryAt + 56 + variable);
    const auto next = static_cast<std::uint32_t>(dataAt + m.packed.size());
    le(0xFDC4A7DC, 4);
    a.push_back(2);
    a.push_back(m.method);
    le(next, 4);
    le(dataAt, 4);
    le(0x5A2E, 2);  // 14 January 2025
    le(0x6B20, 2);  // 13:25:00
    le(codecs::testing::Crc16(m.original), 2);
    le(static_cast<std::uint32_t>(m.original.size()), 4);
    le(static_cast<std::uint32_t>(m.packed.size()), 4);
    a.push_back(2);
    a.push_back(1);
    a.push_back(m.deleted ? 1 : 0);
    a.push_back(0);
    le(0, 4);
    le(0, 2);
    std::string shortName = m.name.substr(0, 12);
    for (std::size_t i = 0; i < 13; ++i)
      a.push_back(i < shortName.size() ? static_cast<std::uint8_t>(shortName[i]) : 0);
    le(static_cast<std::uint32_t>(variable), 2);
    a.push_back(127);  // time zone unknown
    le(0, 2);          // entry CRC (not checked by readers here)
    a.push_back(static_cast<std::uint8_t>(m.name.size()));
    a.push_back(static_cast<std::uint8_t>(m.folder.size()));
    a.insert(a.end(), m.name.begin(), m.name.end());
    a.insert(a.end(), m.folder.begin(), m.folder.end());
    le(m.system, 2);
    le(m.mode ? (m.mode | 1u << 22) : 0, 3);
    le(m.generation > 0 ? 0x8000 : 0, 2);
    le(static_cast<std::uint32_t>(m.generation), 2);
    a.insert(a.end(), m.packed.begin(), m.packed.end());
  }
  // The empty last entry.
  le(0xFDC4A7DC, 4);
  a.push_back(2);
  a.push_back(0);
  for (int i = 0; i < 56 - 6; ++i) a.push_back(0);
  return a;
}

}  // namespace nq::archive::testing
