/*
 * Content probes for formats with no binary signature. LooksLikeUue scans the start of a source
 * for uuencode or base64 begin lines, or for data lines after one. LooksLikeTar reads the first
 * tar header, stepping over a volume header, and checks its checksum.
 */
#include "archive/text_and_tar_tests.h"

#include <cstring>
#include <vector>

namespace nq::archive {
namespace {

bool StartsWith(const std::vector<std::uint8_t>& text, std::size_t at, const char* prefix) {
  const std::size_t n = std::strlen(prefix);
  return at + n <= text.size() && std::memcmp(text.data() + at, prefix, n) == 0;
}

constexpr std::size_t kTarChecksumOffset = 148;
constexpr std::size_t kTarChecksumSize = 8;
constexpr std::size_t kTarTypeOffset = 156;

// Reads the octal digits of the stored checksum and ignores any other characters; "011064" gives
// 4660. It then sums all 512 bytes, counting the checksum field as eight spaces.
bool TarChecksumMatches(const TarHeader& header) {
  std::uint32_t stored = 0;
  for (std::size_t i = 0; i < kTarChecksumSize; ++i) {
    const std::uint8_t c = header[kTarChecksumOffset + i];
    if (c >= '0' && c <= '7') stored = stored * 8 + static_cast<std::uint32_t>(c - '0');
  }
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < header.size(); ++i) {
    const bool inChecksum = i >= kTarChecksumOffset && i < kTarChecksumOffset + kTarChecksumSize;
    sum += inChecksum ? ' ' : header[i];
  }
  return stored == sum;
}

}  // namespace

bool LooksLikeUue(ByteSource& source) {
  std::vector<std::uint8_t> text(kUueProbeSize);
  text.resize(source.ReadAt(0, text));
  bool headerSeen = false;
  // The scan stops when fewer than 3 bytes remain at a line start, or when no newline follows.
  for (std::size_t line = 0; line + 3 <= text.size();) {
    if (StartsWith(text, line, "begin 6") || StartsWith(text, line, "begin 7")) return true;
    // The base64 form's lines may start with any letter: its begin line and mode decide.
    if (StartsWith(text, line, "begin-base64 ") && line + 13 < text.size() && text[line + 13] >= '0' &&
        text[line + 13] <= '7')
      return true;
    if (StartsWith(text, line, "begin")) {
      headerSeen = true;
    } else if (headerSeen && text[line] == 'M') {
      return true;
    }
    const void* lf = std::memchr(text.data() + line, '\n', text.size() - line);
    if (lf == nullptr) break;
    line = static_cast<std::size_t>(static_cast<const std::uint8_t*>(lf) - text.data()) + 1;
  }
  return false;
}

bool LooksLikeTar(ByteSource& source, TarHeader& header, std::int64_t& dataOffset) {
  const auto size = source.Size();
  // The source must be larger than one block.
  if (size <= static_cast<std::int64_t>(kTarBlockSize)) return false;
  header.fill(0);
  bool ok = source.ReadExactAt(0, header);
  // Behind a volume header the real header is the next block, so the source must then be larger
  // than two blocks.
  if (ok && header[kTarTypeOffset] == 'V') {
    dataOffset = kTarBlockSize;
    ok = 2 * static_cast<std::int64_t>(kTarBlockSize) < size &&
         source.ReadExactAt(kTarBlockSize, header);
  }
  ok = ok && TarChecksumMatches(header);
  if (!ok) dataOffset = -1;
  return ok;
}

}  // namespace nq::archive
