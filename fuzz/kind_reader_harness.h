// Walks one reader of the other archive kinds over a whole input: every entry listed and its
// data read (with a password every other run), no further volume to be had. The walk must end:
// at most one entry per input byte, and never more output than the ratio cap allows.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "archive/kind_reader.h"
#include "fuzz_input.h"

namespace nq::fuzz {

void Fail(const char* what);

// Output is counted, not kept; past the cap the sink refuses more (a write failure).
class CountingSink : public archive::EntrySink {
 public:
  bool Write(const std::uint8_t*, std::size_t size) override {
    written += size;
    return written <= kCap;
  }
  static constexpr std::size_t kCap = 64u << 20;
  std::size_t written = 0;
};

using ReaderFactory = std::unique_ptr<archive::KindReader> (*)(std::unique_ptr<archive::ByteSource>,
                                                               archive::KindHost);

inline void WalkKindReader(const std::uint8_t* data, std::size_t size, ReaderFactory open) {
  auto source = std::make_unique<archive::SpanByteSource>(std::span<const std::uint8_t>(data, size));
  archive::KindHost host;
  host.ArchiveName = "fuzz.bin";
  host.OpenVolume = [](const std::string&, int) { return std::unique_ptr<archive::ByteSource>(); };
  auto reader = open(std::move(source), host);
  archive::KindEntry entry;
  std::size_t entries = 0;
  while (reader->NextEntry(entry)) {
    if (++entries > size + 1) Fail("more entries than input bytes");
    CountingSink sink;
    const archive::KindResult r = reader->ReadData(sink, entries % 2 ? "" : "password");
    if (!r.Ok() && r.Message.empty()) Fail("a failure without a message");
  }
  const archive::KindResult end = reader->EndState();
  if (!end.Ok() && end.Message.empty()) Fail("an end state without a message");
}

}  // namespace nq::fuzz
