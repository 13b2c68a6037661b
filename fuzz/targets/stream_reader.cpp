// A single compressed file (gzip, .Z, bzip2, xz, Zstandard, lzip) over any bytes: its one
// entry decodes, or fails with a message, and output stops when the sink refuses it.
#include <vector>

#include "archive/streams/stream_reader.h"
#include "fuzz_input.h"

namespace {

class BoundedSink : public nq::archive::EntrySink {
 public:
  bool Write(const std::uint8_t*, std::size_t size) override {
    total += size;
    return total <= (16u << 20);
  }
  std::size_t total = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace nq::archive;
  auto reader = OpenStreamReader(std::make_unique<MemoryByteSource>(std::vector<std::uint8_t>(data, data + size)), {});
  KindEntry entry;
  if (!reader->NextEntry(entry)) nq::fuzz::Fail("no entry");
  if (entry.Name.empty()) nq::fuzz::Fail("an entry without a name");
  BoundedSink sink;
  const KindResult r = reader->ReadData(sink, "");
  if (!r.Ok() && r.Failure != KindFailure::WriteFailed && r.Message.empty()) nq::fuzz::Fail("a failure without a message");
  if (reader->NextEntry(entry)) nq::fuzz::Fail("a second entry");
  return 0;
}
