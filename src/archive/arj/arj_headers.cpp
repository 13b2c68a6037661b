/*
 * Parses ARJ header blocks from a ByteSource and locates an archive's main header when it does not
 * start at offset 0. ReadHeader validates one block (its id, size bounds, the basic header's
 * CRC-32 and its first-part size) and walks past its extended headers, leaving Next at the data or
 * at the following header. FindMainHeader scans for the id and accepts the first match that
 * ReadHeader reports as a sound main header. Header's accessors read fields straight from the
 * stored basic bytes.
 */
#include "archive/arj/arj_headers.h"

#include <algorithm>
#include <array>

#include "archive/le_read.h"
#include "codecs/checksum/crc32.h"

namespace nq::archive::arj {

std::uint32_t Header::Field32(std::size_t at) const { return Le32(Basic, at); }
std::uint16_t Header::Field16(std::size_t at) const { return Le16(Basic, at); }

namespace {
// Returns the text from from up to the first NUL, or up to the vector's end when none follows; it
// is empty when from is past the end.
std::string CString(const std::vector<std::uint8_t>& b, std::size_t from) {
  if (from >= b.size()) return {};
  const auto end = std::find(b.begin() + static_cast<std::ptrdiff_t>(from), b.end(), 0);
  return std::string(b.begin() + static_cast<std::ptrdiff_t>(from), end);
}
}  // namespace

std::string Header::RawName() const { return CString(Basic, FirstSize()); }

std::string Header::RawComment() const {
  // The comment follows the name's terminating NUL, hence the + 1.
  const std::size_t from = FirstSize() + RawName().size() + 1;
  return CString(Basic, from);
}

HeaderStatus ReadHeader(ByteSource& source, std::int64_t position, Header& header) {
  std::array<std::uint8_t, 4> id{};
  if (!source.ReadExactAt(position, id)) return HeaderStatus::Truncated;
  if (id[0] != 0x60 || id[1] != 0xEA) return HeaderStatus::Damaged;
  // The little-endian basic-header length, which excludes the id, the size and the CRC that
  // follows.
  const std::size_t size = id[2] | (id[3] << 8);
  header = Header{};
  if (size == 0) {
    header.End = true;
    header.Next = position + 4;
    return HeaderStatus::Ok;
  }
  // Below 30 bytes, the fixed fields read here and by the readers (up to offset 29) would not
  // exist.
  if (size > kMaxBasicHeader || size < 30) return HeaderStatus::Damaged;
  // Reads the basic header and its trailing 4-byte CRC in one go, then trims the CRC off once it
  // has been taken.
  header.Basic.resize(size + 4);
  if (!source.ReadExactAt(position + 4, header.Basic)) return HeaderStatus::Truncated;
  const std::uint32_t stored = Le32(header.Basic, size);
  header.Basic.resize(size);
  if (codecs::Crc32Of(header.Basic.data(), size) != stored) return HeaderStatus::Damaged;
  // FirstSize is where the name starts, so it must lie inside the basic header.
  if (header.FirstSize() < 30 || header.FirstSize() > size) return HeaderStatus::Damaged;
  // Extended headers: each is skipped after its CRC is checked against the file's bounds.
  std::int64_t at = position + 4 + static_cast<std::int64_t>(size) + 4;
  for (;;) {
    std::array<std::uint8_t, 2> ext{};
    if (!source.ReadExactAt(at, ext)) return HeaderStatus::Truncated;
    const std::int64_t extSize = ext[0] | (ext[1] << 8);
    at += 2;
    if (extSize == 0) break;
    // Steps over the extended header's bytes and its 4-byte CRC; for example, a size of 10 read at
    // offset 100 leaves at on 116.
    at += extSize + 4;
    if (at > source.Size()) return HeaderStatus::Truncated;
  }
  header.Next = at;
  return HeaderStatus::Ok;
}

std::optional<std::int64_t> FindMainHeader(ByteSource& source) {
  constexpr std::size_t kBlock = 65536;
  // Each read takes one byte more than the step, so an id whose first byte ends one block is still
  // matched.
  std::vector<std::uint8_t> block(kBlock + 1);
  const std::int64_t size = source.Size();
  for (std::int64_t base = 0; base < size; base += kBlock) {
    const std::size_t got = source.ReadAt(base, block);
    for (std::size_t i = 0; i + 1 < got; ++i) {
      if (block[i] != 0x60 || block[i + 1] != 0xEA) continue;
      Header h;
      // Only a full, CRC-checked main header counts, so a stray 60 EA inside executable code is
      // passed over.
      if (ReadHeader(source, base + static_cast<std::int64_t>(i), h) == HeaderStatus::Ok &&
          !h.End && h.FileType() == kMainHeader)
        return base + static_cast<std::int64_t>(i);
    }
  }
  return std::nullopt;
}

}  // namespace nq::archive::arj
