// The list of entries selected for one extraction run, kept small enough for archives of
// millions of entries: per entry where its local header lies and where the directory record
// that listed it lies (read again when the entry's turn comes), its disk and whether its data
// overlap another entry's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace nq::archive {

// 16 bytes: a directory of a million entries costs 16 MB here.
struct THeaderEntry {
  std::int64_t LocalHeaderOffset = 0;
  // Of its central header (an archive is smaller than 64 TiB); -1 when listed from a local header.
  std::int64_t RecordPosition : 47 = -1;
  std::uint64_t Disk : 16 = 0;  // the disk-start number as the central header gives it
  // Its data begin inside an earlier entry's. (Bit-fields of one width share a unit on every
  // compiler: Windows' layout starts a new one where the type's size changes.)
  std::uint64_t Overlapped : 1 = false;
};
static_assert(sizeof(THeaderEntry) == 16);

class TUnBaseHeaderObj {
 public:
  // False when memory runs out (the list is then unchanged).
  bool Add(const THeaderEntry& entry);

  // Room for count entries (a hint: false when memory runs out, and nothing changes).
  bool Reserve(std::size_t count);

  // Null when index is out of range.
  const THeaderEntry* Entry(std::size_t index) const;
  THeaderEntry* Entry(std::size_t index);

  std::int32_t Count() const { return static_cast<std::int32_t>(items_.size()); }
  // Empties the list and gives its memory back.
  void Clear() { std::vector<THeaderEntry>().swap(items_); }

 private:
  std::vector<THeaderEntry> items_;
};

}  // namespace nq::archive
