// The list of entries selected for one extraction run: per entry its external attributes, disk
// and local-header offset, and in central-directory mode a copy of its central header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "archive/zip_records.h"

namespace nq::archive {

struct THeaderEntry {
  std::uint32_t ExternalAttributes = 0;
  std::int32_t DiskNumber = 0;
  std::int64_t LocalHeaderOffset = 0;
};

class TUnBaseHeaderObj {
 public:
  static constexpr std::int32_t RecordSize = 16;  // size of one entry record on the original

  // Copies the entry and, when header is given, the central header beside it. False when
  // memory runs out (the list is then unchanged).
  bool Add(const THeaderEntry& entry, const CentralFileHeader* header = nullptr);

  // Null when index is out of range.
  const THeaderEntry* Entry(std::size_t index) const;
  // Null when index is out of range or the entry was added without a header.
  const CentralFileHeader* Header(std::size_t index) const;

  std::int32_t Count() const { return static_cast<std::int32_t>(items_.size()); }
  void Clear() { items_.clear(); }

 private:
  struct Item {
    THeaderEntry entry;
    std::optional<CentralFileHeader> header;
  };
  std::vector<Item> items_;
};

}  // namespace nq::archive
