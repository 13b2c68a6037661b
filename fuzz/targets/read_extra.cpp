// ReadExtra over any extra field: blocks that lie about their size end the walk. Every other
// input also collects the AES, Unicode path and time blocks.
#include "archive/read_extra.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace nq::archive;
  nq::fuzz::FuzzInput in(data, size);
  const HeaderKind kind = (in.Byte() & 1) ? HeaderKind::Central : HeaderKind::Local;
  SizeFields fields;
  fields.PackedSize = in.U32();
  fields.UnpackedSize = in.U32();
  fields.LocalHeaderOffset = in.U32();
  const bool details = (size & 1) != 0;
  ExtraDetails found;
  ReadExtra(in.Rest(), kind, fields, details ? &found : nullptr);
  if (found.UnicodePath.size() > in.Rest().size()) nq::fuzz::Fail("Unicode path beyond the field");
  return 0;
}
