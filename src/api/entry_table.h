// The archive's directory as the reading API keeps it: one small fixed row per entry and the
// names in one block, so that an archive of a million entries stays small in memory; the
// public Entry is built when asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/unzip.h"
#include "nq/archive.h"

namespace nq::api {

class EntryTable {
 public:
  void Add(const engine::TEntryInfo& info);
  // Sorts the lookup index; call once after the last Add.
  void Finish();

  std::size_t Size() const { return rows_.size(); }
  Entry Get(std::size_t index) const;
  // The name with "/" separators.
  std::string_view Name(std::size_t index) const;
  // How many entries before this one carry the same name (duplicates are read by position).
  std::size_t Occurrence(std::size_t index) const;
  std::optional<std::size_t> Find(std::string_view name, bool ignoreCase) const;

 private:
  struct Row {
    std::uint64_t nameStart;
    std::int64_t packed;
    std::int64_t unpacked;
    std::uint32_t nameLength;
    std::uint32_t dosTime;
    std::uint32_t crc;
    std::uint32_t attributes;
    std::uint16_t method;
    std::uint16_t flags;
    std::int16_t host;
    std::uint8_t aesBytes;  // AES key length / 8 (0: no AES)
    std::uint16_t aesMethod;
  };
  std::vector<Row> rows_;
  std::string names_;
  std::unordered_map<std::uint32_t, std::string> comments_;  // only entries that have one
  std::vector<std::uint32_t> byName_;                        // indexes sorted by name, then index
  mutable std::vector<std::uint32_t> byFoldedName_;          // built on the first such lookup
};

// The name of a ZIP method number ("deflate"); "method N" for one without a name.
std::string MethodName(std::uint16_t method);

}  // namespace nq::api
