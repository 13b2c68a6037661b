// The archive's directory as the reading API keeps it: one small fixed row per entry and the
// names in one block, so that an archive of a million entries stays small in memory; the
// public Entry is built when asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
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
  // 32 bytes a row: sizes up to 1 TiB, names up to 64 KiB.
  struct Row {
    std::uint32_t nameStart;  // chunk * kChunk + offset in the chunk
    std::uint32_t packedLow;
    std::uint32_t unpackedLow;
    std::uint32_t dosTime;
    std::uint32_t crc;
    std::uint32_t attributes;
    std::uint16_t nameLength;
    std::uint16_t method;  // for AES entries the real method
    std::uint8_t packedHigh;
    std::uint8_t unpackedHigh;
    std::uint8_t kind;  // kEncrypted, the AES key code << 1, kAes, kUnixHost
    std::uint8_t spare;
  };
  static constexpr std::uint8_t kEncrypted = 1, kAes = 8, kUnixHost = 16;
  static constexpr std::uint32_t kChunk = 1u << 20;
  // Rows and names grow in pieces, never by doubling and copying: a directory of a million
  // entries is held once, without slack.
  std::deque<Row> rows_;
  std::vector<std::string> names_;  // chunks of at most kChunk bytes
  std::unordered_map<std::uint32_t, std::string> comments_;  // only entries that have one
  std::vector<std::uint32_t> byName_;                        // indexes sorted by name, then index
  mutable std::vector<std::uint32_t> byFoldedName_;          // built on the first such lookup
};

// The name of a ZIP method number ("deflate"); "method N" for one without a name.
std::string MethodName(std::uint16_t method);

}  // namespace nq::api
