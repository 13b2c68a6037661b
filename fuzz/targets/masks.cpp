// The selection masks and the file-spec test: any mask against any name ends, and quickly
// (libFuzzer's timeout catches a matcher that backtracks without bound).
#include <string>
#include <string_view>

#include "engine/file_spec.h"
#include "engine/internal_mask.h"
#include "fuzz_input.h"

namespace {

// Lines of text, split at line feeds.
nq::engine::StringList Lines(std::string_view text) {
  nq::engine::StringList lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace nq::engine;
  nq::fuzz::FuzzInput in(data, size);
  const std::uint8_t options = in.Byte();
  // name NUL mask-lines NUL exclude-lines
  const std::string_view text = in.RestText();
  const std::size_t cut1 = std::min(text.find('\0'), text.size());
  const std::string_view name = text.substr(0, cut1);
  const std::string_view masks = text.substr(std::min(cut1 + 1, text.size()));
  const std::size_t cut2 = std::min(masks.find('\0'), masks.size());
  const std::string_view include = masks.substr(0, cut2);
  const std::string_view exclude = masks.substr(std::min(cut2 + 1, masks.size()));

  const TInternalMask mask(include);
  if (mask.Elements().empty()) nq::fuzz::Fail("a mask without its end marker");
  const bool direct = mask.Matches(name);
  if (direct != MatchesMask(name, include)) nq::fuzz::Fail("two ways of matching disagree");

  StringList fileSpec = Lines(include);
  const StringList excludeSpec = Lines(exclude);
  IsInFileSpec(name, fileSpec, excludeSpec, (options & 1) != 0, {});
  return 0;
}
