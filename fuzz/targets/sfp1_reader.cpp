// The SFP1 container reader and the form-property framing around it: damaged containers end
// in a reason, never in a read past the data or an allocation the data cannot back.
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "storage/file_storage.h"
#include "storage/stored_data_frame.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace nq::storage;
  std::span<const std::uint8_t> stream(data, size);
  std::span<const std::uint8_t> container;
  if (UnframeStoredData(stream, container) == FrameKind::Framed) stream = container;

  TFileStorage storage;
  std::string error;
  const bool ok = storage.ReadStoredData(stream, &error);
  if (!ok && error.empty()) nq::fuzz::Fail("a failed read without a reason");
  for (const auto& file : storage.Files()) {
    if (file->Data.size() != file->Size) nq::fuzz::Fail("entry data and size disagree");
  }
  // What was read whole must survive being written again.
  std::vector<std::uint8_t> again;
  storage.WriteStoredData(again);
  TFileStorage reread;
  if (!reread.ReadStoredData(again, &error)) nq::fuzz::Fail("own container does not read back");
  if (reread.Count() != storage.Count()) nq::fuzz::Fail("entry count changed on rewrite");
  return 0;
}
