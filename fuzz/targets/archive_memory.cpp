// nq::Archive opened from memory over any input: the listing, exact and case-insensitive
// lookups, reading every entry whole and through a pull stream. The input is read in place.
// Every failure must arrive as an nq::Error; anything else escaping is a fault.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "nq/archive.h"

namespace {

// Stops reading an entry that expands beyond this (a bomb is not a fault here).
constexpr std::size_t kOutputLimit = 64 << 20;

void ReadEverything(nq::Archive& zip) {
  for (std::size_t i = 0; i < zip.size(); ++i) {
    const nq::Entry e = zip.entry(i);
    // The lookup finds an entry of that name, the first of duplicates.
    const auto found = zip.find(e.name);
    if (!found || zip.entry(*found).name != e.name) __builtin_trap();
    (void)zip.find(e.name, true);
    if (e.is_folder) continue;
    std::size_t total = 0;
    try {
      zip.read_to(e.name, [&](std::span<const std::byte> data) {
        total += data.size();
        return total <= kOutputLimit;
      });
    } catch (const nq::Error&) {
    }
    if (i % 2 == 0) {
      try {
        nq::EntryStream stream = zip.open_entry(e.name);
        std::vector<std::byte> buffer(4096);
        std::size_t streamed = 0;
        while (std::size_t n = stream.read(buffer)) {
          streamed += n;
          if (streamed > kOutputLimit) break;
        }
      } catch (const nq::Error&) {
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    nq::Archive zip = nq::Archive::open(std::as_bytes(std::span(data, size)));
    zip.set_passwords({"test", "green"});
    ReadEverything(zip);
  } catch (const nq::Error&) {
    // Not an archive, or one that cannot be read at all: said, not crashed.
  }
  return 0;
}
