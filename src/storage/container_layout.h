// The entry table of a stored-data container, read without unpacking anything: SFP1 (magic,
// count, entries of name, packed length and packed data) or the legacy layout (count, an
// ignored value, entries of name, size and the data as is).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace nq::storage {

inline constexpr std::uint32_t kStoredDataMagic = 0x31504653;  // "SFP1"

struct ContainerEntry {
  std::string name;                    // as stored, in the ANSI code page
  std::uint32_t size = 0;              // unpacked size S
  std::uint32_t storedLength = 0;      // SFP1: packed length P; legacy: S
  std::span<const std::uint8_t> data;  // SFP1: the packed blocks (P - 4 bytes); legacy: S bytes
};

struct ContainerLayout {
  bool isPacked = false;            // began with the magic
  std::uint32_t declaredCount = 0;  // the entry count the header gives
  std::vector<ContainerEntry> entries;
};

// Reads the header and the entries in order. Stops at the first entry that does not lie whole
// inside data, keeping those before it; returns false with the reason in error then.
bool ReadContainerLayout(std::span<const std::uint8_t> data, ContainerLayout& layout,
                         std::string& error);

}  // namespace nq::storage
