// The TAR reader over any bytes, plain or inside any compressed stream: every entry's data
// read (or passed over), a walk that ends, and output that stops when the sink refuses it.
#include <vector>

#include "archive/tar/tar_reader.h"
#include "fuzz_input.h"

namespace {

class BoundedSink : public nq::archive::EntrySink {
 public:
  bool Write(const std::uint8_t*, std::size_t size) override {
    total += size;
    return total <= kLimit;
  }
  static constexpr std::size_t kLimit = 16u << 20;
  std::size_t total = 0;
};

void Walk(std::unique_ptr<nq::archive::KindReader> reader) {
  using namespace nq::archive;
  if (!reader) return;
  KindEntry entry;
  BoundedSink sink;
  for (int n = 0; reader->NextEntry(entry); ++n) {
    if (entry.Name.empty() && entry.EntryType != KindEntry::Type::File) nq::fuzz::Fail("an entry without a name");
    // Every other entry's data are passed over unread.
    if (n % 2 == 0 && entry.EntryType == KindEntry::Type::File) {
      const KindResult r = reader->ReadData(sink, "");
      if (!r.Ok() && r.Failure != KindFailure::WriteFailed && r.Message.empty())
        nq::fuzz::Fail("a failure without a message");
    }
    if (sink.total > BoundedSink::kLimit + (1u << 20)) nq::fuzz::Fail("output went on after the sink refused it");
    if (sink.total > BoundedSink::kLimit) return;
  }
  const KindResult end = reader->EndState();
  if (!end.Ok() && end.Message.empty()) nq::fuzz::Fail("an end failure without a message");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace nq::archive;
  const std::vector<std::uint8_t> bytes(data, data + size);
  Walk(OpenTarReader(std::make_unique<MemoryByteSource>(bytes), {}));
  Walk(OpenCompressedTarReader(std::make_unique<MemoryByteSource>(bytes), {}));
  return 0;
}
