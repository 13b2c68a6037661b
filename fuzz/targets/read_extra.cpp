// ReadExtra over any extra field: blocks that lie about their size end the walk.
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
  ReadExtra(in.Rest(), kind, fields);
  return 0;
}
