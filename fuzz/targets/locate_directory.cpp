// The end-of-directory search and the checks of the directory it names, over any bytes.
#include <vector>

#include "archive/locate_directory.h"
#include "archive/scrambled_records.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace nq::archive;
  MemoryByteSource source(std::vector<std::uint8_t>(data, data + size));
  ZipDirectoryState state;
  const std::int64_t found = LocateZipDirectory(source, state, ScrambleStartKeys());
  if (found > static_cast<std::int64_t>(size)) nq::fuzz::Fail("a directory past the end");
  // An end record cut short by the end of the file still counts (its missing bytes read as 0),
  // so the comment position may lie up to one record length past the end.
  if (state.CommentPosition > static_cast<std::int64_t>(size) + 26) nq::fuzz::Fail("comment far past the end");
  return 0;
}
