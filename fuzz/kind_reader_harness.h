// Walks one reader of the other archive kinds over a whole input: every entry listed and most
// of them read (some skipped unread, a password every other time) into a sink that keeps only
// a count, so that a fault shows as a crash, a hang or unbounded memory, never as output.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "archive/kind_reader.h"
#include "fuzz_input.h"

namespace nq::fuzz {

void Fail(const char* what);

// Output is counted, not kept; past the cap the sink refuses more (a write failure).
class CountingSink : public archive::EntrySink {
 public:
  bool Write(const std::uint8_t*, std::size_t size) override {
    total += size;
    return total <= kCap;
  }
  static constexpr std::uint64_t kCap = 64u << 20;
  std::uint64_t total = 0;
};

// maxEntries: more entries than this is a fault (a walk that does not end).
inline void WalkKindReader(archive::KindReader& reader, std::size_t maxEntries = 100000) {
  archive::KindEntry entry;
  std::size_t entries = 0;
  while (reader.NextEntry(entry)) {
    if (++entries > maxEntries) Fail("more entries than the input can hold");
    if (entries % 5 == 4) continue;  // some entries skipped unread
    CountingSink sink;
    const archive::KindResult result = reader.ReadData(sink, entries % 2 ? "" : "password");
    if (!result.Ok() && result.Message.empty()) Fail("a failure without a message");
    if (result.Ok() && entry.Size >= 0 && entry.EntryType == archive::KindEntry::Type::File &&
        sink.total != static_cast<std::uint64_t>(entry.Size)) {
      Fail("a sound entry of another size than its record's");
    }
  }
  const archive::KindResult end = reader.EndState();
  if (!end.Ok() && end.Message.empty()) Fail("an end state without a message");
}

using ReaderFactory = std::unique_ptr<archive::KindReader> (*)(std::unique_ptr<archive::ByteSource>,
                                                               archive::KindHost);

// A reader over the input alone: no further volume to be had, at most one entry per input byte.
inline void WalkKindReader(const std::uint8_t* data, std::size_t size, ReaderFactory open) {
  auto source = std::make_unique<archive::SpanByteSource>(std::span<const std::uint8_t>(data, size));
  archive::KindHost host;
  host.ArchiveName = "fuzz.bin";
  host.OpenVolume = [](const std::string&, int) { return std::unique_ptr<archive::ByteSource>(); };
  auto reader = open(std::move(source), host);
  WalkKindReader(*reader, size + 1);
}

}  // namespace nq::fuzz
