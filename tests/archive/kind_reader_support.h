// Drives a kind reader over a whole archive for the tests: every entry's description, its
// bytes and its result, and the reader's end state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/kind_reader.h"

namespace nq::archive::testing {

class VectorSink : public EntrySink {
 public:
  bool Write(const std::uint8_t* data, std::size_t size) override {
    if (failAfter >= 0 && static_cast<std::int64_t>(bytes.size() + size) > failAfter) return false;
    bytes.insert(bytes.end(), data, data + size);
    return true;
  }
  std::vector<std::uint8_t> bytes;
  std::int64_t failAfter = -1;  // refuse writes beyond this many bytes
};

struct ReadEntry {
  KindEntry Entry;
  std::vector<std::uint8_t> Data;
  KindResult Result;
};

struct ReadArchive {
  std::vector<ReadEntry> Entries;
  KindResult End;
  // The first failure of an entry or the end, None when everything read.
  KindFailure FirstFailure() const {
    for (const ReadEntry& e : Entries)
      if (!e.Result.Ok()) return e.Result.Failure;
    return End.Failure;
  }
  const ReadEntry* Find(const std::string& name) const {
    for (const ReadEntry& e : Entries)
      if (e.Entry.Name == name) return &e;
    return nullptr;
  }
};

// Reads every entry's data (readEvery = false: only lists). Stops after maxEntries.
inline ReadArchive ReadAll(KindReader& reader, bool readEvery = true, int maxEntries = 100000) {
  ReadArchive a;
  KindEntry entry;
  while (maxEntries-- > 0 && reader.NextEntry(entry)) {
    ReadEntry r;
    r.Entry = entry;
    if (readEvery) {
      VectorSink sink;
      r.Result = reader.ReadData(sink, "");
      r.Data = std::move(sink.bytes);
    }
    a.Entries.push_back(std::move(r));
  }
  a.End = reader.EndState();
  return a;
}

}  // namespace nq::archive::testing
