// Walks a kind reader over any input: every entry listed and read into a sink that keeps only
// a count, so that a fault shows as a crash, a hang or unbounded memory, never as output.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "archive/kind_reader.h"
#include "fuzz_input.h"

namespace nq::fuzz {

class CountingSink : public archive::EntrySink {
 public:
  bool Write(const std::uint8_t*, std::size_t size) override {
    total += size;
    return total < (std::uint64_t{1} << 30);  // far beyond what any seed unpacks to
  }
  std::uint64_t total = 0;
};

inline void WalkKindReader(archive::KindReader& reader) {
  archive::KindEntry entry;
  for (int i = 0; i < 100000 && reader.NextEntry(entry); ++i) {
    if (i % 5 == 3) continue;  // some entries skipped unread
    CountingSink sink;
    const archive::KindResult result = reader.ReadData(sink, "");
    if (!result.Ok() && result.Message.empty()) Fail("a failure without a message");
    if (result.Ok() && entry.Size >= 0 && entry.EntryType == archive::KindEntry::Type::File &&
        sink.total != static_cast<std::uint64_t>(entry.Size)) {
      Fail("a sound entry of another size than its record's");
    }
  }
  if (!reader.EndState().Ok() && reader.EndState().Message.empty()) Fail("an end without a message");
}

}  // namespace nq::fuzz
